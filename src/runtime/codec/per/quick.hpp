// The quick coders of PER: the success paths of a quiet encode and decode,
// each one recursive walk over the descriptors with no per-class virtual
// call and no error values.
//
// They take on the types that real messages are made of (records, choices,
// lists, booleans, bounded integers, enumerations, known-multiplier strings)
// and hand every other node to the full codec. They never report a fault:
// at the first thing that does not go as expected (a fault in the input or
// the value, a target or value they do not know, a rare form) they give up,
// and the caller codes the whole value again with the full codec from the
// start, which then reports the fault with its complete message.
//
// Decoding is deterministic, so the second pass writes every node that the
// first one wrote before it stopped; the target ends as the full codec alone
// leaves it. An encoding that gave up has its bits cleared before the full
// codec writes the same octets again.
#pragma once

#include "tessel/asn_type.hpp"
#include "tessel/value.hpp"

namespace tessel {

class PerCodec;

// Decodes target as type with the quiet codec c; false when the caller has
// to decode again with the full codec (the buffer's position and limit, the
// codec's count of empty list elements and its nesting depth are then to be
// restored by the caller, except depth, which is back where it was).
bool quickDecodePer(PerCodec& c, Value& target, const AsnType* type);
// Encodes value as type with the quiet codec c; false when the caller has to
// clear what was written from where it started up to the buffer's position
// and encode again with the full codec.
bool quickEncodePer(PerCodec& c, const Value& value, const AsnType* type);

}  // namespace tessel
