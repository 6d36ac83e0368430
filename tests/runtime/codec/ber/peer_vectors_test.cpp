// BER and DER encodings made by independent implementations of X.690, for the
// schemas in tests/fixtures/ber. Each fixture type is built here as a
// descriptor (with the tags its module's tag environment gives it), each
// vector's value as a host value; the codec must write the recorded octets
// under BER and DER, read both back to the value, and read the other BER forms
// of BerForms.vectors (indefinite lengths, constructed strings, components out
// of order) to the same value.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "runtime/codec/ber/ber_test_util.hpp"
#include "runtime/model/descriptors.hpp"
#include "runtime/codec/peer_vectors_util.hpp"

namespace tessel {
namespace {

using namespace peertest;
using bertest::berDecode;
using bertest::berHex;

// "type <TAB> value <TAB> BER hex <TAB> DER hex".
struct Vector {
  // The members stand in the order of the file's columns, because readVectors fills them by
  // position. value holds the value's text as the file writes it; together with the type it is the
  // lookup key into the Catalog.
  std::string type, value, ber, der;
  // Where the vector stands in its file, for the trace of a failing check.
  int line = 0;
};

// Reads the four columns of one module's file. The module name is also the file's base name, so
// "BerSimple" reads BerSimple.vectors.
std::vector<Vector> readVectors(const std::string& module) {
  std::vector<Vector> out;
  for (const auto& l : readVectorLines(fixtureDir("ber") / (module + ".vectors"), 4))
    out.push_back({l.fields[0], l.fields[1], l.fields[2], l.fields[3], l.line});
  return out;
}

// "module <TAB> type <TAB> value <TAB> hex": forms that are only decoded.
struct Form {
  // Filled by position like Vector, but with the module as its first column, because one file
  // holds the forms of several modules.
  std::string module, type, value, hex;
  int line = 0;
};

std::vector<Form> readForms() {
  std::vector<Form> out;
  for (const auto& l : readVectorLines(fixtureDir("ber") / "BerForms.vectors", 4))
    out.push_back({l.fields[0], l.fields[1], l.fields[2], l.fields[3], l.line});
  return out;
}

// Each name does three jobs: base name of a .vectors file, parameter of one test instance, and
// first part of the Catalog's keys. A name added here needs a Catalog section that sets module_ to
// the same spelling, or each of its vectors fails for want of a host value.
const char* const kModules[] = {"BerSimple", "BerComposite", "BerPersonnel"};

// Tagged types: implicit [n] (the AUTOMATIC environment's component tags) and
// explicit [n].
TypePtr ctx(std::int64_t n, TypePtr t) { return tagged<ImplicitType>(TAG_CONTEXT, n, std::move(t)); }
// An explicit tag wraps the whole inner element and leaves its own tag in place: ctxExplicit(1,
// integer()) around 5 gives A1 03 02 01 05, where the implicit form gives 81 01 05.
TypePtr ctxExplicit(std::int64_t n, TypePtr t) { return tagged<ExplicitType>(TAG_CONTEXT, n, std::move(t)); }

std::shared_ptr<SetOfType> setOf(TypePtr elem) {
  auto t = make<SetOfType>();
  t->ComponentType = std::move(elem);
  return done(t);
}

TypePtr ia5() { return chars<IA5StringType>(std::nullopt, std::nullopt); }
TypePtr octetString() { return sized<OctetStringType>(std::nullopt, std::nullopt); }

// ---------------------------------------------------------------------------
// The cases: for every (type, value text) of the vector files, the type's
// descriptor, the host value to encode and the value decoding must give.

struct Case {
  // The pointer is shared with the Catalog's type table, so all cases of one type use the same
  // descriptor object.
  TypePtr type;
  Value value;
  Value decoded;  // what decoding yields (defaults filled in)
  Value derDecoded;  // what decoding the DER yields when it differs (SET OF sorted, times in UTC)
};

// Joins the texts of the vector files to host values. type() registers a descriptor under the
// current module, add() and its variants then attach values to it, and the tests look them up by
// module, type name and value text. It is filled in the constructor and only read afterwards.
class Catalog {
 public:
  Catalog() {
    addSimple();
    addComposite();
    // type() and add() build their keys from module_, so it has to be set before either is called.
    // addSimple and addComposite do the same on their first line.
    module_ = "BerPersonnel";
    Personnel p = personnelRecord(shapes_, false);
    type("PersonnelRecord", p.type);
    add("PersonnelRecord", "the X.690 Annex A record of John P Smith", std::move(p.value));
  }

  // Returns a pointer into the map, or nullptr when no case has this exact text. The match is by
  // characters, so a different blank or quote in the vector file counts as another value.
  const Case* find(const std::string& module, const std::string& type, const std::string& value) const {
    auto it = cases_.find(key(module, type, value));
    return it == cases_.end() ? nullptr : &it->second;
  }
  // Gives the keys in the map's sorted order, for the check that each case is used by some vector
  // or form.
  std::vector<std::string> keys() const {
    std::vector<std::string> out;
    for (const auto& [k, c] : cases_) out.push_back(k);
    return out;
  }
  // For example "BerSimple/Int/128". Types are kept under the shorter "BerSimple/Int".
  static std::string key(const std::string& module, const std::string& type, const std::string& value) {
    return module + "/" + type + "/" + value;
  }

 private:
  // For values that decode to what was encoded. The copy is taken before v is moved away, since a
  // single call may not both move and copy v.
  void add(const std::string& type, const std::string& text, Value v) {
    Value copy = v;
    add(type, text, std::move(v), std::move(copy));
  }
  // The type must already be registered: types_.at throws std::out_of_range for an unknown name. A
  // second add with the same text replaces the first case, and derDecoded starts out invalid,
  // which expectDecodes reads as "same as decoded".
  void add(const std::string& type, const std::string& text, Value v, Value decoded) {
    cases_[key(module_, type, text)] =
        Case{types_.at(module_ + "/" + type), std::move(v), std::move(decoded), {}};
  }
  // A SET OF value whose DER lists the elements sorted.
  void addSorted(const std::string& type, const std::string& text, Value v, Value sorted) {
    // add comes first because it writes a whole new Case and would wipe a derDecoded set earlier.
    // The unsorted v stays the value to encode and the one expected back from BER.
    add(type, text, std::move(v));
    cases_[key(module_, type, text)].derDecoded = std::move(sorted);
  }
  // A time with a UTC offset, whose DER holds the same instant in UTC.
  void addZoned(const std::string& type, const std::string& text, const Time& t) {
    // BER keeps the offset and so gives back t itself; DER gives back t.In(0). For 03:04:05 at
    // +0200 that is 01:04:05 in UTC.
    add(type, text, Value::OfTime(t));
    cases_[key(module_, type, text)].derDecoded = Value::OfTime(t.In(0));
  }
  void type(const std::string& name, TypePtr t) { types_[module_ + "/" + name] = std::move(t); }

  void addSimple();
  void addComposite();

  // Declared first and therefore destroyed last, after cases_, whose values are built on shape
  // pointers obtained from here.
  Shapes shapes_;
  std::string module_;
  std::map<std::string, TypePtr> types_;
  std::map<std::string, Case> cases_;
};

void Catalog::addSimple() {
  module_ = "BerSimple";
  type("Bool", simple(TypeClass::Boolean));
  type("Int", integer());
  type("Enum", enumerated({{"low", -2}, {"zero", 0}, {"high", 300}}));
  type("Nul", simple(TypeClass::Null));
  type("Real", done(make<RealType>()));
  type("Bits", sized<BitStringType>(std::nullopt, std::nullopt));
  auto flags = make<BitStringType>();
  // Named bits give positions, not a length: exec at 5 means that a value with exec set is at
  // least six bits long.
  flags->SetNamedBits({{"read", 0}, {"write", 1}, {"exec", 5}});
  type("Flags", done(flags));
  type("Octets", octetString());
  type("Oid", done(make<ObjectIdentifierType>()));
  type("Roid", done(make<RelativeOidType>()));
  type("Utf8", simple(TypeClass::UTF8String));
  type("Ia5", ia5());
  type("Printable", chars<PrintableStringType>(std::nullopt, std::nullopt));
  type("Visible", chars<VisibleStringType>(std::nullopt, std::nullopt));
  type("Numeric", chars<NumericStringType>(std::nullopt, std::nullopt));
  type("Bmp", chars<BMPStringType>(std::nullopt, std::nullopt));
  type("Universal", chars<UniversalStringType>(std::nullopt, std::nullopt));
  type("Utc", done(make<UTCTimeType>()));
  type("Gen", done(make<GeneralizedTimeType>()));
  type("Tagged", ctxExplicit(1, integer()));
  // The implicit tag replaces the INTEGER tag, so -1 becomes 45 01 FF with no 02 in it.
  type("AppImplicit", tagged<ImplicitType>(TAG_APPLICATION, 5, integer()));
  // Tag numbers from 31 up do not fit the identifier octet and follow in groups of seven bits. 200
  // is 1 * 128 + 72, so the tag is FF 81 48, and the BOOLEAN stands inside it.
  type("PrivHigh", tagged<ExplicitType>(TAG_PRIVATE, 200, simple(TypeClass::Boolean)));
  // 31 is the smallest number that needs the long tag form: 9F 1F, then the length and contents.
  type("CtxOctets", ctx(31, octetString()));

  add("Bool", "TRUE", Value::Bool(true));
  add("Bool", "FALSE", Value::Bool(false));
  // The numbers lie on both sides of the one-octet limit: 127 is 7F but 128 needs 00 80 to stay
  // positive, and -128 is 80 but -129 needs FF 7F.
  for (std::int64_t n : {0, 127, 128, -128, -129, 256}) add("Int", std::to_string(n), Value::Int(n));
  add("Int", "-9223372036854775808", Value::Int(std::numeric_limits<std::int64_t>::min()));
  add("Int", "9223372036854775807", Value::Int(std::numeric_limits<std::int64_t>::max()));
  // Beyond the signed 64-bit range, hence an unsigned host value. Its contents take nine octets, a
  // leading 00 and eight FF.
  add("Int", "18446744073709551615", Value::Uint(std::numeric_limits<std::uint64_t>::max()));
  // Neither number fits 64 bits, signed or unsigned, so the host value is a BigInt made from the
  // same decimal text that serves as the key.
  for (const char* big : {"123456789012345678901234567890", "-123456789012345678901234567890"})
    add("Int", big, Value::Big(BigInt(big)));

  const Shape* enumShape = shapes_.Enumerated("BerSimple.Enum");
  // The last argument is the enumerator's position in ascending order of number: -2, 0 and 300
  // stand at 0, 1 and 2.
  add("Enum", "low", enumValue(enumShape, -2, 0));
  add("Enum", "zero", enumValue(enumShape, 0, 1));
  add("Enum", "high", enumValue(enumShape, 300, 2));
  add("Nul", "NULL", Value::NullValue());

  add("Real", "0", Value::Float(0.0));
  // Minus zero has an encoding of its own, the single contents octet 43, while plus zero has empty
  // contents.
  add("Real", "-0", Value::Float(-0.0));
  add("Real", "PLUS-INFINITY", Value::Float(std::numeric_limits<double>::infinity()));
  add("Real", "MINUS-INFINITY", Value::Float(-std::numeric_limits<double>::infinity()));
  for (double d : {1.0, 0.5, -2.0, 3.0, 0.1, 12.5}) {
    // Rebuilds the text of the vector file. std::to_string gives six decimals, so 12.5 is
    // "12.500000" and loses its zeros to become "12.5", while 1.0 shrinks to "1." and gets one
    // zero back. The decimal point guarantees that find_last_not_of finds something.
    std::string text = std::to_string(d);
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text += '0';
    add("Real", text, Value::Float(d));
  }
  // 125 * 10^-1, the same number as the double 12.5 above but held as a decimal. The suffix in the
  // text keeps the two cases under separate keys.
  add("Real", "12.5 (decimal)", Value::OfDecimal(Decimal{BigInt(125), -1}));

  add("Bits", "''B", bitsFromBinary(""));
  add("Bits", "'1'B", bitsFromBinary("1"));
  add("Bits", "'1000000001'B", bitsFromBinary("1000000001"));
  add("Bits", "'DEADBEEF'H", bitsFromHex("DEADBEEF"));
  add("Flags", "{ read }", bitsFromBinary("1"));
  // Bits 0 and 5 set give 100001: six bits, so the last octet has two unused bits and the element
  // is 03 02 02 84.
  add("Flags", "{ read, exec }", bitsFromBinary("100001"));
  add("Flags", "{}", bitsFromBinary(""));
  add("Octets", "''H", octets(""));
  add("Octets", "'0102FF'H", octets("0102FF"));

  add("Oid", "{ 1 2 840 113549 }", Value::Oid({1, 2, 840, 113549}));
  add("Oid", "{ 2 5 4 0 }", Value::Oid({2, 5, 4, 0}));
  // The first two arcs share one subidentifier, 40 * 2 + 100 = 180, which is over 127 and takes
  // two octets, 81 34.
  add("Oid", "{ 2 100 3 }", Value::Oid({2, 100, 3}));
  add("Oid", "{ 0 39 }", Value::Oid({0, 39}));
  // A relative identifier has no merged first pair: 8571 = 66 * 128 + 123 is written as it stands,
  // C2 7B.
  add("Roid", "{ 8571 3 2 }", Value::Oid({8571, 3, 2}));
  add("Roid", "{ 0 }", Value::Oid({0}));

  add("Utf8", "\"\"", Value::Text(""));
  // The doubled backslashes keep the escapes as plain characters in the key, as the vector file
  // spells them; the host value holds the UTF-8 octets of the characters.
  add("Utf8", "\"h\\u00E9\\u20AC\"", Value::Text("h\xC3\xA9\xE2\x82\xAC"));
  add("Ia5", "\"Hi!\"", Value::Text("Hi!"));
  add("Printable", "\"A-Z 09\"", Value::Text("A-Z 09"));
  add("Visible", "\"Director\"", Value::Text("Director"));
  add("Numeric", "\"0 9\"", Value::Text("0 9"));
  add("Bmp", "\"H\\u20AC\"", Value::Text("H\xE2\x82\xAC"));
  add("Bmp", "\"\\u03A9mega \\u20AC\"", Value::Text("\xCE\xA9mega \xE2\x82\xAC"));
  add("Universal", "\"A\\u{1F600}\"", Value::Text("A\xF0\x9F\x98\x80"));

  add("Utc", "991231235959Z", Value::OfTime(Time::FromCivil(1999, 12, 31, 23, 59, 59)));
  add("Gen", "19710917000000Z", Value::OfTime(Time::FromCivil(1971, 9, 17, 0, 0, 0)));
  add("Gen", "20240229093000.25Z", Value::OfTime(Time::FromCivil(2024, 2, 29, 9, 30, 0, 250000000)));
  addZoned("Utc", "240102030405+0200", Time::FromCivil(2024, 1, 2, 3, 4, 5, 0, 7200));
  addZoned("Gen", "20240102030405.25+0200", Time::FromCivil(2024, 1, 2, 3, 4, 5, 250000000, 7200));
  // The offset of -5400 seconds pushes the UTC instant over midnight to 2000-01-01 01:00:15, so
  // the DER changes day, month and year.
  addZoned("Gen", "19991231233015-0130", Time::FromCivil(1999, 12, 31, 23, 30, 15, 0, -5400));

  add("Tagged", "5", Value::Int(5));
  add("AppImplicit", "-1", Value::Int(-1));
  add("PrivHigh", "TRUE", Value::Bool(true));
  add("CtxOctets", "'CAFE'H", octets("CAFE"));
}

void Catalog::addComposite() {
  module_ = "BerComposite";
  Shapes& s = shapes_;
  // A pointer shape stands for a component that may be absent: the field stays empty until New()
  // creates its target, which is then set.
  const Shape* optInt = s.PointerTo(shapes::Int64());
  const Shape* optBool = s.PointerTo(shapes::Bool());
  const Shape* optText = s.PointerTo(shapes::String());

  // Pair ::= SEQUENCE { a [0] BOOLEAN, b [1] INTEGER OPTIONAL }
  type("Pair", composite<SequenceType>({comp("a", ctx(0, simple(TypeClass::Boolean))),
                                        comp("b", ctx(1, integer()), true)}));
  const Shape* pairShape = s.Record("Pair", {{"a", shapes::Bool()}, {"b", optInt}});
  {
    Value v(pairShape);
    v.Field(0).SetBool(true);
    add("Pair", "{ a TRUE }", v);
    Value w(pairShape);
    w.Field(0).SetBool(false);
    w.Field(1).New().SetInt(-6);
    add("Pair", "{ a FALSE, b -6 }", w);
  }

  // Rec: count DEFAULT 10 (01 0A in unaligned PER); after the extension
  // marker extra [3], the group [[ x [4], y [5] ]] and tail [6].
  auto group = std::make_shared<ExtensionAdditionGroup>();
  group->ExtensionAdditionTypes = {addition("x", ctx(4, integer()), 4, true),
                                   addition("y", ctx(5, simple(TypeClass::Boolean)), 5)};
  // The group is put together by hand, so its derived data is computed here, after its member list
  // is set and before Rec takes it in.
  group->updateDerived();
  type("Rec", composite<SequenceType>(
                  {comp("flag", ctx(0, simple(TypeClass::Boolean))),
                   comp("count", ctx(1, integer()), false, OctetString{0x01, 0x0A}),
                   comp("note", ctx(2, ia5()), true)},
                  true,
                  {addition("extra", ctx(3, ia5()), 3), group,
                   addition("tail", ctx(6, simple(TypeClass::Null)), 6, true)}));
  const Shape* recShape = s.Record("Rec", {{"flag", shapes::Bool()},
                                           {"count", optInt},
                                           {"note", optText},
                                           {"extra", optText},
                                           {"x", optInt},
                                           {"y", optBool},
                                           {"tail", s.PointerTo(shapes::Null())}});
  // Sets what each Rec value must have: flag, extra, and y, the mandatory member of the group. The
  // optional components and count stay absent until the caller adds them.
  auto rec = [&](bool flag, const char* extra, bool y) {
    Value v(recShape);
    v.Field("flag").SetBool(flag);
    v.Field("extra").New().SetString(extra);
    v.Field("y").New().SetBool(y);
    return v;
  };
  // Takes and returns the value by copy, so add(v, withCount(v, 10)) encodes a record without
  // count and expects one with it.
  auto withCount = [](Value v, std::int64_t count) {
    v.Field("count").New().SetInt(count);
    return v;
  };
  {
    Value v = rec(true, "x", true);
    // count is absent in the host value and comes back as 10, because decoding fills in the
    // default.
    add("Rec", "{ flag TRUE, extra \"x\", y TRUE }", v, withCount(v, 10));

    Value all = rec(false, "ok", false);
    // An empty string that is present, as opposed to a note that is absent.
    all.Field("note").New().SetString("");
    all.Field("x").New().SetInt(2);
    // A NULL carries no contents, so creating the target is all there is to set.
    all.Field("tail").New();
    add("Rec", "{ flag FALSE, note \"\", extra \"ok\", x 2, y FALSE, tail NULL }", all, withCount(all, 10));

    // Here the host value holds the default itself. DER leaves out a component equal to its
    // default, yet decoding yields count 10 either way.
    add("Rec", "{ flag TRUE, count 10, extra \"e\", y FALSE }", withCount(rec(true, "e", false), 10));

    Value note = withCount(rec(false, "e", true), 200);
    note.Field("note").New().SetString("ab");
    add("Rec", "{ flag FALSE, count 200, note \"ab\", extra \"e\", y TRUE }", note);

    // The default written out, as BER allows.
    Value e = rec(true, "e", true);
    add("Rec", "{ flag TRUE, extra \"e\", y TRUE }", e, withCount(e, 10));
  }

  // Plain keeps the UNIVERSAL tags: [UNIVERSAL 2] IMPLICIT INTEGER is INTEGER.
  type("Plain", composite<SequenceType>({comp("i", integer()), comp("s", ia5())}));
  {
    Value v(s.Record("Plain", {{"i", shapes::Int64()}, {"s", shapes::String()}}));
    v.Field(0).SetInt(7);
    v.Field(1).SetString("s");
    add("Plain", "{ i 7, s \"s\" }", v);
  }

  auto alt = choice({{"small", ctx(0, integer())},
                     {"flag", ctx(1, simple(TypeClass::Boolean))},
                     {"text", ctx(2, ia5())}},
                    Alternatives{{"raw", ctx(3, octetString())}});
  type("Alt", alt);
  const Shape* altShape = s.Choice("Alt", {{"small", shapes::Int64()},
                                           {"flag", shapes::Bool()},
                                           {"text", shapes::String()},
                                           {"raw", shapes::OctetString()}});
  // Choose selects the alternative by name and returns its slot, into which the chosen value is
  // moved.
  auto altValue = [&](const char* name, Value chosen) {
    Value v(altShape);
    v.Choose(name) = std::move(chosen);
    return v;
  };
  add("Alt", "small : 9", altValue("small", Value::Int(9)));
  add("Alt", "flag : TRUE", altValue("flag", Value::Bool(true)));
  add("Alt", "text : \"abc\"", altValue("text", Value::Text("abc")));
  add("Alt", "raw : '0F'H", altValue("raw", octets("0F")));

  // An automatic tag on a CHOICE is explicit.
  type("Holder", composite<SequenceType>({comp("id", ctx(0, integer())), comp("alt", ctxExplicit(1, alt))}));
  {
    Value v(s.Record("Holder", {{"id", shapes::Int64()}, {"alt", altShape}}));
    v.Field(0).SetInt(1);
    // A CHOICE has no tag of its own, so an implicit tag would overwrite the one that tells the
    // alternatives apart. The explicit tag keeps it: alt is A1 03 82 01 71, where 82 still says
    // "text".
    v.Field(1) = altValue("text", Value::Text("q"));
    add("Holder", "{ id 1, alt text : \"q\" }", v);
  }

  type("Ints", listOf(integer()));
  type("IntSet", setOf(integer()));
  type("OctSet", setOf(octetString()));
  auto list = [&](const Shape* elem, std::vector<Value> xs) {
    Value v(s.SliceOf(elem));
    v.Resize(0);
    for (Value& x : xs) v.Append(std::move(x));
    return v;
  };
  add("Ints", "{}", list(shapes::Int64(), {}));
  add("Ints", "{ 0, -1, 256 }", list(shapes::Int64(), {Value::Int(0), Value::Int(-1), Value::Int(256)}));
  add("IntSet", "{ 1, 2, 3 }", list(shapes::Int64(), {Value::Int(1), Value::Int(2), Value::Int(3)}));
  // Already in DER order, which compares whole encodings: 04 01 03 comes before 04 02 01 02
  // because the length octet is smaller, although 03 is greater than 01.
  add("OctSet", "{ '03'H, '0102'H }", list(shapes::OctetString(), {octets("03"), octets("0102")}));
  // BER writes the elements in host order, DER sorts them, so the two encodings decode to
  // different lists.
  addSorted("IntSet", "{ 3, 1, 2 }", list(shapes::Int64(), {Value::Int(3), Value::Int(1), Value::Int(2)}),
            list(shapes::Int64(), {Value::Int(1), Value::Int(2), Value::Int(3)}));
  addSorted("OctSet", "{ '0102'H, '03'H }", list(shapes::OctetString(), {octets("0102"), octets("03")}),
            list(shapes::OctetString(), {octets("03"), octets("0102")}));

  type("Unordered", composite<SetType>({comp("a", ctx(0, integer())),
                                        comp("b", ctx(1, simple(TypeClass::Boolean)), true),
                                        comp("c", ctx(2, ia5()))}));
  const Shape* unorderedShape = s.Record("Unordered", {{"a", shapes::Int64()}, {"b", optBool}, {"c", shapes::String()}});
  {
    Value v(unorderedShape);
    v.Field(0).SetInt(5);
    v.Field(2).SetString("z");
    add("Unordered", "{ a 5, c \"z\" }", v);
    Value w(unorderedShape);
    w.Field(0).SetInt(-1);
    w.Field(1).New().SetBool(true);
    add("Unordered", "{ a -1, b TRUE, c \"\" }", w);
  }

  // Mixed ::= SET { z [2] INTEGER, a [0] BOOLEAN, m [1] IA5String }
  type("Mixed", composite<SetType>({comp("z", ctx(2, integer())), comp("a", ctx(0, simple(TypeClass::Boolean))),
                                    comp("m", ctx(1, ia5()))}));
  {
    Value v(s.Record("Mixed", {{"z", shapes::Int64()}, {"a", shapes::Bool()}, {"m", shapes::String()}}));
    v.Field(0).SetInt(1);
    v.Field(1).SetBool(true);
    v.Field(2).SetString("m");
    // Fields are declared in the order z, a, m, but DER orders the components of a SET by tag: a
    // [0], m [1], z [2], that is 80 01 FF 81 01 6D 82 01 01.
    add("Mixed", "{ z 1, a TRUE, m \"m\" }", v);
  }

  // Wrapped ::= SEQUENCE { e [APPLICATION 7] EXPLICIT INTEGER,
  //   i [PRIVATE 1] IMPLICIT OCTET STRING, s [5] EXPLICIT SEQUENCE { n NULL } }
  type("Wrapped",
       composite<SequenceType>({comp("e", tagged<ExplicitType>(TAG_APPLICATION, 7, integer())),
                                comp("i", tagged<ImplicitType>(TAG_PRIVATE, 1, octetString())),
                                comp("s", ctxExplicit(5, composite<SequenceType>(
                                                             {comp("n", ctx(0, simple(TypeClass::Null)))})))}));
  {
    const Shape* inner = s.Record("Wrapped.s", {{"n", shapes::Null()}});
    Value v(s.Record("Wrapped", {{"e", shapes::Int64()}, {"i", shapes::OctetString()}, {"s", inner}}));
    v.Field(0).SetInt(5);
    v.Field(1) = octets("AB");
    // s is not set because its one component is a NULL. Its two headers still appear, A5 04 for
    // the explicit tag and 30 02 for the SEQUENCE, before 80 00 for n.
    add("Wrapped", "{ e 5, i 'AB'H, s { n NULL } }", v);
  }
}

// Built on the first call and shared by all tests of the program, so the values must stay
// constant.
const Catalog& catalog() {
  static const Catalog c;
  return c;
}

// Decodes hex and reports whether it gives the case's decoded value.
void expectDecodes(const std::string& hex, const Case& c, const char* what, bool der = false) {
  // derDecoded counts only for DER input and only where a case set it; otherwise both encodings
  // must give decoded.
  const Value& want = der && c.derDecoded.IsValid() ? c.derDecoded : c.decoded;
  Error err;
  // Decoding into the shape of the wanted value makes the comparison below one between values of
  // the same host type.
  Value got = berDecode(hex, *c.type, want.shape(), &err);
  EXPECT_FALSE(err) << what << ": " << err.Message();
  EXPECT_TRUE(got == want) << what << " gives a different value, whose DER is "
                                << berHex(got, *c.type, DER);
  // The way of a call, through the quick decoder, ends alike.
  Error callErr;
  // The last argument chooses the second way of decoding. It is compared with the first result and
  // not with want, so a difference between the two ways shows up by itself.
  Value call = berDecode(hex, *c.type, want.shape(), &callErr, true);
  EXPECT_EQ(callErr.Message(), err.Message()) << what;
  EXPECT_TRUE(call == got) << what << " decoded by a call gives a different value";
}

class BerPeerVectorsTest : public ::testing::TestWithParam<const char*> {};

TEST_P(BerPeerVectorsTest, EncodesAndDecodesLikeThePeers) {
  const std::string module = GetParam();
  const std::vector<Vector> vectors = readVectors(module);
  // An empty list would let the loop below pass without checking anything.
  ASSERT_FALSE(vectors.empty());
  for (const Vector& vec : vectors) {
    SCOPED_TRACE(module + ".vectors:" + std::to_string(vec.line) + ": " + vec.type + " " + vec.value);
    const Case* c = catalog().find(module, vec.type, vec.value);
    // Reported without ending the test, so the remaining vectors are still checked.
    if (!c) {
      ADD_FAILURE() << "no host value for this vector";
      continue;
    }
    EXPECT_EQ(berHex(c->value, *c->type, BER), vec.ber) << "BER encoding";
    EXPECT_EQ(berHex(c->value, *c->type, DER), vec.der) << "DER encoding";
    expectDecodes(vec.ber, *c, "decoding the BER");
    expectDecodes(vec.der, *c, "decoding the DER", true);
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, BerPeerVectorsTest, ::testing::ValuesIn(kModules));

TEST(BerPeerFormsTest, DecodesOtherBerFormsToTheSameValue) {
  const std::vector<Form> forms = readForms();
  ASSERT_FALSE(forms.empty());
  for (const Form& f : forms) {
    SCOPED_TRACE("BerForms.vectors:" + std::to_string(f.line) + ": " + f.type + " " + f.value);
    const Case* c = catalog().find(f.module, f.type, f.value);
    if (!c) {
      ADD_FAILURE() << "no host value for this form";
      continue;
    }
    // The der flag stays false: these are BER forms, so a SET OF is expected in the order it was
    // sent.
    expectDecodes(f.hex, *c, "decoding");
  }
}

// Every host value built here belongs to some vector or form.
TEST(BerPeerFormsTest, EveryCaseHasAVector) {
  // The tests above catch a vector without a case; this is the other direction. A case whose text
  // no longer matches any row would otherwise go unused without a sign.
  std::vector<std::string> used;
  for (const char* module : kModules)
    for (const Vector& v : readVectors(module)) used.push_back(Catalog::key(module, v.type, v.value));
  for (const Form& f : readForms()) used.push_back(Catalog::key(f.module, f.type, f.value));
  for (const std::string& k : catalog().keys())
    EXPECT_NE(std::find(used.begin(), used.end(), k), used.end()) << "no vector for " << k;
}

}  // namespace
}  // namespace tessel
