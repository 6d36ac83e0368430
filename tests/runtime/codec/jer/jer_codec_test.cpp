// The JER codec: the text of every kind of value, the indented layout, what
// the decoder accepts beyond what the encoder writes, and what it refuses.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

#include "jer_test_util.hpp"
#include "runtime/dispatch/dispatch.hpp"
#include "runtime/codec/ber/ber_codec.hpp"
#include "runtime/meta/builders.hpp"
#include "runtime/model/descriptors.hpp"

namespace tessel {
namespace {

using namespace builders;
using jertest::jerDecode;
using jertest::jerDecodeError;
using jertest::jerText;
using namespace texttest;

// Each row is encoded compactly and compared with its exact text, then decoded from that text and
// from the indented form; both must give the value back. Values that cannot come back equal, such
// as NaN or a decimal with trailing zeros, are checked after the loop.
TEST(JerCodec, RoundTripsOfEveryKind) {
  RecordFixture R;
  Value full = R.make(7);
  // Fields are numbered from zero in the order of the type's components, with the additions g1 and
  // g2 last. New() makes a value for a component that may be absent; one that is never touched
  // stays null and is left out of the text.
  full.Field(1).New().SetString("x");
  full.Field(2).New().SetInt(6);
  full.Field(3).New().SetBool(false);
  full.Field(4).New().SetInt(-1);
  full.Field(5).New().SetBool(true);
  Value sparse = R.make(5);
  sparse.Field(2).New().SetInt(5);  // equal to its default: left out
  Value defaulted = R.make(5);
  defaulted.Field(2).New().SetInt(5);  // what decoding restores

  // The addition violet has the number 10 but stands at position 2, after the two root names. JER
  // writes the name, so neither number appears in the text.
  auto colour = enumerated({{"red", 0}, {"green", 1}}, std::vector<NamedNumber>{{"violet", 10}});
  auto pick = choice({{"n", predefined::NULL_TYPE()}, {"i", INT()}}, Alternatives{{"e", UTF8()}});
  // The shape lists the alternatives in the type's order with the extension last, so Choose(1) is
  // i and Choose(2) is e.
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
  none.Resize(0);
  auto set = composite<SetType>({comp("a", INT()), comp("b", BOOL(), true)});
  // Field b is a pointer because the component is OPTIONAL. It is never set here, so the text
  // holds a alone.
  Value setV(R.S.Record("S", {{"a", shapes::Int64()}, {"b", R.S.PointerTo(shapes::Bool())}}));
  setV.Field(0).SetInt(-3);
  BigInt huge;
  // Two to the power of 70 is 1180591620717411303424, which is beyond both 64-bit integer types.
  // The rows below use its negative, once as a big integer and once as an Integer.
  mpz_ui_pow_ui(huge.get_mpz_t(), 2, 70);
  Value uuidOid(shapes::ObjectId());  // an arc beyond 64 bits, kept exactly
  uuidOid.SetBigArcs({2, 25, BigInt("329800735698586629295641978511506172918")});

  // The shape of each value is also the shape of the decoding target, so the same type is tested
  // with several representations. For bit strings the second argument counts the unused bits: 0xA0
  // with 5 unused is the three bits 101, written with their length, while a type of fixed size
  // needs the hex alone. A binary REAL shows up to 17 digits after the point, so 0.1 ends in 06,
  // the nearest double not being exactly 0.1; the 32-bit 0.1 shows the digits of its own, coarser
  // value.
  const struct {
    const char* what;
    TypePtr type;
    Value value;
    std::string text;  // compact
  } cases[] = {
      {"true", BOOL(), Value::Bool(true), "true"},
      {"null", predefined::NULL_TYPE(), Value::NullValue(), "null"},
      {"int", INT(), Value::Int(-5), "-5"},
      {"uint64 max", INT(), Value::Uint(UINT64_MAX), "18446744073709551615"},
      {"int64 min", INT(), Value::Int(INT64_MIN), "-9223372036854775808"},
      {"int8", INT(), typed(shapes::Int8(), -128), "-128"},
      {"big", INT(), Value::Big(-huge), "-1180591620717411303424"},
      {"Integer beyond 64 bits", INT(), Value::Integer(-huge), "-1180591620717411303424"},
      {"Integer uint64 max", INT(), Value::Integer(BigInt(UINT64_MAX)), "18446744073709551615"},
      {"Integer 64-bit", INT(), Value::Integer(-5), "-5"},
      {"enumerated", colour, Value::Enum(10, 2), "\"violet\""},
      {"real 1.5", predefined::REAL(), real(1.5), "1.5E0"},
      {"real 10", predefined::REAL(), real(10), "1.0E1"},
      {"real 0.1", predefined::REAL(), real(0.1), "1.00000000000000006E-1"},
      {"real 0", predefined::REAL(), real(0), "0"},
      {"real -0", predefined::REAL(), real(-0.0), "\"-0\""},
      {"real max", predefined::REAL(), real(1.7976931348623157e308), "1.79769313486231571E308"},
      {"real subnormal", predefined::REAL(), real(4.9406564584124654e-324), "4.94065645841246544E-324"},
      {"real inf", predefined::REAL(), real(INFINITY), "\"INF\""},
      {"real -inf", predefined::REAL(), real(-INFINITY), "\"-INF\""},
      {"float32 0.1", predefined::REAL(), real(0.1, shapes::Float32()), "1.00000001490116119E-1"},
      {"float32 -inf", predefined::REAL(), real(-INFINITY, shapes::Float32()), "\"-INF\""},
      {"decimal", predefined::REAL(), decimal("-125", -2), "-1.25E0"},
      {"decimal inf", predefined::REAL(), Value::OfDecimal(Decimal::PlusInfinity()), "\"INF\""},
      {"decimal -inf", predefined::REAL(), Value::OfDecimal(Decimal::MinusInfinity()), "\"-INF\""},
      {"fixed bits", BITS(12, 12), bits({0xFF, 0xF0}, 4), "\"FFF0\""},
      {"bits", BITS(), bits({0xA0}, 5), "{\"value\":\"A0\",\"length\":3}"},
      {"no bits", BITS(), bits({}, 0), "{\"value\":\"\",\"length\":0}"},
      {"octets", OCTETS(), Value::Bytes({0x0A, 0xFF}), "\"0AFF\""},
      {"no octets", OCTETS(), Value::Bytes({}), "\"\""},
      {"oid", predefined::OBJECT_IDENTIFIER(), Value::Oid({1, 2, 840, 113549, UINT64_MAX}),
       "\"1.2.840.113549.18446744073709551615\""},
      {"relative oid", predefined::RELATIVE_OID(), Value::Oid({5, 6}), "\"5.6\""},
      {"oid with a UUID arc", predefined::OBJECT_IDENTIFIER(), uuidOid,
       "\"2.25.329800735698586629295641978511506172918\""},
      {"local time", predefined::GENERALIZED_TIME(), Value::OfTime(Time::LocalCivil(2024, 2, 29, 13, 45, 7)),
       "\"20240229134507\""},
      {"text", UTF8(), Value::Text("a\"b\\\n\x1f\xC3\xA9/\x7F"), "\"a\\\"b\\\\\\n\\u001f\xC3\xA9/\x7F\""},
      {"generalized time", predefined::GENERALIZED_TIME(),
       Value::OfTime(Time::FromCivil(2024, 2, 29, 13, 45, 7, 500000000)), "\"20240229134507.5Z\""},
      {"utc time", predefined::UTC_TIME(), Value::OfTime(Time::FromCivil(1999, 12, 31, 23, 59, 58)),
       "\"991231235958Z\""},
      {"record full", R.type, full, "{\"id\":7,\"name\":\"x\",\"count\":6,\"extra\":false,\"g1\":-1,\"g2\":true}"},
      {"record default", R.type, defaulted, "{\"id\":5}"},
      {"set", set, setV, "{\"a\":-3}"},
      {"choice", pick, pickI, "{\"i\":3}"},
      {"choice extension", pick, pickE, "{\"e\":\"ext\"}"},
      {"list", ints, two, "[1,2]"},
      {"empty list", ints, none, "[]"},
      {"implicit", implicitTag(3, BOOL()), Value::Bool(false), "false"},
      {"explicit", explicitTag(1, ints), two, "[1,2]"},
  };
  // A text that does not match is noted and the loop goes on, but a decoding error ends the whole
  // test, since there is then no value to compare. SCOPED_TRACE names the row in either case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(jerText(c.value, *c.type), c.text);
    Error err;
    Value back = jerDecode(c.text, *c.type, c.value.shape(), &err);
    ASSERT_FALSE(err) << err.Message();
    EXPECT_EQ(back, c.value);
    // Floating-point comparison treats -0.0 and 0.0 as equal, so a lost sign has to be looked for
    // separately.
    if (c.value.kind() == Kind::Float) {
      EXPECT_EQ(std::signbit(back.AsFloat()), std::signbit(c.value.AsFloat()));
    }
    // The indented form reads back the same.
    back = jerDecode(jerText(c.value, *c.type, false), *c.type, c.value.shape(), &err);
    // The same err serves both decodings, so it is tested again here before the second result is
    // used.
    ASSERT_FALSE(err) << err.Message();
    EXPECT_EQ(back, c.value);
  }
  // A decimal keeps all but one trailing zero of its digits (and reads back
  // as the same number with another exponent).
  EXPECT_EQ(jerText(decimal("1500", 0), *predefined::REAL()), "1.50E3");
  // The digits 100 lose one zero and become 10. With the point after the first digit that is 1.0,
  // and the exponent 2 still stands for the full number.
  EXPECT_EQ(jerText(decimal("100", 0), *predefined::REAL()), "1.0E2");
  // A component equal to its default is left out like an absent one.
  EXPECT_EQ(jerText(sparse, *R.type), "{\"id\":5}");
  // NaN, which equals nothing, comes back as NaN.
  EXPECT_EQ(jerText(real(NAN), *predefined::REAL()), "\"NaN\"");
  EXPECT_TRUE(std::isnan(jerDecode("\"NaN\"", *predefined::REAL(), shapes::Float64()).AsFloat()));
}

// Each level is indented by four blanks, and members and elements have lines of their own. The
// flags have no fixed size and so become an object that is laid out like any other.
TEST(JerCodec, IndentedLayout) {
  Shapes S;
  auto c = choice({{"a", INT()}, {"b", BOOL()}});
  auto type = composite<SequenceType>(
      {comp("id", INT()), comp("flags", BITS()), comp("items", listOf(INT())), comp("c", c), comp("e", listOf(INT()))});
  const Shape* cShape = S.Choice("C", {{"a", shapes::Int64()}, {"b", shapes::Bool()}});
  // The fields of the shape stand in the same order as the components of the type, and the values
  // below are set by that position.
  Value v(S.Record("T", {{"id", shapes::Int64()},
                         {"flags", shapes::BitString()},
                         {"items", S.SliceOf(shapes::Int64())},
                         {"c", cShape},
                         {"e", S.SliceOf(shapes::Int64())}}));
  v.Field(0).SetInt(5);
  // Five unused bits in one octet leave the first three, hence length 3 in the text.
  v.Field(1).AsBitString() = BitString{{0xA0}, 5};
  v.Field(2).AppendNew().SetInt(1);
  v.Field(2).AppendNew().SetInt(2);
  // Nothing is appended to e after this, which shows that an empty list stays on one line as []
  // and does not open a level.
  v.Field(3).Choose(1).SetBool(true);
  EXPECT_EQ(jerText(v, *type, false),
            "{\n"
            "    \"id\": 5,\n"
            "    \"flags\": {\n"
            "        \"value\": \"A0\",\n"
            "        \"length\": 3\n"
            "    },\n"
            "    \"items\": [\n"
            "        1,\n"
            "        2\n"
            "    ],\n"
            "    \"c\": {\n"
            "        \"b\": true\n"
            "    },\n"
            "    \"e\": []\n"
            "}");
}

TEST(JerCodec, DecodingAcceptsWhatOtherWritersWrite) {
  RecordFixture R;
  // Members in any order, white space anywhere, members of a later version
  // of the extensible type, DEFAULT restored and OPTIONAL left null.
  Error err;
  // The member "later" is not in the type and must be passed over together with its nested array
  // and object. It comes first, so the known members after it also show that reading resumes at
  // the right place. An INTEGER of -0 is plain 0.
  Value v = jerDecode(" {\"later\": [1, {}], \"g2\" : true,\n\t\"id\": -0 } ", *R.type, R.shape, &err);
  ASSERT_FALSE(err) << err.Message();
  Value want = R.make(0);
  // The text has no "count", so the decoder must fill in its default of 5. The missing name and
  // extra stay null, as they are in the value from make.
  want.Field(2).New().SetInt(5);
  want.Field(5).New().SetBool(true);
  EXPECT_EQ(v, want);

  // Hex digits of either case, with white space between them; numbers in
  // every JSON form for REAL.
  EXPECT_EQ(jerDecode("\"0a fF\"", *OCTETS(), shapes::OctetString()), Value::Bytes({0x0A, 0xFF}));
  // Lower-case digits give the same twelve bits as the upper-case text that the encoder writes.
  EXPECT_EQ(jerDecode("\"fff0\"", *BITS(12, 12), shapes::BitString()), bits({0xFF, 0xF0}, 4));
  // The length may come before the value. Of the eight bits in ff the first three count and the
  // others are cleared: 11111111 becomes 11100000, or 0xE0 with 5 unused.
  EXPECT_EQ(jerDecode("{\"length\":3,\"value\":\"ff\"}", *BITS(), shapes::BitString()), bits({0xE0}, 5));
  // Sixteen bits are given for a size of twelve. The last four are padding and are cleared, so
  // FFFF reads as FFF0.
  EXPECT_EQ(jerDecode("\"FFFF\"", *BITS(12, 12), shapes::BitString()), bits({0xFF, 0xF0}, 4));
  // All four texts mean 1.5, which a double holds exactly, so the comparison allows no rounding
  // error.
  for (const char* text : {"150e-2", "1.5", "0.015E+2", "1.5E0"})
    EXPECT_EQ(jerDecode(text, *predefined::REAL(), shapes::Float64()).AsFloat(), 1.5) << text;
  // The sign bit is examined because -0.0 compares equal to 0.0. A REAL keeps the sign that the
  // INTEGER above drops.
  EXPECT_TRUE(std::signbit(jerDecode("-0", *predefined::REAL(), shapes::Float64()).AsFloat()));
  // A decimal target keeps the digits and the exponent as written, without a detour through
  // binary.
  EXPECT_EQ(jerDecode("125e-2", *predefined::REAL(), shapes::Decimal()), decimal("125", -2));
  // White space around the arcs and dots is skipped. An arc left with no digits is still an error,
  // as the next test shows.
  EXPECT_EQ(jerDecode("\" 1. 2 .840 \"", *predefined::OBJECT_IDENTIFIER(), shapes::ObjectId()),
            Value::Oid({1, 2, 840}));
  // A NULL component is a JSON null.
  auto withNull = composite<SequenceType>({comp("n", predefined::NULL_TYPE())});
  // The empty string from jerDecodeError means that decoding succeeded. Here null is the value of
  // the component itself; for an absent OPTIONAL of another type it is refused, as in the row
  // "optional null" below.
  EXPECT_EQ(jerDecodeError("{\"n\":null}", *withNull, R.S.Record("N", {{"n", shapes::Null()}})), "");
}

// Rows with an empty error must decode. They sit beside the refused ones to mark the exact border,
// as with 18446744073709551615 and the number after it for uint64.
TEST(JerCodec, DecodingRefusesWhatCannotBeRead) {
  RecordFixture R;
  auto pick = choice({{"a", INT()}, {"b", BOOL()}});
  const Shape* pickShape = R.S.Choice("P", {{"a", shapes::Int64()}, {"b", shapes::Bool()}});
  // This SEQUENCE has no extension marker, so an unknown member is an error here, while the Record
  // of the fixture skips it.
  auto plain = composite<SequenceType>({comp("a", INT()), comp("b", BOOL(), true)});
  const Shape* plainShape = R.S.Record("Q", {{"a", shapes::Int64()}, {"b", R.S.PointerTo(shapes::Bool())}});
  // That makes 1048576 digits. BigInt and Decimal targets must refuse them for their length, and a
  // 64-bit float because the number is out of range.
  const std::string megabyte(1 << 20, '7');
  // Some rows depend on arithmetic. Twelve bits fill two octets, so four hex digits are needed and
  // FFF is too short although it has twelve bits. The length 9223372036854775807 is the largest
  // int64, and adding 7 to round it up to octets would overflow. 1e39 fits a double but not a
  // 32-bit float, whose largest value is about 3.4e38. List indexes and offsets in the messages
  // count from zero: in "1 {}" the extra text begins at offset 2.
  const struct {
    const char* what;
    TypePtr type;
    const Shape* shape;
    std::string text;
    std::string error;  // a part of the message
  } cases[] = {
      // Integers are read by the target's width and sign, never cut.
      {"uint64 max", INT(), shapes::Uint64(), "18446744073709551615", ""},
      {"uint64 + 1", INT(), shapes::Uint64(), "18446744073709551616", "does not fit uint64"},
      {"-1 unsigned", INT(), shapes::Uint32(), "-1", "does not fit uint32"},
      {"-0 unsigned", INT(), shapes::Uint8(), "-0", ""},
      {"300 in 8 bits", INT(), shapes::Uint8(), "300", "does not fit uint8"},
      {"128 in int8", INT(), shapes::Int8(), "128", "does not fit int8"},
      {"-129 in int8", INT(), shapes::Int8(), "-129", "does not fit int8"},
      {"int64 + 1", INT(), shapes::Int64(), "9223372036854775808", "does not fit int64"},
      {"big int64 + 1", INT(), shapes::BigInt(), "9223372036854775808", ""},
      {"fraction", INT(), shapes::Int64(), "12.0", "invalid integer 12.0"},
      {"exponent", INT(), shapes::BigInt(), "1e2", "invalid integer 1e2"},
      {"string", INT(), shapes::Int64(), "\"1\"", "Expected JSON number"},
      {"megabyte of digits", INT(), shapes::BigInt(), megabyte, "digits is longer than"},
      // REAL: the special values are exactly these strings.
      {"Infinity", predefined::REAL(), shapes::Float64(), "\"Infinity\"", "Invalid REAL value: Infinity"},
      {"-TEXT", predefined::REAL(), shapes::Float64(), "\"-TEXT\"", "Invalid REAL value: -TEXT"},
      {"inf", predefined::REAL(), shapes::Float64(), "\"inf\"", "Invalid REAL value: inf"},
      {"real true", predefined::REAL(), shapes::Float64(), "true", "Expected JSON number or string"},
      {"beyond 64 bits", predefined::REAL(), shapes::Float64(), "1e400", "out of the range"},
      {"beyond 32 bits", predefined::REAL(), shapes::Float32(), "1e39", "out of the range of a 32-bit"},
      {"decimal NaN", predefined::REAL(), shapes::Decimal(), "\"NaN\"", "cannot hold NaN"},
      {"megabyte decimal", predefined::REAL(), shapes::Decimal(), megabyte, "is longer than"},
      {"megabyte float", predefined::REAL(), shapes::Float64(), megabyte, "out of the range"},
      // BIT STRING and OCTET STRING.
      {"fixed bits short", BITS(12, 12), shapes::BitString(), "\"FFF\"", "Invalid BIT STRING hex length: FFF"},
      {"negative length", BITS(), shapes::BitString(), "{\"value\":\"\",\"length\":-1}",
       "Invalid BIT STRING length: -1"},
      {"huge length", BITS(), shapes::BitString(), "{\"value\":\"00\",\"length\":9223372036854775807}",
       "Invalid BIT STRING hex length"},
      {"length beyond 64 bits", BITS(), shapes::BitString(), "{\"value\":\"\",\"length\":1e30}", "invalid integer"},
      {"no value", BITS(), shapes::BitString(), "{\"length\":0}", "Expected 'value' in BIT STRING object"},
      {"no length", BITS(), shapes::BitString(), "{\"value\":\"\"}", "Expected 'length' in BIT STRING object"},
      {"odd hex", OCTETS(), shapes::OctetString(), "\"abc\"", "Invalid hstring: abc"},
      {"not hex", OCTETS(), shapes::OctetString(), "\"zz\"", "Invalid hex digit"},
      // Object identifiers: unsigned arcs, none empty.
      {"empty arc", predefined::OBJECT_IDENTIFIER(), shapes::ObjectId(), "\"1..2\"", "arc"},
      {"trailing dot", predefined::OBJECT_IDENTIFIER(), shapes::ObjectId(), "\"1.2.\"", "arc"},
      {"negative arc", predefined::OBJECT_IDENTIFIER(), shapes::ObjectId(), "\"1.-2\"", "arc"},
      {"empty oid", predefined::OBJECT_IDENTIFIER(), shapes::ObjectId(), "\"\"", "arc"},
      {"letter in an arc", predefined::OBJECT_IDENTIFIER(), shapes::ObjectId(), "\"1.2x\"", "arc"},
      // Records and choices.
      {"missing", R.type, R.shape, "{\"name\":\"x\"}", "Missing component: id"},
      {"optional null", plain, plainShape, "{\"a\":1,\"b\":null}", "Expected JSON boolean"},
      {"unknown member", plain, plainShape, "{\"a\":1,\"c\":2}", "Unknown member \"c\""},
      {"duplicate alternative", pick, pickShape, "{\"b\":true,\"b\":false}", "Duplicate member name \"b\""},
      {"no alternative", pick, pickShape, "{}", "Expected JSON object with one CHOICE alternative"},
      {"two alternatives", pick, pickShape, "{\"a\":1,\"b\":true}", "Expected JSON object with one CHOICE alternative"},
      {"unknown alternative", pick, pickShape, "{\"c\":1}", "No such alternative: c"},
      {"choice into an interface", pick, shapes::Any(), "{\"a\":1}", "cannot decode a CHOICE"},
      {"null element", listOf(INT()), R.S.SliceOf(shapes::Int64()), "[1,null]", "list index 1: Expected JSON number"},
      {"trailing text", INT(), shapes::Int64(), "1 {}", "Unexpected content at JSON offset 2"},
      {"enumerated", enumerated({{"red", 0}}), shapes::Enumerated(), "\"Red\"", "Invalid ENUMERATED name: Red"},
  };
  // An empty expected message is compared exactly, because searching for an empty string would
  // succeed in any result and hide a failure.
  for (const auto& c : cases) {
    const std::string got = jerDecodeError(c.text, *c.type, c.shape);
    if (c.error.empty())
      EXPECT_EQ(got, "") << c.what;
    else
      EXPECT_NE(got.find(c.error), std::string::npos) << c.what << ": " << got;
  }
}

// jerText gives back the error within its result, so each row looks for its message in the
// returned text. As above, the loop uses EXPECT and runs through every row.
TEST(JerCodec, EncodingRefusesValuesItCannotWrite) {
  Shapes S;
  // The elements are pointers so that one of them can be null. A list has no way to leave out an
  // element, so the encoder must report it by its index.
  Value holey(S.SliceOf(S.PointerTo(shapes::Int64())));
  holey.AppendNew().New().SetInt(1);
  holey.AppendNew();  // a null element
  // The octet 0xC0 cannot begin a character in UTF-8, and it stands at octet 1 counting from zero.
  // Nine unused bits are more than the single octet holds, so that bit string has no valid length.
  const struct {
    const char* what;
    TypePtr type;
    Value value;
    std::string error;
  } cases[] = {
      {"fixed size", BITS(12, 12), bits({0xFF}, 0), "BIT STRING of 8 bits for a type of fixed size 12"},
      {"null element", listOf(INT()), holey, "list element 1 is null"},
      {"invalid UTF-8", UTF8(), Value::Text("a\xC0\xAF"), "invalid UTF-8 at octet 1"},
      {"no enumerator", enumerated({{"red", 0}}), Value::Enum(3), "Invalid ENUMERATED value: 3"},
      {"wrong shape", BOOL(), Value::Int(1), "cannot encode a value of shape int64 as BOOLEAN"},
      {"unused bits", BITS(), bits({0xFF}, 9), "9 unused bits"},
  };
  for (const auto& c : cases) {
    const std::string got = jerText(c.value, *c.type);
    EXPECT_NE(got.find(c.error), std::string::npos) << c.what << ": " << got;
  }
}

TEST(JerCodec, WrappersOpenTypesAndContainedValues) {
  Shapes S;
  // P ::= SEQUENCE { a INTEGER, b BOOLEAN }
  auto pair = composite<SequenceType>({comp("a", INT()), comp("b", BOOL())});
  const Shape* pairShape = S.Record("P", {{"a", shapes::Int64()}, {"b", shapes::Bool()}});
  Value p(pairShape);
  p.Field(0).SetInt(-7);
  p.Field(1).SetBool(true);
  const std::string text = R"({"a":-7,"b":true})";

  // A wrapper captured under DER is written as its value.
  ByteBuffer der(0, DER);
  // One trace stack serves the writer and the reader; they run one after the other.
  TraceStack stack;
  BerCodec ber(der, &stack, false, codings());
  ASSERT_FALSE(ber.encode(p, pair.get()));
  // Position marks how far the writer got, so the reader is given the octets written and no more
  // of the buffer.
  ByteBuffer in(OctetString(der.data(), der.data() + der.Position), DER);
  BerCodec reader(in, &stack, false, codings());
  // The wrapper shape makes the decoder keep the encoded value instead of building a P. Writing it
  // as JER therefore needs the type, by which the DER is read again.
  Value captured(shapes::Wrapper());
  ASSERT_FALSE(reader.decode(captured, pair.get()));
  EXPECT_EQ(jerText(captured, *pair), text);

  // A JER capture holds the value's JER; written again it gives the value.
  Error err;
  // The members come in reverse order and with blanks, yet the text written below has the type's
  // order and no blanks. This shows that the captured octets are read and written anew, not
  // copied.
  Value wrapper = jerDecode("{ \"b\": true, \"a\": -7 }", *pair, shapes::Wrapper(), &err);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(wrapper.AsWrapper().Rules, JER);
  EXPECT_EQ(jerText(wrapper, *pair), text);
  // Octets that are no JER of the type are refused, never written as they are.
  Value junk = Value::OfWrapper(Wrapper{OctetString{'[', '1', ']'}, JER, nullptr});
  // The junk [1] is well-formed JSON, so checking the syntax alone would not stop it. It fails
  // because a SEQUENCE needs an object.
  EXPECT_NE(jerText(junk, *pair).find("ERR: Expected JSON object"), std::string::npos);

  // CONTAINING: the contained value as JSON; a target that keeps octets
  // takes them from a hex string.
  auto holder = containing(OCTETS(), pair);
  // The value's shape decides the form: a P is written as an object, and a value of octets, as
  // below, as a hex string.
  EXPECT_EQ(jerText(p, *holder), text);
  EXPECT_EQ(jerDecode(text, *holder, pairShape), p);
  // 30 00 is an empty SEQUENCE in BER, without the a and b that P requires. It is written all the
  // same, so the octets are not checked against the contained type.
  EXPECT_EQ(jerText(Value::Bytes({0x30, 0x00}), *holder), "\"3000\"");
  EXPECT_EQ(jerDecode("\"3000\"", *holder, shapes::OctetString()), Value::Bytes({0x30, 0x00}));

  // An open type without a table keeps its value's octets, as hex.
  auto open = make<TableConstraintOpenType>();
  // The shape for an open type is a record with a field named _RawData, a pointer that New() must
  // fill before octets can be set.
  const Shape* openShape = S.Record("Open", {{"_RawData", S.PointerTo(shapes::OctetString())}});
  Value raw(openShape);
  raw.Field(0).New().SetBytes({0x01, 0x02});
  EXPECT_EQ(jerText(raw, *open), "\"0102\"");
  EXPECT_EQ(jerDecode("\"0102\"", *open, openShape), raw);
}

TEST(JerCodec, NumbersIgnoreTheLocale) {
  const char* old = std::setlocale(LC_ALL, nullptr);
  // The string from setlocale may be overwritten by the next call, so it is copied before the loop
  // changes the locale.
  const std::string saved = old ? old : "C";
  bool comma = false;
  // Systems spell the same locale in different ways, so both spellings are tried and the first
  // that is installed stays set.
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"})
    if (std::setlocale(LC_ALL, name)) {
      comma = true;
      break;
    }
  // A setlocale call that fails leaves the locale as it was, so skipping here has nothing to
  // restore.
  if (!comma) GTEST_SKIP() << "no locale with a decimal comma is installed";
  const std::string text = jerText(real(1.5), *predefined::REAL());
  // A conversion that follows the locale would stop at the point, which is no decimal mark there,
  // and read 2.25 as 2.
  const double back = jerDecode("2.25", *predefined::REAL(), shapes::Float64()).AsFloat();
  // The locale belongs to the whole process. It is restored before the results are checked, so
  // that neither a failure message nor a later test runs under the changed one.
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_EQ(text, "1.5E0");
  EXPECT_EQ(back, 2.25);
}

TEST(JerCodec, NestingIsBoundedBothWays) {
  // Node ::= SEQUENCE { next Node OPTIONAL }, nested far deeper than the limit.
  Shapes S;
  // The record is made without fields first, because its one field has to point back to the record
  // itself.
  Shape* node = S.Record("Node");
  node->fields = {{"next", S.PointerTo(node)}};
  auto type = make<SequenceType>();
  type->RootComponents = {comp("next", type, true)};
  // The component refers to the type that holds it, so it is added after the type exists, and the
  // derived fields are computed once the component is in place.
  updateDerivedFields(*type);
  Value v(node);
  Value* at = &v;
  // Each step creates the next node inside the current one and moves the pointer down to it. The
  // last node has a null next.
  for (int i = 0; i < kMaxNestingDepth + 10; ++i) at = &at->Field(0).New();
  EXPECT_NE(jerText(v, *type).find("nesting deeper than"), std::string::npos);

  std::string text;
  // Every opening gets its closing brace, so the text is valid JSON and depth is the reason for
  // the error. With two levels it would be {"next":{"next":{}}}.
  for (int i = 0; i < kMaxNestingDepth + 10; ++i) text += "{\"next\":";
  text += "{}" + std::string(kMaxNestingDepth + 10, '}');
  EXPECT_NE(jerDecodeError(text, *type, node).find("nesting deeper than"), std::string::npos);
  // While the type holds a shared pointer to itself its count cannot reach zero and it would never
  // be freed. This comes last because both checks above still use the component.
  type->RootComponents.clear();  // break the cycle of shared pointers
}

}  // namespace
}  // namespace tessel
