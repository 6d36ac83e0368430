// Unaligned and aligned PER decoding of arbitrary octets into every fuzzed
// type. The first octet picks the type and the variant; see harness.hpp for
// the checks.
#include "fuzz/harness.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<std::uint8_t> codes = {tessel::UPER, tessel::APER};
  tessel::fuzz::roundTrip(data, size, codes);
  tessel::fuzz::sameAsFullCodec(data, size, codes);
  return 0;
}
