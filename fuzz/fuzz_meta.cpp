// Project loading on arbitrary octets. A load may fail with an error, never
// otherwise. A loaded project written back must load again, and writing is a
// fixed point from there on: the first write normalises (a later entry with
// the same id replaces an earlier one, padding bits and octets past the value
// are dropped), so load(write(load(x))) writes the same octets as load(x).
#include <cstdio>
#include <cstdlib>

#include "runtime/dispatch/dispatch.hpp"
#include "runtime/meta/project.hpp"

namespace tessel::fuzz {
namespace {

[[noreturn]] void fail(const char* what, const std::string& detail = {}) {
  std::fprintf(stderr, "fuzz property failed: %s%s%s\n", what, detail.empty() ? "" : ": ",
               detail.c_str());
  std::abort();
}

// The entries of a loaded project, without the meta-type at id 0.
Result<OctetString> writeBack(const AsnModule& module) {
  const auto& project = dynamic_cast<const AsnProjectImpl&>(module);
  std::vector<TypeEntry> types;
  for (const auto& [id, entry] : project.types)
    if (id != 0) types.push_back(*entry);
  std::vector<ValueEntry> values;
  for (const auto& [id, entry] : project.values) values.push_back(*entry);
  return writeMetadata(types, values);
}

void loadAndWrite(const std::uint8_t* data, std::size_t size) {
  auto [module, err] = LoadProjectMetadata(data, size);
  if (err) return;
  auto [once, e1] = writeBack(*module);
  if (e1) fail("a loaded project does not write", e1.Message());
  auto [again, e2] = LoadProjectMetadata(once.data(), once.size());
  if (e2) fail("written metadata does not load", e2.Message());
  auto [twice, e3] = writeBack(*again);
  if (e3) fail("a reloaded project does not write", e3.Message());
  if (twice != once) fail("writing metadata is not a fixed point");
}

}  // namespace
}  // namespace tessel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tessel::fuzz::loadAndWrite(data, size);
  return 0;
}
