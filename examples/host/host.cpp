// A host of tessel: loads the plug-in, loads a project's metadata, builds a
// value of its type Greeting, encodes it in unaligned PER and decodes it back.
// Usage: host [PLUGIN [META]]  (by default the installed plug-in and the
// metadata compiled at build time)
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "tessel/tessel.hpp"

namespace {

int fail(const std::string& what, const tessel::Error& e) {
  std::fprintf(stderr, "host: %s: %s\n", what.c_str(), e.Message().c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string pluginPath = argc > 1 ? argv[1] : TESSEL_PLUGIN_LOCATION;
  const std::string metaPath = argc > 2 ? argv[2] : GREETING_META;

  tessel::Plugin plugin;
  if (tessel::Error e = plugin.Open(pluginPath)) return fail("cannot load " + pluginPath, e);

  std::ifstream in(metaPath, std::ios::binary);
  const std::vector<std::uint8_t> meta{std::istreambuf_iterator<char>(in), {}};
  std::shared_ptr<tessel::AsnModule> module;
  if (tessel::Error e = plugin.LoadMeta(meta.data(), meta.size(), &module)) return fail("cannot load " + metaPath, e);

  // The type entry by name, with the description of its components.
  tessel::TypeEntryInfo entry;
  for (const tessel::TypeEntryInfo& t : module->TypeEntries())
    if (t.Name == "Greeting") entry = t;
  std::shared_ptr<tessel::AsnType> type = entry.Type ? module->GetType(entry.Id) : nullptr;
  if (!type) {
    std::fprintf(stderr, "host: %s has no type Greeting\n", metaPath.c_str());
    return 1;
  }
  // A value the library shapes holds the components in their order.
  auto component = [&](tessel::Value& record, const std::string& name) -> tessel::Value& {
    for (std::size_t i = 0; i < entry.Type->Members.size(); ++i)
      if (entry.Type->Members[i].Name == name) return record.Field(i);
    throw std::out_of_range("Greeting has no component " + name);
  };

  tessel::OwnedValue greeting = module->NewValue(*type);
  component(greeting.value, "to").SetString("world");
  component(greeting.value, "times").SetInt(3);
  component(greeting.value, "urgent").SetBool(true);

  std::unique_ptr<tessel::Buffer> out;
  if (tessel::Error e = plugin.Allocate(0, tessel::UPER, &out)) return fail("allocate", e);
  if (tessel::Error e = plugin.Encode(out.get(), &greeting.value, type.get())) return fail("encode", e);
  const auto encoded = out->Array();
  std::printf("Greeting in unaligned PER, %zu octets:", encoded.size());
  for (std::uint8_t b : encoded) std::printf(" %02X", b);
  std::printf("\n");

  std::unique_ptr<tessel::Buffer> back;
  if (tessel::Error e = plugin.Wrap(encoded.data(), encoded.size(), tessel::UPER, &back)) return fail("wrap", e);
  tessel::OwnedValue decoded = module->NewValue(*type);
  if (tessel::Error e = plugin.Decode(back.get(), &decoded.value, type.get())) return fail("decode", e);
  if (!(decoded.value == greeting.value)) {
    std::fprintf(stderr, "host: the value decoded differs from the value encoded\n");
    return 1;
  }
  std::printf("decoded back: to=%s times=%lld urgent=%s\n", component(decoded.value, "to").Str().c_str(),
              static_cast<long long>(component(decoded.value, "times").AsInt()),
              component(decoded.value, "urgent").AsBool() ? "TRUE" : "FALSE");
  return 0;
}
