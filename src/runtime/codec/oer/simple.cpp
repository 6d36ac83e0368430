// OER encodings of the types without components: BOOLEAN, NULL, INTEGER,
// ENUMERATED, REAL, BIT STRING, OCTET STRING, object identifiers, the time
// types and the character strings.
//
// Nothing is cut to fit: a value outside its type's range or fixed size, or
// one that a target cannot hold, is an error.
#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <limits>

#include "runtime/base/decimal.hpp"
#include "runtime/base/format.hpp"
#include "runtime/codec/oer/oer_codec.hpp"
#include "runtime/model/oid.hpp"
#include "runtime/base/unicode.hpp"
#include "runtime/model/values.hpp"

namespace tessel {

namespace {

// The low n octets of x, most significant first.
void putBigEndian(std::uint8_t* out, std::uint64_t x, int n) {
  // Octets of x above the low n are dropped, so a caller picks n large enough: x = 0x012C with n =
  // 2 gives 01 2C. n must not exceed 8, since a shift by 64 or more is undefined.
  for (int i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(x >> (8 * (n - 1 - i)));
}

// The fewest octets that hold x as an unsigned number (at least one).
int unsignedOctets(std::uint64_t x) { return x == 0 ? 1 : (64 - std::countl_zero(x) + 7) / 8; }
// The fewest octets that hold x in two's complement (at least one).
int signedOctets(std::int64_t x) {
  // A negative number is complemented, so that the leading bits equal to the sign become zeros
  // that can be counted.
  const std::uint64_t m = x < 0 ? ~static_cast<std::uint64_t>(x) : static_cast<std::uint64_t>(x);
  // The extra octet leaves room for the sign bit: 127 has 7 significant bits and takes 7 / 8 + 1 =
  // 1 octet, 128 has 8 and takes 2, and -128 complements to 127 and takes 1 again.
  return (64 - std::countl_zero(m)) / 8 + 1;
}

// Holds at most 8 octets; with more, the first ones would be shifted out of x. Callers bound the
// count first, and those that want a signed number extend the sign themselves.
std::uint64_t readBigEndian(std::span<const std::uint8_t> c) {
  std::uint64_t x = 0;
  for (std::uint8_t o : c) x = x << 8 | o;
  return x;
}

// --- Reading host values and filling targets

OctetString octetsOfValue(const Value& v) {
  // A value of none of the shapes below yields no octets, so the caller's size check sees a size
  // of 0.
  if (v.named() == Named::OctetString) return v.AsBytes();
  if (v.kind() == Kind::String) return OctetString(v.Str().begin(), v.Str().end());
  OctetString out;
  if (v.kind() == Kind::Slice || v.kind() == Kind::Array) {
    out.reserve(v.Len());
    for (const Value& e : v.Elements()) out.push_back(static_cast<std::uint8_t>(e.AsUint()));
  }
  return out;
}

// The octets are copied in every branch, because the span usually points into the codec's buffer
// and is valid only until that changes.
void storeOctets(Value& t, std::span<const std::uint8_t> octets) {
  if (t.named() == Named::OctetString) return t.SetBytes(OctetString(octets.begin(), octets.end()));
  if (t.kind() == Kind::Interface) return void(t.Set(Value::Bytes(OctetString(octets.begin(), octets.end()))));
  if (t.kind() == Kind::String) return t.SetString(std::string(octets.begin(), octets.end()));
  if (t.kind() == Kind::Slice) {
    // The slice takes its final size first, so that each index written below exists; elements left
    // from an earlier value beyond that size go away.
    t.Resize(octets.size());
    for (std::size_t i = 0; i < octets.size(); ++i) t.At(i).SetUint(octets[i]);
  }
}

void storeText(Value& t, std::string s) {
  if (t.kind() == Kind::Interface) return void(t.Set(Value::Text(std::move(s))));
  if (t.kind() == Kind::String) return t.SetString(std::move(s));
  // An octet-shaped target gets the text's own octets, with no character conversion.
  if (isOctetsShape(t.shape())) storeOctets(t, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
}

// --- INTEGER values

// A number as a host gives it: a 64-bit pattern (unsigned when `above`, a
// number of 2^63 or more) or, for anything wider, a BigInt.
struct Number {
  // Selects the member that counts: b when true, i together with above when false.
  bool big = false;
  std::int64_t i = 0;
  // Set when i must be read as unsigned: 2^63 is kept as the pattern of the lowest int64 with
  // above true. Code that uses i as a signed number has to test this first.
  bool above = false;
  BigInt b;
};

// Brings each host form of an integer to one representation, so that range checks, error texts and
// encoding need not look at the value's kind again.
Number numberOf(const Value& value) {
  Number n;
  if (value.IsBig()) {
    n.big = true;
    n.b = value.ToBig();
    return n;
  }
  n.i = safeGetInt(value);
  // Only the kind tells two equal patterns apart: a signed -1 stays -1, while an unsigned 2^64 - 1
  // has the same bits and is marked as above.
  n.above = value.kind() == Kind::Uint && n.i < 0;
  return n;
}

// Compares the number with a bound: <0, 0, >0.
int compare(const Number& n, const BigInt& bound) {
  if (n.big) return cmp(n.b, bound);
  // GMP compares the bound with the number, the reverse of what is wanted, hence the minus sign:
  // number 5 against bound 10 gives a positive GMP result and a negative one here.
  if (n.above) return -mpz_cmp_ui(bound.get_mpz_t(), static_cast<unsigned long>(n.i));
  return -mpz_cmp_si(bound.get_mpz_t(), static_cast<long>(n.i));
}

std::string text(const Number& n) {
  if (n.big) return n.b.get_str();
  // The same 64 bits print differently: with above set, all ones is 18446744073709551615,
  // otherwise -1.
  return n.above ? std::to_string(static_cast<std::uint64_t>(n.i)) : std::to_string(n.i);
}

// A bound that the type lacks is shown as MIN or MAX, as in "Integer -1 is out of range:
// (0..MAX)".
Error outOfRange(const Number& n, const IntegerType& t) {
  return errorf("Integer %s is out of range: (%s..%s)", text(n), t.Bmin ? t.Bmin->get_str() : "MIN",
                t.Bmax ? t.Bmax->get_str() : "MAX");
}

// Whether the number lies in the type's range (an extensible type admits
// every number).
bool inRange(const Number& n, const IntegerType& t) {
  if (t.Extensible) return true;
  // Big and above numbers do not fit the signed comparison with imin, so they take the exact
  // comparison further down, as do types without a lower bound.
  if (!n.big && !n.above && t.Bmin && t.machineOffsets) {
    // A lower bound in 64 bits and, for a range, an offset that fits them:
    // machine arithmetic decides.
    if (n.i < t.imin) return false;
    // The subtraction is unsigned, so a wide range cannot overflow it. With imin = -5 and span =
    // 10, the number 3 gives 8 and is accepted, and 6 gives 11 and is refused. The test against
    // imin must come first, or a smaller number would wrap to a huge offset.
    return !t.Bmax || static_cast<std::uint64_t>(n.i) - static_cast<std::uint64_t>(t.imin) <= t.span;
  }
  // A missing bound leaves that side open.
  if (t.Bmin && compare(n, *t.Bmin) < 0) return false;
  if (t.Bmax && compare(n, *t.Bmax) > 0) return false;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// BOOLEAN and NULL

Error OerCodec::encodeBoolean(const Value& value, const BooleanType&) {
  startContent();
  // True is always written as FF, the canonical octet, though decoding takes others. A value that
  // is not of kind Bool is written as false.
  Error e = buffer.putByte(value.kind() == Kind::Bool && value.AsBool() ? 0xFF : 0x00);
  endContent();
  return e;
}

Error OerCodec::decodeBoolean(Value& target, const BooleanType&) {
  auto c = getContent(1);
  if (c.error) return c.error;
  // The basic form allows any octet other than 00 for true, so 01 and FF decode alike.
  const bool b = c.value[0] != 0;
  if (target.kind() == Kind::Bool)
    target.SetBool(b);
  else if (target.kind() == Kind::Interface)
    target.Set(Value::Bool(b));
  return {};
}

// NULL has no contents and no length; its presence is known from the surrounding type alone.
Error OerCodec::encodeNull(const Value&, const NullType&) { return {}; }

// The buffer position does not move. A list of such values can thus claim many elements in a few
// octets, which is the case the codec's bound on empty list elements is there for.
Error OerCodec::decodeNull(Value& target, const NullType&) {
  if (target.kind() == Kind::Interface) target.Set(Value::NullValue());
  return {};
}

// ---------------------------------------------------------------------------
// INTEGER

Error OerCodec::encodeInteger(const Value& value, const IntegerType& type) {
  const Number n = numberOf(value);
  // The check has to precede the writing: the fixed-size branches below keep only the low type.len
  // octets and would otherwise silently change a number that does not fit.
  if ((type.Bmin || type.Bmax) && !inRange(n, type)) return outOfRange(n, type);
  std::uint8_t octets[16];
  if (!n.big) {
    if (type.len > 0) {
      // Fixed size: the value's low octets, exact since it is in range.
      putBigEndian(octets, static_cast<std::uint64_t>(n.i), type.len);
      // No length goes out, since the decoder takes the same type.len from the type. With type.len
      // = 2, the number 300 is 01 2C and -2 is FF FE.
      return putContent(std::span<const std::uint8_t>(octets, static_cast<std::size_t>(type.len)));
    }
    int k;
    if (type.OerUnsigned() || n.above) {
      // In range of a non-negative lower bound, or a number of 2^63 or more.
      k = unsignedOctets(static_cast<std::uint64_t>(n.i));
      // In the signed form a first bit of 1 would mean a negative number. An unsigned host value
      // of 2^63 fills 8 octets starting with 80, so a 00 goes before it and k becomes 9; an
      // unsigned type writes the 8 octets alone.
      const bool pad = !type.OerUnsigned();  // signed form: a leading 00
      if (pad) octets[0] = 0;
      putBigEndian(octets + pad, static_cast<std::uint64_t>(n.i), k);
      k += pad;
    } else {
      // The sign bit decides the size here: 200 in a type with signed encoding becomes 00 C8, with
      // length 2, where an unsigned type writes C8 with length 1.
      k = signedOctets(n.i);
      putBigEndian(octets, static_cast<std::uint64_t>(n.i), k);
    }
    return putLengthAndContent(std::span<const std::uint8_t>(octets, static_cast<std::size_t>(k)));
  }
  // A BigInt value.
  if (type.len > 0) {
    // Adding 2^(8 * len) turns a negative number into its two's complement pattern: with len = 2,
    // -2 becomes 65534, which is FF FE.
    const BigInt mod = n.b < 0 ? n.b + (BigInt(1) << (8 * type.len)) : n.b;
    putBigEndian(octets, bigToUint64(mod), type.len);
    return putContent(std::span<const std::uint8_t>(octets, static_cast<std::size_t>(type.len)));
  }
  OctetString c = bigint2bytes(n.b);
  // A leading 00 serves only as a sign and has no place in the shortest unsigned form. The size
  // test keeps the single octet of the number 0.
  if (type.OerUnsigned() && c.size() > 1 && c[0] == 0) c.erase(c.begin());
  return putLengthAndContent(c);
}

Error OerCodec::decodeInteger(Value& target, const IntegerType& type) {
  std::uint64_t n = static_cast<std::uint64_t>(type.len);
  // Without a fixed size, the number of octets comes from the wire and may be larger than the
  // value needs.
  if (type.len <= 0) {
    auto l = decodeLength();
    if (l.error) return l.error;
    if (l.value == 0) return Error("INTEGER of zero octets");
    n = l.value;
  }
  auto c = getContent(n);
  if (c.error) return c.error;
  // The choice of signedness must agree with encodeInteger, because the octets do not show it: FF
  // is 255 in an unsigned type and -1 in a signed one.
  const bool isUnsigned = type.len > 0 ? (type.Bmin && *type.Bmin >= 0) : type.OerUnsigned();
  Number num;
  if (n <= 8) {
    const std::uint64_t x = readBigEndian(c.value);
    if (isUnsigned) {
      num.i = static_cast<std::int64_t>(x);
      // Only a full 8 octets with the first bit set can make i negative here, which marks a number
      // of 2^63 or more.
      num.above = num.i < 0;
    } else {
      // Moves the sign bit of the last read pattern to bit 63 and back down, which copies it into
      // the upper bits: one octet FE has shift 56 and becomes -2. n is at least 1 here, so the
      // shift stays below 64.
      const int shift = static_cast<int>(64 - 8 * n);
      num.i = static_cast<std::int64_t>(x << shift) >> shift;
    }
  } else {
    // The octet count decides, not the size of the number, so a small number behind many padding
    // octets also comes through here and is compared by value below.
    num.big = true;
    num.b = isUnsigned ? ubytes2bigint(c.value.data(), c.value.size()) : bytes2bigint(c.value.data(), c.value.size());
  }
  // Checked before anything is stored, so a refused number leaves the target as it was.
  if ((type.Bmin || type.Bmax) && !inRange(num, type)) return outOfRange(num, type);
  if (num.big) return storeInteger(target, num.b);
  // i is negative as a signed number in this case, so it must go out through the unsigned store.
  if (num.above) return storeUnsigned(target, static_cast<std::uint64_t>(num.i));
  return storeInteger(target, num.i);
}

// ---------------------------------------------------------------------------
// ENUMERATED: the enumerator's number, in one octet for 0..127, else as a
// length octet 0x80 + n and n octets of two's complement.

Error OerCodec::encodeEnumerated(const Value& value, const EnumeratedType& type) {
  std::int64_t number = 0;
  // An ordinal is a position in the type's list of enumerators, not the number on the wire, and
  // has to be translated. A value without one, or with a negative one, is taken by its number
  // below.
  if (auto o = value.Ordinal(); o && *o >= 0) {
    const NamedNumber* e = type.atOrdinal(*o);
    if (!e) return errorf("ENUMERATED position %d names no enumerator", *o);
    number = e->Number;
  } else if (value.kind() == Kind::Int || value.kind() == Kind::Uint) {
    // A Uint that turns negative as a signed number is 2^63 or more, which the signed contents of
    // at most 8 octets cannot carry.
    if (value.kind() == Kind::Uint && value.AsInt() < 0)
      return errorf("ENUMERATED number %d is beyond 64 bits signed", value.AsUint());
    number = value.AsInt();
    // An extensible type may carry a number that a later version of it defines, so an unknown
    // number is refused only without the extension marker.
    if (type.ordinalOf(number) < 0 && !type.Extensible)
      return errorf("ENUMERATED number %d is not an enumerator", number);
  } else {
    return errorf("ENUMERATED needs a number, not %T", value);
  }
  startContent();
  Error e;
  if (number >= 0 && number <= 127) {
    e = buffer.putByte(static_cast<std::uint8_t>(number));
  } else {
    std::uint8_t octets[16];
    const int k = signedOctets(number);
    // The first octet has its high bit set to tell the long form from a plain number: 128 needs 2
    // octets and becomes 82 00 80, and -1 becomes 81 FF.
    octets[0] = static_cast<std::uint8_t>(0x80 | k);
    putBigEndian(octets + 1, static_cast<std::uint64_t>(number), k);
    e = buffer.putBytes(std::span<const std::uint8_t>(octets, static_cast<std::size_t>(k + 1)));
  }
  endContent();
  return e;
}

Error OerCodec::decodeEnumerated(Value& target, const EnumeratedType& type) {
  startContent();
  auto b = buffer.getByte();
  if (b.error) return b.error;
  std::int64_t number = b.value;
  // A number that would fit the short form is accepted here too: 05 and 81 05 both give 5.
  if (b.value >= 0x80) {
    const int k = b.value & 0x7F;
    if (k == 0) return Error("ENUMERATED of zero octets");
    if (k > 8) return errorf("ENUMERATED of %d octets is beyond 64 bits", k);
    // These octets are read straight from the buffer rather than through getContent, so the
    // remaining size has to be tested here.
    if (k > buffer.Remaining()) return bufferUnderflow();
    const std::uint64_t x = readBigEndian(std::span<const std::uint8_t>(buffer.data() + buffer.Position, static_cast<std::size_t>(k)));
    buffer.Position += k;
    // Sign extension as in decodeInteger; k is between 1 and 8 by now, so the shift lies between 0
    // and 56.
    const int shift = 64 - 8 * k;
    number = static_cast<std::int64_t>(x << shift) >> shift;
  }
  endContent();
  const std::int64_t ordinal = type.ordinalOf(number);
  if (ordinal < 0 && !type.Extensible) return errorf("ENUMERATED number %d is not an enumerator", number);
  if (target.named() == Named::Enumerated) {
    // For an unknown number of an extensible type the ordinal is negative; the number itself is
    // kept, so the value is not lost.
    target.SetEnum(number, static_cast<std::int32_t>(ordinal));
    return {};
  }
  return storeInteger(target, number);
}

// ---------------------------------------------------------------------------
// REAL

Error OerCodec::encodeReal(const Value& value, const RealType& type) {
  double x = 0;
  // Encodings 1 and 2 are the fixed IEEE 754 forms of 4 and 8 octets, written without a length;
  // any other setting uses REAL contents behind a length.
  if (type.OerEncoding == 1 || type.OerEncoding == 2) {
    if (value.named() == Named::Decimal) {
      x = decimalToFloat(value.AsDecimal());
    } else if (value.kind() == Kind::Float) {
      x = value.AsFloat();
    }
    std::uint8_t octets[8];
    if (type.OerEncoding == 1) {
      const auto f = static_cast<float>(x);
      // Converting to float and back must give the same number: 0.5 passes, 0.1 is refused. NaN
      // never equals itself, so the x == x test lets it through instead of reporting it as
      // inexact.
      if (static_cast<double>(f) != x && x == x) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", x);
        return errorf("REAL %s has no exact binary32 form", text);
      }
      // The bit pattern is written as a number, most significant octet first, so that 1.0 is 3F 80
      // 00 00 on any host.
      putBigEndian(octets, std::bit_cast<std::uint32_t>(f), 4);
      return putContent(std::span<const std::uint8_t>(octets, 4));
    }
    putBigEndian(octets, std::bit_cast<std::uint64_t>(x), 8);
    return putContent(std::span<const std::uint8_t>(octets, 8));
  }
  OctetString contents;
  if (value.named() == Named::Decimal) {
    // A Decimal is converted directly and not by way of a double, which could not hold all of its
    // digits.
    auto r = RealType::decimal2bytes(value.AsDecimal());
    if (r.error) return r.error;
    contents = std::move(r.value);
  } else {
    contents = RealType::float2bytes(value.kind() == Kind::Float ? value.AsFloat() : 0.0);
  }
  return putLengthAndContent(contents);
}

Error OerCodec::decodeReal(Value& target, const RealType& type) {
  double x = 0;
  if (type.OerEncoding == 1 || type.OerEncoding == 2) {
    const int n = type.OerEncoding == 1 ? 4 : 8;
    auto c = getContent(static_cast<std::uint64_t>(n));
    if (c.error) return c.error;
    const std::uint64_t bits = readBigEndian(c.value);
    // Every binary32 number is exact as a double, so the widening loses nothing.
    x = n == 4 ? static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(bits)))
               : std::bit_cast<double>(bits);
    if (target.named() == Named::Decimal) {
      target.AsDecimal() = decimalFromFloat(x);
      return {};
    }
  } else {
    auto l = decodeLength();
    if (l.error) return l.error;
    auto c = getContent(l.value);
    if (c.error) return c.error;
    // The Decimal is read from the contents octets themselves, since a detour through a double
    // could round it.
    if (target.named() == Named::Decimal) {
      auto d = RealType::bytes2decimal(c.value);
      if (d.error) return d.error;
      target.AsDecimal() = std::move(d.value);
      return {};
    }
    auto f = RealType::bytes2float(c.value);
    if (f.error) return f.error;
    x = f.value;
  }
  if (target.kind() == Kind::Float)
    target.SetFloat(x);
  else if (target.kind() == Kind::Interface)
    target.Set(Value::Float(x));
  return {};
}

// ---------------------------------------------------------------------------
// BIT STRING

namespace {

// The number of bits up to and including the last 1 bit.
std::int64_t significantBits(const BitString& b) {
  std::size_t k = b.Bytes.size();
  if (k == 0) return 0;
  // The unused bits of the last octet are masked off first, or a stray 1 among them would count as
  // significant.
  std::uint8_t last = b.Bytes[k - 1] & static_cast<std::uint8_t>(0xFF << (b.UnusedBits & 7));
  while (last == 0 && --k > 0) last = b.Bytes[k - 1];
  if (last == 0) return 0;
  // Counts back from the end of the last octet that is not zero: A0 00 steps back to A0, which has
  // 5 trailing zero bits, so 8 - 5 = 3 bits remain.
  return static_cast<std::int64_t>(k) * 8 - std::countr_zero(last);
}

// Encoder and decoder both ask this to decide whether a length is present, so they agree on the
// layout. Code that gets true may dereference Lmin.
bool fixedSize(const SizedType& t) { return t.fixlen && !t.Extensible && t.Lmin; }

// A size outside a non-extensible size constraint.
bool sizeOutside(const SizedType& t, std::int64_t n) {
  // An extensible constraint allows sizes outside its root, so nothing is refused for it.
  if (t.Extensible) return false;
  return (t.Lmin && n < *t.Lmin) || (t.Lmax && n > *t.Lmax);
}

Error sizeError(const char* what, std::int64_t n, const SizedType& t) {
  return errorf("%s size %d is out of range: (%d..%s)", what, n, t.Lmin.value_or(0),
                t.Lmax ? std::to_string(*t.Lmax) : std::string("MAX"));
}

}  // namespace

Error OerCodec::encodeBitString(const Value& value, const BitStringType& type) {
  static const BitString empty;
  const BitString& in = value.named() == Named::BitString ? value.AsBitString() : empty;
  std::int64_t n = in.Length();
  if (!type.NamedBits.empty()) {
    // A named-bit value is written in the smallest size that holds its 1
    // bits and that the size constraint permits.
    n = std::max(significantBits(in), type.Lmin.value_or(0));
  }
  if (sizeOutside(type, n)) return sizeError("BIT STRING", n, type);
  // n bits of the value, zero-padded (or cut after its last 1 bit), with
  // the unused bits of the last octet cleared.
  const auto octets = static_cast<std::size_t>((n + 7) / 8);
  // The outer remainder turns 8 into 0 for whole octets: n = 3 gives 5 and n = 8 gives 0.
  const int unused = static_cast<int>((8 - n % 8) % 8);
  // Values of up to 128 bits are built on the stack; out points to whichever buffer is in use, and
  // both live until the end of the call.
  std::uint8_t small[16];
  OctetString large;
  std::uint8_t* out = small;
  if (octets > sizeof small) {
    large.resize(octets);
    out = large.data();
  }
  // n can be larger than the value when Lmin lengthens it, and smaller when trailing zeros are
  // cut, so the copy takes the smaller size and the rest is filled with zeros.
  const std::size_t have = std::min(octets, in.Bytes.size());
  if (have) std::memcpy(out, in.Bytes.data(), have);
  if (octets > have) std::memset(out + have, 0, octets - have);
  // With 5 unused bits the mask is E0, which keeps the top 3 bits. An empty string has no last
  // octet to mask.
  if (octets) out[octets - 1] &= static_cast<std::uint8_t>(0xFF << unused);
  // Bits the value does not have are 0 bits.
  for (std::int64_t i = in.Length(); i < n && i < static_cast<std::int64_t>(have) * 8; ++i)
    out[i >> 3] &= static_cast<std::uint8_t>(~(0x80 >> (i & 7)));
  const std::span<const std::uint8_t> bits(out, octets);
  if (fixedSize(type)) {
    fixedLength(*type.Lmin);
    return putContent(bits);
  }
  // The length counts the unused-bits octet as well: the three bits 101 are written as 02 05 A0,
  // and an empty string as 01 00.
  if (Error e = encodeLength(octets + 1)) return e;
  startContent();
  Error e = buffer.putByte(static_cast<std::uint8_t>(unused));
  if (!e) e = buffer.putBytes(bits);
  endContent();
  return e;
}

Error OerCodec::decodeBitString(Value& target, const BitStringType& type) {
  BitString bits;
  if (fixedSize(type)) {
    const std::int64_t n = *type.Lmin;
    fixedLength(n);
    // The size is in bits and rounds up to whole octets: 12 bits take 2 octets, of which 4 bits
    // are unused.
    auto c = getContent(static_cast<std::uint64_t>((n + 7) / 8));
    if (c.error) return c.error;
    bits.Bytes.assign(c.value.begin(), c.value.end());
    bits.UnusedBits = static_cast<std::uint8_t>((8 - n % 8) % 8);
  } else {
    auto l = decodeLength();
    if (l.error) return l.error;
    // Has to come before the first octet is read below, as a length of 0 gives an empty span.
    if (l.value == 0) return Error("BIT STRING without its unused-bits octet");
    auto c = getContent(l.value);
    if (c.error) return c.error;
    const std::uint8_t unused = c.value[0];
    if (unused > 7) return errorf("BIT STRING with %d unused bits", unused);
    // With no data octets there are no bits that could be unused.
    if (l.value == 1 && unused != 0) return errorf("empty BIT STRING with %d unused bits", unused);
    bits.Bytes.assign(c.value.begin() + 1, c.value.end());
    bits.UnusedBits = unused;
  }
  // Senders may leave any bits in the padding; clearing them makes the stored value depend only on
  // the bits that count.
  bits.ClearUnusedBits();
  storeBits(target, std::move(bits));
  return {};
}

// ---------------------------------------------------------------------------
// OCTET STRING

Error OerCodec::encodeOctetString(const Value& value, const OctetStringType& type) {
  // Declared outside the branch because octets may point into it until the write is done; a value
  // that holds octets already is written without this copy.
  OctetString copy;
  std::span<const std::uint8_t> octets;
  if (value.named() == Named::OctetString) {
    octets = value.AsBytes();
  } else {
    copy = octetsOfValue(value);
    octets = copy;
  }
  const auto n = static_cast<std::int64_t>(octets.size());
  if (sizeOutside(type, n)) return sizeError("OCTET STRING", n, type);
  if (fixedSize(type)) {
    fixedLength(n);
    return putContent(octets);
  }
  return putLengthAndContent(octets);
}

Error OerCodec::decodeOctetString(Value& target, const OctetStringType& type) {
  std::uint64_t n;
  if (fixedSize(type)) {
    // The size comes from the type, and the wire has no length to compare it with.
    n = static_cast<std::uint64_t>(*type.Lmin);
    fixedLength(*type.Lmin);
  } else {
    auto l = decodeLength();
    if (l.error) return l.error;
    n = l.value;
  }
  auto c = getContent(n);
  if (c.error) return c.error;
  storeOctets(target, c.value);
  return {};
}

// ---------------------------------------------------------------------------
// OBJECT IDENTIFIER and RELATIVE-OID

Error OerCodec::encodeObjectId(const Value& value, const Descriptor& type) {
  const bool relative = type.Class() == TypeClass::RelativeOid;
  // The contents are built completely before the length goes out, so a value that is no valid
  // identifier writes nothing.
  auto contents = oidContents(value, relative);
  if (contents.error) return contents.error;
  return putLengthAndContent(contents.value);
}

Error OerCodec::decodeObjectId(Value& target, const Descriptor& type) {
  const bool relative = type.Class() == TypeClass::RelativeOid;
  auto l = decodeLength();
  if (l.error) return l.error;
  auto octets = getContent(l.value);
  if (octets.error) return octets.error;
  return storeOid(target, octets.value, relative);
}

// ---------------------------------------------------------------------------
// GeneralizedTime and UTCTime: the text behind a length.

namespace {

Error putText(OerCodec& c, const std::string& text) {
  return c.putLengthAndContent(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// The view points into the codec's buffer and lasts only until that changes, so callers parse or
// copy it at once.
Result<std::string_view> getText(OerCodec& c) {
  auto l = c.decodeLength();
  if (l.error) return {{}, l.error};
  auto octets = c.getContent(l.value);
  if (octets.error) return {{}, octets.error};
  return {std::string_view(reinterpret_cast<const char*>(octets.value.data()), octets.value.size()), {}};
}

}  // namespace

Error OerCodec::encodeTime(const Value& value, const Descriptor& type) {
  auto text = timeValueText(value, type);
  if (text.error) return text.error;
  return putText(*this, text.value);
}

Error OerCodec::decodeTime(Value& target, const Descriptor& type) {
  auto text = getText(*this);
  if (text.error) return text.error;
  // The text is parsed in full before the target is touched, so malformed input leaves the target
  // unchanged.
  auto t = parseTime(text.value, type);
  if (t.error) return t.error;
  storeTime(target, t.value);
  return {};
}

// ---------------------------------------------------------------------------
// Character strings without a known multiplier: the text's octets.

Error OerCodec::encodeString(const Value& value, const Descriptor&) {
  if (value.kind() == Kind::String) {
    const std::string& s = value.Str();
    return putLengthAndContent(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
  }
  // Kept in a named local because the write takes only a span of it.
  const OctetString octets = octetsOfValue(value);
  return putLengthAndContent(octets);
}

Error OerCodec::decodeString(Value& target, const Descriptor&) {
  auto text = getText(*this);
  if (text.error) return text.error;
  storeText(target, std::string(text.value));
  return {};
}

// ---------------------------------------------------------------------------
// Known-multiplier character strings: one octet a character, two for
// BMPString and four for UniversalString (big-endian); a fixed size counts
// characters. Host texts are UTF-8.

namespace {

int charOctets(const KnownMultiplierStringType& t) {
  switch (t.Class()) {
    case TypeClass::BMPString: return 2;
    case TypeClass::UniversalString: return 4;
    default: return 1;
  }
}

}  // namespace

Error OerCodec::encodeKnownMultiplierString(const Value& value, const KnownMultiplierStringType& type) {
  static const std::string none;
  const std::string& text = value.kind() == Kind::String ? value.Str() : none;
  const int w = charOctets(type);
  // For text below 128, each UTF-8 octet is one character, so the count is the text's size and no
  // code points need to be decoded.
  const bool ascii = std::all_of(text.begin(), text.end(), [](char ch) { return static_cast<std::uint8_t>(ch) < 0x80; });
  std::int64_t count = static_cast<std::int64_t>(text.size());
  std::vector<std::int32_t> cps;
  if (!ascii) {
    if (w == 1) return errorf("a character above 127 is not in the permitted alphabet of %s", type.ClassName());
    auto r = utf8CodePoints(text);
    if (r.error) return r.error;
    cps = std::move(r.value);
    // Sizes count characters, not UTF-8 octets: a single character U+00E9 takes two octets of text
    // but counts as 1.
    count = static_cast<std::int64_t>(cps.size());
  }
  if (sizeOutside(type, count)) return sizeError(type.ClassName(), count, type);
  const std::span<const std::uint8_t> octets(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  // One-octet strings return from the first two branches with the text's octets as they are. Wider
  // ones continue to the conversion below, after their length has been written unless the size is
  // fixed: three BMPString characters have length 6.
  if (fixedSize(type)) {
    fixedLength(count);
    if (w == 1) return putContent(octets);
  } else if (w == 1) {
    return putLengthAndContent(octets);
  } else if (Error e = encodeLength(static_cast<std::uint64_t>(count) * static_cast<std::uint64_t>(w))) {
    return e;
  }
  OctetString out(static_cast<std::size_t>(count) * static_cast<std::size_t>(w));
  for (std::int64_t i = 0; i < count; ++i) {
    const auto cp = static_cast<std::uint32_t>(ascii ? static_cast<std::uint8_t>(text[static_cast<std::size_t>(i)])
                                                     : cps[static_cast<std::size_t>(i)]);
    // Two octets hold code points up to FFFF; a larger one is refused rather than split into a
    // surrogate pair.
    if (w == 2 && cp > 0xFFFF) {
      char text[16];
      std::snprintf(text, sizeof text, "U+%X", cp);
      return errorf("character %s is not in the permitted alphabet of BMPString", text);
    }
    // The letter A, code point 41 in hexadecimal, becomes 00 41 in a BMPString and 00 00 00 41 in
    // a UniversalString.
    putBigEndian(out.data() + i * w, cp, w);
  }
  return putContent(out);
}

Error OerCodec::decodeKnownMultiplierString(Value& target, const KnownMultiplierStringType& type) {
  const int w = charOctets(type);
  std::uint64_t octets;
  if (fixedSize(type)) {
    fixedLength(*type.Lmin);
    // A fixed size is in characters, so 3 characters of a BMPString are 6 octets.
    octets = static_cast<std::uint64_t>(*type.Lmin) * static_cast<std::uint64_t>(w);
  } else {
    auto l = decodeLength();
    if (l.error) return l.error;
    octets = l.value;
    // The conversion loop takes w octets at a time and relies on a whole multiple; 5 octets in a
    // BMPString would leave half a character.
    if (octets % static_cast<std::uint64_t>(w))
      return errorf("%s of %d octets is no whole number of characters", type.ClassName(), octets);
  }
  auto c = getContent(octets);
  if (c.error) return c.error;
  std::string out;
  if (w == 1) {
    // One octet a character: the text is the octets, when they are below 128.
    for (std::uint8_t o : c.value)
      if (o >= 0x80) return errorf("%s holds characters below 128 only, not %d", type.ClassName(), o);
    out.assign(reinterpret_cast<const char*>(c.value.data()), c.value.size());
    storeText(target, std::move(out));
    return {};
  }
  // Only a first estimate: a two-octet character can need three octets in UTF-8, and the string
  // then grows.
  out.reserve(c.value.size());
  for (std::size_t i = 0; i < c.value.size(); i += static_cast<std::size_t>(w)) {
    const auto cp = static_cast<std::uint32_t>(readBigEndian(c.value.subspan(i, static_cast<std::size_t>(w))));
    // Each group of w octets stands for one code point, so the two halves of a surrogate pair are
    // not joined.
    if (!isScalarValue(cp)) return errorf("character with code point %d is not a Unicode character", cp);
    appendUtf8(out, cp);
  }
  storeText(target, std::move(out));
  return {};
}

}  // namespace tessel
