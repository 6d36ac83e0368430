// Contents octets of the simple types under BER, CER and DER: BOOLEAN, NULL,
// INTEGER, ENUMERATED, REAL, BIT STRING, OCTET STRING, object identifiers,
// the character strings and the time types.
//
// Encoders write contents backward (last octet first), then the length, and
// leave the value's tag in lastTag. Decoders start after the identifier, with
// it in lastTag, and read the length first. CER cuts long strings into
// segments of a constructed encoding; decoding accepts every form.
#include <algorithm>
#include <string_view>

#include "runtime/codec/ber/ber_codec.hpp"
#include "runtime/base/bitmasks.hpp"
#include "runtime/base/format.hpp"
#include "runtime/base/unicode.hpp"
#include "runtime/model/values.hpp"

namespace tessel {

namespace {

constexpr std::int64_t kTagBoolean = 0x01;
constexpr std::int64_t kTagInteger = 0x02;
constexpr std::int64_t kTagBitString = 0x03;
constexpr std::int64_t kTagOctetString = 0x04;
constexpr std::int64_t kTagNull = 0x05;
constexpr std::int64_t kTagOid = 0x06;
constexpr std::int64_t kTagReal = 0x09;
constexpr std::int64_t kTagEnumerated = 0x0A;
constexpr std::int64_t kTagRelativeOid = 0x0D;
constexpr std::int64_t kTagUTCTime = 0x17;
constexpr std::int64_t kTagGeneralizedTime = 0x18;
constexpr std::int64_t kConstructed = 0x20;

// CER segment size in contents octets (a BIT STRING segment spends one of
// them on its unused-bits octet).
constexpr std::int64_t kCerSegment = 1000;

Error indefiniteOnPrimitive() {
  return Error("Invalid length: indefinite length on a primitive element");
}

Error badValue(const Value& v, const char* what) {
  return errorf("BER codec cannot encode a value of shape %s as %s", v.TypeName(), what);
}

// The length of a primitive element; the indefinite form is refused.
Result<std::int64_t> primitiveLength(BerCodec& c) {
  auto n = c.decodeLength();
  if (!n.error && n.value < 0) n.error = indefiniteOnPrimitive();
  return n;
}

// The next n octets of the input, in place (n was checked against the input
// by decodeLength). The view lasts as long as the buffer's octets.
Result<std::span<const std::uint8_t>> viewOctets(ByteBuffer& buf, std::int64_t n) {
  auto i = buf.nextBulkGetIndex(n);
  if (i.error) return {{}, i.error};
  return {std::span<const std::uint8_t>(buf.data() + i.value, static_cast<std::size_t>(n)), {}};
}

// n contents octets, copied.
Result<OctetString> readOctets(ByteBuffer& buf, std::int64_t n) {
  auto v = viewOctets(buf, n);
  if (v.error) return {{}, v.error};
  return {OctetString(v.value.begin(), v.value.end()), {}};
}

// The contents of a primitive element, in place.
Result<std::span<const std::uint8_t>> viewPrimitive(BerCodec& c) {
  auto n = primitiveLength(c);
  if (n.error) return {{}, n.error};
  return viewOctets(c.buffer, n.value);
}

// The contents of a primitive element, copied.
Result<OctetString> readPrimitive(BerCodec& c) {
  auto n = primitiveLength(c);
  if (n.error) return {{}, n.error};
  return readOctets(c.buffer, n.value);
}

// Writes octets as one primitive contents (with length) or, under CER when
// they reach a segment, as a constructed encoding of primitive segments with
// tag segTag. Leaves the tag in lastTag.
Error writeString(BerCodec& c, std::span<const std::uint8_t> octets, std::int64_t segTag) {
  const auto n = static_cast<std::int64_t>(octets.size());
  if (!c.cer() || n < kCerSegment) {
    if (Error err = c.buffer.rputBytes(octets, n)) return err;
    if (Error err = c.encodeLength(n)) return err;
    c.lastTag = segTag;
    return {};
  }
  if (Error err = c.encodeEndOfContents()) return err;
  // Segments from the last to the first; the last one holds the rest.
  for (std::int64_t start = (n - 1) / kCerSegment * kCerSegment; start >= 0; start -= kCerSegment) {
    const std::int64_t len = std::min(kCerSegment, n - start);
    if (Error err = c.buffer.rputBytes(octets.subspan(static_cast<std::size_t>(start)), len)) return err;
    if (Error err = c.encodeLength(len)) return err;
    if (Error err = c.encodeTag(segTag)) return err;
  }
  if (Error err = c.encodeLength(-1)) return err;
  c.lastTag = segTag | kConstructed;
  return {};
}

// Data octets of a BIT STRING written backward, with the unused bits of the
// last octet cleared.
Error writeBitData(ByteBuffer& buf, std::span<const std::uint8_t> data, int unused) {
  if (data.empty()) return {};
  const std::uint8_t last = data.back() & SECOND_MASK[8 - (unused & 7)];
  if (Error err = buf.putByte(last)) return err;
  return buf.rputBytes(data, static_cast<std::int64_t>(data.size()) - 1);
}

bool isSpace(char ch) {
  return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\v' || ch == '\f';
}

std::string_view trimmed(std::span<const std::uint8_t> o) {
  std::string_view s(reinterpret_cast<const char*>(o.data()), o.size());
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

// The octets of an OCTET STRING value: its own payload, or a list of 8-bit
// numbers.
bool octetsOf(const Value& v, OctetString& scratch, std::span<const std::uint8_t>& out) {
  if (v.named() == Named::OctetString) {
    out = v.AsBytes();
    return true;
  }
  if (v.kind() == Kind::Slice || v.kind() == Kind::Array) {
    const Shape* e = v.shape()->elem;
    if (!e || e->kind != Kind::Uint || e->bits != 8) return false;
    scratch.reserve(v.Len());
    for (const Value& x : v.Elements()) scratch.push_back(static_cast<std::uint8_t>(x.AsUint()));
    out = scratch;
    return true;
  }
  return false;
}

void storeOctets(Value& target, OctetString octets) {
  if (target.named() == Named::OctetString) {
    target.SetBytes(std::move(octets));
  } else if (target.kind() == Kind::Slice) {
    target.Resize(0);
    for (std::uint8_t b : octets) target.AppendNew().SetUint(b);
  } else if (target.kind() == Kind::Interface) {
    target.Set(Value::Bytes(std::move(octets)));
  } else if (target.kind() == Kind::String) {
    target.SetString(std::string(octets.begin(), octets.end()));
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// BOOLEAN and NULL

Error BerCodec::encodeBoolean(const Value& value, const BooleanType&) {
  if (value.kind() != Kind::Bool) return badValue(value, "BOOLEAN");
  if (Error err = buffer.putByte(value.AsBool() ? 0xFF : 0x00)) return err;
  if (Error err = encodeLength(1)) return err;
  lastTag = kTagBoolean;
  return {};
}

Error BerCodec::decodeBoolean(Value& target, const BooleanType&) {
  auto n = decodeLength();
  if (n.error) return n.error;
  if (n.value != 1) return Error("Invalid length");
  auto b = buffer.getByte();
  if (b.error) return b.error;
  if (target.kind() == Kind::Interface)
    target.Set(Value::Bool(b.value != 0));
  else
    target.SetBool(b.value != 0);
  return {};
}

Error BerCodec::encodeNull(const Value&, const NullType&) {
  if (Error err = encodeLength(0)) return err;
  lastTag = kTagNull;
  return {};
}

Error BerCodec::decodeNull(Value& target, const NullType&) {
  auto n = decodeLength();
  if (n.error) return n.error;
  if (n.value != 0) return Error("Invalid length");
  if (target.kind() == Kind::Interface) target.Set(Value::NullValue());
  return {};
}

// ---------------------------------------------------------------------------
// INTEGER and ENUMERATED

Error BerCodec::_encodeInteger(const Value& value, std::int64_t tag) {
  const std::int64_t start = buffer.Position;
  if (value.IsBig()) {
    const OctetString c = bigint2bytes(value.AsBigInt());
    if (Error err = buffer.rputBytes(c, static_cast<std::int64_t>(c.size()))) return err;
  } else if (value.kind() == Kind::Uint) {
    // Least significant octet first; a leading 00 keeps the number positive.
    std::uint64_t u = value.AsUint();
    std::uint8_t top = 0;
    do {
      top = static_cast<std::uint8_t>(u);
      if (Error err = buffer.putByte(top)) return err;
      u >>= 8;
    } while (u);
    if (top & 0x80)
      if (Error err = buffer.putByte(0)) return err;
  } else if (value.kind() == Kind::Int) {
    // Least significant octet first, until the rest is the sign extension of
    // the octet just written.
    std::int64_t n = value.AsInt();
    for (;;) {
      if (Error err = buffer.putByte(static_cast<std::uint8_t>(n))) return err;
      if (n >= -128 && n < 128) break;
      n >>= 8;
    }
  } else {
    return badValue(value, tag == kTagEnumerated ? "ENUMERATED" : "INTEGER");
  }
  if (Error err = encodeLength(buffer.Position - start)) return err;
  lastTag = tag;
  return {};
}

Error BerCodec::_decodeIntegerWithLength(Value& target, std::int64_t n) {
  auto i = buffer.nextBulkGetIndex(n);
  if (i.error) return i.error;
  const std::uint8_t* p = buffer.data() + i.value;
  // Contents longer than eight octets may still hold a 64-bit number (an
  // unsigned one above the signed range, or redundant sign octets); the
  // target decides whether the exact value fits.
  if (n > 8 || target.named() == Named::BigInt)
    return storeInteger(target, bytes2bigint(p, static_cast<std::size_t>(n)));
  // Two's complement in 64-bit arithmetic.
  return storeInteger(target, n > 0 ? berInteger(p, n) : 0);
}

Error BerCodec::encodeInteger(const Value& value, const IntegerType&) {
  return _encodeInteger(value, kTagInteger);
}

Error BerCodec::decodeInteger(Value& target, const IntegerType&) {
  auto n = primitiveLength(*this);
  if (n.error) return n.error;
  return _decodeIntegerWithLength(target, n.value);
}

Error BerCodec::encodeEnumerated(const Value& value, const EnumeratedType&) {
  return _encodeInteger(value, kTagEnumerated);
}

Error BerCodec::decodeEnumerated(Value& target, const EnumeratedType& type) {
  auto n = decodeLength();
  if (n.error) return n.error;
  if (n.value < 0 || n.value > 5) return Error("Invalid length: ENUMERATED length must be 0~5");
  // The number (at most five octets) is looked up before it is stored: a type
  // without an extension marker has no other enumerators, while an extensible
  // one keeps an unknown number as an enumerator of a later version.
  std::int64_t number = 0;
  std::int64_t k = -1;
  if (buffer.Remaining() >= n.value) {
    const std::uint8_t* p = buffer.data() + buffer.Position;
    for (std::int64_t i = 0; i < n.value; ++i)
      number = i == 0 ? static_cast<std::int8_t>(p[0]) : number * 256 + p[i];
    k = type.ordinalOf(number);
    if (k < 0 && !type.Extensible)
      return errorf("ENUMERATED number %d is not an enumerator of this type", number);
  }
  if (Error err = _decodeIntegerWithLength(target, n.value)) return err;
  if (target.named() == Named::Enumerated) target.SetEnum(number, k >= 0 ? static_cast<std::int32_t>(k) : -1);
  return {};
}

// ---------------------------------------------------------------------------
// REAL

Error BerCodec::encodeReal(const Value& value, const RealType&) {
  OctetString c;
  if (value.named() == Named::Decimal) {
    auto r = RealType::decimal2bytes(value.AsDecimal());
    if (r.error) return r.error;
    c = std::move(r.value);
  } else if (value.kind() == Kind::Float) {
    c = RealType::float2bytes(value.AsFloat());
  } else {
    return badValue(value, "REAL");
  }
  if (Error err = buffer.rputBytes(c, static_cast<std::int64_t>(c.size()))) return err;
  if (Error err = encodeLength(static_cast<std::int64_t>(c.size()))) return err;
  lastTag = kTagReal;
  return {};
}

Error BerCodec::decodeReal(Value& target, const RealType&) {
  auto c = viewPrimitive(*this);
  if (c.error) return c.error;
  if (target.named() == Named::Decimal) {
    auto d = RealType::bytes2decimal(c.value);
    if (d.error) return d.error;
    target.AsDecimal() = std::move(d.value);
    return {};
  }
  auto f = RealType::bytes2float(c.value);
  if (f.error) return f.error;
  if (target.kind() == Kind::Interface)
    target.Set(Value::Float(f.value));
  else
    target.SetFloat(f.value);
  return {};
}

// ---------------------------------------------------------------------------
// BIT STRING

Error BerCodec::encodeBitContent(std::span<const std::uint8_t> octets, int unusedBits) {
  if (unusedBits < 0 || unusedBits > 7 || (octets.empty() && unusedBits != 0))
    return errorf("BIT STRING with %d unused bits in %d octets", unusedBits, octets.size());
  const auto d = static_cast<std::int64_t>(octets.size());
  constexpr std::int64_t seg = kCerSegment - 1;  // data octets per segment
  if (!cer() || d < seg) {
    if (Error err = writeBitData(buffer, octets, unusedBits)) return err;
    if (Error err = buffer.putByte(static_cast<std::uint8_t>(unusedBits))) return err;
    if (Error err = encodeLength(d + 1)) return err;
    lastTag = kTagBitString;
    return {};
  }
  if (Error err = encodeEndOfContents()) return err;
  for (std::int64_t start = (d - 1) / seg * seg; start >= 0; start -= seg) {
    const std::int64_t len = std::min(seg, d - start);
    const bool last = start + len == d;
    auto part = octets.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(len));
    if (Error err = writeBitData(buffer, part, last ? unusedBits : 0)) return err;
    if (Error err = buffer.putByte(static_cast<std::uint8_t>(last ? unusedBits : 0))) return err;
    if (Error err = encodeLength(len + 1)) return err;
    if (Error err = encodeTag(kTagBitString)) return err;
  }
  if (Error err = encodeLength(-1)) return err;
  lastTag = kTagBitString | kConstructed;
  return {};
}

Result<std::pair<OctetString, int>> BerCodec::decodeBitContent() {
  std::pair<OctetString, int> out{OctetString(), 0};
  if (lastTag & kConstructed) {
    if (Error err = decodeSegments(kTagBitString, out.first, &out.second)) return {{}, err};
    return {std::move(out), {}};
  }
  auto n = primitiveLength(*this);
  if (n.error) return {{}, n.error};
  if (n.value == 0) return {{}, Error("Invalid length: BIT STRING without its unused-bits octet")};
  auto u = buffer.getByte();
  if (u.error) return {{}, u.error};
  auto data = readOctets(buffer, n.value - 1);
  if (data.error) return {{}, data.error};
  return {{std::move(data.value), u.value}, {}};
}

Error BerCodec::encodeBitString(const Value& value, const BitStringType& type) {
  if (value.named() != Named::BitString) return badValue(value, "BIT STRING");
  const BitString& bits = value.AsBitString();
  if ((cer() || der()) && !type.NamedBits.empty()) {
    // Trailing zero bits of a named-bit value go; the host's value stays as it is.
    BitString trimmed = bits;
    trimmed.TrimTailingZeros();
    return encodeBitContent(trimmed.Bytes, trimmed.UnusedBits);
  }
  return encodeBitContent(bits.Bytes, bits.UnusedBits);
}

Error BerCodec::decodeBitString(Value& target, const BitStringType& type) {
  auto c = decodeBitContent();
  if (c.error) return c.error;
  auto& [octets, unused] = c.value;
  if (unused > 7 || (octets.empty() && unused != 0))
    return errorf("Invalid BIT STRING: %d unused bits in %d octets", unused, octets.size());
  BitString bits{std::move(octets), static_cast<std::uint8_t>(unused)};
  // Restore the trailing zero bits that a canonical encoder removed.
  if (type.Lmin && bits.Length() < *type.Lmin) bits.SetBit(*type.Lmin - 1, false);
  if (target.named() == Named::BitString)
    target.AsBitString() = std::move(bits);
  else if (target.kind() == Kind::Interface)
    target.Set(Value::Bits(std::move(bits)));
  return {};
}

// ---------------------------------------------------------------------------
// OCTET STRING

Error BerCodec::encodeOctetContent(std::span<const std::uint8_t> octets) {
  return writeString(*this, octets, kTagOctetString);
}

Result<OctetString> BerCodec::decodeOctetContent() {
  if (lastTag & kConstructed) {
    OctetString out;
    if (Error err = decodeSegments(kTagOctetString, out, nullptr)) return {{}, err};
    return {std::move(out), {}};
  }
  return readPrimitive(*this);
}

Error BerCodec::encodeOctetString(const Value& value, const OctetStringType&) {
  OctetString scratch;
  std::span<const std::uint8_t> octets;
  if (!octetsOf(value, scratch, octets)) return badValue(value, "OCTET STRING");
  return encodeOctetContent(octets);
}

Error BerCodec::decodeOctetString(Value& target, const OctetStringType&) {
  auto c = decodeOctetContent();
  if (c.error) return c.error;
  storeOctets(target, std::move(c.value));
  return {};
}

// ---------------------------------------------------------------------------
// Segments of constructed strings

Error BerCodec::decodeSegments(std::int64_t segTag, OctetString& out, int* unusedBits) {
  if (Error err = enter()) return err;
  Error err = [&]() -> Error {
    auto len = decodeLength();
    if (len.error) return len.error;
    const bool indefinite = len.value < 0;
    const std::int64_t end = buffer.Position + (indefinite ? 0 : len.value);
    while (indefinite || buffer.Position < end) {
      auto tag = decodeTag();
      if (tag.error) return tag.error;
      if (indefinite && tag.value == 0) {
        // The second end-of-contents octet; any other length is out of place.
        const std::int64_t start = buffer.AbsPosition();
        auto eoc = buffer.getByte();
        if (eoc.error) return eoc.error;
        if (eoc.value != 0) return Error("Invalid length");
        newLength(start, buffer.AbsPosition(), 0);
        return {};
      }
      if ((tag.value & ~kConstructed) != (segTag & ~kConstructed)) return Error("Invalid tag");
      if (tag.value & kConstructed) {
        lastTag = tag.value;
        if (Error e = decodeSegments(segTag, out, unusedBits)) return e;
      } else {
        auto n = primitiveLength(*this);
        if (n.error) return n.error;
        std::int64_t m = n.value;
        if (unusedBits) {
          if (m == 0) return Error("Invalid length: BIT STRING without its unused-bits octet");
          auto u = buffer.getByte();
          if (u.error) return u.error;
          *unusedBits = u.value;
          --m;
        }
        auto i = buffer.nextBulkGetIndex(m);
        if (i.error) return i.error;
        out.insert(out.end(), buffer.data() + i.value, buffer.data() + i.value + m);
      }
      // A segment may not run past the end of its enclosing string.
      if (!indefinite && buffer.Position > end) return Error("Invalid length");
    }
    return {};
  }();
  leave();
  return err;
}

// ---------------------------------------------------------------------------
// Object identifiers

// Contents, length and tag of an object identifier value; arcs of any size.
Error BerCodec::encodeObjectId(const Value& value, const Descriptor& type) {
  const bool relative = type.Class() == TypeClass::RelativeOid;
  auto contents = oidContents(value, relative);
  if (contents.error) return contents.error;
  const auto n = static_cast<std::int64_t>(contents.value.size());
  if (Error err = buffer.rputBytes(contents.value, n)) return err;
  if (Error err = encodeLength(n)) return err;
  lastTag = relative ? kTagRelativeOid : kTagOid;
  return {};
}

Error BerCodec::decodeObjectId(Value& target, const Descriptor& type) {
  auto contents = viewPrimitive(*this);
  if (contents.error) return contents.error;
  return storeOid(target, contents.value, type.Class() == TypeClass::RelativeOid);
}

// ---------------------------------------------------------------------------
// Character strings: the octets of the text as they are, under the type's
// own universal tag; BMPString and UniversalString convert the UTF-8 text.

namespace {

// The contents octets of a character string whose identifier is in lastTag:
// a primitive element's in place, or those of all segments of a constructed
// one gathered in scratch.
Result<std::span<const std::uint8_t>> readStringContents(BerCodec& c, const AsnType& type, const Value& target,
                                                         OctetString& scratch) {
  if (c.lastTag & kConstructed) {
    if (Error err = c.decodeSegments(type.Tag(target), scratch, nullptr)) return {{}, err};
    return {scratch, {}};
  }
  return viewPrimitive(c);
}

std::string textOf(std::span<const std::uint8_t> octets) {
  return std::string(reinterpret_cast<const char*>(octets.data()), octets.size());
}

void storeText(Value& target, std::string s) {
  if (target.kind() == Kind::Interface)
    target.Set(Value::Text(std::move(s)));
  else
    target.SetString(std::move(s));
}

// BMPString and UniversalString carry their characters as big-endian code
// units of two (UCS-2) or four (UCS-4) octets (X.690 8.23).
constexpr int kBmpWidth = 2;
constexpr int kUniversalWidth = 4;

Error encodeUcsString(BerCodec& c, const Value& value, const AsnType& type, int width) {
  if (value.kind() != Kind::String) return badValue(value, type.ClassName());
  auto units = utf8ToUcs(value.Str(), width);
  if (units.error) return units.error;
  return writeString(c, units.value, type.Tag(value));
}

Error decodeUcsString(BerCodec& c, Value& target, const AsnType& type, int width) {
  OctetString scratch;
  auto octets = readStringContents(c, type, target, scratch);
  if (octets.error) return octets.error;
  auto text = ucsToUtf8(octets.value, width);
  if (text.error) return text.error;
  storeText(target, std::move(text.value));
  return {};
}

}  // namespace

Error BerCodec::encodeString(const Value& value, const Descriptor& type) {
  if (value.kind() != Kind::String) return badValue(value, type.ClassName());
  const std::string& s = value.Str();
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  return writeString(*this, std::span<const std::uint8_t>(p, s.size()), type.Tag(value));
}

Error BerCodec::decodeString(Value& target, const Descriptor& type) {
  OctetString scratch;
  auto octets = readStringContents(*this, type, target, scratch);
  if (octets.error) return octets.error;
  storeText(target, textOf(octets.value));
  return {};
}

Error BerCodec::encodeBMPString(const Value& value, const BMPStringType& type) {
  return encodeUcsString(*this, value, type, kBmpWidth);
}

Error BerCodec::decodeBMPString(Value& target, const BMPStringType& type) {
  return decodeUcsString(*this, target, type, kBmpWidth);
}

Error BerCodec::encodeUniversalString(const Value& value, const UniversalStringType& type) {
  return encodeUcsString(*this, value, type, kUniversalWidth);
}

Error BerCodec::decodeUniversalString(Value& target, const UniversalStringType& type) {
  return decodeUcsString(*this, target, type, kUniversalWidth);
}

// ---------------------------------------------------------------------------
// UTCTime and GeneralizedTime: their texts as ASCII contents.

namespace {

Error writeTimeText(BerCodec& c, const std::string& text, std::int64_t tag) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  if (Error err = c.buffer.rputBytes(std::span<const std::uint8_t>(p, text.size()),
                                     static_cast<std::int64_t>(text.size())))
    return err;
  if (Error err = c.encodeLength(static_cast<std::int64_t>(text.size()))) return err;
  c.lastTag = tag;
  return {};
}

// CER and DER write the instant in UTC, with Z (X.690 11.7, 11.8), which a
// local time does not name; BER keeps the time's own zone, or none.
Result<Time> timeToWrite(const BerCodec& c, const Value& value) {
  const Time& t = value.AsTime();
  if (!(c.cer() || c.der())) return {t, {}};
  if (t.Local) return {t, Error("a local time (no Z and no offset) has no CER or DER form: they write UTC")};
  return {t.In(0), {}};
}

Error readTimeText(BerCodec& c, Value& target, const Descriptor& type) {
  auto contents = viewPrimitive(c);
  if (contents.error) return contents.error;
  auto t = parseTime(trimmed(contents.value), type);
  if (t.error) return t.error;
  if (target.kind() == Kind::Interface)
    target.Set(Value::OfTime(t.value));
  else
    target.AsTime() = t.value;
  return {};
}

}  // namespace

Error BerCodec::encodeTime(const Value& value, const Descriptor& type) {
  if (value.named() != Named::Time) return badValue(value, timeTypeName(type));
  auto t = timeToWrite(*this, value);
  if (t.error) return t.error;
  auto text = formatTime(t.value, type);
  if (text.error) return text.error;
  return writeTimeText(*this, text.value, type.Class() == TypeClass::UTCTime ? kTagUTCTime : kTagGeneralizedTime);
}

Error BerCodec::decodeTime(Value& target, const Descriptor& type) { return readTimeText(*this, target, type); }

}  // namespace tessel
