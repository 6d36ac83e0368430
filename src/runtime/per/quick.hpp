// The quick decoder of PER: the success path of a quiet decode, as one
// recursive walk over the descriptors with no per-class virtual call and no
// error values.
//
// It takes on the types that real messages are made of (records, choices,
// lists, booleans, bounded integers, enumerations, known-multiplier strings)
// and hands every other node to the full codec. It never reports a fault:
// at the first thing that does not go as expected (a fault in the input, a
// target it does not know, a rare form) it gives up, and the caller decodes
// the whole value again with the full codec from the start, which then
// reports the fault with its complete message. Decoding is deterministic, so
// that second pass writes every node that the first one wrote before it
// stopped; the target ends as the full codec alone leaves it.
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

}  // namespace tessel
