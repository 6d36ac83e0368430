// The round-trip project (tools/roundtrip_types.hpp) loaded through the
// plug-in as a host loads it: the fixture of the plug-in's round-trip tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

#include "tessel/plugin.hpp"

namespace plugintest {

using Octets = std::vector<std::uint8_t>;

class PluginRoundTrip : public testing::Test {
 protected:
  void SetUp() override {
    tessel::Error e = plugin_.Open(TESSEL_PLUGIN_PATH);
    ASSERT_FALSE(e) << e.Message();
    ASSERT_TRUE(plugin_.Encode && plugin_.Decode && plugin_.LoadMeta);
    std::ifstream in(TESSEL_ROUNDTRIP_META, std::ios::binary);
    const Octets meta((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(meta.empty());
    e = plugin_.LoadMeta(meta.data(), meta.size(), &module_);
    ASSERT_FALSE(e) << e.Message();
    ASSERT_TRUE(module_);
  }
  void TearDown() override { module_.reset(); }  // before the plug-in is closed

  std::shared_ptr<tessel::AsnType> type(std::int64_t id) {
    auto t = module_->GetType(id);
    EXPECT_TRUE(t) << id;
    return t;
  }

  // Encodes v into a fresh buffer of rules `code`, set compact or indented
  // first when `compact` says so; the error goes to *err, or is a test
  // failure when err is null.
  Octets encode(const tessel::Value& v, std::int64_t id, std::uint8_t code, tessel::Error* err = nullptr,
                std::optional<bool> compact = std::nullopt) {
    std::unique_ptr<tessel::Buffer> b;
    EXPECT_FALSE(plugin_.Allocate(0, code, &b));
    if (compact) b->SetCompact(*compact);
    auto t = type(id);
    tessel::Error e = plugin_.Encode(b.get(), &v, t.get());
    if (err)
      *err = e;
    else
      EXPECT_FALSE(e) << e.Message();
    auto a = b->Array();
    return Octets(a.begin(), a.end());
  }

  // Decodes octets (read as rules `code`) into target and returns the error;
  // *remaining gets the octets left unread.
  tessel::Error decode(const Octets& octets, std::int64_t id, std::uint8_t code, tessel::Value& target,
                       std::int64_t* remaining = nullptr) {
    std::unique_ptr<tessel::Buffer> in;
    EXPECT_FALSE(plugin_.Wrap(octets.data(), octets.size(), code, &in));
    auto t = type(id);
    tessel::Error e = plugin_.Decode(in.get(), &target, t.get());
    if (remaining) *remaining = in->Remaining();
    return e;
  }

  tessel::Plugin plugin_;
  std::shared_ptr<tessel::AsnModule> module_;
};

}  // namespace plugintest
