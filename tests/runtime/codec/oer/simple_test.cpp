// OER encodings of the types without components: the octets written for
// known values, the basic forms read beside the canonical ones, and values
// that must be refused rather than cut or changed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "runtime/meta/builders.hpp"
#include "runtime/model/descriptors.hpp"
#include "runtime/codec/oer/oer_test_util.hpp"

namespace tessel {
namespace {

using namespace builders;
using oertest::oerDecode;
using oertest::oerDecodeError;
using oertest::oerHex;
using ::testing::HasSubstr;

// A bound of std::nullopt stands for MIN or MAX, and ext adds the extension marker, which turns a
// fixed-size form into a variable one.
std::shared_ptr<IntegerType> ints(std::optional<BigInt> lo, std::optional<BigInt> hi, bool ext = false) {
  return integer(std::move(lo), std::move(hi), ext);
}
// The shift is done on a BigInt, so 2^64 and 2^70 come out exact where a built-in integer would
// overflow.
BigInt pow2(unsigned n) { return BigInt(1) << n; }

// The form selects the encoding: 0 is the general one behind a length, 1 is binary32 and 2 is
// binary64. It is set before done() completes the type.
TypePtr real(std::int64_t form) {
  auto t = make<RealType>();
  t->OerEncoding = form;
  return done(t);
}

// Names follow from the position (e0, e1, ...), so the second argument of Value::Enum in the cases
// is the index in ns. With ext the type gets an empty list of additions, which still makes it
// extensible; std::nullopt leaves it closed.
std::shared_ptr<EnumeratedType> numbers(std::vector<std::int64_t> ns, bool ext = false) {
  std::vector<NamedNumber> root;
  for (std::int64_t n : ns) root.push_back({"e" + std::to_string(root.size()), n});
  return enumerated(root, ext ? std::optional<std::vector<NamedNumber>>(std::vector<NamedNumber>{})
                              : std::nullopt);
}

// Here unused counts the low bits of the last octet that are not part of the string: {0x80, 0x40}
// with 6 is ten bits long.
Value bits(OctetString octets, int unused) { return Value::Bits(BitString{std::move(octets), static_cast<std::uint8_t>(unused)}); }

// One case: a value of a type, its canonical encoding, and the value that
// decoding gives back (the value itself when not given).
struct Case {
  std::string name;
  TypePtr type;
  Value value;
  std::string hex;
  // Needed where the canonical form drops something: the named bits 10000 (0x80, 3 unused) come
  // back as the single bit 1 (0x80, 7 unused).
  std::optional<Value> decoded = std::nullopt;
};

// Decoding starts from the expected hex and not from what was just written, so a fault in one
// direction does not hide or cause one in the other. A decoding error returns from this function,
// which skips the remaining cases but not the rest of the calling test.
void expectCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(oerHex(c.value, *c.type), c.hex);
    Error err;
    std::int64_t left = -1;
    // The wanted value also supplies the shape to decode into, so an Int, a Uint and a BigInt of
    // the same number are checked each in its own representation.
    const Value& want = c.decoded ? *c.decoded : c.value;
    Value back = oerDecode(c.hex, *c.type, want.shape(), &err, &left);
    ASSERT_FALSE(err) << err.Message();
    EXPECT_TRUE(back == want);
    EXPECT_EQ(left, 0);
  }
}

// The bounds alone choose the form. A lower bound of 0 or more gives unsigned octets, otherwise
// two's complement; bounds that fit 1, 2, 4 or 8 octets give that fixed size, otherwise a length
// comes first. Hence 2^63 takes eight octets under (0..MAX) but nine when unconstrained, where a
// leading 00 keeps it positive. In the same way -2^70 needs nine octets, C0 and eight zeros.
TEST(OerSimple, IntegersInEveryForm) {
  const BigInt max64 = pow2(64) - 1;
  expectCases({
      {"(0..255) 200", ints(0, 255), Value::Int(200), "C8"},
      {"(-128..127) -1", ints(-128, 127), Value::Int(-1), "FF"},
      {"(0..65535) 300", ints(0, 65535), Value::Int(300), "012C"},
      {"(0..4294967295) 1", ints(0, BigInt("4294967295")), Value::Int(1), "00000001"},
      {"(-1..300) -1: two signed octets", ints(-1, 300), Value::Int(-1), "FFFF"},
      {"(-2^63..2^63-1) min", ints(-pow2(63), pow2(63) - 1), Value::Int(std::numeric_limits<std::int64_t>::min()),
       "8000000000000000"},
      {"(0..2^64-1) as Uint", ints(0, max64), Value::Uint(~std::uint64_t{0}), "FFFFFFFFFFFFFFFF"},
      {"(0..2^64-1) as BigInt", ints(0, max64), Value::Big(max64), "FFFFFFFFFFFFFFFF"},
      {"(-5..5) as BigInt -2", ints(-5, 5), Value::Big(-2), "FE"},
      {"(0..MAX) 300", ints(0, std::nullopt), Value::Int(300), "02012C"},
      {"(0..MAX) 0", ints(0, std::nullopt), Value::Int(0), "0100"},
      {"(0..MAX) 2^63 unsigned", ints(0, std::nullopt), Value::Uint(std::uint64_t{1} << 63), "088000000000000000"},
      {"(0..MAX) 2^64 BigInt", ints(0, std::nullopt), Value::Big(pow2(64)), "09010000000000000000"},
      {"unconstrained -1", ints(std::nullopt, std::nullopt), Value::Int(-1), "01FF"},
      {"unconstrained 128", ints(std::nullopt, std::nullopt), Value::Int(128), "020080"},
      {"unconstrained 2^63 unsigned", ints(std::nullopt, std::nullopt), Value::Uint(std::uint64_t{1} << 63),
       "09008000000000000000"},
      {"unconstrained -2^70", ints(std::nullopt, std::nullopt), Value::Big(-pow2(70)), "09C00000000000000000"},
      {"(0..255, ...) 200: signed, variable", ints(0, 255, true), Value::Int(200), "0200C8"},
      {"(0..255, ...) 1000 outside the root", ints(0, 255, true), Value::Int(1000), "0203E8"},
      {"(-1..MAX) 5: signed, variable", ints(-1, std::nullopt), Value::Int(5), "0105"},
  });
}

// Two limits apply: the range of the type, checked in both directions, and the width of the C++
// target, which matters on reading only.
TEST(OerSimple, IntegersAreNeverCut) {
  // Out of range, negative in an unsigned form, too wide for the target.
  EXPECT_EQ(oerHex(Value::Int(256), *ints(0, 255)), "ERR: Integer 256 is out of range: (0..255)");
  EXPECT_EQ(oerHex(Value::Int(-1), *ints(0, std::nullopt)), "ERR: Integer -1 is out of range: (0..MAX)");
  // One above the largest value of eight octets; cut to 64 bits it would be written as 0.
  EXPECT_EQ(oerHex(Value::Big(pow2(64)), *ints(0, pow2(64) - 1)),
            "ERR: Integer 18446744073709551616 is out of range: (0..18446744073709551615)");
  // 300 is valid for the type but not for an eight-bit target, which would keep only 44. The error
  // has to name the full number.
  EXPECT_THAT(oerDecodeError("012C", *ints(0, 65535), shapes::Uint8()), HasSubstr("300"));
  // All bits set is 2^64-1 in this unsigned form; taken over into an Int64 as it is, it would turn
  // into -1.
  EXPECT_THAT(oerDecodeError("FFFFFFFFFFFFFFFF", *ints(0, pow2(64) - 1), shapes::Int64()),
              HasSubstr("18446744073709551615"));
  EXPECT_THAT(oerDecodeError("09010000000000000000", *ints(std::nullopt, std::nullopt), shapes::Int64()),
              HasSubstr("18446744073709551616"));
  // A fixed-size number outside the range it stands for is refused on reading too.
  EXPECT_EQ(oerDecodeError("C8", *ints(0, 100), shapes::Int64()), "Integer 200 is out of range: (0..100)");
  // Redundant leading octets are a basic form and read.
  Error err;
  // The shortest form is 0105; here the length is 3 and two zero octets come before the 5.
  EXPECT_EQ(oerDecode("03000005", *ints(std::nullopt, std::nullopt), shapes::Int64(), &err).AsInt(), 5);
  EXPECT_FALSE(err);
  // A length of 0 leaves no octets to take a number from. It must not be read as 0, in the signed
  // form or in the unsigned one below.
  EXPECT_EQ(oerDecodeError("00", *ints(std::nullopt, std::nullopt), shapes::Int64()), "INTEGER of zero octets");
  EXPECT_EQ(oerDecodeError("00", *ints(0, std::nullopt), shapes::Int64()), "INTEGER of zero octets");
}

// Numbers from 0 to 127 are one octet. Others start with 0x80 plus the count of octets, followed
// by the number in two's complement: 128 is 82 0080, because 80 alone would mean -128, and 70000
// is 83 011170.
TEST(OerSimple, EnumeratedShortAndLongForms) {
  auto e = numbers({5, 127, 128, -1, 70000, -129, std::int64_t{1} << 31, std::numeric_limits<std::int64_t>::min()});
  expectCases({
      {"5", e, Value::Enum(5, 0), "05"},
      {"127", e, Value::Enum(127, 1), "7F"},
      {"128", e, Value::Enum(128, 2), "820080"},
      {"-1", e, Value::Enum(-1, 3), "81FF"},
      {"70000", e, Value::Enum(70000, 4), "83011170"},
      {"-129", e, Value::Enum(-129, 5), "82FF7F"},
      {"2^31: five octets, not cut to four", e, Value::Enum(std::int64_t{1} << 31, 6), "850080000000"},
      {"-2^63", e, Value::Enum(std::numeric_limits<std::int64_t>::min(), 7), "888000000000000000"},
      {"a plain number", e, Value::Int(70000), "83011170"},
  });
  // The long form of a small number is a basic form.
  Error err;
  // The first octet 81 announces one octet, which holds the 5 that the canonical form writes
  // directly.
  EXPECT_EQ(oerDecode("8105", *e, shapes::Int64(), &err).AsInt(), 5);
  EXPECT_FALSE(err);
  // The high bit announces the long form, but its count is 0, so there is no number.
  EXPECT_EQ(oerDecodeError("80", *e, shapes::Int64()), "ENUMERATED of zero octets");
  // The value would be 5, yet the count of nine octets is refused before the leading zeros could
  // matter.
  EXPECT_EQ(oerDecodeError("89000000000000000005", *e, shapes::Int64()),
            "ENUMERATED of 9 octets is beyond 64 bits");
  // A closed type refuses an unlisted number when reading and, in the next check, when writing.
  EXPECT_EQ(oerDecodeError("06", *e, shapes::Int64()), "ENUMERATED number 6 is not an enumerator");
  EXPECT_EQ(oerHex(Value::Int(6), *e), "ERR: ENUMERATED number 6 is not an enumerator");
  // An extensible type takes numbers of later versions.
  EXPECT_EQ(oerDecodeError("06", *numbers({5}, true), shapes::Int64()), "");
}

// The fixed forms are the plain IEEE 754 octets, without a length. In the general form 03 is the
// length, 80 says binary with base 2, 00 is the exponent and 01 the mantissa; zero is an empty
// content, so only the length 00 remains.
TEST(OerSimple, RealForms) {
  expectCases({
      {"binary64 1.0", real(2), Value::Float(1.0), "3FF0000000000000"},
      {"binary32 1.0", real(1), Value::Float(1.0), "3F800000"},
      {"binary32 -0.5", real(1), Value::Float(-0.5), "BF000000"},
      {"general 1.0", real(0), Value::Float(1.0), "03800001"},
      {"general 0", real(0), Value::Float(0.0), "00"},
      {"binary64 infinity", real(2), Value::Float(std::numeric_limits<double>::infinity()), "7FF0000000000000"},
  });
  // 0.1 as a double has more mantissa bits than binary32 holds, so writing it would round. An
  // error is reported instead.
  EXPECT_EQ(oerHex(Value::Float(0.1), *real(1)), "ERR: REAL 0.1 has no exact binary32 form");
}

// A fixed size leaves out the length and, for a BIT STRING, the unused-bits octet too; otherwise
// the length counts octets, the unused-bits octet included, so ten bits give 03 06 8040. In an
// OBJECT IDENTIFIER the first two arcs share an octet: 1.2 is 40 + 2 = 2A, and 840 follows as 86
// 48.
TEST(OerSimple, StringsAndBits) {
  auto named = make<BitStringType>();
  named->SetNamedBits({{"a", 0}, {"b", 1}, {"c", 2}});
  done(named);
  auto namedMin = make<BitStringType>();
  namedMin->SetNamedBits({{"a", 0}, {"b", 1}, {"c", 2}});
  // With a lower bound, trailing zero bits are removed only until three bits remain, hence 5
  // unused bits in the case below and not 7.
  namedMin->Lmin = 3;
  done(namedMin);
  expectCases({
      {"BOOLEAN TRUE", simple(TypeClass::Boolean), Value::Bool(true), "FF"},
      {"NULL", simple(TypeClass::Null), Value::NullValue(), ""},
      {"BIT STRING SIZE(16)", sized<BitStringType>(16, 16), bits({0xAB, 0xCD}, 0), "ABCD"},
      {"BIT STRING SIZE(12)", sized<BitStringType>(12, 12), bits({0xAB, 0xC0}, 4), "ABC0"},
      {"BIT STRING of 10 bits", simple(TypeClass::BitString), bits({0x80, 0x40}, 6), "03068040"},
      {"empty BIT STRING", simple(TypeClass::BitString), bits({}, 0), "0100"},
      {"named bits: trailing zeros go", named, bits({0x80}, 3), "020780", bits({0x80}, 7)},
      {"named bits, none set", named, bits({0x00}, 0), "0100", bits({}, 0)},
      {"named bits: down to the lower bound", namedMin, bits({0x80}, 0), "020580", bits({0x80}, 5)},
      {"OCTET STRING SIZE(4)", sized<OctetStringType>(4, 4), Value::Bytes({1, 2, 3, 4}), "01020304"},
      {"OCTET STRING", simple(TypeClass::OctetString), Value::Bytes({1, 2, 3, 4}), "0401020304"},
      {"IA5String", simple(TypeClass::IA5String), Value::Text("hi"), "026869"},
      {"IA5String SIZE(2)", chars<IA5StringType>(2, 2), Value::Text("hi"), "6869"},
      {"BMPString SIZE(2): characters, not octets", chars<BMPStringType>(2, 2), Value::Text("AB"), "00410042"},
      {"BMPString", simple(TypeClass::BMPString), Value::Text("\xC3\xA9"), "0200E9"},
      {"UniversalString", simple(TypeClass::UniversalString), Value::Text("A\xF0\x9F\x98\x80"), "08000000410001F600"},
      {"UTF8String", simple(TypeClass::UTF8String), Value::Text("\xC3\xA9"), "02C3A9"},
      {"OBJECT IDENTIFIER", simple(TypeClass::ObjectIdentifier), Value::Oid({1, 2, 840}), "032A8648"},
      {"RELATIVE-OID", simple(TypeClass::RelativeOid), Value::Oid({8571, 3}), "03C27B03"},
      {"GeneralizedTime", simple(TypeClass::GeneralizedTime), Value::OfTime(Time::FromCivil(2024, 5, 6, 7, 8, 9, 0, 0)),
       "0F32303234303530363037303830395A"},
      {"UTCTime", simple(TypeClass::UTCTime), Value::OfTime(Time::FromCivil(1999, 12, 31, 23, 59, 58, 0, 0)),
       "0D3939313233313233353935385A"},
  });
  // Long length forms and padding left in the unused bits are basic forms.
  Error err;
  // 82 says that two length octets follow, and 0002 is the length; the canonical form has the
  // single octet 02.
  EXPECT_EQ(oerDecode("820002AABB", *simple(TypeClass::OctetString), shapes::OctetString(), &err).AsBytes(),
            (OctetString{0xAA, 0xBB}));
  EXPECT_FALSE(err);
  // C3 is 11000011 and six bits are unused, so only the leading 11 counts. The decoder clears the
  // rest, and the value equals one built from C0.
  EXPECT_TRUE(oerDecode("0206C3", *simple(TypeClass::BitString), shapes::BitString(), &err) == bits({0xC0}, 6));
  EXPECT_FALSE(err);
}

// Sizes count the units of the type: octets for an OCTET STRING, bits for a BIT STRING and
// characters for a BMPString. A fixed-size value has no length in the encoding, so one of the
// wrong size would shift everything read after it.
TEST(OerSimple, WrongSizesAndCharactersAreRefused) {
  EXPECT_EQ(oerHex(Value::Bytes({1, 2, 3}), *sized<OctetStringType>(4, 4)),
            "ERR: OCTET STRING size 3 is out of range: (4..4)");
  EXPECT_EQ(oerHex(bits({0xFF}, 0), *sized<BitStringType>(16, 16)), "ERR: BIT STRING size 8 is out of range: (16..16)");
  EXPECT_EQ(oerHex(Value::Text("ABC"), *chars<BMPStringType>(2, 2)), "ERR: BMPStringType size 3 is out of range: (2..2)");
  // U+1F600 lies outside the 16-bit range of a BMPString. It is refused and not split into a
  // surrogate pair.
  EXPECT_EQ(oerHex(Value::Text("\xF0\x9F\x98\x80"), *simple(TypeClass::BMPString)),
            "ERR: character U+1F600 is not in the permitted alphabet of BMPString");
  EXPECT_EQ(oerHex(Value::Text("\xC3\xA9"), *simple(TypeClass::IA5String)),
            "ERR: a character above 127 is not in the permitted alphabet of IA5StringType");
  EXPECT_EQ(oerDecodeError("01E9", *simple(TypeClass::IA5String), shapes::String()),
            "IA5StringType holds characters below 128 only, not 233");
  // Each character takes two octets, so a length of 3 would leave half a character.
  EXPECT_EQ(oerDecodeError("03004100", *simple(TypeClass::BMPString), shapes::String()),
            "BMPStringType of 3 octets is no whole number of characters");
  // 55296 is 0xD800, a surrogate, which is no character by itself.
  EXPECT_EQ(oerDecodeError("02D800", *simple(TypeClass::BMPString), shapes::String()),
            "character with code point 55296 is not a Unicode character");
  // UTCTime has two year digits: 2050 would be written as 50 and read back as 1950.
  EXPECT_EQ(oerHex(Value::OfTime(Time::FromCivil(2050, 1, 1, 0, 0, 0, 0, 0)), *simple(TypeClass::UTCTime)),
            "ERR: UTCTime cannot hold the year 2050 (only 1950..2049)");
}

// The messages are compared in full, so each row also pins which check fires. 82 promises two
// length octets that are not there, while 0301 has a valid length but too few octets after it. The
// row with 88 has a length of 2^64-1, which would pass for -1 in a signed 64-bit comparison.
TEST(OerSimple, MalformedLengthsAndBitStrings) {
  // These two variables keep the types alive, since the rows below hold references to them and own
  // nothing.
  const auto octets = simple(TypeClass::OctetString);
  const auto bitString = simple(TypeClass::BitString);
  const struct {
    const char* hex;
    const AsnType& type;
    const Shape* shape;
    const char* message;
  } cases[] = {
      {"80", *octets, shapes::OctetString(), "length octet 0x80 is not a length"},
      {"89010000000000000000", *octets, shapes::OctetString(), "length of 9 octets is too long"},
      {"88FFFFFFFFFFFFFFFF", *octets, shapes::OctetString(), "length 18446744073709551615 is longer than the 0 octets that remain"},
      {"0301", *octets, shapes::OctetString(), "length 3 is longer than the 1 octets that remain"},
      {"82", *octets, shapes::OctetString(), "Underflow of buffer"},
      {"00", *bitString, shapes::BitString(), "BIT STRING without its unused-bits octet"},
      {"0208FF", *bitString, shapes::BitString(), "BIT STRING with 8 unused bits"},
      {"0103", *bitString, shapes::BitString(), "empty BIT STRING with 3 unused bits"},
  };
  // The hex is added to the failure text because the loop sets no trace to tell the rows apart.
  for (const auto& c : cases) EXPECT_EQ(oerDecodeError(c.hex, c.type, c.shape), c.message) << c.hex;
}

}  // namespace
}  // namespace tessel
