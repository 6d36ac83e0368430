// INTEGER descriptors: the derived fields of bounded, half-bounded and
// extensible ranges, the display name and the setters.
#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "runtime/model/integer.hpp"

namespace tessel {
namespace {

// A null pointer means an open side. Bounds are written as decimal strings because several of them
// exceed 64 bits.
std::optional<BigInt> bound(const char* s) {
  if (!s) return std::nullopt;
  return BigInt(s);
}

// With both bounds present, order is 0 below 256 values, 1 for exactly 256, 2 up to 65536 and 3
// beyond; an open side also gives 0. numBits and numOcts measure the distance between the bounds.
// len measures the bounds themselves, as 1, 2, 4 or 8 octets, or -1 when no such size applies.
struct IntegerCase {
  const char* bmin;
  const char* bmax;
  bool extensible;
  std::uint8_t order;
  std::uint32_t numBits;
  std::uint8_t numOcts;
  std::int8_t len;
};

// Distance and bounds can disagree: -2147483649..0 spans 2147483649, which takes 32 bits and 4
// octets, but the lower bound does not fit a signed 32-bit number, so len is 8. An extension mark
// forces len to -1 and leaves the range fields alone.
const std::vector<IntegerCase> kIntegerCases = {
    // 256 values: the one-octet case, like SIZE (0..255) and 256 enumerators.
    {"0", "255", false, 1, 8, 1, 1},
    {"0", "254", false, 0, 8, 1, 1},
    {"0", "256", false, 2, 9, 2, 2},
    {"-128", "127", false, 1, 8, 1, 1},
    {"-129", "127", false, 2, 9, 2, 2},
    {"0", "65535", false, 2, 16, 2, 2},
    {"0", "65536", false, 3, 17, 3, 4},
    {"-32768", "32768", false, 3, 17, 3, 4},
    {"0", "4294967295", false, 3, 32, 4, 4},
    {"0", "4294967296", false, 3, 33, 5, 8},
    {"-2147483649", "0", false, 3, 32, 4, 8},
    {"-9223372036854775808", "9223372036854775807", false, 3, 64, 8, 8},
    {"-9223372036854775809", "0", false, 3, 64, 8, -1},
    {"0", "18446744073709551615", false, 3, 64, 8, 8},
    {"0", "18446744073709551616", false, 3, 65, 9, -1},
    {"5", "5", false, 0, 0, 0, 1},
    {"0", "255", true, 1, 8, 1, -1},
    {"0", nullptr, false, 0, 0, 0, -1},
    {nullptr, "10", false, 0, 0, 0, -1},
    {nullptr, nullptr, true, 0, 0, 0, -1},
};

std::string name(const IntegerCase& c) {
  return std::string(c.bmin ? c.bmin : "MIN") + ".." + (c.bmax ? c.bmax : "MAX") +
         (c.extensible ? ",..." : "");
}

TEST(IntegerTypeTest, DerivedFieldsOfRanges) {
  for (const IntegerCase& c : kIntegerCases) {
    SCOPED_TRACE(name(c));
    // As the loader fills it.
    IntegerType loaded;
    loaded.Bmin = bound(c.bmin);
    loaded.Bmax = bound(c.bmax);
    loaded.Extensible = c.extensible;
    updateDerivedFields(loaded);
    // Through the setters.
    IntegerType set;
    // Setters recompute on each call, so this object passes through a state with a lower bound
    // only. Nothing of that state may remain once both bounds are set, or it would differ from the
    // loaded one.
    set.SetExtensible(c.extensible);
    set.SetBmin(bound(c.bmin));
    set.SetBmax(bound(c.bmax));
    for (const IntegerType* t : {&loaded, &set}) {
      EXPECT_EQ(t->range.order, c.order);
      EXPECT_EQ(t->range.numBits, c.numBits);
      EXPECT_EQ(t->range.numOcts, c.numOcts);
      EXPECT_EQ(t->len, c.len);
    }
  }
}

TEST(IntegerTypeTest, SixtyFourBitViewsOfBounds) {
  struct Case {
    const char* bmin;
    const char* bmax;
    std::int64_t imin, imax;
    std::uint64_t umin, umax;
  };
  // The signed views keep the low 64 bits: 2^64 - 1 reads as -1, and -(2^64 + 1) as -1 too. A
  // negative lower bound gives umin 0, so umin alone cannot tell -5 from 0.
  const std::vector<Case> cases = {
      {"0", "255", 0, 255, 0, 255},
      {"-5", "5", -5, 5, 0, 5},
      // 2^63 wraps in the signed view; the unsigned view keeps it.
      {"9223372036854775808", "9223372036854775818", INT64_MIN, INT64_MIN + 10,
       9223372036854775808ULL, 9223372036854775818ULL},
      {"0", "18446744073709551615", 0, -1, 0, UINT64_MAX},
      // Beyond 64 bits the unsigned view gives up.
      {"-18446744073709551617", "18446744073709551617", -1, 1, 0, 1},
  };
  for (const Case& c : cases) {
    IntegerType t;
    t.Bmin = bound(c.bmin);
    t.Bmax = bound(c.bmax);
    // Assigning the bounds directly computes nothing; the views are filled by this call.
    t.updateDerived();
    EXPECT_EQ(t.imin, c.imin) << c.bmin;
    EXPECT_EQ(t.imax, c.imax) << c.bmax;
    EXPECT_EQ(t.umin, c.umin) << c.bmin;
    EXPECT_EQ(t.umax, c.umax) << c.bmax;
  }
}

TEST(IntegerTypeTest, DisplayNameAndOerSign) {
  struct Case {
    const char* bmin;
    const char* bmax;
    bool extensible;
    const char* display;
    bool oerUnsigned;
  };
  const std::vector<Case> cases = {
      {"0", "255", false, "INTEGER(0...255)", true},
      {nullptr, nullptr, true, "INTEGER(MIN...MAX,...)", false},
      {"-5", nullptr, false, "INTEGER(-5...MAX)", false},
      {"0", nullptr, false, "INTEGER(0...MAX)", true},
      {"0", "255", true, "INTEGER(0...255,...)", false},
      {nullptr, "7", false, "INTEGER(MIN...7)", false},
  };
  for (const Case& c : cases) {
    IntegerType t;
    t.Bmin = bound(c.bmin);
    t.Bmax = bound(c.bmax);
    t.Extensible = c.extensible;
    // No update comes before these calls, so the name and the sign must follow from the bounds and
    // the flag themselves. Unsigned needs a lower bound of at least 0 and no extension mark;
    // 0..MAX qualifies without an upper bound.
    EXPECT_EQ(t.String(), c.display);
    EXPECT_EQ(t.OerUnsigned(), c.oerUnsigned) << c.display;
  }
}

TEST(IntegerTypeTest, SettersRecompute) {
  IntegerType t;
  t.SetImin(-128);
  // Now both sides exist: 127 - (-128) = 255 makes 256 values, hence order 1, and each bound fits
  // one signed octet.
  t.SetImax(127);
  EXPECT_EQ(*t.Bmin, -128);
  EXPECT_EQ(t.len, 1);
  EXPECT_EQ(t.range.order, 1);
  t.SetExtensible(true);
  EXPECT_EQ(t.len, -1);
  t.SetExtensible(false);
  t.SetBmax(std::nullopt);  // only a lower bound left
  EXPECT_EQ(t.len, -1);
  // The 8 bits of the former range must be gone, while imin stays because its bound is still
  // there.
  EXPECT_EQ(t.range.numBits, 0u);
  EXPECT_EQ(t.imin, -128);
}

}  // namespace
}  // namespace tessel
