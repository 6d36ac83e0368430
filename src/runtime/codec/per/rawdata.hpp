// The complete encoding of one value as the contents of an open type, made
// and read by a nested PER codec of the caller's variant over a scratch
// buffer. The nested codec shares the caller's trace stack (so table
// constraints inside the value still see the enclosing values), its verbose
// flag and reaper, and its nesting depth; its trace positions are absolute.
#pragma once

#include "tessel/asn_type.hpp"
#include "tessel/error.hpp"
#include "tessel/value.hpp"

namespace tessel {

class PerCodec;

// Encodes value as a value of type under the caller's rules and returns the
// octets: the written bits padded to whole octets, at least one. Nothing is
// written to the caller's buffer. The nested trace starts at the caller's
// current position.
Result<OctetString> toRawdata(const AsnType& type, const Value& value, PerCodec& caller);
// Decodes octets that the caller has just read as a value of type into
// target. The nested trace positions are those of the octets in the caller's
// buffer (they end at its current position). Bits the value does not use are
// ignored.
Error fromRawdata(const OctetString& octets, Value& target, const AsnType& type, PerCodec& caller);

}  // namespace tessel
