// JER written by independent implementations of X.697 for the peers' Record
// (tests/fixtures/jer): each text decodes to the value whose DER the peers
// agree on, and tessel writes that value as the recorded compact text.
#include <gtest/gtest.h>

#include <string>

#include "jer_test_util.hpp"
#include "runtime/codec/ber/ber_test_util.hpp"
#include "runtime/model/descriptors.hpp"
#include "runtime/codec/peer_vectors_util.hpp"
#include "runtime/model/shapes.hpp"

namespace tessel {
namespace {

using namespace peertest;

TEST(JerPeerVectors, PeersTextsDecodeToTheValueTheyEncode) {
  const TypePtr type = peerRecordType();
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
