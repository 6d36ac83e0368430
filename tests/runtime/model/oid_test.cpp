/*
 * Checks the contents octets of OBJECT IDENTIFIER and RELATIVE-OID in both directions. Arcs travel
 * on two paths, one with 64-bit numbers and one with BigInt, and both must write the same octets;
 * on reading, the 64-bit path reports an error for an arc it cannot hold. An object identifier
 * folds its first two arcs into one subidentifier, 40 x first + second, while a relative one
 * writes its arcs as they are. Subidentifiers are split into groups of seven bits, with 0x80 set
 * on all but the last octet.
 */
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "runtime/model/oid.hpp"

namespace tessel {
namespace {

using Arcs = std::vector<std::uint64_t>;
// Largest arc of the 64-bit path. Its 64 one bits fill ten groups, the first holding a single bit:
// 0x81, eight times 0xFF, then 0x7F.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

struct OidCase {
  Arcs arcs;
  OctetString contents;
};

TEST(OidContents, EncodeDecodeRoundTrip) {
  // For {2, 100, 3} the first subidentifier is 2 x 40 + 100 = 180 = 1 x 128 + 52, giving 0x81
  // 0x34. The rows {1, 39} and {2, 0} are neighbours, 79 and 80: from 80 upwards the first arc is
  // 2, however large the rest.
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
    std::vector<BigInt> big;
    // The cast selects the unsigned long constructor, so kMax survives only where that type has 64
    // bits.
    for (std::uint64_t a : c.arcs) big.emplace_back(static_cast<unsigned long>(a));
    EXPECT_EQ(ObjectIdentifierType::encodeBigOid(big).value, c.contents);
    EXPECT_EQ(enc.value, c.contents);
    const auto dec = ObjectIdentifierType::decodeOid(c.contents);
    ASSERT_FALSE(dec.error) << dec.error.Message();
    EXPECT_EQ(dec.value, c.arcs);
  }
}

TEST(OidContents, FirstSubidentifierWiderThan64Bits) {
  // 2 x 40 + (2^64 - 1) needs 65 bits: ten groups, the first one 2.
  const Result<OctetString> enc = ObjectIdentifierType::encodeOid(Arcs{2, kMax});
  ASSERT_FALSE(enc.error);
  // The sum is 2^64 + 79. Wrapped to 64 bits it would be 79, a single octet that reads back as {1,
  // 39}.
  ASSERT_EQ(enc.value.size(), 10u);
  EXPECT_EQ(enc.value.front(), 0x82);
  EXPECT_EQ(enc.value.back(), 0x4F);
  // Its arcs fit 64 bits again.
  const auto dec = ObjectIdentifierType::decodeOid(enc.value);
  ASSERT_FALSE(dec.error) << dec.error.Message();
  EXPECT_EQ(dec.value, (Arcs{2, kMax}));
}

// An arc beyond 64 bits (a UUID under 2.25) comes back exactly as a BigInt,
// or the 64-bit reading refuses it by name; it is never cut.
TEST(OidContents, ArcsBeyond64Bits) {
  const BigInt uuid("329800735698586629295641978511506172918");
  // The first octet joins the arcs 2 and 25: 80 + 25 = 105 = 0x69. The other 19 octets belong to
  // the long arc.
  const OctetString contents = {0x69, 0x83, 0xF0, 0x9D, 0xA7, 0xEB, 0xCF, 0xDE, 0xE0, 0xC7,
                                0xA1, 0xA7, 0xB2, 0xC0, 0x94, 0x8C, 0xC8, 0xF9, 0xD7, 0x76};
  const std::vector<BigInt> arcs = {2, 25, uuid};
  const Result<OctetString> enc = ObjectIdentifierType::encodeBigOid(arcs);
  ASSERT_FALSE(enc.error) << enc.error.Message();
  EXPECT_EQ(enc.value, contents);
  const auto big = ObjectIdentifierType::decodeBigOid(contents);
  ASSERT_FALSE(big.error);
  EXPECT_EQ(big.value, arcs);
  // The message counts arcs from 0 after the first subidentifier has been split, so the third arc
  // is arc 2.
  EXPECT_EQ(ObjectIdentifierType::decodeOid(contents).error.Message(),
            "arc 2 (329800735698586629295641978511506172918) of the object identifier does not fit 64 bits");

  // 77 bits in a later arc, and the same as a relative one.
  const OctetString wide = {0x05, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F};
  const BigInt all77 = (BigInt(1) << 77) - 1;
  // The same octets give different arcs: here 0x05 unfolds into 0 and 5, while the relative
  // reading keeps a single 5. The eleven octets after it carry 11 x 7 = 77 one bits.
  EXPECT_EQ(ObjectIdentifierType::decodeBigOid(wide).value, (std::vector<BigInt>{0, 5, all77}));
  EXPECT_EQ(RelativeOidType::decodeBigOid(wide).value, (std::vector<BigInt>{5, all77}));
  EXPECT_TRUE(RelativeOidType::decodeOid(wide).error);
  EXPECT_EQ(RelativeOidType::encodeBigOid({5, all77}).value, wide);
  // Zero and small arcs take the same octets as the 64-bit encoder writes.
  EXPECT_EQ(ObjectIdentifierType::encodeBigOid({1, 2, 0, 128}).value, (OctetString{0x2A, 0x00, 0x81, 0x00}));
  EXPECT_TRUE(ObjectIdentifierType::encodeBigOid({1, 2, -1}).error);
  EXPECT_TRUE(ObjectIdentifierType::encodeBigOid({3, uuid}).error);
  EXPECT_TRUE(ObjectIdentifierType::encodeBigOid({1, uuid}).error);
}

TEST(OidContents, EncodeRejectsInvalidArcs) {
  // Two rows tempt 64-bit arithmetic: 40 x kMax overflows, and 40 + kMax wraps to 39, which would
  // pass for {0, 39}. Such arcs have to be refused for what they are, not by looking at the sum.
  const std::vector<Arcs> bad = {{}, {1}, {3, 0}, {kMax, 1}, {0, 40}, {1, 40}, {1, kMax}};
  for (const Arcs& a : bad) {
    const Result<OctetString> r = ObjectIdentifierType::encodeOid(a);
    EXPECT_TRUE(r.error) << a.size();
    // A refused list leaves no partly written octets behind.
    EXPECT_TRUE(r.value.empty());
  }
  EXPECT_EQ(ObjectIdentifierType::encodeOid({1}).error.Message(),
            "object identifier needs at least two arcs, got 1");
  EXPECT_EQ(ObjectIdentifierType::encodeOid({3, 1}).error.Message(),
            "object identifier first arc must be 0, 1 or 2, got 3");
  EXPECT_EQ(ObjectIdentifierType::encodeOid({1, 40}).error.Message(),
            "object identifier second arc must be less than 40 under arc 1, got 40");
  // The limit of 40 applies under arcs 0 and 1; under arc 2 the second arc is free.
  EXPECT_FALSE(ObjectIdentifierType::encodeOid({2, 40}).error);
}

TEST(OidContents, DecodeIsLenient) {
  // Decoding accepts more than encoding produces: empty contents give no arcs, though encodeOid
  // refuses an empty list. Leading 0x80 octets add only zero bits, so an arc padded to eleven
  // groups is still 1, and fitting 64 bits must be judged by value, not by the number of groups.
  const std::vector<OidCase> cases = {
      {{}, {}},
      {{1, 2, 1}, {0x2A, 0x80, 0x01}},       // non-minimal group accepted
      {{1, 2, 1}, {0x2A, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}},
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
  // The last entry is the first contents of the round-trip table with 0x0D changed to 0x8D: one
  // bit turns a finished arc into an unfinished one.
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
    // This encoder returns the octets directly, with no error to test: the rules for the first two
    // arcs do not apply, so 840 or a lone 3 may come first.
    EXPECT_EQ(RelativeOidType::encodeOid(c.arcs), c.contents);
    const auto dec = RelativeOidType::decodeOid(c.contents);
    ASSERT_FALSE(dec.error) << dec.error.Message();
    EXPECT_EQ(dec.value, c.arcs);
  }
}

}  // namespace
}  // namespace tessel
