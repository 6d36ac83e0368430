// The annotated dump as one self-contained web page: the encoding (hex, bits
// for PER, text for the text rules) beside the tree of fields, each linked to
// the other by pointing. Built from the same lines as the text dump, so it
// shows whatever any codec traces.
#pragma once

#include <ostream>

#include "tool/dump.hpp"

namespace tessel::tool {

// The fields a failed decode was reading when it stopped (the path of the
// error message), outermost first; any of them left open is closed at
// position, where decoding stopped.
std::vector<const BitField*> closeUnfinished(TraceReaper& trace, std::int64_t position);

// Writes the page. A decode that failed (d.error set) shows the fields read
// up to the failure, the unfinished ones (from closeUnfinished) marked, and
// where it stopped.
void renderDumpHtml(std::ostream& out, const Metadata& m, const TypeRef& t, const RulesInfo& r,
                    const OctetString& in, const Decoded& d,
                    const std::vector<const BitField*>& unfinished = {});

}  // namespace tessel::tool
