/*
 * Checks the conversions between Decimal, text and double, mostly with tables of literal inputs
 * and expected results. A Decimal is a coefficient times a power of ten, so D builds the inputs
 * and Show prints that pair when a check fails. The double tests cover rounding in one direction
 * and shortest digits in the other, and a randomized loop joins the two as a round trip.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "runtime/base/decimal.hpp"

namespace tessel {
namespace {

// The coefficient is passed as digits, not as a number, so it may exceed 64 bits, like the
// 31-digit one in Parse.
Decimal D(const char* coefficient, std::int32_t exponent) { return {BigInt(coefficient), exponent}; }

std::string Show(const Decimal& d) { return d.Coefficient.get_str() + "E" + std::to_string(d.Exponent); }

TEST(DecimalText, Parse) {
  struct Case {
    const char* text;
    Decimal want;
  };
  // The exponent is the written one minus the count of fraction digits: "1.2E3" becomes 12 with 3
  // - 1 = 2.
  const std::vector<Case> cases = {
      {"12.5", D("125", -1)},     {"-0.05", D("-5", -2)},  {"1200", D("1200", 0)},
      {"12.50", D("1250", -2)},   {"1.2E3", D("12", 2)},   {"+7e-2", D("7", -2)},
      {"125.E-1", D("125", -1)},  {".5", D("5", -1)},      {"-0", D("0", 0)},
      {"00012", D("12", 0)},      {"1E+5", D("1", 5)},
      {"123456789012345678901234567890.5", D("1234567890123456789012345678905", -1)},
  };
  for (const Case& c : cases) {
    const Result<Decimal> r = parseDecimal(c.text);
    ASSERT_FALSE(r.error) << c.text << ": " << r.error.Message();
    EXPECT_EQ(r.value, c.want) << c.text << " gave " << Show(r.value);
  }
  // The last two exponents lie one step outside the int32 range on either side.
  for (const char* bad : {"", "-", ".", "1e", "1e+", "1.2.3", " 1", "1 ", "1,5", "e5", "0x10",
                          "Infinity", "1E99999999999", "1E2147483648", "1E-2147483649"}) {
    EXPECT_TRUE(parseDecimal(bad).error) << bad;
  }
  EXPECT_EQ(parseDecimal("1x").error.Message(), "invalid decimal number \"1x\"");
}

TEST(DecimalText, ToString) {
  struct Case {
    Decimal d;
    const char* want;
  };
  const std::vector<Case> cases = {
      {D("125", -1), "12.5"},  {D("-5", -2), "-0.05"},   {D("12", 2), "1200"},
      {D("0", -3), "0"},       {D("-125", -3), "-0.125"}, {D("7", 0), "7"},
      {D("1250", -2), "12.50"}, {D("1", 20000), "1E20000"}, {D("1", -20001), "1E-20001"},
      {Decimal::PlusInfinity(), "Infinity"}, {Decimal::MinusInfinity(), "-Infinity"},
  };
  for (const Case& c : cases) EXPECT_EQ(decimalToString(c.d), c.want) << Show(c.d);
  // One digit and 3000 zeros: this exponent is still written out, while 20000 above switches to E
  // notation.
  EXPECT_EQ(decimalToString(D("1", 3000)).size(), 3001u);
}

TEST(DecimalFloat, ToFloatRoundsCorrectly) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    Decimal d;
    double want;
  };
  // 9007199254740993 is 2^53 + 1, halfway between two doubles, and goes down to the even one;
  // 9007199254740995 is also a tie but goes up.
  const std::vector<Case> cases = {
      {D("1", -1), 0.1},
      {D("125", -1), 12.5},
      {D("-3", 0), -3.0},
      {D("9007199254740993", 0), 9007199254740992.0},  // tie to even
      {D("9007199254740995", 0), 9007199254740996.0},
      {D("22250738585072011", -324), 2.2250738585072011e-308},
      {D("17976931348623157", 292), DBL_MAX},
      {D("17976931348623159", 292), inf},  // beyond the rounding boundary
      {D("1", 400), inf},
      {D("-1", -400), -0.0},
      {D("24703282292062328", -340), std::ldexp(1.0, -1074)},  // just above half the smallest subnormal
      {D("0", 5), 0.0},
      {Decimal::PlusInfinity(), inf},
      {Decimal::MinusInfinity(), -inf},
  };
  for (const Case& c : cases) {
    const double got = decimalToFloat(c.d);
    EXPECT_EQ(got, c.want) << Show(c.d);
    // -0.0 == 0.0 holds, so only the sign bit shows that -1E-400 underflows to negative zero.
    EXPECT_EQ(std::signbit(got), std::signbit(c.want)) << Show(c.d);
  }
}

TEST(DecimalFloat, FromFloatShortest) {
  struct Case {
    double x;
    Decimal want;
  };
  const std::vector<Case> cases = {
      {0.1, D("1", -1)},   {12.5, D("125", -1)}, {1e300, D("1", 300)}, {-2.5e-7, D("-25", -8)},
      {100.0, D("100", 0)}, {0.0, D("0", 0)},
      {std::numeric_limits<double>::infinity(), Decimal::PlusInfinity()},
      {-std::numeric_limits<double>::infinity(), Decimal::MinusInfinity()},
  };
  for (const Case& c : cases) EXPECT_EQ(decimalFromFloat(c.x), c.want) << c.x;

  std::mt19937_64 rng(7);
  for (int i = 0; i < 50000; ++i) {
    // Random bit patterns, unlike random values from a range, reach very large, very small and
    // subnormal doubles.
    const std::uint64_t bits = rng();
    double x;
    std::memcpy(&x, &bits, sizeof x);
    // A NaN is unequal to itself and would fail the round trip.
    if (!std::isfinite(x)) continue;
    ASSERT_EQ(decimalToFloat(decimalFromFloat(x)), x) << x;
  }
}

TEST(DecimalNormalize, MovesTrailingZeros) {
  struct Case {
    Decimal in, want;
  };
  // Each zero removed raises the exponent by one, so -100E-2 becomes -1E0. The last case can drop
  // one zero only, because the exponent has then reached INT32_MAX.
  const std::vector<Case> cases = {
      {D("1200", 0), D("12", 2)},
      {D("-100", -2), D("-1", 0)},
      {D("0", -5), D("0", 0)},
      {D("125", -1), D("125", -1)},
      {D("100", INT32_MAX - 1), D("10", INT32_MAX)},
  };
  for (const Case& c : cases) EXPECT_EQ(normalizeDecimal(c.in), c.want) << Show(c.in);
}

}  // namespace
}  // namespace tessel
