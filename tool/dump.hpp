// The annotated dump of a verbose decode: the bit-field tree with component
// names, types, ranges and values beside the octets, with the trace events
// (lengths, padding, extension bits, choice indices, tags) where they belong.
#pragma once

#include <ostream>
#include <string>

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

// The dump as text for a terminal, or as JSON for programs.
void renderDump(std::ostream& out, const Metadata& m, const TypeRef& t, const RulesInfo& r,
                const OctetString& in, const Decoded& d);
void renderDumpJson(std::ostream& out, const Metadata& m, const TypeRef& t, const RulesInfo& r,
                    const OctetString& in, const Decoded& d);

}  // namespace tessel::tool
