// The XER codec: the document of every kind of value, the forms the decoder
// reads beyond those the encoder writes, what it refuses, and its limits.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "runtime/meta/builders.hpp"
#include "runtime/model/descriptors.hpp"
#include "runtime/model/wrapper.hpp"
#include "xer_test_util.hpp"

namespace tessel {
namespace {

using namespace builders;
using xertest::xerDecode;
using xertest::xerDecodeError;
using xertest::xerText;
using namespace texttest;

// Names bits 0, 1 and 2. lo becomes the least size, and the absent upper bound leaves the string
// open-ended. With the default nullopt a value keeps just the bits its text gives, while
// NAMED_BITS(8) has shorter texts filled with 0 bits up to eight.
TypePtr NAMED_BITS(std::optional<std::int64_t> lo = std::nullopt) {
  auto t = sized<BitStringType>(lo, std::nullopt);
  t->SetNamedBits({{"read", 0}, {"write", 1}, {"execute", 2}});
  return t;
}
// Wraps t under a name, and that name becomes the element name in place of the built-in one: INT()
// alone is written as <INTEGER>5</INTEGER>, ref("Num", INT()) as <Num>5</Num>. The decoder asks
// for the same name and refuses <INTEGER> where <Num> is due.
TypePtr ref(const char* name, TypePtr t) {
  auto r = std::make_shared<ReferencedType>();
  r->Name = name;
  r->UnderlyingType = t.get();
  // UnderlyingType is a plain pointer and keeps nothing alive. The shared pointer in owner does,
  // so a type built inline in the call, as in ref("Num", INT()), lasts as long as the reference to
  // it.
  r->owner = t;
  return r;
}

// The shared record, with a name to give its element.
struct RecordFixture : texttest::RecordFixture {
  // The base struct's members are initialised before this one, so type is already built here. Used
  // bare, type would take the element name of its kind, <SEQUENCE>, rather than <R>.
  TypePtr named = ref("R", type);
};

// Checks both directions for each row: the value must give exactly the text, and the text must
// give back an equal value. A row therefore fits only if its value survives the trip unchanged;
// NaN, which cannot be compared by equality, is checked after the loop.
TEST(XerCodec, RoundTripsOfEveryKind) {
  // This is the struct declared above, not the one in texttest. The using directive makes that
  // name visible as if it stood in namespace tessel, and the declaration in the unnamed namespace
  // hides it.
  RecordFixture R;
  Value full = R.make(7);
  // Field indexes follow the order of the record's shape: 0 id, 1 name, 2 count, 3 extra, 4 g1, 5
  // g2. All but id have pointer shapes, so New() has to come before the setter; a field left
  // without it counts as absent.
  full.Field(1).New().SetString("x");
  // The DEFAULT of count is 5, so 6 has to appear in the document. With 5 the encoder would leave
  // the component out.
  full.Field(2).New().SetInt(6);
  full.Field(3).New().SetBool(false);
  full.Field(4).New().SetInt(-1);
  full.Field(5).New().SetBool(true);
  // Both id and count are 5 here, but the encoder drops only count, since id is mandatory and has
  // no default. The text is <R><id>5</id></R>, and the decoder puts count back from the type.
  Value defaulted = R.make(5);
  defaulted.Field(2).New().SetInt(5);  // what decoding restores

  // violet stands after the extension marker. The second argument of Value::Enum counts through
  // the root and then the additions, so violet is number 10 at position 2, and green is number 1
  // at position 1.
  auto colour = enumerated({{"red", 0}, {"green", 1}}, std::vector<NamedNumber>{{"violet", 10}});
  auto pick = choice({{"n", predefined::NULL_TYPE()}, {"i", INT()}}, Alternatives{{"e", UTF8()}});
  // The shape lists the alternatives in the order of the type, root first and then the extension.
  // Choose() takes that position: 0 is n, 1 is i, 2 is e.
  const Shape* pickShape = R.S.Choice("Pick", {{"n", shapes::Null()}, {"i", shapes::Int64()}, {"e", shapes::String()}});
  Value pickI(pickShape);
  pickI.Choose(1).SetInt(3);
  Value pickE(pickShape);
  pickE.Choose(2).SetString("ext");
  Value pickN(pickShape);
  // Choosing is enough for a NULL alternative, as there is no content to set; it is written as the
  // empty element <n/>.
  pickN.Choose(0);
  auto ints = listOf(INT());
  const Shape* intsShape = R.S.SliceOf(shapes::Int64());
  Value two(intsShape);
  two.AppendNew().SetInt(1);
  two.AppendNew().SetInt(2);
  Value none(intsShape);
  none.Resize(0);
  auto named = listOf(INT());
  // A component name takes the place of the type name around each item, so the same value two is
  // written with <item> here and with <INTEGER> under ints.
  named->SetComponentName("item");
  Value bools(R.S.SliceOf(shapes::Bool()));
  bools.AppendNew().SetBool(true);
  bools.AppendNew().SetBool(false);
  // The items have an integer shape, so an enumerated value is set by its number alone: 10 is
  // written as <violet/> and 0 as <red/>.
  Value colours(R.S.SliceOf(shapes::Int64()));
  colours.AppendNew().SetInt(10);
  colours.AppendNew().SetInt(0);
  Value picks(R.S.SliceOf(pickShape));
  picks.AppendNew() = pickI;
  picks.AppendNew() = pickN;
  // Component b is optional and setV never gives it a value, so the document holds a alone.
  auto set = composite<SetType>({comp("a", INT()), comp("b", BOOL(), true)});
  Value setV(R.S.Record("S", {{"a", shapes::Int64()}, {"b", R.S.PointerTo(shapes::Bool())}}));
  setV.Field(0).SetInt(-3);
  BigInt huge;
  // 2 to the power 70 is 1180591620717411303424, beyond every 64-bit integer, so the row built
  // from it goes through the big integer path in both directions.
  mpz_ui_pow_ui(huge.get_mpz_t(), 2, 70);

  const struct {
    const char* what;
    TypePtr type;
    // In bits() the second argument is the number of unused low bits in the last octet: 0x60 with
    // 4 unused is 0110, and 0xC0 with 6 unused is 11. A Decimal is coefficient and power of ten,
    // so -125 with exponent -2 is -1.25.
    Value value;
    // XML readers turn a bare carriage return into a line feed, so the text has to hold it as
    // &#xD; to come back unchanged. Control characters XML does not allow become empty elements
    // such as <bel/>. The value of that row is built with an explicit length because it begins
    // with a NUL.
    std::string text;
  } cases[] = {
      {"true", BOOL(), Value::Bool(true), "<BOOLEAN><true/></BOOLEAN>"},
      {"null", predefined::NULL_TYPE(), Value::NullValue(), "<NULL/>"},
      {"int", INT(), Value::Int(-5), "<INTEGER>-5</INTEGER>"},
      {"referenced int", ref("Num", INT()), Value::Int(5), "<Num>5</Num>"},
      {"uint64 max", INT(), Value::Uint(UINT64_MAX), "<INTEGER>18446744073709551615</INTEGER>"},
      {"int8", INT(), typed(shapes::Int8(), -128), "<INTEGER>-128</INTEGER>"},
      {"big", INT(), Value::Big(-huge), "<INTEGER>-1180591620717411303424</INTEGER>"},
      {"enumerated", colour, Value::Enum(10, 2), "<ENUMERATED><violet/></ENUMERATED>"},
      {"real 1.5", predefined::REAL(), real(1.5), "<REAL>1.5E0</REAL>"},
      {"real 0", predefined::REAL(), real(0), "<REAL>0</REAL>"},
      {"real -0", predefined::REAL(), real(-0.0), "<REAL>-0</REAL>"},
      {"real inf", predefined::REAL(), real(INFINITY), "<REAL><PLUS-INFINITY/></REAL>"},
      {"real -inf", predefined::REAL(), real(-INFINITY), "<REAL><MINUS-INFINITY/></REAL>"},
      {"decimal", predefined::REAL(), Value::OfDecimal(Decimal{BigInt(-125), -2}), "<REAL>-1.25E0</REAL>"},
      {"decimal inf", predefined::REAL(), Value::OfDecimal(Decimal::PlusInfinity()), "<REAL><PLUS-INFINITY/></REAL>"},
      // Every bit is written, trailing 0 bits included.
      {"bits 0110", BITS(), bits({0x60}, 4), "<BIT_STRING>0110</BIT_STRING>"},
      {"fixed bits", BITS(12, 12), bits({0xFF, 0xF0}, 4), "<BIT_STRING>111111111111</BIT_STRING>"},
      {"no bits", BITS(), bits({}, 0), "<BIT_STRING/>"},
      {"named bits", NAMED_BITS(), bits({0xC0}, 6), "<BIT_STRING>11</BIT_STRING>"},
      {"octets", OCTETS(), Value::Bytes({0x0A, 0xFF}), "<OCTET_STRING>0AFF</OCTET_STRING>"},
      {"no octets", OCTETS(), Value::Bytes({}), "<OCTET_STRING/>"},
      {"oid", predefined::OBJECT_IDENTIFIER(), Value::Oid({1, 2, 840, 113549, UINT64_MAX}),
       "<OBJECT_IDENTIFIER>1.2.840.113549.18446744073709551615</OBJECT_IDENTIFIER>"},
      {"relative oid", predefined::RELATIVE_OID(), Value::Oid({5, 6}), "<RELATIVE_OID>5.6</RELATIVE_OID>"},
      // Text is data: white space and empty texts are values.
      {"text", UTF8(), Value::Text("a&b<c>\"d'\xC3\xA9"), "<UTF8String>a&amp;b&lt;c&gt;\"d'\xC3\xA9</UTF8String>"},
      {"spaces around", UTF8(), Value::Text(" a "), "<UTF8String> a </UTF8String>"},
      {"spaces only", UTF8(), Value::Text("   "), "<UTF8String>   </UTF8String>"},
      {"empty text", UTF8(), Value::Text(""), "<UTF8String></UTF8String>"},
      {"line ends", UTF8(), Value::Text("a\r\nb\tc"), "<UTF8String>a&#xD;\nb\tc</UTF8String>"},
      {"control characters", UTF8(), Value::Text(std::string("\0\x07z\x1f", 4)),
       "<UTF8String><nul/><bel/>z<is1/></UTF8String>"},
      {"generalized time", predefined::GENERALIZED_TIME(),
       Value::OfTime(Time::FromCivil(2024, 2, 29, 13, 45, 7, 500000000)),
       "<GeneralizedTime>20240229134507.5Z</GeneralizedTime>"},
      {"utc time", predefined::UTC_TIME(), Value::OfTime(Time::FromCivil(1999, 12, 31, 23, 59, 58)),
       "<UTCTime>991231235958Z</UTCTime>"},
      {"record full", R.named, full,
       "<R><id>7</id><name>x</name><count>6</count><extra><false/></extra><g1>-1</g1><g2><true/></g2></R>"},
      {"record default", R.named, defaulted, "<R><id>5</id></R>"},
      {"set", set, setV, "<SET><a>-3</a></SET>"},
      {"choice", pick, pickI, "<CHOICE><i>3</i></CHOICE>"},
      {"choice null", pick, pickN, "<CHOICE><n/></CHOICE>"},
      {"choice extension", pick, pickE, "<CHOICE><e>ext</e></CHOICE>"},
      {"list", ints, two, "<SEQUENCE_OF><INTEGER>1</INTEGER><INTEGER>2</INTEGER></SEQUENCE_OF>"},
      {"named items", named, two, "<SEQUENCE_OF><item>1</item><item>2</item></SEQUENCE_OF>"},
      {"empty list", ints, none, "<SEQUENCE_OF/>"},
      // Lists of BOOLEAN, ENUMERATED and CHOICE values: the values alone.
      {"booleans", listOf(BOOL()), bools, "<SEQUENCE_OF><true/><false/></SEQUENCE_OF>"},
      {"enumerateds", listOf(colour), colours, "<SEQUENCE_OF><violet/><red/></SEQUENCE_OF>"},
      {"choices", listOf(pick), picks, "<SEQUENCE_OF><i>3</i><n/></SEQUENCE_OF>"},
      {"implicit", implicitTag(3, BOOL()), Value::Bool(false), "<BOOLEAN><false/></BOOLEAN>"},
      {"explicit", explicitTag(1, ints), two, "<SEQUENCE_OF><INTEGER>1</INTEGER><INTEGER>2</INTEGER></SEQUENCE_OF>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(xerText(c.value, *c.type), c.text);
    Error err;
    // The target takes the shape of the expected value, so the int8 row is read into an Int8 and
    // the decimal rows into a decimal. The same REAL type is thus decoded into different
    // representations.
    Value back = xerDecode(c.text, *c.type, c.value.shape(), &err);
    // ASSERT leaves the whole test at the first row that does not decode, since comparing its
    // value would say nothing. The EXPECT checks let the remaining rows run.
    ASSERT_FALSE(err) << err.Message();
    EXPECT_EQ(back, c.value);
    if (c.value.kind() == Kind::Float) {
      // In floating point -0.0 == 0.0 holds, so a numeric comparison cannot show that the sign of
      // zero was lost. The sign bit is compared on its own.
      EXPECT_EQ(std::signbit(back.AsFloat()), std::signbit(c.value.AsFloat()));
    }
  }
  // NaN is unequal to itself, so it cannot stand in the table; the decoded value is tested with
  // isnan instead.
  EXPECT_EQ(xerText(real(NAN), *predefined::REAL()), "<REAL><NOT-A-NUMBER/></REAL>");
  EXPECT_TRUE(std::isnan(xerDecode("<REAL><NOT-A-NUMBER/></REAL>", *predefined::REAL(), shapes::Float64()).AsFloat()));
  // A component equal to its default is left out like an absent one.
  EXPECT_EQ(xerText(defaulted, *R.named), "<R><id>5</id></R>");
}

// Forms the decoder reads that the encoder does not write: canonical and
// other basic forms of the same values, and what other writers use.
TEST(XerCodec, ReadsEveryFormOfAValue) {
  RecordFixture R;
  Value defaulted = R.make(5);
  defaulted.Field(2).New().SetInt(5);
  // An empty <name/> means a name that is present with no characters, not an absent one. The
  // expected value therefore has the pointer set to an empty string, and count restored to its
  // default of 5.
  Value named = R.make(5);
  named.Field(1).New().SetString("");
  named.Field(2).New().SetInt(5);
  auto colour = enumerated({{"red", 0}, {"green", 1}});
  auto pick = choice({{"n", predefined::NULL_TYPE()}, {"i", INT()}});
  Shapes S;
  const Shape* pickShape = S.Choice("Pick", {{"n", shapes::Null()}, {"i", shapes::Int64()}});
  Value pickI(pickShape);
  pickI.Choose(1).SetInt(3);
  Value picks(S.SliceOf(pickShape));
  picks.AppendNew() = pickI;
  // The row using this list mixes both item forms, <BOOLEAN><true/></BOOLEAN> and then a bare
  // <false/>, so the decoder has to choose the form for each item, not once for the list.
  Value bools(S.SliceOf(shapes::Bool()));
  bools.AppendNew().SetBool(true);
  bools.AppendNew().SetBool(false);
  // These rows go one way only. The encoder would write other text for the same values, so nothing
  // is encoded again here.
  const struct {
    const char* what;
    TypePtr type;
    // A comment ends at the first "-->", so in a<!-- -> > --> -->b the rest, " -->b", is character
    // data and the value is "a -->b". Literal line ends are normalised: \r\n and a lone \r each
    // become one \n.
    std::string text;
    // Identifiers set bits by position: read is bit 0 and execute bit 2, giving 101, which is 0xA0
    // with 5 unused bits. Under a least size of 8 the text 1 becomes 10000000, which is 0x80 with
    // none unused.
    Value value;
  } cases[] = {
      {"declaration, BOM, comments, white space",
       R.named,
       "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- a record -->\n<R>\n  <id> 5 </id>\n</R>\n<!-- end -->\n",
       defaulted},
      {"components in any order, empty element text", R.named, "<R><name/><id>5</id></R>", named},
      {"an addition of a later version passed over", R.named, "<R><id>5</id><later><x>1</x><y/></later></R>",
       defaulted},
      {"attributes and a namespace prefix", R.named, "<x:R xmlns:x=\"urn:x\" a='>'><id>5</id></x:R>", defaulted},
      {"boolean with white space", BOOL(), "<BOOLEAN>\n <true />\n</BOOLEAN>", Value::Bool(true)},
      {"boolean as text", BOOL(), "<BOOLEAN>false</BOOLEAN>", Value::Bool(false)},
      {"boolean as start and end tag", BOOL(), "<BOOLEAN><true></true></BOOLEAN>", Value::Bool(true)},
      {"enumerated", colour, "<ENUMERATED> <green/> </ENUMERATED>", Value::Enum(1, 1)},
      {"integer with a plus sign", INT(), "<INTEGER>\t+42\n</INTEGER>", Value::Int(42)},
      {"null as start and end tag", predefined::NULL_TYPE(), "<NULL></NULL>", Value::NullValue()},
      {"real as other writers put it", predefined::REAL(), "<REAL>3.25</REAL>", real(3.25)},
      {"real INF", predefined::REAL(), "<REAL>INF</REAL>", real(INFINITY)},
      {"real Infinity", predefined::REAL(), "<REAL> -Infinity </REAL>", real(-INFINITY)},
      {"real with exponent", predefined::REAL(), "<REAL>-1.5e3</REAL>", real(-1500)},
      {"hex with white space", OCTETS(), "<OCTET_STRING>01 02\n0a ff</OCTET_STRING>", Value::Bytes({1, 2, 10, 255})},
      {"bits with white space", BITS(), "<BIT_STRING>\n  0110 1\n</BIT_STRING>", bits({0x68}, 3)},
      {"named bits as identifiers", NAMED_BITS(), "<BIT_STRING><read/><execute/></BIT_STRING>", bits({0xA0}, 5)},
      {"named bits up to the least size", NAMED_BITS(8), "<BIT_STRING>1</BIT_STRING>", bits({0x80}, 0)},
      {"oid with white space", predefined::OBJECT_IDENTIFIER(), "<OBJECT_IDENTIFIER> 1.2.3 </OBJECT_IDENTIFIER>",
       Value::Oid({1, 2, 3})},
      {"references and CDATA", UTF8(), "<UTF8String>&#65;&#x42;&lt;<![CDATA[<&>]]>&quot;&apos;&amp;</UTF8String>",
       Value::Text("AB<<&>\"'&")},
      {"a comment inside text", UTF8(), "<UTF8String>a<!-- -> > --> -->b</UTF8String>", Value::Text("a -->b")},
      {"line ends as XML reads them", UTF8(), "<UTF8String>a\r\nb\rc</UTF8String>", Value::Text("a\nb\nc")},
      {"control character as start and end tag", UTF8(), "<UTF8String><bel></bel></UTF8String>",
       Value::Text("\x07")},
      {"choice list items in their own element", listOf(pick), "<SEQUENCE_OF><CHOICE><i>3</i></CHOICE></SEQUENCE_OF>",
       picks},
      {"boolean list items in their own element", listOf(BOOL()),
       "<SEQUENCE_OF><BOOLEAN><true/></BOOLEAN>\n<false/></SEQUENCE_OF>", bools},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Error err;
    Value back = xerDecode(c.text, *c.type, c.value.shape(), &err);
    ASSERT_FALSE(err) << err.Message();
    EXPECT_EQ(back, c.value);
  }
}

// INTEGER is read by the target's width and signedness: a number the
// target cannot hold is refused, never cut.
TEST(XerCodec, IntegersByTheTargetsWidthAndSign) {
  EXPECT_EQ(xerDecode("<INTEGER>18446744073709551615</INTEGER>", *INT(), shapes::Uint64()).AsUint(), UINT64_MAX);
  EXPECT_EQ(xerDecode("<INTEGER>-128</INTEGER>", *INT(), shapes::Int8()).AsInt(), -128);
  // The numbers lie outside the target's range: 256 is one above the Uint8 maximum, and
  // 9223372036854775808 is one above that of Int64. The last three rows fail for their form
  // instead: a fraction, no digits, and two numbers.
  const struct {
    const char* text;
    const Shape* shape;
  } refused[] = {
      {"<INTEGER>-1</INTEGER>", shapes::Uint64()},
      {"<INTEGER>300</INTEGER>", shapes::Int8()},
      {"<INTEGER>256</INTEGER>", shapes::Uint8()},
      {"<INTEGER>9223372036854775808</INTEGER>", shapes::Int64()},
      {"<INTEGER>1.5</INTEGER>", shapes::Int64()},
      {"<INTEGER></INTEGER>", shapes::Int64()},
      {"<INTEGER>1 2</INTEGER>", shapes::Int64()},
  };
  // xerDecodeError gives an empty string when decoding succeeds, so a non-empty message is the
  // whole check; its wording is left open.
  for (const auto& r : refused) EXPECT_NE(xerDecodeError(r.text, *INT(), r.shape), "") << r.text;
}

// An unknown element is an error here because the type in that row has no extension marker. In the
// extensible record R an unknown element after the known ones is passed over as an addition of a
// later version.
TEST(XerCodec, RefusesMalformedDocuments) {
  RecordFixture R;
  const struct {
    TypePtr type;
    const Shape* shape;
    // A C string ends at its first NUL, so a row cannot hold that character itself; it is given as
    // the reference &#0; instead.
    const char* text;
    const char* message;  // a part of the message
  } cases[] = {
      {INT(), shapes::Int64(), "<INTEGER>5</INTEGER", "unexpected end"},
      {INT(), shapes::Int64(), "<INTEGER>5", "unexpected end"},
      {INT(), shapes::Int64(), "<INTEGER>5</INTEGR>", "does not match"},
      {R.named, R.shape, "<R><id>5</name></R>", "does not match"},
      {R.named, R.shape, "<R><id>5</id>", "unexpected end"},
      {ref("Num", INT()), shapes::Int64(), "<INTEGER>5</INTEGER>", "expected element <Num>, got <INTEGER>"},
      {UTF8(), shapes::String(), "<UTF8String>&foo;</UTF8String>", "unknown entity"},
      {UTF8(), shapes::String(), "<UTF8String>&#0;</UTF8String>", "character XML does not have"},
      {UTF8(), shapes::String(), "<UTF8String>&#xD800;</UTF8String>", "character XML does not have"},
      {UTF8(), shapes::String(), "<UTF8String>&#x110000;</UTF8String>", "beyond U+10FFFF"},
      {UTF8(), shapes::String(), "<UTF8String>a & b</UTF8String>", "starts no reference"},
      {UTF8(), shapes::String(), "<!DOCTYPE x [<!ENTITY e \"boom\">]><UTF8String>&e;</UTF8String>",
       "document type declaration"},
      {UTF8(), shapes::String(), "<UTF8String><!DOCTYPE x></UTF8String>", "document type declaration"},
      {UTF8(), shapes::String(), "<UTF8String>a<!-- b</UTF8String>", "unterminated comment"},
      {UTF8(), shapes::String(), "<UTF8String><![CDATA[a</UTF8String>", "unterminated CDATA"},
      {UTF8(), shapes::String(), "<UTF8String>a<?pi </UTF8String>", "unterminated processing instruction"},
      {UTF8(), shapes::String(), "<UTF8String>a\x01</UTF8String>", "control character"},
      {UTF8(), shapes::String(), "<UTF8String>a\xC3</UTF8String>", "invalid UTF-8"},
      {UTF8(), shapes::String(), "<UTF8String>\xEF\xBF\xBF</UTF8String>", "not XML characters"},
      {UTF8(), shapes::String(), "<UTF8String><b/></UTF8String>", "element <b> in a character string"},
      {UTF8(), shapes::String(), "<UTF8String a=\"<\"></UTF8String>", "in an attribute value"},
      {UTF8(), shapes::String(), "<UTF8String a></UTF8String>", "malformed attribute"},
      {UTF8(), shapes::String(), "text<UTF8String/>", "outside the root"},
      {UTF8(), shapes::String(), "", "unexpected end"},
      {composite<SequenceType>({comp("id", INT())}), R.S.Record("I", {{"id", shapes::Int64()}}),
       "<SEQUENCE><id>5</id><bogus/></SEQUENCE>", "unknown component <bogus>"},
      {R.named, R.shape, "<R><id>5</id><id>6</id></R>", "given twice"},
      {R.named, R.shape, "<R><name>x</name></R>", "Missing component: id"},
      {R.named, R.shape, "<R>5</R>", "character data where an element is due"},
      {BOOL(), shapes::Bool(), "<BOOLEAN><yes/></BOOLEAN>", "invalid BOOLEAN value element <yes>"},
      {BITS(), shapes::BitString(), "<BIT_STRING>012</BIT_STRING>", "invalid BIT STRING character"},
      {OCTETS(), shapes::OctetString(), "<OCTET_STRING>ABC</OCTET_STRING>", "hstring"},
      {predefined::REAL(), shapes::Float64(), "<REAL><INFINITY/></REAL>", "invalid REAL value element"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string message = xerDecodeError(c.text, *c.type, c.shape);
    // If a document were wrongly accepted, message would be empty and the search would fail too,
    // so this line covers both a missing error and an error for another reason.
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
  }
}

TEST(XerCodec, RefusesTextsXmlCannotCarry) {
  // In order: an octet that never occurs in UTF-8, an overlong form of NUL, the surrogate U+D800,
  // and U+FFFE, which is well-formed UTF-8 but not an XML character.
  const char* texts[] = {"a\xFF", "\xC0\x80", "\xED\xA0\x80", "\xEF\xBF\xBE"};
  // rfind with position 0 can match only at the very start, so a result of 0 means the text begins
  // with the codec's own error prefix.
  for (const char* t : texts) EXPECT_EQ(xerText(Value::Text(t), *UTF8()).rfind("ERR: XerCodec: ", 0), 0u) << t;
}

// Nesting is bounded by the codec for values and by the reader for
// elements; huge inputs are errors in proportion to their size.
TEST(XerCodec, HostileInputs) {
  // T ::= SEQUENCE { sub T OPTIONAL }
  Shapes S;
  Shape* treeShape = S.Record("T");
  // The record has to exist before a pointer to it can be made, so the shape is created empty and
  // then given the field that leads back to itself.
  treeShape->fields = {{"sub", S.PointerTo(treeShape)}};
  auto tree = make<SequenceType>();
  auto treeRef = make<ReferencedType>();
  treeRef->Name = "Tree";
  // owner stays unset here, unlike in ref(). tree holds treeRef through its component, so a shared
  // pointer back would make a cycle that is never freed. The local variable tree keeps the type
  // alive for the test.
  treeRef->UnderlyingType = tree.get();
  tree->SetRootComponents({comp("sub", treeRef, true)});
  std::string deep;
  // The <sub> elements are never closed, so a decoder that got through all 600 would fail on
  // </Tree> as a mismatched end tag. Looking for "nest" in the message shows that the depth limit
  // came first.
  for (int i = 0; i < 600; ++i) deep += "<sub>";
  const std::string doc = "<Tree>" + deep + "</Tree>";
  EXPECT_NE(xerDecodeError(doc, *treeRef, treeShape).find("nest"), std::string::npos);
  // Elements nested beyond the reader's limit inside an ignored addition.
  auto ext = composite<SequenceType>({comp("a", INT())}, true, {});
  std::string elements;
  for (int i = 0; i < 5000; ++i) elements += "<x>";
  // ext is extensible and knows no additions, so <x> is skipped instead of decoded, and the limit
  // on nested values does not come into play. The reader's own limit has to stop the 5000 open
  // elements.
  EXPECT_NE(xerDecodeError("<SEQUENCE><a>1</a>" + elements, *ext, S.Record("E", {{"a", shapes::Int64()}}))
                .find("nested too deeply"),
            std::string::npos);
  // Megabytes of digits, a huge attribute, unterminated markup.
  const std::string digits(4 << 20, '7');
  // The target is a BigInt, which has no fixed width, so the 4194304 digits are not refused for
  // overflowing a machine integer as in the tests of narrow targets.
  EXPECT_NE(xerDecodeError("<INTEGER>" + digits + "</INTEGER>", *INT(), shapes::BigInt()), "");
  // The same digits in an attribute do no harm: the attribute is read past and the element's value
  // is still 5.
  EXPECT_EQ(xerDecode("<INTEGER a=\"" + digits + "\">5</INTEGER>", *INT(), shapes::Int64()).AsInt(), 5);
  EXPECT_NE(xerDecodeError("<UTF8String><!--" + digits, *UTF8(), shapes::String()), "");
  EXPECT_NE(xerDecodeError("<UTF8String><![CDATA[" + digits, *UTF8(), shapes::String()), "");
  std::string comments;
  // Each comment is 7 characters long, and the run of 100000 is placed before, inside and after
  // the element. A reader that called itself once per comment would go 100000 calls deep.
  for (int i = 0; i < 100000; ++i) comments += "<!---->";
  EXPECT_EQ(xerDecode(comments + "<INTEGER>" + comments + "5" + comments + "</INTEGER>" + comments, *INT(),
                      shapes::Int64())
                .AsInt(),
            5);
}

// An open type and a CONTAINING value are written as the element of their
// actual type; the reader takes them with or without it.
TEST(XerCodec, ContainingValuesInTheElementOfTheirType) {
  auto name = ref("Name", composite<SequenceType>({comp("given", UTF8())}));
  auto containing = std::make_shared<TypeConstraintOpenType>();
  // ContainedType makes the actual type known, which is why the content is coded as a Name and not
  // kept as octets. The value has no level for the wrapping: Field(0) is already the Name record
  // and its Field(0) is given.
  containing->ContainedType = name;
  auto type = composite<SequenceType>({comp("sender", containing)});
  Shapes S;
  const Shape* nameShape = S.Record("Name", {{"given", shapes::String()}});
  const Shape* shape = S.Record("Env", {{"sender", nameShape}});
  Value v(shape);
  v.Field(0).Field(0).SetString("Ada");
  const std::string text = "<SEQUENCE><sender><Name><given>Ada</given></Name></sender></SEQUENCE>";
  EXPECT_EQ(xerText(v, *type), text);
  // The first text is what the encoder writes, the second leaves out the <Name> element. Both have
  // to give the same value.
  for (const std::string& in : {text, std::string("<SEQUENCE><sender><given>Ada</given></sender></SEQUENCE>")}) {
    Error err;
    EXPECT_EQ(xerDecode(in, *type, shape, &err), v) << in;
    EXPECT_FALSE(err) << err.Message();
  }
}

// An open type whose actual type is unknown keeps what it holds: the element
// inside as its octets, or hex text as octets, and writes them back so.
TEST(XerCodec, UnknownOpenTypesKeepTheirContent) {
  auto open = std::make_shared<TableConstraintOpenType>();
  for (const std::string doc : {"<OPEN><Thing a=\"1\"><x>1</x><y/></Thing></OPEN>", "<OPEN>0A0B</OPEN>"}) {
    SCOPED_TRACE(doc);
    Error err;
    // With no actual type to decode by, the target is an octet string. It receives either the
    // octets of the inner element, attributes included, or the octets the hex digits stand for.
    Value v = xerDecode(doc, *open, shapes::OctetString(), &err);
    ASSERT_FALSE(err) << err.Message();
    EXPECT_EQ(xerText(v, *open), doc);
  }
  // Encoding back to the same text would also succeed if the four characters had been kept as they
  // were. This shows they were read as hex, giving two octets.
  EXPECT_EQ(xerDecode("<OPEN>0A0B</OPEN>", *open, shapes::OctetString()).AsBytes(), (OctetString{0x0A, 0x0B}));
  // Octets that are not one element (BER, say) travel as hex.
  EXPECT_EQ(xerText(Value::Bytes({'<', 0x01}), *open), "<OPEN>3C01</OPEN>");
}

// A wrapper captures its whole element; written back under XER it is the
// same element, under the name its place calls for.
TEST(XerCodec, WrappersCaptureTheirElement) {
  RecordFixture R;
  auto outer = composite<SequenceType>({comp("r", R.named), comp("n", INT())});
  Shapes S;
  const Shape* shape = S.Record("O", {{"r", shapes::Wrapper()}, {"n", shapes::Int64()}});
  // The two spaces between <id> and <count> carry no value. They show up in the capture below only
  // if the source text is kept, not decoded and written anew.
  const std::string text = "<SEQUENCE><r><id>5</id>  <count>7</count></r><n>1</n></SEQUENCE>";
  Error err;
  Value v = xerDecode(text, *outer, shape, &err);
  ASSERT_FALSE(err) << err.Message();
  const OctetString* raw = wrapperRawBytes(v.Field(0));
  ASSERT_NE(raw, nullptr);
  // The capture begins with <R>, the name of the type, although the document had <r>, the name of
  // the component. It can thus stand as a document of its own, and encoding v puts <r> back.
  EXPECT_EQ(std::string(raw->begin(), raw->end()), "<R><id>5</id>  <count>7</count></R>");
  EXPECT_EQ(wrapperRulesGet(v.Field(0)), XER);
  EXPECT_EQ(xerText(v, *outer), text);
  // An invalid element is not captured.
  EXPECT_NE(xerDecodeError("<SEQUENCE><r><idx>5</idx></r><n>1</n></SEQUENCE>", *outer, shape), "");

  // A capture under other rules is converted through its value; one that does
  // not decode is an error, and neither is ever spliced in as octets.
  const TypePtr seq = composite<SequenceType>({comp("a", integer(0, 255))});
  // Under PER an INTEGER (0..255) takes 8 bits, and this SEQUENCE has no extension or optional
  // bits, so the single octet 05 is the whole value and a is 5.
  EXPECT_EQ(xerText(Value::OfWrapper({{0x05}, UPER, seq}), *seq), "<SEQUENCE><a>5</a></SEQUENCE>");
  EXPECT_EQ(xerText(Value::OfWrapper({{0x03, 0x02, 0x01, 0x07}, DER, seq}), *seq), "<SEQUENCE><a>7</a></SEQUENCE>");
  // These octets announce one octet of content and then end. As the search is tied to position 0,
  // any result but npos means that the text begins with "ERR: ".
  EXPECT_NE(xerText(Value::OfWrapper({{0x02, 0x01}, DER, seq}), *seq).rfind("ERR: ", 0), std::string::npos);
  // An XER capture that is not one element is refused, not written.
  EXPECT_EQ(xerText(Value::OfWrapper({{'<', 'a', '>'}, XER, seq}), *seq).rfind("ERR: ", 0), 0u);
  const std::string decl = "<?xml version=\"1.0\"?><X><a>9</a></X>";
  // Neither the XML declaration nor the root name X of the capture reaches the output. The element
  // takes the name its type calls for, here <SEQUENCE>.
  EXPECT_EQ(xerText(Value::OfWrapper({OctetString(decl.begin(), decl.end()), XER, seq}), *seq),
            "<SEQUENCE><a>9</a></SEQUENCE>");
}

}  // namespace
}  // namespace tessel
