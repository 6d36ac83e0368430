// The compiler's reader on arbitrary text. A compilation may fail with an
// error, never otherwise; what compiles must write metadata that loads.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "compiler/compiler.hpp"
#include "runtime/dispatch/dispatch.hpp"
#include "runtime/meta/project.hpp"

namespace tessel::fuzz {
namespace {

[[noreturn]] void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "fuzz property failed: %s: %s\n", what, detail.c_str());
  std::abort();
}

void compileText(const std::uint8_t* data, std::size_t size) {
  const std::vector<compiler::Source> sources = {
      {"input.asn", std::string(reinterpret_cast<const char*>(data), size)}};
  auto [out, err] = compiler::compile(sources);
  if (err) {
    // Every message names its place or the value it concerns.
    if (err.Message().empty()) fail("an error without a message", "");
    return;
  }
  auto [octets, werr] = writeMetadata(out.types, out.values);
  if (werr) fail("compiled entries do not write", werr.Message());
  auto [module, lerr] = LoadProjectMetadata(octets.data(), octets.size());
  if (lerr) fail("compiled metadata does not load", lerr.Message());
}

}  // namespace
}  // namespace tessel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tessel::fuzz::compileText(data, size);
  return 0;
}
