// BER, CER and DER coding of SEQUENCE, SET, SEQUENCE OF, SET OF, CHOICE,
// tagged and referenced types: encodings under the three rules, canonical
// orders, defaults, and decoding of malformed and hostile input.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ber_test_util.hpp"
#include "runtime/meta/factory.hpp"
#include "runtime/dispatch/dispatch.hpp"
#include "runtime/meta/builders.hpp"
#include "runtime/model/descriptors.hpp"

namespace tessel {
namespace {

using bertest::berDecode;
using bertest::berHex;

// --- Descriptors

using namespace builders;

// These helpers return TypePtr handles, so the fixture members and the local types in the tests
// can share one short notation for component types.
TypePtr INT() { return predefined::INTEGER(); }
TypePtr BOOL() { return predefined::BOOLEAN(); }
// The numeric value of TypeClass::IA5String serves as the id for the factory. Text of this type is
// written under identifier octet 16, so "hi" becomes 16026869.
TypePtr IA5() { return createAsnTypeById(static_cast<std::uint8_t>(TypeClass::IA5String)); }

// Unaligned-PER defaults: INTEGER 5 and BOOLEAN TRUE.
const OctetString kDefault5 = {0x01, 0x05};

// --- Values

Value record(const Shape* shape, const std::vector<std::function<void(Value&)>>& setters) {
  // Setters match fields by position. An empty function skips its field, and fields beyond the end
  // of the list keep their initial state, so an OPTIONAL pointer field stays null when its setter
  // is left off: {setInt(5)} on seqOptShape sets a and leaves b absent. The list must not be
  // longer than the record has fields.
  Value v(shape);
  for (std::size_t i = 0; i < setters.size(); ++i)
    if (setters[i]) setters[i](v.Field(i));
  return v;
}
// The setter serves both ways of holding a component. For a pointer field it allocates the pointee
// with New() and sets that, otherwise it sets the field in place. Both branches yield a reference,
// so SetInt acts on the record's own storage. This lets the same setter list fill seqDefShape and
// seqDefPlainShape.
std::function<void(Value&)> setInt(std::int64_t n) {
  return [n](Value& f) { (f.kind() == Kind::Pointer ? f.New() : f).SetInt(n); };
}
std::function<void(Value&)> setBool(bool b) {
  return [b](Value& f) { (f.kind() == Kind::Pointer ? f.New() : f).SetBool(b); };
}
// The text is captured by value, so the setter can run after the caller's string is gone.
std::function<void(Value&)> setText(std::string s) {
  return [s](Value& f) { (f.kind() == Kind::Pointer ? f.New() : f).SetString(s); };
}
// The list is emptied first and then grown one element at a time, so the order of items is the
// list order that BER output is compared with. With no items only Resize(0) runs, and the result
// encodes as 3000.
Value intList(const Shape* shape, const std::vector<std::int64_t>& items) {
  Value v(shape);
  v.Resize(0);
  for (std::int64_t n : items) v.AppendNew().SetInt(n);
  return v;
}

// The decoded value is dropped and the message alone is kept. Input that is accepted gives "", so
// in a table of expected errors a wrongly accepted encoding shows up as a mismatch.
std::string decodeError(const std::string& hex, const AsnType& type, const Shape* shape) {
  Error err;
  berDecode(hex, type, shape, &err);
  return err ? err.Message() : "";
}

// Types and the shapes of the values they code are built as members, in declaration order. The
// arena has to stay the first member, because the shape initialisers below allocate from it,
// directly or through ptr(). Likewise INT-based lists and choiceIB must precede anything that uses
// them. GoogleTest makes a new fixture for each test, so shapes that a test adds to the arena
// don't leak into the next one.
class BerConstructedTest : public ::testing::Test {
 public:
  Shapes arena;
  const Shape* ptr(const Shape* s) { return arena.PointerTo(s); }

  // SEQUENCE { a INTEGER, b BOOLEAN }
  TypePtr seqAB = composite<SequenceType>({comp("a", INT()), comp("b", BOOL())});
  // Both components are mandatory and held directly, so a value of this shape has no way to show
  // that one of them is absent.
  const Shape* seqABShape = arena.Record("AB", {{"a", shapes::Int64()}, {"b", shapes::Bool()}});
  // SEQUENCE { a INTEGER, b BOOLEAN OPTIONAL }
  TypePtr seqOpt = composite<SequenceType>({comp("a", INT()), comp("b", BOOL(), true)});
  // The pointer around b is what makes absence visible: a null pointer means that the component
  // was not there.
  const Shape* seqOptShape =
      arena.Record("AOptB", {{"a", shapes::Int64()}, {"b", ptr(shapes::Bool())}});
  // SEQUENCE { a INTEGER DEFAULT 5, b BOOLEAN }, a held by a pointer or directly
  TypePtr seqDef = composite<SequenceType>({comp("a", INT(), false, kDefault5), comp("b", BOOL())});
  const Shape* seqDefShape =
      arena.Record("DefAB", {{"a", ptr(shapes::Int64())}, {"b", shapes::Bool()}});
  const Shape* seqDefPlainShape =
      arena.Record("DefABPlain", {{"a", shapes::Int64()}, {"b", shapes::Bool()}});
  // SET { x [1] IMPLICIT INTEGER, y [0] IMPLICIT INTEGER }
  TypePtr setXY = composite<SetType>({comp("x", implicitTag(1, INT())), comp("y", implicitTag(0, INT()))});
  // Definition order puts x (octet 81) before y (octet 80), the reverse of tag order. An encoding
  // of this set therefore shows which of the two orders was followed.
  const Shape* setXYShape = arena.Record("XY", {{"x", shapes::Int64()}, {"y", shapes::Int64()}});

  TypePtr seqOfInt = listOf<SequenceOfType>(INT());
  TypePtr setOfInt = listOf<SetOfType>(INT());
  // One slice shape serves both seqOfInt and setOfInt, so the same list value can be encoded as
  // either type.
  const Shape* intsShape = arena.SliceOf(shapes::Int64());

  // CHOICE { i INTEGER, b BOOLEAN }
  TypePtr choiceIB = choice({{"i", INT()}, {"b", BOOL()}});
  // The alternatives carry distinct universal tags, 02 and 01, so the identifier octet alone tells
  // a decoder which one is present.
  const Shape* choiceIBShape = arena.Choice("IB", {{"i", shapes::Int64()}, {"b", shapes::Bool()}});
};

// --- Encodings under the three rules

struct EncodeCase {
  std::string name;
  // The function receives the fixture so that its lambda can use the shared types and shapes, and
  // it returns the type together with the value, which keeps a type built inside the lambda alive
  // while it is encoded.
  std::function<std::pair<Value, TypePtr>(BerConstructedTest&)> make;
  // Expected octets are uppercase hex without blanks, the form berHex returns. The three can
  // differ in the length form and in the order of SET OF elements.
  std::string ber, cer, der;
};

// CER expectations differ from DER in the length form of constructed values: 80 after the
// identifier and 0000 at the end, in place of a definite length. Primitive elements keep a
// definite length under all three rules, which is why the implicitly tagged INTEGER is 810105
// three times.
TEST_F(BerConstructedTest, EncodingsUnderBerCerAndDer) {
  // Extensible SET { r INTEGER, ..., p [5] IMPLICIT INTEGER, q [3] IMPLICIT INTEGER }
  auto setExt = composite<SetType>(
      {comp("r", INT())}, true,
      {addition("p", implicitTag(5, INT()), 1, true), addition("q", implicitTag(3, INT()), 2, true)});
  // The number passed to addition continues the count of the root components. There is one root
  // component, so p gets 1 and q gets 2. Tag [5] is defined before [3] on purpose, so that sorting
  // by tag changes the order.
  const Shape* setExtShape = arena.Record(
      "SetExt", {{"r", shapes::Int64()}, {"p", ptr(shapes::Int64())}, {"q", ptr(shapes::Int64())}});
  // Extensible SEQUENCE { a INTEGER, ..., b IA5String, c BOOLEAN }
  auto seqExt = composite<SequenceType>({comp("a", INT())}, true,
                                        {addition("b", IA5(), 1, true), addition("c", BOOL(), 2, true)});
  // The IA5String addition has tag 16 and the BOOLEAN has tag 01, so sorting by tag would swap
  // them. A SEQUENCE must keep them as defined.
  const Shape* seqExtShape = arena.Record(
      "SeqExt", {{"a", shapes::Int64()}, {"b", ptr(shapes::String())}, {"c", ptr(shapes::Bool())}});
  // Extensible SET { ..., k [4] IMPLICIT INTEGER, u CHOICE { x [2] IMPLICIT INTEGER, y [7] IMPLICIT INTEGER } }:
  // the untagged CHOICE sorts by its smallest alternative tag, [2], whichever
  // alternative is chosen.
  auto xy = choice({{"x", implicitTag(2, INT())}, {"y", implicitTag(7, INT())}});
  const Shape* xyShape = arena.Choice("XYChoice", {{"x", shapes::Int64()}, {"y", shapes::Int64()}});
  // No root component exists here, so the additions are numbered from 0.
  auto setChoiceExt = composite<SetType>(
      {}, true, {addition("k", implicitTag(4, INT()), 0, true), addition("u", xy, 1, true)});
  const Shape* setChoiceExtShape =
      arena.Record("SetChoiceExt", {{"k", ptr(shapes::Int64())}, {"u", ptr(xyShape)}});
  // SEQUENCE { s SET OF INTEGER }: a sorted SET OF inside another value.
  auto seqSetOf = composite<SequenceType>({comp("s", setOfInt)});
  // The list is a plain field inside the record, so the sorting has to happen within an enclosing
  // value whose own octets are already being written.
  const Shape* seqSetOfShape = arena.Record("SeqSetOf", {{"s", intsShape}});

  // Adjacent string literals merge into one and are split just to show the elements. In the case
  // sorted by whole encodings, 256 is 02020100, -1 is 0201FF and 1 is 020101. Compared octet by
  // octet from the identifier on, the order is 020101, 0201FF, 02020100, so the length octet
  // decides before the contents and -1 comes after 1. The omitted default is found by value: 5
  // equals kDefault5, so just the BOOLEAN remains, in 3 octets.
  const std::vector<EncodeCase> cases = {
      {"sequence", [](auto& f) { return std::pair{record(f.seqABShape, {setInt(5), setBool(true)}), f.seqAB}; },
       "3006020105" "0101FF", "3080020105" "0101FF0000", "3006020105" "0101FF"},
      {"absent optional", [](auto& f) { return std::pair{record(f.seqOptShape, {setInt(5)}), f.seqOpt}; },
       "3003020105", "30800201050000", "3003020105"},
      {"default value omitted", [](auto& f) { return std::pair{record(f.seqDefShape, {setInt(5), setBool(true)}), f.seqDef}; },
       "30030101FF", "30800101FF0000", "30030101FF"},
      {"non-default value written", [](auto& f) { return std::pair{record(f.seqDefPlainShape, {setInt(6), setBool(true)}), f.seqDef}; },
       "3006020106" "0101FF", "3080020106" "0101FF0000", "3006020106" "0101FF"},
      {"set root components in definition order", [](auto& f) { return std::pair{record(f.setXYShape, {setInt(1), setInt(2)}), f.setXY}; },
       "3106810101800102", "31808101018001020000", "3106810101800102"},
      {"set of in list order, sorted by CER and DER", [](auto& f) { return std::pair{intList(f.intsShape, {3, 1, 2}), f.setOfInt}; },
       "3109020103020101020102", "31800201010201020201030000", "3109020101020102020103"},
      {"set of sorted by whole encodings", [](auto& f) { return std::pair{intList(f.intsShape, {256, -1, 1}), f.setOfInt}; },
       "310A02020100" "0201FF" "020101", "318002010102" "01FF020201000000", "310A020101" "0201FF" "02020100"},
      {"sorted set of nested", [seqSetOf, seqSetOfShape](auto& f) {
         // Field 0 is the SET OF itself. Under DER the inner 3106 020102 020101 turns into 3106
         // 020101 020102, and the outer length stays 8, since sorting moves elements without
         // changing their size.
         Value v(seqSetOfShape);
         v.Field(0) = intList(f.intsShape, {2, 1});
         return std::pair{v, TypePtr(seqSetOf)}; },
       "30083106020102020101", "3080" "3180020101020102" "0000" "0000", "30083106020101020102"},
      {"sequence of in list order", [](auto& f) { return std::pair{intList(f.intsShape, {3, 1}), f.seqOfInt}; },
       "3006020103020101", "308002010302010100" "00", "3006020103020101"},
      {"empty sequence of", [](auto& f) { return std::pair{intList(f.intsShape, {}), f.seqOfInt}; },
       "3000", "30800000", "3000"},
      {"explicit tag", [](auto&) { return std::pair{Value::Int(5), explicitTag(1, INT())}; },
       "A103020105", "A1800201050000", "A103020105"},
      {"implicit tag on a sequence stays constructed",
       [](auto& f) {
         // An implicit tag replaces the SEQUENCE's octet 30 but must keep its constructed bit:
         // context class 80, constructed 20 and number 1 give A1. Losing the bit would give 81,
         // which marks a primitive element.
         auto inner = composite<SequenceType>({comp("a", INT())});
         return std::pair{record(f.arena.Record("A", {{"a", shapes::Int64()}}), {setInt(5)}),
                          implicitTag(1, inner)}; },
       "A103020105", "A1800201050000", "A103020105"},
      {"implicit tag on an integer stays primitive", [](auto&) { return std::pair{Value::Int(5), implicitTag(1, INT())}; },
       "810105", "810105", "810105"},
      {"choice has no tag of its own",
       [](auto& f) { Value v(f.choiceIBShape); v.Choose(1).SetBool(true); return std::pair{v, f.choiceIB}; },
       "0101FF", "0101FF", "0101FF"},
      {"set additions in tag order", [setExt, setExtShape](auto&) {
         // The setters follow definition order r, p, q, so p is 1 and q is 2. The output has q
         // first: 020101, then 830102, then 850101.
         return std::pair{record(setExtShape, {setInt(1), setInt(1), setInt(2)}), TypePtr(setExt)}; },
       "3109020101830102850101", "3180020101830102850101" "0000", "3109020101830102850101"},
      {"sequence additions in definition order", [seqExt, seqExtShape](auto&) {
         return std::pair{record(seqExtShape, {setInt(1), setText("hi"), setBool(true)}), TypePtr(seqExt)}; },
       "300A020101" "16026869" "0101FF", "3080020101160268690101FF0000", "300A020101" "16026869" "0101FF"},
      {"untagged choice addition sorts by its smallest tag", [xyShape, setChoiceExt, setChoiceExtShape](auto&) {
         // The alternative y with tag [7] is chosen, yet u is expected before k with tag [4], as
         // 870102 then 840101. The smallest tag in the CHOICE is 2, which is below 4. Sorting by
         // the chosen tag would give the opposite order, so this choice of values separates the
         // two rules.
         Value v(setChoiceExtShape);
         v.Field(0).New().SetInt(1);
         Value& u = v.Field(1).New();
         u.Choose(1).SetInt(2);
         (void)xyShape;
         return std::pair{v, TypePtr(setChoiceExt)}; },
       "3106870102840101", "31808701028401010000", "3106870102840101"},
  };
  for (const auto& c : cases) {
    // Value and type are built once and held through all three encodings. Each berHex call uses a
    // new buffer and codec, so the results don't depend on one another.
    auto [value, type] = c.make(*this);
    // A failed encoding returns text that starts with "ERR: ", so the mismatch printed here also
    // shows the reason.
    EXPECT_EQ(berHex(value, *type, BER), c.ber) << c.name;
    EXPECT_EQ(berHex(value, *type, CER), c.cer) << c.name;
    EXPECT_EQ(berHex(value, *type, DER), c.der) << c.name;
  }
}

// --- Round trips

TEST_F(BerConstructedTest, ValuesSurviveRoundTripsUnderEveryRule) {
  // SEQUENCE { n INTEGER, l SEQUENCE OF INTEGER OPTIONAL, c [3] EXPLICIT CHOICE { i INTEGER, b BOOLEAN },
  //            s SET OF INTEGER, ..., e IA5String }
  auto outer = composite<SequenceType>(
      {comp("n", INT()), comp("l", seqOfInt, true), comp("c", explicitTag(3, choiceIB)), comp("s", setOfInt)},
      true, {addition("e", IA5(), 4, true)});
  // Components that may be absent, l and the addition e, are held by pointers, and the mandatory
  // ones directly.
  const Shape* shape = arena.Record("Outer", {{"n", shapes::Int64()},
                                              {"l", ptr(intsShape)},
                                              {"c", choiceIBShape},
                                              {"s", intsShape},
                                              {"e", ptr(shapes::String())}});
  // The values are picked for what they exercise: -300 needs two content octets (FED4), every
  // component that may be absent is present, and the SET OF is out of order so that sorting has an
  // effect.
  Value v(shape);
  v.Field(0).SetInt(-300);
  v.Field(1).New() = intList(intsShape, {1, 2, 3});
  v.Field(2).Choose(0).SetInt(77);
  v.Field(3) = intList(intsShape, {5, 4});
  v.Field(4).New().SetString("ext");

  for (std::uint8_t rules : {BER, CER, DER}) {
    // berDecode reads with a BER buffer whatever rules wrote the octets. This works because CER
    // and DER output is also valid BER.
    const std::string hex = berHex(v, *outer, rules);
    // Searching from position 0 alone is a prefix test. It stops here with the encoder's message
    // instead of passing error text to the hex reader.
    ASSERT_EQ(hex.rfind("ERR", 0), std::string::npos) << hex;
    Error err;
    Value back = berDecode(hex, *outer, shape, &err);
    ASSERT_FALSE(err) << err.Message();
    Value expected = v;
    // CER and DER write {5, 4} as {4, 5}, and the decoder returns elements in the order they
    // arrive, so the original order is lost. BER keeps the list order and needs no change.
    if (rules != BER) expected.Field(3) = intList(intsShape, {4, 5});  // sorted SET OF
    EXPECT_TRUE(back == expected) << int(rules) << " " << hex;
  }
}

// --- Decoding

TEST_F(BerConstructedTest, DecodesSequencesSetsAndTags) {
  {
    // Elements are matched by tag, not by position: 800102 comes first but belongs to y, the
    // second field.
    Error err;
    Value v = berDecode("3106800102810101", *setXY, setXYShape, &err);  // any order
    ASSERT_FALSE(err) << err.Message();
    EXPECT_EQ(v.Field(0).AsInt(), 1);
    EXPECT_EQ(v.Field(1).AsInt(), 2);
  }
  {
    // The contents end right after a. For an OPTIONAL component that is a legal end, and the
    // pointer of b stays null.
    Error err;
    Value v = berDecode("3003020105", *seqOpt, seqOptShape, &err);
    ASSERT_FALSE(err) << err.Message();
    EXPECT_EQ(v.Field(0).AsInt(), 5);
    EXPECT_TRUE(v.Field(1).IsNil());
  }
  {
    // With an indefinite length the two zero octets end the SEQUENCE instead of an octet count.
    Error err;
    Value v = berDecode("3080020105" "0101FF" "0000", *seqAB, seqABShape, &err);
    ASSERT_FALSE(err) << err.Message();
    EXPECT_TRUE(v.Field(1).AsBool());
  }
  {
    // Identifier 02 is the INTEGER's own tag and selects index 0. The CHOICE adds no octets of its
    // own.
    Error err;
    Value v = berDecode("020107", *choiceIB, choiceIBShape, &err);
    ASSERT_FALSE(err) << err.Message();
    EXPECT_EQ(v.ChoiceIndex(), 0u);
    EXPECT_EQ(v.Chosen()->AsInt(), 7);
  }
  {
    // The indefinite length belongs to the explicit tag A1. The decoder has to consume the inner
    // INTEGER and then the closing 0000.
    Error err;
    Value v = berDecode("A1800201050000", *explicitTag(1, INT()), shapes::Int64(), &err);
    ASSERT_FALSE(err) << err.Message();
    EXPECT_EQ(v.AsInt(), 5);
  }
  // An empty list must differ from an absent one: it has no elements but isn't nil. Both the
  // definite and the indefinite form lead to the same value.
  for (const char* hex : {"3000", "30800000"}) {
    Error err;
    Value v = berDecode(hex, *seqOfInt, intsShape, &err);
    ASSERT_FALSE(err) << err.Message();
    EXPECT_FALSE(v.IsNil()) << hex;
    EXPECT_EQ(v.Len(), 0u);
  }
}

TEST_F(BerConstructedTest, AbsentDefaultsGetTheirDefault) {
  // A DEFAULT component that does not appear gets its default, whether its
  // field is a pointer or a plain integer (which cannot show absence).
  for (const Shape* shape : {seqDefShape, seqDefPlainShape}) {
    Error err;
    Value v = berDecode("30030101FF", *seqDef, shape, &err);
    ASSERT_FALSE(err) << err.Message();
    // Elem() reaches the integer behind the pointer, while a plain field already is the integer.
    // After this line both shapes are checked alike.
    const Value& a = v.Field(0).kind() == Kind::Pointer ? *v.Field(0).Elem() : v.Field(0);
    EXPECT_EQ(a.AsInt(), 5) << shape->name;
  }
  // The same at the end of a SET.
  auto set = composite<SetType>({comp("b", BOOL()), comp("a", INT(), false, kDefault5)});
  // The DEFAULT component comes last in the definition and is absent from the input, so its value
  // has to be filled in once the contents have run out.
  const Shape* shape = arena.Record("SetDef", {{"b", shapes::Bool()}, {"a", shapes::Int64()}});
  Error err;
  Value v = berDecode("31030101FF", *set, shape, &err);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(v.Field(1).AsInt(), 5);
}

TEST_F(BerConstructedTest, AdditionsEqualToTheirDefaultAreLeftOutAndRestored) {
  // SEQUENCE { a INTEGER, ..., b INTEGER DEFAULT 5 }: b equal to its default
  // is left out as a root DEFAULT component is, and an encoding without b
  // (one from an older sender included) decodes to the default.
  auto b = addition("b", INT(), 1, false);
  // The default is put on the component before it joins the type. It has the same two octets as
  // the root default: length 1, then 5.
  b->Defval = kDefault5;
  auto seq = composite<SequenceType>({comp("a", INT())}, true, {b});
  const Shape* shape = arena.Record("ExtDef", {{"a", shapes::Int64()}, {"b", ptr(shapes::Int64())}});
  Value v(shape);
  v.Field(0).SetInt(1);
  // The pointer is set, so b is present in the value. It is left out because 5 equals the default,
  // not because it is null.
  v.Field(1).New().SetInt(5);
  EXPECT_EQ(berHex(v, *seq, BER), "3003020101");
  EXPECT_EQ(berHex(v, *seq, CER), "30800201010000");
  EXPECT_EQ(berHex(v, *seq, DER), "3003020101");
  // A value other than the default has to be written: 020106 follows 020101 and the outer length
  // grows from 3 to 6.
  v.Field(1).New().SetInt(6);
  EXPECT_EQ(berHex(v, *seq, DER), "3006020101020106");
  Error err;
  Value back = berDecode("3003020101", *seq, shape, &err);
  ASSERT_FALSE(err) << err.Message();
  // The pointer is checked before Elem() is dereferenced, so a default that was not filled in
  // stops the test here.
  ASSERT_FALSE(back.Field(1).IsNil());
  EXPECT_EQ(back.Field(1).Elem()->AsInt(), 5);
}

TEST_F(BerConstructedTest, RejectsMalformedInput) {
  struct Case {
    std::string name;
    TypePtr type;
    const Shape* shape;
    // The message is compared in full, so each input must fail for the stated reason and not
    // merely fail.
    std::string hex, error;
  };
  auto seqOfBool = listOf<SequenceOfType>(BOOL());
  const Shape* boolsShape = arena.SliceOf(shapes::Bool());
  // Several inputs carry more octets than their element may use, so that the enclosing length is
  // what stops the decoder. In 3003 02020105 the SEQUENCE has 3 octets, but its INTEGER needs 2
  // for the header and 2 for the contents. The octets exist in the buffer, so the result is
  // "Invalid length". In 3010020105 the SEQUENCE claims 16 octets and 3 follow, so the buffer
  // itself runs short and the result is "Underflow of buffer".
  const std::vector<Case> cases = {
      {"mandatory component out of order", seqAB, seqABShape, "30030101FF", "Missing component"},
      {"mandatory component never appears", seqAB, seqABShape, "3003020105", "Missing component"},
      {"mandatory set component never appears", setXY, setXYShape, "3103800102", "Missing component"},
      {"element past the end of a sequence", seqAB, seqABShape, "300302020105" "0101FF", "Invalid length"},
      {"element past the end of a set", setXY, setXYShape, "310381020102" "810101", "Invalid length"},
      {"element past the end of a sequence of", seqOfInt, intsShape, "3003020201050000", "Invalid length"},
      {"sequence longer than the input", seqAB, seqABShape, "3010020105", "Underflow of buffer"},
      {"list longer than the input", seqOfInt, intsShape, "3088" "7FFFFFFFFFFFFFFF" "0500", "Underflow of buffer"},
      {"end-of-contents inside definite contents", seqOpt, seqOptShape, "30050201050000", "Invalid tag"},
      {"end-of-contents with a length", seqAB, seqABShape, "3080020105" "0101FF" "0001" "00", "Invalid length"},
      {"list end-of-contents with a length", seqOfInt, intsShape, "3080020105" "0001" "00", "Invalid length"},
      {"unterminated indefinite sequence", seqAB, seqABShape, "3080020105" "0101FF", "Underflow of buffer"},
      {"unknown element in a closed sequence", seqOpt, seqOptShape, "3006020105" "8A0101", "Invalid tag"},
      {"list element of the wrong type", seqOfBool, boolsShape, "3003020105", "Invalid tag"},
      {"explicit length beyond the inner value", explicitTag(1, INT()), shapes::Int64(), "A10402010500", "Invalid length"},
      {"explicit inner value of the wrong type", explicitTag(1, INT()), shapes::Int64(), "A1030101FF", "Invalid tag"},
      {"explicit end-of-contents missing", explicitTag(1, INT()), shapes::Int64(), "A180020105" "0101FF", "Invalid length"},
  };
  // Input that decodes gives "" and so fails the comparison.
  for (const auto& c : cases) EXPECT_EQ(decodeError(c.hex, *c.type, c.shape), c.error) << c.name;
}

TEST_F(BerConstructedTest, UnknownExtensionsAreSkipped) {
  // SEQUENCE { a INTEGER, ..., b BOOLEAN }
  auto seq = composite<SequenceType>({comp("a", INT())}, true, {addition("b", BOOL(), 1, true)});
  // The addition is held by a pointer, which lets the test tell a skipped b from one that was
  // decoded.
  const Shape* shape = arena.Record("Ext", {{"a", shapes::Int64()}, {"b", ptr(shapes::Bool())}});
  struct Case {
    std::string name, hex;
    // Whether b is expected to be set once the decoder has passed the unknown elements.
    bool hasB;
  };
  // Octet 8A is context tag 10, which the type doesn't define. Once such an element is met, the
  // rest of the SEQUENCE is passed over: in the last case 0101FF would fit b, but it comes after
  // 8A0101 and b stays null. The indefinite case nests one indefinite element in another, so
  // skipping has to pair each 0000 with its own start.
  const std::vector<Case> cases = {
      {"primitive unknown element", "3008020105" "8A03010203", false},
      {"constructed indefinite unknown element",
       "3080020105" "AA80" "020101" "30800101FF0000" "0000" "0000", false},
      {"known addition before an unknown one", "300B020105" "0101FF" "8A03010203", true},
      {"elements after an unknown one are skipped too", "300B020105" "8A0101" "0101FF" "0500", false},
  };
  for (const auto& c : cases) {
    Error err;
    Value v = berDecode(c.hex, *seq, shape, &err);
    ASSERT_FALSE(err) << c.name << ": " << err.Message();
    // The component before the unknown element must keep its value.
    EXPECT_EQ(v.Field(0).AsInt(), 5) << c.name;
    EXPECT_EQ(!v.Field(1).IsNil(), c.hasB) << c.name;
  }
  // A SET skips unknown elements wherever they are.
  Error err;
  // The unknown 8A0101 comes first and both known elements are still read. This type has no
  // extension marker, whereas a SEQUENCE built without one refuses the same kind of element with
  // "Invalid tag".
  Value v = berDecode("3109" "8A0101" "800102" "810101", *setXY, setXYShape, &err);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(v.Field(0).AsInt(), 1);
  EXPECT_EQ(v.Field(1).AsInt(), 2);
}

TEST_F(BerConstructedTest, DeepNestingFailsWithADepthError) {
  // Node ::= SEQUENCE { next Node OPTIONAL }
  auto node = std::make_shared<SequenceType>();
  // The reference closes the recursion with a raw pointer to node. An owning pointer would form a
  // cycle, because node owns the component that holds ref. The node must therefore stay alive for
  // as long as ref is used.
  auto ref = std::make_shared<ReferencedType>();
  ref->Name = "Node";
  ref->UnderlyingType = node.get();
  node->SetRootComponents({comp("next", ref, true)});
  // The record is created without fields, because its one field is a pointer to the record itself
  // and needs the address first.
  Shape* nodeShape = arena.Record("Node");
  nodeShape->fields = {{"next", ptr(nodeShape)}};

  // A few levels decode, then fail or succeed on the same path.
  {
    Error err;
    // Three SEQUENCEs are nested, with lengths 4, 2 and 0. The checks follow next twice, to the
    // innermost one, which is empty.
    Value v = berDecode("3004" "3002" "3000", *node, nodeShape, &err);
    ASSERT_FALSE(err) << err.Message();
    ASSERT_NE(v.Field(0).Elem(), nullptr);
    EXPECT_NE(v.Field(0).Elem()->Field(0).Elem(), nullptr);
  }
  // Each level adds the two octets 3080 and none is closed, which makes 200000 octets in all. A
  // decoder without a bound would recurse once per level.
  constexpr int kLevels = 100000;
  std::string hex;
  hex.reserve(4 * kLevels);
  for (int i = 0; i < kLevels; ++i) hex += "3080";
  Error err;
  berDecode(hex, *node, nodeShape, &err);
  ASSERT_TRUE(err);
  // The kind of error matters: the input also lacks its end-of-contents octets, so a plain failure
  // could just as well be an underflow.
  EXPECT_TRUE(err.Is(ErrorKind::DepthLimit)) << err.Message();

  // The same through a list and a CHOICE: L ::= SEQUENCE OF CHOICE { l L, n NULL }.
  auto list = std::make_shared<SequenceOfType>();
  auto listRef = std::make_shared<ReferencedType>();
  // As with Node, this pointer doesn't own the list. It has to be set before decoding follows the
  // reference.
  listRef->UnderlyingType = list.get();
  auto element = choice({{"l", listRef}, {"n", predefined::NULL_TYPE()}});
  list->SetComponentType(element);
  // The slice shape is added with a null element shape, which is filled in below once the CHOICE
  // shape that refers back to it exists.
  Shape* listShape = arena.Add(Shape{Kind::Slice, Named::None, 0, "L", {}, nullptr, 0});
  const Shape* altShape = arena.Choice("LAlt", {{"l", listShape}, {"n", shapes::Null()}});
  listShape->elem = altShape;
  err = Error();
  // The same octets serve again, since SEQUENCE OF shares identifier 30 with SEQUENCE. Here the
  // recursion passes through a list element and a CHOICE at each level.
  berDecode(hex, *list, listShape, &err);
  ASSERT_TRUE(err);
  EXPECT_TRUE(err.Is(ErrorKind::DepthLimit)) << err.Message();
}

TEST_F(BerConstructedTest, EncoderRejectsIncompleteValues) {
  // A mandatory component behind a null pointer.
  auto seq = composite<SequenceType>({comp("a", INT()), comp("b", BOOL())});
  // Field a is mandatory in the type but held by a pointer, so a new value of this shape starts
  // without it. The encoder has to report that and name the component.
  const Shape* shape = arena.Record("PtrAB", {{"a", ptr(shapes::Int64())}, {"b", shapes::Bool()}});
  EXPECT_EQ(berHex(Value(shape), *seq, DER), "ERR: Missing mandatory component: a");

  // CHOICE index beyond the alternatives, and a chosen alternative without a value.
  Value wide(choiceIBShape);
  // Field 0 of a CHOICE value holds the index. Writing it directly gets past Choose and creates an
  // index that the two alternatives, 0 and 1, don't cover.
  wide.Field(0).SetUint(2);
  EXPECT_EQ(berHex(wide, *choiceIB, BER).rfind("ERR: choice index 2 names no alternative", 0), 0u);
  // With pointer alternatives, a new value already names index 0, which is i, while its pointer is
  // still null. The encoder must check the pointee as well as the index.
  const Shape* ptrChoice = arena.Choice("PtrIB", {{"i", ptr(shapes::Int64())}, {"b", ptr(shapes::Bool())}});
  Value empty(ptrChoice);
  EXPECT_EQ(berHex(empty, *choiceIB, BER), "ERR: Missing component value i");

  // An extension alternative is only chosen through an extensible CHOICE.
  auto ext = choice({{"i", INT()}}, Alternatives{{"b", BOOL()}});
  // Extension alternatives are numbered after the root ones, so b has index 1 here, just as in
  // choiceIB, and the same shape fits both types.
  Value v(choiceIBShape);
  v.Choose(1).SetBool(false);
  EXPECT_EQ(berHex(v, *ext, DER), "010100");
  Error err;
  Value back = berDecode("010100", *ext, choiceIBShape, &err);
  ASSERT_FALSE(err) << err.Message();
  // The decoded index must count the root alternative too, and not restart at 0 for the extension
  // list.
  EXPECT_EQ(back.ChoiceIndex(), 1u);
}

TEST_F(BerConstructedTest, ChoiceIntoAnInterfaceReadsNothing) {
  // The codec is built by hand because berDecode goes through decode and could not call
  // decodeChoice on its own.
  ByteBuffer buf(bertest::fromHex("020107"), BER);
  TraceStack stack;
  BerCodec codec(buf, &stack, false, codings());
  // The identifier is supplied as if it had been read already. It matches alternative i, so the
  // outcome can't be put down to an unknown tag.
  codec.lastTag = 0x02;
  Value target(shapes::Any());
  EXPECT_FALSE(codec.decodeChoice(target, static_cast<const ChoiceType&>(*choiceIB)));
  // Success together with an unmoved position shows that an interface target makes the call return
  // before it reads a length or contents.
  EXPECT_EQ(buf.Position, 0);
}

}  // namespace
}  // namespace tessel
