// Encoding and decoding speed of the personnel record (personnel.hpp) under
// BER, CER and DER.
#include "personnel.hpp"

namespace {

void BM_BerEncode(benchmark::State& state) { tessel::bench::encodeRecord(state); }
void BM_BerDecode(benchmark::State& state) { tessel::bench::decodeRecord(state); }

}  // namespace

BENCHMARK(BM_BerEncode)->ArgName("rules")->Arg(tessel::BER)->Arg(tessel::CER)->Arg(tessel::DER);
BENCHMARK(BM_BerDecode)->ArgName("rules")->Arg(tessel::BER)->Arg(tessel::CER)->Arg(tessel::DER);
