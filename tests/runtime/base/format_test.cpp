/*
 * Checks the formatter sprintf, which returns its text as a string and reports bad arguments
 * inside that text. Each test builds a table of results and expected literals, which expectAll
 * compares row by row. The tables go from plain numbers and texts through argument errors and
 * quoting to the runtime's own values, errors and type descriptors.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "runtime/base/format.hpp"
#include "runtime/model/integer.hpp"

namespace tessel {
namespace {

// A descriptor with a class name and a display name, as %T and %v see it.
class FakeType : public AsnType {
 public:
  FakeType(const char* cls, std::string display) : cls_(cls), display_(std::move(display)) {}
  bool MatchTag(std::int64_t) const override { return false; }
  std::int64_t Tag(const Value&) const override { return 0; }
  std::uint8_t TypeId() const override { return 2; }
  // An empty display name makes %v and %s fall back to the class name with a "*runtime." prefix.
  std::string String() const override { return display_; }
  const char* ClassName() const override { return cls_; }

 private:
  // The pointer is kept, not the text, so the string must outlive the object; the literals passed
  // here do.
  const char* cls_;
  std::string display_;
};

// The formatting runs while the table is being built, so got already holds the finished text.
struct Case {
  std::string got;
  const char* want;
};

void expectAll(const std::vector<Case>& cases) {
  // Rows have no names, so a failure reports the index, counted from zero.
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(cases[i].got, cases[i].want) << "case " << i;
}

TEST(FormatTest, NumbersAndTexts) {
  const std::string text = "abc";
  // The smallest int64 and the largest uint64 both print exactly, so neither sign nor width may be
  // lost on the way. A uint8_t prints as a number, not as a character.
  expectAll({
      {sprintf("%d", 0), "0"},
      {sprintf("%d|%d", -42, std::numeric_limits<std::int64_t>::min()),
       "-42|-9223372036854775808"},
      {sprintf("%d", std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
      {sprintf("%d", std::uint8_t{200}), "200"},
      {sprintf("%s/%s/%s", "lit", text, std::string_view("view")), "lit/abc/view"},
      {sprintf("%s", static_cast<const char*>(nullptr)), "<nil>"},
      {sprintf("%v %v %s", 7, true, 1.5), "7 true 1.5"},
      {sprintf("list index %d: %s", 3, ""), "list index 3: "},
  });
}

TEST(FormatTest, PercentMissingAndBadArguments) {
  // A missing argument or one of the wrong type leaves a marker that names the verb, and
  // formatting goes on. Surplus arguments are ignored, and a lone percent sign at the end is kept.
  expectAll({
      {sprintf("100%%"), "100%"},
      {sprintf("%d%% of %d", 5, 10), "5% of 10"},
      {sprintf("ends in %"), "ends in %"},
      {sprintf("%d and %s", 1), "1 and %!s(MISSING)"},
      {sprintf("%q"), "%!q(MISSING)"},
      {sprintf("%d", "x"), "%!d(BADARG)"},
      {sprintf("%q", 5), "%!q(BADARG)"},
      {sprintf("%x %d", 1, 2), "%!x(BADARG) 2"},  // a bad verb still uses up its argument
      {sprintf("no verbs", 1), "no verbs"},
  });
}

TEST(FormatTest, QuoteEscapes) {
  // The string with \x00 needs its explicit length 4, since it would otherwise end at its first
  // octet. Octets that do not form valid UTF-8 are escaped one by one, so "\xC3(x" loses only its
  // first octet to an escape and keeps "(x".
  expectAll({
      {sprintf("%q", ""), "\"\""},
      {sprintf("%q", "a\"b\\c"), "\"a\\\"b\\\\c\""},
      {sprintf("%q", "\n\r\t\a\b\f\v"), "\"\\n\\r\\t\\a\\b\\f\\v\""},
      {sprintf("%q", std::string("\x00\x01\x1f\x7f", 4)), "\"\\x00\\x01\\x1f\\x7f\""},
      // Well-formed UTF-8 of 2, 3 and 4 octets is kept.
      {sprintf("%q", "caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80"),
       "\"caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80\""},
      {sprintf("%q", "\xC2\xA0|\xC2\x85"), "\"\xC2\xA0|\\u0085\""},  // C1 control escaped
      // Stray, truncated, overlong, surrogate and out-of-range sequences.
      {sprintf("%q", "\xFF"), "\"\\xff\""},
      {sprintf("%q", "a\xC3"), "\"a\\xc3\""},
      {sprintf("%q", "\xE6\x97"), "\"\\xe6\\x97\""},
      {sprintf("%q", "\xC0\x80"), "\"\\xc0\\x80\""},
      {sprintf("%q", "\xE0\x80\x80"), "\"\\xe0\\x80\\x80\""},
      {sprintf("%q", "\xED\xA0\x80"), "\"\\xed\\xa0\\x80\""},
      {sprintf("%q", "\xF4\x90\x80\x80"), "\"\\xf4\\x90\\x80\\x80\""},
      {sprintf("%q", "\xC3(x"), "\"\\xc3(x\""},
      {sprintf("%q", Value::Text("v\"")), "\"v\\\"\""},
      {sprintf("%q", Error("bad \"x\"")), "\"bad \\\"x\\\"\""},
  });
}

TEST(FormatTest, ValuesWithV) {
  // This variable does not hide the namespace of the same name, because a name before :: is looked
  // up among namespaces and types only.
  Shapes shapes;
  const Shape* rec = shapes.Record("Rec", {{"flag", shapes::Bool()}, {"count", shapes::Int32()}});
  Value r(rec);
  r.Field(0).SetBool(true);
  r.Field(1).SetInt(-7);
  Value list(shapes.SliceOf(shapes::Int64()));
  list.Append(Value::Int(1));
  list.Append(Value::Int(2));
  // Never set, so it stays null and prints as <nil>, while ptr below prints the value it points
  // to.
  const Value nilPtr(shapes.PointerTo(rec));
  Value ptr(shapes.PointerTo(shapes::String()));
  ptr.Set(Value::Text("inner"));
  BitString bits;
  bits.SetBit(0, true);
  // Setting bit 2 extends the string to three bits with bit 1 left zero, which gives '101'B.
  bits.SetBit(2, true);
  const FakeType named("IntegerType", "INTEGER(0..7)"), anonymous("SequenceType", "");

  // A slice that was never appended to prints as <nil>, not as empty brackets. The big integer is
  // -2^70, beyond any 64-bit type.
  expectAll({
      {sprintf("%v", r), "{true -7}"},
      {sprintf("%v", list), "[1 2]"},
      {sprintf("%v", Value(shapes.SliceOf(shapes::Int64()))), "<nil>"},
      {sprintf("%v", nilPtr), "<nil>"},
      {sprintf("%v", ptr), "inner"},
      {sprintf("%v", Value::Bytes({0x0A, 0xFF})), "'0AFF'H"},
      {sprintf("%v", Value::Bits(bits)), "'101'B"},
      {sprintf("%v", Value::Big(BigInt("-1180591620717411303424"))), "-1180591620717411303424"},
      {sprintf("%v", Value::Uint(std::numeric_limits<std::uint64_t>::max())),
       "18446744073709551615"},
      {sprintf("%v %v", Value::Float(0.25), Value::Bool(false)), "0.25 false"},
      {sprintf("%v", Value::Oid({1, 2, 840})), "1.2.840"},
      {sprintf("%v", Value()), "<invalid Value>"},
      {sprintf("%v|%s", named, anonymous), "INTEGER(0..7)|*runtime.SequenceType"},
      {sprintf("%v", Error("boom")), "boom"},
      {sprintf("%v", Error()), "<nil>"},
  });
}

TEST(FormatTest, TypeNamesWithT) {
  Shapes shapes;
  const Shape* rec = shapes.Record("pkg.Rec", {{"a", shapes::Int64()}});
  const IntegerType integer;
  const AsnType* none = nullptr;
  // A Value reports the name of its shape, so Value::Int gives int64, while a plain C++ int gives
  // int. A descriptor gives the same name by reference and by pointer, and a null one gives <nil>.
  expectAll({
      {sprintf("%T", Value::Int(1)), "int64"},
      {sprintf("%T", Value(shapes::Int32())), "int32"},
      {sprintf("%T", Value(rec)), "pkg.Rec"},
      {sprintf("%T", Value(shapes.PointerTo(rec))), "*pkg.Rec"},
      {sprintf("%T", Value(shapes.SliceOf(shapes::OctetString()))), "[]tessel.OctetString"},
      {sprintf("%T", Value::Bits({})), "tessel.BitString"},
      {sprintf("%T", integer), "*runtime.IntegerType"},
      {sprintf("%T", &integer), "*runtime.IntegerType"},
      {sprintf("%T", none), "<nil>"},
      {sprintf("%T %T", 1, "s"), "int string"},
  });
}

}  // namespace
}  // namespace tessel
