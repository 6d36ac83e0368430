// PER encodings of the simple types, both variants: exact bits, round trips,
// verbose events and malformed input.
#include <gtest/gtest.h>

#include <functional>

#include "runtime/dispatch/dispatch.hpp"
#include "runtime/model/descriptors.hpp"
#include "runtime/codec/per/per_test_util.hpp"

namespace tessel {
namespace {

using pertest::bitText;
using pertest::fromHex;
using pertest::perBits;
using pertest::perDecode;
using pertest::perHex;
using pertest::perRules;
using pertest::toHex;

// A missing bound is left unset, which stands for MIN or MAX. The bounds are long, so a test that
// passes INT64_MAX relies on a 64-bit long; wider bounds are set from decimal text instead.
std::shared_ptr<IntegerType> integer(std::optional<long> lo, std::optional<long> hi, bool ext = false) {
  auto t = make<IntegerType>();
  if (lo) t->SetBmin(BigInt(*lo));
  if (hi) t->SetBmax(BigInt(*hi));
  t->SetExtensible(ext);
  return t;
}

// updateDerived comes last, once the size bounds and the extension mark are in place. Types made
// without this helper call it themselves where a test needs it.
template <class T>
std::shared_ptr<T> sized(std::optional<std::int64_t> lo, std::optional<std::int64_t> hi, bool ext = false) {
  auto t = make<T>();
  t->SetLmin(lo);
  t->SetLmax(hi);
  t->SetExtensible(ext);
  t->updateDerived();
  return t;
}

// Bits written after `prefix` one-bits, the prefix and any padding included.
std::string bitsAfter(int prefix, const Value& v, const AsnType& type, bool aligned) {
  // Writes through the codec directly and reads up to Position without a Flip. perBits starts on
  // an octet boundary, where leading padding cannot show; a prefix of one bit makes it visible.
  BitBuffer buf(0, perRules(aligned), aligned);
  for (int i = 0; i < prefix; ++i) EXPECT_FALSE(buf.putBit(true));
  TraceStack stack;
  PerCodec codec(buf, &stack, false, codings());
  if (Error e = codec.encode(v, &type)) return "ERR: " + e.Message();
  return bitText(buf.data(), buf.Position);
}

// hex hides how many bits of the last octet were written, so short encodings are checked through
// bits: TRUE is "80" as hex but "1" as bits.
struct Case {
  std::string name;
  TypePtr type;
  Value value;
  bool aligned;
  std::string hex;   // expected encoding (or "ERR: ..."), empty to skip
  std::string bits;  // expected bits without padding, empty to skip
};

// Encodes, compares, decodes into a value of the same shape and compares again.
void checkCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + (c.aligned ? " (aligned)" : " (unaligned)"));
    // Encoded even when no hex is expected, because the round trip below needs it as input.
    const std::string hex = perHex(c.value, *c.type, c.aligned);
    if (!c.hex.empty()) {
      EXPECT_EQ(hex, c.hex);
    }
    if (!c.bits.empty()) {
      EXPECT_EQ(perBits(c.value, *c.type, c.aligned), c.bits);
    }
    // An expected error text has been compared by now and cannot be decoded. "R" is not a hex
    // digit, so an encoding cannot be mistaken for an error.
    if (hex.rfind("ERR", 0) == 0) continue;
    Error err;
    // Decoding into the shape of the original keeps the comparison fair: a BigInt comes back as a
    // BigInt, a pointer-free integer as an integer.
    Value back = perDecode(hex, *c.type, c.value.shape(), c.aligned, &err);
    ASSERT_FALSE(err) << err.Message();
    EXPECT_TRUE(back == c.value) << "decoded value differs";
  }
}

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// unused counts the low bits of the last octet that do not belong to the value: {0xAB, 0xCF} with
// 4 is the 12 bits ABC.
BitString bits(OctetString b, std::uint8_t unused) { return BitString{std::move(b), unused}; }

TEST(PerSimpleTest, BooleanNullAndIntegers) {
  auto u64 = [](std::uint64_t n) { return Value::Uint(n); };
  // 2^64 - 1 does not fit the long bounds of integer(), so the type is built by hand.
  auto fullU64 = make<IntegerType>();
  fullU64->SetBmin(BigInt(0));
  fullU64->SetBmax(BigInt("18446744073709551615"));
  // 2^64 values from a negative bound: offsets of 64 bits, unsigned values
  // near 2^64 out of range.
  auto shifted = make<IntegerType>();
  shifted->SetBmin(BigInt(-5));
  shifted->SetBmax(BigInt("18446744073709551610"));
  std::vector<Case> cases;
  for (bool al : {false, true}) {
    cases.push_back({"TRUE", predefined::BOOLEAN(), Value::Bool(true), al, "80", "1"});
    // NULL writes no bits. Its expected encoding would be an empty string, which means "skip", so
    // this row checks the round trip alone.
    cases.push_back({"NULL", predefined::NULL_TYPE(), Value::NullValue(), al, "", ""});
    // The same number carried as a signed integer, a BigInt and an unsigned integer must give the
    // same three bits.
    cases.push_back({"(0..7) 5", integer(0, 7), Value::Int(5), al, "A0", "101"});
    cases.push_back({"(0..7) 5 BigInt", integer(0, 7), Value::Big(5), al, "A0", "101"});
    cases.push_back({"(0..7) uint 5", integer(0, 7), u64(5), al, "A0", "101"});
    // The offset from the lower bound is 0, and it still takes one octet: length 01, contents 00.
    cases.push_back({"(1..MAX) 1", integer(1, std::nullopt), Value::Int(1), al, "0100", ""});
    cases.push_back({"(1..MAX) 1 BigInt", integer(1, std::nullopt), Value::Big(1), al, "0100", ""});
    cases.push_back({"unconstrained -129", predefined::INTEGER(), Value::Int(-129), al, "02FF7F", ""});
    // 2^100 is a 1 followed by 25 hex zeros, 26 digits in all, which makes 13 (0D) octets starting
    // with 10.
    cases.push_back({"unconstrained 2^100", predefined::INTEGER(), Value::Big(BigInt(1) << 100), al,
                     "0D1" + std::string(25, '0'), ""});
    // Unconstrained numbers are signed, so eight FF octets alone would mean -1. A leading 00 makes
    // it nine.
    cases.push_back({"unconstrained uint64 max", predefined::INTEGER(), u64(UINT64_MAX), al,
                     "0900FFFFFFFFFFFFFFFF", ""});
    // The type has an upper bound of 10 and no lower bound. The number goes out as a plain length
    // and contents, with no extension bit in front although the type is extensible.
    cases.push_back({"(..MAX, ext) no extension bit", integer(std::nullopt, 10, true), Value::Int(5), al, "0105", ""});
    // Extension bit 0, then 3 in the four bits that 11 values need.
    cases.push_back({"(0..10,...) 3", integer(0, 10, true), Value::Int(3), al, "", "00011"});
    cases.push_back({"(5..MAX,...) 2", integer(5, std::nullopt, true), Value::Int(2), al, "", ""});
    // Without an extension mark a number outside the bounds is refused, and the message quotes the
    // bounds.
    cases.push_back({"(0..7) 9", integer(0, 7), Value::Int(9), al, "ERR: Integer 9 is out of range: (0..7)", ""});
    cases.push_back({"(0..7) BigInt 9", integer(0, 7), Value::Big(9), al, "ERR: Integer 9 is out of range: (0..7)", ""});
    cases.push_back({"(5..MAX) 1", integer(5, std::nullopt), Value::Int(1), al,
                     "ERR: Integer 1 is out of range: (5..MAX)", ""});
    cases.push_back({"(5..MAX) BigInt 1", integer(5, std::nullopt), Value::Big(1), al,
                     "ERR: Integer 1 is out of range: (5..MAX)", ""});
    // Aligned, the octet count less one goes first in three bits: 8 octets give 111, padded to E0.
    // Unaligned, the offset simply fills 64 bits.
    cases.push_back({"(0..2^64-1) uint64 max", fullU64, u64(UINT64_MAX), al,
                     al ? "E0FFFFFFFFFFFFFFFF" : "FFFFFFFFFFFFFFFF", ""});
    // The aligned form uses as few octets as the number needs: count 1 is 000, padded to 00, then
    // 05. The unaligned field keeps its full width.
    cases.push_back({"(0..2^64-1) small int", fullU64, Value::Int(5), al, al ? "0005" : "0000000000000005", ""});
    // UINT64_MAX - 5 is the upper bound itself, and its offset from -5 is 2^64 - 1. The offset has
    // to be computed without wrapping through a signed 64-bit number.
    cases.push_back({"(-5..2^64-6) uint64 max in range", shifted, u64(UINT64_MAX - 5), al,
                     al ? "E0FFFFFFFFFFFFFFFF" : "FFFFFFFFFFFFFFFF", ""});
    cases.push_back({"(-5..2^64-6) -5", shifted, Value::Int(-5), al, al ? "0000" : "0000000000000000", ""});
    // One above the upper bound. Its offset would be 2^64, which wraps to 0 in 64 bits, so the
    // range check must come out right before the offset is used.
    cases.push_back({"(-5..2^64-6) uint64 above the range", shifted, u64(UINT64_MAX - 4), al,
                     "ERR: Integer 18446744073709551611 is out of range: (-5..18446744073709551610)", ""});
    cases.push_back({"(-5..2^64-6) -6", shifted, Value::Int(-6), al,
                     "ERR: Integer -6 is out of range: (-5..18446744073709551610)", ""});
    // Integer values: 64-bit numbers inline, BigInts beyond.
    cases.push_back({"(0..2^64-1) Integer max", fullU64, Value::Integer(BigInt(UINT64_MAX)), al,
                     al ? "E0FFFFFFFFFFFFFFFF" : "FFFFFFFFFFFFFFFF", ""});
    cases.push_back({"(0..2^64-1) Integer 5", fullU64, Value::Integer(5), al, al ? "0005" : "0000000000000005", ""});
    // 2^70 has its single one-bit in the ninth octet from the right, as 40; the top bit is free,
    // so no leading 00 is needed.
    cases.push_back({"unconstrained Integer 2^70", predefined::INTEGER(), Value::Integer(BigInt(1) << 70), al,
                     "09400000000000000000", ""});
    // The offset is 2^70 - 1: 3F and eight FF octets.
    cases.push_back({"(1..MAX) Integer 2^70", integer(1, std::nullopt), Value::Integer(BigInt(1) << 70), al,
                     "093FFFFFFFFFFFFFFFFF", ""});
    // The value needs more than a signed 64-bit number, but its offset 2^63 - 1 does not and takes
    // eight octets.
    cases.push_back({"(1..MAX) Integer 2^63", integer(1, std::nullopt), Value::Integer(BigInt(1) << 63), al,
                     "087FFFFFFFFFFFFFFF", ""});
    // 2^64 - 6 less -5 is 2^64 - 1, which fills eight octets. The offset is unsigned, so no ninth
    // octet is added.
    cases.push_back({"(-5..MAX) Integer 2^64 - 6", integer(-5, std::nullopt), Value::Integer(BigInt(UINT64_MAX) - 5), al,
                     "08FFFFFFFFFFFFFFFF", ""});
    // 2^2100 takes 263 octets, 10 and then 262 zero octets. 263 is 0107, beyond a one-octet
    // length, and is written as 8107.
    cases.push_back({"(0..MAX) 2^2100, more than 255 octets", integer(0, std::nullopt),
                     Value::Big(BigInt(1) << 2100), al, "8107" "10" + std::string(2 * 262, '0'), ""});
  }
  // (0..10, ...) 11: extension bit 1, then the unconstrained number.
  cases.push_back({"(0..10,...) 11", integer(0, 10, true), Value::Int(11), false, "", "1" "00000001" "00001011"});
  // The single extension bit leaves the position off the octet boundary, so the aligned variant
  // pads seven bits before the length.
  cases.push_back({"(0..10,...) 11", integer(0, 10, true), Value::Int(11), true, "", "1" "0000000" "00000001" "00001011"});
  checkCases(cases);

  // (0..255) pads in the aligned variant only.
  EXPECT_EQ(bitsAfter(1, Value::Int(5), *integer(0, 255), true), "1" "0000000" "00000101");
  EXPECT_EQ(bitsAfter(1, Value::Int(5), *integer(0, 255), false), "1" "00000101");
  // An unsigned value is checked against (and quoted with) the true bounds,
  // also where they are negative.
  EXPECT_EQ(perHex(u64(9), *integer(-3, 3), false), "ERR: Integer 9 is out of range: (-3..3)");
  EXPECT_EQ(perHex(u64(0), *integer(-3, -1), false), "ERR: Integer 0 is out of range: (-3..-1)");
}

// Every target gets the exact number or an error, whichever form carried it:
// a host's machine integer takes what fits its width and sign, BigInt and
// Integer take anything (an Integer holds a BigInt only beyond 64 bits).
TEST(PerSimpleTest, IntegerTargetsTakeTheExactNumberOrFail) {
  auto fullU64 = make<IntegerType>();
  fullU64->SetBmin(BigInt(0));
  fullU64->SetBmax(BigInt("18446744073709551615"));
  auto unbounded = predefined::INTEGER();
  // The 63 one-bits of FFFFFFFFFFFFFFFE are the offset 2^63 - 1; adding the lower bound 1 gives
  // 2^63. An Integer target receives that number, while an Int64 target cannot hold it and fails.
  auto upTo63 = integer(1, INT64_MAX);  // 63 bits carry offsets one beyond the range
  // Rows repeat one encoding with different targets. For (0..1000), 4B00 starts with the ten bits
  // 0100101100, which is 300: it fits Int16 and fails for Int8. With the lower bound -9, the nine
  // octets 00FF..FF are the offset 2^64 - 1 and give 2^64 - 10.
  const struct {
    TypePtr type;
    std::string hex;  // unaligned
    const Shape* shape;
    const char* want;  // the number in decimal, or nullptr when it does not fit
  } cases[] = {
      {unbounded, "09400000000000000000", shapes::Integer(), "1180591620717411303424"},
      {unbounded, "09400000000000000000", shapes::BigInt(), "1180591620717411303424"},
      {unbounded, "09400000000000000000", shapes::Int64(), nullptr},
      {unbounded, "09400000000000000000", shapes::Uint64(), nullptr},
      {unbounded, "0900FFFFFFFFFFFFFFFF", shapes::Uint64(), "18446744073709551615"},
      {unbounded, "0900FFFFFFFFFFFFFFFF", shapes::Integer(), "18446744073709551615"},
      {unbounded, "0900FFFFFFFFFFFFFFFF", shapes::Int64(), nullptr},
      {unbounded, "098000000000000000FF", shapes::Integer(), "-2361183241434822606593"},
      {unbounded, "088000000000000000", shapes::Int64(), "-9223372036854775808"},
      {unbounded, "01FF", shapes::Uint32(), nullptr},
      {unbounded, "01FF", shapes::Int8(), "-1"},
      {fullU64, "FFFFFFFFFFFFFFFF", shapes::Uint64(), "18446744073709551615"},
      {fullU64, "FFFFFFFFFFFFFFFF", shapes::Integer(), "18446744073709551615"},
      {fullU64, "FFFFFFFFFFFFFFFF", shapes::Int64(), nullptr},
      {upTo63, "FFFFFFFFFFFFFFFE", shapes::Integer(), "9223372036854775808"},
      {upTo63, "FFFFFFFFFFFFFFFE", shapes::Int64(), nullptr},
      {integer(0, 1000), "4B00", shapes::Int16(), "300"},
      {integer(0, 1000), "4B00", shapes::Int8(), nullptr},
      {integer(0, std::nullopt), "08FFFFFFFFFFFFFFFF", shapes::Uint64(), "18446744073709551615"},
      {integer(0, std::nullopt), "08FFFFFFFFFFFFFFFF", shapes::Int64(), nullptr},
      {integer(-9, std::nullopt), "0900FFFFFFFFFFFFFFFF", shapes::Uint(), "18446744073709551606"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type->String() + " " + c.hex + " into " + c.shape->name);
    Error err;
    Value got = perDecode(c.hex, *c.type, c.shape, false, &err);
    if (!c.want) {
      ASSERT_TRUE(err);
      // Root() is the innermost error, without the decoding context wrapped around it, so its text
      // must start with "INTEGER " directly.
      EXPECT_EQ(err.Root().Message().rfind("INTEGER ", 0), 0u) << err.Message();
      EXPECT_NE(err.Message().find("does not fit a value of shape " + c.shape->name), std::string::npos)
          << err.Message();
      continue;
    }
    ASSERT_FALSE(err) << err.Message();
    EXPECT_EQ(got.ToBig(), BigInt(c.want));
    // A BigInt target holds a BigInt even for a small number. An Integer target does so only when
    // the number leaves the signed 64-bit range, so 2^64 - 1 counts as big there.
    EXPECT_EQ(got.IsBig(), c.shape == shapes::BigInt() ||
                               (c.shape == shapes::Integer() && !got.ToBig().fits_slong_p()));
  }
}

TEST(PerSimpleTest, Enumerated) {
  // Three root items take two index bits after the extension bit. Extension items are numbered
  // from 0 again and written as a normally small number.
  auto e = make<EnumeratedType>();
  e->SetRootEnumeration({{"a", 0}, {"b", 1}, {"c", 2}});
  e->SetExtensible(true);
  e->SetExtensionEnumeration({{"d", 10}, {"e", 11}});
  Shapes shapes;
  const Shape* colour = shapes.Enumerated("Colour");
  // The ordinal is the position over root and extension items together, counted from 0: "e" has
  // the number 11 and the position 4.
  auto en = [&](std::int64_t number, std::int32_t ordinal) {
    Value v(colour);
    v.SetEnum(number, ordinal);
    return v;
  };
  std::vector<Case> cases;
  for (bool al : {false, true}) {
    cases.push_back({"position 1", e, en(1, 1), al, "", "001"});
    // Position 4 lies behind the three root items, so extension index 1 is written: a 1 bit, then
    // 0 and 000001.
    cases.push_back({"position 4", e, en(11, 4), al, "", "1" "0000001"});
    // An ordinal of -1 means that the position is not known; the codec then finds it by the number
    // 11.
    cases.push_back({"position 4 from the descriptor", e, en(11, -1), al, "", "1" "0000001"});
    // A plain integer has no position to offer. 10 is found as "d", extension index 0.
    cases.push_back({"plain integer 10", e, Value::Int(10), al, "", "1" "0000000"});
    // 99 is in neither list, so no position can be found and the value is refused.
    cases.push_back({"unknown number", e, Value::Int(99), al, "ERR: Ordinal() method is not found in typeint64", ""});
  }
  checkCases(cases);

  // The decoded value carries its position.
  Value back = perDecode("81", *e, colour, false);  // 1 0000001
  EXPECT_EQ(back.AsInt(), 11);
  EXPECT_EQ(back.Ordinal(), 4);

  struct Bad {
    std::string hex, message;
  };
  // Two bits can hold index 3, but three items give only 0 to 2. The upper end quoted in the
  // messages is the count of items, 3 for the root and 2 for the extension, and is itself not a
  // valid index.
  const std::vector<Bad> bad = {
      {"60", "decode *runtime.EnumeratedType: Root enumeration index 3 is out of range: (0..3)"},  // 0 11
      {"82", "decode *runtime.EnumeratedType: Extension enumeration index 2 is out of range: (0..2)"},  // 1 0000010
  };
  for (const Bad& b : bad) {
    Error err;
    perDecode(b.hex, *e, colour, false, &err);
    EXPECT_EQ(err.Message(), b.message);
    // The "decode ..." text wraps the original error, which has to stay reachable as the cause.
    EXPECT_TRUE(err.Cause());
  }
  Error err;
  EXPECT_EQ(perDecode("40", *e, colour, false, &err).AsInt(), 2);  // 0 10: the last root index
  EXPECT_FALSE(err);
}

TEST(PerSimpleTest, BitAndOctetStrings) {
  // 12 bits with garbage in the unused tail; the value itself stays untouched.
  const Value b12 = Value::Bits(bits({0xAB, 0xCF}, 4));
  // 17 bits are two full octets and one bit, just past the 16 bits up to which a fixed size is
  // written without alignment.
  const Value b17 = Value::Bits(bits({0xAB, 0xCD, 0x80}, 7));
  const Value b12clean = Value::Bits(bits({0xAB, 0xC0}, 4));
  std::vector<Case> cases;
  for (bool al : {false, true}) {
    // A fixed size writes no length, just the contents.
    cases.push_back({"BIT STRING (SIZE(12))", sized<BitStringType>(12, 12), b12clean, al, "", "101010111100"});
    cases.push_back({"BIT STRING (SIZE(17))", sized<BitStringType>(17, 17), b17, al, "", "10101011110011011"});
    // 0..20 has 21 sizes, so the length 12 takes five bits, 01100. The aligned variant then pads
    // three bits before the contents.
    cases.push_back({"BIT STRING (SIZE(0..20))", sized<BitStringType>(0, 20), b12clean, al, "",
                     al ? "01100" "000" "101010111100" : "01100" "101010111100"});
    // The length counts bits, not octets: 03, then 101 with the last octet filled up.
    cases.push_back({"BIT STRING 3 bits", make<BitStringType>(), Value::Bits(bits({0xA0}, 5)), al, "03A0", ""});
    cases.push_back({"BIT STRING (SIZE(2)) 3 bits", sized<BitStringType>(2, 2), Value::Bits(bits({0xA0}, 5)), al,
                     "ERR: BIT STRING size 3 is out of range: (2..2)", ""});
    // Beyond the root of an extensible size comes a 1 bit, then a general length octet, as if
    // there were no size constraint. The aligned variant pads before that octet.
    cases.push_back({"BIT STRING (SIZE(2,...)) 3 bits", sized<BitStringType>(2, 2, true), Value::Bits(bits({0xA0}, 5)),
                     al, "", al ? "1" "0000000" "00000011" "101" : "1" "00000011" "101"});
    cases.push_back({"OCTET STRING (SIZE(2))", sized<OctetStringType>(2, 2), Value::Bytes({0x12, 0x34}), al, "1234", ""});
    // The length 0 takes three bits. The aligned variant pads to the octet even though no contents
    // follow.
    cases.push_back({"OCTET STRING (SIZE(0..5)) empty", sized<OctetStringType>(0, 5), Value::Bytes({}), al, "",
                     al ? "00000000" : "000"});
    cases.push_back({"OCTET STRING", predefined::OCTET_STRING(), Value::Bytes({1, 2, 3}), al, "03010203", ""});
    cases.push_back({"OCTET STRING (SIZE(2)) 4 octets", sized<OctetStringType>(2, 2), Value::Bytes({1, 2, 3, 4}), al,
                     "ERR: OCTET STRING size 4 is out of range: (2..2)", ""});
    // Three octets exceed the root 1..2 and take the extended form, while the row above without an
    // extension mark is refused.
    cases.push_back({"OCTET STRING (SIZE(1..2,...)) 3 octets", sized<OctetStringType>(1, 2, true),
                     Value::Bytes({1, 2, 3}), al, "", al ? "1" "0000000" "00000011" "000000010000001000000011"
                                                         : "1" "00000011" "000000010000001000000011"});
  }
  checkCases(cases);
  // Encoding reads only the used bits and leaves the value as it was.
  EXPECT_EQ(perBits(b12, *sized<BitStringType>(12, 12), false), "101010111100");
  // The four unused one-bits are still there: encoding did not clear them in the caller's value.
  EXPECT_EQ(b12.AsBitString().Bytes.back(), 0xCF);

  // Alignment of fixed sizes: SIZE(12) and SIZE(2) anywhere; SIZE(17) and SIZE(3) aligned.
  EXPECT_EQ(bitsAfter(1, b12clean, *sized<BitStringType>(12, 12), true), "1" "101010111100");
  // 17 bits exceed 16, so the aligned variant pads first; the 12 bits above do not. For octet
  // strings the same line runs between two octets, 16 bits, and three.
  EXPECT_EQ(bitsAfter(1, b17, *sized<BitStringType>(17, 17), true), "1" "0000000" "10101011110011011");
  EXPECT_EQ(bitsAfter(1, b17, *sized<BitStringType>(17, 17), false), "1" "10101011110011011");
  EXPECT_EQ(bitsAfter(1, Value::Bytes({0xFF, 0x00}), *sized<OctetStringType>(2, 2), true), "1" "1111111100000000");
  EXPECT_EQ(bitsAfter(1, Value::Bytes({0xFF, 0, 0}), *sized<OctetStringType>(3, 3), true),
            "1" "0000000" "111111110000000000000000");
  EXPECT_EQ(bitsAfter(1, Value::Bytes({0xFF, 0, 0}), *sized<OctetStringType>(3, 3), false),
            "1" "111111110000000000000000");
}

// A named-bit value is written in the smallest size that carries it and that
// its size constraint permits: its trailing 0 bits go, and 0 bits fill it up
// to the lower bound.
TEST(PerSimpleTest, NamedBitStringsGoInTheirSmallestPermittedSize) {
  // The named bits are what makes trailing 0 bits meaningless here. In a BIT STRING without them
  // the size is part of the value, and such a value is refused instead of trimmed.
  auto flags = [](std::optional<std::int64_t> lo, std::optional<std::int64_t> hi, bool ext = false) {
    auto t = sized<BitStringType>(lo, hi, ext);
    t->SetNamedBits({{"a", 0}, {"b", 1}, {"c", 2}});
    return t;
  };
  const Value a0 = Value::Bits(bits({0xA0}, 0));  // a and c set, then five 0 bits
  const Value ac = Value::Bits(bits({0xA0}, 5));  // '101'B
  struct NamedCase {
    // The decoded value has its own field because trimming and filling change the size: 8 bits in
    // may come back as 3, and 3 as 8.
    const char* name;
    TypePtr type;
    Value value;
    std::string uper, aper;
    Value decoded;
  };
  // SIZE(3..8) has six sizes, so the length takes three bits, counted from 3. Trimmed to 101, the
  // value gives 000 101, which is 14 unaligned and 00 A0 aligned. 80 trims to one bit and is
  // filled to 100, giving 10 unaligned.
  const std::vector<NamedCase> cases = {
      {"unconstrained", flags(std::nullopt, std::nullopt), a0, "03A0", "03A0", ac},
      {"no bit set", flags(std::nullopt, std::nullopt), Value::Bits(bits({0x00, 0x00}, 0)), "00", "00",
       Value::Bits(bits({}, 0))},
      {"SIZE(3..8)", flags(3, 8), a0, "14", "00A0", ac},
      {"SIZE(3..8) filled to the lower bound", flags(3, 8), Value::Bits(bits({0x80}, 0)), "10", "0080",
       Value::Bits(bits({0x80}, 5))},
      {"SIZE(8) filled", flags(8, 8), ac, "A0", "A0", a0},
      // Only the used bits count: the unused ones are not taken into the value.
      {"SIZE(8) filled over unused bits", flags(8, 8), Value::Bits(bits({0xBF}, 5)), "A0", "A0", a0},
      {"SIZE(8) cut from 16 bits", flags(8, 8), Value::Bits(bits({0xA0, 0x00}, 0)), "A0", "A0", a0},
      {"SIZE(1..2,...) beyond the root", flags(1, 2, true), a0, "81D0", "8003A0", ac},
  };
  for (const NamedCase& c : cases) {
    for (bool al : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (al ? " (aligned)" : " (unaligned)"));
      const std::string hex = perHex(c.value, *c.type, al);
      EXPECT_EQ(hex, al ? c.aper : c.uper);
      Error err;
      Value back = perDecode(hex, *c.type, shapes::BitString(), al, &err);
      ASSERT_FALSE(err) << err.Message();
      EXPECT_TRUE(back == c.decoded);
    }
  }
  // Beyond the upper bound once trimmed, a value is still out of range.
  EXPECT_EQ(perHex(Value::Bits(bits({0x00, 0x80}, 0)), *flags(3, 8), false),
            "ERR: BIT STRING size 9 is out of range: (3..8)");
}

TEST(PerSimpleTest, CharacterStrings) {
  auto ia5 = sized<IA5StringType>(4, 4);
  auto numeric = make<NumericStringType>();
  numeric->updateDerived();
  auto bmp = make<BMPStringType>();
  bmp->updateDerived();
  auto visible = sized<VisibleStringType>(std::nullopt, std::nullopt);
  // An alphabet of one character leaves nothing to tell apart, so a character takes 0 bits.
  auto oneChar = make<IA5StringType>();
  oneChar->SetPermittedAlphabets(std::vector<std::int32_t>{'x'});
  auto printableExt = sized<PrintableStringType>(1, 3, true);
  std::vector<Case> cases;
  for (bool al : {false, true}) {
    // The aligned variant rounds the seven bits of a character up to eight: "a" is 01100001 there
    // and 1100001 unaligned.
    cases.push_back({"IA5String (SIZE(4))", ia5, Value::Text("abcd"), al, "",
                     al ? "01100001011000100110001101100100" : "1100001110001011000111100100"});
    // Eleven characters need four bits each, and an index into the alphabet is written instead of
    // the character code. Space is 0 and "0" is 1, so "12" becomes 2 and 3.
    cases.push_back({"NumericString", numeric, Value::Text("12"), al, "0223", ""});
    cases.push_back({"NumericString space", numeric, Value::Text(" 0"), al, "0201", ""});
    // The host text is UTF-8, but the length counts characters: three octets of text are two
    // characters of 16 bits each.
    cases.push_back({"BMPString", bmp, Value::Text("A\xC3\xA9"), al, "02004100E9", ""});
    // Wider characters between ASCII ones keep their order.
    cases.push_back({"BMPString mixed", bmp, Value::Text("\xC3\xA9" "b\xE2\x82\xAC" "z"), al,
                     "0400E9006220AC007A", ""});
    cases.push_back({"VisibleString", visible, Value::Text("Hi"), al, "", al ? "000000100100100001101001" : "0000001010010001101001"});
    // Nothing but the length 3 is written, and the decoder has to rebuild "xxx" from it.
    cases.push_back({"one-character alphabet", oneChar, Value::Text("xxx"), al, "03", ""});
    cases.push_back({"PrintableString (SIZE(1..3,...)) long", printableExt, Value::Text("ABCD"), al, "", ""});
    cases.push_back({"IA5String (SIZE(4)) too short", ia5, Value::Text("abc"), al, "ERR: Size 3 is out of range: (4..4)", ""});
    // The message quotes the whole two-octet character, not its first octet.
    cases.push_back({"IA5String outside the alphabet", ia5, Value::Text("ab\xC3\xA9" "c"), al,
                     "ERR: character \"\xC3\xA9\" is not in the permitted alphabet", ""});
    // This type is not counted in characters: the length 6 is the octets of the UTF-8 text, one
    // more than its five characters.
    cases.push_back({"UTF8String", predefined::UTF8String(), Value::Text("h\xC3\xA9llo"), al, "0668C3A96C6C6F", ""});
    cases.push_back({"GeneralString", predefined::GeneralString(), Value::Text(""), al, "00", ""});
  }
  checkCases(cases);
  // Aligned IA5String (SIZE(4)): 4 x 8 > 16, so the characters start on an octet.
  EXPECT_EQ(bitsAfter(1, Value::Text("abcd"), *ia5, true), "1" "0000000" "01100001011000100110001101100100");
  // Invalid UTF-8 in a host string fails clearly.
  EXPECT_EQ(perHex(Value::Text("a\xFF"), *ia5, false), "ERR: invalid UTF-8 in character string at octet 1");
}

TEST(PerSimpleTest, TimesRealsAndObjectIdentifiers) {
  const Value when = Value::OfTime(Time::FromCivil(2024, 1, 2, 3, 4, 5));
  // The expected text comes from the type's own text encoder, so these rows check how PER packs it
  // and not the text itself.
  const std::string text = GeneralizedTimeType::encodeGeneralizedTime(when.AsTime()).value;
  // The length is taken as one octet, which holds as long as the text stays below 128 characters.
  std::string sevenBit = bitText(std::vector<std::uint8_t>{static_cast<std::uint8_t>(text.size())}.data(), 8);
  std::string ascii;
  for (char ch : text) {
    // Bits 6 down to 0: unaligned, a time character takes seven bits.
    for (int i = 6; i >= 0; --i) sevenBit += ((ch >> i) & 1) ? '1' : '0';
    ascii += toHex(reinterpret_cast<const std::uint8_t*>(&ch), 1);
  }
  const std::string lenHex = toHex(std::vector<std::uint8_t>{static_cast<std::uint8_t>(text.size())}.data(), 1);

  // Puts a one-octet length before contents that RealType computed, so it serves for contents
  // below 128 octets.
  auto realHex = [](const OctetString& c) {
    return toHex(std::vector<std::uint8_t>{static_cast<std::uint8_t>(c.size())}.data(), 1) + toHex(c.data(), c.size());
  };
  Decimal dec;
  dec.Coefficient = 12345;
  dec.Exponent = -2;
  std::vector<Case> cases;
  for (bool al : {false, true}) {
    // Aligned characters fill octets and compare well as hex. Unaligned ones are seven bits wide,
    // so the exact bits are compared.
    cases.push_back({"GeneralizedTime", predefined::GENERALIZED_TIME(), when, al, al ? lenHex + ascii : "",
                     al ? "" : sevenBit});
    cases.push_back({"UTCTime", predefined::UTC_TIME(), when, al, "", ""});
    // PER keeps the time's own zone; what its text cannot carry is refused.
    cases.push_back({"GeneralizedTime +0200", predefined::GENERALIZED_TIME(),
                     Value::OfTime(Time::FromCivil(2024, 1, 2, 3, 4, 5, 0, 7200)), al,
                     al ? "13" + toHex(reinterpret_cast<const std::uint8_t*>("20240102030405+0200"), 19) : "", ""});
    // A local time has no zone to write, so the text is the bare 14 digits and the length is 0E.
    cases.push_back({"GeneralizedTime local", predefined::GENERALIZED_TIME(),
                     Value::OfTime(Time::LocalCivil(2024, 1, 2, 3, 4, 5)), al,
                     al ? "0E" + toHex(reinterpret_cast<const std::uint8_t*>("20240102030405"), 14) : "", ""});
    cases.push_back({"GeneralizedTime year 10000", predefined::GENERALIZED_TIME(),
                     Value::OfTime(Time::FromCivil(10000, 1, 1, 0, 0, 0)), al,
                     "ERR: GeneralizedTime cannot hold the year 10000 (only 0..9999)", ""});
    cases.push_back({"UTCTime offset of 100 hours", predefined::UTC_TIME(),
                     Value::OfTime(Time::FromCivil(2024, 1, 5, 4, 0, 0).In(-100 * 3600)), al,
                     "ERR: time zone offset of -360000 seconds is 24 hours or more", ""});
    cases.push_back({"REAL 0.5", predefined::REAL(), Value::Float(0.5), al, realHex(RealType::float2bytes(0.5)), ""});
    cases.push_back({"REAL -1e300", predefined::REAL(), Value::Float(-1e300), al, realHex(RealType::float2bytes(-1e300)), ""});
    // Zero has no contents at all, just the length 00. Minus zero below needs a contents octet of
    // its own, 43, to keep its sign.
    cases.push_back({"REAL 0", predefined::REAL(), Value::Float(0), al, "00", ""});
    cases.push_back({"REAL -0", predefined::REAL(), Value::Float(-0.0), al, "0143", ""});
    cases.push_back({"REAL decimal", predefined::REAL(), Value::OfDecimal(dec), al,
                     realHex(RealType::decimal2bytes(dec).value), ""});
    // The first two arcs share one number, 40 * 1 + 2 = 42, which is 2A. The others go in groups
    // of seven bits with the top bit set on all but the last: 840 is 6 * 128 + 72, so 86 48.
    cases.push_back({"OID", predefined::OBJECT_IDENTIFIER(), Value::Oid({1, 2, 840, 113549}), al, "062A864886F70D", ""});
    // A relative identifier does not join its first two arcs: 8571 is 66 * 128 + 123, hence C2 7B,
    // then 03 and 02.
    cases.push_back({"RELATIVE-OID", predefined::RELATIVE_OID(), Value::Oid({8571, 3, 2}), al, "04C27B0302", ""});
    // Arcs beyond 64 bits come back exactly.
    Value uuid(shapes::ObjectId());
    // 2 and 25 join to 105, which is 69. The 128-bit arc then takes 19 groups of seven bits, 20
    // (14) octets together.
    uuid.SetBigArcs({2, 25, BigInt("329800735698586629295641978511506172918")});
    cases.push_back({"OID with a UUID arc", predefined::OBJECT_IDENTIFIER(), uuid, al,
                     "146983F09DA7EBCFDEE0C7A1A7B2C0948CC8F9D776", ""});
    Value wide(shapes::ObjectId());
    // 77 bits are exactly eleven groups of seven ones: ten FF octets and a final 7F, behind the
    // 05.
    wide.SetBigArcs({5, (BigInt(1) << 77) - 1});
    cases.push_back({"RELATIVE-OID of 77 bits", predefined::RELATIVE_OID(), wide, al, "0C05FFFFFFFFFFFFFFFFFFFF7F", ""});
    // Contents longer than the decoder reads on its stack.
    std::vector<std::uint64_t> many = {1, 2};
    // 2A and 68 arcs of two octets make 137 octets, past the one-octet length, so the length is
    // 8089. 300 is 2 * 128 + 44, hence 82 2C.
    many.insert(many.end(), 68, 300);
    std::string manyHex = "80892A";
    for (int i = 0; i < 68; ++i) manyHex += "822C";
    cases.push_back({"OID of 137 octets", predefined::OBJECT_IDENTIFIER(), Value::Oid(many), al, manyHex, ""});
  }
  checkCases(cases);
  // The time characters follow an unaligned length at any bit position.
  EXPECT_EQ(bitsAfter(1, when, *predefined::GENERALIZED_TIME(), false), "1" + sevenBit);
  Error err;
  // Fragmented contents are accepted.
  Value oid = perDecode("C1" + std::string(2 * 16384, '2') + "00", *predefined::OBJECT_IDENTIFIER(), shapes::ObjectId(),
                        false, &err);
  // One fragment of 16384 octets and the closing length 00. Each octet is 22, with the top bit
  // clear, so each ends an arc and the contents are complete.
  EXPECT_FALSE(err) << err.Message();
}

TEST(PerSimpleTest, EntryLooksThroughPointers) {
  Shapes shapes;
  // The local variable hides the namespace of the same name for plain use, but a name before :: is
  // looked up among namespaces and types, so both spellings work side by side.
  const Shape* ptr = shapes.PointerTo(shapes::Int64());
  Value p(ptr);
  p.Set(Value::Int(5));
  auto t = integer(0, 7);
  EXPECT_EQ(perBits(p, *t, false), "101");
  Error err;
  Value back = perDecode("A0", *t, ptr, false, &err);
  ASSERT_FALSE(err);
  // The target began without a value behind its pointer; decoding has to create one before it can
  // store the number.
  ASSERT_NE(back.Elem(), nullptr);
  EXPECT_EQ(back.Elem()->AsInt(), 5);

  // No type: nothing written, no error.
  BitBuffer buf(0, 3, false);
  TraceStack stack;
  PerCodec codec(buf, &stack, false, codings());
  EXPECT_FALSE(codec.encode(Value::Int(1), nullptr));
  EXPECT_EQ(buf.Position, 0);
}

TEST(PerSimpleTest, VerboseEvents) {
  {
    TraceStack stack;
    BitBuffer buf(0, 3, false);
    buf.SetVerbose(true);
    buf.SetTraceReaper(stack.reaper);
    PerCodec codec(buf, &stack, true, codings());
    ASSERT_FALSE(codec.encode(Value::Bool(true), predefined::BOOLEAN().get()));
    std::vector<std::string> got;
    for (const auto& ev : stack.reaper->Events()) got.push_back(ev.String());
    // Begin and end events are empty ranges that mark a position; the distance between them is the
    // one bit written.
    EXPECT_EQ(got, (std::vector<std::string>{"FIELD_BEGIN [0,0) BooleanType", "FIELD_END [1,1) BooleanType"}));
    const BitField& root = stack.reaper->Root();
    // The same events are also built into a tree: one field below the root, which spans the bit
    // and carries the value.
    ASSERT_EQ(root.SubFields.size(), 1u);
    const BitField& f = *root.SubFields[0];
    EXPECT_EQ(f.Start, 0);
    EXPECT_EQ(f.End, 1);
    ASSERT_TRUE(f.Value.has_value());
    EXPECT_TRUE(f.Value->AsBool());
  }
  {
    // 200 octets, aligned, starting after 3 bits.
    TraceStack stack;
    BitBuffer buf(0, 4, true);
    buf.SetVerbose(true);
    buf.SetTraceReaper(stack.reaper);
    // These three bits push the length off the octet boundary, so that the padding becomes part of
    // the trace.
    ASSERT_FALSE(buf.putBitsAsInt(0, 3, false));
    PerCodec codec(buf, &stack, true, codings());
    ASSERT_FALSE(codec.encode(Value::Bytes(OctetString(200, 0x5A)), predefined::OCTET_STRING().get()));
    std::vector<std::string> got;
    for (const auto& ev : stack.reaper->Events()) got.push_back(ev.String());
    // 200 needs a two-octet length. LENGTH_DET covers the five padding bits as well, 3 to 24, and
    // PAD follows it as a detail within that range. The contents run for 1600 bits, from 24 to
    // 1624.
    EXPECT_EQ(got, (std::vector<std::string>{"FIELD_BEGIN [3,3) OctetStringType", "LENGTH_DET [3,24) Length",
                                             "PAD [3,8) Padding (5 bits)", "CONTENT_BEGIN [24,24) Content",
                                             "CONTENT_END [1624,1624) Content", "FIELD_END [1624,1624) OctetStringType"}));
    // Each field and content event that was opened has been closed again.
    EXPECT_EQ(stack.reaper->OpenCount(), 0u);
  }
}

TEST(PerSimpleTest, MalformedInputFailsWithoutRunawayAllocation) {
  auto ia5Big = sized<IA5StringType>(0, 65535);
  ia5Big->updateDerived();
  auto ia5 = make<IA5StringType>();
  ia5->updateDerived();
  auto oneChar = make<IA5StringType>();
  // Characters of this type take no input, so the usual check of the length against what is left
  // cannot stop a huge count.
  oneChar->SetPermittedAlphabets(std::vector<std::int32_t>{'x'});
  auto bmp = make<BMPStringType>();
  bmp->updateDerived();
  auto universal = make<UniversalStringType>();
  universal->updateDerived();
  const std::string under = "Underflow of buffer";
  struct Bad {
    std::string name;
    TypePtr type;
    const Shape* shape;
    std::string hex;
    std::string root;  // the innermost message
  };
  // The short inputs announce far more than they hold: EA60 is 60000 octets with one left. For the
  // zero-width characters, 20 headers of C4 announce 20 * 65536 = 1310720 characters, and the
  // fixed limit of 1048576 is passed at the seventeenth. In 022A86 the last octet has its top bit
  // set, so an arc is left open.
  const std::vector<Bad> cases = {
      {"empty BOOLEAN", predefined::BOOLEAN(), shapes::Bool(), "", under},
      {"truncated INTEGER (0..65536)", integer(0, 65536), shapes::Int64(), "80", under},
      {"INTEGER length 16383", predefined::INTEGER(), shapes::Int64(), "BFFF00", under},
      {"BigInt length 16383", predefined::INTEGER(), shapes::BigInt(), "BFFF0000", under},
      {"OCTET STRING 16383 with 10 left", predefined::OCTET_STRING(), shapes::OctetString(), "BFFF00000000000000000000", under},
      {"OCTET STRING (SIZE(0..60000)) 60000 left 1", sized<OctetStringType>(0, 60000), shapes::OctetString(), "EA6000", under},
      {"BIT STRING 64K fragment", make<BitStringType>(), shapes::BitString(), "C400", under},
      {"IA5String 65535 chars, 10 octets", ia5Big, shapes::String(), "FFFF" + std::string(20, '0'), under},
      {"IA5String fragments", ia5, shapes::String(), "C4C4C4C4C4", under},
      {"zero-width characters", oneChar, shapes::String(), repeat("C4", 20),
       "more than 1048576 characters of zero width"},
      // Code points that no text holds are not turned into other characters.
      {"BMPString surrogate half", bmp, shapes::String(), "01D800",
       "character with code point 55296 is not a Unicode character"},
      {"UniversalString beyond U+10FFFF", universal, shapes::String(), "0100110000",
       "character with code point 1114112 is not a Unicode character"},
      {"fragment header C0", predefined::UTF8String(), shapes::String(), "C0",
       "fragmented length f*16 K, where f must equals 1, 2, 3 or 4"},
      {"REAL truncated", predefined::REAL(), shapes::Float64(), "0380", under},
      {"GeneralizedTime truncated", predefined::GENERALIZED_TIME(), shapes::Time(), "0F3230", under},
      {"OID truncated", predefined::OBJECT_IDENTIFIER(), shapes::ObjectId(), "062A", under},
      // Contents that end inside a subidentifier, as under BER.
      {"OID unfinished last arc", predefined::OBJECT_IDENTIFIER(), shapes::ObjectId(), "022A86",
       "Invalid OBJECT IDENTIFIER: the contents end inside a subidentifier"},
      {"RELATIVE-OID unfinished last arc", predefined::RELATIVE_OID(), shapes::ObjectId(), "03C27B83",
       "Invalid RELATIVE-OID: the contents end inside a subidentifier"},
  };
  for (const Bad& c : cases) {
    for (bool al : {false, true}) {
      SCOPED_TRACE(c.name + (al ? " (aligned)" : " (unaligned)"));
      Error err;
      perDecode(c.hex, *c.type, c.shape, al, &err);
      ASSERT_TRUE(err);
      // The innermost message is compared on its own, since the text around it depends on the
      // type.
      EXPECT_EQ(err.Root().Message(), c.root);
      // The outer message must still begin by naming the type that was being decoded.
      EXPECT_EQ(err.Message().rfind("decode *runtime.", 0), 0u) << err.Message();
    }
  }
}

}  // namespace
}  // namespace tessel
