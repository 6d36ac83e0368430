// The plug-in as a host sees it: loaded with dlopen, reached through the
// entry points and the public Buffer interface only.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "tessel/plugin.hpp"

namespace {

using tessel::Buffer;
using tessel::Error;
using Octets = std::vector<std::uint8_t>;

class PluginTest : public testing::Test {
 protected:
  void SetUp() override {
    Error e = plugin_.Open(TESSEL_PLUGIN_PATH);
    ASSERT_FALSE(e) << e.Message();
  }
  tessel::Plugin plugin_;
};

Octets arrayOf(Buffer& b) {
  auto a = b.Array();
  return Octets(a.begin(), a.end());
}

const std::uint8_t kByteCodes[] = {tessel::BER, tessel::CER, tessel::DER, tessel::OER,
                                   tessel::XER, tessel::JER, tessel::AVN};
const std::uint8_t kBitCodes[] = {tessel::UPER, tessel::APER};

// An octet buffer counts and shows octets from its position; a bit buffer
// counts bits and shows whole octets from the start.
TEST_F(PluginTest, AllocateMakesTheBufferKindOfEachCode) {
  for (bool bits : {false, true}) {
    for (std::uint8_t code : bits ? std::vector<std::uint8_t>(std::begin(kBitCodes), std::end(kBitCodes))
                                  : std::vector<std::uint8_t>(std::begin(kByteCodes), std::end(kByteCodes))) {
      SCOPED_TRACE(int(code));
      std::unique_ptr<Buffer> b;
      ASSERT_FALSE(plugin_.Allocate(4, code, &b));
      ASSERT_TRUE(b);
      EXPECT_EQ(b->EncodingRules(), code);
      EXPECT_EQ(b->Remaining(), 0);
      EXPECT_EQ(arrayOf(*b), bits ? Octets{0} : Octets{});
      b->Clear();  // the whole storage becomes readable
      EXPECT_EQ(b->Remaining(), bits ? 32 : 4);
      EXPECT_EQ(arrayOf(*b), (Octets{0, 0, 0, 0}));

      std::unique_ptr<Buffer> empty;
      ASSERT_FALSE(plugin_.Allocate(0, code, &empty));
      EXPECT_EQ(arrayOf(*empty), bits ? Octets{0} : Octets{});
    }
  }
}

TEST_F(PluginTest, WrapReadsTheHostsOctetsInPlace) {
  std::vector<std::uint8_t> codes(std::begin(kByteCodes), std::end(kByteCodes));
  codes.insert(codes.end(), std::begin(kBitCodes), std::end(kBitCodes));
  for (std::uint8_t code : codes) {
    SCOPED_TRACE(int(code));
    const bool bits = code == tessel::UPER || code == tessel::APER;
    Octets host = {0x10, 0x20, 0x30};
    std::unique_ptr<Buffer> b;
    ASSERT_FALSE(plugin_.Wrap(host.data(), host.size(), code, &b));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->EncodingRules(), code);
    EXPECT_EQ(b->Remaining(), bits ? 24 : 3);
    EXPECT_EQ(arrayOf(*b), host);

    host[1] = 0x99;  // not copied: the buffer sees the change
    EXPECT_EQ(arrayOf(*b), (Octets{0x10, 0x99, 0x30}));
    if (!bits) {
      EXPECT_EQ(b->Array().data(), host.data());
    }

    b->Flip();  // nothing was read: an empty readable region
    EXPECT_EQ(b->Remaining(), 0);
    EXPECT_EQ(arrayOf(*b), bits ? Octets{0x10} : Octets{});
  }
}

TEST_F(PluginTest, UnknownCodesMakeNoBuffer) {
  Octets host = {1, 2};
  for (std::uint8_t code : {5, 6, 7, 9, 24, 48, 65, 128, 255}) {
    SCOPED_TRACE(int(code));
    std::unique_ptr<Buffer> a, w;
    Error ea = plugin_.Allocate(16, code, &a);
    Error ew = plugin_.Wrap(host.data(), host.size(), code, &w);
    EXPECT_EQ(ea.Message(), "Unknown encoding rules");
    EXPECT_EQ(ea.Kind(), tessel::ErrorKind::UnknownRules);
    EXPECT_EQ(ew.Message(), "Unknown encoding rules");
    EXPECT_FALSE(a);
    EXPECT_FALSE(w);
  }
}

}  // namespace
