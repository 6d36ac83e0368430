// XER written by independent implementations for the peers' Record
// (tests/fixtures/xer): BASIC-XER indented and CANONICAL-XER from one, a
// compact XER of its own from another. Each document decodes to the value
// of the case's DER, and tessel writes its recorded document for that value.
#include <gtest/gtest.h>

#include <string>

#include "runtime/codec/ber/ber_test_util.hpp"
#include "runtime/codec/peer_vectors_util.hpp"
#include "runtime/model/shapes.hpp"
#include "xer_test_util.hpp"

namespace tessel {
namespace {

using namespace peertest;

std::string unescape(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    const char c = s[++i];
    out += c == 'n' ? '\n' : c == 't' ? '\t' : c;
  }
  return out;
}

TEST(XerPeerVectors, PeersDocumentsDecodeToTheValueOfTheirDer) {
  auto record = std::make_shared<ReferencedType>();
  const TypePtr underlying = peerRecordType();
  record->Name = "Record";
  record->UnderlyingType = underlying.get();
  record->owner = underlying;
  auto lines = readVectorLines(fixtureDir("xer") / "PeerTest.vectors", 4);
  ASSERT_FALSE(lines.empty());
  for (const auto& l : lines) {
    SCOPED_TRACE(l.fields[0] + " " + l.fields[1]);
    auto shape = build(record.get(), false);
    ASSERT_FALSE(shape.error) << shape.error.Message();
    Error err;
    Value fromDer = bertest::berDecode(l.fields[2], *record, shape.value.value.shape(), &err);
    ASSERT_FALSE(err) << err.Message();
    const std::string doc = unescape(l.fields[3]);
    Value v = xertest::xerDecode(doc, *record, shape.value.value.shape(), &err);
    ASSERT_FALSE(err) << err.Message();
    EXPECT_EQ(v, fromDer);
    if (l.fields[1] == "tessel") {
      EXPECT_EQ(xertest::xerText(fromDer, *record), doc);
    }
  }
}

}  // namespace
}  // namespace tessel
