// The quick BER decoder against the full codec under BER, CER and DER (see
// quick_util.hpp): the Record in definite and indefinite lengths, and a SET
// with EXPLICIT tags, a SET OF choices, absent DEFAULTs and forms the quick
// decoder hands on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/codec/ber/ber_codec.hpp"
#include "runtime/meta/builders.hpp"
#include "runtime/base/bytebuffer.hpp"
#include "runtime/dispatch/dispatch.hpp"
#include "runtime/model/descriptors.hpp"
#include "runtime/codec/quick_util.hpp"
#include "runtime/model/shapes.hpp"
#include "runtime/base/stack.hpp"

namespace tessel {
namespace {

using quicktest::Outcome;

// Buffer, stack and codec are made anew for each call, so a run of the quick decoder and a run of
// the full one begin alike, and neither sees what the other left behind.
Outcome decodeBer(const OctetString& octets, std::int64_t limit, std::uint8_t rules, const AsnType& type,
                  const Value& start, bool full) {
  ByteBuffer buf(octets, rules);
  // The limit comes from the caller and not from octets.size(), so the two can differ.
  buf.Limit = limit;
  TraceStack stack(nullptr);
  BerCodec codec(buf, &stack, false, codings());
  return quicktest::decodeWithCodec(codec, buf, type, start, full);
}

// BER encoding has no quick coder: one way serves both.
std::string encodeBer(const Value& value, std::uint8_t rules, const AsnType& type) {
  auto [buf, aerr] = AllocateBuffer(0, rules);
  EXPECT_FALSE(aerr);
  Error e = EncodeValue(*buf, value, type);
  std::string out;
  // Each octet goes out in decimal with a blank after it: 0x30 0x00 gives "48 0 ". An error
  // message follows the octets written before the failure, so comparing two results covers both.
  for (std::uint8_t o : buf->Array()) out += std::to_string(o) + " ";
  return out + (e ? e.Message() : "");
}

// EXPECT is used since ASSERT needs a function returning void. After a failed encoding the test is
// marked as failed but goes on with the octets written so far.
OctetString encodeGood(const Value& v, std::uint8_t rules, const AsnType& type) {
  auto [buf, err] = AllocateBuffer(0, rules);
  EXPECT_FALSE(err);
  Error e = EncodeValue(*buf, v, type);
  EXPECT_FALSE(e) << e.Message();
  auto a = buf->Array();
  return OctetString(a.begin(), a.end());
}

// Each of the starts is a value that the decoding target holds beforehand. The lambdas capture
// rules and type by reference, which is enough because they are used within the same turn of the
// loop.
void expectSameAsFullCodec(const AsnType& type, const Value& value, const std::vector<Value>& starts) {
  for (std::uint8_t rules : {BER, CER, DER}) {
    SCOPED_TRACE(rulesName(rules));
    quicktest::expectSameAsFullCodec(
        encodeGood(value, rules, type), 1,
        [&](const OctetString& o, std::int64_t limit, const Value& start, bool full) {
          return decodeBer(o, limit, rules, type, start, full);
        },
        [&](const Value& v, bool) { return encodeBer(v, rules, type); }, starts);
  }
}

TEST(BerQuickDecoder, RecordEndsAsWithTheFullCodec) {
  const quicktest::RecordCase r = quicktest::recordCase();
  ASSERT_TRUE(r.type);
  // Decoding begins once from a new value and once from one already filled in, where leftovers
  // could show.
  const OwnedValue fresh = r.module->NewValue(*r.type);
  expectSameAsFullCodec(*r.type, r.value.value, {fresh.value, r.value.value});
}

TEST(BerQuickDecoder, SetWithExplicitTagsEndsAsWithTheFullCodec) {
  using namespace builders;
  auto number = integer(BigInt(-5), BigInt(100000));
  // The extension alternative z counts on after the three root ones, so Choose(3) below selects
  // it.
  auto shape = choice({{"n", implicitTag(0, number)}, {"t", implicitTag(1, chars<IA5StringType>(1, 4))},
                       {"b", implicitTag(2, simple(TypeClass::Boolean))}},
                      Alternatives{{"z", implicitTag(3, simple(TypeClass::Null))}});
  auto big = integer();
  // The DEFAULT of d is an encoded value: 0..63 takes six bits, and 000111 padded with two zero
  // bits is 0x1C.
  auto set = composite<SetType>(
      {comp("a", explicitTag(0, number)), comp("b", implicitTag(1, simple(TypeClass::Boolean)), true),
       comp("c", implicitTag(2, listOf<SetOfType>(explicitTag(9, shape)))),
       // DEFAULT 7, in unaligned PER: 000111.
       comp("d", implicitTag(3, integer(BigInt(0), BigInt(63))), false, OctetString{0x1C}),
       comp("e", implicitTag(4, big)), comp("f", implicitTag(5, enumerated({{"x", 0}, {"y", 1}})), true)},
      true, {addition("g", implicitTag(6, simple(TypeClass::Null)), 6, true)});
  auto [made, verr] = newValueOf(*set);
  ASSERT_FALSE(verr);
  Value v = made.value;
  v.Field(0).SetInt(-3);
  v.Field(1).New().SetBool(true);
  Value& list = v.Field(2);
  list.Resize(0);
  list.AppendNew().Choose(0).SetInt(70000);
  list.AppendNew().Choose(1).SetString("abc");
  list.AppendNew().Choose(3);
  // This number needs more than 64 bits, which is why e is an INTEGER without bounds.
  v.Field(4).SetBig(BigInt("123456789012345678901234567890"));
  v.Field(5).New().SetEnum(1, 1);
  v.Field(6).New();
  // d is absent: its DEFAULT comes back.
  expectSameAsFullCodec(*set, v, {made.value, v});
}

}  // namespace
}  // namespace tessel
