// JER through the plug-in as a host uses it: every type of the round-trip
// project encoded and decoded back, indented and compact, and the bit fields
// of a verbose call.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "plugin/roundtrip_fixture.hpp"
#include "tessel/plugin.hpp"
#include "tools/roundtrip_types.hpp"

namespace {

using plugintest::Octets;
using tessel::Buffer;
using tessel::Error;
using tessel::Value;

// Passes values through the plug-in as JSON text and checks the decoded values, the literal
// compact texts and the spans recorded by verbose calls. The helper text() returns what Encode
// wrote, and the inherited decode() reads it back into a target of the same shape. In the verbose
// test one value goes both ways: it is decoded from spaced text, then encoded again, and both
// trees of bit fields must name the same components over the same value texts.
class JerRoundTrip : public plugintest::PluginRoundTrip {
 protected:
  std::string text(const Value& v, std::int64_t id, bool compact, Error* err = nullptr) {
    std::unique_ptr<Buffer> b;
    EXPECT_FALSE(plugin_.Allocate(0, tessel::JER, &b));
    b->SetCompact(compact);
    auto t = type(id);
    Error e = plugin_.Encode(b.get(), &v, t.get());
    if (err) {
      *err = e;
    } else {
      EXPECT_FALSE(e) << e.Message();
    }
    auto a = b->Array();
    return std::string(a.begin(), a.end());
  }
};

TEST_F(JerRoundTrip, EveryTypeIndentedAndCompact) {
  tessel::Shapes S;
  for (const roundtrip::Case& c : roundtrip::cases(S)) {
    for (bool compact : {false, true}) {
      SCOPED_TRACE(c.name + (compact ? " compact" : " indented"));
      const std::string json = text(c.value, c.id, compact);
      // Only the compact form has its line breaks checked; the indented one is judged by decoding
      // it back.
      if (compact) {
        EXPECT_EQ(json.find('\n'), std::string::npos) << json;
      }
      Value target(c.value.shape());
      std::int64_t remaining = -1;
      Error e = decode(Octets(json.begin(), json.end()), c.id, tessel::JER, target, &remaining);
      // Fatal, so a target left by a failed decode is not compared; it also ends the loop over the
      // remaining cases.
      ASSERT_FALSE(e) << e.Message() << "\n" << json;
      EXPECT_EQ(target, c.value) << json;
      EXPECT_EQ(remaining, 0);
    }
  }
}

TEST_F(JerRoundTrip, TextsOfKnownLayout) {
  tessel::Shapes S;
  for (const roundtrip::Case& c : roundtrip::cases(S)) {
    // The bit string literals are hex padded with zero bits to whole octets. BitsFree is 10011,
    // padded to 10011000, or 98, and needs its length of 5; the twelve bits of BitsFixed, A5C,
    // become A5C0 with no length written.
    const char* want = nullptr;
    if (c.name == "RecordFull")
      want = R"({"id":65535,"name":"full","flag":false,"count":7,"extra":"extra","g1":3,"g2":true})";
    else if (c.name == "RecordMinimal") want = R"({"id":0,"name":""})";
    else if (c.name == "BitsFixed") want = R"("A5C0")";
    else if (c.name == "BitsFree") want = R"({"value":"98","length":5})";
    else if (c.name == "ColourExtension") want = R"("black")";
    else if (c.name == "PickNull") want = R"({"n":null})";
    else if (c.name == "Node") want = R"({"value":100,"next":{"value":200,"next":{"value":300}}})";
    else if (c.name == "Real") want = "-3.25E0";
    if (want) {
      EXPECT_EQ(text(c.value, c.id, true), want) << c.name;
    }
  }
}

TEST_F(JerRoundTrip, VerboseDecodingSpansEachValuesText) {
  tessel::Shapes S;
  const std::string json = R"({"id": 9, "name": "group", "g2": false})";
  // Has to outlive the buffer, which reads these octets without copying them.
  const Octets octets(json.begin(), json.end());
  std::unique_ptr<Buffer> in;
  ASSERT_FALSE(plugin_.Wrap(octets.data(), octets.size(), tessel::JER, &in));
  in->SetVerbose(true);
  Value target(roundtrip::recordShape(S));
  auto t = type(roundtrip::Record);
  ASSERT_FALSE(plugin_.Decode(in.get(), &target, t.get()));
  auto reaper = in->Reaper();
  ASSERT_TRUE(reaper);
  const tessel::BitField& root = reaper->Root();
  // Fatal because the first child is taken by index next.
  ASSERT_EQ(root.SubFields.size(), 1u);
  // Past the reference, to the record.
  const tessel::BitField* at = root.SubFields[0].get();
  while (at->SubFields.size() == 1) at = at->SubFields[0].get();
  const tessel::BitField& record = *at;
  EXPECT_EQ(record.Start, 0);
  EXPECT_EQ(record.End, static_cast<std::int64_t>(json.size()));
  // The components by name, each over its value's text.
  std::string seen;
  // A span covers the value alone, not its key: id gives [7,8). A string's span includes its
  // quotes.
  for (const auto& f : record.SubFields)
    seen += f->Name + "[" + json.substr(f->Start, f->End - f->Start) + "] ";
  EXPECT_EQ(seen, "id[9] name[\"group\"] g2[false] ");

  // Encoding verbosely spans the values it writes the same way.
  std::unique_ptr<Buffer> out;
  ASSERT_FALSE(plugin_.Allocate(0, tessel::JER, &out));
  out->SetVerbose(true);
  out->SetCompact(true);
  ASSERT_FALSE(plugin_.Encode(out.get(), &target, t.get()));
  auto a = out->Array();
  const std::string written(a.begin(), a.end());
  EXPECT_EQ(written, R"({"id":9,"name":"group","g2":false})");
  // The tree belongs to the reaper kept by the buffer, so the pointer is good until the next call
  // on that buffer. With no blank after the colon, the 9 is now at [6,7).
  const tessel::BitField* w = out->Reaper()->Root().SubFields[0].get();
  while (w->SubFields.size() == 1) w = w->SubFields[0].get();
  seen.clear();
  for (const auto& f : w->SubFields)
    seen += f->Name + "[" + written.substr(f->Start, f->End - f->Start) + "] ";
  EXPECT_EQ(seen, "id[9] name[\"group\"] g2[false] ");
}

}  // namespace
