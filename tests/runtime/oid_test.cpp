/*
 * Checks the conversion between lists of arcs and the base-128 contents octets of absolute and
 * relative object identifiers. The absolute form folds its first two arcs into one subidentifier,
 * 40 x first + second, and the relative form encodes each arc alone. Encoding an absolute
 * identifier rejects arcs that cannot be folded, while decoding tolerates padding and oversized
 * arcs but refuses contents that stop inside a subidentifier.
 */
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "runtime/oid.hpp"

namespace tessel {
namespace {

using Arcs = std::vector<std::uint64_t>;
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

struct OidCase {
  Arcs arcs;
  OctetString contents;
};

TEST(OidContents, EncodeDecodeRoundTrip) {
  // Arcs 1 and 2 become 42, or 0x2A. 840 is 6 x 128 + 72, giving 0x86 0x48, where bit 0x80 says
  // more follows.
  const std::vector<OidCase> cases = {
      {{1, 2, 840, 113549}, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D}},
      {{2, 5, 4, 0}, {0x55, 0x04, 0x00}},
      {{2, 100, 3}, {0x81, 0x34, 0x03}},
      {{0, 0}, {0x00}},
      {{0, 39}, {0x27}},
      {{1, 0}, {0x28}},
      {{1, 39}, {0x4F}},
      {{2, 0}, {0x50}},
      {{1, 2, 127, 128}, {0x2A, 0x7F, 0x81, 0x00}},
      {{1, 2, kMax}, {0x2A, 0x81, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
  };
  for (const OidCase& c : cases) {
    const Result<OctetString> enc = ObjectIdentifierType::encodeOid(c.arcs);
    ASSERT_FALSE(enc.error) << enc.error.Message();
    EXPECT_EQ(enc.value, c.contents);
    const auto dec = ObjectIdentifierType::decodeOid(c.contents);
    ASSERT_FALSE(dec.error) << dec.error.Message();
    EXPECT_EQ(dec.value, c.arcs);
  }
}

TEST(OidContents, FirstSubidentifierWiderThan64Bits) {
  // 2 x 40 + (2^64 - 1) needs 65 bits: ten groups, the first one 2.
  const Result<OctetString> enc = ObjectIdentifierType::encodeOid({2, kMax});
  ASSERT_FALSE(enc.error);
  ASSERT_EQ(enc.value.size(), 10u);
  // The sum is 2^64 + 79. The top group is 2 with the continuation bit, the last is 79 or 0x4F. A
  // 64-bit sum would wrap to 79 and yield one octet.
  EXPECT_EQ(enc.value.front(), 0x82);
  EXPECT_EQ(enc.value.back(), 0x4F);
}

TEST(OidContents, EncodeRejectsInvalidArcs) {
  // For {1, kMax}, 40 + kMax wraps to 39 in 64 bits, so the arc itself must be checked, not the
  // sum.
  const std::vector<Arcs> bad = {{}, {1}, {3, 0}, {kMax, 1}, {0, 40}, {1, 40}, {1, kMax}};
  for (const Arcs& a : bad) {
    const Result<OctetString> r = ObjectIdentifierType::encodeOid(a);
    EXPECT_TRUE(r.error) << a.size();
    EXPECT_TRUE(r.value.empty());
  }
  EXPECT_EQ(ObjectIdentifierType::encodeOid({1}).error.Message(),
            "object identifier needs at least two arcs, got 1");
  EXPECT_EQ(ObjectIdentifierType::encodeOid({3, 1}).error.Message(),
            "object identifier first arc must be 0, 1 or 2, got 3");
  EXPECT_EQ(ObjectIdentifierType::encodeOid({1, 40}).error.Message(),
            "object identifier second arc must be less than 40 under arc 1, got 40");
  EXPECT_FALSE(ObjectIdentifierType::encodeOid({2, 40}).error);
}

TEST(OidContents, DecodeIsLenient) {
  const std::vector<OidCase> cases = {
      {{}, {}},
      {{1, 2, 1}, {0x2A, 0x80, 0x01}},       // non-minimal group accepted
      {{0, 5, kMax},                         // 77 bits keep their low 64
       {0x05, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
  };
  for (const OidCase& c : cases) {
    const auto dec = ObjectIdentifierType::decodeOid(c.contents);
    ASSERT_FALSE(dec.error) << dec.error.Message();
    EXPECT_EQ(dec.value, c.arcs);
  }
}

// Contents whose last octet has bit 0x80 set end inside a subidentifier:
// the arc is not there to drop.
TEST(OidContents, DecodeRefusesAnUnfinishedLastSubidentifier) {
  // Complete arcs earlier in the contents do not help: the final octet alone decides.
  const std::vector<OctetString> cases = {{0x2A, 0x86}, {0x86, 0x86}, {0x80}, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x8D}};
  for (const OctetString& c : cases) {
    EXPECT_EQ(ObjectIdentifierType::decodeOid(c).error.Message(),
              "Invalid OBJECT IDENTIFIER: the contents end inside a subidentifier");
    EXPECT_EQ(RelativeOidType::decodeOid(c).error.Message(),
              "Invalid RELATIVE-OID: the contents end inside a subidentifier");
  }
}

TEST(OidContents, RelativeOid) {
  const std::vector<OidCase> cases = {
      {{}, {}},
      {{840, 0, 113549}, {0x86, 0x48, 0x00, 0x86, 0xF7, 0x0D}},
      {{3}, {0x03}},  // no combination of the first two arcs
      {{kMax}, {0x81, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
  };
  for (const OidCase& c : cases) {
    // The octets are compared directly, with no error to check first: arcs such as 3 or 840 are
    // valid in first place here.
    EXPECT_EQ(RelativeOidType::encodeOid(c.arcs), c.contents);
    const auto dec = RelativeOidType::decodeOid(c.contents);
    ASSERT_FALSE(dec.error) << dec.error.Message();
    EXPECT_EQ(dec.value, c.arcs);
  }
}

}  // namespace
}  // namespace tessel
