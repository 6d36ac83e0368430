/*
 * Turns module source files into one metadata output and, on request, a listing of its entries.
 * The sources are read in full, compiled together, written as metadata and extended by a section
 * of value names; the listing is printed last. Problems leave as a thrown Failure, carrying 2 for
 * misuse of the command and 1 for failed compilation or metadata writing.
 */
#include "tool/compile.hpp"

#include <cstdio>
#include <iostream>

#include "compiler/compiler.hpp"
#include "runtime/dispatch/dispatch.hpp"
#include "tool/names.hpp"
#include "tool/session.hpp"

namespace tessel::tool {

int compileModules(const std::vector<std::string>& files, const std::string& output, bool list, bool strict) {
  std::vector<compiler::Source> sources;
  for (const std::string& f : files) {
    if (f == "-" || f.empty()) throw Failure{"compile reads named files, not standard input", 2};
    OctetString text = readAll(f);
    sources.push_back({f, std::string(text.begin(), text.end())});
  }
  compiler::Options options;
  options.strict = strict;
  auto [out, err] = compiler::compile(sources, options);
  if (err) throw Failure{err.Message(), 1};
  // Warnings do not stop the run; standard error keeps them apart from metadata or a listing on
  // standard output.
  for (const std::string& w : out.warnings) std::cerr << w << "\n";
  auto [octets, werr] = writeMetadata(out.types, out.values);
  if (werr) throw Failure{"writing the metadata: " + werr.Message(), 1};
  // Checked before writeAll, so a refused combination leaves no output behind.
  if (list && (output.empty() || output == "-"))
    throw Failure{"compile --list writes the listing on standard output: write the metadata to a file with -o", 2};
  // The names of the values follow the metadata, for the command's listing.
  ValueNames names;
  for (const compiler::Listed& e : out.listing)
    if (e.value) names[e.id] = e.name;
  const OctetString section = valueNamesSection(names);
  octets.insert(octets.end(), section.begin(), section.end());
  writeAll(output, octets);
  if (list) {
    for (const compiler::Listed& e : out.listing) {
      char buf[64];
      // Only the fixed-width columns go through buf; the name is streamed separately, so its
      // length does not matter.
      std::snprintf(buf, sizeof buf, "%-5s %5lld  ", e.value ? "value" : "type", static_cast<long long>(e.id));
      std::cout << buf << e.name;
      if (!e.module.empty()) std::cout << "  (" << e.module << ")";
      if (e.value) std::cout << "  of type " << e.typeId;
      std::cout << "\n";
    }
  }
  return 0;
}

}  // namespace tessel::tool
