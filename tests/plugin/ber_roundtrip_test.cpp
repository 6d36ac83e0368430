// BER, CER and DER through the plug-in as a host uses them: the round-trip
// project loaded with LoadMeta, host values made with the public value API,
// Encode and Decode under the three rules.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "plugin/roundtrip_fixture.hpp"
#include "tessel/plugin.hpp"
#include "tools/roundtrip_types.hpp"

namespace {

using tessel::Buffer;
using tessel::Error;
using tessel::Value;
using plugintest::Octets;

const char* rulesName(std::uint8_t code) {
  return code == tessel::BER ? "BER" : code == tessel::CER ? "CER" : "DER";
}

class BerRoundTrip : public plugintest::PluginRoundTrip {};

TEST_F(BerRoundTrip, EveryTypeUnderTheThreeRules) {
  tessel::Shapes S;
  for (const roundtrip::Case& c : roundtrip::cases(S)) {
    // The project's types are untagged: Record's group member g2 and its root
    // component flag are both BOOLEANs, so under BER an element of g2 alone
    // is read as flag. That value cannot come back and is left out here.
    if (c.name == "RecordGroupOnly") continue;
    for (std::uint8_t code : {tessel::BER, tessel::CER, tessel::DER}) {
      SCOPED_TRACE(c.name + " " + rulesName(code));
      const Octets encoding = encode(c.value, c.id, code);
      Value target(c.value.shape());
      std::int64_t remaining = -1;
      Error e = decode(encoding, c.id, code, target, &remaining);
      ASSERT_FALSE(e) << e.Message();
      Value want = c.value;
      if (c.id == roundtrip::Flags && code != tessel::BER) {
        // CER and DER put SET OF elements in the order of their encodings:
        // FALSE (01 01 00) before TRUE (01 01 FF).
        want.At(0).SetBool(false);
        want.At(1).SetBool(true);
      }
      EXPECT_EQ(target, want);
      EXPECT_EQ(remaining, 0);
    }
  }
}

TEST_F(BerRoundTrip, EncodingsOfKnownLayout) {
  const struct {
    std::int64_t id;
    Value value;
    std::uint8_t code;
    Octets want;
  } cases[] = {
      {roundtrip::Bool, Value::Bool(true), tessel::DER, {0x01, 0x01, 0xFF}},
      {roundtrip::IntFree, Value::Int(-129), tessel::BER, {0x02, 0x02, 0xFF, 0x7F}},
      {roundtrip::Explicit, Value::Bool(true), tessel::DER, {0xA1, 0x03, 0x01, 0x01, 0xFF}},
      {roundtrip::Explicit, Value::Bool(true), tessel::CER, {0xA1, 0x80, 0x01, 0x01, 0xFF, 0x00, 0x00}},
      {roundtrip::Implicit, Value::Bytes({1, 2}), tessel::BER, {0x43, 0x02, 0x01, 0x02}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(encode(c.value, c.id, c.code), c.want);
  }
}

TEST_F(BerRoundTrip, CerSegmentsALongOctetString) {
  const Value v = Value::Bytes(Octets(2500, 0x5A));
  const Octets cer = encode(v, roundtrip::Octets, tessel::CER);
  ASSERT_GE(cer.size(), 6u);
  EXPECT_EQ((Octets{cer[0], cer[1], cer[2], cer[3], cer[4], cer[5]}),
            (Octets{0x24, 0x80, 0x04, 0x82, 0x03, 0xE8}));
  EXPECT_EQ(cer.size(), 2 + 3 * 4 + 2500 + 2u);
  // Any of the three codes reads every form.
  for (std::uint8_t code : {tessel::BER, tessel::DER}) {
    Value target(tessel::shapes::OctetString());
    Error e = decode(cer, roundtrip::Octets, code, target);
    ASSERT_FALSE(e) << e.Message();
    EXPECT_EQ(target, v);
  }
}

TEST_F(BerRoundTrip, HostileInputIsAnError) {
  Octets nested;
  for (int i = 0; i < 10000; ++i) {
    nested.push_back(0x24);
    nested.push_back(0x80);
  }
  const Octets cases[] = {
      nested,
      {0x04, 0x88, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},  // a length far past the input
      {0x04, 0xFF},
      {0x01, 0x01},
      {},
  };
  for (const Octets& input : cases) {
    Value target(tessel::shapes::OctetString());
    EXPECT_TRUE(decode(input, roundtrip::Octets, tessel::BER, target));
  }
}

}  // namespace
