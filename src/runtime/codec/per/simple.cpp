// PER encodings of the types without components: BOOLEAN, NULL, INTEGER,
// ENUMERATED, REAL, BIT STRING, OCTET STRING, object identifiers, the time
// types and the character strings.
#include <algorithm>
#include <limits>
#include <string_view>

#include "runtime/base/bitmasks.hpp"
#include "runtime/base/format.hpp"
#include "runtime/codec/per/per_codec.hpp"
#include "runtime/base/unicode.hpp"
#include "runtime/model/values.hpp"

namespace tessel {

namespace {

constexpr std::uint64_t k16K = 16384;
// Characters are written and read in runs of at most this many bits, which
// the bit buffer moves with one 64-bit access.
constexpr int kRunBits = 57;
// REAL and object identifier contents up to this many octets are read on the
// stack.
constexpr std::size_t kShortRun = 64;
// Characters of zero width (an alphabet of one character) take no input
// bits; an unconstrained string of them is bounded so that a few length
// octets cannot create millions of characters.
constexpr std::uint64_t kMaxZeroWidthChars = std::uint64_t{1} << 20;

std::uint64_t remainingBits(const BitBuffer& b) {
  return static_cast<std::uint64_t>(std::max<std::int64_t>(b.Remaining(), 0));
}

// --- Reading host values

bool isOctetSequence(const Shape* s) {
  if (!s || (s->kind != Kind::Slice && s->kind != Kind::Array)) return false;
  if (s->named == Named::OctetString) return true;
  return s->elem && s->elem->kind == Kind::Uint && s->elem->bits == 8;
}

OctetString octetsOfValue(const Value& v) {
  if (v.named() == Named::OctetString) return v.AsBytes();
  if (v.kind() == Kind::String) return OctetString(v.Str().begin(), v.Str().end());
  OctetString out;
  if (v.kind() == Kind::Slice || v.kind() == Kind::Array) {
    out.reserve(v.Len());
    for (const Value& e : v.Elements()) out.push_back(static_cast<std::uint8_t>(e.AsUint()));
  }
  return out;
}

// --- Filling targets. An interface target receives a value of the natural
// shape; other targets keep their shape.

void storeOctets(Value& t, OctetString octets) {
  if (t.named() == Named::OctetString) return t.SetBytes(std::move(octets));
  if (t.kind() == Kind::Interface) return void(t.Set(Value::Bytes(std::move(octets))));
  if (t.kind() == Kind::String) return t.SetString(std::string(octets.begin(), octets.end()));
  if (t.kind() == Kind::Slice) {
    t.Resize(octets.size());
    for (std::size_t i = 0; i < octets.size(); ++i) t.At(i).SetUint(octets[i]);
  }
}

void storeText(Value& t, std::string s) {
  if (t.kind() == Kind::Interface) return void(t.Set(Value::Text(std::move(s))));
  if (t.kind() == Kind::String) return t.SetString(std::move(s));
  if (isOctetSequence(t.shape())) storeOctets(t, OctetString(s.begin(), s.end()));
}

// Whether a 64-bit value lies in a bounded range whose offsets fit 64 bits
// (machineOffsets): v is the value's bit pattern, `above` tells that it is
// an unsigned number of 2^63 or more.
bool offsetInRange(std::int64_t v, bool above, const IntegerType& t) {
  const auto u = static_cast<std::uint64_t>(v);
  const auto lb = static_cast<std::uint64_t>(t.imin);
  if (above) {
    // From a negative bound the distance may pass 2^64 - 1 (0 - lb is -imin).
    if (t.imin < 0 && u > std::numeric_limits<std::uint64_t>::max() - (0 - lb)) return false;
  } else if (v < t.imin) {
    return false;
  }
  return u - lb <= t.span;  // the offset, exact in unsigned arithmetic
}

// The length and octets of a semi-constrained or unconstrained whole number:
// up to eight octets as one machine number (`bits`, their big-endian value,
// not sign-extended), longer contents whole in `wide`.
struct WholeOctets {
  std::uint64_t count = 0;
  std::uint64_t bits = 0;
  OctetString wide;
};

Error readWhole(PerCodec& c, WholeOctets& w) {
  auto l = c.decodeLength();
  if (l.error) return l.error;
  w.count = l.value;
  if (w.count > 8) return c.decodeOctetRunFrom(w.count, false, w.wide);
  if (w.count == 0) return {};
  auto b = c.buffer.getBitsAsInt(static_cast<int>(8 * w.count), c.aligned());
  w.bits = b.value;
  return b.error;
}

}  // namespace

// ---------------------------------------------------------------------------
// BOOLEAN and NULL

Error PerCodec::encodeBoolean(const Value& value, const BooleanType&) {
  return buffer.putBit(value.kind() == Kind::Bool && value.AsBool());
}

Error PerCodec::decodeBoolean(Value& target, const BooleanType&) {
  auto b = buffer.getBit();
  if (b.error) return b.error;
  if (target.kind() == Kind::Bool)
    target.SetBool(b.value);
  else if (target.kind() == Kind::Interface)
    target.Set(Value::Bool(b.value));
  return {};
}

Error PerCodec::encodeNull(const Value&, const NullType&) { return {}; }

Error PerCodec::decodeNull(Value& target, const NullType&) {
  if (target.kind() == Kind::Interface) target.Set(Value::NullValue());
  return {};
}

// ---------------------------------------------------------------------------
// INTEGER

Error PerCodec::encodeInteger(const Value& value, const IntegerType& type) {
  // Machine arithmetic for every 64-bit number the type's bounds allow it
  // for; the rest (BigInts, unsigned numbers above 2^63 - 1 outside a
  // bounded range, wide bounds, values out of range) takes the exact path.
  if (!value.IsBig() && type.machineOffsets) {
    const std::int64_t v = safeGetInt(value);
    const bool above = value.kind() == Kind::Uint && v < 0;  // 2^63 or more
    if (type.Constrained()) {
      if (offsetInRange(v, above, type)) {
        if (type.Extensible)
          if (Error e = encodeExtensionBit(false)) return e;
        return _encodeIntegerWithBounds(v, type.imin, type.range);
      }
      if (!above && type.Extensible) {
        if (Error e = encodeExtensionBit(true)) return e;
        return _encodeIntegerWithoutBounds(v);
      }
    } else if (!above) {
      if (!type.Bmin) return _encodeIntegerWithoutBounds(v);
      if (v >= type.imin) {
        if (type.Extensible)
          if (Error e = encodeExtensionBit(false)) return e;
        return _encodeIntegerWithLowerBound(v, type.imin);
      }
      if (type.Extensible) {
        if (Error e = encodeExtensionBit(true)) return e;
        return _encodeIntegerWithoutBounds(v);
      }
    }
  }

  const BigInt v = value.ToBig();
  if (!type.Bmin) return _encodeBigIntegerWithoutBounds(v);
  if (type.Bmax) {
    if (v >= *type.Bmin && v <= *type.Bmax) {
      if (type.Extensible)
        if (Error e = encodeExtensionBit(false)) return e;
      return _encodeBigIntegerWithBounds(v, *type.Bmin, type.range);
    }
    if (!type.Extensible)
      return errorf("Integer %s is out of range: (%s..%s)", v.get_str(), type.Bmin->get_str(),
                    type.Bmax->get_str());
  } else {
    if (v >= *type.Bmin) {
      if (type.Extensible)
        if (Error e = encodeExtensionBit(false)) return e;
      return _encodeBigIntegerWithLowerBound(v, *type.Bmin);
    }
    if (!type.Extensible)
      return errorf("Integer %s is out of range: (%s..MAX)", v.get_str(), type.Bmin->get_str());
  }
  if (Error e = encodeExtensionBit(true)) return e;
  return _encodeBigIntegerWithoutBounds(v);
}

Error PerCodec::decodeInteger(Value& target, const IntegerType& type) {
  bool extended = false;
  if (type.Bmin && type.Extensible) {
    auto b = decodeExtensionBit();
    if (b.error) return b.error;
    extended = b.value;
  }
  const bool unbounded = !type.Bmin || extended;
  // Every number is stored exactly: the target refuses what it cannot hold.
  if (target.named() == Named::BigInt || (!unbounded && !type.machineOffsets)) {
    Result<BigInt> r = unbounded   ? _decodeBigIntegerWithoutBounds()
                       : type.Bmax ? _decodeBigIntegerWithBounds(*type.Bmin, type.range)
                                   : _decodeBigIntegerWithLowerBound(*type.Bmin);
    if (r.error) return r.error;
    return storeInteger(target, r.value);
  }
  if (!unbounded && type.Bmax) {
    // The offset from the lower bound, which the range keeps within 64 bits.
    auto o = _decodeIntegerWithBounds(0, type.range);
    if (o.error) return o.error;
    return storeOffset(target, type.imin, static_cast<std::uint64_t>(o.value));
  }
  // Machine arithmetic up to eight octets; a BigInt only for longer contents.
  WholeOctets w;
  if (Error e = readWhole(*this, w)) return e;
  if (unbounded) {
    if (w.count > 8) return storeInteger(target, bytes2bigint(w.wide));
    if (w.count == 0) return storeInteger(target, std::int64_t{0});
    const int shift = static_cast<int>(64 - 8 * w.count);  // sign-extends the top octet
    return storeInteger(target, static_cast<std::int64_t>(w.bits << shift) >> shift);
  }
  if (w.count > 8)
    return storeInteger(target, bigFromInt64(type.imin) + ubytes2bigint(w.wide.data(), w.wide.size()));
  return storeOffset(target, type.imin, w.bits);
}

// ---------------------------------------------------------------------------
// ENUMERATED

Error PerCodec::encodeEnumerated(const Value& value, const EnumeratedType& type) {
  std::int64_t position = -1;
  if (auto o = value.Ordinal()) {
    position = *o;
  } else if (value.kind() == Kind::Int || value.kind() == Kind::Uint) {
    position = type.ordinalOf(value.AsInt());
  }
  if (position < 0) return Error("Ordinal() method is not found in type" + value.TypeName());
  const auto roots = static_cast<std::int64_t>(type.RootEnumeration.size());
  if (position < roots) {
    if (type.Extensible)
      if (Error e = encodeExtensionBit(false)) return e;
    return _encodeIntegerWithBounds(position, 0, type.range);
  }
  if (!type.Extensible)
    return errorf("Root enumeration index %d is out of range: (0..%d)", position, roots);
  if (Error e = encodeExtensionBit(true)) return e;
  return encodeSmallNonNegative(static_cast<std::uint64_t>(position - roots));
}

Error PerCodec::decodeEnumerated(Value& target, const EnumeratedType& type) {
  bool extended = false;
  if (type.Extensible) {
    auto b = decodeExtensionBit();
    if (b.error) return b.error;
    extended = b.value;
  }
  const std::uint64_t roots = type.RootEnumeration.size();
  std::int64_t number = 0;
  std::uint64_t position = 0;
  if (!extended) {
    auto i = _decodeIntegerWithBounds(0, type.range);
    if (i.error) return i.error;
    const auto k = static_cast<std::uint64_t>(i.value);
    if (k >= roots) return errorf("Root enumeration index %d is out of range: (0..%d)", k, roots);
    number = type.RootEnumeration[k].Number;
    position = k;
  } else {
    auto i = decodeSmallNonNegative();
    if (i.error) return i.error;
    const std::uint64_t count = type.ExtensionEnumeration.size();
    if (i.value >= count)
      return errorf("Extension enumeration index %d is out of range: (0..%d)", i.value, count);
    number = type.ExtensionEnumeration[i.value].Number;
    position = roots + i.value;
  }
  if (target.named() == Named::Enumerated) {
    target.SetEnum(number, static_cast<std::int32_t>(position));
    return {};
  }
  return storeInteger(target, number);
}

// ---------------------------------------------------------------------------
// REAL

Error PerCodec::encodeReal(const Value& value, const RealType&) {
  if (value.named() == Named::Decimal) {
    auto r = RealType::decimal2bytes(value.AsDecimal());
    if (r.error) return r.error;
    // Contents of 16K octets or more are fragmented like any octet run.
    return encodeOctetRun(r.value, false);
  }
  RealType::FloatOctets room;
  const std::size_t n = RealType::float2bytes(value.kind() == Kind::Float ? value.AsFloat() : 0.0, room);
  return encodeOctetRun(std::span<const std::uint8_t>(room, n), false);
}

Error PerCodec::decodeReal(Value& target, const RealType&) {
  std::uint8_t room[kShortRun];
  OctetString spill;
  auto run = decodeOctetRunView(room, spill, false);
  if (run.error) return run.error;
  if (target.named() == Named::Decimal) {
    auto d = RealType::bytes2decimal(run.value);
    if (d.error) return d.error;
    target.AsDecimal() = std::move(d.value);
    return {};
  }
  auto f = RealType::bytes2float(run.value);
  if (f.error) return f.error;
  if (target.kind() == Kind::Float)
    target.SetFloat(f.value);
  else if (target.kind() == Kind::Interface)
    target.Set(Value::Float(f.value));
  return {};
}

// ---------------------------------------------------------------------------
// BIT STRING

namespace {

// The bits of a bit string in 16K-multiple fragments, then the rest: whole
// octets aligned with the length, the last partial octet never aligned.
Error encodeBitsUnconstrained(PerCodec& c, std::span<const std::uint8_t> all, int unused) {
  const std::uint64_t total = all.size() * 8 - static_cast<std::uint64_t>(unused);
  std::uint64_t done = 0;  // bits, a multiple of 8 while fragments are written
  for (;;) {
    const std::uint64_t k = PerCodec::getMaxFragmentSize(total - done);
    if (Error e = c.encodeLength(k)) return e;
    if (k >= k16K) {
      if (Error e = c.buffer.putBytes(all.subspan(done / 8, k / 8), c.aligned())) return e;
      done += k;
      continue;
    }
    return c.per_put_bits(all.subspan(done / 8), static_cast<int>((8 - k % 8) % 8), c.aligned());
  }
}

Result<BitString> decodeBitsUnconstrained(PerCodec& c) {
  BitString out;
  for (;;) {
    auto l = c.decodeLength();
    if (l.error) return {BitString(), l.error};
    const std::uint64_t k = l.value;
    if (k > remainingBits(c.buffer)) return {BitString(), bufferUnderflow()};
    if (Error e = c.per_get_bits(static_cast<std::int64_t>(k / 8), static_cast<int>(k % 8), c.aligned(), out.Bytes))
      return {BitString(), e};
    if (k < k16K) {
      out.UnusedBits = static_cast<std::uint8_t>((8 - k % 8) % 8);
      return {std::move(out), {}};
    }
  }
}

// The number of bits up to and including the last 1 bit (the unused bits of
// the last octet do not count).
std::int64_t significantBits(const BitString& b) {
  std::size_t k = b.Bytes.size();
  if (k == 0) return 0;
  std::uint8_t last = b.Bytes[k - 1] & SECOND_MASK[8 - (b.UnusedBits & 7)];
  while (last == 0 && --k > 0) last = b.Bytes[k - 1];
  if (last == 0) return 0;
  return static_cast<std::int64_t>(k) * 8 - __builtin_ctz(last);
}

}  // namespace

Error PerCodec::encodeBitString(const Value& value, const BitStringType& type) {
  static const BitString empty;
  const BitString& bits = value.named() == Named::BitString ? value.AsBitString() : empty;
  // The unused bits are never written (per_put_bits shifts them out), so the
  // value is left as it is.
  std::span<const std::uint8_t> octets(bits.Bytes);
  int unused = bits.Bytes.empty() ? 0 : bits.UnusedBits & 7;
  BitString padded;
  if (!type.NamedBits.empty()) {
    // A named-bit value is written in the smallest size that carries it and
    // that the size constraint permits (X.691 16.2): its trailing 0 bits
    // go, and 0 bits are added up to the lower bound.
    const std::int64_t keep = std::max(significantBits(bits), type.Lmin.value_or(0));
    if (keep <= static_cast<std::int64_t>(octets.size()) * 8 - unused) {
      octets = octets.first(static_cast<std::size_t>((keep + 7) / 8));
    } else {
      padded = bits;
      padded.ClearUnusedBits();
      padded.SetBit(keep - 1, false);
      octets = padded.Bytes;
    }
    unused = static_cast<int>((8 - keep % 8) % 8);
  }
  const auto n = static_cast<std::int64_t>(octets.size()) * 8 - unused;
  if (type.Lmin && type.Lmax) {
    if (n < *type.Lmin || n > *type.Lmax) {
      if (!type.Extensible)
        return errorf("BIT STRING size %d is out of range: (%d..%d)", n, *type.Lmin, *type.Lmax);
      if (Error e = encodeExtensionBit(true)) return e;
      return encodeBitsUnconstrained(*this, octets, unused);
    }
    if (type.Extensible)
      if (Error e = encodeExtensionBit(false)) return e;
    if (*type.Lmax > 65535) return encodeBitsUnconstrained(*this, octets, unused);
    if (*type.Lmin == *type.Lmax) return per_put_bits(octets, unused, aligned() && n > 16);
    if (Error e = _encodeIntegerWithBounds(n, *type.Lmin, type.range)) return e;
    return per_put_bits(octets, unused, aligned());
  }
  if (type.Extensible)
    if (Error e = encodeExtensionBit(false)) return e;
  return encodeBitsUnconstrained(*this, octets, unused);
}

Error PerCodec::decodeBitString(Value& target, const BitStringType& type) {
  bool extended = false;
  if (type.Extensible) {
    auto b = decodeExtensionBit();
    if (b.error) return b.error;
    extended = b.value;
  }
  if (!type.Lmin || !type.Lmax || extended || *type.Lmax > 65535) {
    auto r = decodeBitsUnconstrained(*this);
    if (r.error) return r.error;
    storeBits(target, std::move(r.value));
    return {};
  }
  std::int64_t n = *type.Lmax;
  bool align = aligned();
  if (*type.Lmin == *type.Lmax) {
    align = align && n > 16;
  } else {
    auto l = _decodeIntegerWithBounds(*type.Lmin, type.range);
    if (l.error) return l.error;
    n = l.value;
  }
  if (n < 0) return bufferUnderflow();
  BitString bits;
  if (Error e = per_get_bits(n / 8, static_cast<int>(n % 8), align, bits.Bytes)) return e;
  bits.UnusedBits = static_cast<std::uint8_t>((8 - n % 8) % 8);
  storeBits(target, std::move(bits));
  return {};
}

// ---------------------------------------------------------------------------
// OCTET STRING

Error PerCodec::encodeOctetString(const Value& value, const OctetStringType& type) {
  OctetString copy;
  std::span<const std::uint8_t> octets;
  if (value.named() == Named::OctetString) {
    octets = value.AsBytes();
  } else {
    copy = octetsOfValue(value);
    octets = copy;
  }
  const auto n = static_cast<std::int64_t>(octets.size());
  if (type.Lmin && type.Lmax) {
    if (n < *type.Lmin || n > *type.Lmax) {
      if (!type.Extensible)
        return errorf("OCTET STRING size %d is out of range: (%d..%d)", n, *type.Lmin, *type.Lmax);
      if (Error e = encodeExtensionBit(true)) return e;
      return encodeOctets(octets);
    }
    if (type.Extensible)
      if (Error e = encodeExtensionBit(false)) return e;
    if (*type.Lmax > 65535) return encodeOctets(octets);
    if (*type.Lmin == *type.Lmax) return buffer.putBytes(octets, aligned() && n > 2);
    if (Error e = _encodeIntegerWithBounds(n, *type.Lmin, type.range)) return e;
    return buffer.putBytes(octets, aligned());
  }
  if (type.Extensible)
    if (Error e = encodeExtensionBit(false)) return e;
  return encodeOctets(octets);
}

Error PerCodec::decodeOctetString(Value& target, const OctetStringType& type) {
  bool extended = false;
  if (type.Extensible) {
    auto b = decodeExtensionBit();
    if (b.error) return b.error;
    extended = b.value;
  }
  if (!type.Lmin || !type.Lmax || extended || *type.Lmax > 65535) {
    auto r = decodeOctets();
    if (r.error) return r.error;
    storeOctets(target, std::move(r.value));
    return {};
  }
  std::int64_t n = *type.Lmax;
  bool align = aligned();
  if (*type.Lmin == *type.Lmax) {
    align = align && n > 2;
  } else {
    auto l = _decodeIntegerWithBounds(*type.Lmin, type.range);
    if (l.error) return l.error;
    n = l.value;
  }
  if (n < 0 || static_cast<std::uint64_t>(n) > remainingBits(buffer) / 8) return bufferUnderflow();
  OctetString octets(static_cast<std::size_t>(n));
  if (Error e = buffer.getBytes(octets, align)) return e;
  storeOctets(target, std::move(octets));
  return {};
}

// ---------------------------------------------------------------------------
// OBJECT IDENTIFIER and RELATIVE-OID

Error PerCodec::encodeObjectId(const Value& value, const Descriptor& type) {
  const bool relative = type.Class() == TypeClass::RelativeOid;
  std::uint8_t room[kShortRun];
  if (const std::int64_t n = oidContentsInto(value, relative, room); n >= 0)
    return encodeOctetRun(std::span<const std::uint8_t>(room, static_cast<std::size_t>(n)), false);
  auto contents = oidContents(value, relative);
  if (contents.error) return contents.error;
  return encodeOctetRun(contents.value, false);
}

Error PerCodec::decodeObjectId(Value& target, const Descriptor& type) {
  std::uint8_t room[kShortRun];
  OctetString spill;
  auto run = decodeOctetRunView(room, spill, true);
  if (run.error) return run.error;
  return storeOid(target, run.value, type.Class() == TypeClass::RelativeOid);
}

// ---------------------------------------------------------------------------
// GeneralizedTime and UTCTime

namespace {

// The text's characters, 8 bits each in the aligned variant and 7 in the
// unaligned one, behind a length (fragmented from 16K characters on).
Error encodeTimeText(PerCodec& c, const std::string& text) {
  std::size_t done = 0;
  for (;;) {
    const std::uint64_t k = PerCodec::getMaxFragmentSize(text.size() - done);
    if (Error e = c.encodeLength(k)) return e;
    if (c.aligned()) {
      const auto* p = reinterpret_cast<const std::uint8_t*>(text.data()) + done;
      if (Error e = c.buffer.putBytes(std::span<const std::uint8_t>(p, k), true)) return e;
    } else {
      for (std::size_t i = 0; i < k; ++i)
        if (Error e = c.buffer.putBitsAsInt(static_cast<std::uint8_t>(text[done + i]) & 0x7F, 7, false))
          return e;
    }
    done += k;
    if (k < k16K) return {};
  }
}

Result<std::string> decodeTimeText(PerCodec& c) {
  std::string text;
  const int w = c.aligned() ? 8 : 7;
  for (;;) {
    auto l = c.decodeLength();
    if (l.error) return {std::string(), l.error};
    const std::uint64_t k = l.value;
    if (k > remainingBits(c.buffer) / static_cast<std::uint64_t>(w)) return {std::string(), bufferUnderflow()};
    for (std::uint64_t i = 0; i < k; ++i) {
      auto ch = c.buffer.getBitsAsInt(w, c.aligned() && i == 0);
      if (ch.error) return {std::string(), ch.error};
      text += static_cast<char>(ch.value);
    }
    if (k < k16K) return {std::move(text), {}};
  }
}

}  // namespace

Error PerCodec::encodeTime(const Value& value, const Descriptor& type) {
  auto text = timeValueText(value, type);
  if (text.error) return text.error;
  return encodeTimeText(*this, text.value);
}

Error PerCodec::decodeTime(Value& target, const Descriptor& type) {
  auto text = decodeTimeText(*this);
  if (text.error) return text.error;
  auto t = parseTime(text.value, type);
  if (t.error) return t.error;
  storeTime(target, t.value);
  return {};
}

// ---------------------------------------------------------------------------
// Character strings without a known multiplier

Error PerCodec::encodeString(const Value& value, const Descriptor&) {
  if (value.kind() == Kind::String) {
    const std::string& s = value.Str();
    return encodeOctetRun(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()),
                          false);
  }
  return encodeOctetRun(octetsOfValue(value), false);
}

Error PerCodec::decodeString(Value& target, const Descriptor&) {
  auto run = decodeOctetRun(false);
  if (run.error) return run.error;
  storeText(target, std::string(run.value.begin(), run.value.end()));
  return {};
}

// ---------------------------------------------------------------------------
// Known-multiplier character strings

namespace {

struct CharCoding {
  int width;
  bool alphabet;  // a permitted alphabet is present: characters must be in it
  bool reindex;
};

CharCoding charCoding(const KnownMultiplierStringType& t, bool aligned) {
  const bool alphabet = t.PermittedAlphabets && !t.PermittedAlphabets->empty();
  return {t.charBits(aligned), alphabet, alphabet && t.reindexes(aligned)};
}

// The characters of a text of code points below 128, one octet each: the
// common case, read without a list of code points.
struct AsciiChars {
  std::string_view text;
  std::size_t size() const { return text.size(); }
  std::int32_t operator[](std::size_t i) const { return static_cast<std::uint8_t>(text[i]); }
  AsciiChars subspan(std::size_t at, std::size_t n) const { return {text.substr(at, n)}; }
};

template <class Chars>
Error putChars(PerCodec& c, const KnownMultiplierStringType& t, const CharCoding& cc, const Chars& chars) {
  std::uint64_t acc = 0;
  int accBits = 0;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const std::int32_t cp = chars[i];
    std::uint64_t bits = static_cast<std::uint32_t>(cp);
    if (cc.alphabet) {
      // A character outside the alphabet would decode as another one.
      const std::int32_t index = t.indexOf(cp);
      if (index < 0) {
        std::string ch;
        appendUtf8(ch, static_cast<std::uint32_t>(cp));
        return errorf("character %q is not in the permitted alphabet", ch);
      }
      if (cc.reindex) bits = static_cast<std::uint64_t>(index);
    } else if (cc.width < 32 && bits >> cc.width) {
      return errorf("character with code point %d does not fit in %d bits", cp, cc.width);
    }
    // Characters go out in runs of up to 57 bits, one write per run.
    if (accBits + cc.width > kRunBits) {
      if (Error e = c.buffer.putBitsAsInt(acc, accBits, false)) return e;
      acc = 0;
      accBits = 0;
    }
    acc = cc.width == 0 ? acc : (acc << cc.width | bits);
    accBits += cc.width;
  }
  if (accBits > 0) return c.buffer.putBitsAsInt(acc, accBits, false);
  return {};
}

Error getChars(PerCodec& c, const KnownMultiplierStringType& t, const CharCoding& cc, std::uint64_t n,
               std::string& out) {
  if (cc.width == 0) {
    // Every character is the alphabet's only one.
    const std::uint32_t cp = cc.reindex && !t.index2codePoint.empty()
                                 ? static_cast<std::uint32_t>(t.index2codePoint[0]) : 0;
    if (cp >= 0x80 && !isScalarValue(cp))
      return errorf("character with code point %d is not a Unicode character", cp);
    for (std::uint64_t i = 0; i < n; ++i) appendUtf8(out, cp);
    return {};
  }
  if (n > remainingBits(c.buffer) / static_cast<std::uint64_t>(cc.width)) return bufferUnderflow();
  // Characters are written straight into room for one octet each; a
  // character above U+007F makes room for its longer form as it comes.
  std::size_t at = out.size();
  out.resize(at + n);
  char* p = out.data();
  const int width = cc.width;
  const std::uint64_t mask = (std::uint64_t{1} << width) - 1;
  const std::int32_t* table = cc.reindex ? t.index2codePoint.data() : nullptr;
  const std::size_t tableSize = t.index2codePoint.size();
  // Characters come in runs of up to 57 bits, one read per run.
  const std::uint64_t perRun = static_cast<std::uint64_t>(kRunBits / width);
  for (std::uint64_t i = 0; i < n;) {
    const int count = static_cast<int>(std::min<std::uint64_t>(perRun, n - i));
    auto r = c.buffer.getBitsAsInt(count * width, false);
    if (r.error) return r.error;
    i += static_cast<std::uint64_t>(count);
    for (int left = count; left-- > 0;) {
      const std::uint64_t index = (r.value >> (left * width)) & mask;
      std::uint64_t cp = index;
      if (table) cp = index < tableSize ? static_cast<std::uint32_t>(table[index]) : 0;
      if (cp < 0x80) [[likely]] {
        p[at++] = static_cast<char>(cp);
        continue;
      }
      // A surrogate half or a number beyond U+10FFFF is no character of a text.
      if (!isScalarValue(static_cast<std::uint32_t>(cp)))
        return errorf("character with code point %d is not a Unicode character", cp);
      const std::size_t rest = out.size() - at - 1;  // room kept for the characters still to come
      out.resize(at);
      appendUtf8(out, static_cast<std::uint32_t>(cp));
      at = out.size();
      out.resize(at + rest);
      p = out.data();
    }
  }
  return {};
}

template <class Chars>
Error putCharsUnconstrained(PerCodec& c, const KnownMultiplierStringType& t, const CharCoding& cc,
                            const Chars& chars) {
  std::size_t done = 0;
  for (;;) {
    const std::uint64_t k = PerCodec::getMaxFragmentSize(chars.size() - done);
    if (Error e = c.encodeLength(k)) return e;
    if (Error e = putChars(c, t, cc, chars.subspan(done, k))) return e;
    done += k;
    if (k < k16K) return {};
  }
}

Error getCharsUnconstrained(PerCodec& c, const KnownMultiplierStringType& t, const CharCoding& cc,
                            std::string& out) {
  std::uint64_t total = 0;
  for (;;) {
    auto l = c.decodeLength();
    if (l.error) return l.error;
    total += l.value;
    if (cc.width == 0 && total > kMaxZeroWidthChars)
      return errorf("more than %d characters of zero width", kMaxZeroWidthChars);
    if (Error e = getChars(c, t, cc, l.value, out)) return e;
    if (l.value < k16K) return {};
  }
}

}  // namespace

namespace {

template <class Chars>
Error encodeKnownMultiplierChars(PerCodec& c, const KnownMultiplierStringType& type, const Chars& cps) {
  const auto n = static_cast<std::int64_t>(cps.size());
  const CharCoding cc = charCoding(type, c.aligned());
  if (type.Lmin && type.Lmax) {
    if (n < *type.Lmin || n > *type.Lmax) {
      if (!type.Extensible) return errorf("Size %d is out of range: (%d..%d)", n, *type.Lmin, *type.Lmax);
      if (Error e = c.encodeExtensionBit(true)) return e;
      return putCharsUnconstrained(c, type, cc, cps);
    }
    if (type.Extensible)
      if (Error e = c.encodeExtensionBit(false)) return e;
    if (*type.Lmax > 65535) return putCharsUnconstrained(c, type, cc, cps);
    if (*type.Lmin != *type.Lmax)
      if (Error e = c._encodeIntegerWithBounds(n, *type.Lmin, type.range)) return e;
    if (c.aligned() && static_cast<std::int64_t>(cc.width) * *type.Lmax > 16) c.buffer.align();
    return putChars(c, type, cc, cps);
  }
  if (type.Extensible)
    if (Error e = c.encodeExtensionBit(false)) return e;
  return putCharsUnconstrained(c, type, cc, cps);
}

}  // namespace

Error PerCodec::encodeKnownMultiplierString(const Value& value, const KnownMultiplierStringType& type) {
  static const std::string none;
  const std::string& text = value.kind() == Kind::String ? value.Str() : none;
  if (std::all_of(text.begin(), text.end(), [](char ch) { return static_cast<std::uint8_t>(ch) < 0x80; }))
    return encodeKnownMultiplierChars(*this, type, AsciiChars{text});
  auto chars = utf8CodePoints(text);
  if (chars.error) return chars.error;
  return encodeKnownMultiplierChars(*this, type, std::span<const std::int32_t>(chars.value));
}

Error PerCodec::decodeKnownMultiplierString(Value& target, const KnownMultiplierStringType& type) {
  std::string out;
  if (Error e = decodeKnownMultiplierChars(type, out)) return e;
  storeText(target, std::move(out));
  return {};
}

Error PerCodec::decodeKnownMultiplierChars(const KnownMultiplierStringType& type, std::string& out) {
  const CharCoding cc = charCoding(type, aligned());
  const bool bounded = type.Lmin && type.Lmax;
  bool extended = false;
  if (type.Extensible) {
    auto b = decodeExtensionBit();
    if (b.error) return b.error;
    extended = b.value;
    if (extended && !bounded) return Error("Unexpected extension bit for unconstrained KnownMultiplierString");
  }
  if (!bounded || extended || *type.Lmax > 65535) {
    if (Error e = getCharsUnconstrained(*this, type, cc, out)) return e;
  } else {
    std::int64_t n = *type.Lmax;
    if (*type.Lmin != *type.Lmax) {
      auto l = _decodeIntegerWithBounds(*type.Lmin, type.range);
      if (l.error) return l.error;
      n = l.value;
    }
    if (n < 0) return bufferUnderflow();
    if (aligned() && static_cast<std::int64_t>(cc.width) * *type.Lmax > 16) buffer.align();
    if (Error e = getChars(*this, type, cc, static_cast<std::uint64_t>(n), out)) return e;
  }
  return {};
}

template class CodecFamilies<PerCodec>;

}  // namespace tessel
