// Contents octets of the simple types under BER, CER and DER: encodings
// across the three rules, decoding of every accepted form, the refusals, CER
// segmentation and hostile inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "runtime/codec/ber/ber_test_util.hpp"
#include "runtime/dispatch/dispatch.hpp"
#include "runtime/model/descriptors.hpp"

namespace tessel {
namespace {

using bertest::berDecode;
using bertest::berHex;
using bertest::fromHex;
using bertest::toHex;

// Lets a table show contents that are characters in readable form: hexOf("Hi") is "4869".
std::string hexOf(const std::string& text) {
  return toHex(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// The named bits are what makes CER and DER drop trailing zero bits. A BIT STRING without names,
// such as plain in encodeCases, keeps them under all three rules.
std::shared_ptr<BitStringType> namedBits(std::optional<std::int64_t> lmin = std::nullopt) {
  auto t = make<BitStringType>();
  t->SetNamedBits({{"a", 0}, {"b", 1}, {"h", 7}});
  t->SetLmin(lmin);
  return t;
}

// An object identifier value whose arcs may leave 64 bits.
Value bigOid(std::vector<BigInt> arcs) {
  // SetBigArcs takes arcs of any size, where Value::Oid is used for arcs that fit 64 bits.
  Value v(shapes::ObjectId());
  v.SetBigArcs(std::move(arcs));
  return v;
}

// 14 is a length of 20 octets. The first, 69, is 40 * 2 + 25 = 105 for the arcs 2 and 25; the
// other 19 carry the UUID in groups of seven bits, 2 bits in the first and 126 in the rest.
const std::string kUuidOid = "06146983F09DA7EBCFDEE0C7A1A7B2C0948CC8F9D776";  // 2.25.<UUID>
const char* const kUuid = "329800735698586629295641978511506172918";

// Shifts a BigInt and not a machine integer, so that powers such as 2^70 come out exact.
BigInt pow2(unsigned n) {
  BigInt x = 1;
  x <<= n;
  return x;
}

// One value encoded under the three rules (an empty cer or der: as ber).
struct EncodeCase {
  const char* name;
  TypePtr type;
  Value value;
  // An empty cer or der is a shorthand, so a difference between the rules shows in the table as a
  // filled column.
  std::string ber, cer, der;
  bool roundTrips = true;  // whether decoding the BER octets gives the value back
};

// One table for three tests: encoding under the three rules, decoding back, and truncation. A new
// row takes part in all of them, with roundTrips as the one opt-out.
std::vector<EncodeCase> encodeCases() {
  auto plain = make<BitStringType>();
  auto integer = predefined::INTEGER();
  auto real = predefined::REAL();
  auto enumerated = make<EnumeratedType>();
  // 300 needs two contents octets, 01 2C, so the case goes past the one-octet form.
  enumerated->SetRootEnumeration({{"low", -1}, {"high", 300}});
  // Binary REAL contents are a header, an exponent and a mantissa made odd by shifting. 0.1 is
  // 0CCCCCCCCCCCCD * 2^-55, with C9 for -55; -2 is C0 01 01, sign in the header, exponent 1,
  // mantissa 1. The smallest subnormal needs a two-octet exponent, FB CE for -1074, and the header
  // 81 says so.
  return {
      {"bool true", predefined::BOOLEAN(), Value::Bool(true), "0101FF", "", ""},
      {"bool false", predefined::BOOLEAN(), Value::Bool(false), "010100", "", ""},
      {"null", predefined::NULL_TYPE(), Value::NullValue(), "0500", "", ""},
      {"int 0", integer, Value::Int(0), "020100", "", ""},
      {"int 127", integer, Value::Int(127), "02017F", "", ""},
      {"int 128", integer, Value::Int(128), "02020080", "", ""},
      {"int -128", integer, Value::Int(-128), "020180", "", ""},
      {"int -129", integer, Value::Int(-129), "0202FF7F", "", ""},
      {"int min", integer, Value::Int(std::numeric_limits<std::int64_t>::min()),
       "02088000000000000000", "", ""},
      {"uint 128", integer, Value::Uint(128), "02020080", "", ""},
      {"uint max", integer, Value::Uint(std::numeric_limits<std::uint64_t>::max()),
       "020900FFFFFFFFFFFFFFFF", "", ""},
      {"bigint 2^64", integer, Value::Big(pow2(64)), "0209010000000000000000", "", ""},
      {"bigint -2^64", integer, Value::Big(-pow2(64)), "0209FF0000000000000000", "", ""},
      {"integer 2^70", integer, Value::Integer(pow2(70)), "0209400000000000000000", "", ""},
      {"integer 2^64 - 1", integer, Value::Integer(pow2(64) - 1), "020900FFFFFFFFFFFFFFFF", "", ""},
      {"integer -2^63", integer, Value::Integer(-pow2(63)), "02088000000000000000", "", ""},
      {"enumerated", enumerated, Value::Int(300), "0A02012C", "", ""},
      {"real 1", real, Value::Float(1.0), "0903800001", "", ""},
      {"real 0.5", real, Value::Float(0.5), "090380FF01", "", ""},
      {"real -2", real, Value::Float(-2.0), "0903C00101", "", ""},
      {"real 0.1", real, Value::Float(0.1), "090980C90CCCCCCCCCCCCD", "", ""},
      {"real 0", real, Value::Float(0.0), "0900", "", ""},
      {"real -0", real, Value::Float(-0.0), "090143", "", ""},
      {"real inf", real, Value::Float(std::numeric_limits<double>::infinity()), "090140", "", ""},
      {"real subnormal", real, Value::Float(std::ldexp(1.0, -1074)), "090481FBCE01", "", ""},
      {"real decimal", real, Value::OfDecimal(Decimal{125, -1}), "090803" + hexOf("125.E-1"), "", ""},
      {"bits", plain, Value::Bits({{0x80, 0x40}, 6}), "0303068040", "", ""},
      // Unused bits are written as zero whatever the value holds there.
      {"bits unused set", plain, Value::Bits({{0x80, 0x7F}, 6}), "0303068040", "", "", false},
      {"bits empty", plain, Value::Bits({}), "030100", "", ""},
      // Named bits: CER and DER drop the trailing zero bits, BER keeps them.
      {"named 1 then zeros", namedBits(), Value::Bits({{0x80}, 0}), "03020080", "03020780", "03020780"},
      {"named all zero", namedBits(), Value::Bits({{0x00, 0x00}, 4}), "0303040000", "030100", "030100"},
      {"octets", predefined::OCTET_STRING(), Value::Bytes({1, 2}), "04020102", "", ""},
      {"octets empty", predefined::OCTET_STRING(), Value::Bytes({}), "0400", "", ""},
      {"oid rsa", predefined::OBJECT_IDENTIFIER(), Value::Oid({1, 2, 840, 113549}), "06062A864886F70D", "", ""},
      {"oid 2.5.4.0", predefined::OBJECT_IDENTIFIER(), Value::Oid({2, 5, 4, 0}), "0603550400", "", ""},
      {"oid 2.100.3", predefined::OBJECT_IDENTIFIER(), Value::Oid({2, 100, 3}), "0603813403", "", ""},
      {"relative oid", predefined::RELATIVE_OID(), Value::Oid({8571, 3, 2}), "0D04C27B0302", "", ""},
      {"oid with a UUID arc", predefined::OBJECT_IDENTIFIER(), bigOid({2, 25, BigInt(kUuid)}), kUuidOid, "", ""},
      {"relative oid of 77 bits", predefined::RELATIVE_OID(), bigOid({5, pow2(77) - 1}),
       "0D0C05FFFFFFFFFFFFFFFFFFFF7F", "", ""},
      {"printable", make<PrintableStringType>(), Value::Text("Hi"), "13024869", "", ""},
      {"utf8", predefined::UTF8String(), Value::Text("\xC3\xA9"), "0C02C3A9", "", ""},
      // BMPString and UniversalString: the UTF-8 text as UCS-2 or UCS-4.
      {"bmp", make<BMPStringType>(), Value::Text("\xCE\xA9" "mega \xE2\x82\xAC"),
       "1E0E03A9006D006500670061002020AC", "", ""},
      {"bmp empty", make<BMPStringType>(), Value::Text(""), "1E00", "", ""},
      {"universal", make<UniversalStringType>(), Value::Text("A\xF0\x9F\x98\x80"), "1C08000000410001F600", "", ""},
      {"utc", predefined::UTC_TIME(), Value::OfTime(Time::FromCivil(2020, 1, 2, 3, 4, 5)),
       "170D" + hexOf("200102030405Z"), "", ""},
      {"generalized", predefined::GENERALIZED_TIME(),
       Value::OfTime(Time::FromCivil(2020, 1, 2, 3, 4, 5, 250000000)),
       "1812" + hexOf("20200102030405.25Z"), "", ""},
      // CER and DER write the instant in UTC with Z; BER keeps the offset.
      {"utc +0200", predefined::UTC_TIME(), Value::OfTime(Time::FromCivil(2024, 1, 2, 3, 4, 5, 0, 7200)),
       "1711" + hexOf("240102030405+0200"), "170D" + hexOf("240102010405Z"), "170D" + hexOf("240102010405Z")},
      {"generalized -0130 into the next year", predefined::GENERALIZED_TIME(),
       Value::OfTime(Time::FromCivil(1999, 12, 31, 23, 30, 15, 500000000, -5400)),
       "1815" + hexOf("19991231233015.5-0130"), "1811" + hexOf("20000101010015.5Z"),
       "1811" + hexOf("20000101010015.5Z")},
  };
}

TEST(BerPrimitiveTest, EncodingsAcrossTheRules) {
  for (const EncodeCase& c : encodeCases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(berHex(c.value, *c.type, BER), c.ber);
    // The BER octets stand in where the row gives none for this rule.
    EXPECT_EQ(berHex(c.value, *c.type, CER), c.cer.empty() ? c.ber : c.cer);
    EXPECT_EQ(berHex(c.value, *c.type, DER), c.der.empty() ? c.ber : c.der);
  }
}

TEST(BerPrimitiveTest, EncodingsDecodeBack) {
  for (const EncodeCase& c : encodeCases()) {
    // A bit string with its unused bits set is written with them cleared, 80 7F as 80 40, so what
    // comes back cannot equal what went in.
    if (!c.roundTrips) continue;
    SCOPED_TRACE(c.name);
    Error err;
    // Decoding into the shape of the original value lets the comparison be exact. Only the BER
    // column is decoded here, since CER and DER may change the value by trimming bits or moving a
    // time to UTC.
    Value got = berDecode(c.ber, *c.type, c.value.shape(), &err);
    ASSERT_FALSE(err) << err.Message();
    EXPECT_TRUE(got == c.value);
  }
}

TEST(BerPrimitiveTest, EveryTruncationIsAnError) {
  for (const EncodeCase& c : encodeCases()) {
    // Two hex digits make one octet, so the cuts fall on whole octets. They run from empty input
    // to one octet short of the end; each prefix announces more than it holds or lacks its header,
    // and must end in an error.
    for (std::size_t cut = 0; cut < c.ber.size(); cut += 2) {
      Error err;
      berDecode(c.ber.substr(0, cut), *c.type, c.value.shape(), &err);
      EXPECT_TRUE(err) << c.name << " cut to " << cut / 2 << " octets";
    }
  }
}

TEST(BerPrimitiveTest, NamedBitValueIsNotChangedByTrimming) {
  const Value v = Value::Bits({{0x80, 0x00}, 0});
  // The sixteen bits 80 00 shrink to the single bit 1, written with seven unused bits.
  EXPECT_EQ(berHex(v, *namedBits(), DER), "03020780");
  // Trimming has to work on a copy or a shorter view: the caller's value still has both octets
  // after it was encoded.
  EXPECT_EQ(v.AsBitString().Bytes.size(), 2u);
}

// A time is refused where its text cannot carry it: under CER and DER that
// is the time in UTC, under BER the time in its own zone.
TEST(BerPrimitiveTest, TimesTheTextCannotCarryAreRefused) {
  // BER has a column of its own because it writes the time with its offset, while CER and DER
  // convert first and therefore share a result.
  struct Case {
    const char* name;
    TypePtr type;
    Time t;
    std::string ber, canonical;  // the result under BER, and under CER and DER
  };
  // berHex returns a failure as its message with "ERR: " in front, so refusals and encodings fit
  // in the same column.
  const std::string utc2050 = "ERR: UTCTime cannot hold the year 2050 (only 1950..2049)";
  const std::string gen10000 = "ERR: GeneralizedTime cannot hold the year 10000 (only 0..9999)";
  const std::string local = "ERR: a local time (no Z and no offset) has no CER or DER form: they write UTC";
  // The zone decides which rule refuses. 2049-12-31 23:30 at -0100 is 00:30 in 2050 in UTC, so BER
  // can write it and CER and DER cannot. An offset of 100 hours is the reverse: BER would have to
  // write the offset and fails, while the UTC forms need no offset and succeed.
  const std::vector<Case> cases = {
      {"utc 2050", predefined::UTC_TIME(), Time::FromCivil(2050, 1, 1, 0, 0, 0), utc2050, utc2050},
      {"utc 2050 only in UTC", predefined::UTC_TIME(), Time::FromCivil(2049, 12, 31, 23, 30, 0, 0, -3600),
       "1711" + hexOf("491231233000-0100"), utc2050},
      {"generalized 10000", predefined::GENERALIZED_TIME(), Time::FromCivil(10000, 1, 1, 0, 0, 0), gen10000, gen10000},
      {"generalized offset of 100 hours", predefined::GENERALIZED_TIME(),
       Time::FromCivil(2024, 1, 5, 4, 0, 0).In(100 * 3600),
       "ERR: time zone offset of 360000 seconds is 24 hours or more", "180F" + hexOf("20240105040000Z")},
      // A local time: BER writes it as it is (and reads it back, see the
      // decoding cases); CER and DER have no form for it.
      {"generalized local", predefined::GENERALIZED_TIME(), Time::LocalCivil(2024, 1, 1, 12, 0, 0, 500000000),
       "1810" + hexOf("20240101120000.5"), local},
      {"utc local", predefined::UTC_TIME(), Time::LocalCivil(2024, 1, 1, 12, 0, 0),
       "ERR: UTCTime cannot hold a local time: it needs Z or an offset", local},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Value v = Value::OfTime(c.t);
    EXPECT_EQ(berHex(v, *c.type, BER), c.ber);
    EXPECT_EQ(berHex(v, *c.type, CER), c.canonical);
    EXPECT_EQ(berHex(v, *c.type, DER), c.canonical);
  }
}

// Decoding: accepted forms and refusals.
struct DecodeCase {
  const char* name;
  TypePtr type;
  // The host shape to decode into is separate from the type, because the same octets may be read
  // into several targets, such as an ENUMERATED into an enumerator or a plain integer.
  const Shape* shape;
  std::string hex;
  std::optional<Value> want;  // nullopt: an error is expected
  // The default is empty, and an empty beginning matches any message.
  std::string error = "";     // the expected message's beginning, when an error is expected
};

std::vector<DecodeCase> decodeCases() {
  auto integer = predefined::INTEGER();
  auto octets = predefined::OCTET_STRING();
  auto bits = make<BitStringType>();
  auto bits8 = make<BitStringType>();
  // A minimum size of 8 makes decoding pad: 03 02 07 80 carries one bit and comes back as eight,
  // 10000000.
  bits8->SetLmin(8);
  auto printable = make<PrintableStringType>();
  auto bmp = make<BMPStringType>();
  auto universal = make<UniversalStringType>();
  auto real = predefined::REAL();
  const std::string indefPrim = "Invalid length: indefinite length on a primitive element";
  auto fourColours = make<EnumeratedType>();
  // Not extensible, so the number 9 is refused both for an enumerator target and for an integer
  // target, and in its longer form 00 00 09 too.
  fourColours->SetRootEnumeration({{"a", 0}, {"b", 1}, {"c", 2}, {"d", 3}});
  const std::string notEnumerator = "ENUMERATED number 9 is not an enumerator of this type";
  // Static because the returned cases hold shape pointers from this arena and outlive the call.
  static Shapes arena;
  // A list of 64-bit arcs is a target that has no room for the 128-bit UUID arc; decoding must
  // then fail and not cut the arc.
  static const Shape* arcList = arena.SliceOf(shapes::Uint64());
  // Some rows hang on arithmetic. REAL 90 01 01 is 1 * 8^1 = 8, and 84 00 01 has a scale factor of
  // one bit, 1 * 2^1 = 2. Segments 0F and F0 with four unused bits join to twelve bits. For
  // 2.(2^64 - 1) the first subidentifier is 2^64 + 79, more than 64 bits, although the arc itself
  // fits once 80 is taken off.
  return {
      {"bool nonzero", predefined::BOOLEAN(), shapes::Bool(), "010105", Value::Bool(true)},
      {"bool long", predefined::BOOLEAN(), shapes::Bool(), "0102FFFF", std::nullopt, "Invalid length"},
      {"bool indefinite", predefined::BOOLEAN(), shapes::Bool(), "0180FF0000", std::nullopt, "Invalid length"},
      {"null long", predefined::NULL_TYPE(), shapes::Null(), "050100", std::nullopt, "Invalid length"},
      {"int empty", integer, shapes::Int64(), "0200", Value::Int(0)},
      {"int non-minimal", integer, shapes::Int64(), "0203000005", Value::Int(5)},
      {"int indefinite", integer, shapes::Int64(), "0280050000", std::nullopt, indefPrim},
      {"int short", integer, shapes::Int64(), "02050102", std::nullopt, "Underflow of buffer"},
      {"enum too long", make<EnumeratedType>(), shapes::Int64(), "0A06010203040506", std::nullopt,
       "Invalid length: ENUMERATED length must be 0~5"},
      {"enum indefinite", make<EnumeratedType>(), shapes::Int64(), "0A80", std::nullopt,
       "Invalid length: ENUMERATED length must be 0~5"},
      // A type without an extension marker has no enumerators beyond its own.
      {"enum unknown", fourColours, shapes::Enumerated(), "0A0109", std::nullopt, notEnumerator},
      {"enum unknown into an integer", fourColours, shapes::Int64(), "0A0109", std::nullopt, notEnumerator},
      {"enum unknown long form", fourColours, shapes::Int64(), "0A03000009", std::nullopt, notEnumerator},
      {"enum non-minimal known", fourColours, shapes::Int64(), "0A020003", Value::Int(3)},
      {"real base 8", real, shapes::Float64(), "0903900101", Value::Float(8.0)},
      {"real scaled", real, shapes::Float64(), "0903840001", Value::Float(2.0)},
      {"real base 11", real, shapes::Float64(), "0903B00101", std::nullopt, "invalid base encoding"},
      {"real decimal to float", real, shapes::Float64(), "090803" + hexOf("125.E-1"), Value::Float(12.5)},
      {"real indefinite", real, shapes::Float64(), "0980", std::nullopt, indefPrim},
      {"bits extended to Lmin", bits8, shapes::BitString(), "03020780", Value::Bits({{0x80}, 0})},
      {"bits no unused octet", bits, shapes::BitString(), "0300", std::nullopt,
       "Invalid length: BIT STRING without its unused-bits octet"},
      {"bits indefinite primitive", bits, shapes::BitString(), "038000AA0000", std::nullopt, indefPrim},
      {"bits unused 8", bits, shapes::BitString(), "030208FF", std::nullopt, "Invalid BIT STRING"},
      {"bits empty with unused", bits, shapes::BitString(), "030103", std::nullopt, "Invalid BIT STRING"},
      {"bits segments", bits, shapes::BitString(), "2380 0302000F 030204F0 0000", Value::Bits({{0x0F, 0xF0}, 4})},
      {"bits nested segments", bits, shapes::BitString(), "2380 2380030200AA0000 030100 0000",
       Value::Bits({{0xAA}, 0})},
      {"bits segment of another type", bits, shapes::BitString(), "2380040100 0000", std::nullopt, "Invalid tag"},
      {"octets segments definite", octets, shapes::OctetString(), "240804024142 04024344", Value::Bytes({0x41, 0x42, 0x43, 0x44})},
      {"octets nested segments", octets, shapes::OctetString(), "2480 2406 040141 040142 040143 0000",
       Value::Bytes({0x41, 0x42, 0x43})},
      {"octets segment past end", octets, shapes::OctetString(), "2403040241420000", std::nullopt, "Invalid length"},
      {"octets eoc with length", octets, shapes::OctetString(), "2480040141 0001", std::nullopt, "Invalid length"},
      {"octets eoc missing", octets, shapes::OctetString(), "2480040141", std::nullopt, "Underflow of buffer"},
      {"octets eoc in definite", octets, shapes::OctetString(), "24040000 0000", std::nullopt, "Invalid tag"},
      {"octets indefinite segment", octets, shapes::OctetString(), "248004804100000000", std::nullopt, indefPrim},
      {"octets indefinite primitive", octets, shapes::OctetString(), "0480410000", std::nullopt, indefPrim},
      {"octets huge", octets, shapes::OctetString(), "04887FFFFFFFFFFFFFFF41", std::nullopt, "Underflow of buffer"},
      {"octets 2^63", octets, shapes::OctetString(), "04888000000000000000", std::nullopt, "Invalid length: length does not fit"},
      {"octets nine length octets", octets, shapes::OctetString(), "0489010000000000000000", std::nullopt,
       "Invalid length: length does not fit"},
      {"octets reserved length", octets, shapes::OctetString(), "04FF", std::nullopt, "Invalid length: reserved"},
      {"string segments", printable, shapes::String(), "3380130141130142 0000", Value::Text("AB")},
      {"string segment of octets", printable, shapes::String(), "3380040141 0000", std::nullopt, "Invalid tag"},
      // BMPString and UniversalString contents must be whole characters of a text;
      // segments may cut a character.
      {"bmp segments", bmp, shapes::String(), "3E80 1E0100 1E024120 1E01AC 0000", Value::Text("A\xE2\x82\xAC")},
      {"bmp odd length", bmp, shapes::String(), "1E03004100", std::nullopt,
       "Invalid BMPString: 3 contents octets are not whole characters of 2 octets"},
      {"bmp segments of odd length", bmp, shapes::String(), "3E80 1E0100 1E024100 0000", std::nullopt,
       "Invalid BMPString: 3 contents octets are not whole characters of 2 octets"},
      {"bmp surrogate half", bmp, shapes::String(), "1E040041D83D", std::nullopt,
       "Invalid BMPString: the character U+D83D at octet 2 is a surrogate half"},
      {"universal not whole", universal, shapes::String(), "1C06000000410000", std::nullopt,
       "Invalid UniversalString: 6 contents octets are not whole characters of 4 octets"},
      {"universal beyond U+10FFFF", universal, shapes::String(), "1C0400110000", std::nullopt,
       "Invalid UniversalString: the character 0x00110000 at octet 0 is beyond U+10FFFF"},
      {"universal surrogate half", universal, shapes::String(), "1C040000DFFF", std::nullopt,
       "Invalid UniversalString: the character U+DFFF at octet 0 is a surrogate half"},
      {"oid 2.100.3", predefined::OBJECT_IDENTIFIER(), shapes::ObjectId(), "0603813403", Value::Oid({2, 100, 3})},
      {"oid 0.39", predefined::OBJECT_IDENTIFIER(), shapes::ObjectId(), "060127", Value::Oid({0, 39})},
      {"oid 1.0", predefined::OBJECT_IDENTIFIER(), shapes::ObjectId(), "060128", Value::Oid({1, 0})},
      {"oid UUID arc into 64-bit arcs", predefined::OBJECT_IDENTIFIER(), arcList, kUuidOid, std::nullopt,
       "arc 2 (" + std::string(kUuid) + ") of the object identifier does not fit a value of shape uint64"},
      {"oid 2.(2^64 - 1) into 64-bit arcs", predefined::OBJECT_IDENTIFIER(), shapes::ObjectId(),
       "060A82" "8080808080808080" "4F", Value::Oid({2, UINT64_MAX})},
      {"oid indefinite", predefined::OBJECT_IDENTIFIER(), shapes::ObjectId(), "06802800 00", std::nullopt, indefPrim},
      {"oid unfinished last arc", predefined::OBJECT_IDENTIFIER(), shapes::ObjectId(), "06022A86", std::nullopt,
       "Invalid OBJECT IDENTIFIER: the contents end inside a subidentifier"},
      {"relative oid unfinished last arc", predefined::RELATIVE_OID(), shapes::ObjectId(), "0D020581", std::nullopt,
       "Invalid RELATIVE-OID: the contents end inside a subidentifier"},
      {"utc with blanks", predefined::UTC_TIME(), shapes::Time(), "170F20" + hexOf("200102030405Z") + "20",
       Value::OfTime(Time::FromCivil(2020, 1, 2, 3, 4, 5))},
      {"generalized indefinite", predefined::GENERALIZED_TIME(), shapes::Time(), "1880", std::nullopt, indefPrim},
      {"generalized local", predefined::GENERALIZED_TIME(), shapes::Time(), "1810" + hexOf("20240101120000.5"),
       Value::OfTime(Time::LocalCivil(2024, 1, 1, 12, 0, 0, 500000000))},
      {"utc without a zone", predefined::UTC_TIME(), shapes::Time(), "170C" + hexOf("240101120000"), std::nullopt,
       "tessel: cannot parse time"},
  };
}

TEST(BerPrimitiveTest, Decoding) {
  for (const DecodeCase& c : decodeCases()) {
    SCOPED_TRACE(c.name);
    Error err;
    // Blanks in the hex strings only set the segments apart for the reader and are not part of the
    // input.
    Value got = berDecode(c.hex, *c.type, c.shape, &err);
    // A case with a wanted value must decode without an error; one without must fail.
    if (c.want) {
      ASSERT_FALSE(err) << err.Message();
      EXPECT_TRUE(got == *c.want);
    } else {
      ASSERT_TRUE(err);
      // rfind from position 0 can match only at the start, so this tests that the message begins
      // with the expected text.
      EXPECT_EQ(err.Message().rfind(c.error, 0), 0u) << err.Message();
    }
  }
}

// Every target gets the exact number or an error: a host's machine integer
// takes what fits its width and sign, BigInt and Integer take anything, and
// an Integer switches to a BigInt only beyond 64 bits.
TEST(BerPrimitiveTest, IntegerTargetsTakeTheExactNumberOrFail) {
  // The leading octet 40 is 2^6 and eight zero octets follow, 2^6 * 2^64 = 2^70.
  const std::string p70 = "0209400000000000000000";        // 2^70
  // The leading 00 keeps the number positive; without it eight FF octets would mean -1.
  const std::string u64max = "020900FFFFFFFFFFFFFFFF";      // 2^64 - 1
  // The same octets appear with several shapes, so the table shows where the target and not the
  // input decides the outcome. Leading octets that only repeat the sign do not count against the
  // width: ten octets holding 5 still fit an Int8.
  const struct {
    std::string hex;
    const Shape* shape;
    const char* want;   // the number in decimal, or nullptr when it does not fit
    bool big = false;   // whether an Integer target holds a BigInt
  } cases[] = {
      {p70, shapes::Integer(), "1180591620717411303424", true},
      {p70, shapes::BigInt(), "1180591620717411303424"},
      {p70, shapes::Int64(), nullptr},
      {p70, shapes::Uint64(), nullptr},
      {u64max, shapes::Uint64(), "18446744073709551615"},
      {u64max, shapes::Uint(), "18446744073709551615"},
      {u64max, shapes::Integer(), "18446744073709551615", true},
      {u64max, shapes::Int64(), nullptr},
      {"0209FF0000000000000000", shapes::BigInt(), "-18446744073709551616"},
      {"0209FF8000000000000000", shapes::Integer(), "-9223372036854775808"},  // redundant sign octet
      {"020A00000000000000000005", shapes::Int8(), "5"},
      {"0200", shapes::BigInt(), "0"},
      {"0202012C", shapes::Int8(), nullptr},  // 300
      {"0202012C", shapes::Uint16(), "300"},
      {"02020080", shapes::Int8(), nullptr},  // 128
      {"020180", shapes::Int8(), "-128"},
      {"0201FF", shapes::Uint32(), nullptr},  // -1
      {"020500FFFFFFFF", shapes::Uint32(), "4294967295"},
      {"02050100000000", shapes::Uint32(), nullptr},
      {"0208FF7FFFFFFFFFFFFF", shapes::Int64(), "-36028797018963969"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hex + " into " + c.shape->name);
    Error err;
    Value got = berDecode(c.hex, *predefined::INTEGER(), c.shape, &err);
    if (!c.want) {
      ASSERT_TRUE(err);
      // The message has to name the shape, so an error for some other reason does not pass as a
      // refusal for size.
      EXPECT_NE(err.Message().find("does not fit a value of shape " + c.shape->name), std::string::npos)
          << err.Message();
      continue;
    }
    ASSERT_FALSE(err) << err.Message();
    // Compared as BigInt, so the check does not depend on how the target stores the number.
    EXPECT_EQ(got.ToBig(), BigInt(c.want));
    // A BigInt target is big even for 0. An Integer target is big for 2^64 - 1, which is over the
    // signed 64-bit range, but not for -2^63, although that arrives in nine octets.
    EXPECT_EQ(got.IsBig(), c.big || c.shape == shapes::BigInt());
  }
}

TEST(BerPrimitiveTest, DecimalTargetOfReal) {
  Error err;
  // The length 08 covers the header octet 03 and the seven characters of 125.E-1.
  Value d = berDecode("090803" + hexOf("125.E-1"), *predefined::REAL(), shapes::Decimal(), &err);
  ASSERT_FALSE(err) << err.Message();
  // The decimal target keeps the coefficient and exponent as sent, where a float target gives
  // 12.5. The inner parentheses keep the comma in the braces from splitting the macro's arguments.
  EXPECT_EQ(d.AsDecimal(), (Decimal{125, -1}));
}

TEST(BerPrimitiveTest, EnumeratedTargetLearnsItsPosition) {
  auto type = make<EnumeratedType>();
  type->SetRootEnumeration({{"red", 5}, {"green", 9}});
  Error err;
  Value v = berDecode("0A0109", *type, shapes::Enumerated(), &err);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(v.AsInt(), 9);
  // The wire carries the number 9; the position comes from the type's list, where green is second
  // and so has position 1.
  EXPECT_EQ(v.Ordinal(), 1);
}

// A number the enumeration does not know (from a later version of an
// extensible type) is kept and written back under BER; PER, which writes
// positions, refuses it with an error instead of writing another enumerator.
TEST(BerPrimitiveTest, UnknownEnumeratorIsKeptButHasNoPerEncoding) {
  auto type = make<EnumeratedType>();
  type->SetRootEnumeration({{"red", 0}, {"green", 1}});
  // The extension marker is what makes the unknown number 3 acceptable here; a type without one
  // refuses such a number while decoding.
  type->SetExtensible(true);
  type->SetExtensionEnumeration({{"violet", 10}});
  // Called after both lists and the marker are set, since what it derives depends on them.
  type->updateDerived();
  Error err;
  Value v = berDecode("0A0103", *type, shapes::Enumerated(), &err);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(v.AsInt(), 3);
  // The number alone is enough for DER, so the value goes out as it came in.
  EXPECT_EQ(berHex(v, *type, DER), "0A0103");
  // Both PER variants write the position of an enumerator, and 3 has none in this type.
  for (std::uint8_t rules : {UPER, APER}) {
    auto [buffer, aerr] = AllocateBuffer(0, rules);
    ASSERT_FALSE(aerr);
    Error perr = EncodeValue(*buffer, v, *type);
    ASSERT_TRUE(perr);
    // The text is the encoder's complaint that the value has no position to write; checking it
    // separates this refusal from an unrelated failure.
    EXPECT_NE(perr.Message().find("Ordinal() method is not found"), std::string::npos) << perr.Message();
  }
}

// What BMPString and UniversalString cannot carry is refused on encoding.
TEST(BerPrimitiveTest, TextsABmpOrUniversalStringCannotCarryAreRefused) {
  for (std::uint8_t rules : {BER, CER, DER}) {
    // U+1F600 is beyond the 16 bits of a BMPString character, while a UniversalString holds it as
    // 00 01 F6 00.
    EXPECT_EQ(berHex(Value::Text("A\xF0\x9F\x98\x80"), *make<BMPStringType>(), rules),
              "ERR: BMPString cannot hold the character U+1F600 (only U+0000..U+FFFF)");
    // Octet 1 is counted from zero: the a at octet 0 is good, and FF cannot occur in UTF-8.
    EXPECT_EQ(berHex(Value::Text("a\xFF"), *make<BMPStringType>(), rules),
              "ERR: invalid UTF-8 in character string at octet 1");
    // ED A0 80 has the form of a three-octet character but would be the surrogate half U+D800,
    // which UTF-8 does not allow.
    EXPECT_EQ(berHex(Value::Text("a\xED\xA0\x80"), *make<UniversalStringType>(), rules),
              "ERR: invalid UTF-8 in character string at octet 1");
  }
}

// A BMPString decoded from DER is a UTF-8 text that PER writes as 16-bit
// characters.
TEST(BerPrimitiveTest, BmpStringFromDerConvertsToPer) {
  auto bmp = make<BMPStringType>();
  bmp->updateDerived();
  Error err;
  // The length 0E counts octets, fourteen for seven characters of two octets each.
  Value v = berDecode("1E0E03A9006D006500670061002020AC", *bmp, shapes::String(), &err);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(v.Str(), "\xCE\xA9" "mega \xE2\x82\xAC");
  auto [buffer, aerr] = AllocateBuffer(0, UPER);
  ASSERT_FALSE(aerr);
  ASSERT_FALSE(EncodeValue(*buffer, v, *bmp));
  // PER counts characters where BER counts octets, so the length is 07 and not 0E; the character
  // octets after it are the same.
  EXPECT_EQ(toHex(std::vector<std::uint8_t>(buffer->Array().begin(), buffer->Array().end())),
            "0703A9006D006500670061002020AC");
}

TEST(BerPrimitiveTest, TimeParseErrorsArePassedOn) {
  Error err;
  // The header is well formed and its length 03 is right, so the error can come only from the text
  // of the time.
  berDecode("1703" + hexOf("abc"), *predefined::UTC_TIME(), shapes::Time(), &err);
  EXPECT_TRUE(err);
  berDecode("1803" + hexOf("abc"), *predefined::GENERALIZED_TIME(), shapes::Time(), &err);
  EXPECT_TRUE(err);
}

// CER segmentation of long strings.

std::string repeatHex(const std::string& octet, std::size_t n) {
  // The unit may be longer than one octet: the BMPString case below repeats "0041" to build whole
  // characters.
  std::string s;
  s.reserve(octet.size() * n);
  for (std::size_t i = 0; i < n; ++i) s += octet;
  return s;
}

TEST(BerPrimitiveTest, CerSegmentsLongStrings) {
  auto octetType = predefined::OCTET_STRING();
  auto bitType = make<BitStringType>();
  auto printable = make<PrintableStringType>();
  const std::string a = "41";
  struct Case {
    const char* name;
    TypePtr type;
    Value value;
    std::string cer;
  };
  // The long form is an indefinite-length element with primitive segments and a closing 0000. 2500
  // octets split into 1000, 1000 and 500. In a BIT STRING the unused-bits octet takes one place of
  // each segment, so 1000 octets of bits split into 999 and 1, and the last segment alone names
  // unused bits: 03 02 01 40.
  const std::vector<Case> cases = {
      {"octets 999", octetType, Value::Bytes(OctetString(999, 0x41)), "048203E7" + repeatHex(a, 999)},
      {"octets 1000", octetType, Value::Bytes(OctetString(1000, 0x41)),
       "2480048203E8" + repeatHex(a, 1000) + "0000"},
      {"octets 2500", octetType, Value::Bytes(OctetString(2500, 0x41)),
       "2480048203E8" + repeatHex(a, 1000) + "048203E8" + repeatHex(a, 1000) + "048201F4" +
           repeatHex(a, 500) + "0000"},
      {"bits 998", bitType, Value::Bits({OctetString(998, 0x41), 0}), "038203E700" + repeatHex(a, 998)},
      {"bits 999", bitType, Value::Bits({OctetString(999, 0x41), 3}),
       "2380038203E803" + repeatHex(a, 998) + "40" + "0000"},
      {"bits 1000", bitType, Value::Bits({OctetString(1000, 0x41), 1}),
       "2380038203E800" + repeatHex(a, 999) + "03020140" + "0000"},
      {"printable 1500", printable, Value::Text(std::string(1500, 'A')),
       "3380138203E8" + repeatHex(a, 1000) + "138201F4" + repeatHex(a, 500) + "0000"},
      // Segments count octets: 500 characters of UCS-2 fill one.
      {"bmp 600", make<BMPStringType>(), Value::Text(std::string(600, 'A')),
       "3E801E8203E8" + repeatHex("0041", 500) + "1E81C8" + repeatHex("0041", 100) + "0000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(berHex(c.value, *c.type, CER), c.cer);
    // BER and DER keep every length primitive.
    const std::string der = berHex(c.value, *c.type, DER);
    // 20 is the constructed flag of the identifier octet, and it must be clear.
    EXPECT_EQ(fromHex(der)[0] & 0x20, 0);
    EXPECT_EQ(berHex(c.value, *c.type, BER), der);
    Error err;
    // Reads the segmented form back, which checks that the decoder joins segments as the encoder
    // cut them.
    Value back = berDecode(c.cer, *c.type, c.value.shape(), &err);
    ASSERT_FALSE(err) << err.Message();
    Value want = c.value;
    // Some bit strings here have ones among their unused bits: 41 with one unused bit is written
    // as 40. The copy is cleaned the same way before it is compared.
    if (want.named() == Named::BitString) want.AsBitString().ClearUnusedBits();
    EXPECT_TRUE(back == want);
  }
}

TEST(BerPrimitiveTest, DeeplyNestedSegmentsHitTheDepthLimit) {
  struct Case {
    // A constructed string tag followed by 80, the indefinite length. Each one opens a level
    // inside the one before.
    const char* open;
    TypePtr type;
    const Shape* shape;
  };
  const std::vector<Case> cases = {
      {"2480", predefined::OCTET_STRING(), shapes::OctetString()},
      {"2380", make<BitStringType>(), shapes::BitString()},
      {"3380", make<PrintableStringType>(), shapes::String()},
  };
  for (const Case& c : cases) {
    std::string hex;
    // Nothing is ever closed, and the nesting goes far enough that the depth limit must stop the
    // decoder before the input runs out.
    for (int i = 0; i < 10000; ++i) hex += c.open;
    const char* name = c.open;
    const AsnType* type = c.type.get();
    const Shape* shape = c.shape;
    Error err;
    berDecode(hex, *type, shape, &err);
    ASSERT_TRUE(err) << name;
    // Checks the kind of error, because running out of input would be an error as well and would
    // say nothing about the limit.
    EXPECT_TRUE(err.Is(ErrorKind::DepthLimit)) << name << ": " << err.Message();
  }
}

// These segments lie side by side and not inside one another, so their number must not count
// towards the depth limit that the test above runs into.
TEST(BerPrimitiveTest, ManyEmptySegmentsStayBounded) {
  // Each empty segment costs two octets of input, so the work is linear.
  std::string hex = "2480" + repeatHex("0400", 50000) + "0000";
  Error err;
  Value v = berDecode(hex, *predefined::OCTET_STRING(), shapes::OctetString(), &err);
  ASSERT_FALSE(err) << err.Message();
  // Fifty thousand empty segments join to an empty string, and that is a valid value, not an
  // error.
  EXPECT_TRUE(v.AsBytes().empty());
}

TEST(BerPrimitiveTest, ValuesOfAnotherShapeAreRefused) {
  // A value that does not suit the type must end in an error message and not in octets. The
  // wording is left open and only the "ERR: " in front is checked.
  EXPECT_EQ(berHex(Value::Text("x"), *predefined::INTEGER(), BER).rfind("ERR: ", 0), 0u);
  EXPECT_EQ(berHex(Value::Int(1), *predefined::BOOLEAN(), BER).rfind("ERR: ", 0), 0u);
  // The shape is right here but the value contradicts itself: three unused bits with no octet to
  // hold them.
  EXPECT_EQ(berHex(Value::Bits({{}, 3}), *make<BitStringType>(), BER).rfind("ERR: ", 0), 0u);
}

}  // namespace
}  // namespace tessel
