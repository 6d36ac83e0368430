// The value notation codec: the text of every kind of value, the layout,
// what the decoder accepts beyond what the encoder writes, what it refuses,
// and input meant to exhaust it.
#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <cmath>
#include <limits>
#include <string>

#include "avn_test_util.hpp"
#include "runtime/dispatch/dispatch.hpp"
#include "runtime/codec/ber/ber_codec.hpp"
#include "runtime/meta/builders.hpp"
#include "runtime/model/descriptors.hpp"

namespace tessel {
namespace {

using namespace builders;
using avntest::avnDecode;
using avntest::avnDecodeError;
using avntest::avnDecodeInto;
using avntest::avnText;
using namespace texttest;

TypePtr REAL() { return predefined::REAL(); }
TypePtr OID() { return predefined::OBJECT_IDENTIFIER(); }
// Builds a BIT STRING type whose bits have names; lo and hi bound its size and are left out for an
// unconstrained string. The names change what the encoder writes: braces with names where they can
// carry the value exactly, a bstring otherwise.
TypePtr NAMEDBITS(std::vector<NamedNumber> names, std::optional<std::int64_t> lo = std::nullopt,
                  std::optional<std::int64_t> hi = std::nullopt) {
  auto t = sized<BitStringType>(lo, hi);
  t->SetNamedBits(std::move(names));
  return t;
}
// Names only add a second spelling and do not restrict the type: with {"one", 1} the value 1 is
// written as one, while 2 is still valid and is written as 2.
TypePtr NAMEDINT(std::vector<NamedNumber> names) {
  auto t = integer();
  t->NamedNumbers = std::move(names);
  return t;
}

// Each row is driven three ways: value to compact text, that text back to a value, and the
// indented text back to a value. A row's value must therefore be exactly what the decoder
// produces, including restored defaults.
TEST(AvnCodec, RoundTripsOfEveryKind) {
  RecordFixture R;
  Value full = R.make(7);
  full.Field(1).New().SetString("x");
  full.Field(2).New().SetInt(6);
  // 6 rather than 5, because 5 is the DEFAULT of count and would be left out of the text.
  full.Field(3).New().SetBool(false);
  full.Field(4).New().SetInt(-1);
  full.Field(5).New().SetBool(true);
  Value defaulted = R.make(5);
  // The encoder omits a count equal to its DEFAULT, so the text is just {id 5}. The decoder puts
  // the 5 back, and the comparison needs it set here as well.
  defaulted.Field(2).New().SetInt(5);  // what decoding restores

  // violet belongs to the extension additions, given apart from the root list. Its text is the
  // bare name, with no sign that it is an extension.
  auto colour = enumerated({{"red", 0}, {"green", 1}}, std::vector<NamedNumber>{{"violet", 10}});
  auto pick = choice({{"n", predefined::NULL_TYPE()}, {"i", INT()}}, Alternatives{{"e", UTF8()}});
  // The shape numbers the alternatives in one run, the root ones first and then the extension: n
  // is 0, i is 1 and e is 2. Choose takes these indexes.
  const Shape* pickShape = R.S.Choice("Pick", {{"n", shapes::Null()}, {"i", shapes::Int64()}, {"e", shapes::String()}});
  Value pickI(pickShape);
  pickI.Choose(1).SetInt(3);
  Value pickE(pickShape);
  pickE.Choose(2).SetString("ext");
  auto ints = listOf(INT());
  const Shape* intsShape = R.S.SliceOf(shapes::Int64());
  Value two(intsShape);
  two.AppendNew().SetInt(1);
  two.AppendNew().SetInt(2);
  Value none(intsShape);
  // Makes the list set but without elements, the state that decoding {} leaves behind.
  none.Resize(0);
  BigInt huge;
  // 2 to the power 70 is 1180591620717411303424, which no 64-bit integer holds. The two rows that
  // use it show that Big and Integer values are both written in full.
  mpz_ui_pow_ui(huge.get_mpz_t(), 2, 70);
  Value uuidOid(shapes::ObjectId());
  // The last arc is a 128-bit UUID taken as one number, too large for the 64-bit arcs that
  // Value::Oid is given in the other rows, hence the big arcs.
  uuidOid.SetBigArcs({2, 25, BigInt("329800735698586629295641978511506172918")});
  // The rows below rest on when names suffice. 0xC0 with 6 unused bits is 11, so { read, write }.
  // 0x20 with 5 unused bits is 001, and bit 2 has no name, so a bstring is written. 0x80 with 6
  // unused bits is 10: { read } would decode to the single bit 1 and lose the trailing zero, so
  // that is a bstring too.
  auto flags = NAMEDBITS({{"read", 0}, {"write", 1}, {"exec", 5}});

  const struct {
    const char* what;
    TypePtr type;
    Value value;
    std::string text;  // compact
  } cases[] = {
      {"true", BOOL(), Value::Bool(true), "TRUE"},
      {"false", BOOL(), Value::Bool(false), "FALSE"},
      {"null", predefined::NULL_TYPE(), Value::NullValue(), "NULL"},
      {"int", INT(), Value::Int(-5), "-5"},
      {"uint64 max", INT(), Value::Uint(UINT64_MAX), "18446744073709551615"},
      {"int64 min", INT(), Value::Int(INT64_MIN), "-9223372036854775808"},
      {"int8", INT(), typed(shapes::Int8(), -128), "-128"},
      {"big", INT(), Value::Big(-huge), "-1180591620717411303424"},
      {"Integer beyond 64 bits", INT(), Value::Integer(-huge), "-1180591620717411303424"},
      {"named number", NAMEDINT({{"zero", 0}, {"one", 1}}), Value::Int(1), "one"},
      {"not a named number", NAMEDINT({{"one", 1}}), Value::Int(2), "2"},
      // UINT64_MAX is -1 as a 64-bit pattern; it is not the named number -1.
      {"unsigned not named", NAMEDINT({{"minus", -1}}), Value::Uint(UINT64_MAX), "18446744073709551615"},
      {"enumerated", colour, Value::Enum(10, 2), "violet"},
      {"real 1.5", REAL(), real(1.5), "1.5E0"},
      {"real 0", REAL(), real(0), "0"},
      {"real -0", REAL(), real(-0.0), "-0"},
      {"real -10", REAL(), real(-10), "-1.0E1"},
      {"real inf", REAL(), real(INFINITY), "PLUS-INFINITY"},
      {"real -inf", REAL(), real(-INFINITY), "MINUS-INFINITY"},
      {"float32 -inf", REAL(), real(-INFINITY, shapes::Float32()), "MINUS-INFINITY"},
      {"decimal", REAL(), decimal("-125", -2), "-1.25E0"},
      {"decimal inf", REAL(), Value::OfDecimal(Decimal::PlusInfinity()), "PLUS-INFINITY"},
      {"decimal -inf", REAL(), Value::OfDecimal(Decimal::MinusInfinity()), "MINUS-INFINITY"},
      {"bits", BITS(), bits({0xA0}, 4), "'1010'B"},
      {"no bits", BITS(), bits({}, 0), "''B"},
      {"fixed bits", BITS(12, 12), bits({0xFF, 0xF0}, 4), "'111111111111'B"},
      {"extensible size, longer", BITS(4, 4, true), bits({0xF0}, 2), "'111100'B"},
      {"named bits", flags, bits({0xC0}, 6), "{ read, write }"},
      {"named bits, none", flags, bits({}, 0), "{}"},
      {"named bits, unnamed one set", flags, bits({0x20}, 5), "'001'B"},
      {"named bits, trailing zero", flags, bits({0x80}, 6), "'10'B"},
      {"octets", OCTETS(), Value::Bytes({0x0A, 0xFF}), "'0AFF'H"},
      {"no octets", OCTETS(), Value::Bytes({}), "''H"},
      {"oid", OID(), Value::Oid({1, 2, 840, 113549, UINT64_MAX}), "{ 1 2 840 113549 18446744073709551615 }"},
      {"relative oid", predefined::RELATIVE_OID(), Value::Oid({840, 113549}), "{ 840 113549 }"},
      {"oid with a UUID arc", OID(), uuidOid, "{ 2 25 329800735698586629295641978511506172918 }"},
      {"text", UTF8(), Value::Text("a\"b\xC3\xA9"), "\"a\"\"b\xC3\xA9\""},
      {"text with control characters", UTF8(), Value::Text("a\n\tb\x7F"),
       "{ \"a\", {0, 0, 0, 10}, {0, 0, 0, 9}, \"b\", {0, 0, 0, 127} }"},
      {"ISO 646 text with a line break", simple(TypeClass::IA5String), Value::Text("a\r\n"), "{ \"a\", {0, 13}, {0, 10} }"},
      {"generalized time", predefined::GENERALIZED_TIME(),
       Value::OfTime(Time::FromCivil(2024, 2, 29, 13, 45, 7, 500000000)), "\"20240229134507.5Z\""},
      {"utc time", predefined::UTC_TIME(), Value::OfTime(Time::FromCivil(1999, 12, 31, 23, 59, 58)),
       "\"991231235958Z\""},
      {"record full", R.type, full, "{id 7,name \"x\",count 6,extra FALSE,g1 -1,g2 TRUE}"},
      {"record default", R.type, defaulted, "{id 5}"},
      {"choice", pick, pickI, "i : 3"},
      {"choice extension", pick, pickE, "e : \"ext\""},
      {"list", ints, two, "{1,2}"},
      {"empty list", ints, none, "{}"},
      {"implicit", implicitTag(3, BOOL()), Value::Bool(false), "FALSE"},
      {"explicit", explicitTag(1, ints), two, "{1,2}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(avnText(c.value, *c.type, true), c.text);
    Error err;
    // The value's own shape is the decoding target, because the ASN.1 type alone does not fix the
    // representation: the INTEGER rows come back as int8, int64, uint64 or a big number depending
    // on it.
    Value back = avnDecode(c.text, *c.type, c.value.shape(), &err);
    ASSERT_FALSE(err) << err.Message();
    EXPECT_EQ(back, c.value);
    // As numbers -0 and 0 are equal, so an equality check could miss a lost sign. The sign bit is
    // compared on its own for the binary floating-point rows.
    if (c.value.kind() == Kind::Float) {
      EXPECT_EQ(std::signbit(back.AsFloat()), std::signbit(c.value.AsFloat()));
    }
    // The indented form reads back the same.
    back = avnDecode(avnText(c.value, *c.type), *c.type, c.value.shape(), &err);
    ASSERT_FALSE(err) << err.Message();
    EXPECT_EQ(back, c.value);
  }
  // NaN stays out of the table because it does not compare equal to itself; the text and the
  // decoded value are checked separately.
  EXPECT_EQ(avnText(real(NAN), *REAL()), "NOT-A-NUMBER");
  EXPECT_TRUE(std::isnan(avnDecode("NOT-A-NUMBER", *REAL(), shapes::Float64()).AsFloat()));
}

// Calling avnText without the compact flag gives the indented layout. Records and lists put each
// member on a line of its own, four spaces deeper, while named bits and an empty list stay on the
// line of their component.
TEST(AvnCodec, LayoutIsTheLayoutOfJer) {
  Shapes S;
  auto c = choice({{"a", INT()}, {"b", BOOL()}});
  auto type = composite<SequenceType>({comp("id", NAMEDINT({{"one", 1}})), comp("name", UTF8()),
                                       comp("flags", NAMEDBITS({{"x", 0}, {"y", 1}})), comp("data", OCTETS()),
                                       comp("items", listOf(INT())), comp("c", c), comp("e", listOf(INT()))});
  const Shape* cShape = S.Choice("C", {{"a", shapes::Int64()}, {"b", shapes::Bool()}});
  Value v(S.Record("T", {{"id", shapes::Int64()},
                         {"name", shapes::String()},
                         {"flags", shapes::BitString()},
                         {"data", shapes::OctetString()},
                         {"items", S.SliceOf(shapes::Int64())},
                         {"c", cShape},
                         {"e", S.SliceOf(shapes::Int64())}}));
  v.Field(0).SetInt(1);
  v.Field(1).SetString("a\"b");
  // One byte with 7 unused bits is a string of one bit. Bit 0 is x, and no trailing zero follows,
  // so the text can use the name: { x }.
  v.Field(2).AsBitString() = BitString{{0x80}, 7};
  v.Field(3).SetBytes({0xAB});
  v.Field(4).AppendNew().SetInt(1);
  v.Field(4).AppendNew().SetInt(2);
  // Alternative 1 is b. The text shows the component name, then the alternative with its colon,
  // then the value: c b : TRUE.
  v.Field(5).Choose(1).SetBool(true);
  v.Field(6).Resize(0);
  const std::string text =
      "{\n"
      "    id one,\n"
      "    name \"a\"\"b\",\n"
      "    flags { x },\n"
      "    data 'AB'H,\n"
      "    items {\n"
      "        1,\n"
      "        2\n"
      "    },\n"
      "    c b : TRUE,\n"
      "    e {}\n"
      "}";
  EXPECT_EQ(avnText(v, *type), text);
  Error err;
  EXPECT_EQ(avnDecode(text, *type, v.shape(), &err), v);
  EXPECT_FALSE(err) << err.Message();
}

TEST(AvnCodec, DecodingAcceptsWhatPeopleWrite) {
  RecordFixture R;
  // Members in any order, "=", comments, a trailing comma, DEFAULT restored.
  Error err;
  Value v = avnDecode(" { -- the first line\n g2 TRUE, /* a /* nested */ comment */ id = -0, } -- end", *R.type,
                      R.shape, &err);
  ASSERT_FALSE(err) << err.Message();
  Value want = R.make(0);
  // count is not in the text, so this 5 can only come from its DEFAULT. The other components left
  // out, such as name and g1, stay unset.
  want.Field(2).New().SetInt(5);
  want.Field(5).New().SetBool(true);
  EXPECT_EQ(v, want);

  // REAL: "5." and "5.E3", the sequence form, the quoted special values.
  const struct {
    const char* text;
    double want;
  } reals[] = {{"5.", 5},          {"5.E3", 5000},      {"+1.5", 1.5},          {"150e-2", 1.5},
               {"\"INF\"", INFINITY}, {"\"-INF\"", -INFINITY}, {"\"POSITIVE_INFINITY\"", INFINITY},
               {"{ mantissa 3, base 2, exponent -1 }", 1.5}, {"{ mantissa 15, base 10, exponent -1 }", 1.5}};
  // The sequence form is mantissa times base to the exponent: 3 * 2^-1 and 15 * 10^-1 both give
  // 1.5. These values and 5000 are exact in binary, so comparing with equality is sound.
  for (const auto& c : reals) {
    Value x = avnDecode(c.text, *REAL(), shapes::Float64(), &err);
    EXPECT_FALSE(err) << c.text << ": " << err.Message();
    EXPECT_EQ(x.AsFloat(), c.want) << c.text;
  }
  EXPECT_TRUE(std::isnan(avnDecode("\"NaN\"", *REAL(), shapes::Float64()).AsFloat()));
  // A Decimal target keeps the number as mantissa and exponent, 5 and 3, where the Float64 target
  // above turns the same text into 5000.
  EXPECT_EQ(avnDecode("5.E3", *REAL(), shapes::Decimal()), decimal("5", 3));

  // OBJECT IDENTIFIER: named arcs, well-known names, the dotted form.
  const Value rsa = Value::Oid({1, 2, 840, 113549});
  // iso and member-body are understood without a number. us and rsadsi carry theirs in
  // parentheses, and that number is what counts. The dotted form is read with or without quotes.
  for (const char* text : {"{ iso(1) member-body(2) 840 113549 }", "{iso member-body 840 113549}",
                           "\"1.2.840.113549\"", "1.2.840.113549", "{ 1 2 us(840) rsadsi(113549) }"})
    EXPECT_EQ(avnDecode(text, *OID(), shapes::ObjectId()), rsa) << text;

  // Bits and octets: white space inside, a bstring for octets and an hstring
  // for bits.
  EXPECT_EQ(avnDecode("'1 0 1'B", *BITS(), shapes::BitString()), bits({0xA0}, 5));
  // A single hex digit is four bits, which a BIT STRING can hold exactly. For an OCTET STRING an
  // odd number of digits is refused instead, as 'ABC'H shows further down.
  EXPECT_EQ(avnDecode("'A'H", *BITS(), shapes::BitString()), bits({0xA0}, 4));
  EXPECT_EQ(avnDecode("'0a fF'H", *OCTETS(), shapes::OctetString()), Value::Bytes({0x0A, 0xFF}));
  // Octets come in whole bytes, so a bstring is filled up with zero bits on the right: 1 becomes
  // 10000000, or 0x80.
  EXPECT_EQ(avnDecode("'1'B", *OCTETS(), shapes::OctetString()), Value::Bytes({0x80}));
  // The type fixes the size at 4, so the one bit given is extended with zeros to 1000, which is
  // 0x80 with 4 bits unused.
  EXPECT_EQ(avnDecode("'1'B", *BITS(4, 4), shapes::BitString()), bits({0x80}, 4));
  // Named bits in any order; an extensible size takes values beyond it.
  auto flags = NAMEDBITS({{"a", 0}, {"b", 1}, {"c", 7}});
  // a is bit 0 and c is bit 7, which gives 10000001, or 0x81. The string runs up to the highest
  // bit named, eight bits here, so nothing is unused.
  EXPECT_EQ(avnDecode("{ c, a }", *flags, shapes::BitString()), bits({0x81}, 0));
  // Nine bits against an upper bound of 4 pass only because the size is extensible. They fill one
  // byte and one bit of the next, leaving 7 unused.
  EXPECT_EQ(avnDecode("'111111111'B", *BITS(0, 4, true), shapes::BitString()), bits({0xFF, 0x80}, 7));

  // A cstring that spans lines loses the line breaks and the white space
  // next to them; characters by their place in the table, in either form.
  EXPECT_EQ(avnDecode("\"abc  \n   def\r\nghi\"", *UTF8(), shapes::String()), Value::Text("abcdefghi"));
  // A tuple or quadruple gives a character's position in the table. {0, 0, 1, 0} is row 1, cell 0,
  // so 1 * 256 + 0 = U+0100, which is C4 80 in UTF-8.
  EXPECT_EQ(avnDecode("{ \"a\", {0, 9}, {0, 0, 0, 65}, {0, 0, 1, 0} }", *UTF8(), shapes::String()),
            Value::Text("a\tA\xC4\x80"));
  EXPECT_EQ(avnDecode("{}", *UTF8(), shapes::String()), Value::Text(""));

  // Named numbers read by name or as numbers.
  auto n = NAMEDINT({{"one", 1}});
  EXPECT_EQ(avnDecode("one", *n, shapes::Int64()), Value::Int(1));
  EXPECT_EQ(avnDecode("1", *n, shapes::Int64()), Value::Int(1));
}

TEST(AvnCodec, RecordsListsAndChoicesAreReadExactly) {
  RecordFixture R;
  // Lists replace what the target held: {} gives an empty list.
  auto ints = listOf(INT());
  Value list(R.S.SliceOf(shapes::Int64()));
  // An element already in the target, so that a decoder that appended instead of replacing would
  // be noticed.
  list.AppendNew().SetInt(9);
  ASSERT_FALSE(avnDecodeInto("{}", *ints, list));
  EXPECT_EQ(list.Len(), 0u);
  EXPECT_FALSE(list.IsNil());
  // The trailing comma must not add a third element.
  ASSERT_FALSE(avnDecodeInto("{ 1, 2, }", *ints, list));
  EXPECT_EQ(list.Len(), 2u);

  const struct {
    const char* what;
    std::string text;
    std::string error;
  } bad[] = {
      {"missing", "{ name \"x\" }", "Missing component: id"},
      {"repeated", "{ id 1, id 2 }", "Repeated component: id"},
      {"value missing", "{ id }", "Expected value"},
      {"no comma", "{ id 1 count 2 }", "Unexpected content"},
      {"unterminated", "{ id 1", "Unexpected end of AVN text"},
      {"unterminated string", "{ id 1, name \"x }", "Unterminated string"},
      {"unterminated comment", "{ id 1 /* }", "Unterminated comment"},
      {"trailing text", "{ id 1 } 2", "Unexpected content at AVN offset 9"},
      {"empty", "", "Expected '{' at AVN offset 0"},
  };
  // The expected text is matched as a part of the message. Offsets count octets from 0: in { id 1
  // } 2 the stray 2 stands at offset 9.
  for (const auto& c : bad) {
    const std::string got = avnDecodeError(c.text, *R.type, R.shape);
    EXPECT_NE(got.find(c.error), std::string::npos) << c.what << ": " << got;
  }
  auto plain = composite<SequenceType>({comp("a", INT())});
  // The name b starts at offset 7, but the message points at 9, where its value begins.
  EXPECT_NE(avnDecodeError("{ a 1, b 2 }", *plain, R.S.Record("Q", {{"a", shapes::Int64()}}))
                .find("Unknown component: b at AVN offset 9"),
            std::string::npos);
}

// When the text has no alternative name with a colon, the decoder works out the alternative from
// the content. Exactly one alternative must fit; none or several is an error.
TEST(AvnCodec, ChoicesByContent) {
  Shapes S;
  auto ir = choice({{"i", INT()}, {"r", REAL()}});
  const Shape* irShape = S.Choice("IR", {{"i", shapes::Int64()}, {"r", shapes::Float64()}});
  auto so = choice({{"s", UTF8()}, {"o", OCTETS()}, {"b", BOOL()}});
  const Shape* soShape = S.Choice("SO", {{"s", shapes::String()}, {"o", shapes::OctetString()}, {"b", shapes::Bool()}});

  // An INTEGER does not accept a fraction, so 1.5 leaves r as the only fit. The text 15 below is
  // valid for both alternatives and is therefore ambiguous.
  Value v = avnDecode("1.5", *ir, irShape);
  EXPECT_EQ(v.ChoiceIndex(), 1u);
  EXPECT_EQ(v.Chosen()->AsFloat(), 1.5);
  v = avnDecode("'0A'H", *so, soShape);
  EXPECT_EQ(v.ChoiceIndex(), 1u);
  EXPECT_EQ(*v.Chosen(), Value::Bytes({0x0A}));
  v = avnDecode("TRUE", *so, soShape);  // an identifier without a colon is the value
  EXPECT_EQ(v.ChoiceIndex(), 2u);
  // Text that fits two alternatives is refused, naming them.
  EXPECT_NE(avnDecodeError("15", *ir, irShape).find("Ambiguous CHOICE value: it fits the alternatives i, r"),
            std::string::npos);
  EXPECT_NE(avnDecodeError("{ 1 }", *so, soShape).find("Cannot determine CHOICE alternative from content"),
            std::string::npos);

  // A failed attempt leaves nothing behind: no half-set fields, nothing on
  // the stack, no bit fields.
  auto pair = composite<SequenceType>({comp("a", INT()), comp("b", INT())});
  auto single = composite<SequenceType>({comp("a", INT()), comp("c", BOOL())});
  auto ps = choice({{"p", pair}, {"q", single}});
  const Shape* pairShape = S.Record("P", {{"a", shapes::Int64()}, {"b", shapes::Int64()}});
  const Shape* singleShape = S.Record("Q", {{"a", shapes::Int64()}, {"c", shapes::Bool()}});
  const Shape* psShape = S.Choice("PS", {{"p", pairShape}, {"q", singleShape}});
  TraceStack stack;
  Value target(psShape);
  ASSERT_FALSE(avnDecodeInto("{ a 4, c TRUE }", *ps, target, &stack, true));
  EXPECT_EQ(target.ChoiceIndex(), 1u);
  EXPECT_TRUE(target.Field(1).Field(0).IsNil());  // the p attempt set a = 4 in a value of its own
  // Pushes made during the failed attempt must be undone as well as those of the successful one.
  EXPECT_EQ(stack.Len(), 0);
  ASSERT_EQ(stack.reaper->Root().SubFields.size(), 1u);
  const BitField& top = *stack.reaper->Root().SubFields[0];
  ASSERT_EQ(top.SubFields.size(), 1u);  // the alternative q, once
  EXPECT_EQ(top.SubFields[0]->Name, "q");
  // The two fields are a and c of the alternative that matched; the a that the attempt at p read
  // is not among them.
  EXPECT_EQ(top.SubFields[0]->SubFields.size(), 2u);

  // Nested CHOICEs, each with alternatives that all read the same braces:
  // the attempts are bounded, and the answer comes quickly.
  auto node = make<ChoiceType>();
  auto lst = listOf(node);
  node->SetRootAlternatives(alternatives({{"x", lst}, {"y", lst}, {"z", INT()}}));
  // The list shape needs the address of the node shape before the CHOICE can be described. A
  // record serves as the placeholder, and its contents are then overwritten in place, so the
  // pointer held by the list stays valid.
  Shape* nodeShape = S.Record("N");
  const Shape* listShape = S.SliceOf(nodeShape);
  *nodeShape = *S.Choice("N", {{"x", listShape}, {"y", listShape}, {"z", shapes::Int64()}});
  std::string deep;
  for (int i = 0; i < 60; ++i) deep += "{";
  deep += "1";
  for (int i = 0; i < 60; ++i) deep += "}";
  const auto t0 = std::chrono::steady_clock::now();
  const std::string got = avnDecodeError(deep, *node, nodeShape);
  const auto elapsed = std::chrono::steady_clock::now() - t0;
  // Only the fact of an error is fixed here, not its wording; the time check is what shows that
  // the attempts are bounded.
  EXPECT_NE(got, "");
  EXPECT_LT(elapsed, std::chrono::seconds(5));
  node->SetRootAlternatives({});  // break the cycle of shared pointers

  // A long run of values read by their content: every one is recognised.
  auto many = listOf(ir);
  std::string run = "{";
  for (int i = 0; i < 20000; ++i) run += i ? ", 2.5" : "2.5";
  run += "}";
  Value list(S.SliceOf(irShape));
  Error err = avnDecodeInto(run, *many, list);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(list.Len(), 20000u);
}

TEST(AvnCodec, OpenTypeFindsItsSelectorWhereverItIs) {
  // M ::= SEQUENCE { value <open type by id>, id INTEGER }: the open type
  // comes first in the record, and in the text either first or last.
  Shapes S;
  std::vector<TableConstraintRow> table;
  const TypePtr actual[] = {integer(), simple(TypeClass::Boolean)};
  // id 1 selects INTEGER and id 2 selects BOOLEAN. The key has the same octet form as the DEFAULT
  // of id used later, where {0x01, 0x02} reads back as 2.
  for (std::uint8_t id = 1; id <= 2; ++id) table.push_back(row({0x01, id}, actual[id - 1]));
  auto open = make<TableConstraintOpenType>();
  open->Rows = table;
  // The link says where the selector is: 0 means the record that holds the open type itself, and
  // {1} is the index of id among its components. The nested case further down uses 1 to step out
  // by one record.
  open->Links = {link(0, {1})};
  auto type = composite<SequenceType>({comp("value", done(open)), comp("id", INT())});
  // One pointer for each table row, in row order, then _RawData for a value that no row describes.
  // Field 1 is thus the BOOLEAN of id 2, and field 2 holds raw octets.
  const Shape* openShape = S.Record("O", {{"R0", S.PointerTo(shapes::Int64())},
                                          {"R1", S.PointerTo(shapes::Bool())},
                                          {"_RawData", S.PointerTo(shapes::OctetString())}});
  const Shape* shape = S.Record("M", {{"value", openShape}, {"id", shapes::Int64()}});
  // With the value first, TRUE cannot be interpreted until id is known, so reading strictly from
  // left to right would not do.
  for (const char* text : {"{ value TRUE, id 2 }", "{ id 2, value TRUE }"}) {
    Error err;
    Value m = avnDecode(text, *type, shape, &err);
    ASSERT_FALSE(err) << text << ": " << err.Message();
    EXPECT_EQ(m.Field(1).AsInt(), 2);
    ASSERT_TRUE(m.Field(0).Field(1).Elem()) << text;
    EXPECT_TRUE(m.Field(0).Field(1).Elem()->AsBool());
  }
  // The encoder writes components in the order of the type, so the order in the decoded text does
  // not survive.
  EXPECT_EQ(avnText(avnDecode("{ id 2, value TRUE }", *type, shape), *type, true), "{value TRUE,id 2}");
  // An id that names no object: the value's encoding, as an hstring.
  Error err;
  Value unknown = avnDecode("{ value '0101'H, id 7 }", *type, shape, &err);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(*unknown.Field(0).Field(2).Elem(), Value::Bytes({0x01, 0x01}));
  EXPECT_EQ(avnText(unknown, *type, true), "{value '0101'H,id 7}");
  // No row matches id 7, so no type is known for reading the 5; only the octets of an encoding can
  // be kept.
  EXPECT_NE(avnDecodeError("{ value 5, id 7 }", *type, shape).find("hstring of its encoding"), std::string::npos);

  // A selector left out takes its DEFAULT before the open type is read.
  auto withDefault = composite<SequenceType>({comp("value", done(open)), comp("id", INT(), false, OctetString{0x01, 0x02})});
  Error derr;
  // id is absent, so its DEFAULT of 2 selects BOOLEAN. Without that step TRUE would have no type
  // to be read with.
  Value d = avnDecode("{ value TRUE }", *withDefault, shape, &derr);
  ASSERT_FALSE(derr) << derr.Message();
  EXPECT_EQ(d.Field(1).AsInt(), 2);
  ASSERT_TRUE(d.Field(0).Field(1).Elem());

  // A selector in an enclosing record that is declared after the record
  // holding the open type is not known when the open type is read: an
  // error, never a type chosen by the selector's zero value.
  auto nestedOpen = make<TableConstraintOpenType>();
  nestedOpen->Rows = table;
  nestedOpen->Links = {link(1, {1})};
  auto inner = composite<SequenceType>({comp("value", done(nestedOpen))});
  auto outer = composite<SequenceType>({comp("inner", inner), comp("id", INT())});
  const Shape* innerShape = S.Record("I", {{"value", openShape}});
  const Shape* outerShape = S.Record("Out", {{"inner", innerShape}, {"id", shapes::Int64()}});
  EXPECT_NE(avnDecodeError("{ inner { value TRUE }, id 2 }", *outer, outerShape).find("the component id that selects"),
            std::string::npos);
}

TEST(AvnCodec, ContainingWrappersAndOpenTypesWithoutTable) {
  Shapes S;
  auto pair = composite<SequenceType>({comp("a", INT()), comp("b", BOOL())});
  const Shape* pairShape = S.Record("P", {{"a", shapes::Int64()}, {"b", shapes::Bool()}});
  Value p(pairShape);
  p.Field(0).SetInt(-7);
  p.Field(1).SetBool(true);
  const std::string text = "{a -7,b TRUE}";

  // CONTAINING: the keyword and the contained value; octets as an hstring.
  auto holder = containing(OCTETS(), pair);
  EXPECT_EQ(avnText(p, *holder, true), "CONTAINING " + text);
  EXPECT_EQ(avnDecode("CONTAINING " + text, *holder, pairShape), p);
  // The keyword is optional when reading, though the encoder writes it.
  EXPECT_EQ(avnDecode(text, *holder, pairShape), p);
  // The shape of the value picks the form: octets are written as they are, without CONTAINING,
  // while a value shaped like the contained record is written as that record.
  EXPECT_EQ(avnText(Value::Bytes({0x30, 0x00}), *holder), "'3000'H");
  EXPECT_EQ(avnDecode("'3000'H", *holder, shapes::OctetString()), Value::Bytes({0x30, 0x00}));
  EXPECT_EQ(avnDecode("'0011000000000000'B", *holder, shapes::OctetString()), Value::Bytes({0x30, 0x00}));
  // An OCTET STRING held in an OCTET STRING: the octets are the inner value.
  auto inner = containing(OCTETS(), OCTETS());
  // Here an octet value would suit both the holder and the contained type. It is taken as the
  // contained one, so the keyword is written.
  EXPECT_EQ(avnText(Value::Bytes({0xAB}), *inner), "CONTAINING 'AB'H");
  EXPECT_EQ(avnDecode("CONTAINING 'AB'H", *inner, shapes::OctetString()), Value::Bytes({0xAB}));

  // A wrapper captured under DER is written as its value.
  ByteBuffer der(0, DER);
  TraceStack stack;
  BerCodec ber(der, &stack, false, codings());
  ASSERT_FALSE(ber.encode(p, pair.get()));
  // A second buffer takes just the octets written so far, up to Position, and is read from its
  // start.
  ByteBuffer in(OctetString(der.data(), der.data() + der.Position), DER);
  BerCodec reader(in, &stack, false, codings());
  // A Wrapper target keeps the encoding and its rules instead of unpacking the record. To write it
  // as value notation, the encoder needs the type again, so pair is passed to avnText.
  Value captured(shapes::Wrapper());
  ASSERT_FALSE(reader.decode(captured, pair.get()));
  EXPECT_EQ(avnText(captured, *pair, true), text);
  // A value notation capture holds the value as this codec writes it.
  Error err;
  Value wrapper = avnDecode("{ b TRUE, a -7 }", *pair, shapes::Wrapper(), &err);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(wrapper.AsWrapper().Rules, AVN);
  // The members were given with b first, yet the text comes out in the order of the type.
  EXPECT_EQ(avnText(wrapper, *pair, true), text);
  // Octets that are no value notation of the type are refused, never spliced in.
  Value junk = Value::OfWrapper(Wrapper{OctetString{'{', '1', '}'}, AVN, nullptr});
  // avnText reports a failure inside the string it returns; rfind with position 0 tests for a
  // prefix.
  EXPECT_EQ(avnText(junk, *pair).rfind("ERR: ", 0), 0u);
  Value cut = Value::OfWrapper(Wrapper{OctetString{'{', 'a', ' ', '1'}, AVN, nullptr});
  EXPECT_EQ(avnText(cut, *pair).rfind("ERR: ", 0), 0u);

  // An open type without a table keeps its value's octets, as an hstring.
  auto open = make<TableConstraintOpenType>();
  const Shape* openShape = S.Record("Open", {{"_RawData", S.PointerTo(shapes::OctetString())}});
  Value raw(openShape);
  raw.Field(0).New().SetBytes({0x01, 0x02});
  EXPECT_EQ(avnText(raw, *open), "'0102'H");
  EXPECT_EQ(avnDecode("'0102'H", *open, openShape), raw);
}

TEST(AvnCodec, DecodingRefusesWhatCannotBeRead) {
  Shapes S;
  const std::string megabyte(1 << 20, '7');
  auto flags = NAMEDBITS({{"a", 0}, {"b", 1}}, 2, 2);
  // Type and shape are separate columns because some limits come from the target and not from the
  // type: 300 is a valid INTEGER but exceeds the 255 of uint8, and 128 exceeds the 127 of int8. In
  // the row with the huge size, filling one bit up to 2^40 would take 128 GiB, so it is refused
  // although short strings are normally extended.
  const struct {
    const char* what;
    TypePtr type;
    const Shape* shape;
    std::string text;
    std::string error;  // a part of the message
  } cases[] = {
      // Integers by the target's width and sign, never cut.
      {"uint64 max", INT(), shapes::Uint64(), "18446744073709551615", ""},
      {"uint64 + 1", INT(), shapes::Uint64(), "18446744073709551616", "does not fit uint64"},
      {"-1 unsigned", INT(), shapes::Uint32(), "-1", "does not fit uint32"},
      {"300 in 8 bits", INT(), shapes::Uint8(), "300", "does not fit uint8"},
      {"128 in int8", INT(), shapes::Int8(), "128", "does not fit int8"},
      {"named number too wide", NAMEDINT({{"big", 300}}), shapes::Uint8(), "big", "does not fit"},
      {"fraction", INT(), shapes::Int64(), "12.0", "Expected an integer"},
      {"unknown name", NAMEDINT({{"one", 1}}), shapes::Int64(), "two", "Unknown named number two"},
      {"megabyte of digits", INT(), shapes::BigInt(), megabyte, "digits is longer than"},
      {"lower case", BOOL(), shapes::Bool(), "true", "Expected TRUE or FALSE at AVN offset 0"},
      {"two booleans", BOOL(), shapes::Bool(), "TRUE FALSE", "Unexpected content at AVN offset 5"},
      // REAL.
      {"quoted other", REAL(), shapes::Float64(), "\"Infinity\"", "Invalid REAL value: Infinity"},
      {"word", REAL(), shapes::Float64(), "INFINITY", "Invalid REAL value: INFINITY"},
      {"beyond 64 bits", REAL(), shapes::Float64(), "1e400", "out of the range"},
      {"megabyte float", REAL(), shapes::Float64(), megabyte, "is longer than"},
      {"bad base", REAL(), shapes::Float64(), "{ mantissa 1, base 3, exponent 0 }", "base must be 2 or 10"},
      // Bits and octets.
      {"letters in a bstring", BITS(), shapes::BitString(), "'ZZ'B", "Invalid bstring"},
      {"sign in an hstring", OCTETS(), shapes::OctetString(), "'-1'H", "Invalid hstring"},
      {"0x in an hstring", OCTETS(), shapes::OctetString(), "'0x'H", "Invalid hstring"},
      {"odd hstring", OCTETS(), shapes::OctetString(), "'ABC'H", "Invalid hstring: ABC"},
      {"no letter", OCTETS(), shapes::OctetString(), "'AB'", "Expected 'B' or 'H'"},
      {"unterminated", OCTETS(), shapes::OctetString(), "'AB", "Unterminated bstring or hstring"},
      {"too long", BITS(4, 4), shapes::BitString(), "'11111'B", "exceeds declared size 4"},
      {"huge declared size", BITS(std::int64_t{1} << 40, std::int64_t{1} << 40), shapes::BitString(), "'1'B",
       "far longer than its text"},
      {"unknown bit", flags, shapes::BitString(), "{ a, c }", "Unknown named bit: c"},
      // Object identifiers: no negative arcs, no unknown names.
      {"negative arc", OID(), shapes::ObjectId(), "{ 1 -2 }", "Negative object identifier arc"},
      {"negative in parentheses", OID(), shapes::ObjectId(), "{ 1 a(-2) }", "Negative object identifier arc"},
      {"unknown name", OID(), shapes::ObjectId(), "{ 1 foo 3 }", "Unknown object identifier arc foo"},
      {"dotted negative", OID(), shapes::ObjectId(), "\"1.-2\"", "arc"},
      // Strings.
      {"unquoted", UTF8(), shapes::String(), "abc", "Expected quoted string"},
      {"enumerated", enumerated({{"red", 0}}), shapes::Enumerated(), "Red", "Invalid ENUMERATED name: Red"},
  };
  for (const auto& c : cases) {
    const std::string got = avnDecodeError(c.text, *c.type, c.shape);
    // An empty expectation marks a text that must decode: the largest uint64 is accepted, and the
    // row after it, one higher, is refused.
    if (c.error.empty())
      EXPECT_EQ(got, "") << c.what;
    else
      EXPECT_NE(got.find(c.error), std::string::npos) << c.what << ": " << got;
  }
}

TEST(AvnCodec, EncodingRefusesValuesItCannotWrite) {
  Shapes S;
  // The elements are pointers, so the list can hold a null that the ASN.1 type has no way to
  // express.
  Value holey(S.SliceOf(S.PointerTo(shapes::Int64())));
  holey.AppendNew().New().SetInt(1);
  holey.AppendNew();  // a null element
  // Positions in the messages count from 0: the null is the second element, hence element 1, and
  // the bad octet C0 follows the a, hence octet 1. A last byte can have at most 7 unused bits, so
  // 9 is impossible.
  const struct {
    const char* what;
    TypePtr type;
    Value value;
    std::string error;
  } cases[] = {
      {"null element", listOf(INT()), holey, "list element 1 is null"},
      {"invalid UTF-8", UTF8(), Value::Text("a\xC0\xAF"), "invalid UTF-8 at octet 1"},
      {"no enumerator", enumerated({{"red", 0}}), Value::Enum(3), "Invalid ENUMERATED value: 3"},
      {"wrong shape", BOOL(), Value::Int(1), "cannot encode a value of shape int64 as BOOLEAN"},
      {"unused bits", BITS(), bits({0xFF}, 9), "9 unused bits"},
  };
  for (const auto& c : cases) {
    const std::string got = avnText(c.value, *c.type);
    EXPECT_NE(got.find(c.error), std::string::npos) << c.what << ": " << got;
  }
}

TEST(AvnCodec, NumbersIgnoreTheLocale) {
  const char* old = std::setlocale(LC_ALL, nullptr);
  // The string returned by setlocale may be overwritten by the next call, so the name is copied
  // before any other locale is tried.
  const std::string saved = old ? old : "C";
  bool comma = false;
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"})
    if (std::setlocale(LC_ALL, name)) {
      comma = true;
      break;
    }
  if (!comma) GTEST_SKIP() << "no locale with a decimal comma is installed";
  // Under a locale with a decimal comma, C library functions such as printf and strtod would write
  // 1,5 and stop reading 2.25 at the point. Both conversions must run before the locale is
  // restored.
  const std::string text = avnText(real(1.5), *REAL());
  const double back = avnDecode("2.25", *REAL(), shapes::Float64()).AsFloat();
  // The locale is global to the process, so it goes back before the results are checked and before
  // other tests run.
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_EQ(text, "1.5E0");
  EXPECT_EQ(back, 2.25);
}

TEST(AvnCodec, NestingIsBoundedBothWays) {
  // Node ::= SEQUENCE { next Node OPTIONAL }, nested far deeper than the limit.
  Shapes S;
  Shape* node = S.Record("Node");
  // The shape points to itself through the field, which is how the value can be nested to any
  // depth.
  node->fields = {{"next", S.PointerTo(node)}};
  auto type = make<SequenceType>();
  type->RootComponents = {comp("next", type, true)};
  // The components were assigned directly on the type, so the data derived from them has to be
  // brought up to date before the type is used.
  updateDerivedFields(*type);
  Value v(node);
  Value* at = &v;
  // Each step creates the next node and moves into it, giving a chain 10 levels deeper than the
  // limit.
  for (int i = 0; i < kMaxNestingDepth + 10; ++i) at = &at->Field(0).New();
  EXPECT_NE(avnText(v, *type).find("nesting deeper than"), std::string::npos);

  std::string text;
  for (int i = 0; i < kMaxNestingDepth + 10; ++i) text += "{next ";
  // The innermost {} and the matching closing braces make the text well formed, so depth is the
  // only reason to refuse it.
  text += "{}" + std::string(kMaxNestingDepth + 10, '}');
  EXPECT_NE(avnDecodeError(text, *type, node).find("deeper than"), std::string::npos);
  // A megabyte of opening braces ends in an error, not a crash.
  EXPECT_NE(avnDecodeError(std::string(1 << 20, '{'), *type, node), "");
  // Here the run of braces starts inside the value of next, one record further in than in the
  // check above.
  EXPECT_NE(avnDecodeError("{next " + std::string(1 << 20, '{'), *type, node), "");
  type->RootComponents.clear();  // break the cycle of shared pointers
}

// Start is the first octet of a value and End is one past its last. The spans leave out component
// names and separators.
TEST(AvnCodec, VerboseDecodingRecordsTheSpanOfEachValue) {
  RecordFixture R;
  TraceStack stack;
  Value target(R.shape);
  const std::string text = "{ id 7, name \"x\" }";
  ASSERT_FALSE(avnDecodeInto(text, *R.type, target, &stack, true));
  ASSERT_EQ(stack.reaper->Root().SubFields.size(), 1u);
  const BitField& rec = *stack.reaper->Root().SubFields[0];
  EXPECT_EQ(rec.Start, 0);
  EXPECT_EQ(rec.End, static_cast<std::int64_t>(text.size()));
  // Only id and name have spans. count is filled in from its DEFAULT and has no place in the text,
  // so it adds no field.
  ASSERT_EQ(rec.SubFields.size(), 2u);
  EXPECT_EQ(rec.SubFields[0]->Name, "id");
  EXPECT_EQ(rec.SubFields[0]->Start, 5);
  EXPECT_EQ(rec.SubFields[0]->End, 6);
  EXPECT_EQ(rec.SubFields[1]->Name, "name");
  // The span of a string includes its quotes: the opening one is at 13 and the closing one at 15,
  // so it ends at 16.
  EXPECT_EQ(rec.SubFields[1]->Start, 13);
  EXPECT_EQ(rec.SubFields[1]->End, 16);
}

}  // namespace
}  // namespace tessel
