/*
 * Converts REAL contents octets to and from doubles and decimals and compares the results with
 * exact expectations. Tables pair values with the octets they must encode to, so a different but
 * still decodable encoding fails too. Decoding gets extra tables for other bases, long exponents,
 * decimal text and malformed input. Doubles are mostly compared by bit pattern, which keeps the
 * sign of zero in the check.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "runtime/model/real.hpp"

namespace tessel {
namespace {

// Builds text contents: the vector starts filled with the first octet, then the characters
// overwrite index 1 onward. Text(0x01, "42") gives 01 34 32; an empty string leaves the lone first
// octet.
OctetString Text(std::uint8_t first, const std::string& s) {
  OctetString out(s.size() + 1, first);
  for (std::size_t i = 0; i < s.size(); ++i) out[i + 1] = static_cast<std::uint8_t>(s[i]);
  return out;
}

// With == the two zeros compare equal; the raw 64 bits tell -0.0 from 0.0.
std::uint64_t Bits(double x) {
  std::uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

const double kInf = std::numeric_limits<double>::infinity();

TEST(RealBinary, Float2BytesExamplesRoundTrip) {
  struct Case {
    double x;
    OctetString want;
  };
  // Finite non-zero values have a two's complement exponent and an odd integer mantissa: 0.1 is
  // 0x0CCCCCCCCCCCCD times 2^-55, and 0xC9 is -55. The low bits of the first octet give the
  // exponent's length, 0x80 for one octet and 0x81 for two. 200 needs 00 C8 because C8 alone would
  // read as -56.
  const std::vector<Case> cases = {
      {1.0, {0x80, 0x00, 0x01}},
      {0.5, {0x80, 0xFF, 0x01}},
      {-2.0, {0xC0, 0x01, 0x01}},
      {3.0, {0x80, 0x00, 0x03}},
      {0.1, {0x80, 0xC9, 0x0C, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCD}},
      {0.0, {}},
      {-0.0, {0x43}},
      {kInf, {0x40}},
      {-kInf, {0x41}},
      {std::ldexp(1.0, -1074), {0x81, 0xFB, 0xCE, 0x01}},  // smallest subnormal
      {std::ldexp(1.0, -1022), {0x81, 0xFC, 0x02, 0x01}},  // smallest normal
      {std::ldexp(3.0, -1074), {0x81, 0xFB, 0xCE, 0x03}},
      {std::ldexp(1.0, 200), {0x81, 0x00, 0xC8, 0x01}},    // 200 needs a second octet
      {std::ldexp(1.0, -128), {0x80, 0x80, 0x01}},
      {std::numeric_limits<double>::max(),
       {0x81, 0x03, 0xCB, 0x1F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RealType::float2bytes(c.x), c.want) << c.x;
    const Result<double> back = RealType::bytes2float(c.want);
    ASSERT_FALSE(back.error) << c.x;
    EXPECT_EQ(Bits(back.value), Bits(c.x)) << c.x;
  }
}

TEST(RealBinary, NaNIsTheSpecialValue) {
  EXPECT_EQ(RealType::float2bytes(std::nan("")), OctetString{0x42});
  const Result<double> r = RealType::bytes2float(OctetString{0x42});
  ASSERT_FALSE(r.error);
  // NaN is unequal to itself, so isnan replaces the comparison with an expected value.
  EXPECT_TRUE(std::isnan(r.value));
  const Result<double> mz = RealType::bytes2float(OctetString{0x43});
  ASSERT_FALSE(mz.error);
  EXPECT_TRUE(mz.value == 0 && std::signbit(mz.value));
}

TEST(RealBinary, RandomFloatsRoundTripExactly) {
  std::mt19937_64 rng(20240229);
  for (int i = 0; i < 200000; ++i) {
    std::uint64_t bits = rng();
    if (i % 4 == 0) bits &= 0x800FFFFFFFFFFFFFull;  // subnormals too
    double x;
    std::memcpy(&x, &bits, sizeof x);
    // The single octet for NaN has no room for payload bits, so the bit comparison could fail.
    // Infinities stay in.
    if (std::isnan(x) || x == 0) continue;
    const OctetString c = RealType::float2bytes(x);
    const Result<double> back = RealType::bytes2float(c);
    ASSERT_FALSE(back.error) << x;
    ASSERT_EQ(Bits(back.value), bits) << x;
  }
}

TEST(RealBinary, Bytes2FloatForms) {
  // The mantissa is (2^53 + 1) * 2^64 + 1. Its upper part lies halfway between two doubles, and
  // the last octet alone decides for the larger one.
  const OctetString sticky = {0x80, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01,
                              0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01};
  // 0x83 puts the exponent length in the next octet, here 16. The exponents are 2^127 - 1 and
  // -2^127, beyond a 64-bit integer, yet must give infinity and zero rather than an error.
  OctetString hugeExp = {0x83, 0x10, 0x7F};
  hugeExp.insert(hugeExp.end(), 15, 0xFF);
  hugeExp.push_back(0x01);
  OctetString tinyExp = {0x83, 0x10, 0x80};
  tinyExp.insert(tinyExp.end(), 15, 0x00);
  tinyExp.push_back(0x01);
  struct Case {
    const char* name;
    OctetString c;
    double want;
  };
  // A binary value is mantissa * 2^scale * base^exponent: 0x9C means base 8 and scale 3, so
  // exponent 1 and mantissa 1 give 8 * 8 = 64. Ties round to even: 3 * 2^-1075 is 1.5 times the
  // smallest subnormal and becomes 2 of them.
  const std::vector<Case> cases = {
      {"base 8", {0x90, 0x01, 0x01}, 8.0},
      {"base 16", {0xA0, 0x01, 0x01}, 16.0},
      {"base 16 negative exponent", {0xE0, 0xFF, 0x03}, -3.0 / 16},
      {"scaling factor 1", {0x84, 0x00, 0x01}, 2.0},
      {"scaling factor 3 base 8", {0x9C, 0x01, 0x01}, 64.0},
      {"exponent count octet", {0x83, 0x01, 0x00, 0x01}, 1.0},
      {"four exponent octets", {0x83, 0x04, 0x00, 0x00, 0x00, 0x01, 0x01}, 2.0},
      {"even mantissa, leading zero", {0x80, 0xFF, 0x00, 0x04}, 2.0},
      {"empty mantissa", {0x80, 0x00}, 0.0},
      {"55 bits tie to even, down", {0x80, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}, 9007199254740992.0},
      {"55 bits tie to even, up", {0x80, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03}, 9007199254740996.0},
      {"bits beyond 64 break a tie", sticky, std::ldexp(9007199254740994.0, 64)},
      {"overflow", {0x81, 0x04, 0x00, 0x01}, kInf},
      {"negative overflow", {0xC1, 0x04, 0x00, 0x01}, -kInf},
      {"largest exponent", {0x81, 0x03, 0xFF, 0x01}, std::ldexp(1.0, 1023)},
      {"below half the smallest subnormal", {0x81, 0xFB, 0xCC, 0x01}, 0.0},
      {"half the smallest subnormal ties to 0", {0x81, 0xFB, 0xCD, 0x01}, 0.0},
      {"three halves of it round to two", {0x81, 0xFB, 0xCD, 0x03}, std::ldexp(1.0, -1073)},
      {"three quarters of it round to one", {0x81, 0xFB, 0xCC, 0x03}, std::ldexp(1.0, -1074)},
      {"16 exponent octets, large", hugeExp, kInf},
      {"16 exponent octets, small", tinyExp, 0.0},
      {"NR3 as written", Text(0x03, "125.E-1"), 12.5},
      {"NR1", Text(0x01, "42"), 42.0},
      {"NR2 with spaces and comma", Text(0x02, "  -1,5"), -1.5},
      {"NR3 lower-case exponent", Text(0x03, "+25e-1"), 2.5},
      {"first octet not checked", Text(0x3F, ".5"), 0.5},
      {"correct rounding", Text(0x03, "9007199254740993"), 9007199254740992.0},
      {"correct rounding 0.1", Text(0x03, "1.E-1"), 0.1},
      {"smallest subnormal text", Text(0x03, "4.9406564584124654E-324"), std::ldexp(1.0, -1074)},
      {"text overflow", Text(0x03, "1.E400"), kInf},
      {"text underflow", Text(0x03, "-1.E-400"), -0.0},
  };
  for (const Case& c : cases) {
    const Result<double> r = RealType::bytes2float(c.c);
    ASSERT_FALSE(r.error) << c.name << ": " << r.error.Message();
    // The bits matter for the text underflow, which must keep its sign and give -0.0.
    EXPECT_EQ(Bits(r.value), Bits(c.want)) << c.name << ": " << r.value;
  }
}

TEST(RealBinary, MalformedContentsFail) {
  // strtod accepts "0x1p3" and "inf", so its rules alone are too wide for this text. A trailing
  // space fails although leading spaces are allowed.
  const std::vector<OctetString> bad = {
      {0x80},                    // no exponent
      {0x82, 0x00, 0x00},        // three exponent octets claimed
      {0x83},                    // no count octet
      {0x83, 0x00, 0x01},        // zero exponent octets
      {0x83, 0x05, 0x00, 0x01},  // five claimed, two present
      {0x83, 0xFF},
      Text(0x03, ""),
      Text(0x03, "abc"),
      Text(0x03, "1E"),
      Text(0x03, "."),
      Text(0x03, "1.5 "),
      Text(0x03, "0x1p3"),
      Text(0x03, "inf"),
      {0x40, 0x00},  // not the lone special octet: read as text
  };
  for (const OctetString& c : bad) EXPECT_TRUE(RealType::bytes2float(c).error) << c.size();

  // Both base bits (0x30) set name no base. Sign, scale and exponent length vary, and the base
  // error must be the one reported.
  for (std::uint8_t first : {0xB0, 0xF3, 0xBC}) {
    const Result<double> r = RealType::bytes2float(OctetString{first, 0x01, 0x01});
    EXPECT_EQ(r.error.Message(), "invalid base encoding") << int(first);
  }
}

TEST(RealDecimal, Decimal2Bytes) {
  struct Case {
    Decimal d;
    OctetString want;
  };
  // Trailing zeros of the coefficient move into the exponent: 500E-4 becomes "5.E-2". That raises
  // the exponent 2147483647 by one, past the signed 32-bit range. Zero gives empty contents even
  // with exponent 7.
  const std::vector<Case> cases = {
      {{BigInt(125), -1}, Text(0x03, "125.E-1")},
      {{BigInt(1200), 0}, Text(0x03, "12.E2")},
      {{BigInt(12), 2}, Text(0x03, "12.E2")},
      {{BigInt(-3), 0}, Text(0x03, "-3.E0")},
      {{BigInt(5), -2}, Text(0x03, "5.E-2")},
      {{BigInt(500), -4}, Text(0x03, "5.E-2")},
      {{BigInt(-10), -1}, Text(0x03, "-1.E0")},
      {{BigInt("123456789012345678901234567890"), 2147483647}, Text(0x03, "12345678901234567890123456789.E2147483648")},
      {{BigInt(0), 7}, {}},
      {Decimal::PlusInfinity(), {0x40}},
      {Decimal::MinusInfinity(), {0x41}},
  };
  for (const Case& c : cases) {
    const Result<OctetString> r = RealType::decimal2bytes(c.d);
    ASSERT_FALSE(r.error);
    EXPECT_EQ(r.value, c.want) << c.d.Coefficient.get_str() << "E" << c.d.Exponent;
  }
}

TEST(RealDecimal, Bytes2Decimal) {
  struct Case {
    OctetString c;
    Decimal want;
  };
  // Digits after the separator lower the exponent: "1,25" is 125 with exponent -2. Empty contents
  // and minus zero both give the default Decimal.
  const std::vector<Case> cases = {
      {Text(0x03, "125.E-1"), {BigInt(125), -1}},
      {Text(0x03, "-12.E2"), {BigInt(-12), 2}},
      {Text(0x01, "  7"), {BigInt(7), 0}},
      {Text(0x02, "1,25"), {BigInt(125), -2}},
      {{}, {}},
      {{0x43}, {}},
      {{0x40}, Decimal::PlusInfinity()},
      {{0x41}, Decimal::MinusInfinity()},
  };
  for (const Case& c : cases) {
    const Result<Decimal> r = RealType::bytes2decimal(c.c);
    ASSERT_FALSE(r.error) << r.error.Message();
    EXPECT_EQ(r.value, c.want) << r.value.Coefficient.get_str() << "E" << r.value.Exponent;
  }
  // Binary contents and NaN are no decimal text.
  EXPECT_TRUE(RealType::bytes2decimal(OctetString{0x80, 0x00, 0x01}).error);
  EXPECT_TRUE(RealType::bytes2decimal(OctetString{0x42}).error);
  EXPECT_TRUE(RealType::bytes2decimal(Text(0x03, "1.E")).error);
}

TEST(RealDecimal, DecimalContentsReadAsFloat) {
  // -625E-4 is exactly -2^-4, so plain equality needs no tolerance.
  const Result<OctetString> c = RealType::decimal2bytes({BigInt(-625), -4});
  ASSERT_FALSE(c.error);
  const Result<double> f = RealType::bytes2float(c.value);
  ASSERT_FALSE(f.error);
  EXPECT_EQ(f.value, -0.0625);
}

}  // namespace
}  // namespace tessel
