// The quick decoder of BER, CER and DER: the success path of a quiet decode,
// as one recursive walk over the descriptors with the short identifier and
// length forms read inline, no per-class virtual call and no error values.
//
// It takes on records, choices, lists, EXPLICIT tags, booleans, NULL and
// integers, and hands every other node to the full codec. At the first thing
// that does not go as expected it gives up, and the caller decodes the whole
// value again with the full codec from the start, which reports the fault
// with its complete message. Decoding is deterministic, so that second pass
// writes every node the first one wrote before it stopped; the target ends
// as the full codec alone leaves it.
#pragma once

#include "tessel/asn_type.hpp"
#include "tessel/value.hpp"

namespace tessel {

class BerCodec;

// Decodes one element (identifier, length, contents) of type into target
// with the quiet codec c; false when the caller has to restore the buffer's
// position and decode again with the full codec.
bool quickDecodeBer(BerCodec& c, Value& target, const AsnType* type);

}  // namespace tessel
