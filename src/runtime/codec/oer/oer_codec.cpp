// The entry of the OER codec for one value (bit field, look-through of
// pointers and interfaces, wrappers, class dispatch) and its building blocks:
// lengths, quantities, tags, presence bits and open types.
#include "runtime/codec/oer/oer_codec.hpp"

#include <cstring>

#include "runtime/base/format.hpp"
#include "runtime/base/stack.hpp"
#include "runtime/model/tagged.hpp"
#include "runtime/model/values.hpp"
#include "runtime/model/wrapper.hpp"

namespace tessel {

namespace {

// Length and quantity fields hold at most this many octets: their numbers
// are 64-bit.
constexpr std::uint64_t kMaxLengthOctets = 8;
// The largest tag number a packed tag holds (three octets of seven bits).
constexpr std::uint64_t kMaxTagNumber = (std::uint64_t{1} << 21) - 1;

// The smallest number of octets that holds n, from 1 to 8. Zero still takes one octet, 255 takes
// one and 256 takes two.
int octetsOf(std::uint64_t n) {
  // The bound k < 8 also keeps the shift below 64 bits, where it would be undefined.
  int k = 1;
  while (k < 8 && (n >> (8 * k)) != 0) ++k;
  return k;
}

}  // namespace

Error OerCodec::encode(const Value& value, const AsnType* type) {
  // A null type counts as nothing to code: success, with the buffer untouched.
  if (!type) return {};
  if (!tracer.on()) {
    // Tags and references add nothing to an OER encoding: a quiet codec goes
    // straight to the type that codes the value.
    const Value& v = lookThrough(value);
    // A wrapper, or a type that realType() can't resolve, drops through to the longer path below
    // even when tracing is off.
    if (!isWrapper(v))
      if (const AsnType* real = realType(type)) return dispatchEncode(v, *real);
  }
  tracer.startBitField(type, componentName, buffer.AbsPosition());
  // The name belongs to this one field. Left in place, it would also label nested values for which
  // beginComponentField() was not called.
  componentName.clear();
  const Value& v = lookThrough(value);
  Error err = isWrapper(v) ? encodeWrapper(v, *type) : dispatchEncode(v, *type);
  // Reached on failure too, so that each startBitField() here has its matching end.
  tracer.endBitField(&v, buffer.AbsPosition());
  return err;
}

// Mirrors encode(), except that unnamed pointer levels are first replaced by what New() returns,
// so that the value has somewhere to go. The descent stops at a wrapper, which decodeWrapper() has
// to receive whole.
Error OerCodec::decode(Value& target, const AsnType* type) {
  if (!type) return {};
  Value* t = &target;
  while (t->kind() == Kind::Pointer && t->named() == Named::None && t->shape()->elem && !isWrapper(*t))
    t = &t->New();
  if (!tracer.on() && !isWrapper(*t))
    if (const AsnType* real = realType(type)) return dispatchDecode(*t, *real);
  tracer.startBitField(type, componentName, buffer.AbsPosition());
  componentName.clear();
  Error err = isWrapper(*t) ? decodeWrapper(*t, *type) : dispatchDecode(*t, *type);
  tracer.endBitField(t, buffer.AbsPosition());
  return err;
}

// ---------------------------------------------------------------------------
// Lengths, quantities and tags

void OerCodec::traceLength(std::int64_t start, std::uint64_t n) {
  // Needs a current bit field on the tracer's stack: it is dereferenced without a test.
  BitField& f = tracer.stack()->bitField->AddChild();
  f.Name = "Length";
  f.Value = Value::Uint(n);
  f.Start = start;
  f.End = buffer.AbsPosition();
  tracer.traceLeaf(TraceKind::LENGTH_DET, "Length", "", start, f.End);
}

// Values below 128 are a single octet. Larger ones are 0x80 plus the count of octets, then the
// number with its highest octet first: 300 becomes 82 01 2C.
Error OerCodec::encodeLength(std::uint64_t n) {
  const std::int64_t start = buffer.AbsPosition();
  if (n < 128) {
    if (Error e = buffer.putByte(static_cast<std::uint8_t>(n))) return e;
  } else {
    const int k = octetsOf(n);
    // One leading octet plus at most the eight that octetsOf() can return.
    std::uint8_t octets[9];
    octets[0] = static_cast<std::uint8_t>(0x80 | k);
    for (int i = 0; i < k; ++i) octets[1 + i] = static_cast<std::uint8_t>(n >> (8 * (k - 1 - i)));
    if (Error e = buffer.putBytes(std::span<const std::uint8_t>(octets, static_cast<std::size_t>(k + 1)))) return e;
  }
  lengthLeaf(start, n);
  return {};
}

Result<std::uint64_t> OerCodec::decodeLength() {
  const std::int64_t start = buffer.AbsPosition();
  auto b = buffer.getByte();
  if (b.error) return {0, b.error};
  std::uint64_t n = b.value;
  if (b.value >= 0x80) {
    const std::uint64_t k = b.value & 0x7F;
    if (k == 0) return {0, Error("length octet 0x80 is not a length")};
    if (k > kMaxLengthOctets) return {0, errorf("length of %d octets is too long", k)};
    // Tested once for all k octets, because the loop below reads the buffer directly.
    if (static_cast<std::int64_t>(k) > buffer.Remaining()) return {0, bufferUnderflow()};
    n = 0;
    for (std::uint64_t i = 0; i < k; ++i) n = n << 8 | buffer.data()[buffer.Position++];
  }
  // Callers rely on this bound: decodeOpen() and skipOpen() add the length to Position without a
  // test of their own. Leading zero octets are accepted, so 82 00 05 reads as 5.
  if (n > static_cast<std::uint64_t>(std::max<std::int64_t>(buffer.Remaining(), 0)))
    return {0, errorf("length %d is longer than the %d octets that remain", n, buffer.Remaining())};
  lengthLeaf(start, n);
  return {n, {}};
}

Error OerCodec::encodeQuantity(std::uint64_t n) {
  // Gives the same octets as the general path below: 5 is 01 05 and 0 is 01 00. By comparison, 300
  // is 02 01 2C.
  if (!tracer.on() && n < 256) {
    // The common case: a length of one octet and the number.
    auto at = buffer.nextBulkPutIndex(2);
    if (at.error) return at.error;
    buffer.data()[at.value] = 1;
    buffer.data()[at.value + 1] = static_cast<std::uint8_t>(n);
    return {};
  }
  tracer.traceBegin(TraceKind::LENGTH_DET, "Quantity", "", buffer.AbsPosition());
  const int k = octetsOf(n);
  std::uint8_t octets[8];
  for (int i = 0; i < k; ++i) octets[i] = static_cast<std::uint8_t>(n >> (8 * (k - 1 - i)));
  if (Error e = encodeLength(static_cast<std::uint64_t>(k))) return e;
  if (Error e = putContent(std::span<const std::uint8_t>(octets, static_cast<std::size_t>(k)))) return e;
  tracer.traceEnd(buffer.AbsPosition());
  return {};
}

Result<std::uint64_t> OerCodec::decodeQuantity() {
  tracer.traceBegin(TraceKind::LENGTH_DET, "Quantity", "", buffer.AbsPosition());
  auto l = decodeLength();
  if (l.error) return l;
  if (l.value == 0) return {0, Error("quantity field of zero octets")};
  auto c = getContent(l.value);
  if (c.error) return {0, c.error};
  std::uint64_t n = 0;
  for (std::uint8_t o : c.value) {
    // Tested before the shift, which would otherwise push a nonzero top octet out of the 64 bits.
    // Leading zeros don't count towards the limit, so a field of nine octets passes if its first
    // is zero.
    if (n >> 56) return {0, errorf("quantity of more than %d octets", kMaxLengthOctets)};
    n = n << 8 | o;
  }
  tracer.traceEnd(buffer.AbsPosition());
  return {n, {}};
}

Error OerCodec::encodeTag(std::int64_t tag) {
  const std::uint8_t cls = static_cast<std::uint8_t>(tag) & 0xC0;
  const std::uint64_t number = tagNumber(tag);
  // The low six bits hold numbers up to 62, since 63 (all ones) announces that the number follows
  // in groups of seven bits. With class bits 0x80, number 5 is 85 and number 200 is BF 81 48.
  if (number < 63) return buffer.putByte(static_cast<std::uint8_t>(cls | number));
  std::uint8_t octets[5];
  std::size_t n = 0;
  octets[n++] = static_cast<std::uint8_t>(cls | 0x3F);
  // At most four groups, which with the leading octet just fill the array.
  int groups = 1;
  while (groups < 4 && (number >> (7 * groups)) != 0) ++groups;
  for (int g = groups - 1; g >= 0; --g)
    octets[n++] = static_cast<std::uint8_t>(((number >> (7 * g)) & 0x7F) | (g ? 0x80 : 0));
  return buffer.putBytes(std::span<const std::uint8_t>(octets, n));
}

Result<std::int64_t> OerCodec::decodeTag() {
  auto b = buffer.getByte();
  if (b.error) return {0, b.error};
  const std::int64_t cls = b.value & 0xC0;
  std::uint64_t number = b.value & 0x3F;
  if (number == 0x3F) {
    number = 0;
    for (;;) {
      auto o = buffer.getByte();
      if (o.error) return {0, o.error};
      number = number << 7 | (o.value & 0x7F);
      // Tested after every group, so the number stays small enough for the next shift to lose
      // nothing.
      if (number > kMaxTagNumber) return {0, errorf("tag number longer than %d bits", 21)};
      if (!(o.value & 0x80)) break;
    }
  }
  // The encoded tag has no primitive/constructed bit, so the result is always marked primitive.
  // Matching code has to try the constructed form as well, as decodeChoice() does.
  return {composeTag(cls, TAG_PRIMITIVE, static_cast<std::int64_t>(number)), {}};
}

// ---------------------------------------------------------------------------
// Contents and presence bits

Error OerCodec::putContent(std::span<const std::uint8_t> octets) {
  startContent();
  Error e = buffer.putBytes(octets);
  endContent();
  return e;
}

// Returns a view into the buffer, not a copy: it holds only as long as the buffer's storage stays
// where it is.
Result<std::span<const std::uint8_t>> OerCodec::getContent(std::uint64_t n) {
  if (n > static_cast<std::uint64_t>(std::max<std::int64_t>(buffer.Remaining(), 0)))
    return {{}, bufferUnderflow()};
  startContent();
  const std::uint8_t* p = buffer.data() + buffer.Position;
  buffer.Position += static_cast<std::int64_t>(n);
  endContent();
  return {std::span<const std::uint8_t>(p, static_cast<std::size_t>(n)), {}};
}

Error OerCodec::encodeBits(const Flags& bits) {
  const std::size_t n = bits.size();
  std::uint8_t octet = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (bits[i]) octet |= static_cast<std::uint8_t>(0x80 >> (i & 7));
    // Writes an octet when it is full or the bits run out. Ten flags give two octets, the last
    // with six zero bits at its low end; no flags give no octet.
    if ((i & 7) == 7 || i + 1 == n) {
      if (Error e = buffer.putByte(octet)) return e;
      octet = 0;
    }
  }
  return {};
}

// The caller sizes the flags first, as that size decides how many octets are read. Padding bits
// are ignored, and on underflow neither flags nor position change.
Error OerCodec::decodeBits(Flags& bits) {
  const std::size_t n = bits.size();
  if ((n + 7) / 8 > static_cast<std::size_t>(std::max<std::int64_t>(buffer.Remaining(), 0)))
    return bufferUnderflow();
  const std::uint8_t* p = buffer.data() + buffer.Position;
  for (std::size_t i = 0; i < n; ++i) bits.set(i, (p[i >> 3] >> (7 - (i & 7))) & 1);
  buffer.Position += static_cast<std::int64_t>((n + 7) / 8);
  return {};
}

// ---------------------------------------------------------------------------
// Open types

Error OerCodec::encodeOpen(FunctionRef<Error(OerCodec&)> body) {
  if (tracer.on()) {
    // The length comes first in the trace: the contents are measured by a
    // quiet run into a scratch buffer, then written in place with the trace.
    ByteBuffer scratch(64, buffer.encodingRules);
    OerCodec measure(scratch, stack, false, coding());
    measure.inheritDepth(*this);
    // With tracing on the body runs twice, so it must write the same number of octets both times,
    // or the length written between the runs would be wrong.
    if (Error e = body(measure)) return e;
    if (Error e = encodeLength(static_cast<std::uint64_t>(scratch.Position))) return e;
    return body(*this);
  }
  // One length octet is reserved and widened once the contents need more.
  const std::int64_t lengthAt = buffer.Position;
  // From here the places are kept as offsets, since writing the contents may move the buffer's
  // storage.
  if (Error e = buffer.putByte(0)) return e;
  const std::int64_t contentAt = buffer.Position;
  if (Error e = body(*this)) return e;
  const auto n = static_cast<std::uint64_t>(buffer.Position - contentAt);
  if (n < 128) {
    buffer.data()[lengthAt] = static_cast<std::uint8_t>(n);
    return {};
  }
  const int k = octetsOf(n);
  // Extends the output by k octets to make room for the shift. The data pointer is fetched only
  // afterwards, as this call may move the storage.
  if (auto r = buffer.nextBulkPutIndex(k); r.error) return r.error;
  std::uint8_t* d = buffer.data();
  // The ranges overlap, hence memmove. For 200 octets k is 1: the contents move up by one and 81
  // C8 goes in front.
  std::memmove(d + contentAt + k, d + contentAt, static_cast<std::size_t>(n));
  d[lengthAt] = static_cast<std::uint8_t>(0x80 | k);
  for (int i = 0; i < k; ++i) d[lengthAt + 1 + i] = static_cast<std::uint8_t>(n >> (8 * (k - 1 - i)));
  return {};
}

Error OerCodec::decodeOpen(FunctionRef<Error(OerCodec&)> body) {
  auto l = decodeLength();
  if (l.error) return l.error;
  const std::int64_t end = buffer.Position + static_cast<std::int64_t>(l.value);
  const std::int64_t limit = buffer.Limit;
  // Keeps the body from reading past its open type. The old limit is put back even when the body
  // fails, which also lets open types nest.
  buffer.Limit = end;
  Error e = body(*this);
  buffer.Limit = limit;
  // Octets of the open type after its value are passed over.
  buffer.Position = end;
  return e;
}

Error OerCodec::skipOpen() {
  auto l = decodeLength();
  if (l.error) return l.error;
  buffer.Position += static_cast<std::int64_t>(l.value);
  return {};
}

}  // namespace tessel
