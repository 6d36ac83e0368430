// PER SEQUENCE, SET, CHOICE, SEQUENCE OF and SET OF in both variants:
// presence preambles, defaults, extension additions and groups, extension
// alternatives, list sizes and fragments, trace events, and decoding of
// malformed or hostile input.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "runtime/dispatch/dispatch.hpp"
#include "runtime/meta/builders.hpp"
#include "runtime/model/descriptors.hpp"
#include "runtime/codec/per/per_test_util.hpp"

namespace tessel {
namespace {

using pertest::fromHex;
using pertest::perBits;
using pertest::perDecode;
using pertest::perHex;
using ::testing::HasSubstr;
using ::testing::StartsWith;

TypePtr intRange(std::int64_t lo, std::int64_t hi) {
  auto t = make<IntegerType>();
  t->SetImin(lo);
  t->SetImax(hi);
  return t;
}

using namespace builders;

// An optional component is held behind a pointer, and a null pointer means absent. New() gives the
// pointer a target, so a value made here counts as present even when n is 0.
Value intPtr(const Shape* ptr, std::int64_t n) {
  Value v(ptr);
  v.New().SetInt(n);
  return v;
}

// Builds a list value of the given slice shape. With no items the loop appends nothing, so
// SetNonNil is what makes the result an empty list rather than a nil one; the unconstrained empty
// list case depends on it.
Value intList(const Shape* slice, const std::vector<std::int64_t>& items) {
  Value v(slice);
  for (std::int64_t n : items) v.AppendNew().SetInt(n);
  v.SetNonNil();
  return v;
}

// Decodes what was encoded and expects the value back.
void expectRoundTrip(const Value& value, const AsnType& type, bool aligned) {
  // A failed encoding comes back as text starting with ERR instead of hex. It has to be ruled out
  // before the text is handed to the decoder.
  const std::string hex = perHex(value, type, aligned);
  // A failed ASSERT in a helper only returns from the helper. The test is marked as failed, but
  // the caller carries on with its next statement.
  ASSERT_THAT(hex, ::testing::Not(StartsWith("ERR"))) << hex;
  Error err;
  // Decoding into the shape of the original value gives both sides the same layout, which the
  // comparison below needs.
  Value back = perDecode(hex, type, value.shape(), aligned, &err);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_TRUE(back == value) << "decoded " << hex;
}

// The shapes and descriptors shared by the encoding tables.
class PerCompositeTest : public ::testing::TestWithParam<bool> {
 protected:
  // The test parameter is the PER variant: false runs the unaligned one, true the aligned one.
  bool aligned() const { return GetParam(); }

  // Must stay the first data member. The initializers below call it, and C++ initializes members
  // in the order of their declaration.
  Shapes arena;
  const Shape* intPtrShape = arena.PointerTo(shapes::Int64());
  const Shape* boolPtrShape = arena.PointerTo(shapes::Bool());
  const Shape* nullPtrShape = arena.PointerTo(shapes::Null());
  const Shape* intSlice = arena.SliceOf(shapes::Int64());
};

INSTANTIATE_TEST_SUITE_P(Variants, PerCompositeTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Aligned" : "Unaligned"; });

// One encoding case: a value, its type, and the expected bits per variant.
struct BitsCase {
  // Shown through SCOPED_TRACE when a check in the table loop fails.
  std::string name;
  Value value;
  TypePtr type;
  // One character per bit, without the zero bits that would fill the last octet. A BOOLEAN on its
  // own is therefore a single character.
  std::string unaligned;
  std::string aligned;  // empty: the same as unaligned
};

// Builds every value and descriptor first, then runs them through one table. Each entry is checked
// against its exact bits and then decoded again, so an error made alike in encoder and decoder
// still shows up.
TEST_P(PerCompositeTest, EncodesAndDecodesTheSectionCases) {
  // SEQUENCE { a BOOLEAN, b INTEGER (0..7) OPTIONAL }
  auto ab = composite<SequenceType>({comp("a", predefined::BOOLEAN()), comp("b", intRange(0, 7), true)});
  const Shape* abShape = arena.Record("AB", {{"a", shapes::Bool()}, {"b", intPtrShape}});
  // Field 1 stays null, so the preamble is 0 and only a follows: 01. In the copy below b is set to
  // 5, which gives preamble 1, a as 1 and b as 101, or 11101.
  Value abAbsent(abShape);
  abAbsent.Field(0).SetBool(true);
  Value abPresent = abAbsent;
  abPresent.Field(1) = intPtr(intPtrShape, 5);

  // SEQUENCE { a BOOLEAN, ..., e1 BOOLEAN OPTIONAL, e2 INTEGER (0..255) OPTIONAL, e3 NULL OPTIONAL }
  auto ext3 = composite<SequenceType>(
      {comp("a", predefined::BOOLEAN())}, true,
      {addition("e1", predefined::BOOLEAN(), 1, true), addition("e2", intRange(0, 255), 2, true),
       addition("e3", predefined::NULL_TYPE(), 3, true)});
  // Additions follow the root components in the record, so e1, e2 and e3 are fields 1 to 3. They
  // are pointers because each may be absent.
  const Shape* ext3Shape = arena.Record(
      "E3", {{"a", shapes::Bool()}, {"e1", boolPtrShape}, {"e2", intPtrShape}, {"e3", nullPtrShape}});
  Value ext3None(ext3Shape);
  ext3None.Field(0).SetBool(true);
  // Only e2 is set, yet the bitmap covers all three additions. The bits are extension bit 1, a as
  // 1, the count less one as 0000010, bitmap 010, then length 1 and 200 as 11001000. That is 12
  // bits before the length, so the aligned variant inserts four zero bits to reach bit 16.
  Value ext3Second = ext3None;
  ext3Second.Field(2) = intPtr(intPtrShape, 200);

  // SEQUENCE { ..., n NULL OPTIONAL } with n present
  auto nullAdd = composite<SequenceType>({}, true, {addition("n", predefined::NULL_TYPE(), 0, true)});
  const Shape* nullAddShape = arena.Record("N", {{"n", nullPtrShape}});
  // An addition travels as an open type, whose contents are at least one octet. NULL has no bits
  // of its own, so it is written as length 1 and a zero octet. The nine bits before the length
  // need seven bits of padding when aligned.
  Value nullAddValue(nullAddShape);
  nullAddValue.Field(0).New();

  // SEQUENCE { ..., [[ x INTEGER (0..3) OPTIONAL, y BOOLEAN ]] } with x absent, y TRUE
  auto group = std::make_shared<ExtensionAdditionGroup>();
  // The group takes one bit in the extension bitmap and carries a preamble of its own for its
  // optional members. With x absent and y TRUE the contents are 0 then 1, filled up to 01000000.
  group->ExtensionAdditionTypes = {addition("x", intRange(0, 3), 0, true),
                                   addition("y", predefined::BOOLEAN(), 1, false)};
  // Runs once the member list is complete and before the group goes into a SEQUENCE. Keep that
  // order when the members change.
  group->updateDerived();
  auto grouped = composite<SequenceType>({}, true, {group});
  // The record has no field for the group itself; its members are plain fields of the outer
  // record. y is a pointer although it is mandatory, because the whole group can be absent.
  const Shape* groupedShape = arena.Record("G", {{"x", intPtrShape}, {"y", boolPtrShape}});
  Value groupedValue(groupedShape);
  groupedValue.Field(1).New().SetBool(true);

  // CHOICE { a BOOLEAN, b NULL, c INTEGER (0..7) } choosing c = 5
  auto abc = choice({{"a", predefined::BOOLEAN()}, {"b", predefined::NULL_TYPE()}, {"c", intRange(0, 7)}});
  const Shape* abcShape = arena.Choice("ABC", {{"a", shapes::Bool()}, {"b", shapes::Null()}, {"c", shapes::Int64()}});
  Value abcValue(abcShape);
  // Three root alternatives need a 2-bit index, so alternative 2 is 10, followed by 5 as 101.
  abcValue.Choose(2).SetInt(5);

  // CHOICE { a BOOLEAN, b BOOLEAN, ..., c INTEGER (0..255) }
  auto extChoice = choice({{"a", predefined::BOOLEAN()}, {"b", predefined::BOOLEAN()}},
                          Alternatives{{"c", intRange(0, 255)}});
  // Extension alternatives come after the root ones in the shape. Choose(2) therefore selects c,
  // while the encoding numbers c from zero again among the extensions.
  const Shape* extChoiceShape = arena.Choice(
      "XC", {{"a", shapes::Bool()}, {"b", shapes::Bool()}, {"c", shapes::Int64()}});
  Value extChoiceRoot(extChoiceShape);
  extChoiceRoot.Choose(0).SetBool(true);
  // The bits are extension bit 1, then index 0 as the seven bits 0000000. Together they fill one
  // octet, so the length that follows needs no padding and both variants agree.
  Value extChoiceExt(extChoiceShape);
  extChoiceExt.Choose(2).SetInt(200);

  // Adjacent literals join into one string; the breaks mark the encoded fields. In the list beyond
  // the root, five elements exceed the root size 0..3, so the extension bit is 1 and the count
  // becomes a full length octet 00000101, which the aligned variant moves to the next octet
  // boundary.
  const std::vector<BitsCase> cases = {
      {"optional absent: preamble 0 then a", abAbsent, ab, "01", ""},
      {"optional present", abPresent, ab, "11101", ""},
      {"extensible, no addition present", ext3None, ext3, "01", ""},
      {"second of three additions present", ext3Second, ext3,
       "1" "1" "0000010" "010" "00000001" "11001000",
       "1" "1" "0000010" "010" "0000" "00000001" "11001000"},
      {"NULL addition is one zero octet", nullAddValue, nullAdd,
       "1" "0000000" "1" "00000001" "00000000",
       "1" "0000000" "1" "0000000" "00000001" "00000000"},
      {"group bitmap and member padded to 0x40", groupedValue, grouped,
       "1" "0000000" "1" "00000001" "01000000",
       "1" "0000000" "1" "0000000" "00000001" "01000000"},
      {"choice of three, alternative 2", abcValue, abc, "10" "101", ""},
      {"extensible choice, root alternative", extChoiceRoot, extChoice, "0" "0" "1", ""},
      {"extensible choice, first extension alternative", extChoiceExt, extChoice,
       "1" "0000000" "00000001" "11001000", ""},
      {"SEQUENCE OF SIZE (2): no length", intList(intSlice, {3, 4}), listOf(intRange(0, 7), 2, 2),
       "011" "100", ""},
      {"SEQUENCE OF SIZE (0..3): 2-bit count", intList(intSlice, {3, 4}),
       listOf(intRange(0, 7), 0, 3), "10" "011" "100", ""},
      {"SET OF SIZE (0..3,...) within the root", intList(intSlice, {3}),
       listOf<SetOfType>(intRange(0, 7), 0, 3, true), "0" "01" "011", ""},
      {"SEQUENCE OF SIZE (0..3,...) beyond the root", intList(intSlice, {1, 2, 3, 4, 5}),
       listOf(intRange(0, 7), 0, 3, true), "1" "00000101" "001" "010" "011" "100" "101",
       "1" "0000000" "00000101" "001" "010" "011" "100" "101"},
      {"unconstrained empty list", intList(intSlice, {}), listOf(intRange(0, 7)), "00000000", ""},
  };
  for (const BitsCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The && binds more tightly than the conditional operator, so the aligned text is taken only
    // when the variant is aligned and the text is not empty.
    const std::string& want = aligned() && !c.aligned.empty() ? c.aligned : c.unaligned;
    EXPECT_EQ(perBits(c.value, *c.type, aligned()), want);
    expectRoundTrip(c.value, *c.type, aligned());
  }
}

// A length of 16384 or more is cut into fragments. Exactly 16384 elements fill one fragment, and
// the encoding must still close with a length for the rest, which is zero here.
TEST_P(PerCompositeTest, UnconstrainedListOf16KElementsIsOneFragmentAndAnEmptyRest) {
  auto type = listOf(predefined::BOOLEAN());
  const Shape* slice = arena.SliceOf(shapes::Bool());
  Value v(slice);
  for (int i = 0; i < 16384; ++i) v.AppendNew().SetBool(i % 3 == 0);
  const std::string hex = perHex(v, *type, aligned());
  // One header octet, 16384 bits or 2048 octets of BOOLEANs, and one octet for the empty rest. The
  // factor 2 counts hex digits per octet.
  ASSERT_EQ(hex.size(), 2u * (1 + 2048 + 1));
  // C1 announces one block of 16384 elements. Every third BOOLEAN is TRUE, starting with the
  // first, so the first eight are 10010010, or 92.
  EXPECT_EQ(hex.substr(0, 4), "C192");  // the header, then 100 100 10...
  EXPECT_EQ(hex.substr(hex.size() - 2), "00");
  expectRoundTrip(v, *type, aligned());

  // One more element goes into a rest of its own.
  v.AppendNew().SetBool(true);
  const std::string more = perHex(v, *type, aligned());
  // The fragment ends on an octet boundary, so the rest is readable as whole octets in both
  // variants: length 01, then the single TRUE bit filled up to 80.
  EXPECT_EQ(more.substr(more.size() - 4), "0180");
  expectRoundTrip(v, *type, aligned());
}

TEST_P(PerCompositeTest, DefaultEqualToItsValueIsOmittedAndRestored) {
  // SEQUENCE { a INTEGER (0..7) DEFAULT 5, b BOOLEAN }; the default is 101 in unaligned PER.
  auto type = composite<SequenceType>(
      {comp("a", intRange(0, 7), false, OctetString{0xA0}), comp("b", predefined::BOOLEAN())});
  // The same type is tried with two hosts. Here a is a plain integer that cannot be null, so only
  // its value decides whether it is omitted. The boxed record below can also leave it out by a
  // null pointer.
  const Shape* plain = arena.Record("D", {{"a", shapes::Int64()}, {"b", shapes::Bool()}});
  const Shape* boxed = arena.Record("DP", {{"a", intPtrShape}, {"b", shapes::Bool()}});

  Value five(plain);
  five.Field(0).SetInt(5);
  five.Field(1).SetBool(true);
  // The presence bit is 0 because a equals its default, and b is 1. With a = 6 the presence bit
  // turns to 1 and the value is written: 1, 110, 1.
  EXPECT_EQ(perBits(five, *type, aligned()), "01");
  expectRoundTrip(five, *type, aligned());

  Value six = five;
  six.Field(0).SetInt(6);
  EXPECT_EQ(perBits(six, *type, aligned()), "1" "110" "1");
  expectRoundTrip(six, *type, aligned());

  // A null field is omitted too; decoding gives it the default.
  Value absent(boxed);
  absent.Field(1).SetBool(true);
  EXPECT_EQ(perBits(absent, *type, aligned()), "01");
  Error err;
  // The octet 40 is 0100 0000: presence bit 0, then b as TRUE, then padding.
  Value back = perDecode("40", *type, boxed, aligned(), &err);
  ASSERT_FALSE(err) << err.Message();
  // The decoder has to allocate the pointer to store the default. Checking it fatally keeps the
  // next line from reading through null.
  ASSERT_NE(back.Field(0).Elem(), nullptr);
  EXPECT_EQ(back.Field(0).Elem()->AsInt(), 5);

  // A value the type cannot take is not the default: it is encoded and fails.
  Value bad = five;
  bad.Field(0).SetInt(9);
  EXPECT_THAT(perBits(bad, *type, aligned()), StartsWith("ERR"));
}

TEST_P(PerCompositeTest, GroupMembersFollowTheirBitmapAndDefaults) {
  // SEQUENCE { ..., [[ x INTEGER (0..3) OPTIONAL, y BOOLEAN, z INTEGER (0..7) DEFAULT 5 ]] }
  auto group = std::make_shared<ExtensionAdditionGroup>();
  // z is not marked optional, but its default alone earns it a presence bit in the group. The
  // group bitmap thus has two bits, for x and z, and none for the mandatory y.
  auto z = addition("z", intRange(0, 7), 2, false);
  z->Defval = OctetString{0xA0};
  group->ExtensionAdditionTypes = {addition("x", intRange(0, 3), 0, true),
                                   addition("y", predefined::BOOLEAN(), 1, false), z};
  group->updateDerived();
  auto type = composite<SequenceType>({}, true, {group});
  const Shape* shape = arena.Record("G3", {{"x", intPtrShape}, {"y", boolPtrShape}, {"z", intPtrShape}});

  Value all(shape);
  all.Field(0) = intPtr(intPtrShape, 2);
  all.Field(1).New().SetBool(false);
  all.Field(2) = intPtr(intPtrShape, 7);
  // bitmap 11, x = 10, y = 0, z = 111: 1110 0111 in one octet
  const std::string allBits = perBits(all, *type, aligned());
  EXPECT_EQ(allBits.substr(allBits.size() - 16), "00000001" "11100111");
  expectRoundTrip(all, *type, aligned());

  // z equal to its default is left out of the group and restored on decode.
  Value dflt = all;
  dflt.Field(2) = intPtr(intPtrShape, 5);
  const std::string hex = perHex(dflt, *type, aligned());
  Error err;
  Value back = perDecode(hex, *type, shape, aligned(), &err);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_TRUE(back == dflt);

  // With x present the mandatory y must be there.
  Value missing = all;
  // x is still set, so the group is present and has to be written. A null y is then an error that
  // names the component.
  missing.Field(1).SetNil();
  EXPECT_EQ(perBits(missing, *type, aligned()), "ERR: Missing component value y");
}

TEST_P(PerCompositeTest, AbsentAdditionsGetTheirDefault) {
  // SEQUENCE { a BOOLEAN, ..., b INTEGER (0..7) DEFAULT 5 }: b equal to its
  // default is not written, so no extension is, and decoding an encoding
  // without b (an older sender's too) gives it the default.
  auto b = addition("b", intRange(0, 7), 1, false);
  // The default is given in encoded form: A0 starts with 101, which is 5 in the three bits of the
  // type.
  b->Defval = OctetString{0xA0};
  auto type = composite<SequenceType>({comp("a", predefined::BOOLEAN())}, true, {b});
  const Shape* shape = arena.Record("AddDef", {{"a", shapes::Bool()}, {"b", intPtrShape}});
  Value v(shape);
  v.Field(0).SetBool(true);
  v.Field(1) = intPtr(intPtrShape, 5);
  // extension bit 0, a = 1
  EXPECT_EQ(perBits(v, *type, aligned()), "01");
  Error err;
  // The input carries no extension part at all, so the 5 in field 1 can only come from the
  // default.
  Value back = perDecode(perHex(v, *type, aligned()), *type, shape, aligned(), &err);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_TRUE(back == v);
}

TEST_P(PerCompositeTest, ExtensionsThisTypeDoesNotKnowAreSkipped) {
  // A newer sender's SEQUENCE { a BOOLEAN, ..., e1 BOOLEAN OPTIONAL, e2 ..., e3 ... }
  // read with a type that knows only e1.
  auto older = composite<SequenceType>({comp("a", predefined::BOOLEAN())}, true,
                                       {addition("e1", predefined::BOOLEAN(), 1, true)});
  // Shares its root and first addition with the older type and appends two more. Existing entries
  // must keep their places, since the bitmap identifies additions by position alone.
  auto newer = composite<SequenceType>(
      {comp("a", predefined::BOOLEAN())}, true,
      {addition("e1", predefined::BOOLEAN(), 1, true), addition("e2", intRange(0, 255), 2, true),
       addition("e3", predefined::NULL_TYPE(), 3, true)});
  const Shape* newShape = arena.Record(
      "E3", {{"a", shapes::Bool()}, {"e1", boolPtrShape}, {"e2", intPtrShape}, {"e3", nullPtrShape}});
  const Shape* oldShape = arena.Record("E1", {{"a", shapes::Bool()}, {"e1", boolPtrShape}});
  Value v(newShape);
  v.Field(0).SetBool(true);
  v.Field(1).New().SetBool(true);
  v.Field(2) = intPtr(intPtrShape, 77);
  v.Field(3).New();

  Error err;
  // Encoded with the newer type and decoded with the older one. The bitmap has three bits, all
  // set; the reader takes e1 from the first and passes over the other two open types by their
  // lengths.
  Value back = perDecode(perHex(v, *newer, aligned()), *older, oldShape, aligned(), &err);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_TRUE(back.Field(0).AsBool());
  ASSERT_NE(back.Field(1).Elem(), nullptr);
  EXPECT_TRUE(back.Field(1).Elem()->AsBool());

  // An unknown extension alternative of a CHOICE: its open type is skipped
  // and the value stays unset. Bits: 1, 0000101 (k = 5), then 0x01 0xFF.
  auto c = choice({{"a", predefined::BOOLEAN()}}, Alternatives{{"b", predefined::BOOLEAN()}});
  const Shape* cShape = arena.Choice("C", {{"a", shapes::Bool()}, {"b", shapes::Bool()}});
  // Of the extension alternatives this type knows only index 0, so index 5 selects nothing. The
  // decoder reports no error, and the result equals a freshly made choice value in which nothing
  // was chosen.
  Value unset = perDecode("85 01 FF", *c, cShape, aligned(), &err);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_TRUE(unset == Value(cShape));
}

// Events of a verbose call, as text.
std::vector<std::string> verboseEvents(const Value& value, const AsnType& type, bool aligned,
                                       bool decodeToo, const Shape* shape) {
  std::vector<std::string> out;
  BitBuffer buf(0, pertest::perRules(aligned), aligned);
  TraceStack stack;
  PerCodec enc(buf, &stack, true, codings());
  // Errors are returned as the only list entry. The caller's comparison with the expected events
  // then fails and prints the message.
  if (Error e = enc.encode(value, &type)) return {"ERR: " + e.Message()};
  // Turns the written buffer around for reading, so the decoder below runs over the very bits just
  // produced.
  buf.Flip();
  // Keeps four kinds of event and drops the others. The text of an event includes its bit range,
  // so comparing the texts compares positions as well.
  for (const TraceEvent& e : stack.reaper->Events())
    if (e.Kind == TraceKind::EXTENSION_FLAG || e.Kind == TraceKind::EXT_GROUP_BITMAP ||
        e.Kind == TraceKind::CHOICE_INDEX || e.Kind == TraceKind::FIELD_BEGIN)
      out.push_back(e.String());
  if (decodeToo) {
    // The decoder gets its own stack, which keeps its events apart from those of the encoder.
    TraceStack dstack;
    PerCodec dec(buf, &dstack, true, codings());
    Value target(shape);
    if (Error e = dec.decode(target, &type)) return {"ERR: " + e.Message()};
    std::vector<std::string> again;
    for (const TraceEvent& e : dstack.reaper->Events())
      if (e.Kind == TraceKind::EXTENSION_FLAG || e.Kind == TraceKind::EXT_GROUP_BITMAP ||
          e.Kind == TraceKind::CHOICE_INDEX || e.Kind == TraceKind::FIELD_BEGIN)
        again.push_back(e.String());
    // Both directions must report the same events at the same positions. A difference is turned
    // into a marker entry that matches no expected list.
    if (again != out) return {"decoding reported other events"};
  }
  return out;
}

TEST(PerCompositeTraceTest, ReportsExtensionBitsBitmapsAndChoiceIndices) {
  Shapes arena;
  const Shape* intPtrShape = arena.PointerTo(shapes::Int64());
  const Shape* boolPtrShape = arena.PointerTo(shapes::Bool());
  auto seq = composite<SequenceType>(
      {comp("a", predefined::BOOLEAN())}, true,
      {addition("e1", predefined::BOOLEAN(), 1, true), addition("e2", intRange(0, 255), 2, true),
       addition("e3", predefined::BOOLEAN(), 3, true)});
  const Shape* seqShape = arena.Record(
      "E3", {{"a", shapes::Bool()}, {"e1", boolPtrShape}, {"e2", intPtrShape}, {"e3", boolPtrShape}});
  // Only e2 is set, and a keeps its initial value. Bit 0 is the extension bit, bit 1 is a, bits 2
  // to 8 hold the count, and the bitmap therefore covers [9,12).
  Value v(seqShape);
  v.Field(2) = intPtr(intPtrShape, 1);
  EXPECT_EQ(verboseEvents(v, *seq, false, true, seqShape),
            (std::vector<std::string>{"FIELD_BEGIN [0,0) SequenceType",
                                      "EXTENSION_FLAG [0,1) extension present (1)",
                                      "FIELD_BEGIN [1,1) a",
                                      "EXT_GROUP_BITMAP [9,12) Extension Bitmap (010)"}));

  auto c = choice({{"a", predefined::BOOLEAN()}, {"b", predefined::BOOLEAN()}, {"c", predefined::BOOLEAN()}},
                  Alternatives{{"d", predefined::BOOLEAN()}});
  const Shape* cShape = arena.Choice(
      "C", {{"a", shapes::Bool()}, {"b", shapes::Bool()}, {"c", shapes::Bool()}, {"d", shapes::Bool()}});
  Value root(cShape);
  root.Choose(2).SetBool(true);
  EXPECT_EQ(verboseEvents(root, *c, true, true, cShape),
            (std::vector<std::string>{"FIELD_BEGIN [0,0) ChoiceType",
                                      "EXTENSION_FLAG [0,1) extension absent (0)",
                                      "CHOICE_INDEX [1,3) index 2 -> c", "FIELD_BEGIN [3,3) c"}));
  // Alternative 3 of the shape is the first extension, so the event shows index 0. Its index takes
  // seven bits, [1,8), where the root index took two, [1,3). No FIELD_BEGIN is expected for d,
  // unlike for c in the root case.
  Value ext(cShape);
  ext.Choose(3).SetBool(true);
  EXPECT_EQ(verboseEvents(ext, *c, true, true, cShape),
            (std::vector<std::string>{"FIELD_BEGIN [0,0) ChoiceType",
                                      "EXTENSION_FLAG [0,1) extension present (1)",
                                      "CHOICE_INDEX [1,8) index 0 (extension) -> d"}));
}

// --- Decoding malformed and hostile input

TEST_P(PerCompositeTest, ReportsStructuralErrorsWithTheirPosition) {
  // Three alternatives leave one 2-bit pattern unused. The input C0 starts with 11, index 3, which
  // fits the field but names no alternative.
  auto abc = choice({{"a", predefined::BOOLEAN()}, {"b", predefined::NULL_TYPE()}, {"c", intRange(0, 7)}});
  const Shape* abcShape = arena.Choice("ABC", {{"a", shapes::Bool()}, {"b", shapes::Null()}, {"c", shapes::Int64()}});
  // The size is fixed at 3, so no length is sent. Two octets supply elements 0 and 1, and the
  // error names index 2, counted from zero.
  auto list3 = listOf(intRange(0, 255), 3, 3);
  auto unboundedExt = listOf(predefined::BOOLEAN(), 1, std::nullopt, true);
  // The input 80 gives a its single bit and leaves seven. b needs eight, so decoding must stop
  // there and name component 1.
  auto seq = composite<SequenceType>({comp("a", predefined::BOOLEAN()), comp("b", intRange(0, 255))});
  const Shape* seqShape = arena.Record("S", {{"a", shapes::Bool()}, {"b", shapes::Int64()}});
  const Shape* boolSlice = arena.SliceOf(shapes::Bool());

  struct Case {
    std::string name;
    std::string hex;
    // Borrowed from the shared pointers above, which have to live as long as the table.
    const AsnType* type;
    const Shape* shape;
    std::string want;  // a part of the message
  };
  const std::vector<Case> cases = {
      {"choice index beyond the root", "C0", abc.get(), abcShape, "Invalid choice index: 3 (0..3)"},
      {"third element missing", "01 02", list3.get(), intSlice,
       "decode *runtime.SequenceOfType: list index 2: decode *runtime.IntegerType: "},
      {"extension bit of a list without upper bound", "80", unboundedExt.get(), boolSlice,
       "Unexpected extension bit for unconstrained list"},
      {"truncated component", "80", seq.get(), seqShape,
       "decode *runtime.SequenceType: component 1 \"b\": decode *runtime.IntegerType: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Error err;
    perDecode(c.hex, *c.type, c.shape, aligned(), &err);
    ASSERT_TRUE(err);
    EXPECT_THAT(err.Message(), HasSubstr(c.want));
  }
}

TEST_P(PerCompositeTest, EveryTruncationOfAnEncodingFails) {
  auto ext3 = composite<SequenceType>(
      {comp("a", predefined::BOOLEAN()), comp("l", listOf(intRange(0, 255)))}, true,
      {addition("e1", predefined::BOOLEAN(), 2, true), addition("e2", intRange(0, 255), 3, true)});
  const Shape* shape = arena.Record(
      "T", {{"a", shapes::Bool()}, {"l", intSlice}, {"e1", boolPtrShape}, {"e2", intPtrShape}});
  // e2 is the last thing written and its contents reach into the final octet, so each shorter
  // input lacks needed bits. If the encoding ended in pure padding octets, a cut could go
  // unnoticed.
  Value v(shape);
  v.Field(1) = intList(intSlice, {1, 2, 3});
  v.Field(3) = intPtr(intPtrShape, 200);
  const std::vector<std::uint8_t> full = fromHex(perHex(v, *ext3, aligned()));
  // Starts at zero, so the empty input is tried too, and stops before the full length, which would
  // decode.
  for (std::size_t n = 0; n < full.size(); ++n) {
    SCOPED_TRACE(n);
    Error err;
    perDecode(pertest::toHex(full.data(), n), *ext3, shape, aligned(), &err);
    EXPECT_TRUE(err);
  }
}

TEST_P(PerCompositeTest, HugeCountsAndBitmapsAreCheckedAgainstTheInput) {
  const Shape* boolSlice = arena.SliceOf(shapes::Bool());
  auto bools = listOf(predefined::BOOLEAN());

  Error err;
  // A fragment of 65536 BOOLEANs announced in three octets.
  perDecode("C4 FF FF", *bools, boolSlice, aligned(), &err);
  EXPECT_TRUE(err);

  // An extension bitmap far longer than the input: bit 1, then n - 1 = 1000.
  auto ext = composite<SequenceType>({}, true, {addition("e", predefined::BOOLEAN(), 0, true)});
  const Shape* extShape = arena.Record("X", {{"e", boolPtrShape}});
  BitBuffer crafted(0, pertest::perRules(aligned()), aligned());
  TraceStack stack;
  // The writer works on the same buffer as the direct calls around it, so its output lands right
  // after the extension bit. The order of the three writes is the layout of the input.
  PerCodec writer(crafted, &stack, false, codings());
  ASSERT_FALSE(crafted.putBit(true));
  ASSERT_FALSE(writer.encodeSmallNonNegative(1000));
  ASSERT_FALSE(crafted.putBitsAsInt(0xFF, 8, false));
  // Position counts bits, so it is rounded up to whole octets. The bitmap would need 1001 bits,
  // while about one octet follows the count.
  perDecode(pertest::toHex(crafted.data(), static_cast<std::size_t>((crafted.Position + 7) / 8)),
            *ext, extShape, aligned(), &err);
  ASSERT_TRUE(err);
  EXPECT_THAT(err.Message(), HasSubstr("longer than the remaining input"));
}

// Elements that take no bits: the budget does not depend on the variant, so
// one variant suffices (each case decodes tens of thousands of values).
TEST(PerCompositeBudgetTest, EmptyElementsAreBounded) {
  Shapes arena;
  const Shape* nullSlice = arena.SliceOf(shapes::Null());
  auto nulls = listOf(predefined::NULL_TYPE());
  Error err;
  // Two fragments of 65536 NULLs take two octets but would be 131072 values.
  std::string fragments;
  for (int i = 0; i < 2; ++i) fragments += "C4";
  perDecode(fragments + "00", *nulls, nullSlice, false, &err);
  ASSERT_TRUE(err);
  EXPECT_THAT(err.Message(), HasSubstr("without content"));

  // Fixed sizes multiply without any input at all.
  auto inner = listOf(predefined::NULL_TYPE(), 65535, 65535);
  // A fixed size below 65536 is sent without a length. The two levels ask for 65535 times 65535
  // values, over four thousand million, from an empty input.
  auto outer = listOf(inner, 65535, 65535);
  const Shape* nested = arena.SliceOf(nullSlice);
  perDecode("", *outer, nested, false, &err);
  ASSERT_TRUE(err);
  EXPECT_THAT(err.Message(), HasSubstr("without content"));
}

// T ::= SEQUENCE { next T OPTIONAL }, and the same with next as an extension addition.
class PerRecursionTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    // The record is created without fields and filled in afterwards, because its only field points
    // back to the record itself.
    Shape* t = arena.Record("T");
    t->fields = {{"next", arena.PointerTo(t)}};
    shape = t;
    auto ref = make<ReferencedType>();
    ref->Name = "T";
    // Holds a plain pointer back to the type that contains this reference, so there is no
    // ownership cycle. The fixture's shared pointer keeps the type alive.
    ref->UnderlyingType = viaRoot.get();
    viaRoot->SetRootComponents({comp("next", ref, true)});
    // A second reference is needed because next must lead back to the extensible type here, not to
    // the root variant.
    auto extRef = make<ReferencedType>();
    extRef->Name = "T";
    extRef->UnderlyingType = viaExtension.get();
    viaExtension->SetExtensible(true);
    viaExtension->SetExtensionAdditions({addition("next", extRef, 0, true)});
  }
  // The depth counts records: chain(1) is a single record with a null next, and chain(100) has 99
  // links. The loop starts at 1 because the outermost record already exists.
  Value chain(int depth) const {
    Value v(shape);
    Value* at = &v;
    for (int i = 1; i < depth; ++i) at = &at->Field(0).New();
    return v;
  }

  Shapes arena;
  const Shape* shape = nullptr;
  std::shared_ptr<SequenceType> viaRoot = make<SequenceType>();
  std::shared_ptr<SequenceType> viaExtension = make<SequenceType>();
};

INSTANTIATE_TEST_SUITE_P(Variants, PerRecursionTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Aligned" : "Unaligned"; });

TEST_P(PerRecursionTest, RootNestingIsLimited) {
  const bool aligned = GetParam();
  expectRoundTrip(chain(100), *viaRoot, aligned);

  // 100000 presence bits in a row.
  Error err;
  // Each hex digit F supplies four presence bits of 1, and each of these opens another level. The
  // input is long enough that the depth limit, not the end of input, has to stop the decoder.
  perDecode(std::string(25000, 'F'), *viaRoot, shape, aligned, &err);
  ASSERT_TRUE(err);
  EXPECT_TRUE(err.Is(ErrorKind::DepthLimit)) << err.Message().substr(0, 200);

  // The encoder has the same duty for host values: one record more than kMaxNestingDepth must be
  // refused.
  EXPECT_THAT(perHex(chain(kMaxNestingDepth + 1), *viaRoot, aligned), HasSubstr("nesting deeper"));
}

TEST_P(PerRecursionTest, NestingThroughExtensionAdditionsIsLimited) {
  const bool aligned = GetParam();
  expectRoundTrip(chain(50), *viaExtension, aligned);
  EXPECT_THAT(perHex(chain(kMaxNestingDepth + 1), *viaExtension, aligned), HasSubstr("nesting deeper"));

  // Craft 300 levels: each is bit 1, n - 1 = 0, bitmap 1, then the inner level as an open type.
  OctetString inner = {0x00};
  for (int i = 0; i < 300; ++i) {
    BitBuffer buf(0, pertest::perRules(aligned), aligned);
    TraceStack stack;
    PerCodec codec(buf, &stack, false, codings());
    // 0x101 in nine bits is 1, 0000000, 1: the extension bit, the count less one and the bitmap.
    ASSERT_FALSE(buf.putBitsAsInt(0x101, 9, false));
    ASSERT_FALSE(codec.encodeOctets(inner));
    // Copies the finished level out before the buffer goes out of scope, as input for the next
    // one. The 300 rounds must stay above the depth the decoder accepts, or the final check no
    // longer holds.
    inner.assign(buf.data(), buf.data() + (buf.Position + 7) / 8);
  }
  Error err;
  perDecode(pertest::toHex(inner.data(), inner.size()), *viaExtension, shape, aligned, &err);
  ASSERT_TRUE(err);
  EXPECT_TRUE(err.Is(ErrorKind::DepthLimit)) << err.Message().substr(0, 200);
}

TEST(PerCompositeHostTest, HostAndLinkErrorsAreReportedNotThrown) {
  Shapes arena;
  auto seq = composite<SequenceType>({comp("a", predefined::BOOLEAN()), comp("b", predefined::BOOLEAN())});
  // One field for a type with two components. Encoding and decoding must both compare the counts
  // before they touch field 1.
  const Shape* short1 = arena.Record("Short", {{"a", shapes::Bool()}});
  EXPECT_THAT(perHex(Value(short1), *seq, false), HasSubstr("has 1 fields"));
  Error err;
  perDecode("00", *seq, short1, false, &err);
  EXPECT_THAT(err.Message(), HasSubstr("has 1 fields"));

  // The reference has a name but no underlying type, as if linking had not found it. Both
  // directions must report that name.
  auto broken = make<ReferencedType>();
  broken->Name = "Missing";
  broken->RefId = 7;
  EXPECT_THAT(perHex(Value::Bool(true), *broken, false), HasSubstr("\"Missing\""));
  perDecode("00", *broken, shapes::Bool(), false, &err);
  EXPECT_THAT(err.Message(), HasSubstr("\"Missing\""));

  auto sized = listOf(predefined::BOOLEAN(), 2, 2);
  const Shape* boolSlice = arena.SliceOf(shapes::Bool());
  Value three(boolSlice);
  for (int i = 0; i < 3; ++i) three.AppendNew();
  EXPECT_EQ(perHex(three, *sized, false), "ERR: Size 3 is out of range: (2..2)");

  auto c = choice({{"a", predefined::BOOLEAN()}});
  const Shape* cShape = arena.Choice("C", {{"a", shapes::Bool()}});
  Value beyond(cShape);
  // Sets the selector itself to 4, although the choice has a single alternative. The encoder has
  // to reject the number before using it as an index.
  beyond.Field(0).SetUint(4);
  EXPECT_THAT(perHex(beyond, *c, false), StartsWith("ERR"));
}

}  // namespace
}  // namespace tessel
