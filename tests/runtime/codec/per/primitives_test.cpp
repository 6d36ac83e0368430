// The PER building blocks: whole numbers, lengths, fragments, octet runs,
// the extension bit and bit-string contents, in both variants.
#include <gtest/gtest.h>

#include <functional>

#include "runtime/dispatch/dispatch.hpp"
#include "runtime/codec/per/per_test_util.hpp"
#include "runtime/model/types.hpp"

namespace tessel {
namespace {

using pertest::bitText;
using pertest::fromHex;
using pertest::perRules;
using pertest::toHex;

// A quiet codec over a fresh growing buffer, or over given octets.
struct Rig {
  // The octet capacity starts at 0 and grows while encoding; the constructor below instead starts
  // from finished octets and is used for decoding.
  explicit Rig(bool aligned) : buf(0, perRules(aligned), aligned), codec(buf, &stack, false, codings()) {}
  Rig(const std::vector<std::uint8_t>& in, bool aligned)
      : buf(in, perRules(aligned), aligned), codec(buf, &stack, false, codings()) {}
  // Reads up to Position, so it shows what has been written so far without a Flip.
  std::string bits() const { return bitText(buf.data(), buf.Position); }
  // Rounds up to whole octets: 7 written bits give one octet, 9 give two.
  std::string hex() const { return toHex(buf.data(), static_cast<std::size_t>((buf.Position + 7) / 8)); }
  // Moves the write position off the octet boundary, so that padding, or its absence, shows up in
  // the bits that follow.
  void prefix(int n) {
    for (int i = 0; i < n; ++i) EXPECT_FALSE(buf.putBit(true));
  }
  // The codec is built from buf and the address of stack. Members are initialised in the order of
  // declaration, so stack and buf must stay above codec.
  TraceStack stack;
  BitBuffer buf;
  PerCodec codec;
};

// The inverse of bitText, highest bit first: "101" becomes the octet A0. The tail is filled with 0
// bits, so a decoder can read past the text without an underflow; tests compare Position to notice
// that.
std::vector<std::uint8_t> bitsToOctets(const std::string& bits) {
  std::vector<std::uint8_t> out((bits.size() + 7) / 8, 0);
  for (std::size_t i = 0; i < bits.size(); ++i)
    if (bits[i] == '1') out[i / 8] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
  return out;
}

// The offset v - lb is what gets written. The prefix part of bits only has to have the right
// length, since the loop overwrites it with ones.
struct BoundedCase {
  std::int64_t lb, ub, v;
  int prefix;  // one-bits written before the number
  bool aligned;
  std::string bits;  // everything written, the prefix and padding included
};

TEST(PerPrimitivesTest, ConstrainedWholeNumberLayouts) {
  // The aligned layout depends on the number of values. Up to 255 values take a bare bit field,
  // 256 take one aligned octet, 257 take two aligned octets. 0..65536 has 65537 values, so the
  // octet count less one comes first: 65536 needs three octets, hence "10", padding, then 01 00
  // 00.
  const std::vector<BoundedCase> cases = {
      {0, 255, 5, 3, false, "101" "00000101"},
      {0, 255, 5, 3, true, "111" "00000" "00000101"},
      {0, 254, 5, 3, false, "111" "00000101"},
      {0, 254, 5, 3, true, "111" "00000101"},
      {0, 256, 5, 1, false, "1" "000000101"},
      {0, 256, 5, 1, true, "1" "0000000" "00000000" "00000101"},
      {0, 65536, 0, 0, true, "00" "000000" "00000000"},
      {0, 65536, 65536, 0, true, "10" "000000" "00000001" "00000000" "00000000"},
      {0, 65536, 65536, 0, false, "10000000000000000"},
      {5, 5, 5, 2, true, "11"},
      {5, 5, 5, 2, false, "11"},
      {-10, 10, -3, 0, false, "00111"},
      {0, 7, 9, 0, false, "001"},  // offsets beyond the field width are cut
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lb << ".." << c.ub << " v=" << c.v << " aligned=" << c.aligned);
    // rangeOf takes ub - lb, not the count of values: 0..255 passes 255, and 5..5 passes 0, which
    // writes no bits at all.
    const RangeInfo r = rangeOf(static_cast<std::uint64_t>(c.ub - c.lb));
    std::string want = c.bits;
    // The first row spells its prefix "101", while prefix() writes ones, so the expected text is
    // brought in line here.
    if (c.prefix) want.replace(0, static_cast<std::size_t>(c.prefix), std::string(static_cast<std::size_t>(c.prefix), '1'));

    Rig machine(c.aligned);
    machine.prefix(c.prefix);
    ASSERT_FALSE(machine.codec._encodeIntegerWithBounds(c.v, c.lb, r));
    EXPECT_EQ(machine.bits(), want);

    // The BigInt form has to produce the same bits as the machine form, because either may carry
    // the same number.
    Rig big(c.aligned);
    big.prefix(c.prefix);
    ASSERT_FALSE(big.codec._encodeBigIntegerWithBounds(BigInt(static_cast<long>(c.v)), BigInt(static_cast<long>(c.lb)),
                                                        rangeOfBig(BigInt(static_cast<long>(c.ub - c.lb)))));
    EXPECT_EQ(big.bits(), want);

    // For 0..7 the value 9 is 1001 and loses its top bit, leaving 001. That would decode as 1, so
    // there is nothing to compare.
    if (c.v > c.ub) continue;  // not a round trip
    Rig in(bitsToOctets(want), c.aligned);
    // The decoder works out its padding from the current position, so it must start behind the
    // prefix just as the encoder did.
    in.buf.Position = c.prefix;
    auto m = in.codec._decodeIntegerWithBounds(c.lb, r);
    ASSERT_FALSE(m.error) << m.error.Message();
    EXPECT_EQ(m.value, c.v);
    // A right value is not enough: the number must also end where the encoder stopped, or the next
    // field would be read from the wrong bit.
    EXPECT_EQ(in.buf.Position, static_cast<std::int64_t>(want.size()));
    Rig inBig(bitsToOctets(want), c.aligned);
    inBig.buf.Position = c.prefix;
    auto b = inBig.codec._decodeBigIntegerWithBounds(BigInt(static_cast<long>(c.lb)), r);
    ASSERT_FALSE(b.error) << b.error.Message();
    EXPECT_EQ(b.value, BigInt(static_cast<long>(c.v)));
  }
}

TEST(PerPrimitivesTest, WideBigIntRangesUseEveryBit) {
  // 0..2^70: 71 bits unaligned; order 3 with numOcts 9 aligned (a 4-bit length).
  const BigInt ub = BigInt(1) << 70;
  // 2^70 - 1 is 70 one-bits. In 71 bits it gets one leading 0; in nine octets, 72 bits, it gets
  // two.
  const BigInt v = (BigInt(1) << 70) - 1;
  const RangeInfo r = rangeOfBig(ub);
  for (bool aligned : {false, true}) {
    Rig out(aligned);
    ASSERT_FALSE(out.codec._encodeBigIntegerWithBounds(v, 0, r));
    const std::string bits = out.bits();
    if (aligned)
      EXPECT_EQ(bits, "1000" "0000" "00" + std::string(70, '1'));  // L-1 = 8, pad, 9 octets 3F FF..
    else
      EXPECT_EQ(bits, "0" + std::string(70, '1'));
    Rig in(bitsToOctets(bits), aligned);
    auto got = in.codec._decodeBigIntegerWithBounds(0, r);
    ASSERT_FALSE(got.error) << got.error.Message();
    EXPECT_EQ(got.value, v);
  }
}

TEST(PerPrimitivesTest, LengthDeterminants) {
  // Up to 127 the length is one octet. Up to 16383 it is two octets starting with bits 10, so 128
  // gives 8080 and 16383, which is 3FFF, gives BFFF. From 16384 on, one octet C0 plus the number
  // of 16K blocks announces a fragment.
  const std::vector<std::pair<std::uint64_t, std::string>> cases = {
      {0, "00"}, {127, "7F"}, {128, "8080"}, {16383, "BFFF"},
      {16384, "C1"}, {32768, "C2"}, {49152, "C3"}, {65536, "C4"}};
  for (const auto& [n, hex] : cases) {
    Rig out(true);
    ASSERT_FALSE(out.codec.encodeLength(n));
    EXPECT_EQ(out.hex(), hex) << n;
    Rig in(fromHex(hex), true);
    auto got = in.codec.decodeLength();
    ASSERT_FALSE(got.error);
    EXPECT_EQ(got.value, n);
  }
  // Unaligned: at any bit position, no padding.
  Rig u(false);
  u.prefix(1);
  ASSERT_FALSE(u.codec.encodeLength(128));
  EXPECT_EQ(u.bits(), "1" "10000000" "10000000");

  const std::string fragMsg = "fragmented length f*16 K, where f must equals 1, 2, 3 or 4";
  Rig big(false);
  // 81920 is 5 * 16384, one block more than a fragment header may announce. The decoder refuses
  // the factors 0, 5 and 63 in the same words.
  EXPECT_EQ(big.codec.encodeLength(81920).Message(), fragMsg);
  for (const char* hex : {"C0", "C5", "FF"}) {
    Rig in(fromHex(hex), false);
    EXPECT_EQ(in.codec.decodeLength().error.Message(), fragMsg) << hex;
  }
}

TEST(PerPrimitivesTest, FragmentSizes) {
  // Below 16384 the whole rest fits one final length. From there on it is rounded down to a
  // multiple of 16384 and capped at 65536, so 65535 yields 49152.
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> cases = {
      {0, 0}, {16383, 16383}, {16384, 16384}, {32767, 16384}, {32768, 32768},
      {49152, 49152}, {65535, 49152}, {65536, 65536}, {1000000, 65536}};
  for (const auto& [n, k] : cases) EXPECT_EQ(PerCodec::getMaxFragmentSize(n), k) << n;
}

TEST(PerPrimitivesTest, FragmentedOctetRuns) {
  struct Case {
    std::size_t n;
    // (offset, expected octets) checks of the encoding
    std::vector<std::pair<std::size_t, std::string>> marks;
    // Contents plus length octets, in octets.
    std::size_t total;
  };
  // A run that is an exact multiple of 16K still needs a final length 00, so 16384 octets take
  // 16386. 100000 splits into 65536 (C4), 32768 (C2) and 1696, which is 06A0 and is written as
  // 86A0: four length octets in all.
  const std::vector<Case> cases = {
      {16384, {{0, "C1"}, {16385, "00"}}, 16386},
      {65536 + 100, {{0, "C4"}, {65537, "64"}}, 65536 + 100 + 2},
      {100000, {{0, "C4"}, {65537, "C2"}, {65538 + 32768, "86A0"}}, 100000 + 4},
  };
  for (const auto& c : cases) {
    OctetString data(c.n);
    // Neighbouring octets differ, so a run joined at the wrong offset would not compare equal.
    for (std::size_t i = 0; i < c.n; ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 1);
    for (bool aligned : {false, true}) {
      Rig out(aligned);
      ASSERT_FALSE(out.codec.encodeOctets(data));
      ASSERT_EQ(out.buf.Position, static_cast<std::int64_t>(8 * c.total)) << c.n;
      for (const auto& [at, hex] : c.marks)
        EXPECT_EQ(toHex(out.buf.data() + at, hex.size() / 2), hex) << c.n << " at " << at;
      // Flip turns the written buffer into input, and the same codec then reads it from the start.
      out.buf.Flip();
      auto back = out.codec.decodeOctets();
      ASSERT_FALSE(back.error);
      EXPECT_TRUE(back.value == data) << c.n;
    }
  }
}

TEST(PerPrimitivesTest, OctetRunLengthsAreCheckedAgainstTheInput) {
  // A final length of 16383 and a fragment of 64K with a few octets behind them.
  for (const char* hex : {"BFFF0102030405060708090A", "C40102030405"}) {
    // The inputs announce 16383 and 65536 octets but hold 10 and 5. The result must be an error,
    // not a shortened run.
    Rig in(fromHex(hex), true);
    auto got = in.codec.decodeOctets();
    EXPECT_EQ(got.error.Message(), "Underflow of buffer") << hex;
  }
}

TEST(PerPrimitivesTest, UnconstrainedWholeNumbers) {
  // Contents are the shortest two's complement form. 128 takes 0080 because a lone 80 would read
  // as -128, and -129 takes FF7F.
  const std::vector<std::pair<std::int64_t, std::string>> cases = {
      {0, "0100"}, {-1, "01FF"}, {127, "017F"}, {128, "020080"}, {-129, "02FF7F"},
      {INT64_MIN, "088000000000000000"}, {INT64_MAX, "087FFFFFFFFFFFFFFF"}};
  for (const auto& [v, hex] : cases) {
    Rig machine(true);
    ASSERT_FALSE(machine.codec._encodeIntegerWithoutBounds(v));
    EXPECT_EQ(machine.hex(), hex) << v;
    Rig big(true);
    ASSERT_FALSE(big.codec._encodeBigIntegerWithoutBounds(BigInt(std::to_string(v))));
    EXPECT_EQ(big.hex(), hex) << v;
    Rig in(fromHex(hex), true);
    EXPECT_EQ(in.codec._decodeIntegerWithoutBounds().value, v);
    Rig inBig(fromHex(hex), true);
    EXPECT_EQ(inBig.codec._decodeBigIntegerWithoutBounds().value, BigInt(std::to_string(v)));
  }
  // Nine octets with a leading zero: the bit pattern of an unsigned 64-bit value.
  Rig nine(fromHex("0900FFFFFFFFFFFFFFFF"), false);
  auto n9 = nine.codec._decodeIntegerWithoutBounds();
  ASSERT_FALSE(n9.error);
  // The result type is a signed 64-bit number, so the value arrives as its bit pattern and is
  // compared after a cast.
  EXPECT_EQ(static_cast<std::uint64_t>(n9.value), UINT64_MAX);
  // The limit goes by the length, not by the number: these ten octets hold just 1.
  Rig ten(fromHex("0A00000000000000000001"), false);
  EXPECT_EQ(ten.codec._decodeIntegerWithoutBounds().error.Message(), "the length of long exceed 8");
  Rig zero(fromHex("00"), false);
  EXPECT_EQ(zero.codec._decodeIntegerWithoutBounds().value, 0);
  // An unaligned number continues at the bit position after a prefix.
  Rig u(false);
  u.prefix(1);
  ASSERT_FALSE(u.codec._encodeIntegerWithoutBounds(-129));
  EXPECT_EQ(u.bits(), "1" "00000010" "11111111" "01111111");
}

TEST(PerPrimitivesTest, SemiConstrainedWholeNumbers) {
  // The offset v - lb is written unsigned. With lb 1, 256 gives offset 255 and fits the single
  // octet FF, with no leading 00 for a sign; 257 gives 0100.
  const std::vector<std::tuple<std::int64_t, std::int64_t, std::string>> cases = {
      {1, 1, "0100"}, {1, 256, "01FF"}, {1, 257, "020100"}, {-5, 0, "0105"}, {0, INT64_MAX, "087FFFFFFFFFFFFFFF"}};
  for (const auto& [lb, v, hex] : cases) {
    Rig machine(true);
    ASSERT_FALSE(machine.codec._encodeIntegerWithLowerBound(v, lb));
    EXPECT_EQ(machine.hex(), hex);
    Rig big(true);
    ASSERT_FALSE(big.codec._encodeBigIntegerWithLowerBound(BigInt(std::to_string(v)), BigInt(std::to_string(lb))));
    EXPECT_EQ(big.hex(), hex);
    Rig in(fromHex(hex), true);
    EXPECT_EQ(in.codec._decodeIntegerWithLowerBound(lb).value, v);
    Rig inBig(fromHex(hex), true);
    EXPECT_EQ(inBig.codec._decodeBigIntegerWithLowerBound(BigInt(std::to_string(lb))).value,
              BigInt(std::to_string(v)));
  }
  Rig nine(fromHex("09010000000000000000"), false);
  const std::string msg = nine.codec._decodeIntegerWithLowerBound(0).error.Message();
  // Only the start of the message is fixed here.
  EXPECT_EQ(msg.rfind("the length of integer exceed 8", 0), 0u) << msg;
  // The BigInt form has no such limit.
  Rig bigNine(fromHex("09010000000000000000"), false);
  EXPECT_EQ(bigNine.codec._decodeBigIntegerWithLowerBound(0).value, BigInt(1) << 64);
}

TEST(PerPrimitivesTest, NormallySmallNonNegativeNumbers) {
  struct Case {
    std::uint64_t n;
    bool aligned;
    std::string bits;
  };
  // Up to 63 it is a 0 bit and six bits, unpadded in both variants. From 64 on it is a 1 bit and
  // then a length with the number, which the aligned variant pads: 300 is 01 2C in two octets.
  const std::vector<Case> cases = {
      {0, true, "0000000"},
      {63, false, "0111111"},
      {63, true, "0111111"},
      {64, false, "1" "00000001" "01000000"},
      {64, true, "1" "0000000" "00000001" "01000000"},
      {300, false, "1" "00000010" "00000001" "00101100"},
  };
  for (const auto& c : cases) {
    Rig out(c.aligned);
    ASSERT_FALSE(out.codec.encodeSmallNonNegative(c.n));
    EXPECT_EQ(out.bits(), c.bits) << c.n;
    Rig in(bitsToOctets(c.bits), c.aligned);
    EXPECT_EQ(in.codec.decodeSmallNonNegative().value, c.n);
  }
}

TEST(PerPrimitivesTest, BitStringContents) {
  struct Case {
    OctetString octets;
    // Counts the bits at the low end of the last octet that are not part of the value.
    int unused;
    bool align;
    int prefix;
    std::string bits;
  };
  const std::vector<Case> cases = {
      {{0xAB}, 4, true, 1, "1" "0000000" "1010"},  // one octet: align first
      {{0xAB}, 4, false, 1, "1" "1010"},
      {{0xAB, 0xFF}, 4, true, 1, "1" "0000000" "10101011" "1111"},
      {{0xAB, 0xFF}, 0, false, 1, "1" "10101011" "11111111"},
      {{}, 0, true, 3, "111" "00000"},  // an empty run still pads
      {{0x0F}, 7, false, 0, "0"},      // the unused bits are never written
  };
  for (const auto& c : cases) {
    // The rig is aligned for all rows, so the align argument alone decides whether padding is
    // written.
    Rig out(true);
    out.prefix(c.prefix);
    ASSERT_FALSE(out.codec.per_put_bits(c.octets, c.unused, c.align));
    EXPECT_EQ(out.bits(), c.bits);
    Rig in(bitsToOctets(c.bits), true);
    in.buf.Position = c.prefix;
    // Reading takes full octets and left-over bits separately: two octets with 4 unused bits are
    // one full octet and 4 bits.
    const auto whole = static_cast<std::int64_t>(c.octets.size()) - (c.unused ? 1 : 0);
    auto got = in.codec.per_get_bits(whole, c.unused ? 8 - c.unused : 0, c.align);
    ASSERT_FALSE(got.error);
    OctetString want = c.octets;
    // Decoding leaves 0 in the unused bits, so AB with 4 unused bits comes back as A0.
    if (!want.empty()) want.back() &= static_cast<std::uint8_t>(0xFF << c.unused);
    EXPECT_EQ(got.value, want);
  }
  Rig tooLong(fromHex("FF"), false);
  // One octet and one bit ask for 9 bits where 8 are left.
  EXPECT_EQ(tooLong.codec.per_get_bits(1, 1, false).error.Message(), "Underflow of buffer");

  Rig raw(false);
  raw.prefix(1);
  ASSERT_FALSE(raw.codec.putRawBitRange(OctetString{0xAB, 0xCD}, 12));
  EXPECT_EQ(raw.bits(), "1" "101010111100");
}

TEST(PerPrimitivesTest, ExtensionBitEventsInVerboseMode) {
  TraceStack stack;
  BitBuffer buf(0, 3, false);
  buf.SetVerbose(true);
  buf.SetTraceReaper(stack.reaper);
  PerCodec codec(buf, &stack, true, codings());
  // Five plain bits put the first extension bit at position 5. They record no event, so two events
  // are expected below.
  ASSERT_FALSE(buf.putBitsAsInt(0, 5, false));
  ASSERT_FALSE(codec.encodeExtensionBit(false));
  ASSERT_FALSE(codec.encodeExtensionBit(true));
  ASSERT_EQ(stack.reaper->Size(), 2u);
  EXPECT_EQ(stack.reaper->Events()[0].String(), "EXTENSION_FLAG [5,6) extension absent (0)");
  EXPECT_EQ(stack.reaper->Events()[1].String(), "EXTENSION_FLAG [6,7) extension present (1)");

  buf.Flip();
  buf.Position = 5;
  TraceStack readStack;
  // A second reaper keeps the reading events apart from those of writing.
  buf.SetTraceReaper(readStack.reaper);
  PerCodec reader(buf, &readStack, true, codings());
  EXPECT_FALSE(reader.decodeExtensionBit().value);
  EXPECT_TRUE(reader.decodeExtensionBit().value);
  ASSERT_EQ(readStack.reaper->Size(), 2u);
  EXPECT_EQ(readStack.reaper->Events()[1].String(), "EXTENSION_FLAG [6,7) extension present (1)");
}

}  // namespace
}  // namespace tessel
