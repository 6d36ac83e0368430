// The annotated dump of a verbose decode: the bit-field tree with component
// names, types, ranges and values beside the octets, with the trace events
// (lengths, padding, extension bits, choice indices, tags) where they belong.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "tessel/trace.hpp"
#include "tool/metadata.hpp"
#include "tool/session.hpp"

namespace tessel::tool {

// The value as short ASN.1-like text ("TRUE", "42", "\"Smith\"", '0A'H);
// empty for records, choices and lists. desc, when known, names
// enumerators and named bits.
std::string formatValue(const Value& v, const TypeDesc* desc);

// The component path of the innermost field of a (failed) verbose decode,
// for example /children/1/name/givenName.
std::string failurePath(const Metadata& m, const TypeRef& t, const TraceReaper& trace);

// One line of the annotated dump, as the text dump shows it: a field (with
// its name, type, the event it stands for and its value), an event inside a
// field (a length, tag, padding, extension bit, choice index), or bits that
// nothing describes. depth is the nesting below the top field.
struct DumpLine {
  enum class What { Field, Event, Gap };
  What what = What::Field;
  std::int64_t start = 0, end = 0;  // in the rules' unit: bits for PER, else octets
  int depth = 0;
  std::string text;               // the whole line's text
  std::string name, type, value;  // a field's parts of the text
  bool marked = false;            // an event: kind says which; a field: it stands for one
  TraceKind kind = TraceKind::FIELD_BEGIN;
  bool open = false;              // an open type or CONTAINING value
  const BitField* field = nullptr;  // a field's bit field in the trace
};

// The lines of the dump of a verbose decode, in the order the text dump
// prints them; the events outside every field come last, at depth 0.
std::vector<DumpLine> dumpLines(const Metadata& m, const TypeRef& t, const RulesInfo& r, const OctetString& in,
                                const Decoded& d);

// The dump as text for a terminal, or as JSON for programs.
void renderDump(std::ostream& out, const Metadata& m, const TypeRef& t, const RulesInfo& r,
                const OctetString& in, const Decoded& d);
void renderDumpJson(std::ostream& out, const Metadata& m, const TypeRef& t, const RulesInfo& r,
                    const OctetString& in, const Decoded& d);

}  // namespace tessel::tool
