// Value notation decoding of arbitrary text into every fuzzed type: the first
// octet picks the type, the rest is read as value notation. A value that
// decodes is written as value notation, read back and written again, and both
// texts must agree.
#include "fuzz/harness.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<std::uint8_t> codes = {tessel::AVN};
  tessel::fuzz::roundTrip(data, size, codes);
  return 0;
}
