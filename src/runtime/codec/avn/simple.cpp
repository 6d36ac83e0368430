// Value notation of the types without components: TRUE and FALSE, NULL,
// numbers and named numbers, enumerators, REAL numbers and the special values
// PLUS-INFINITY, MINUS-INFINITY and NOT-A-NUMBER, bit strings by named bits
// or as bstrings, octets as hstrings, object identifiers as arcs in braces,
// character strings and times as cstrings.
//
// Numbers are written and read with locale-independent conversions; an
// integer is stored by the target's width and signedness and one that does
// not fit is refused rather than cut.
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "runtime/codec/avn/avn_codec.hpp"
#include "runtime/base/bitmasks.hpp"
#include "runtime/base/decimal.hpp"
#include "runtime/model/descriptors.hpp"
#include "runtime/base/format.hpp"
#include "runtime/codec/text.hpp"
#include "runtime/codec/textcodec.hpp"
#include "runtime/base/unicode.hpp"
#include "runtime/model/values.hpp"

namespace tessel {

namespace {

// Handed to the textcodec helpers that take the name of the codec they work for, so the calls
// below cannot disagree about it.
constexpr const char* kCodec = "AVN";

// badValue serves the encoders, whose value has a shape the type cannot be written from, and takes
// the bare type name. badTarget serves the decoders, whose target cannot hold what was read, and
// takes the name with its article, as in "a BOOLEAN".
Error badValue(const Value& v, const char* what) { return textcodec::badValue(kCodec, v, what); }
Error badTarget(const Value& v, const char* what) { return textcodec::badTarget(kCodec, v, what); }

template <class T>
Error writeNumber(AvnCodec& c, T n) {
  // The buffer must live until write returns, because the digits are formed in it.
  textcodec::NumberBuffer buf;
  return c.write(textcodec::decimal(buf, n));
}

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

using jer::hexDigit;
using jer::shown;

// The bits of a bstring ('0' and '1' only) or an hstring (four bits a digit).
Result<BitString> bitsOf(const AvnCodec::Quoted& q) {
  // Bits fill each octet from the left. The octets are zeroed first and then ORed into, so digits
  // that are zero and the unused tail need no work of their own. Errors carry no position here;
  // the callers add the start of the string.
  BitString bits;
  if (q.letter == 'B') {
    // Rounded up to whole octets: the ten digits of '1010000011'B need (10 + 7) / 8 = 2 octets.
    bits.Bytes.assign((q.digits.size() + 7) / 8, 0);
    for (std::size_t i = 0; i < q.digits.size(); ++i) {
      const char c = q.digits[i];
      if (c != '0' && c != '1') return {{}, errorf("Invalid bstring: '%s'B", shown(q.digits))};
      if (c == '1') bits.Bytes[i / 8] |= SET_MASK[i % 8];
    }
    // The outer remainder turns 8 into 0 when the last octet is full. Ten digits leave (8 - 2) % 8
    // = 6 unused bits, while eight digits or none leave 0.
    bits.UnusedBits = static_cast<std::uint8_t>((8 - q.digits.size() % 8) % 8);
    return {std::move(bits), {}};
  }
  bits.Bytes.assign((q.digits.size() + 1) / 2, 0);
  for (std::size_t i = 0; i < q.digits.size(); ++i) {
    const int d = hexDigit(q.digits[i]);
    if (d < 0) return {{}, errorf("Invalid hstring: '%s'H", shown(q.digits))};
    // The first digit of a pair takes the high half of its octet, so 'ABC'H becomes the octets AB
    // and C0 with four unused bits, a length of 12.
    bits.Bytes[i / 2] |= static_cast<std::uint8_t>(i % 2 ? d : d << 4);
  }
  bits.UnusedBits = q.digits.size() % 2 ? 4 : 0;
  return {std::move(bits), {}};
}

}  // namespace

// ---------------------------------------------------------------------------
// BOOLEAN and NULL

Error AvnCodec::encodeBoolean(const Value& value, const BooleanType&) {
  if (value.kind() != Kind::Bool) return badValue(value, "BOOLEAN");
  return write(value.AsBool() ? "TRUE" : "FALSE");
}

Error AvnCodec::decodeBoolean(Value& target, const BooleanType&) {
  const std::size_t at = pos;
  auto id = readIdentifier();
  // A wrong word is reported where it starts; if no identifier could be read, the error stands
  // where reading stopped.
  if (id.error || (id.value != "TRUE" && id.value != "FALSE"))
    return syntaxErrorAt("Expected TRUE or FALSE", id.error ? pos : at);
  if (!storeBool(target, id.value == "TRUE")) return badTarget(target, "a BOOLEAN");
  return {};
}

Error AvnCodec::encodeNull(const Value&, const NullType&) { return write("NULL"); }

Error AvnCodec::decodeNull(Value& target, const NullType&) {
  const std::size_t at = pos;
  auto id = readIdentifier();
  if (id.error || id.value != "NULL") return syntaxErrorAt("Expected NULL", at);
  // Only an interface target takes on an explicit null, since it could hold a value of another
  // type. A target of any other kind is left as it is, because NULL carries no information to
  // store.
  if (target.kind() == Kind::Interface) target.Set(Value::NullValue());
  return {};
}

// ---------------------------------------------------------------------------
// INTEGER and ENUMERATED

Error AvnCodec::encodeInteger(const Value& value, const IntegerType& type) {
  // A named number is written when the value equals it exactly: an unsigned
  // value above the signed range equals none of them.
  std::optional<std::int64_t> n;
  // Big values are tested before the plain kinds. Here n stays empty when the value lies outside
  // the signed 64-bit range, which skips the search for a name and leads to the plain digits
  // below.
  if (value.IsBig()) {
    if (value.AsBigInt().fits_slong_p()) n = value.AsBigInt().get_si();
  } else if (value.kind() == Kind::Uint) {
    if (value.AsUint() <= static_cast<std::uint64_t>(INT64_MAX)) n = static_cast<std::int64_t>(value.AsUint());
  } else if (value.kind() == Kind::Int) {
    n = value.AsInt();
  } else {
    return badValue(value, "INTEGER");
  }
  // The first named number that matches wins if several share a number. Reading the name back
  // gives the same number, so the choice does not change the value.
  if (n)
    for (const NamedNumber& nn : type.NamedNumbers)
      if (nn.Number == *n) return write(nn.Name);
  if (value.IsBig()) return write(value.AsBigInt().get_str());
  if (value.kind() == Kind::Uint) return writeNumber(*this, value.AsUint());
  return writeNumber(*this, value.AsInt());
}

// An identifier can only be a named number of the type, and anything else must be a number. Both
// ways end in a store that may refuse a value the target is too narrow for.
Error AvnCodec::decodeInteger(Value& target, const IntegerType& type) {
  auto id = atIdentifier();
  if (id.error) return id.error;
  if (id.value) {
    const std::size_t at = pos;
    auto name = readIdentifier();
    for (const NamedNumber& nn : type.NamedNumbers)
      if (nn.Name == name.value) return storeInteger(target, nn.Number);
    return syntaxErrorAt(sprintf("Unknown named number %s", name.value), at);
  }
  const std::size_t at = pos;
  auto num = readNumber();
  if (num.error) return num.error;
  // The test is on the notation, not on the amount: text that readNumber does not mark as integral
  // is refused here even where its value would be whole.
  if (!num.value.integral) return syntaxErrorAt("Expected an integer", at);
  std::string_view t = num.value.text;
  // The plus sign is dropped so that the conversion sees digits with at most a minus in front.
  if (t[0] == '+') t.remove_prefix(1);
  return jer::storeInteger(target, t);
}

Error AvnCodec::encodeEnumerated(const Value& value, const EnumeratedType& type) {
  if (value.kind() != Kind::Int && value.kind() != Kind::Uint) return badValue(value, "ENUMERATED");
  const std::int64_t number = value.AsInt();
  // The notation writes enumerators by name only, so a number the type has no enumerator for is an
  // error and is not written as digits.
  const NamedNumber* nn = textcodec::enumeratorOf(type, number);
  if (!nn) return errorf("Invalid ENUMERATED value: %d", number);
  return write(nn->Name);
}

Error AvnCodec::decodeEnumerated(Value& target, const EnumeratedType& type) {
  const std::size_t at = pos;
  auto id = readIdentifier();
  if (id.error) return id.error;
  const std::string_view name = id.value;
  std::int32_t ordinal = 0;
  const NamedNumber* found = textcodec::enumeratorNamed(type, name, ordinal);
  if (!found) return syntaxErrorAt(sprintf("Invalid ENUMERATED name: %s", name), at);
  // The target is first offered the enumerator together with its ordinal. If it does not take
  // them, a plain integer target receives the enumerator's number, and a target of another kind is
  // refused.
  if (textcodec::storeEnumerator(target, *found, ordinal)) return {};
  if (target.kind() != Kind::Int && target.kind() != Kind::Uint) return badTarget(target, "an ENUMERATED");
  return storeInteger(target, found->Number);
}

// ---------------------------------------------------------------------------
// REAL

Error AvnCodec::encodeReal(const Value& value, const RealType&) {
  // A Decimal is written from its coefficient and exponent directly. Going through a double would
  // lose digits that a 64-bit float cannot hold.
  if (value.named() == Named::Decimal) {
    const Decimal& d = value.AsDecimal();
    if (d.IsPlusInfinity()) return write("PLUS-INFINITY");
    if (d.IsMinusInfinity()) return write("MINUS-INFINITY");
    return write(jer::formatDecimalAsScientific(d.Coefficient, d.Exponent));
  }
  if (value.kind() != Kind::Float) return badValue(value, "REAL");
  const double x = value.AsFloat();
  // NaN and the infinities must be handled before formatting, since they have no digits and the
  // notation has words for them.
  if (std::isnan(x)) return write("NOT-A-NUMBER");
  if (std::isinf(x)) return write(x > 0 ? "PLUS-INFINITY" : "MINUS-INFINITY");
  return write(jer::formatRealAsScientific(x));
}

Error AvnCodec::decodeReal(Value& target, const RealType&) {
  using textcodec::RealForm;
  // Each form of REAL below is reduced to a kind and, for a number, its decimal text, and
  // storeReal at the end puts that into the target. The one exception is the brace form read into
  // a Decimal, which is stored at once.
  RealForm what = RealForm::Number;
  std::string number;  // the number's text, completed where it ends in "."
  auto p = peek();
  if (p.error) return p.error;
  const std::size_t at = pos;
  // A letter, underscore, quote or brace opens a special form, and everything else, a sign
  // included, goes to the number branch. The size test keeps the end of the text from being taken
  // for a character.
  if (pos < text.size() && (p.value == '"' || p.value == '{' || p.value == '_' ||
                            (p.value >= 'A' && p.value <= 'Z') || (p.value >= 'a' && p.value <= 'z'))) {
    std::string word;
    if (p.value == '{') {
      // { mantissa m, base 2 or 10, exponent e }
      auto field = [&](std::string_view name, std::int64_t& out) -> Error {
        // Reads one name and its integer, such as "mantissa 5". The names are required and are
        // asked for in a fixed order by the calls below, so the fields cannot be swapped or left
        // out.
        auto id = readIdentifier();
        if (id.error) return id.error;
        if (id.value != name) return syntaxError(sprintf("Expected %s", name));
        auto n = readNumber();
        if (n.error) return n.error;
        std::string_view t = n.value.text;
        if (t[0] == '+') t.remove_prefix(1);
        auto v = n.value.integral ? jer::parseInt64(t) : Result<std::int64_t>{0, Error("Expected an integer")};
        if (v.error) return v.error;
        out = v.value;
        return {};
      };
      std::int64_t m = 0, b = 0, e = 0;
      // peek leaves pos on the brace, so it has to be stepped over before the first field is read.
      ++pos;
      if (Error err = field("mantissa", m)) return err;
      if (Error err = expect(',')) return err;
      if (Error err = field("base", b)) return err;
      if (Error err = expect(',')) return err;
      if (Error err = field("exponent", e)) return err;
      if (Error err = expect('}')) return err;
      if (b != 2 && b != 10) return syntaxErrorAt("REAL base must be 2 or 10", at);
      // This bound has to come before the casts below, which narrow the exponent to 32 bits and to
      // int. It also keeps the exponent handed to the decimal conversions moderate.
      if (e > 100000 || e < -100000) return syntaxErrorAt("REAL exponent out of range", at);
      if (target.named() == Named::Decimal) {
        // A Decimal scales its coefficient by a power of ten, so base 2 is refused rather than
        // converted. With base 10 the mantissa and exponent are kept as written.
        if (b != 10) return badTarget(target, "a binary REAL");
        target.AsDecimal() = Decimal{BigInt(static_cast<long>(m)), static_cast<std::int32_t>(e)};
        return {};
      }
      if (b == 2) {
        // Mantissa 3 with exponent 4 gives 3 * 2^4 = 48. The result is turned back into decimal
        // text so that it takes the same way into the target as the other forms. Overflow to
        // infinity is an error, because only the words for infinity may produce one.
        const double x = std::ldexp(static_cast<double>(m), static_cast<int>(e));
        if (std::isinf(x)) return syntaxErrorAt("REAL out of the range of 64-bit floats", at);
        number = jer::formatRealAsScientific(x);
      } else {
        // No arithmetic is done for base 10: mantissa 5 and exponent -2 become the text "5E-2",
        // and rounding is left to the final conversion.
        number = std::to_string(m) + "E" + std::to_string(e);
      }
    } else if (p.value == '"') {
      auto s = readCString();
      if (s.error) return s.error;
      word = std::move(s.value);
      // Besides the words of value notation, a few quoted spellings are accepted. "-0" is kept as
      // text so that its sign survives; the brace form could not carry it, its mantissa being an
      // integer with a single zero.
      if (word == "INF" || word == "POSITIVE_INFINITY") what = RealForm::PlusInfinity;
      else if (word == "-INF" || word == "NEGATIVE_INFINITY") what = RealForm::MinusInfinity;
      else if (word == "NaN") what = RealForm::NaN;
      else if (word == "-0") number = "-0";
      else return syntaxErrorAt(sprintf("Invalid REAL value: %s", shown(word)), at);
    } else {
      auto id = readIdentifier();
      if (id.error) return id.error;
      if (id.value == "PLUS-INFINITY") what = RealForm::PlusInfinity;
      else if (id.value == "MINUS-INFINITY") what = RealForm::MinusInfinity;
      else if (id.value == "NOT-A-NUMBER") what = RealForm::NaN;
      else return syntaxErrorAt(sprintf("Invalid REAL value: %s", shown(id.value)), at);
    }
  } else {
    auto n = readNumber();
    if (n.error) return n.error;
    std::string_view t = n.value.text;
    if (t[0] == '+') t.remove_prefix(1);
    // The length is checked before the text is copied and converted, so an overlong number costs
    // no conversion work.
    if (t.size() > jer::kMaxIntegerDigits)
      return syntaxErrorAt(sprintf("REAL of %d characters is longer than %d", t.size(), jer::kMaxIntegerDigits), at);
    // "5." and "5.E3": the fraction may be empty.
    number.assign(t);
    // Only a point with no digit after it is removed: "5." becomes "5" and "5.E3" becomes "5E3",
    // while "5.25" stays as it is. The value is unchanged, and the conversion gets a form without
    // an empty fraction.
    const std::size_t dot = number.find('.');
    if (dot != std::string::npos && (dot + 1 == number.size() || !std::isdigit(static_cast<unsigned char>(number[dot + 1]))))
      number.erase(dot, 1);
  }
  return textcodec::storeReal(target, what, number, {kCodec, "", true});
}

// ---------------------------------------------------------------------------
// BIT STRING

namespace {

// An extensible size does not count as fixed even when its bounds are equal, because values
// outside the root size are then allowed and must not be filled up or cut to it.
bool fixedSize(const BitStringType& type) {
  return type.Lmin && type.Lmax && *type.Lmin == *type.Lmax && !type.Extensible;
}

// The length a value read as a list of named bits gets: up to its highest
// set bit, and no shorter than the fixed or smallest size.
std::int64_t namedLength(const BitStringType& type, std::int64_t highestSet) {
  // With a fixed size of 8 the length is 8 whatever bits are set. With a smallest size of 4 and
  // bit 1 as the highest, it is max(2, 4) = 4. No set bit is passed as -1, which gives length 0 if
  // no smallest size is declared.
  if (fixedSize(type)) return *type.Lmin;
  return std::max<std::int64_t>(highestSet + 1, type.Lmin.value_or(0));
}

}  // namespace

Error AvnCodec::encodeBitString(const Value& value, const BitStringType& type) {
  if (value.named() != Named::BitString) return badValue(value, "BIT STRING");
  const BitString& bits = value.AsBitString();
  // More than seven unused bits, or unused bits without an octet to hold them, would make the
  // length wrong or negative, so such a value is refused before Length is used.
  if (bits.UnusedBits > 7 || (bits.Bytes.empty() && bits.UnusedBits != 0))
    return errorf("BIT STRING with %d unused bits in %d octets", bits.UnusedBits, bits.Bytes.size());
  const std::int64_t n = bits.Length();
  // Named bits when every set bit has a name and reading the names back
  // gives the same length.
  if (!type.NamedBits.empty()) {
    // -1 stands for no set bit and makes namedLength start from zero. The loop stops at the first
    // set bit without a name, since one such bit already rules out the named form.
    std::int64_t highest = -1;
    bool allNamed = true;
    for (std::int64_t i = 0; i < n && allNamed; ++i) {
      if (!bits.Bit(i)) continue;
      highest = i;
      bool named = false;
      for (const NamedNumber& nb : type.NamedBits) named = named || nb.Number == i;
      allNamed = named;
    }
    // A list of names says nothing about trailing zeros, hence the length test. With names for
    // bits 0 and 2 and no declared size, 101 has length 3 and is written by names, but 1010 has
    // length 4, would be read back as 3, and is written as a bstring.
    if (allNamed && namedLength(type, highest) == n) {
      if (Error err = writeChar('{')) return err;
      bool first = true;
      for (std::int64_t i = 0; i <= highest; ++i) {
        if (!bits.Bit(i)) continue;
        const NamedNumber* name = nullptr;
        // The name is found for each set bit that gets here, because allNamed has covered the same
        // bits, so the pointer is not null when it is used. Among several names for one bit the
        // last is written.
        for (const NamedNumber& nb : type.NamedBits)
          if (nb.Number == i) name = &nb;
        if (Error err = write(first ? " " : ", ")) return err;
        if (Error err = write(name->Name)) return err;
        first = false;
      }
      // If no bit was set, nothing follows the opening brace and the result is "{}".
      return write(first ? "}" : " }");
    }
  }
  return writeBString(bits);
}

// A size the type gives (not the text) must stay within what a text of this
// length could spell out, so that a huge declared size allocates nothing.
Error AvnCodec::checkSizeFits(std::int64_t bits, std::size_t at) const {
  // For a text of 100 characters the limit is 4196 octets. Dividing the bits rather than
  // multiplying the text length avoids overflow for a very large declared size.
  if (bits / 8 > static_cast<std::int64_t>(text.size()) + 4096)
    return syntaxErrorAt(sprintf("BIT STRING of %d bits is far longer than its text", bits), at);
  return {};
}

Error AvnCodec::decodeBitString(Value& target, const BitStringType& type) {
  auto p = peek();
  if (p.error) return p.error;
  const std::size_t at = pos;
  BitString bits;
  if (pos < text.size() && p.value == '{') {
    ++pos;
    std::int64_t highest = -1;
    // The bits are collected first and set afterwards, because the length of the string depends on
    // the highest one and names may come in any order.
    std::vector<std::int64_t> set;
    for (;;) {
      auto c = consume('}');
      if (c.error) return c.error;
      if (c.value) break;
      const std::size_t nameAt = pos;
      auto id = readIdentifier();
      if (id.error) return id.error;
      const NamedNumber* nb = nullptr;
      for (const NamedNumber& x : type.NamedBits)
        if (x.Name == id.value) nb = &x;
      // A negative number is refused along with an unknown name, since it would index in front of
      // the octets below.
      if (!nb || nb->Number < 0) return syntaxErrorAt(sprintf("Unknown named bit: %s", id.value), nameAt);
      // With a fixed size the length does not grow with the highest bit, so a bit at or past that
      // size would be written beyond the octets. For a size of 8 the last bit allowed is 7.
      if (fixedSize(type) && nb->Number >= *type.Lmin)
        return syntaxErrorAt(sprintf("Named bit %s lies beyond the size %d", id.value, *type.Lmin), nameAt);
      if (type.Lmax && !type.Extensible && nb->Number >= *type.Lmax)
        return syntaxErrorAt(sprintf("Named bit %s lies beyond the size %d", id.value, *type.Lmax), nameAt);
      set.push_back(nb->Number);
      highest = std::max(highest, nb->Number);
      auto comma = consume(',');
      if (comma.error) return comma.error;
      if (!comma.value) {
        if (Error err = expect('}')) return err;
        break;
      }
    }
    const std::int64_t n = namedLength(type, highest);
    // The length may come from a declared size or from the number of a named bit, neither of which
    // the text spells out, so it is checked before the octets are allocated.
    if (Error err = checkSizeFits(n, at)) return err;
    bits.Bytes.assign(static_cast<std::size_t>((n + 7) / 8), 0);
    bits.UnusedBits = static_cast<std::uint8_t>((8 - n % 8) % 8);
    // Bit 10 falls into octet 10 / 8 = 1 at place 10 % 8 = 2. Bits are ORed in, so a name given
    // twice has no further effect.
    for (std::int64_t b : set) bits.Bytes[static_cast<std::size_t>(b / 8)] |= SET_MASK[b % 8];
  } else {
    auto q = readBHString();
    if (q.error) return q.error;
    auto b = bitsOf(q.value);
    if (b.error) return syntaxErrorAt(b.error.Message(), at);
    bits = std::move(b.value);
    if (fixedSize(type)) {
      const std::int64_t n = *type.Lmin;
      if (bits.Length() > n)
        return syntaxErrorAt(sprintf("BIT STRING length %d exceeds declared size %d", bits.Length(), n), at);
      // Shorter strings are filled up with zero bits.
      if (Error err = checkSizeFits(n, at)) return err;
      // New octets are zero, and bits of the old last octet that were unused become part of the
      // value. For a size of 8, 'A'H grows from 4 bits to 8 and is stored as the octet A0.
      bits.Bytes.resize(static_cast<std::size_t>((n + 7) / 8), 0);
      bits.UnusedBits = static_cast<std::uint8_t>((8 - n % 8) % 8);
    }
  }
  if (!storeBits(target, std::move(bits))) return badTarget(target, "a BIT STRING");
  return {};
}

// ---------------------------------------------------------------------------
// OCTET STRING

Result<OctetString> AvnCodec::readOctets() {
  // OCTET STRING values, open types without a known type and undecoded CONTAINING values are all
  // read here, so the three accept the same hstrings and bstrings.
  auto p = peek();
  if (p.error) return {{}, p.error};
  const std::size_t at = pos;
  auto q = readBHString();
  if (q.error) return {{}, q.error};
  // Half an octet is an error here, although BIT STRING takes the same text: 'ABC'H is a bit
  // string of 12 bits but no octet string.
  if (q.value.letter == 'H' && q.value.digits.size() % 2)
    return {{}, syntaxErrorAt(sprintf("Invalid hstring: %s", shown(q.value.digits)), at)};
  // A bstring that does not fill its last octet is completed with zero bits.
  auto b = bitsOf(q.value);
  if (b.error) return {{}, syntaxErrorAt(b.error.Message(), at)};
  return {std::move(b.value.Bytes), {}};
}

Error AvnCodec::encodeOctetString(const Value& value, const OctetStringType&) {
  if (value.named() == Named::OctetString) return writeHString(value.AsBytes().data(), value.AsBytes().size());
  // Other values that hold octets are written from their raw data; the direct case above needs no
  // copy.
  if (isOctets(value)) {
    const OctetString o = getRawData(value, 0).value_or(OctetString{});
    return writeHString(o.data(), o.size());
  }
  return badValue(value, "OCTET STRING");
}

Error AvnCodec::decodeOctetString(Value& target, const OctetStringType&) {
  auto octets = readOctets();
  if (octets.error) return octets.error;
  return jer::storeOctets(target, std::move(octets.value));
}

// ---------------------------------------------------------------------------
// OBJECT IDENTIFIER and RELATIVE-OID: { 1 2 840 113549 }, also with names
// ({ iso(1) member-body(2) 840 }) and dotted ("1.2.840").

Error AvnCodec::encodeObjectId(const Value& value, const Descriptor& type) {
  const bool relative = type.Class() == TypeClass::RelativeOid;
  if (value.named() != Named::ObjectId) return badValue(value, relative ? "RELATIVE-OID" : "OBJECT IDENTIFIER");
  std::string s = "{ ";
  // appendArcs adds the arcs behind the opening brace and returns how many there were. With none,
  // the text begun in s is dropped for "{}".
  if (textcodec::appendArcs(s, value, ' ') == 0) return write("{}");
  s += " }";
  return write(s);
}

namespace {

// The arcs that X.680 lets an object identifier name without a number.
std::optional<std::uint64_t> wellKnownArc(std::size_t index, std::uint64_t first, std::string_view name) {
  // A name counts only in its place: the first arc, or the second under arc 0 or 1. The position
  // in each array is the arc's number, so the order must not change: "identified-organization" is
  // 4 under arc 0 and 3 under arc 1. Thus { iso member-body 840 } is read as 1 2 840.
  if (index == 0) {
    if (name == "itu-t" || name == "ccitt") return 0;
    if (name == "iso") return 1;
    if (name == "joint-iso-itu-t" || name == "joint-iso-ccitt") return 2;
  } else if (index == 1 && first == 0) {
    static constexpr std::string_view names[] = {"recommendation", "question", "administration", "network-operator",
                                                  "identified-organization"};
    for (std::size_t i = 0; i < 5; ++i)
      if (name == names[i]) return i;
  } else if (index == 1 && first == 1) {
    static constexpr std::string_view names[] = {"standard", "registration-authority", "member-body",
                                                 "identified-organization"};
    for (std::size_t i = 0; i < 4; ++i)
      if (name == names[i]) return i;
  }
  return std::nullopt;
}

}  // namespace

Error AvnCodec::decodeObjectId(Value& target, const Descriptor& type) {
  const bool relative = type.Class() == TypeClass::RelativeOid;
  auto p = peek();
  if (p.error) return p.error;
  const char* what = relative ? "a RELATIVE-OID" : "an OBJECT IDENTIFIER";
  // The target is checked before any arc is read, so an unfit one is reported as such even if the
  // text is malformed too.
  if (target.named() != Named::ObjectId && target.kind() != Kind::Interface) return badTarget(target, what);
  std::vector<std::uint64_t> arcs;
  arcs.reserve(16);
  // Stays empty while each arc fits 64 bits. Once it is in use it holds the complete list, and
  // arcs keeps only those read before the switch.
  std::vector<BigInt> wide;
  const std::size_t at = pos;
  if (pos < text.size() && (p.value == '"' || isdigit(static_cast<unsigned char>(p.value)))) {
    // Dotted, quoted or not.
    std::string dotted;
    if (p.value == '"') {
      auto s = readCString();
      if (s.error) return s.error;
      dotted = std::move(s.value);
    } else {
      // Takes any run of digits and points; whether they form an identifier is decided by
      // parseOid, as for the quoted form.
      const std::size_t start = pos;
      while (pos < text.size() && (isdigit(static_cast<unsigned char>(text[pos])) || text[pos] == '.')) ++pos;
      dotted.assign(text.substr(start, pos - start));
    }
    if (Error err = jer::parseOid(dotted, arcs, wide)) return syntaxErrorAt(err.Message(), at);
  } else {
    if (Error err = expect('{')) return err;
    auto addArc = [&](std::string_view digits) -> Error {
      // The length limit comes before the conversion to a big integer, whose cost grows with the
      // number of digits.
      if (digits.size() > jer::kMaxIntegerDigits) return syntaxError("Object identifier arc too long");
      std::uint64_t arc = 0;
      auto r = std::from_chars(digits.data(), digits.data() + digits.size(), arc);
      // 18446744073709551615 still fits and goes to arcs. One more overflows, so the arcs so far
      // are copied into wide and the new one is added there. Later arcs follow it into wide even
      // when they are small, which keeps their order.
      if (wide.empty() && r.ec == std::errc() && r.ptr == digits.data() + digits.size()) {
        arcs.push_back(arc);
      } else {
        if (wide.empty())
          for (std::uint64_t a : arcs) wide.emplace_back(static_cast<unsigned long>(a));
        wide.emplace_back(std::string(digits), 10);
      }
      return {};
    };
    for (;;) {
      auto c = consume('}');
      if (c.error) return c.error;
      if (c.value) break;
      auto q = peek();
      if (q.error) return q.error;
      const std::size_t arcAt = pos;
      const std::size_t index = arcs.size() + wide.size();
      if (pos < text.size() && (isLetter(q.value) || q.value == '_')) {
        auto id = readIdentifier();
        if (id.error) return id.error;
        auto paren = consume('(');
        if (paren.error) return paren.error;
        // The number in parentheses decides the arc and the name in front is not compared with it.
        // A name standing alone has to be one that wellKnownArc knows in this place.
        if (paren.value) {
          auto n = readNumber();
          if (n.error) return n.error;
          if (!n.value.integral || n.value.text[0] == '+') return syntaxErrorAt("Invalid object identifier arc", arcAt);
          if (n.value.text[0] == '-') return syntaxErrorAt("Negative object identifier arc", arcAt);
          if (Error err = addArc(n.value.text)) return err;
          if (Error err = expect(')')) return err;
        } else {
          auto known = wellKnownArc(index, arcs.empty() ? 0 : arcs[0], id.value);
          if (!known) return syntaxErrorAt(sprintf("Unknown object identifier arc %s", id.value), arcAt);
          const std::string digits = std::to_string(*known);
          if (Error err = addArc(digits)) return err;
        }
      } else {
        auto n = readNumber();
        if (n.error) return n.error;
        if (n.value.text[0] == '-') return syntaxErrorAt("Negative object identifier arc", arcAt);
        if (!n.value.integral || n.value.text[0] == '+') return syntaxErrorAt("Invalid object identifier arc", arcAt);
        if (Error err = addArc(n.value.text)) return err;
      }
    }
  }
  textcodec::storeArcs(target, std::move(arcs), std::move(wide));
  return {};
}

// ---------------------------------------------------------------------------
// Character strings: cstrings.

namespace {

// Bytes from 0x80 up are not counted, so a multi-byte UTF-8 character is not split and stays
// within its cstring.
bool isControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// Whether the string type's characters are named by {group, plane, row, cell}
// rather than by {column, row} of the ISO 646 table.
bool byQuadruple(const AsnType& type) {
  const TypeClass c = classOf(type);
  return c == TypeClass::UTF8String || c == TypeClass::BMPString || c == TypeClass::UniversalString;
}

}  // namespace

Error AvnCodec::encodeString(const Value& value, const Descriptor& type) {
  if (value.kind() != Kind::String) return badValue(value, type.ClassName());
  const std::string& s = value.Str();
  std::size_t i = 0;
  while (i < s.size() && !isControl(static_cast<unsigned char>(s[i]))) ++i;
  if (i == s.size()) return writeCString(s);
  // Control characters cannot stand in a cstring (line breaks and the white
  // space around them are not part of its value): the text is written as a
  // list of cstrings and the characters by their place in the table.
  if (Error err = writeChar('{')) return err;
  const bool quad = byQuadruple(type);
  bool first = true;
  // Each round writes one control character or one run of other characters, so at moves forward
  // every time. A text of a, line feed, b becomes { "a", {0, 10}, "b" }, or has {0, 0, 0, 10} in
  // the middle for the types named by quadruple.
  for (std::size_t at = 0; at < s.size();) {
    if (Error err = write(first ? " " : ", ")) return err;
    first = false;
    const unsigned char c = static_cast<unsigned char>(s[at]);
    if (isControl(c)) {
      const std::string place = quad ? "{0, 0, 0, " + std::to_string(c) + "}"
                                     : "{" + std::to_string(c >> 4) + ", " + std::to_string(c & 15) + "}";
      if (Error err = write(place)) return err;
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < s.size() && !isControl(static_cast<unsigned char>(s[end]))) ++end;
    if (Error err = writeCString(std::string_view(s).substr(at, end - at))) return err;
    at = end;
  }
  return write(" }");
}

// Both kinds of character position are accepted whatever the string type, and pieces are joined
// without anything between them.
Error AvnCodec::decodeString(Value& target, const Descriptor&) {
  auto p = peek();
  if (p.error) return p.error;
  // This local hides the codec's input of the same name, which is why the input is reached through
  // this->text here.
  std::string text;
  if (pos < this->text.size() && p.value == '{') {
    // { "abc", {0, 0, 0, 10}, {0, 9}, "def" }
    ++pos;
    // The closing brace may come at once, giving an empty string, or after an item. Otherwise each
    // item but the first needs a comma before it, and a comma must be followed by another item.
    for (bool first = true;; first = false) {
      auto close = consume('}');
      if (close.error) return close.error;
      if (close.value && first) break;
      if (!first && !close.value) {
        if (Error err = expect(',')) return err;
      } else if (close.value) {
        break;
      }
      auto q = peek();
      if (q.error) return q.error;
      const std::size_t at = pos;
      if (pos < this->text.size() && q.value == '"') {
        auto s = readCString();
        if (s.error) return s.error;
        text += s.value;
        continue;
      }
      if (Error err = expect('{')) return err;
      std::uint64_t parts[4] = {0, 0, 0, 0};
      std::size_t n = 0;
      for (;;) {
        auto num = readNumber();
        if (num.error) return num.error;
        // At most three digits are taken, so a part is no larger than 999 and the conversion below
        // cannot overflow. The ranges are checked once the count of parts is known.
        if (!num.value.integral || num.value.text[0] == '-' || num.value.text[0] == '+' || num.value.text.size() > 3)
          return syntaxErrorAt("Invalid character position", at);
        if (n == 4) return syntaxErrorAt("Invalid character position", at);
        std::from_chars(num.value.text.data(), num.value.text.data() + num.value.text.size(), parts[n++]);
        auto comma = consume(',');
        if (comma.error) return comma.error;
        if (!comma.value) break;
      }
      if (Error err = expect('}')) return err;
      std::uint64_t cp = 0;
      // Two parts are column and row of a table of 16 rows: {0, 9} is 9, a tab, and {7, 15} is
      // 127. Four parts are the octets of the code point, highest first. One or three parts match
      // neither form.
      if (n == 2 && parts[0] < 16 && parts[1] < 16)
        cp = parts[0] * 16 + parts[1];
      else if (n == 4 && parts[0] < 128 && parts[1] < 256 && parts[2] < 256 && parts[3] < 256)
        cp = parts[0] << 24 | parts[1] << 16 | parts[2] << 8 | parts[3];
      else
        return syntaxErrorAt("Invalid character position", at);
      // Surrogates and numbers above 0x10FFFF have no UTF-8 form. This also means that a quadruple
      // with a group other than 0 is refused, though the range test lets it pass.
      if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return syntaxErrorAt("Invalid character position", at);
      appendUtf8(text, static_cast<std::uint32_t>(cp));
    }
  } else {
    auto s = readCString();
    if (s.error) return s.error;
    text = std::move(s.value);
  }
  if (!storeCharacters(target, std::move(text))) return badTarget(target, "a character string");
  return {};
}

// ---------------------------------------------------------------------------
// UTCTime and GeneralizedTime: their texts as cstrings.

Error AvnCodec::encodeTime(const Value& value, const Descriptor& type) {
  auto t = textcodec::timeText(kCodec, value, type);
  if (t.error) return t.error;
  return writeCString(t.value);
}

Error AvnCodec::decodeTime(Value& target, const Descriptor& type) {
  // Kept from before the cstring is read, so that a well-formed cstring holding an invalid time is
  // reported where the value begins and not behind it.
  const std::size_t at = pos;
  auto s = readCString();
  if (s.error) return s.error;
  auto t = parseTime(s.value, type);
  if (t.error) return syntaxErrorAt(t.error.Message(), at);
  return textcodec::storeParsedTime(kCodec, target, t.value);
}

}  // namespace tessel
