#include "runtime/base/bytebuffer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "runtime/base/bitbuffer.hpp"
#include "runtime/dispatch/dispatch.hpp"

namespace tessel {
namespace {

using Octets = std::vector<std::uint8_t>;

Octets stored(const ByteBuffer& b, std::int64_t n) { return Octets(b.data(), b.data() + n); }

TEST(ByteBuffer, GrowsFromZeroToWhatTheFirstWriteNeedsThenDoubles) {
  ByteBuffer b(0, OER);
  const std::vector<std::int64_t> capacities = {1, 2, 4, 4, 8, 8, 8, 8, 16};
  for (std::size_t i = 0; i < capacities.size(); ++i) {
    ASSERT_FALSE(b.putByte(static_cast<std::uint8_t>(i + 1)));
    EXPECT_EQ(b.Capacity, capacities[i]) << "after octet " << i + 1;
    EXPECT_EQ(b.storageSize(), b.Capacity);
  }
  // The octets past the write position are zero.
  EXPECT_EQ(stored(b, 16), (Octets{1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 0, 0, 0, 0}));
  b.Flip();
  EXPECT_EQ(Octets(b.Array().begin(), b.Array().end()), (Octets{1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST(ByteBuffer, GrowthStepsAndOverflowingDoubling) {
  ByteBuffer b(0, BER);
  b.Increment = 3;
  for (int i = 0; i < 4; ++i) ASSERT_FALSE(b.putByte(0xAA));
  EXPECT_EQ(b.Capacity, 6);

  const std::int64_t big = std::numeric_limits<std::int64_t>::max() / 2 + 10;
  EXPECT_EQ(grownCapacity(big, 0, 0), big + big / 2);
  EXPECT_EQ(grownCapacity(10, 0, 100), 100);
  EXPECT_EQ(grownCapacity(10, 5, 0), 15);
}

// Bulk writes grow the storage exactly as writing their octets one by one would.
TEST(ByteBuffer, BulkWritesGrowLikeSingleWrites) {
  for (std::size_t start : {0, 1, 3}) {
    for (std::size_t n : {1, 2, 5, 9}) {
      ByteBuffer one(0, BER), bulk(0, BER), rbulk(0, BER);
      Octets src(n);
      for (std::size_t i = 0; i < n; ++i) src[i] = static_cast<std::uint8_t>(i + 1);
      for (std::size_t i = 0; i < start; ++i) {
        ASSERT_FALSE(one.putByte(0xEE));
        ASSERT_FALSE(bulk.putByte(0xEE));
        ASSERT_FALSE(rbulk.putByte(0xEE));
      }
      for (auto o : src) ASSERT_FALSE(one.putByte(o));
      ASSERT_FALSE(bulk.putBytes(src));
      ASSERT_FALSE(rbulk.rputBytes(src, static_cast<std::int64_t>(n)));
      EXPECT_EQ(bulk.Capacity, one.Capacity) << start << "+" << n;
      EXPECT_EQ(rbulk.Capacity, one.Capacity) << start << "+" << n;
      EXPECT_EQ(stored(bulk, one.Capacity), stored(one, one.Capacity));
    }
  }
}

// Every kind of write to a wrapped buffer that does not fit: refused with
// "Overflow of buffer", the buffer does not grow and the host's octets beyond
// what fitted are untouched.
TEST(ByteBuffer, WrappedBufferRefusesWritesPastItsEnd) {
  struct Case {
    std::string name;
    std::int64_t start;
    std::function<Error(ByteBuffer&)> write;
    std::int64_t positionAfter;
    Octets hostAfter;
  };
  const Octets src = {0xA1, 0xA2, 0xA3};
  const std::vector<Case> cases = {
      {"putByte at end", 4, [](ByteBuffer& b) { return b.putByte(0xA1); }, 4, {1, 2, 3, 4}},
      {"nextPutIndex at end", 4, [](ByteBuffer& b) { return b.nextPutIndex().error; }, 4,
       {1, 2, 3, 4}},
      {"bulk index ending outside", 2, [](ByteBuffer& b) { return b.nextBulkPutIndex(3).error; },
       2, {1, 2, 3, 4}},
      {"putBytes ending outside", 2, [&](ByteBuffer& b) { return b.putBytes(src); }, 4,
       {1, 2, 0xA1, 0xA2}},
      {"rputBytes ending outside", 3, [&](ByteBuffer& b) { return b.rputBytes(src, 3); }, 4,
       {1, 2, 3, 0xA3}},
  };
  for (const auto& c : cases) {
    Octets host = {1, 2, 3, 4};
    ByteBuffer b(host.data(), host.size(), DER);
    b.Position = c.start;
    Error e = c.write(b);
    EXPECT_EQ(e.Message(), "Overflow of buffer") << c.name;
    EXPECT_EQ(e.Kind(), ErrorKind::Overflow) << c.name;
    EXPECT_EQ(b.Position, c.positionAfter) << c.name;
    EXPECT_EQ(b.Capacity, 4) << c.name;
    EXPECT_TRUE(b.wrapped()) << c.name;
    EXPECT_EQ(host, c.hostAfter) << c.name;
  }
}

TEST(ByteBuffer, ReadsStopAtTheLimit) {
  ByteBuffer fresh(16, BER);
  auto r = fresh.getByte();
  EXPECT_EQ(r.error.Message(), "Underflow of buffer");
  EXPECT_EQ(r.error.Kind(), ErrorKind::Underflow);
  EXPECT_EQ(fresh.nextGetIndex().value, -1);
  EXPECT_EQ(fresh.Position, 0);

  Octets host = {1, 2, 3};
  ByteBuffer b(host.data(), host.size(), BER);
  b.Position = 1;
  auto bulk = b.nextBulkGetIndex(3);
  EXPECT_EQ(bulk.error.Message(), "Underflow of buffer");
  EXPECT_EQ(bulk.value, -1);
  EXPECT_EQ(b.Position, 1);

  // getBytes consumes and stores what is there before failing.
  Octets dst(4, 0xFF);
  EXPECT_EQ(b.getBytes(dst).Message(), "Underflow of buffer");
  EXPECT_EQ(dst, (Octets{2, 3, 0xFF, 0xFF}));
  EXPECT_EQ(b.Position, 3);
  EXPECT_FALSE(b.HasRemaining());
}

TEST(ByteBuffer, FlipTwiceLeavesAnEmptyReadableRegion) {
  ByteBuffer b(0, JER);
  ASSERT_FALSE(b.putBytes(Octets{7, 8, 9}));
  b.Flip();
  EXPECT_EQ(b.Remaining(), 3);
  b.Flip();
  EXPECT_EQ(b.Position, 0);
  EXPECT_EQ(b.Limit, 0);
  EXPECT_TRUE(b.Array().empty());
  EXPECT_TRUE(b.getByte().error);
}

TEST(ByteBuffer, ReverseWritingAndReversal) {
  const Octets src = {1, 2, 3};
  for (auto [n, want] : std::vector<std::pair<std::int64_t, Octets>>{{3, {3, 2, 1}}, {2, {2, 1}}}) {
    ByteBuffer b(0, BER);
    ASSERT_FALSE(b.rputBytes(src, n));
    b.Flip();
    EXPECT_EQ(Octets(b.Array().begin(), b.Array().end()), want) << "n=" << n;
  }
  ByteBuffer bad(0, BER);
  EXPECT_EQ(bad.rputBytes(src, 4).Message(), "Index out of bound");

  struct Case {
    std::int64_t position;
    Octets after;
  };
  for (const auto& c : std::vector<Case>{{0, {1, 2, 3, 4, 5}},
                                         {1, {1, 2, 3, 4, 5}},
                                         {4, {4, 3, 2, 1, 5}},
                                         {5, {5, 4, 3, 2, 1}}}) {
    Octets host = {1, 2, 3, 4, 5};
    ByteBuffer b(host.data(), host.size(), BER);
    b.Position = c.position;
    b.reverseBuffer();
    EXPECT_EQ(host, c.after) << "position " << c.position;
    EXPECT_EQ(b.Position, c.position);
  }
}

TEST(ByteBuffer, WrappedBufferSharesTheHostsOctets) {
  Octets host = {1, 2, 3, 4};
  ByteBuffer b(host.data(), host.size(), XER);
  ASSERT_EQ(b.getByte().value, 1);
  auto view = b.Array();
  EXPECT_EQ(view.data(), host.data() + 1);
  EXPECT_EQ(view.size(), 3u);
  host[1] = 0x77;
  EXPECT_EQ(b.getByte().value, 0x77);

  b.Clear();
  EXPECT_EQ(host, (Octets{0, 0, 0, 0}));
  EXPECT_EQ(b.Position, 0);
  EXPECT_EQ(b.Limit, 4);
}

TEST(ByteBuffer, IndexChecks) {
  ByteBuffer b(Octets{1, 2, 3}, BER);
  for (std::int64_t i : {0, 2}) EXPECT_EQ(b.checkIndex(i).value, i);
  for (std::int64_t i : {-1, 3}) EXPECT_EQ(b.checkIndex(i).error.Message(), "Index out of bound");

  struct Case {
    std::int64_t off, len, size;
    bool ok;
  };
  const std::int64_t max = std::numeric_limits<std::int64_t>::max();
  for (const auto& c : std::vector<Case>{{0, 0, 0, true},
                                         {1, 2, 3, true},
                                         {2, 2, 3, false},
                                         {-1, 1, 3, false},
                                         {1, -1, 3, false},
                                         {max, 1, max, false}}) {
    Error e = ByteBuffer::checkBounds(c.off, c.len, c.size);
    EXPECT_EQ(e.Ok(), c.ok) << c.off << "," << c.len << "," << c.size;
    EXPECT_EQ(e.Message(), c.ok ? "" : "Index out of bound");
  }
}

TEST(ByteBuffer, PublicStateAndTraceFields) {
  ByteBuffer b(4, AVN);
  b.SetOffset(10);
  ASSERT_FALSE(b.putBytes(Octets{1, 2}));
  EXPECT_EQ(b.AbsPosition(), 12);
  EXPECT_FALSE(b.Verbose());
  b.SetVerbose(true);
  EXPECT_TRUE(b.Verbose());
  auto reaper = std::make_shared<TraceReaper>();
  b.SetTraceReaper(reaper);
  EXPECT_EQ(b.Reaper(), reaper);
}

// What AllocateBuffer and WrapBuffer create for each code.
TEST(BufferFactory, EveryCodeGetsItsBufferKind) {
  struct Case {
    std::uint8_t rules;
    bool bits;
    bool aligned;
  };
  const std::vector<Case> cases = {{BER, false, false}, {CER, false, false}, {DER, false, false},
                                   {UPER, true, false}, {APER, true, true},  {OER, false, false},
                                   {XER, false, false}, {JER, false, false}, {AVN, false, false}};
  Octets host = {0xC0, 0xFF, 0xEE};
  for (const auto& c : cases) {
    SCOPED_TRACE(rulesName(c.rules));
    auto a = AllocateBuffer(5, c.rules);
    auto w = WrapBuffer(host.data(), host.size(), c.rules);
    ASSERT_FALSE(a.error);
    ASSERT_FALSE(w.error);
    EXPECT_EQ(a.value->EncodingRules(), c.rules);
    EXPECT_EQ(w.value->EncodingRules(), c.rules);
    if (c.bits) {
      auto* ab = dynamic_cast<BitBuffer*>(a.value.get());
      auto* wb = dynamic_cast<BitBuffer*>(w.value.get());
      ASSERT_TRUE(ab && wb);
      EXPECT_EQ(ab->Capacity, 40);
      EXPECT_EQ(ab->storageSize(), 5);
      EXPECT_TRUE(ab->AutoExpand);
      EXPECT_EQ(ab->Aligned(), c.aligned);
      EXPECT_EQ(wb->Limit, 24);
      EXPECT_EQ(wb->Capacity, 24);
      EXPECT_FALSE(wb->AutoExpand);
      EXPECT_EQ(wb->data(), host.data());
      EXPECT_EQ(wb->Aligned(), c.aligned);
    } else {
      auto* ab = dynamic_cast<ByteBuffer*>(a.value.get());
      auto* wb = dynamic_cast<ByteBuffer*>(w.value.get());
      ASSERT_TRUE(ab && wb);
      EXPECT_EQ(ab->Capacity, 5);
      EXPECT_EQ(ab->Limit, 0);
      EXPECT_TRUE(ab->AutoExpand);
      EXPECT_EQ(ab->Increment, 0);
      EXPECT_EQ(wb->Limit, 3);
      EXPECT_EQ(wb->Capacity, 3);
      EXPECT_FALSE(wb->AutoExpand);
      EXPECT_EQ(wb->data(), host.data());
    }
  }

  // A negative capacity counts as none.
  auto neg = AllocateBuffer(-7, BER);
  ASSERT_FALSE(neg.error);
  EXPECT_EQ(dynamic_cast<ByteBuffer&>(*neg.value).Capacity, 0);
  neg = AllocateBuffer(-7, APER);
  ASSERT_FALSE(neg.error);
  EXPECT_EQ(dynamic_cast<BitBuffer&>(*neg.value).Capacity, 0);

  for (std::uint8_t bad : {5, 6, 7, 9, 24, 128, 255}) {
    auto a = AllocateBuffer(16, bad);
    auto w = WrapBuffer(host.data(), host.size(), bad);
    EXPECT_EQ(a.error.Message(), "Unknown encoding rules") << int(bad);
    EXPECT_EQ(a.error.Kind(), ErrorKind::UnknownRules);
    EXPECT_EQ(w.error.Message(), "Unknown encoding rules") << int(bad);
    EXPECT_FALSE(a.value);
    EXPECT_FALSE(w.value);
  }
}

}  // namespace
}  // namespace tessel
