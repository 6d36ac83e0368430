// XER decoding of arbitrary text into every fuzzed type: the first octet
// picks the type, the rest is read as an XML document. A value that decodes
// is written as XER, read back and written again, and both documents must
// agree.
#include "fuzz/harness.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<std::uint8_t> codes = {tessel::XER};
  tessel::fuzz::roundTrip(data, size, codes);
  return 0;
}
