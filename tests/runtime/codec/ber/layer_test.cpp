// The BER tag and length layer: identifier and length octets in both
// directions, the refusal of malformed lengths and identifiers, skipping of
// unknown elements, the in-memory TLV helpers, the entry operations and the
// "Tag"/"Length" leaves of verbose mode.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/dispatch/dispatch.hpp"
#include "runtime/codec/ber/ber_codec.hpp"
#include "runtime/model/descriptors.hpp"
#include "runtime/codec/ber/ber_test_util.hpp"

namespace tessel {
namespace {

using bertest::fromHex;
using bertest::toHex;

// A codec reading the given octets, with its own quiet trace stack.
struct Reader {
  // Hex passes through fromHex, which ignores blanks, so the cases below can separate elements
  // with spaces.
  explicit Reader(const std::string& hex, bool verbose = false)
      : buf(fromHex(hex), BER), codec(buf, &stack, verbose, codings()) {}
  // Members are initialised in this order, whatever the initialiser list says. The codec receives
  // the buffer and the address of the stack, so both must be declared before it.
  ByteBuffer buf;
  TraceStack stack;
  BerCodec codec;
};

// A codec writing into a fresh buffer; out() puts the backward octets in order.
struct Writer {
  // The buffer starts empty and grows as the codec writes. Nothing flips it, unlike berEncodeInto.
  explicit Writer(std::uint8_t rules = BER, bool verbose = false)
      : buf(0, rules), codec(buf, &stack, verbose, codings()) {}
  // The reversal changes the buffer itself and not a copy, so call this once, after the last
  // write. The octet count is Position, because the limit is not set without a flip.
  std::string out() {
    buf.reverseBuffer();
    return toHex(buf.data(), static_cast<std::size_t>(buf.Position));
  }
  ByteBuffer buf;
  TraceStack stack;
  BerCodec codec;
};

// A packed tag holds the identifier octets with the first one in the lowest byte: 7F64 is 0x647F
// and 9F8148 is 0x48819F. The number sits in the later octets, seven bits each: 81 and 48 give 1 *
// 128 + 72 = 200. Numbers up to 30 fit the first octet, as in 9E, and 31 is the first to need
// another, 9F1F.
TEST(BerLayerTest, TagsInBothDirections) {
  struct Case {
    std::int64_t tag;
    const char* hex;
    const char* text;
  };
  const std::vector<Case> cases = {
      {0x01, "01", "[UNIVERSAL 1] (primitive)"},
      {0x30, "30", "[UNIVERSAL 16] (constructed)"},
      {composeTag(TAG_CONTEXT, TAG_PRIMITIVE, 30), "9E", "[CONTEXT 30] (primitive)"},
      {composeTag(TAG_CONTEXT, TAG_PRIMITIVE, 31), "9F1F", "[CONTEXT 31] (primitive)"},
      {composeTag(TAG_CONTEXT, TAG_PRIMITIVE, 128), "9F8100", "[CONTEXT 128] (primitive)"},
      {0x647F, "7F64", "[APPLICATION 100] (constructed)"},
      {0x48819F, "9F8148", "[CONTEXT 200] (primitive)"},
      {composeTag(TAG_PRIVATE, TAG_CONSTRUCTED, 2097151), "FFFFFF7F", "[PRIVATE 2097151] (constructed)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex);
    Writer w;
    // Each case goes through encoding, decoding and text in turn, so all three must agree on the
    // same packed number.
    ASSERT_FALSE(w.codec.encodeTag(c.tag));
    EXPECT_EQ(w.out(), c.hex);
    Reader r(c.hex);
    auto got = r.codec.decodeTag();
    ASSERT_FALSE(got.error) << got.error.Message();
    EXPECT_EQ(got.value, c.tag);
    // Nothing may be left over, or the decoder stopped before the last identifier octet.
    EXPECT_EQ(r.buf.Remaining(), 0);
    EXPECT_EQ(tagText(c.tag), c.text);
  }
}

TEST(BerLayerTest, IdentifiersLongerThanAPackedTagAreRefused) {
  Reader ok("1F8181818181817F");  // eight octets: the most a packed tag holds
  EXPECT_FALSE(ok.codec.decodeTag().error);
  // The first identifier ends properly but has ten octets, and the second never ends, as every 81
  // says that more follow. Both must be refused for their size, so the second has to fail before
  // the input runs out.
  for (const char* hex : {"1F818181818181818101", "1F8181818181818181818181818181"}) {
    Reader r(hex);
    auto got = r.codec.decodeTag();
    ASSERT_TRUE(got.error) << hex;
    EXPECT_NE(got.error.Message().find("Invalid tag"), std::string::npos);
  }
  // Octet 81 announces another one that isn't there. This identifier is short enough to be packed,
  // so the error is the missing input.
  Reader truncated("9F81");
  EXPECT_EQ(truncated.codec.decodeTag().error.Message(), "Underflow of buffer");
}

TEST(BerLayerTest, LengthsInBothDirections) {
  struct Case {
    std::int64_t n;
    const char* hex;
  };
  // A length of -1 stands for the indefinite form, the single octet 80. Up to 127 the octet is the
  // length itself. From 128 on, the first octet counts the ones that follow: 128 is 81 80 and
  // 65536 is 83 010000.
  const std::vector<Case> cases = {{0, "00"},       {127, "7F"},         {128, "8180"},
                                   {255, "81FF"},   {256, "820100"},     {65536, "83010000"},
                                   {-1, "80"},      {0x7FFFFFFFFFFFFFFF, "887FFFFFFFFFFFFFFF"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex);
    Writer w;
    ASSERT_FALSE(w.codec.encodeLength(c.n));
    EXPECT_EQ(w.out(), c.hex);
    if (c.n > 65536) continue;  // no input holds contents that long
    // Contents must be present for a definite length to be accepted.
    std::string input = c.hex + std::string(2 * static_cast<std::size_t>(std::max<std::int64_t>(c.n, 0)), '0');
    // The zeros appended above stand for the contents, two hex digits per octet, so 128 needs 256
    // digits. The lower bound of 0 keeps the indefinite -1 from becoming a huge count.
    Reader r(input);
    auto got = r.codec.decodeLength();
    ASSERT_FALSE(got.error) << got.error.Message();
    EXPECT_EQ(got.value, c.n);
  }
}

TEST(BerLayerTest, NonMinimalLengthsAreAccepted) {
  // All three say 5 with more octets than needed. The last announces nine length octets, but eight
  // are leading zeros, so the value still fits. What counts is the number of significant octets.
  for (const char* hex : {"8105AAAAAAAAAA", "820005AAAAAAAAAA", "89000000000000000005AAAAAAAAAA"}) {
    Reader r(hex);
    auto got = r.codec.decodeLength();
    ASSERT_FALSE(got.error) << hex << ": " << got.error.Message();
    EXPECT_EQ(got.value, 5) << hex;
  }
}

TEST(BerLayerTest, MalformedLengthsAreRefused) {
  struct Case {
    const char* hex;
    const char* message;  // expected at the start of the error
  };
  // Two limits are tested apart. A length must fit a signed 64-bit number, so 2^63 is refused
  // although it has just eight octets. A length that fits must also be covered by the input:
  // 8400001000 says 4096 while a single octet remains.
  const std::vector<Case> cases = {
      {"FF", "Invalid length: reserved"},
      {"8880000000000000000000", "Invalid length: length does not fit"},  // 2^63
      {"89010000000000000000", "Invalid length: length does not fit"},    // nine significant octets
      {"887FFFFFFFFFFFFFFF00", "Underflow of buffer"},                     // far more than the input
      {"840000100041", "Underflow of buffer"},
      {"05AABB", "Underflow of buffer"},
      {"82 01", "Underflow of buffer"},  // length octets cut short
      {"", "Underflow of buffer"},
  };
  for (const Case& c : cases) {
    Reader r(c.hex);
    auto got = r.codec.decodeLength();
    ASSERT_TRUE(got.error) << c.hex;
    // This compares the start of the message, because the cases list just its fixed beginning.
    EXPECT_EQ(got.error.Message().rfind(c.message, 0), 0u) << c.hex << ": " << got.error.Message();
  }
}

TEST(BerLayerTest, SkipTLV) {
  struct Case {
    const char* hex;         // begins with the identifier, which is read first
    std::int64_t remaining;  // octets left after a successful skip
    const char* error;       // nullptr: success
  };
  // In the second case the inner A180 takes the first 0000 and the outer A080 the next, which
  // leaves FF as the one unread octet. Stopping at the first pair would leave three.
  const std::vector<Case> cases = {
      {"0403414243FF", 1, nullptr},
      {"A080A180020105000000 00 FF", 1, nullptr},  // nested indefinite, skipped whole
      {"A08030060201010101FF0000", 0, nullptr},
      {"A0800005", 0, "Invalid length"},  // end-of-contents with a non-zero length octet
      {"A08002010500", 0, "Underflow of buffer"},  // missing end-of-contents
      {"04804142", 0, "Invalid length: indefinite length on a primitive element"},
      {"0405414243", 0, "Underflow of buffer"},
      {"A0887FFFFFFFFFFFFFFF", 0, "Underflow of buffer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex);
    Reader r(c.hex);
    // skipTLV starts at the length octets, so the identifier must be read beforehand and passed
    // in. Its constructed bit decides whether an indefinite length is allowed.
    auto tag = r.codec.decodeTag();
    ASSERT_FALSE(tag.error);
    Error err = r.codec.skipTLV(tag.value);
    if (!c.error) {
      ASSERT_FALSE(err) << err.Message();
      EXPECT_EQ(r.buf.Remaining(), c.remaining);
    } else {
      EXPECT_EQ(err.Message(), c.error);
    }
  }
}

TEST(BerLayerTest, SkipTLVBoundsNestedIndefiniteElements) {
  std::string hex;
  // Ten thousand open elements follow one another and none is closed. The check on the kind of
  // error below tells the depth limit from the underflow that the end of this input would cause.
  for (int i = 0; i < 10000; ++i) hex += "A080";
  Reader r(hex);
  auto tag = r.codec.decodeTag();
  ASSERT_FALSE(tag.error);
  Error err = r.codec.skipTLV(tag.value);
  ASSERT_TRUE(err);
  EXPECT_TRUE(err.Is(ErrorKind::DepthLimit)) << err.Message();
}

TEST(BerLayerTest, ParseTLV) {
  struct Case {
    const char* hex;
    std::int64_t tag;
    const char* contents;
    const char* error;
  };
  // With an indefinite length the returned contents keep their closing 0000, as in 0401410000. A
  // definite length past the end is reported as "TLV length overflow", a different message from
  // the one decodeLength gives.
  const std::vector<Case> cases = {
      {"0403414243", 0x04, "414243", nullptr},
      {"040341424344", 0x04, "414243", nullptr},  // octets after the element are ignored
      {"2480040141 0000", 0x24, "0401410000", nullptr},
      {"7F6402AABB", 0x647F, "AABB", nullptr},
      {"0405 4142", 0, nullptr, "TLV length overflow"},
      {"04", 0, nullptr, "Underflow of buffer"},
      {"04FF", 0, nullptr, "Invalid length: reserved length octet 0xFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex);
    auto got = BerCodec::parseTLV(fromHex(c.hex));
    if (c.error) {
      EXPECT_EQ(got.error.Message(), c.error);
      // Cases that expect an error have a null contents pointer, so the comparisons below must not
      // be reached.
      continue;
    }
    ASSERT_FALSE(got.error) << got.error.Message();
    EXPECT_EQ(got.value.first, c.tag);
    EXPECT_EQ(toHex(got.value.second), c.contents);
  }
}

TEST(BerLayerTest, ReconstructTLV) {
  struct Case {
    std::int64_t tag, length;
    const char* contents;
    const char* hex;
  };
  // The length is written as given and not compared with the contents: 200 with empty contents
  // gives 9F8148 81C8 and nothing more. For -1 the octet 80 is written, and the contents must
  // bring their own end-of-contents octets.
  const std::vector<Case> cases = {
      {0x647F, 2, "0102", "7F64020102"},
      {0x647F, -1, "0401410000", "7F64800401410000"},
      {0x04, 0, "", "0400"},
      {0x48819F, 200, "", "9F814881C8"},
  };
  for (const Case& c : cases) {
    auto got = BerCodec::reconstructTLV(c.tag, c.length, fromHex(c.contents));
    ASSERT_FALSE(got.error) << got.error.Message();
    EXPECT_EQ(toHex(got.value), c.hex);
  }
  // A TLV taken apart and put together again is the same element.
  const OctetString tlv = fromHex("BF8148 03 020105");
  auto parts = BerCodec::parseTLV(tlv);
  ASSERT_FALSE(parts.error);
  // parseTLV returns the tag and the contents but not the length, so it is passed again: 3 for the
  // octets 020105.
  auto back = BerCodec::reconstructTLV(parts.value.first, 3, parts.value.second);
  EXPECT_EQ(back.value, tlv);
}

TEST(BerLayerTest, EncodeWritesBackwardAndReversesOnce) {
  auto type = predefined::BOOLEAN();
  Writer w;
  // The inner call writes contents and length and leaves the identifier in lastTag for its caller
  // to write. Working backward means that the size of the contents is known when the length is
  // written. The buffer then holds FF, 01, 01, the reverse of the final order.
  ASSERT_FALSE(w.codec._encode(Value::Bool(true), type.get()));
  ASSERT_FALSE(w.codec.encodeTag(w.codec.lastTag));
  EXPECT_EQ(toHex(w.buf.data(), static_cast<std::size_t>(w.buf.Position)), "FF0101");

  // The public encode writes the identifier as well and reverses the buffer, so the same value
  // comes out as 0101FF.
  for (std::uint8_t rules : {BER, CER, DER})
    EXPECT_EQ(bertest::berHex(Value::Bool(true), *type, rules), "0101FF");
}

TEST(BerLayerTest, DecodeChecksTheFirstIdentifier) {
  auto type = predefined::BOOLEAN();
  // Identifier 02 is an INTEGER, but a BOOLEAN is asked for. The mismatch must be found before the
  // length is touched.
  Reader r("0201FF");
  Value target(shapes::Bool());
  EXPECT_EQ(r.codec.decode(target, type.get()).Message(), "Invalid tag");
  EXPECT_EQ(r.buf.Position, 1);  // only the identifier was read

  // Two zero octets would close an indefinite value, but at the outermost level there is nothing
  // to close.
  Reader eoc("0000");
  EXPECT_EQ(eoc.codec.decode(target, type.get()).Message(), "Invalid tag");

  // Octets after the first complete value stay unread.
  Reader more("0101FF0101");
  ASSERT_FALSE(more.codec.decode(target, type.get()));
  EXPECT_TRUE(target.AsBool());
  EXPECT_EQ(more.buf.Remaining(), 2);
}

TEST(BerLayerTest, MetaTypesCodeNothing) {
  Value v(shapes::Bool());
  Writer w;
  // An arbitrary tag is set beforehand, so the check at the end shows that neither call replaced
  // it.
  w.codec.lastTag = 0x42;
  EXPECT_FALSE(w.codec.encodeAsnTypeType(v, AsnTypeType()));
  EXPECT_FALSE(w.codec.encodeExtensionType(v, ExtensionType()));
  EXPECT_EQ(w.buf.Position, 0);
  EXPECT_EQ(w.codec.lastTag, 0x42);
}

// The leaves that verbose mode records under the current bit field.
std::vector<std::pair<std::string, std::string>> leaves(const BitField& f) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& sub : f.SubFields) {
    // A leaf without a value leaves this text empty. Strings are taken as they are, and other
    // values are read as integers. The result looks like "300 [0,3)", with the end position
    // exclusive.
    std::string v;
    if (sub->Value && sub->Value->kind() == Kind::String) v = sub->Value->Str();
    else if (sub->Value) v = std::to_string(sub->Value->AsInt());
    out.push_back({sub->Name, v + " [" + std::to_string(sub->Start) + "," + std::to_string(sub->End) + ")"});
  }
  return out;
}

TEST(BerLayerTest, VerboseModeRecordsTagAndLengthLeaves) {
  // The identifier takes octets 0 and 1 and the length octet 80 is at 2, which gives the ranges
  // [0,2) and [2,3). An indefinite length is recorded as the text LEN_INDEF and not as -1.
  Reader r("7F6480", true);
  ASSERT_FALSE(r.codec.decodeTag().error);
  ASSERT_FALSE(r.codec.decodeLength().error);
  const std::vector<std::pair<std::string, std::string>> want = {
      {"Tag", "[APPLICATION 100] (constructed) [0,2)"}, {"Length", "LEN_INDEF [2,3)"}};
  EXPECT_EQ(leaves(r.stack.reaper->Root()), want);
  EXPECT_EQ(r.stack.reaper->Size(), 0u);  // leaves emit no events

  // Encoding records write positions of the backward pass.
  Writer w(BER, true);
  // Length comes before tag because the encoder works backward. 300 takes three octets (82012C),
  // so it covers [0,3), and the two identifier octets follow at [3,5).
  ASSERT_FALSE(w.codec.encodeLength(300));
  ASSERT_FALSE(w.codec.encodeTag(0x647F));
  const std::vector<std::pair<std::string, std::string>> wrote = {
      {"Length", "300 [0,3)"}, {"Tag", "[APPLICATION 100] (constructed) [3,5)"}};
  EXPECT_EQ(leaves(w.stack.reaper->Root()), wrote);

  Reader quiet("7F6480");
  ASSERT_FALSE(quiet.codec.decodeTag().error);
  // The trace root exists in quiet mode too, but it must stay without leaves.
  EXPECT_TRUE(quiet.stack.reaper->Root().SubFields.empty());
}

TEST(BerLayerTest, VerboseEncodeBracketsTheValue) {
  auto type = predefined::BOOLEAN();
  ByteBuffer buf(0, DER);
  TraceStack stack;
  // The codec is built here because berHex uses a quiet one with a stack of its own, and this test
  // needs to look into the stack afterwards.
  BerCodec codec(buf, &stack, true, codings());
  ASSERT_FALSE(codec.encode(Value::Bool(true), type.get()));
  const BitField& root = stack.reaper->Root();
  ASSERT_EQ(root.SubFields.size(), 1u);
  const BitField& field = *root.SubFields[0];
  // The field covers the whole element in write positions: the content octet at [0,1), then the
  // length at [1,2) and the tag at [2,3). That is why the first leaf starts at 1.
  EXPECT_EQ(field.Start, 0);
  EXPECT_EQ(field.End, 3);
  ASSERT_TRUE(field.Value);
  EXPECT_TRUE(field.Value->AsBool());
  const std::vector<std::pair<std::string, std::string>> want = {
      {"Length", "1 [1,2)"}, {"Tag", "[UNIVERSAL 1] (primitive) [2,3)"}};
  EXPECT_EQ(leaves(field), want);
  // One begin and one end event frame the value. Each marks a single position, 0 before the first
  // write and 3 after the last, so their ranges are empty.
  ASSERT_EQ(stack.reaper->Size(), 2u);
  EXPECT_EQ(stack.reaper->Events()[0].String(), "FIELD_BEGIN [0,0) BooleanType");
  EXPECT_EQ(stack.reaper->Events()[1].String(), "FIELD_END [3,3) BooleanType");
}

}  // namespace
}  // namespace tessel
