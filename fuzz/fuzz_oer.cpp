// OER decoding of arbitrary octets into every fuzzed type. The first octet
// picks the type; see harness.hpp.
#include "fuzz/harness.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<std::uint8_t> codes = {tessel::OER};
  tessel::fuzz::roundTrip(data, size, codes);
  return 0;
}
