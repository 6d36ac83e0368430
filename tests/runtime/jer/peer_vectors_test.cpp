// JER written by independent implementations of X.697 for the peers' Record
// (tests/fixtures/jer): each text decodes to the value whose DER the peers
// agree on, and tessel writes that value as the recorded compact text.
#include <gtest/gtest.h>

#include <string>

#include "jer_test_util.hpp"
#include "runtime/ber/ber_test_util.hpp"
#include "runtime/descriptors.hpp"
#include "runtime/peer_vectors_util.hpp"
#include "runtime/shapes.hpp"

namespace tessel {
namespace {

using namespace peertest;

// PeerTest.asn's Record. Tags do not matter to JER; DER needs them, and the
// module's AUTOMATIC TAGS number the components from [0].
TypePtr tag(std::int64_t n, TypePtr t) { return implicitTag(n, std::move(t)); }

TypePtr recordType() {
  auto byte = [] { return integer(BigInt(0), BigInt(255)); };
  auto ia5 = [](std::int64_t lo, std::int64_t hi) { return chars<IA5StringType>(lo, hi); };
  auto color = enumerated({{"red", 0}, {"green", 1}, {"blue", 2}}, std::vector<NamedNumber>{{"violet", 7}});
  auto rect = composite<SequenceType>({comp("w", tag(0, byte())), comp("h", tag(1, byte()))});
  auto shape = choice({{"circle", tag(0, integer(BigInt(0), BigInt(1000)))},
                       {"rect", tag(1, rect)},
                       {"label", tag(2, ia5(1, 16))}},
                      Alternatives{{"poly", tag(3, listOf(integer(BigInt(-100), BigInt(100)), 3, 8))}});
  return composite<SequenceType>(
      {comp("id", tag(0, integer(BigInt(0), BigInt(65535)))),
       comp("delta", tag(1, integer(BigInt(-128), BigInt(127))), false, OctetString{0x80}),
       comp("big", tag(2, integer())),
       comp("flag", tag(3, predefined::BOOLEAN())),
       comp("nothing", tag(4, predefined::NULL_TYPE())),
       comp("name", tag(5, ia5(1, 32))),
       comp("data", tag(6, sized<OctetStringType>(0, 64))),
       comp("bits", tag(7, sized<BitStringType>(12, 12))),
       comp("vbits", tag(8, make<BitStringType>())),
       comp("color", tag(9, color), false, OctetString{0x00}),
       comp("ratio", tag(10, predefined::REAL()), true),
       comp("oid", tag(11, predefined::OBJECT_IDENTIFIER())),
       comp("shapes", tag(12, listOf(shape, 1, 4))),
       comp("tags", tag(13, listOf(ia5(1, 8), 0, 10)), true)},
      true,
      {addition("version", tag(14, byte()), 14),
       group({addition("extra", tag(15, predefined::BOOLEAN()), 15),
              addition("more", tag(16, make<OctetStringType>()), 16, true)})});
}

TEST(JerPeerVectors, PeersTextsDecodeToTheValueTheyEncode) {
  const TypePtr type = recordType();
  auto lines = readVectorLines(fixtureDir("jer") / "PeerTest.vectors", 4);
  ASSERT_EQ(lines.size(), 3u);
  for (const auto& l : lines) {
    const std::string& writer = l.fields[0];
    auto shape = build(type.get(), false);
    ASSERT_FALSE(shape.error) << shape.error.Message();
    Error err;
    Value v = jertest::jerDecode(l.fields[1], *type, shape.value.value.shape(), &err);
    ASSERT_FALSE(err) << writer << ": " << err.Message();
    EXPECT_EQ(jertest::jerText(v, *type), l.fields[2]) << writer;
    EXPECT_EQ(bertest::berHex(v, *type, DER), hexOf(fromHex(l.fields[3]))) << writer;
    // tessel's own text, indented, reads back to the same value.
    EXPECT_EQ(jertest::jerDecode(jertest::jerText(v, *type, false), *type, v.shape()), v) << writer;
  }
}

}  // namespace
}  // namespace tessel
