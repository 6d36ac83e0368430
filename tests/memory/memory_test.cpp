// Memory use of a host's steady work through the plug-in: the peers' Record
// (bench/data) encoded into a reused buffer and decoded into a fresh value
// under every rule, with every block the process allocates counted. Encoding
// and decoding allocate a small, fixed number of blocks per value, and many
// calls leave nothing behind.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "tessel/plugin.hpp"

namespace {

std::atomic<long> g_allocated{0};
std::atomic<long> g_freed{0};

}  // namespace

// Every allocation of the process, the plug-in's included, passes here.
void* operator new(std::size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  g_allocated.fetch_add(1, std::memory_order_relaxed);
  return p;
}
void operator delete(void* p) noexcept {
  if (!p) return;
  g_freed.fetch_add(1, std::memory_order_relaxed);
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

using Octets = std::vector<std::uint8_t>;

Octets readData(const std::string& name) {
  std::ifstream in(std::string(TESSEL_RECORD_DATA) + "/" + name, std::ios::binary);
  return Octets(std::istreambuf_iterator<char>(in), {});
}

long liveBlocks() { return g_allocated.load() - g_freed.load(); }

class RecordMemory : public testing::Test {
 protected:
  void SetUp() override {
    tessel::Error e = plugin_.Open(TESSEL_PLUGIN_PATH);
    ASSERT_FALSE(e) << e.Message();
    const Octets meta = readData("record.meta");
    ASSERT_FALSE(meta.empty());
    ASSERT_FALSE(e = plugin_.LoadMeta(meta.data(), meta.size(), &module_)) << e.Message();
    type_ = module_->GetType(3);  // Record
    ASSERT_TRUE(type_);
    value_ = module_->NewValue(*type_);
    const Octets der = readData("record.der");
    std::unique_ptr<tessel::Buffer> in;
    ASSERT_FALSE(plugin_.Wrap(der.data(), der.size(), tessel::DER, &in));
    ASSERT_FALSE(e = plugin_.Decode(in.get(), &value_.value, type_.get())) << e.Message();
  }
  void TearDown() override {
    value_ = {};
    type_.reset();
    module_.reset();  // before the plug-in is closed
  }

  // Encodes the record into out (cleared first).
  void encode(tessel::Buffer& out) {
    out.Clear();
    tessel::Error e = plugin_.Encode(&out, &value_.value, type_.get());
    ASSERT_FALSE(e) << e.Message();
  }
  // Decodes octets into a fresh value, as a host receiving messages does.
  void decode(const Octets& octets, std::uint8_t rules) {
    tessel::OwnedValue v = module_->NewValue(*type_);
    std::unique_ptr<tessel::Buffer> in;
    ASSERT_FALSE(plugin_.Wrap(octets.data(), octets.size(), rules, &in));
    tessel::Error e = plugin_.Decode(in.get(), &v.value, type_.get());
    ASSERT_FALSE(e) << e.Message();
  }

  tessel::Plugin plugin_;
  std::shared_ptr<tessel::AsnModule> module_;
  std::shared_ptr<tessel::AsnType> type_;
  tessel::OwnedValue value_;
};

TEST_F(RecordMemory, FewBlocksPerValueAndNoGrowthOverManyCalls) {
  // Blocks per call, measured on the Record: encoding needs only what its
  // contents need (an OID's and a REAL's octets, which PER builds on the
  // stack). Decoding needs the buffer and a block for each octet and bit
  // string and for the OID's arcs; the records, lists and pointers come from
  // the arena that the last value left behind. Contents that are only looked
  // at (an OID's, a REAL's) are read without a block. Value notation also keeps where
  // the members of the records being read lie, and XER the names it reads.
  struct Case {
    std::uint8_t rules;
    long maxEncodeBlocks;
    long maxDecodeBlocks;
  };
  const Case cases[] = {
      {tessel::BER, 2, 6}, {tessel::CER, 2, 6}, {tessel::DER, 2, 6},
      {tessel::UPER, 0, 6}, {tessel::APER, 0, 6}, {tessel::OER, 2, 6}, {tessel::AVN, 1, 8},
      {tessel::XER, 1, 7},
  };
  constexpr int kCallsPerRule = 10000;  // 160,000 calls in all
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.rules));
    std::unique_ptr<tessel::Buffer> out;
    ASSERT_FALSE(plugin_.Allocate(0, c.rules, &out));
    encode(*out);
    const auto view = out->Array();
    const Octets encoded(view.begin(), view.end());
    decode(encoded, c.rules);  // warm: lazily built tables and caches

    long before = g_allocated.load();
    encode(*out);
    EXPECT_LE(g_allocated.load() - before, c.maxEncodeBlocks) << "blocks per encoding";
    before = g_allocated.load();
    decode(encoded, c.rules);
    EXPECT_LE(g_allocated.load() - before, c.maxDecodeBlocks) << "blocks per decoding";

    const long live = liveBlocks();
    for (int i = 0; i < kCallsPerRule; ++i) {
      encode(*out);
      decode(encoded, c.rules);
      if (HasFatalFailure()) return;
    }
    EXPECT_EQ(liveBlocks(), live) << "blocks left behind by " << kCallsPerRule << " calls";
  }
}

// A host that decodes every message into the same value: the value's arena
// takes the nodes of each decoding from the blocks the last one freed, so
// nothing grows and only the strings' blocks are new.
TEST_F(RecordMemory, DecodingAgainIntoOneValueReusesItsBlocks) {
  std::unique_ptr<tessel::Buffer> out;
  ASSERT_FALSE(plugin_.Allocate(0, tessel::UPER, &out));
  encode(*out);
  const auto view = out->Array();
  const Octets encoded(view.begin(), view.end());
  auto decodeInto = [&](tessel::OwnedValue& v) {
    std::unique_ptr<tessel::Buffer> in;
    ASSERT_FALSE(plugin_.Wrap(encoded.data(), encoded.size(), tessel::UPER, &in));
    tessel::Error e = plugin_.Decode(in.get(), &v.value, type_.get());
    ASSERT_FALSE(e) << e.Message();
  };
  tessel::OwnedValue v = module_->NewValue(*type_);
  decodeInto(v);
  decodeInto(v);
  const long live = liveBlocks();
  const long before = g_allocated.load();
  constexpr int kCalls = 10000;
  for (int i = 0; i < kCalls; ++i) {
    decodeInto(v);
    if (HasFatalFailure()) return;
  }
  // The buffer, four octet and bit strings and the OID's arcs.
  EXPECT_LE(g_allocated.load() - before, 6L * kCalls) << "blocks per decoding";
  EXPECT_EQ(liveBlocks(), live) << "blocks left behind by " << kCalls << " calls";
  EXPECT_EQ(v.value, value_.value);
}

}  // namespace
