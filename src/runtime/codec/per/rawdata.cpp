#include "runtime/codec/per/rawdata.hpp"

#include <optional>

#include "runtime/base/bitbuffer.hpp"
#include "runtime/base/stack.hpp"
#include "runtime/codec/per/per_codec.hpp"

namespace tessel {

namespace {

// Initial size of the scratch buffer of a nested encoding; it grows.
constexpr std::int64_t kScratchOctets = 512;

// A codec of the caller's variant over buf that reports like the caller:
// the caller's stack (a fresh one when it has none), verbose flag, reaper
// and nesting depth. The scratch buffer's positions start at `offset`.
class Nested {
 public:
  Nested(BitBuffer& buf, PerCodec& caller, std::int64_t offset)
      : codec_(buf, caller.stack ? caller.stack : &own_.emplace(), caller.verbose, caller.coding()) {
    buf.SetOffset(offset);
    buf.SetVerbose(caller.verbose);
    if (caller.stack && caller.stack->reaper) buf.SetTraceReaper(caller.stack->reaper);
    codec_.inheritDepth(caller);
  }
  PerCodec& codec() { return codec_; }

 private:
  std::optional<TraceStack> own_;
  PerCodec codec_;
};

}  // namespace

Result<OctetString> toRawdata(const AsnType& type, const Value& value, PerCodec& caller) {
  const std::uint8_t code = caller.buffer.EncodingRules();
  BitBuffer buf(kScratchOctets, code, code == APER);
  Nested nested(buf, caller, caller.buffer.AbsPosition());
  if (Error err = nested.codec().encode(value, &type)) return {{}, err};
  buf.Flip();
  std::span<const std::uint8_t> a = buf.Array();
  if (a.empty()) return {OctetString(1, 0), {}};
  return {OctetString(a.begin(), a.end()), {}};
}

Error fromRawdata(const OctetString& octets, Value& target, const AsnType& type, PerCodec& caller) {
  const std::uint8_t code = caller.buffer.EncodingRules();
  BitBuffer buf(const_cast<std::uint8_t*>(octets.data()), octets.size(), code, code == APER);
  // The caller has consumed the octets already: they end at its position.
  Nested nested(buf, caller, caller.buffer.AbsPosition() - 8 * static_cast<std::int64_t>(octets.size()));
  PerCodec& inner = nested.codec();
  // Values that take no input bits are budgeted for the whole call.
  inner.emptyListElements = caller.emptyListElements;
  Error err = inner.decode(target, &type);
  caller.emptyListElements = inner.emptyListElements;
  return err;
}

}  // namespace tessel
