// OER through the plug-in as a host uses it: every type of the round-trip
// project encoded and decoded back, octets of known layout, and the bit
// fields of a verbose call.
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

class OerRoundTrip : public plugintest::PluginRoundTrip {};

TEST_F(OerRoundTrip, EveryType) {
  tessel::Shapes S;
  for (const roundtrip::Case& c : roundtrip::cases(S)) {
    SCOPED_TRACE(c.name);
    const Octets encoding = encode(c.value, c.id, tessel::OER);
    Value target(c.value.shape());
    std::int64_t remaining = -1;
    Error e = decode(encoding, c.id, tessel::OER, target, &remaining);
    ASSERT_FALSE(e) << e.Message();
    if (c.name == "Flags") {
      // SET OF elements come back in the order of their encodings.
      Value sorted(c.value.shape());
      sorted.AppendNew().SetBool(false);
      sorted.AppendNew().SetBool(true);
      EXPECT_EQ(target, sorted);
    } else {
      EXPECT_EQ(target, c.value);
    }
    EXPECT_EQ(remaining, 0);
    // Written again, the decoded value gives the same octets.
    EXPECT_EQ(encode(target, c.id, tessel::OER), encoding);
  }
}

TEST_F(OerRoundTrip, EncodingsOfKnownLayout) {
  tessel::Shapes S;
  for (const roundtrip::Case& c : roundtrip::cases(S)) {
    const char* want = nullptr;
    if (c.name == "Null") want = "";  // no octets at all
    else if (c.name == "Bool") want = "FF";
    else if (c.name == "IntExtOutside") want = "0203E8";
    else if (c.name == "Pair") want = "80FF01FF";  // SET: BOOLEAN b before INTEGER a
    else if (c.name == "PickNull") want = "05";  // the universal tag of NULL
    else if (c.name == "PickRoot") want = "0205";
    else if (c.name == "PickExtension") want = "1A0403657874";
    else if (c.name == "Flags") want = "010200FF";  // SET OF: FALSE before TRUE
    if (!want) continue;
    const Octets got = encode(c.value, c.id, tessel::OER);
    std::string hex;
    for (std::uint8_t o : got) {
      static const char* digits = "0123456789ABCDEF";
      hex += digits[o >> 4];
      hex += digits[o & 15];
    }
    EXPECT_EQ(hex, want) << c.name;
  }
}

TEST_F(OerRoundTrip, VerboseDecodingSpansEachComponent) {
  tessel::Shapes S;
  for (const roundtrip::Case& c : roundtrip::cases(S)) {
    if (c.name != "RecordFull") continue;
    const Octets octets = encode(c.value, c.id, tessel::OER);
    std::unique_ptr<Buffer> in;
    ASSERT_FALSE(plugin_.Wrap(octets.data(), octets.size(), tessel::OER, &in));
    in->SetVerbose(true);
    Value target(c.value.shape());
    auto t = type(c.id);
    ASSERT_FALSE(plugin_.Decode(in.get(), &target, t.get()));
    const tessel::BitField* at = in->Reaper()->Root().SubFields[0].get();
    while (at->SubFields.size() == 1) at = at->SubFields[0].get();
    EXPECT_EQ(at->Start, 0);
    EXPECT_EQ(at->End, static_cast<std::int64_t>(octets.size()));
    std::string seen;
    for (const auto& f : at->SubFields) seen += f->Name + "[" + std::to_string(f->Start) + "," + std::to_string(f->End) + ") ";
    EXPECT_EQ(seen,
              "Preamble[0,1) id[1,3) name[3,8) flag[8,9) count[9,11) Length[11,12) Extension Bitmap[12,14) "
              "Length[14,15) extra[15,21) Length[21,22) g1[23,24) g2[24,25) ");
  }
}

}  // namespace
