// Value notation through the plug-in as a host uses it: every type of the
// round-trip project encoded and decoded back, indented and compact, texts of
// known layout, and the bit fields of a verbose call.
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

// Sends values through the loaded plug-in as value notation and checks both the values that come
// back and the exact characters written. The helper text() encodes into a fresh buffer and returns
// its octets as a string, which the tests compare with literals or hand to the inherited decode().
// The verbose test drives its buffers directly, because the tree of bit fields is reached through
// the buffer's reaper after the call.
class AvnRoundTrip : public plugintest::PluginRoundTrip {
 protected:
  std::string text(const Value& v, std::int64_t id, bool compact) {
    std::unique_ptr<Buffer> b;
    EXPECT_FALSE(plugin_.Allocate(0, tessel::AVN, &b));
    b->SetCompact(compact);
    auto t = type(id);
    Error e = plugin_.Encode(b.get(), &v, t.get());
    // EXPECT rather than ASSERT, since the fatal form needs a function returning void; after a
    // failed encode whatever the buffer holds is still returned.
    EXPECT_FALSE(e) << e.Message();
    auto a = b->Array();
    return std::string(a.begin(), a.end());
  }
};

TEST_F(AvnRoundTrip, EveryTypeIndentedAndCompact) {
  tessel::Shapes S;
  for (const roundtrip::Case& c : roundtrip::cases(S)) {
    for (bool compact : {false, true}) {
      SCOPED_TRACE(c.name + (compact ? " compact" : " indented"));
      const std::string avn = text(c.value, c.id, compact);
      if (compact) {
        EXPECT_EQ(avn.find('\n'), std::string::npos) << avn;
      }
      Value target(c.value.shape());
      // Starts at -1 so that the later check for 0 passes only if decode() stored a count.
      std::int64_t remaining = -1;
      Error e = decode(Octets(avn.begin(), avn.end()), c.id, tessel::AVN, target, &remaining);
      ASSERT_FALSE(e) << e.Message() << "\n" << avn;
      EXPECT_EQ(target, c.value) << avn;
      EXPECT_EQ(remaining, 0);
    }
  }
}

TEST_F(AvnRoundTrip, TextsOfKnownLayout) {
  tessel::Shapes S;
  for (const roundtrip::Case& c : roundtrip::cases(S)) {
    const char* want = nullptr;
    if (c.name == "RecordFull") want = R"({id 65535,name "full",flag FALSE,count 7,extra "extra",g1 3,g2 TRUE})";
    else if (c.name == "RecordMinimal") want = R"({id 0,name ""})";
    else if (c.name == "ColourExtension") want = "black";
    else if (c.name == "PickNull") want = "n : NULL";
    else if (c.name == "Node") want = "{value 100,next {value 200,next {value 300}}}";
    else if (c.name == "Real") want = "-3.25E0";
    // Cases without a literal leave want null and are skipped, so a literal is compared only while
    // its name matches one in cases(S).
    if (want) {
      EXPECT_EQ(text(c.value, c.id, true), want) << c.name;
    }
  }
}

TEST_F(AvnRoundTrip, VerboseDecodingSpansEachValuesText) {
  tessel::Shapes S;
  const std::string avn = "{ id 9, -- a comment\n name \"group\", g2 FALSE }";
  // Wrap reads these octets in place, so they must outlive the buffer.
  const Octets octets(avn.begin(), avn.end());
  std::unique_ptr<Buffer> in;
  ASSERT_FALSE(plugin_.Wrap(octets.data(), octets.size(), tessel::AVN, &in));
  in->SetVerbose(true);
  Value target(roundtrip::recordShape(S));
  auto t = type(roundtrip::Record);
  ASSERT_FALSE(plugin_.Decode(in.get(), &target, t.get()));
  auto reaper = in->Reaper();
  ASSERT_TRUE(reaper);
  // Steps down through nodes with a single child to the first with several, here the record with
  // its three components. A value with just one component would be passed over by this loop.
  const tessel::BitField* at = reaper->Root().SubFields[0].get();
  while (at->SubFields.size() == 1) at = at->SubFields[0].get();
  EXPECT_EQ(at->Start, 0);
  EXPECT_EQ(at->End, static_cast<std::int64_t>(avn.size()));
  std::string seen;
  // Start and End are offsets into the text, End exclusive: the 9 of id is [5,6), so one character
  // is cut out.
  for (const auto& f : at->SubFields) seen += f->Name + "[" + avn.substr(f->Start, f->End - f->Start) + "] ";
  EXPECT_EQ(seen, "id[9] name[\"group\"] g2[FALSE] ");

  std::unique_ptr<Buffer> out;
  ASSERT_FALSE(plugin_.Allocate(0, tessel::AVN, &out));
  out->SetVerbose(true);
  out->SetCompact(true);
  ASSERT_FALSE(plugin_.Encode(out.get(), &target, t.get()));
  auto a = out->Array();
  const std::string written(a.begin(), a.end());
  EXPECT_EQ(written, R"({id 9,name "group",g2 FALSE})");
  // The compact text lacks the blank after the brace, so the 9 now lies at [4,5).
  const tessel::BitField* w = out->Reaper()->Root().SubFields[0].get();
  while (w->SubFields.size() == 1) w = w->SubFields[0].get();
  seen.clear();
  for (const auto& f : w->SubFields) seen += f->Name + "[" + written.substr(f->Start, f->End - f->Start) + "] ";
  EXPECT_EQ(seen, "id[9] name[\"group\"] g2[FALSE] ");
}

}  // namespace
