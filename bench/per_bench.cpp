// Encoding and decoding speed of the personnel record (personnel.hpp) in both
// PER variants.
#include "personnel.hpp"

namespace {

void BM_Encode(benchmark::State& state) { tessel::bench::encodeRecord(state); }
void BM_Decode(benchmark::State& state) { tessel::bench::decodeRecord(state); }

}  // namespace

BENCHMARK(BM_Encode)->ArgName("rules")->Arg(tessel::UPER)->Arg(tessel::APER);
BENCHMARK(BM_Decode)->ArgName("rules")->Arg(tessel::UPER)->Arg(tessel::APER);
