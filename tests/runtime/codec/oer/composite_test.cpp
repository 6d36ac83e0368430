// OER SEQUENCE, SET, CHOICE, SEQUENCE OF and SET OF: preambles, defaults,
// extension additions and groups, canonical orders, tags, and decoding of
// malformed or hostile input.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/dispatch/dispatch.hpp"
#include "runtime/meta/builders.hpp"
#include "runtime/model/descriptors.hpp"
#include "runtime/codec/oer/oer_test_util.hpp"
#include "runtime/base/stack.hpp"

namespace tessel {
namespace {

using namespace builders;
using oertest::fromHex;
using oertest::oerDecode;
using oertest::oerDecodeError;
using oertest::oerHex;
using ::testing::HasSubstr;

// The constraint fixes the width at one octet, so in the cases below a value of this type appears
// as a bare octet with no length before it: 5 is 05.
TypePtr byte() { return integer(0, 255); }
TypePtr boolean() { return simple(TypeClass::Boolean); }
TypePtr ctx(std::int64_t n, TypePtr t) { return tagged<ImplicitType>(TAG_CONTEXT, n, std::move(t)); }

// One value with its expected encoding. Spaces in hex only group octets for the reader.
struct Case {
  std::string name;
  TypePtr type;
  Value value;
  std::string hex;
  std::optional<Value> decoded = std::nullopt;  // when decoding gives another value
};

// Checks both directions for each case: the value must encode to hex, and hex must decode to the
// value, or to decoded where the round trip changes it, as it does for a sorted SET OF or a
// restored default. A decoding error ends the whole helper through ASSERT_FALSE, so later cases do
// not run.
void expectCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string hex = c.hex;
    // The encoder's text is compared as one run of digits, so the grouping spaces have to go
    // first.
    std::erase(hex, ' ');
    EXPECT_EQ(oerHex(c.value, *c.type), hex);
    Error err;
    // Starts at -1 so that the final check for 0 passes only if decoding stored the count of
    // octets left over.
    std::int64_t left = -1;
    const Value& want = c.decoded ? *c.decoded : c.value;
    Value back = oerDecode(c.hex, *c.type, want.shape(), &err, &left);
    ASSERT_FALSE(err) << err.Message();
    EXPECT_TRUE(back == want);
    EXPECT_EQ(left, 0);
  }
}

class OerComposite : public ::testing::Test {
 protected:
  // Declared before the shapes below, because members initialize in declaration order and their
  // initializers already call the arena.
  Shapes arena;
  const Shape* optBool = arena.PointerTo(shapes::Bool());
  const Shape* optInt = arena.PointerTo(shapes::Int64());
  const Shape* intSlice = arena.SliceOf(shapes::Int64());

  // Fills fields by position. An empty function skips its field and a short list leaves the
  // remaining fields unset, so {i64(5), nullptr, b(true)} sets the first and third only. The list
  // must not be longer than the record's fields.
  Value record(const Shape* s, std::vector<std::function<void(Value&)>> fill = {}) {
    Value v(s);
    for (std::size_t i = 0; i < fill.size(); ++i)
      if (fill[i]) fill[i](v.Field(i));
    return v;
  }
  // Makes a setter that fits both plain and optional fields: a pointer field gets a new target
  // first, which also makes it present. n is captured by value, so the setter can outlive this
  // call.
  static std::function<void(Value&)> i64(std::int64_t n) {
    return [n](Value& f) { f.kind() == Kind::Pointer ? f.New().SetInt(n) : f.SetInt(n); };
  }
  static std::function<void(Value&)> b(bool x) {
    return [x](Value& f) { f.kind() == Kind::Pointer ? f.New().SetBool(x) : f.SetBool(x); };
  }
  // SetNonNil marks the list as present even when xs is empty, which the "SEQUENCE OF empty" case
  // needs since nothing is appended there.
  Value ints(const std::vector<std::int64_t>& xs) {
    Value v(intSlice);
    for (std::int64_t x : xs) v.AppendNew().SetInt(x);
    v.SetNonNil();
    return v;
  }
};

TEST_F(OerComposite, RecordsListsAndChoices) {
  // SEQUENCE { a INTEGER (0..255), b BOOLEAN OPTIONAL }
  auto ab = composite<SequenceType>({comp("a", byte()), comp("b", boolean(), true)});
  // The preamble has one bit, for b, in the top position: 00 05 without b, and 80 05 FF with b
  // true.
  const Shape* abShape = arena.Record("AB", {{"a", shapes::Int64()}, {"b", optBool}});
  // SEQUENCE { a INTEGER (0..255) }
  auto a = composite<SequenceType>({comp("a", byte())});
  const Shape* aShape = arena.Record("A", {{"a", shapes::Int64()}});
  // SEQUENCE { a INTEGER (0..255), ..., c BOOLEAN }
  auto ext = composite<SequenceType>({comp("a", byte())}, true, {addition("c", boolean(), 1, true)});
  // Here the top preamble bit says that additions follow. In 80 05 02 07 80 01 FF, a is 05, the
  // bitmap field is 2 octets long, 07 counts its unused bits, 80 marks c present, and 01 FF is c
  // as an open type of one octet.
  const Shape* extShape = arena.Record("Ext", {{"a", shapes::Int64()}, {"c", optBool}});
  // SEQUENCE { a INTEGER (0..255) DEFAULT 7 }: the default as unaligned PER
  auto def = composite<SequenceType>({comp("a", byte(), false, OctetString{0x07})});
  // The field is a pointer so that an absent value can be told from a given one. Both absent and 7
  // encode as 00 and decode as 7, while 9 sets the presence bit and gives 80 09.
  const Shape* defShape = arena.Record("Def", {{"a", optInt}});
  // SEQUENCE { a INTEGER (0..255), ..., [[ g1 INTEGER (0..255), g2 BOOLEAN OPTIONAL ]] }
  auto grouped = composite<SequenceType>(
      {comp("a", byte())}, true, {group({addition("g1", byte(), 1), addition("g2", boolean(), 2, true)})});
  // The group takes a single bitmap bit and a single open type, inside which it is encoded like a
  // SEQUENCE with its own preamble. With g1 = 3 that is 02 00 03; adding g2 = false makes it 03 80
  // 03 00.
  const Shape* groupedShape = arena.Record("G", {{"a", shapes::Int64()}, {"g1", optInt}, {"g2", optBool}});
  // SET { b [1] INTEGER (0..255), a [0] INTEGER (0..255) } and the same OPTIONAL:
  // components in the canonical order of their tags.
  auto set = composite<SetType>({comp("b", ctx(1, byte())), comp("a", ctx(0, byte()))});
  // The shape lists b before a, as the type does, but tag [0] sorts before [1]: b = 2 and a = 1
  // encode as 01 02.
  const Shape* setShape = arena.Record("S", {{"b", shapes::Int64()}, {"a", shapes::Int64()}});
  auto optSet = composite<SetType>({comp("b", ctx(1, byte()), true), comp("a", ctx(0, byte()), true)});
  // Presence bits follow the tag order too. With only b = 2 set, a's bit comes first and is clear,
  // b's is second and set, so the preamble is 40 and not 80.
  const Shape* optSetShape = arena.Record("OS", {{"b", optInt}, {"a", optInt}});
  // CHOICE { a [0] INTEGER (0..255), b [1] BOOLEAN, ..., c [2] INTEGER (0..255) }
  auto ch = choice({{"a", ctx(0, byte())}, {"b", ctx(1, boolean())}}, Alternatives{{"c", ctx(2, byte())}});
  const Shape* chShape = arena.Choice("Ch", {{"a", shapes::Int64()}, {"b", shapes::Bool()}, {"c", shapes::Int64()}});
  // k is the zero-based position in the shape, counting extension alternatives after the root
  // ones, so 2 selects c. A root alternative follows its tag directly (81 FF), while c is wrapped
  // with a length (82 01 05).
  auto choose = [&](std::uint64_t k, std::function<void(Value&)> f) {
    Value v(chShape);
    f(v.Choose(k));
    return v;
  };
  // Tags in every OER form, on NULL alternatives.
  auto tags = choice({{"c5", ctx(5, simple(TypeClass::Null))},
                      {"c62", ctx(62, simple(TypeClass::Null))},
                      {"c63", ctx(63, simple(TypeClass::Null))},
                      {"a200", tagged<ImplicitType>(TAG_APPLICATION, 200, simple(TypeClass::Null))},
                      {"p0", tagged<ImplicitType>(TAG_PRIVATE, 0, simple(TypeClass::Null))},
                      {"c20000", ctx(20000, simple(TypeClass::Null))}});
  // The top two bits of the first octet hold the class and the low six the number, up to 62 (BE).
  // From 63 on those six bits are all ones and the number follows in groups of seven bits, with
  // the high bit set on all but the last: 200 = 1*128 + 72 gives 81 48, and 20000 gives 81 9C 20.
  // NULL adds no octets, so the expected text is the tag alone.
  const Shape* tagsShape = arena.Choice("Tags", {{"c5", shapes::Null()}, {"c62", shapes::Null()},
                                                 {"c63", shapes::Null()}, {"a200", shapes::Null()},
                                                 {"p0", shapes::Null()}, {"c20000", shapes::Null()}});
  auto tag = [&](std::uint64_t k) {
    Value v(tagsShape);
    v.Choose(k);
    return v;
  };
  // A list starts with its quantity, written as a length and then a number: 01 03 announces three
  // elements, and 01 00 an empty list.
  auto seqOf = listOf(byte());
  auto setOf = listOf<SetOfType>(byte());
  auto setOfOctets = listOf<SetOfType>(simple(TypeClass::OctetString));
  const Shape* octetsSlice = arena.SliceOf(shapes::OctetString());
  // Given out of order on purpose. The elements encode as 02 01 02, 01 01 and 02 01 00, and SET OF
  // orders them by these encodings, length octet included, so {1} moves to the front.
  Value octetList(octetsSlice);
  octetList.Append(Value::Bytes({1, 2}));
  octetList.Append(Value::Bytes({1}));
  octetList.Append(Value::Bytes({1, 0}));
  octetList.SetNonNil();
  Value octetSorted(octetsSlice);
  octetSorted.Append(Value::Bytes({1}));
  octetSorted.Append(Value::Bytes({1, 0}));
  octetSorted.Append(Value::Bytes({1, 2}));
  octetSorted.SetNonNil();

  expectCases({
      {"optional absent", ab, record(abShape, {i64(5)}), "0005"},
      {"optional present", ab, record(abShape, {i64(5), b(true)}), "8005FF"},
      {"no preamble", a, record(aShape, {i64(5)}), "05"},
      {"extension addition present", ext, record(extShape, {i64(5), b(true)}), "800502078001FF"},
      {"extension addition absent", ext, record(extShape, {i64(5)}), "0005"},
      {"default left out and restored", def, record(defShape, {i64(7)}), "00"},
      {"default absent is restored", def, record(defShape), "00", record(defShape, {i64(7)})},
      {"other than the default", def, record(defShape, {i64(9)}), "8009"},
      {"group as one open type", grouped, record(groupedShape, {i64(5), i64(3)}), "80050207800200 03"},
      {"group with its optional member", grouped, record(groupedShape, {i64(5), i64(3), b(false)}),
       "8005020780038003 00"},
      {"SET in canonical order", set, record(setShape, {i64(2), i64(1)}), "0102"},
      {"SET preamble in canonical order", optSet, record(optSetShape, {i64(2)}), "4002"},
      {"SEQUENCE OF", seqOf, ints({3, 1, 2}), "0103030102"},
      {"SEQUENCE OF empty", seqOf, ints({}), "0100"},
      {"SET OF sorted", setOf, ints({3, 1, 2}), "0103010203", ints({1, 2, 3})},
      {"SET OF shorter first, zero padding", setOfOctets, octetList, "010301010201000201 02", octetSorted},
      {"CHOICE root", ch, choose(1, b(true)), "81FF"},
      {"CHOICE extension as open type", ch, choose(2, i64(5)), "820105"},
      {"tag 5", tags, tag(0), "85"},
      {"tag 62", tags, tag(1), "BE"},
      {"tag 63", tags, tag(2), "BF3F"},
      {"tag APPLICATION 200", tags, tag(3), "7F8148"},
      {"tag PRIVATE 0", tags, tag(4), "C0"},
      {"tag 20000", tags, tag(5), "BF81 9C20"},
  });
}

TEST_F(OerComposite, MissingAndUnknownPartsAreReportedNotPassed) {
  auto ab = composite<SequenceType>({comp("a", byte()), comp("b", boolean(), true)});
  // The mandatory a is a pointer here, so a value can lack it. b is unset as well, but being
  // OPTIONAL it causes no error.
  const Shape* ptrA = arena.Record("PA", {{"a", optInt}, {"b", optBool}});
  EXPECT_EQ(oerHex(record(ptrA), *ab), "ERR: Missing component value a");

  auto grouped = composite<SequenceType>(
      {comp("a", byte())}, true, {group({addition("g1", byte(), 1), addition("g2", boolean(), 2, true)})});
  const Shape* groupedShape = arena.Record("G", {{"a", shapes::Int64()}, {"g1", optInt}, {"g2", optBool}});
  // Setting g2 makes the group present, and a present group needs its mandatory g1.
  EXPECT_EQ(oerHex(record(groupedShape, {i64(5), nullptr, b(true)}), *grouped), "ERR: Missing component value g1");

  // A CHOICE tag that no alternative has.
  auto root = choice({{"a", ctx(0, byte())}, {"b", ctx(1, boolean())}});
  const Shape* rootShape = arena.Choice("R", {{"a", shapes::Int64()}, {"b", shapes::Bool()}});
  // 85 is context tag 5. This CHOICE has no extension marker, so an unmatched tag is an error at
  // once.
  EXPECT_EQ(oerDecodeError("8505", *root, rootShape), "tag [CONTEXT 5] (primitive) matches no alternative of the CHOICE");

  // An alternative of a later version: read past, then reported.
  auto ext = choice({{"a", ctx(0, byte())}}, Alternatives{});
  // The empty Alternatives list makes the CHOICE extensible without giving it any known additions.
  const Shape* extShape = arena.Choice("E", {{"a", shapes::Int64()}});
  Error err;
  std::int64_t left = -1;
  // Tag 85 is unknown, but its open type has length 02, so the decoder can step over 01 02 and
  // still report the error. Only AA, which lies outside the value, remains.
  oerDecode("85020102AA", *ext, extShape, &err, &left);
  EXPECT_THAT(err.Message(), HasSubstr("an unknown extension alternative"));
  EXPECT_EQ(left, 1);

  // Additions of a later version are skipped: two bits, the second unknown.
  auto one = composite<SequenceType>({comp("a", byte())}, true, {addition("c", boolean(), 1, true)});
  const Shape* oneShape = arena.Record("One", {{"a", shapes::Int64()}, {"c", optBool}});
  // The bitmap C0 with 06 unused bits has two bits set: the first is c, read from 01 FF, and the
  // second has no matching addition, so its length 03 is used to pass over AA BB CC. err still
  // holds the error from the CHOICE above, so the check that follows also relies on oerDecode
  // clearing it.
  Value got = oerDecode("80 05 02 06 C0 01 FF 03 AA BB CC", *one, oneShape, &err, &left);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_TRUE(got == record(oneShape, {i64(5), b(true)}));
  EXPECT_EQ(left, 0);
  // An addition's value that does not fill its open type: the rest is passed over.
  got = oerDecode("80 05 02 07 80 02 FF 00", *one, oneShape, &err, &left);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(left, 0);
  // An addition's value cannot read beyond its open type.
  EXPECT_EQ(oerDecodeError("80 05 02 07 80 00 FF", *one, oneShape), "component 1 \"c\": Underflow of buffer");
  // Malformed bitmaps.
  EXPECT_EQ(oerDecodeError("80 05 00", *one, oneShape), "extension bitmap without its unused-bits octet");
  // An octet has at most 7 unused bits, so 09 cannot be right.
  EXPECT_EQ(oerDecodeError("80 05 02 09 80", *one, oneShape), "extension bitmap with 9 unused bits");
  // The field length 01 covers just the unused-bits octet, leaving no bitmap octet for that one
  // bit to belong to.
  EXPECT_EQ(oerDecodeError("80 05 01 01", *one, oneShape), "empty extension bitmap with 1 unused bits");
}

TEST_F(OerComposite, HostileQuantitiesAndTags) {
  // NULL elements take no octets, so the input's size alone sets no bound on how many may be
  // announced; the decoder needs a separate limit for them.
  const auto nulls = listOf(simple(TypeClass::Null));
  const Shape* nullSlice = arena.SliceOf(shapes::Null());
  // 2^63 elements that take no octets: refused at once.
  EXPECT_EQ(oerDecodeError("08 8000000000000000", *nulls, nullSlice),
            "quantity 9223372036854775808 is more than the remaining 0 octets can hold");
  EXPECT_EQ(oerDecodeError("09 010000000000000000", *nulls, nullSlice), "quantity of more than 8 octets");
  EXPECT_EQ(oerDecodeError("00", *nulls, nullSlice), "quantity field of zero octets");
  // A few thousand of them are values; a million are not.
  Error err;
  // 4096 elements are accepted with no octets left in the input. The 0F4240 below is 1000000, so
  // the limit lies somewhere between the two.
  EXPECT_EQ(oerDecode("02 1000", *nulls, nullSlice, &err).Len(), 4096u);
  EXPECT_FALSE(err);
  EXPECT_THAT(oerDecodeError("03 0F4240", *nulls, nullSlice), HasSubstr("more than the remaining"));
  // Elements that take octets cannot outnumber them.
  EXPECT_EQ(oerDecodeError("04 7FFFFFFF 01", *listOf(byte()), intSlice),
            "quantity 2147483647 is more than the remaining 1 octets can hold");

  // Tag numbers beyond what a packed tag holds.
  auto tags = choice({{"a", ctx(0, simple(TypeClass::Null))}});
  const Shape* tagsShape = arena.Choice("T", {{"a", shapes::Null()}});
  // After BF come four groups of seven one-bits, 28 bits in all, which exceeds the 21 that the
  // decoder accepts.
  EXPECT_EQ(oerDecodeError("BF FF FF FF 7F", *tags, tagsShape), "tag number longer than 21 bits");
}

// T ::= SEQUENCE { next T OPTIONAL }, and the same through an extension addition.
TEST_F(OerComposite, NestingIsBounded) {
  // The record is created without fields, because next needs a pointer to T itself.
  Shape* t = arena.Record("T");
  t->fields = {{"next", arena.PointerTo(t)}};
  auto viaRoot = make<SequenceType>();
  auto ref = make<ReferencedType>();
  ref->Name = "T";
  // The reference is set while viaRoot is still empty, and SetRootComponents then closes the
  // cycle. get() hands over a plain pointer without ownership, so viaRoot has to stay alive while
  // the type is in use.
  ref->UnderlyingType = viaRoot.get();
  viaRoot->SetRootComponents({comp("next", ref, true)});
  auto viaExtension = make<SequenceType>();
  auto extRef = make<ReferencedType>();
  extRef->Name = "T";
  extRef->UnderlyingType = viaExtension.get();
  viaExtension->SetExtensible(true);
  viaExtension->SetExtensionAdditions({addition("next", extRef, 0, true)});

  // depth counts the records, outermost included, and the last one has no next. The loop therefore
  // starts at 1: chain(1) adds nothing and chain(100) adds 99 links.
  auto chain = [&](int depth) {
    Value v(t);
    Value* at = &v;
    for (int i = 1; i < depth; ++i) at = &at->Field(0).New();
    return v;
  };
  const std::string hundred = oerHex(chain(100), *viaRoot);
  // Each record is just its preamble octet: 80 for the 99 that have a next, then 00 for the
  // innermost.
  std::string want;
  for (int i = 0; i < 99; ++i) want += "80";
  EXPECT_EQ(hundred, want + "00");
  Error err;
  EXPECT_TRUE(oerDecode(hundred, *viaRoot, t, &err) == chain(100));
  EXPECT_FALSE(err);
  EXPECT_THAT(oerHex(chain(kMaxNestingDepth + 1), *viaRoot), HasSubstr("nesting deeper"));
  // Decodes 100000 octets of 88. The top bit of each says that next is present, so every octet
  // asks for one more level until the depth limit stops the recursion.
  oerDecode(std::string(2 * 100000, '8'), *viaRoot, t, &err);
  EXPECT_TRUE(err.Is(ErrorKind::DepthLimit)) << err.Message().substr(0, 200);

  EXPECT_TRUE(oerDecode(oerHex(chain(50), *viaExtension), *viaExtension, t, &err) == chain(50));
  EXPECT_FALSE(err);
  // 300 levels, each: extension bit, a bitmap of one bit, the inner level as an open type.
  OctetString inner = {0x00};
  for (int i = 0; i < 300; ++i) {
    // Works from the inside out: each pass wraps the previous encoding as the next addition of a
    // new outer record.
    ByteBuffer buf(0, OER);
    TraceStack stack;
    OerCodec codec(buf, &stack, false, codings());
    ASSERT_FALSE(buf.putBytes(OctetString{0x80, 0x02, 0x07, 0x80}));
    // The length cannot be a fixed octet. Each early pass adds 5 octets to the initial one, so
    // after 26 passes inner has 131, more than the 127 that a one-octet length can express.
    ASSERT_FALSE(codec.encodeLength(inner.size()));
    ASSERT_FALSE(buf.putBytes(inner));
    // Position is the number of octets written so far, so this copies exactly the new level out
    // before buf goes out of scope.
    inner.assign(buf.data(), buf.data() + buf.Position);
  }
  oerDecode(oertest::toHex(inner.data(), inner.size()), *viaExtension, t, &err);
  EXPECT_TRUE(err.Is(ErrorKind::DepthLimit)) << err.Message().substr(0, 200);
}

TEST_F(OerComposite, VerboseCallsShowLengthsQuantitiesAndContents) {
  auto seqOf = listOf(simple(TypeClass::OctetString));
  const Shape* slice = arena.SliceOf(shapes::OctetString());
  Value v(slice);
  v.Append(Value::Bytes({0xAA, 0xBB}));
  v.SetNonNil();
  // Encoding and decoding the same list must produce the same events with the same offsets, so one
  // expected list serves both passes.
  for (bool decoding : {false, true}) {
    ByteBuffer buf = decoding ? ByteBuffer(fromHex("0101 02AABB"), OER) : ByteBuffer(0, OER);
    TraceStack stack(std::make_shared<TraceReaper>());
    OerCodec codec(buf, &stack, true, codings());
    Value target(slice);
    Error err = decoding ? codec.decode(target, seqOf.get()) : codec.encode(v, seqOf.get());
    ASSERT_FALSE(err) << err.Message();
    std::vector<std::string> events;
    for (const TraceEvent& e : stack.reaper->Events()) events.push_back(e.String());
    // Ranges are octet offsets with the end excluded. The quantity 01 01 is reported whole as
    // [0,2) before its own length and content, and begin and end events have empty ranges marking
    // a position. The element 02 AA BB then has its length at [2,3) and its content between
    // offsets 3 and 5.
    EXPECT_EQ(events, (std::vector<std::string>{
                          "FIELD_BEGIN [0,0) SequenceOfType", "LENGTH_DET [0,2) Quantity", "LENGTH_DET [0,1) Length",
                          "CONTENT_BEGIN [1,1) Content", "CONTENT_END [2,2) Content", "FIELD_BEGIN [2,2) OctetStringType",
                          "LENGTH_DET [2,3) Length", "CONTENT_BEGIN [3,3) Content", "CONTENT_END [5,5) Content",
                          "FIELD_END [5,5) OctetStringType", "FIELD_END [5,5) SequenceOfType"}))
        << (decoding ? "decoding" : "encoding");
  }
}

}  // namespace
}  // namespace tessel
