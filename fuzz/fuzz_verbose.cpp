// Verbose decoding and the annotated dump on arbitrary octets: the first
// octet picks the rules (any of them), the second the type. A verbose decode
// builds the trace and the bit-field tree as it goes, and must end exactly
// as a quiet one ends (the same error at the same position, or the same
// value). Then the dump of what it traced is rendered as the command renders
// it: as text, JSON and a web page for a value, as the web page with the
// unfinished fields closed for a failure. The dump places each trace event
// by a search over all fields, so its time grows with the square of the
// trace: it is rendered for traces of up to kDumpEvents events (a few
// octets of PER can hold 65535 empty elements, each with a field).
#include <map>
#include <sstream>

#include "fuzz/harness.hpp"
#include "fuzz/schemas.hpp"
#include "tool/dump.hpp"
#include "tool/dump_html.hpp"
#include "tool/embedded.hpp"

// The dump comes with the command's session code, which refers to the
// built-in project's metadata; this target opens no session.
namespace tessel::example {
const unsigned char kMetadata[] = {0};
const std::size_t kMetadataSize = 0;
}  // namespace tessel::example

namespace tessel::fuzz {
namespace {

constexpr std::size_t kDumpEvents = 3000;

// The command's description of a target's project, made once per project.
const tool::Metadata& describe(const Target& t) {
  static std::map<const AsnModule*, tool::Metadata> made;
  auto it = made.find(t.module.get());
  if (it == made.end()) it = made.emplace(t.module.get(), tool::describeProject(*t.module)).first;
  return it->second;
}

void verboseAndDump(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return;
  const auto& rules = tool::allRules();
  const tool::RulesInfo& r = rules[data[0] % rules.size()];
  const Target& target = targets()[data[1] % targets().size()];
  const tool::Metadata& meta = describe(target);
  tool::TypeRef ref;
  ref.id = target.id;
  ref.name = target.name;
  ref.type = target.module->GetType(target.id);
  const tool::MetaTypeEntry* entry = meta.findType(target.id);
  if (!ref.type || !entry) fail("a target's type is not in its project", target.name, r.code);
  ref.desc = entry->type.get();

  const OctetString in(data + 2, data + size);
  const Outcome quiet = decodeOutcome(in.data(), in.size(), r.code, *ref.type, {});
  Outcome verbose = decodeOutcome(in.data(), in.size(), r.code, *ref.type, {}, true);
  const std::string diff = difference(quiet, verbose, r.code, *ref.type);
  if (!diff.empty()) fail("a verbose decode ends otherwise than a quiet one", target.name, r.code, diff);
  if (!verbose.reaper) fail("a verbose decode leaves no trace", target.name, r.code);

  if (verbose.reaper->Size() > kDumpEvents) return;
  tool::Decoded d;
  d.value = std::move(verbose.value);
  d.position = verbose.position;
  d.usedOctets = std::min<std::size_t>(in.size(), r.bits ? (d.position + 7) / 8 : d.position);
  d.reaper = verbose.reaper;
  d.error = verbose.error;
  std::ostringstream out;
  if (d.error.empty()) {
    tool::renderDump(out, meta, ref, r, in, d);
    tool::renderDumpJson(out, meta, ref, r, in, d);
    tool::renderDumpHtml(out, meta, ref, r, in, d);
  } else {
    (void)tool::failurePath(meta, ref, *d.reaper);
    tool::renderDumpHtml(out, meta, ref, r, in, d, tool::closeUnfinished(*d.reaper, d.position));
  }
}

}  // namespace
}  // namespace tessel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tessel::fuzz::verboseAndDump(data, size);
  return 0;
}
