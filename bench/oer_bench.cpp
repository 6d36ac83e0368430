// Encoding and decoding speed of the personnel record (personnel.hpp) in OER.
#include "personnel.hpp"

namespace {

void BM_OerEncode(benchmark::State& state) { tessel::bench::encodeRecord(state); }
void BM_OerDecode(benchmark::State& state) { tessel::bench::decodeRecord(state); }

}  // namespace

BENCHMARK(BM_OerEncode)->ArgName("rules")->Arg(tessel::OER);
BENCHMARK(BM_OerDecode)->ArgName("rules")->Arg(tessel::OER);
