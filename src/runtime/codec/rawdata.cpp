#include "runtime/codec/rawdata.hpp"

#include "runtime/codec/ber/ber_codec.hpp"
#include "runtime/dispatch/dispatch.hpp"
#include "runtime/codec/codec.hpp"
#include "runtime/codec/oer/oer_codec.hpp"
#include "runtime/codec/per/per_codec.hpp"
#include "runtime/base/stack.hpp"

namespace tessel {

namespace {

// Initial size of the scratch buffer of a nested encoding; it grows.
constexpr std::int64_t kScratchOctets = 512;

// Makes the nested codec of `call` report like the caller: the caller's
// stack, verbose flag and nesting depth. Without a caller the codec keeps
// the fresh stack codecOf gave it.
void joinCaller(CallCodec& call, Codec* caller, bool verbose) {
  Codec& nested = *call.codec;
  if (caller && caller->stack) nested.stack = caller->stack;
  nested.verbose = verbose;
  nested.tracer.reset(nested.stack, verbose);
  if (caller) nested.inheritDepth(*caller);
}

// Buffers share the call's reaper, so padding inside the nested encoding is
// reported with the caller's events.
void prepareScratch(Buffer& buf, const CodecTraceExtras& x, std::int64_t offset) {
  buf.SetOffset(offset);
  buf.SetVerbose(x.verbose);
  if (x.reaper) buf.SetTraceReaper(x.reaper);
}

std::uint8_t callerRules(Codec* caller) {
  Buffer* b = codecBuffer(caller);
  return b ? b->EncodingRules() : std::uint8_t{BER};
}

}  // namespace

Buffer* codecBuffer(Codec* codec) {
  if (auto* per = dynamic_cast<PerCodec*>(codec)) return &per->buffer;
  if (auto* ber = dynamic_cast<BerCodec*>(codec)) return &ber->buffer;
  if (auto* oer = dynamic_cast<OerCodec*>(codec)) return &oer->buffer;
  return nullptr;
}

CodecTraceExtras codecTraceExtras(Codec* codec) {
  Buffer* b = codecBuffer(codec);
  if (!b) return {};
  CodecTraceExtras x;
  x.verbose = codec->verbose;
  x.position = b->AbsPosition();
  if (codec->stack) x.reaper = codec->stack->reaper;
  return x;
}

Result<OctetString> toRawdata(const AsnType& type, const Value& value, Codec* caller) {
  const std::uint8_t code = callerRules(caller);
  const CodecTraceExtras x = codecTraceExtras(caller);
  Result<std::unique_ptr<Buffer>> buf = AllocateBuffer(kScratchOctets, code);
  if (buf.error) return {{}, buf.error};
  prepareScratch(*buf.value, x, x.position);
  Result<CallCodec> call = codecOf(*buf.value);
  if (call.error) return {{}, call.error};
  joinCaller(call.value, caller, x.verbose);
  if (Error err = call.value.codec->encode(value, &type)) return {{}, err};
  buf.value->Flip();
  std::span<const std::uint8_t> a = buf.value->Array();
  if (a.empty() && code != OER) return {OctetString(1, 0), {}};
  return {OctetString(a.begin(), a.end()), {}};
}

Error fromRawdata(const OctetString& octets, Value& target, const AsnType& type, Codec* caller) {
  const std::uint8_t code = callerRules(caller);
  const CodecTraceExtras x = codecTraceExtras(caller);
  Result<std::unique_ptr<Buffer>> buf = WrapBuffer(octets.data(), octets.size(), code);
  if (buf.error) return buf.error;
  // The caller has consumed the octets already: they end at its position.
  const std::int64_t unit = code == UPER || code == APER ? 8 : 1;
  prepareScratch(*buf.value, x, x.position - unit * static_cast<std::int64_t>(octets.size()));
  Result<CallCodec> call = codecOf(*buf.value);
  if (call.error) return call.error;
  joinCaller(call.value, caller, x.verbose);
  auto* outerPer = dynamic_cast<PerCodec*>(caller);
  auto* innerPer = dynamic_cast<PerCodec*>(call.value.codec.get());
  // Values that take no input bits are budgeted for the whole call.
  if (outerPer && innerPer) innerPer->emptyListElements = outerPer->emptyListElements;
  Error err = call.value.codec->decode(target, &type);
  if (outerPer && innerPer) outerPer->emptyListElements = innerPer->emptyListElements;
  return err;
}

}  // namespace tessel
