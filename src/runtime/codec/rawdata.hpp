// The complete encoding of one value as the contents of an open type, made
// and read by a nested codec of the caller's rules over a scratch buffer.
// The nested codec shares the caller's trace stack (so table constraints
// inside the value still see the enclosing values), its verbose flag and
// reaper, and its nesting depth; its trace positions are absolute.
#pragma once

#include <cstdint>
#include <memory>

#include "tessel/asn_type.hpp"
#include "tessel/error.hpp"
#include "tessel/trace.hpp"
#include "tessel/value.hpp"

namespace tessel {

class Buffer;
class Codec;

// What a nested codec inherits for tracing from the codec that runs it.
struct CodecTraceExtras {
  bool verbose = false;
  std::int64_t position = 0;  // absolute position of the caller's buffer
  std::shared_ptr<TraceReaper> reaper;
};

// The buffer a codec reads or writes; null for a codec of unknown kind.
Buffer* codecBuffer(Codec* codec);
// (verbose, absolute position, reaper) of a codec; (false, 0, none) for a
// codec of unknown kind or none at all.
CodecTraceExtras codecTraceExtras(Codec* codec);

// Encodes value as a value of type under the caller's rules and returns the
// octets: for PER the written bits padded to whole octets (at least one),
// for OER possibly none, for the other rules at least one octet. Nothing is
// written to the caller's buffer. The nested trace starts at the caller's
// current position.
Result<OctetString> toRawdata(const AsnType& type, const Value& value, Codec* caller);
// Decodes octets that the caller has just read as a value of type into
// target. The nested trace positions are those of the octets in the caller's
// buffer (they end at its current position). Bits the value does not use are
// ignored.
Error fromRawdata(const OctetString& octets, Value& target, const AsnType& type, Codec* caller);

}  // namespace tessel
