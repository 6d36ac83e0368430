// The identifier and length octets of BER, CER and DER, the skipping of
// unknown elements, the in-memory TLV helpers and the "Tag"/"Length" leaves
// of verbose mode.
//
// Writing is backward: every field is written last octet first, so a tag or
// a length is written from its least significant end.
#include <limits>

#include "runtime/codec/ber/ber_codec.hpp"
#include "runtime/base/format.hpp"

namespace tessel {

namespace {

// A packed tag holds at most this many identifier octets.
constexpr int kMaxTagOctets = 8;

Error indefiniteOnPrimitive() {
  return Error("Invalid length: indefinite length on a primitive element");
}

// The identifier octets of a packed tag in their natural order.
Result<int> tagOctets(std::int64_t tag, std::uint8_t (&out)[kMaxTagOctets]) {
  std::uint64_t t = static_cast<std::uint64_t>(tag);
  out[0] = static_cast<std::uint8_t>(t);
  int n = 1;
  if ((out[0] & 0x1F) == 0x1F) {
    do {
      if (n == kMaxTagOctets) return {0, errorf("Invalid tag: identifier longer than %d octets", kMaxTagOctets)};
      t >>= 8;
      out[n++] = static_cast<std::uint8_t>(t);
    } while (out[n - 1] & 0x80);
  }
  return {n, {}};
}

// Length octets: -1 for the indefinite form, else the value, which must fit
// a non-negative 64-bit integer. Nothing is checked against the input.
Result<std::int64_t> readLength(ByteBuffer& buf) {
  auto b = buf.getByte();
  if (b.error) return {0, b.error};
  if (b.value == 0x80) return {-1, {}};
  if (b.value < 0x80) return {b.value, {}};
  if (b.value == 0xFF) return {0, Error("Invalid length: reserved length octet 0xFF")};
  const int count = b.value - 0x80;
  std::uint64_t n = 0;
  for (int i = 0; i < count; ++i) {
    auto o = buf.getByte();
    if (o.error) return {0, o.error};
    if (n > (static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) >> 8))
      return {0, Error("Invalid length: length does not fit 63 bits")};
    n = n << 8 | o.value;
  }
  return {static_cast<std::int64_t>(n), {}};
}

// Length octets in their natural order, appended to out.
void appendLength(OctetString& out, std::int64_t n) {
  if (n == -1) {
    out.push_back(0x80);
    return;
  }
  if (n < 128) {
    out.push_back(static_cast<std::uint8_t>(n));
    return;
  }
  int count = 0;
  for (std::uint64_t u = static_cast<std::uint64_t>(n); u; u >>= 8) ++count;
  out.push_back(static_cast<std::uint8_t>(0x80 + count));
  for (int i = count - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
}

}  // namespace

Error BerCodec::encodeTag(std::int64_t tag) {
  std::uint8_t octets[kMaxTagOctets];
  auto n = tagOctets(tag, octets);
  if (n.error) return n.error;
  const std::int64_t start = buffer.AbsPosition();
  if (Error err = buffer.rputBytes(octets, n.value)) return err;
  newTag(start, buffer.AbsPosition(), tag);
  return {};
}

Result<std::int64_t> BerCodec::decodeTag() {
  const std::int64_t start = buffer.AbsPosition();
  // The common case: a one-octet identifier.
  if (buffer.Position < buffer.Limit && (buffer.data()[buffer.Position] & 0x1F) != 0x1F) {
    const std::int64_t tag = buffer.data()[buffer.Position++];
    newTag(start, start + 1, tag);
    return {tag, {}};
  }
  auto first = buffer.getByte();
  if (first.error) return {0, first.error};
  std::uint64_t tag = first.value;
  if ((first.value & 0x1F) == 0x1F) {
    for (int k = 1;; ++k) {
      if (k == kMaxTagOctets)
        return {0, errorf("Invalid tag: identifier longer than %d octets", kMaxTagOctets)};
      auto o = buffer.getByte();
      if (o.error) return {0, o.error};
      tag |= static_cast<std::uint64_t>(o.value) << (8 * k);
      if (!(o.value & 0x80)) break;
    }
  }
  newTag(start, buffer.AbsPosition(), static_cast<std::int64_t>(tag));
  return {static_cast<std::int64_t>(tag), {}};
}

Error BerCodec::encodeLength(std::int64_t n) {
  if (n < -1) return errorf("Invalid length %d", n);
  const std::int64_t start = buffer.AbsPosition();
  if (n == -1) {
    if (Error err = buffer.putByte(0x80)) return err;
  } else if (n < 128) {
    if (Error err = buffer.putByte(static_cast<std::uint8_t>(n))) return err;
  } else {
    int count = 0;
    for (std::uint64_t u = static_cast<std::uint64_t>(n); u; u >>= 8, ++count)
      if (Error err = buffer.putByte(static_cast<std::uint8_t>(u))) return err;
    if (Error err = buffer.putByte(static_cast<std::uint8_t>(0x80 + count))) return err;
  }
  newLength(start, buffer.AbsPosition(), n);
  return {};
}

Result<std::int64_t> BerCodec::decodeLength() {
  const std::int64_t start = buffer.AbsPosition();
  // The common case: a short definite length.
  if (buffer.Position < buffer.Limit && buffer.data()[buffer.Position] < 0x80) {
    const std::int64_t n = buffer.data()[buffer.Position++];
    newLength(start, start + 1, n);
    if (n > buffer.Remaining()) return {0, bufferUnderflow()};
    return {n, {}};
  }
  auto n = readLength(buffer);
  if (n.error) return n;
  newLength(start, buffer.AbsPosition(), n.value);
  // Contents can never be longer than what is left of the input; refusing
  // here keeps a length from the wire from driving any allocation.
  if (n.value > buffer.Remaining()) return {0, bufferUnderflow()};
  return n;
}

Error BerCodec::encodeEndOfContents() {
  if (Error err = buffer.putByte(0)) return err;
  return buffer.putByte(0);
}

Error BerCodec::skipTLV(std::int64_t tag) {
  auto n = decodeLength();
  if (n.error) return n.error;
  if (n.value >= 0) return buffer.nextBulkGetIndex(n.value).error;
  if (!(tag & 0x20)) return indefiniteOnPrimitive();
  if (Error err = enter()) return err;
  Error err;
  for (;;) {
    auto t = decodeTag();
    if (t.error) {
      err = t.error;
      break;
    }
    if (t.value == 0) {
      // The second end-of-contents octet; any other length is out of place.
      const std::int64_t start = buffer.AbsPosition();
      auto eoc = buffer.getByte();
      if (eoc.error) err = eoc.error;
      else if (eoc.value != 0) err = Error("Invalid length");
      else newLength(start, buffer.AbsPosition(), 0);
      break;
    }
    if ((err = skipTLV(t.value))) break;
  }
  leave();
  return err;
}

Result<std::pair<std::int64_t, OctetString>> BerCodec::parseTLV(const OctetString& octets) {
  // Only read, never written: the buffer may look at the caller's octets.
  ByteBuffer buf(const_cast<std::uint8_t*>(octets.data()), octets.size(), BER);
  BerCodec codec(buf, nullptr, false, noCoding());
  auto tag = codec.decodeTag();
  if (tag.error) return {{}, tag.error};
  auto n = readLength(buf);
  if (n.error) return {{}, n.error};
  const auto* begin = octets.data() + buf.Position;
  if (n.value < 0) return {{tag.value, OctetString(begin, octets.data() + octets.size())}, {}};
  if (n.value > buf.Remaining()) return {{}, Error("TLV length overflow")};
  return {{tag.value, OctetString(begin, begin + n.value)}, {}};
}

Result<OctetString> BerCodec::reconstructTLV(std::int64_t tag, std::int64_t length,
                                             const OctetString& contents) {
  if (length < -1) return {{}, errorf("Invalid length %d", length)};
  std::uint8_t ids[kMaxTagOctets];
  auto n = tagOctets(tag, ids);
  if (n.error) return {{}, n.error};
  OctetString out;
  out.reserve(static_cast<std::size_t>(n.value) + 9 + contents.size());
  out.insert(out.end(), ids, ids + n.value);
  appendLength(out, length);
  out.insert(out.end(), contents.begin(), contents.end());
  return {std::move(out), {}};
}

void BerCodec::traceTag(std::int64_t start, std::int64_t end, std::int64_t tag) {
  BitField& f = tracer.stack()->bitField->AddChild();
  f.Name = "Tag";
  f.Value = Value::Text(tagText(tag));
  f.Start = start;
  f.End = end;
}

void BerCodec::traceLength(std::int64_t start, std::int64_t end, std::int64_t length) {
  BitField& f = tracer.stack()->bitField->AddChild();
  f.Name = "Length";
  f.Value = length == -1 ? Value::Text("LEN_INDEF") : Value::Int(length);
  f.Start = start;
  f.End = end;
}

}  // namespace tessel
