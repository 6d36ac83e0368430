#include "runtime/base/bitbuffer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace tessel {
namespace {

using Octets = std::vector<std::uint8_t>;

Octets arrayOf(BitBuffer& b) {
  auto a = b.Array();
  return Octets(a.begin(), a.end());
}

TEST(BitBuffer, MaskTables) {
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(BitBuffer::SET_MASK[i], 0x80 >> i);
    EXPECT_EQ(BitBuffer::CLEAR_MASK[i], static_cast<std::uint8_t>(~(0x80 >> i)));
    EXPECT_EQ(BitBuffer::FIRST_MASK[i], 0xFF >> i);
    EXPECT_EQ(BitBuffer::SECOND_MASK[i], static_cast<std::uint8_t>(~(0xFF >> i)));
  }
}

TEST(BitBuffer, ArrayCopiesWholeOctetsUpToTheLimit) {
  struct Case {
    std::int64_t limit;
    Octets want;
  };
  for (const auto& c : std::vector<Case>{{0, {0xA1}}, {1, {0xA1}}, {8, {0xA1}}, {9, {0xA1, 0xB2}},
                                         {24, {0xA1, 0xB2, 0xC3}}}) {
    BitBuffer b(Octets{0xA1, 0xB2, 0xC3}, UPER, false);
    b.Position = 5;  // plays no part
    b.Limit = c.limit;
    EXPECT_EQ(arrayOf(b), c.want) << "limit " << c.limit;
  }
  // An empty fresh buffer still yields one zero octet.
  BitBuffer fresh(0, UPER, false);
  EXPECT_EQ(arrayOf(fresh), Octets{0});
  // Octets past the storage read as zero.
  BitBuffer shortStore(Octets{0xFF}, UPER, false);
  shortStore.Limit = 12;
  EXPECT_EQ(arrayOf(shortStore), (Octets{0xFF, 0}));
}

TEST(BitBuffer, PutBitsAsIntStraddlesOctets) {
  BitBuffer b(0, UPER, false);
  for (int i = 0; i < 6; ++i) ASSERT_FALSE(b.putBit(false));
  ASSERT_FALSE(b.putBitsAsInt(5, 3, false));
  EXPECT_EQ(b.Position, 9);
  b.Flip();
  EXPECT_EQ(arrayOf(b), (Octets{0x02, 0x80}));
}

TEST(BitBuffer, UnalignedPutByteReplacesOnlyItsEightBits) {
  Octets host = {0xFF, 0xFF};
  BitBuffer b(host.data(), host.size(), UPER, false);
  b.Position = 3;
  ASSERT_FALSE(b.putByte(0xA5, false));
  EXPECT_EQ(host, (Octets{0xF4, 0xBF}));
  EXPECT_EQ(b.Position, 11);

  b.Position = 3;
  auto r = b.getByte(false);
  ASSERT_FALSE(r.error);
  EXPECT_EQ(r.value, 0xA5);
}

TEST(BitBuffer, BitCountsOutsideZeroToSixtyFour) {
  BitBuffer b(Octets{0xFF, 0xFF}, APER, true);
  b.Position = 3;
  auto zero = b.getBitsAsInt(0, true);
  EXPECT_FALSE(zero.error);
  EXPECT_EQ(zero.value, 0u);
  EXPECT_EQ(b.Position, 3);  // not even aligned
  EXPECT_FALSE(b.putBitsAsInt(1, 0, true));
  EXPECT_EQ(b.Position, 3);

  for (int n : {-1, 65}) {
    EXPECT_EQ(b.getBitsAsInt(n, false).error.Message(), "number of bits must be between 0 and 64");
    EXPECT_EQ(b.putBitsAsInt(0, n, false).Message(), "number of bits must be between 0 and 64");
  }
  EXPECT_EQ(b.Position, 3);
}

TEST(BitBuffer, OnlyAlignedRunsMoveToAnOctetBoundary) {
  for (bool align : {false, true}) {
    BitBuffer b(0, align ? APER : UPER, align);
    ASSERT_FALSE(b.putBitsAsInt(0x7, 3, false));
    ASSERT_FALSE(b.putBytes(Octets{0xAB, 0xCD}, align));
    b.Flip();
    if (align) {
      EXPECT_EQ(b.Limit, 24);
      EXPECT_EQ(arrayOf(b), (Octets{0xE0, 0xAB, 0xCD}));
    } else {
      EXPECT_EQ(b.Limit, 19);
      EXPECT_EQ(arrayOf(b), (Octets{0xF5, 0x79, 0xA0}));
    }
    b.Position = 3;
    Octets back(2);
    ASSERT_FALSE(b.getBytes(back, align));
    EXPECT_EQ(back, (Octets{0xAB, 0xCD}));
    EXPECT_FALSE(b.HasRemaining());
  }
}

TEST(BitBuffer, GrowsInBits) {
  BitBuffer b(0, UPER, false);
  ASSERT_FALSE(b.putBit(true));
  EXPECT_EQ(b.Capacity, 1);
  EXPECT_EQ(b.storageSize(), 1);
  ASSERT_FALSE(b.putBit(true));
  EXPECT_EQ(b.Capacity, 2);
  ASSERT_FALSE(b.putBitsAsInt(0, 3, false));
  EXPECT_EQ(b.Capacity, 5);  // doubling gives 4 < 5 needed
  ASSERT_FALSE(b.putBitsAsInt(0x1FF, 9, false));
  EXPECT_EQ(b.Capacity, 14);
  EXPECT_EQ(b.storageSize(), 2);
  b.Flip();
  EXPECT_EQ(arrayOf(b), (Octets{0xC7, 0xFC}));

  BitBuffer stepped(1, UPER, false);
  stepped.Increment = 5;
  ASSERT_FALSE(stepped.putBitsAsInt(0, 9, false));
  EXPECT_EQ(stepped.Capacity, 13);
  EXPECT_EQ(stepped.storageSize(), 2);
}

TEST(BitBuffer, WrappedBufferReadsItsBitsThenUnderflows) {
  BitBuffer b(Octets{0xA5, 0x0F}, UPER, false);
  std::string bits;
  for (int i = 0; i < 16; ++i) {
    auto r = b.getBit();
    ASSERT_FALSE(r.error) << i;
    bits += r.value ? '1' : '0';
  }
  EXPECT_EQ(bits, "1010010100001111");
  auto r = b.getBit();
  EXPECT_EQ(r.error.Message(), "Underflow of buffer");
  EXPECT_EQ(r.error.Kind(), ErrorKind::Underflow);
  EXPECT_EQ(b.Position, 16);
}

// Failed reads and writes: what they report and where Position ends up.
TEST(BitBuffer, FailedOperationsKeepPosition) {
  struct Case {
    std::string name;
    std::int64_t start;
    std::function<Error(BitBuffer&)> op;
    std::string message;
    std::int64_t positionAfter;
  };
  const std::vector<Case> cases = {
      {"read past limit", 10, [](BitBuffer& b) { return b.getBitsAsInt(7, false).error; },
       "Underflow of buffer", 10},
      {"aligned read aligns first", 3, [](BitBuffer& b) { return b.getBitsAsInt(9, true).error; },
       "Underflow of buffer", 8},
      {"unaligned octet", 10, [](BitBuffer& b) { return b.getByte(false).error; },
       "Underflow of buffer", 10},
      {"octets stop at the first missing one", 1,
       [](BitBuffer& b) {
         Octets dst(2);
         return b.getBytes(dst, true);
       },
       "Underflow of buffer", 16},
      {"bulk read", 10, [](BitBuffer& b) { return b.nextBulkGetIndex(7).error; },
       "Underflow of buffer", 10},
      {"write past capacity", 10, [](BitBuffer& b) { return b.putBitsAsInt(0, 7, false); },
       "Overflow of buffer", 10},
      {"octet write past capacity", 9, [](BitBuffer& b) { return b.putByte(0, false); },
       "Overflow of buffer", 9},
      {"bit write at capacity", 16, [](BitBuffer& b) { return b.putBit(true); },
       "Overflow of buffer", 16},
      {"octets that fit are written", 0,
       [](BitBuffer& b) { return b.putBytes(Octets{1, 2, 3}, false); }, "Overflow of buffer", 16},
  };
  for (const auto& c : cases) {
    BitBuffer b(Octets{0x12, 0x34}, UPER, false);
    b.Position = c.start;
    EXPECT_EQ(c.op(b).Message(), c.message) << c.name;
    EXPECT_EQ(b.Position, c.positionAfter) << c.name;
    EXPECT_EQ(b.Capacity, 16) << c.name;
  }
}

TEST(BitBuffer, AlignReportsPadding) {
  BitBuffer b(0, APER, true);
  auto reaper = std::make_shared<TraceReaper>();
  b.SetTraceReaper(reaper);
  b.SetOffset(100);
  ASSERT_FALSE(b.putBitsAsInt(1, 3, true));
  b.align();  // quiet: not verbose
  EXPECT_EQ(reaper->Size(), 0u);

  b.SetVerbose(true);
  b.align();  // already on a boundary: nothing to report
  EXPECT_EQ(reaper->Size(), 0u);
  b.Position = 13;
  b.align();
  ASSERT_EQ(reaper->Size(), 1u);
  const TraceEvent& e = reaper->Events()[0];
  EXPECT_EQ(e.Kind, TraceKind::PAD);
  EXPECT_EQ(e.String(), "PAD [113,116) Padding (3 bits)");
  EXPECT_EQ(b.Position, 16);

  // Verbose without a reaper aligns all the same.
  BitBuffer quiet(0, APER, true);
  quiet.SetVerbose(true);
  quiet.Position = 1;
  quiet.align();
  EXPECT_EQ(quiet.Position, 8);
}

// Random runs of fields written with every write operation, checked against
// a plain list of bits and read back with the matching read operations.
TEST(BitBuffer, RandomFieldsRoundTrip) {
  // Try: the quick coders' fields, which fall back to the checked way when
  // they refuse (and then have moved nothing).
  enum Op { Int, Bit, Byte, Bytes, Align, Try };
  struct Field {
    Op op;
    int width;
    std::uint64_t value;
    bool align;
    Octets octets;
  };
  std::mt19937_64 rng(20240611);
  for (bool aligned : {false, true}) {
    for (int run = 0; run < 200; ++run) {
      BitBuffer b(run % 3, aligned ? APER : UPER, aligned);
      std::vector<bool> model;
      auto padModel = [&] {
        while (model.size() % 8) model.push_back(false);
      };
      auto pushBits = [&](std::uint64_t v, int n) {
        for (int i = n - 1; i >= 0; --i) model.push_back((v >> i) & 1);
      };
      std::vector<Field> fields;
      const int count = 1 + static_cast<int>(rng() % 20);
      for (int i = 0; i < count; ++i) {
        Field f{static_cast<Op>(rng() % 6), static_cast<int>(rng() % 65), rng(),
                aligned && (rng() % 2 == 0), {}};
        if (f.width < 64) f.value &= (std::uint64_t{1} << f.width) - 1;
        switch (f.op) {
          case Int:
            ASSERT_FALSE(b.putBitsAsInt(f.value, f.width, f.align));
            if (f.width && f.align) padModel();
            pushBits(f.value, f.width);
            break;
          case Bit:
            ASSERT_FALSE(b.putBit(f.value & 1));
            pushBits(f.value & 1, 1);
            break;
          case Byte:
            ASSERT_FALSE(b.putByte(static_cast<std::uint8_t>(f.value), f.align));
            if (f.align) padModel();
            pushBits(f.value & 0xFF, 8);
            break;
          case Bytes:
            f.octets.resize(rng() % 5);
            for (auto& o : f.octets) o = static_cast<std::uint8_t>(rng());
            ASSERT_FALSE(b.putBytes(f.octets, f.align));
            if (f.align) padModel();
            for (auto o : f.octets) pushBits(o, 8);
            break;
          case Align:
            b.align();
            padModel();
            break;
          case Try: {
            f.width %= 58;
            if (f.width < 64) f.value &= (std::uint64_t{1} << f.width) - 1;
            const std::int64_t at = b.Position;
            if (!b.tryPutBits(f.value, f.width)) {
              ASSERT_EQ(b.Position, at);
              ASSERT_FALSE(b.putBitsAsInt(f.value, f.width, false));
            }
            pushBits(f.value, f.width);
            break;
          }
        }
        fields.push_back(f);
      }
      ASSERT_EQ(b.Position, static_cast<std::int64_t>(model.size()));
      b.Flip();

      Octets want(std::max<std::size_t>(1, (model.size() + 7) / 8), 0);
      for (std::size_t i = 0; i < model.size(); ++i)
        if (model[i]) want[i / 8] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
      ASSERT_EQ(arrayOf(b), want) << "run " << run;

      for (const auto& f : fields) {
        switch (f.op) {
          case Int: {
            auto r = b.getBitsAsInt(f.width, f.align);
            ASSERT_FALSE(r.error);
            EXPECT_EQ(r.value, f.value) << "width " << f.width;
            break;
          }
          case Bit: {
            auto r = b.getBit();
            ASSERT_FALSE(r.error);
            EXPECT_EQ(r.value, (f.value & 1) != 0);
            break;
          }
          case Byte: {
            auto r = b.getByte(f.align);
            ASSERT_FALSE(r.error);
            EXPECT_EQ(r.value, static_cast<std::uint8_t>(f.value));
            break;
          }
          case Bytes: {
            Octets back(f.octets.size());
            ASSERT_FALSE(b.getBytes(back, f.align));
            EXPECT_EQ(back, f.octets);
            break;
          }
          case Align:
            b.align();
            break;
          case Try: {
            std::uint64_t v = 0;
            const std::int64_t at = b.Position;
            if (!b.tryGetBits(f.width, v)) {
              ASSERT_EQ(b.Position, at);
              auto r = b.getBitsAsInt(f.width, false);
              ASSERT_FALSE(r.error);
              v = r.value;
            }
            EXPECT_EQ(v, f.value) << "width " << f.width;
            break;
          }
        }
      }
      EXPECT_EQ(b.Position, b.Limit);
      // Past the end: refused, nothing moved.
      std::uint64_t none;
      EXPECT_FALSE(b.tryGetBits(1, none));
      EXPECT_EQ(b.Position, b.Limit);
    }
  }
}

TEST(BitBuffer, BitListsAndClear) {
  Octets host = {0x00, 0xFF};
  BitBuffer b(host.data(), host.size(), UPER, false);
  b.Position = 6;
  ASSERT_FALSE(b.putBits({true, false, true, false}));
  EXPECT_EQ(host, (Octets{0x02, 0xBF}));
  b.Position = 6;
  std::vector<bool> back(4);
  ASSERT_FALSE(b.getBits(back));
  EXPECT_EQ(back, (std::vector<bool>{true, false, true, false}));

  b.Position = 3;
  b.Clear();
  EXPECT_EQ(host, (Octets{0, 0}));
  EXPECT_EQ(b.Position, 0);
  EXPECT_EQ(b.Limit, 16);
}

}  // namespace
}  // namespace tessel
