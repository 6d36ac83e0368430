// PER through the plug-in as a host uses it: the round-trip project loaded
// with LoadMeta, host values made with the public value API, Encode and
// Decode in both variants.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "plugin/roundtrip_fixture.hpp"
#include "tessel/plugin.hpp"
#include "tools/roundtrip_types.hpp"

namespace {

using tessel::Buffer;
using tessel::Error;
using tessel::Value;
using plugintest::Octets;

// Runs values through the unaligned and aligned variants and checks round trips, exact octets and
// the behaviour around failures. Most tests go through the inherited encode() and decode(), which
// use a new buffer per call. Those that depend on what a buffer keeps between calls, such as its
// read position or its reaper, allocate or wrap one themselves. Remaining counts are in bits here,
// not octets, so padding shows up in them.
class PerRoundTrip : public plugintest::PluginRoundTrip {};

TEST_F(PerRoundTrip, EveryTypeInBothVariants) {
  tessel::Shapes S;
  for (const roundtrip::Case& c : roundtrip::cases(S)) {
    for (std::uint8_t code : {tessel::UPER, tessel::APER}) {
      SCOPED_TRACE(c.name + (code == tessel::APER ? " aligned" : " unaligned"));
      const Octets encoding = encode(c.value, c.id, code);
      Value target(c.value.shape());
      std::int64_t remaining = 0;
      Error e = decode(encoding, c.id, code, target, &remaining);
      ASSERT_FALSE(e) << e.Message();
      EXPECT_EQ(target, c.value);
      // At most the padding of the last octet is left (all of the one
      // octet of an empty encoding).
      if (encoding != Octets{0}) {
        // A lone BOOLEAN uses one bit of its octet and leaves 7. An empty encoding is still one
        // zero octet with all 8 bits unread, which is why an encoding of exactly that octet is
        // exempt.
        EXPECT_LT(remaining, 8);
      }
    }
  }
}

TEST_F(PerRoundTrip, EncodingsOfKnownLayout) {
  tessel::Shapes S;
  // Fields are packed from the high bit down. For 101 the bits are 1, 00000001, 01100101 and seven
  // zeros of padding, which regroup as 80 B2 80. In the Partial row the last field is 7 in the
  // range 0..7, so three one bits follow AB CD and pad out to E0.
  const struct {
    std::int64_t id;
    Value value;
    std::uint8_t code;
    Octets want;
  } cases[] = {
      {roundtrip::Null, Value::NullValue(), tessel::UPER, {0x00}},  // empty: one zero octet
      {roundtrip::Null, Value::NullValue(), tessel::APER, {0x00}},
      {roundtrip::Bool, Value::Bool(true), tessel::UPER, {0x80}},
      {roundtrip::IntRange, Value::Int(5), tessel::APER, {0x05}},
      {roundtrip::IntExt, Value::Int(11), tessel::UPER, {0x0B}},  // 0 0001011
      // 1, then length 1 and 101 as an unconstrained number, padded
      {roundtrip::IntExt, Value::Int(101), tessel::UPER, {0x80, 0xB2, 0x80}},
      {roundtrip::Partial, roundtrip::partialValue(S, 7), tessel::UPER, {0xAB, 0xCD, 0xE0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(encode(c.value, c.id, c.code), c.want);
  }
}

TEST_F(PerRoundTrip, FailingEncodeLeavesThePartialEncodingReadable) {
  tessel::Shapes S;
  for (std::uint8_t code : {tessel::UPER, tessel::APER}) {
    Error e;
    // Passing &e hands the error to this test instead of failing it, and encode() still returns
    // the buffer's octets. Here they stop at AB CD, since 9 does not fit the last field.
    const Octets partial = encode(roundtrip::partialValue(S, 9), roundtrip::Partial, code, &e);
    EXPECT_EQ(e.Message(), "Integer 9 is out of range: (0..7)");
    EXPECT_EQ(partial, (Octets{0xAB, 0xCD}));
  }
}

TEST_F(PerRoundTrip, DecodesInARowReadOnFromOneBuffer) {
  for (std::uint8_t code : {tessel::UPER, tessel::APER}) {
    Octets both = encode(Value::Bytes({1, 2}), roundtrip::Octets, code);
    const Octets second = encode(Value::Bytes({3}), roundtrip::Octets, code);
    // The second decode goes on from where the first stopped, so this join relies on the first
    // encoding filling its last octet; padding bits would otherwise lie between the two.
    both.insert(both.end(), second.begin(), second.end());

    // The buffer reads the vector's storage in place, so nothing may be added to it from here on.
    std::unique_ptr<Buffer> in;
    ASSERT_FALSE(plugin_.Wrap(both.data(), both.size(), code, &in));
    auto t = type(roundtrip::Octets);
    Value first(tessel::shapes::OctetString()), next(tessel::shapes::OctetString());
    ASSERT_FALSE(plugin_.Decode(in.get(), &first, t.get()));
    ASSERT_FALSE(plugin_.Decode(in.get(), &next, t.get()));
    EXPECT_EQ(first.AsBytes(), (Octets{1, 2}));
    EXPECT_EQ(next.AsBytes(), (Octets{3}));
    // False only if the two decodes together consumed the last bit as well.
    EXPECT_FALSE(in->HasRemaining());
  }
}

TEST_F(PerRoundTrip, VerboseCallsLeaveTheirEventsWithTheBuffer) {
  auto t = type(roundtrip::Bool);
  const Value v = Value::Bool(true);
  for (bool verbose : {false, true}) {
    std::unique_ptr<Buffer> b;
    ASSERT_FALSE(plugin_.Allocate(0, tessel::UPER, &b));
    b->SetVerbose(verbose);
    ASSERT_FALSE(plugin_.Encode(b.get(), &v, t.get()));
    auto reaper = b->Reaper();
    ASSERT_TRUE(reaper);  // every call leaves its reaper, verbose or not
    if (!verbose) {
      // Without verbose the reaper is present but holds no events.
      EXPECT_EQ(reaper->Size(), 0u);
      continue;
    }
    std::vector<std::string> texts;
    for (const auto& ev : reaper->Events()) texts.push_back(ev.String());
    // Positions are in bits: the field opens at 0 and closes at 1, because a BOOLEAN takes a
    // single bit.
    EXPECT_NE(std::find(texts.begin(), texts.end(), "FIELD_BEGIN [0,0) BooleanType"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "FIELD_END [1,1) BooleanType"), texts.end());
    // No field may stay open once the call has returned.
    EXPECT_EQ(reaper->OpenCount(), 0u);
    EXPECT_FALSE(reaper->Root().SubFields.empty());

    // The next call replaces the reaper.
    b->Clear();
    ASSERT_FALSE(plugin_.Encode(b.get(), &v, t.get()));
    // Compares with the reaper taken before the second call; reusing that one would give equal
    // handles.
    EXPECT_NE(b->Reaper(), reaper);
  }
}

TEST_F(PerRoundTrip, MissingArguments) {
  auto t = type(roundtrip::Bool);
  Value v = Value::Bool(true);
  std::unique_ptr<Buffer> b;
  ASSERT_FALSE(plugin_.Allocate(0, tessel::UPER, &b));
  // One argument is null in each call and the other two are valid, so the message can be traced to
  // that argument.
  EXPECT_EQ(plugin_.Encode(nullptr, &v, t.get()).Message(), "nil buffer");
  EXPECT_EQ(plugin_.Encode(b.get(), nullptr, t.get()).Message(), "nil value");
  EXPECT_EQ(plugin_.Encode(b.get(), &v, nullptr).Message(), "nil type");
  EXPECT_EQ(plugin_.Decode(nullptr, &v, t.get()).Message(), "nil buffer");
  EXPECT_EQ(plugin_.Decode(b.get(), nullptr, t.get()).Message(), "nil value");
  EXPECT_EQ(plugin_.Decode(b.get(), &v, nullptr).Message(), "nil type");
}

TEST_F(PerRoundTrip, MalformedInputIsAnError) {
  // Metadata that is not metadata, and encodings cut short.
  const Octets junk = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  std::shared_ptr<tessel::AsnModule> bad;
  EXPECT_TRUE(plugin_.LoadMeta(junk.data(), junk.size(), &bad));
  EXPECT_TRUE(plugin_.LoadMeta(nullptr, 0, &bad));
  // Null with a nonzero length has its own message; null with length 0 must also fail, but its
  // wording is left open.
  EXPECT_EQ(plugin_.LoadMeta(nullptr, 3, &bad).Message(), "nil metadata");

  tessel::Shapes S;
  for (const roundtrip::Case& c : roundtrip::cases(S)) {
    const Octets whole = encode(c.value, c.id, tessel::APER);
    // Half of a one-octet encoding would be no octets at all. From two up, the cut keeps at least
    // one octet and drops at least one: 5 octets are cut to 2.
    if (whole.size() < 2) continue;
    const Octets cut(whole.begin(), whole.begin() + whole.size() / 2);
    std::unique_ptr<Buffer> in;
    ASSERT_FALSE(plugin_.Wrap(cut.data(), cut.size(), tessel::APER, &in));
    Value target(c.value.shape());
    auto t = type(c.id);
    EXPECT_TRUE(plugin_.Decode(in.get(), &target, t.get())) << c.name;
  }
}

}  // namespace
