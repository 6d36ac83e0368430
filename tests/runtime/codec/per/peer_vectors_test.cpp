// PER encodings made by independent implementations of X.691, for the
// schemas in tests/fixtures/per. Each fixture type is built here as a
// descriptor, each vector's value as a host value; the codec must write the
// recorded octets in both variants and read them back to the value.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/model/descriptors.hpp"
#include "runtime/codec/peer_vectors_util.hpp"
#include "runtime/codec/per/per_test_util.hpp"

namespace tessel {
namespace {

using namespace peertest;
using pertest::perDecode;
using pertest::perHex;

// ---------------------------------------------------------------------------
// Vector files: "type <TAB> value <TAB> aligned hex <TAB> unaligned hex".

struct Vector {
  std::string type, value, aligned, unaligned;
  // Row of the vector file; the test puts it in its trace so that a failure points at the exact
  // vector.
  int line = 0;
};

// Turns each line into a Vector, taking the four fields in file order. The aligned octets come
// before the unaligned ones, and swapping them would compare each variant with the other's
// encoding.
std::vector<Vector> readVectors(const std::string& file) {
  std::vector<Vector> out;
  for (const auto& l : readVectorLines(fixtureDir("per") / file, 4))
    out.push_back({l.fields[0], l.fields[1], l.fields[2], l.fields[3], l.line});
  return out;
}

// ---------------------------------------------------------------------------
// The cases: for every (type, value text) of the vector files, the type's
// descriptor, the host value to encode and the value decoding must give.

struct Case {
  TypePtr type;
  Value value;
  Value decoded;  // what decoding the vector yields (defaults filled in)
};

// Built completely by its constructor and only read afterwards. Each add method sets module_,
// registers descriptors with type() and then adds values with add(), which looks the descriptor up
// by name; a value added before its type throws std::out_of_range.
class Catalog {
 public:
  Catalog() {
    addSimple();
    addComposite();
    addPersonnel("PersonnelA1", false);
    addPersonnel("PersonnelA2", true);
  }

  // Matches the value as text, character by character: the vector line for 5 of Int3 is found
  // under "PerSimple/Int3/5". A difference in spacing or quoting gives nullptr. The pointer leads
  // into cases_ and stays valid because the map does not change after construction.
  const Case* find(const std::string& module, const std::string& type,
                   const std::string& value) const {
    auto it = cases_.find(module + "/" + type + "/" + value);
    return it == cases_.end() ? nullptr : &it->second;
  }
  // The cases of a module that no vector line has used.
  std::vector<std::string> unused(const std::string& module,
                                  const std::vector<Vector>& vectors) const {
    std::vector<std::string> out;
    for (const auto& [key, c] : cases_) {
      // rfind with position 0 tests for a prefix only. The slash belongs to it, so a module whose
      // name merely begins with this one does not match.
      if (key.rfind(module + "/", 0) != 0) continue;
      bool seen = false;
      for (const Vector& v : vectors) seen |= key == module + "/" + v.type + "/" + v.value;
      if (!seen) out.push_back(key);
    }
    return out;
  }

 private:
  // For values that decode to exactly what was encoded. Types with defaults or named bits may need
  // the four-argument form.
  void add(const std::string& type, const std::string& text, Value v) {
    // The copy has to be made before v is moved from in the next statement.
    Value copy = v;
    add(type, text, std::move(v), std::move(copy));
  }
  // Stores the case under module, type and text. Adding the same text twice for one type replaces
  // the earlier case without a message.
  void add(const std::string& type, const std::string& text, Value v, Value decoded) {
    cases_[module_ + "/" + type + "/" + text] = Case{types_.at(module_ + "/" + type), std::move(v),
                                                     std::move(decoded)};
  }
  // Registers a descriptor under the current module, so the same type name can be used in several
  // modules.
  void type(const std::string& name, TypePtr t) { types_[module_ + "/" + name] = std::move(t); }

  void addSimple();
  void addComposite();
  void addPersonnel(const std::string& module, bool constrained);

  // Declared before the maps and therefore destroyed after them: the composite and enumerated
  // values in cases_ are built on shape pointers obtained from here.
  Shapes shapes_;
  // Prefix for every key written by type() and add(). It must be set before the first call of
  // either in each add method.
  std::string module_;
  std::map<std::string, TypePtr> types_;
  std::map<std::string, Case> cases_;
};

// Registers all types first and then the values. Many types sit on either side of a limit at which
// PER changes its encoding, so a changed bound can lose the case it covers.
void Catalog::addSimple() {
  module_ = "PerSimple";
  // This is 2^128 - 1, too large for a 64-bit integer, hence the BigInt made from text.
  const BigInt max128("340282366920938463463374607431768211455");
  type("Int3", integer(0, 7));
  type("Int255", integer(0, 255));
  // 0..256 has 257 values, one more than an octet can tell apart, so the unaligned variant needs 9
  // bits and the aligned one two octets. Int255 above just fits into one.
  type("Int256", integer(0, 256));
  type("IntSigned", integer(-128, 127));
  // 65537 values are more than 64K, where aligned PER stops using a fixed two-octet field and
  // writes a length before the octets.
  type("Int65536", integer(0, 65536));
  // PER sends the offset from the lower bound, so -1000 goes out as 0. The range holds 4294968296
  // values, just over 2^32, and takes 33 bits in the unaligned variant.
  type("IntWide", integer(-1000, BigInt("4294967295")));
  type("IntBig", integer(0, max128));
  // A range of one value needs no bits at all; encodeHex() turns the empty result into 00.
  type("IntFixed", integer(5, 5));
  type("IntSemi", integer(-5, std::nullopt));
  type("IntOneMax", integer(1, std::nullopt));
  type("IntUncon", integer());
  // Values outside 0..10, such as 11 and -1 below, set the extension bit and are then written as
  // unconstrained integers.
  type("IntExt", integer(0, 10, true));
  type("IntSemiExt", integer(0, std::nullopt, true));
  type("Bool", simple(TypeClass::Boolean));
  type("Nul", simple(TypeClass::Null));
  type("Enum", enumerated({{"a", 0}, {"b", 1}, {"c", 2}},
                          std::vector<NamedNumber>{{"d", 3}, {"e", 4}}));
  // Root enumerators in the order of their numbers.
  type("EnumNum", enumerated({{"green", 0}, {"red", 5}, {"blue", 10}}));
  // Aligned PER leaves fixed bit strings of up to 16 bits unaligned and aligns longer ones, so 12
  // and 17 take different paths.
  type("Bits12", sized<BitStringType>(12, 12));
  type("Bits17", sized<BitStringType>(17, 17));
  type("BitsRange", sized<BitStringType>(0, 20));
  type("Bits", sized<BitStringType>(std::nullopt, std::nullopt));
  type("BitsExt", sized<BitStringType>(1, 4, true));
  // The same named bits with and without a fixed size: trailing zero bits carry no meaning in such
  // a type, but a fixed size still requires them in the encoding.
  for (auto [name, size] : {std::pair<const char*, std::optional<std::int64_t>>{"Flags", std::nullopt}, {"Flags8", 8}}) {
    auto flags = sized<BitStringType>(size, size);
    flags->SetNamedBits({{"a", 0}, {"b", 1}, {"c", 2}});
    type(name, flags);
  }
  // Two octets are the longest fixed octet string that aligned PER writes without alignment; Oct3
  // is the first that is aligned.
  type("Oct2", sized<OctetStringType>(2, 2));
  type("Oct3", sized<OctetStringType>(3, 3));
  type("OctRange", sized<OctetStringType>(0, 5));
  type("Oct", sized<OctetStringType>(std::nullopt, std::nullopt));
  type("OctExt", sized<OctetStringType>(1, 3, true));
  type("Ia5Fixed", chars<IA5StringType>(4, 4));
  type("Ia5Range", chars<IA5StringType>(1, 10));
  type("Ia5", chars<IA5StringType>(std::nullopt, std::nullopt));
  type("Ia5Ext", chars<IA5StringType>(1, 4, std::nullopt, true));
  // Four permitted characters need 2 bits each. In the aligned variant the upper size decides on
  // alignment: 12 characters make 24 bits and are aligned, while the 4 of DnaShort make 8 and are
  // not.
  type("Dna", chars<IA5StringType>(0, 12, "ACGT"));
  type("DnaShort", chars<IA5StringType>(0, 4, "ACGT"));
  // Space and the ten digits make 11 characters, so each takes 4 bits and is sent as its position
  // in that alphabet: "12" becomes 2 and 3, the octet 23.
  type("Numeric", chars<NumericStringType>(std::nullopt, std::nullopt));
  type("NumericFixed", chars<NumericStringType>(6, 6));
  type("Printable", chars<PrintableStringType>(1, 8));
  // Sixteen characters in 4 bits each, numbered in character order, so the positions equal the
  // hexadecimal digits: "C0FFEE" is the length 06 followed by C0 FF EE.
  type("HexVisible", chars<VisibleStringType>(std::nullopt, std::nullopt, span('0', '9') + span('A', 'F')));
  type("Bmp", chars<BMPStringType>(std::nullopt, std::nullopt));
  type("Bmp2", chars<BMPStringType>(2, 2));
  type("Utf8", simple(TypeClass::UTF8String));
  type("Oid", done(make<ObjectIdentifierType>()));
  type("Real", done(make<RealType>()));

  add("Int3", "5", Value::Int(5));
  add("Int255", "5", Value::Int(5));
  add("Int255", "255", Value::Int(255));
  add("Int256", "256", Value::Int(256));
  add("IntSigned", "-128", Value::Int(-128));
  add("IntSigned", "127", Value::Int(127));
  add("Int65536", "0", Value::Int(0));
  add("Int65536", "65536", Value::Int(65536));
  add("IntWide", "-1000", Value::Int(-1000));
  add("IntWide", "4294967295", Value::Int(4294967295));
  // Built with Big although 0 would fit an Int: decoding takes its shape from the expected value,
  // so all cases of this type use the same host kind.
  add("IntBig", "0", Value::Big(0));
  // This is 2^64, the first value that no longer fits an unsigned 64-bit integer.
  add("IntBig", "18446744073709551616", Value::Big(BigInt("18446744073709551616")));
  // The text comes from the number itself, so key and value cannot drift apart.
  add("IntBig", max128.get_str(), Value::Big(max128));
  add("IntFixed", "5", Value::Int(5));
  add("IntSemi", "-5", Value::Int(-5));
  // With only a lower bound, the offset is written behind a length: 300 - (-5) = 305, which is 01
  // 31 after the length 02.
  add("IntSemi", "300", Value::Int(300));
  add("IntOneMax", "1", Value::Int(1));
  add("IntUncon", "0", Value::Int(0));
  // Unconstrained integers use the shortest two's complement form. 128 needs 00 80, since 80 alone
  // would be -128, and -129 needs FF 7F.
  add("IntUncon", "128", Value::Int(128));
  add("IntUncon", "-129", Value::Int(-129));
  // C++ has no literal for this number, as 9223372036854775808 without its sign overflows the
  // 64-bit type.
  add("IntUncon", "-9223372036854775808", Value::Int(std::numeric_limits<std::int64_t>::min()));
  add("IntUncon", "123456789012345678901234567890", Value::Big(BigInt("123456789012345678901234567890")));
  add("IntUncon", "-123456789012345678901234567890", Value::Big(BigInt("-123456789012345678901234567890")));
  add("IntExt", "3", Value::Int(3));
  add("IntExt", "11", Value::Int(11));
  add("IntExt", "-1", Value::Int(-1));
  add("IntSemiExt", "70000", Value::Int(70000));
  // Below the lower bound of the root, so it goes out as an extension, while 70000 above stays
  // within the root.
  add("IntSemiExt", "-2", Value::Int(-2));
  add("Bool", "TRUE", Value::Bool(true));
  add("Bool", "FALSE", Value::Bool(false));
  add("Nul", "NULL", Value::NullValue());

  const Shape* enumShape = shapes_.Enumerated("PerSimple.Enum");
  const char* names[] = {"a", "b", "c", "d", "e"};
  // Starts at b, so a has no case. Adding one would need a vector line as well, because the test
  // reports cases that no vector uses.
  for (int i = 1; i < 5; ++i) add("Enum", names[i], enumValue(enumShape, i, i));
  const Shape* colour = shapes_.Enumerated("PerSimple.EnumNum");
  add("EnumNum", "green", enumValue(colour, 0, 0));
  // The number 5 and the position 1 differ here. PER sends the position among the sorted root
  // enumerators, so mixing up the two arguments would show.
  add("EnumNum", "red", enumValue(colour, 5, 1));
  add("EnumNum", "blue", enumValue(colour, 10, 2));

  add("Bits12", "'A5C'H", bitsFromHex("A5C"));
  add("Bits17", "'11111111000000001'B", bitsFromBinary("11111111000000001"));
  add("BitsRange", "''B", bitsFromBinary(""));
  add("BitsRange", "'10110'B", bitsFromBinary("10110"));
  add("BitsRange", "'00010010001101000101'B", bitsFromBinary("00010010001101000101"));
  // A0 is 10100000. Without a size constraint the trailing zeros are dropped, so the vector yields
  // only the three bits 101; Flags8 keeps all eight and decodes to the same value.
  add("Flags", "{ a, c }", bitsFromHex("A0"), bitsFromBinary("101"));
  add("Flags8", "{ a, c }", bitsFromHex("A0"));
  add("Bits", "''B", bitsFromBinary(""));
  add("Bits", "'101'B", bitsFromBinary("101"));
  add("Bits", "'DEADBEEF'H", bitsFromHex("DEADBEEF"));
  add("BitsExt", "'11'B", bitsFromBinary("11"));
  // Five bits exceed the root size 1..4 and are therefore sent with the extension bit set and an
  // unconstrained length.
  add("BitsExt", "'10101'B", bitsFromBinary("10101"));

  add("Oct2", "'ABCD'H", octets("ABCD"));
  add("Oct3", "'010203'H", octets("010203"));
  add("OctRange", "''H", octets(""));
  add("OctRange", "'112233'H", octets("112233"));
  add("Oct", "''H", octets(""));
  add("Oct", "'CAFE'H", octets("CAFE"));
  add("OctExt", "'01'H", octets("01"));
  add("OctExt", "'01020304'H", octets("01020304"));

  add("Ia5Fixed", "\"Tess\"", Value::Text("Tess"));
  add("Ia5Range", "\"a\"", Value::Text("a"));
  add("Ia5Range", "\"hello\"", Value::Text("hello"));
  add("Ia5", "\"\"", Value::Text(""));
  add("Ia5", "\"Hi!\"", Value::Text("Hi!"));
  add("Ia5Ext", "\"abcd\"", Value::Text("abcd"));
  add("Ia5Ext", "\"abcdef\"", Value::Text("abcdef"));
  add("Dna", "\"\"", Value::Text(""));
  add("DnaShort", "\"GAT\"", Value::Text("GAT"));
  add("Dna", "\"GATTACA\"", Value::Text("GATTACA"));
  add("Numeric", "\"12\"", Value::Text("12"));
  add("Numeric", "\"0 9\"", Value::Text("0 9"));
  add("NumericFixed", "\"123456\"", Value::Text("123456"));
  add("Printable", "\"A-Z 09\"", Value::Text("A-Z 09"));
  add("HexVisible", "\"C0FFEE\"", Value::Text("C0FFEE"));
  // The host text is UTF-8, seven octets for three characters. BMPString counts characters and
  // writes 16 bits for each.
  add("Bmp", "\"H\\u20AC\\u4E2D\"", Value::Text("H\xE2\x82\xAC\xE4\xB8\xAD"));
  add("Bmp2", "\"ok\"", Value::Text("ok"));
  add("Utf8", "\"\"", Value::Text(""));
  // Here the length counts octets rather than characters: the three characters take four octets of
  // UTF-8.
  add("Utf8", "\"h\\u00E9!\"", Value::Text("h\xC3\xA9!"));

  add("Oid", "{ 1 2 840 113549 }", Value::Oid({1, 2, 840, 113549}));
  // Under the first arc 2 the second may exceed 39. Both are joined as 2 * 40 + 100 = 180, which
  // needs two octets, 81 34.
  add("Oid", "{ 2 100 3 }", Value::Oid({2, 100, 3}));
  add("Real", "1.0", Value::Float(1.0));
  add("Real", "1.5", Value::Float(1.5));
  add("Real", "-2.0", Value::Float(-2.0));
  add("Real", "0.1", Value::Float(0.1));
  // Minus zero has a special encoding of its own, while plus zero has no contents octets.
  add("Real", "-0", Value::Float(-0.0));
}

// Descriptors and host shapes are built side by side, and field names and their order must agree
// between the two. alt, pair and their shapes are kept in variables because Outer uses them again.
void Catalog::addComposite() {
  module_ = "PerComposite";
  Shapes& s = shapes_;
  // Components that may be absent, whether OPTIONAL, DEFAULT or extension additions, are held
  // behind pointers. An untouched field stands for an absent component, and New() makes it
  // present.
  const Shape* optInt = s.PointerTo(shapes::Int64());
  const Shape* optBool = s.PointerTo(shapes::Bool());
  const Shape* optText = s.PointerTo(shapes::String());

  // Pair ::= SEQUENCE { a BOOLEAN, b INTEGER (0..7) OPTIONAL }
  auto pair = composite<SequenceType>({comp("a", simple(TypeClass::Boolean)), comp("b", integer(0, 7), true)});
  type("Pair", pair);
  const Shape* pairShape = s.Record("Pair", {{"a", shapes::Bool()}, {"b", optInt}});
  auto pairValue = [&](bool a, std::optional<std::int64_t> b) {
    Value v(pairShape);
    v.Field(0).SetBool(a);
    if (b) v.Field(1).New().SetInt(*b);
    return v;
  };
  add("Pair", "{ a TRUE }", pairValue(true, std::nullopt));
  // One presence bit, then a, then three bits for b: 1 0 110, filled up with zeros to B0.
  add("Pair", "{ a FALSE, b 6 }", pairValue(false, 6));

  // Rec: count DEFAULT 10 (one octet 0x0A in unaligned PER); after the
  // extension marker extra, the group [[ x, y ]] and tail.
  auto group = std::make_shared<ExtensionAdditionGroup>();
  // x and y share one presence bit among the additions, and the group has its own for the optional
  // x. The member list must be filled before updateDerived() is called.
  group->ExtensionAdditionTypes = {addition("x", integer(0, 3), 4, true),
                                   addition("y", simple(TypeClass::Boolean), 5)};
  group->updateDerived();
  type("Rec", composite<SequenceType>(
                  {comp("flag", simple(TypeClass::Boolean)), comp("count", integer(0, 255), false, OctetString{0x0A}),
                   comp("note", chars<IA5StringType>(0, 8), true)},
                  true,
                  {addition("extra", chars<IA5StringType>(std::nullopt, std::nullopt), 3), group,
                   addition("tail", simple(TypeClass::Null), 6, true)}));
  // The host record is flat: x and y are fields beside extra and tail, although the descriptor
  // nests them in a group.
  const Shape* recShape = s.Record("Rec", {{"flag", shapes::Bool()},
                                           {"count", optInt},
                                           {"note", optText},
                                           {"extra", optText},
                                           {"x", optInt},
                                           {"y", optBool},
                                           {"tail", s.PointerTo(shapes::Null())}});
  auto rec = [&](bool flag) {
    Value v(recShape);
    v.Field("flag").SetBool(flag);
    return v;
  };
  {
    // withCount serves twice, as the decoded form of the value without count and as a value that
    // states the default itself. Both decode to a count of 10.
    Value v = rec(true), withCount = rec(true);
    withCount.Field("count").New().SetInt(10);
    add("Rec", "{ flag TRUE }", v, withCount);
    add("Rec", "{ flag TRUE, count 10 }", withCount);

    Value note = rec(false);
    note.Field("count").New().SetInt(200);
    note.Field("note").New().SetString("ab");
    add("Rec", "{ flag FALSE, count 200, note \"ab\" }", note);

    Value extra = rec(true);
    extra.Field("extra").New().SetString("x");
    // Copied before count is added, so the value to encode still leaves count out and only the
    // expected one holds the default.
    Value extraDecoded = extra;
    extraDecoded.Field("count").New().SetInt(10);
    add("Rec", "{ flag TRUE, extra \"x\" }", extra, extraDecoded);

    // The group is present through y alone, with its optional x missing.
    Value y = rec(true);
    y.Field("y").New().SetBool(true);
    Value yDecoded = y;
    yDecoded.Field("count").New().SetInt(10);
    add("Rec", "{ flag TRUE, y TRUE }", y, yDecoded);

    Value all = rec(false);
    // An empty string that is present, which must not be confused with an absent note.
    all.Field("note").New().SetString("");
    all.Field("extra").New().SetString("ok");
    all.Field("x").New().SetInt(2);
    all.Field("y").New().SetBool(false);
    // NULL carries no value, so making the field present is all there is to set.
    all.Field("tail").New();
    Value allDecoded = all;
    allDecoded.Field("count").New().SetInt(10);
    add("Rec", "{ flag FALSE, note \"\", extra \"ok\", x 2, y FALSE, tail NULL }", all, allDecoded);

    Value tail = rec(true);
    tail.Field("tail").New();
    Value tailDecoded = tail;
    tailDecoded.Field("count").New().SetInt(10);
    add("Rec", "{ flag TRUE, tail NULL }", tail, tailDecoded);
  }

  // Alt ::= CHOICE { small, flag, text, ..., raw, big }
  auto alt = choice({{"small", integer(0, 15)}, {"flag", simple(TypeClass::Boolean)},
                     {"text", chars<IA5StringType>(std::nullopt, std::nullopt)}},
                    Alternatives{{"raw", sized<OctetStringType>(std::nullopt, std::nullopt)},
                                             {"big", integer()}});
  type("Alt", alt);
  const Shape* altShape = s.Choice("Alt", {{"small", shapes::Int64()},
                                           {"flag", shapes::Bool()},
                                           {"text", shapes::String()},
                                           {"raw", shapes::OctetString()},
                                           {"big", shapes::Int64()}});
  // Choose() selects the alternative by name and gives access to its value, which is then
  // replaced; chosen has to suit that alternative.
  auto altValue = [&](const char* name, Value chosen) {
    Value v(altShape);
    v.Choose(name) = std::move(chosen);
    return v;
  };
  add("Alt", "small : 9", altValue("small", Value::Int(9)));
  add("Alt", "flag : TRUE", altValue("flag", Value::Bool(true)));
  add("Alt", "text : \"abc\"", altValue("text", Value::Text("abc")));
  add("Alt", "raw : '0F'H", altValue("raw", octets("0F")));
  add("Alt", "big : 1000000", altValue("big", Value::Int(1000000)));

  // Pads: empty and one-item strings between single bits.
  type("Pads", composite<SequenceType>({comp("a", simple(TypeClass::Boolean)),
                                        comp("o", sized<OctetStringType>(0, 5)),
                                        comp("s", chars<IA5StringType>(0, 8)),
                                        comp("t", sized<BitStringType>(0, 20)),
                                        comp("b", simple(TypeClass::Boolean))}));
  const Shape* padsShape = s.Record("Pads", {{"a", shapes::Bool()},
                                             {"o", shapes::OctetString()},
                                             {"s", shapes::String()},
                                             {"t", shapes::BitString()},
                                             {"b", shapes::Bool()}});
  // o is given in hexadecimal digits, t in binary digits and str as plain text.
  auto pads = [&](bool a, const char* o, const char* str, const char* t, bool b) {
    Value v(padsShape);
    v.Field(0).SetBool(a);
    v.Field(1) = octets(o);
    v.Field(2).SetString(str);
    v.Field(3) = bitsFromBinary(t);
    v.Field(4).SetBool(b);
    return v;
  };
  // Unaligned this is a bit, three empty lengths of 3, 4 and 5 bits, and a last bit: 1 000 0000
  // 00000 1, which gives 80 04.
  add("Pads", "{ a TRUE, o ''H, s \"\", t ''B, b TRUE }", pads(true, "", "", "", true));
  add("Pads", "{ a TRUE, o 'FF'H, s \"A\", t '1'B, b FALSE }", pads(true, "FF", "A", "1", false));

  type("Alt3", choice({{"a", simple(TypeClass::Null)}, {"b", simple(TypeClass::Boolean)}, {"c", integer(0, 3)}}));
  const Shape* alt3Shape =
      s.Choice("Alt3", {{"a", shapes::Null()}, {"b", shapes::Bool()}, {"c", shapes::Int64()}});
  {
    Value a(alt3Shape);
    a.Choose("a");
    add("Alt3", "a : NULL", a);
    Value c(alt3Shape);
    c.Choose("c").SetInt(3);
    add("Alt3", "c : 3", c);
  }

  // The size is fixed, so no count is sent: 1 and 3 in two bits each are 0111, the octet 70.
  type("Two", listOf(integer(0, 3), 2, 2));
  // A count from 0 to 3 takes two bits, so TRUE, FALSE, TRUE becomes 11 101, the octet E8.
  type("UpTo3", listOf(simple(TypeClass::Boolean), 0, 3));
  type("Ints", listOf(integer()));
  type("ExtList", listOf(integer(0, 7), 1, 2, true));
  const Shape* ints = s.SliceOf(shapes::Int64());
  const Shape* bools = s.SliceOf(shapes::Bool());
  auto intList = [&](std::vector<std::int64_t> xs) {
    Value v(ints);
    // Done even when there are no items, so that {} is an explicitly empty list and not an
    // untouched one.
    v.Resize(0);
    for (auto x : xs) v.Append(Value::Int(x));
    return v;
  };
  auto boolList = [&](std::vector<bool> xs) {
    Value v(bools);
    v.Resize(0);
    for (bool x : xs) v.Append(Value::Bool(x));
    return v;
  };
  add("Two", "{ 1, 3 }", intList({1, 3}));
  add("UpTo3", "{}", boolList({}));
  add("UpTo3", "{ TRUE, FALSE, TRUE }", boolList({true, false, true}));
  add("Ints", "{}", intList({}));
  add("Ints", "{ 0, -1, 256 }", intList({0, -1, 256}));
  add("ExtList", "{ 7 }", intList({7}));
  // Three items exceed the root size 1..2, so the list is sent as an extension.
  add("ExtList", "{ 1, 2, 3 }", intList({1, 2, 3}));

  // SET with automatic tags: the components' canonical order is their order.
  type("Unordered", composite<SetType>({comp("a", integer()), comp("b", simple(TypeClass::Boolean), true),
                                        comp("c", chars<IA5StringType>(std::nullopt, std::nullopt))}));
  const Shape* unorderedShape =
      s.Record("Unordered", {{"a", shapes::Int64()}, {"b", optBool}, {"c", shapes::String()}});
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

  // Outer: nested SEQUENCE, a CHOICE behind OPTIONAL, a list of records and
  // an extensible ENUMERATED with DEFAULT x (bits 00 in unaligned PER).
  auto inner = composite<SequenceType>({comp("p", simple(TypeClass::Boolean)), comp("q", alt, true)});
  auto kind = enumerated({{"x", 0}, {"y", 1}}, std::vector<NamedNumber>{{"z", 2}});
  type("Outer", composite<SequenceType>({comp("id", integer(0, 1000)), comp("inner", inner),
                                         comp("pairs", listOf(pair, 0, 4)),
                                         comp("kind", kind, false, OctetString{0x00})}));
  const Shape* innerShape = s.Record("Outer.inner", {{"p", shapes::Bool()}, {"q", s.PointerTo(altShape)}});
  const Shape* kindShape = s.Enumerated("Outer.kind");
  const Shape* outerShape = s.Record("Outer", {{"id", shapes::Int64()},
                                               {"inner", innerShape},
                                               {"pairs", s.SliceOf(pairShape)},
                                               {"kind", s.PointerTo(kindShape)}});
  // Sets only what each Outer value needs. q and kind stay absent until a case fills them in.
  auto outer = [&](std::int64_t id, bool p) {
    Value v(outerShape);
    v.Field("id").SetInt(id);
    v.Field("inner").Field("p").SetBool(p);
    v.Field("pairs").Resize(0);
    return v;
  };
  {
    Value v = outer(1000, true);
    Value decoded = v;
    // kind was left out of the encoded value, so decoding must supply the default x, which has
    // number 0 and position 0.
    decoded.Field("kind").New().SetEnum(0, 0);
    add("Outer", "{ id 1000, inner { p TRUE }, pairs {} }", v, decoded);

    Value w = outer(7, false);
    w.Field("inner").Field("q").Set(altValue("text", Value::Text("q")));
    w.Field("pairs").Append(pairValue(true, 1));
    w.Field("pairs").Append(pairValue(false, std::nullopt));
    // z is an extension addition, so this case takes the extension path of the enumeration, while
    // y below stays in the root.
    w.Field("kind").New().SetEnum(2, 2);
    add("Outer",
        "{ id 7, inner { p FALSE, q text : \"q\" }, pairs { { a TRUE, b 1 }, { a FALSE } }, kind z }", w);

    Value y = outer(0, true);
    y.Field("inner").Field("q").Set(altValue("small", Value::Int(1)));
    y.Field("kind").New().SetEnum(1, 1);
    add("Outer", "{ id 0, inner { p TRUE, q small : 1 }, pairs {}, kind y }", y);
  }
}

// Both modules hold a type of the same name with one value; constrained selects the variant that
// personnelRecord() builds.
void Catalog::addPersonnel(const std::string& module, bool constrained) {
  module_ = module;
  Personnel p = personnelRecord(shapes_, constrained);
  type("PersonnelRecord", p.type);
  // A description takes the place of value notation here. It is still the lookup key and must
  // equal the value column of the vector file.
  add("PersonnelRecord",
      std::string("the X.691 ") + (constrained ? "A.2" : "A.1") + " record of John P Smith", std::move(p.value));
}

// A complete PER encoding is at least one octet: an empty one is 00.
std::string encodeHex(const Value& v, const AsnType& t, bool aligned) {
  std::string hex = perHex(v, t, aligned);
  return hex.empty() ? "00" : hex;
}

// The parameter is the module name, which selects both the vector file and the cases in the
// catalog.
class PeerVectorsTest : public ::testing::TestWithParam<const char*> {
 protected:
  static const Catalog& catalog() {
    // Built on first use and shared by all instances of the test, so the tables are set up once
    // per process.
    static const Catalog c;
    return c;
  }
};

TEST_P(PeerVectorsTest, EncodesAndDecodesLikeThePeers) {
  const std::string module = GetParam();
  const std::vector<Vector> vectors = readVectors(module + ".vectors");
  // Stops here with one failure; going on would report every case of the module as unused.
  ASSERT_FALSE(vectors.empty());
  for (const Vector& vec : vectors) {
    SCOPED_TRACE(module + ".vectors:" + std::to_string(vec.line) + ": " + vec.type + " " + vec.value);
    const Case* c = catalog().find(module, vec.type, vec.value);
    if (!c) {
      ADD_FAILURE() << "no host value for this vector";
      // A vector without a case fails the test, but the remaining vectors are still checked.
      continue;
    }
    for (bool aligned : {true, false}) {
      const char* variant = aligned ? "aligned" : "unaligned";
      const std::string& want = aligned ? vec.aligned : vec.unaligned;
      EXPECT_EQ(encodeHex(c->value, *c->type, aligned), want) << variant << " encoding";

      Error err;
      // Decodes the recorded octets and not the codec's own output, so an encoder and decoder that
      // share the same mistake cannot confirm each other.
      Value got = perDecode(want, *c->type, c->decoded.shape(), aligned, &err);
      EXPECT_FALSE(err) << variant << " decoding: " << err.Message();
      // The re-encoding is printed as a readable form of the value received. It can equal the
      // vector even though the values differ, for example in a filled-in default.
      EXPECT_TRUE(got == c->decoded) << variant << " decoding gives a different value, which encodes as "
                                     << encodeHex(got, *c->type, aligned);
      // The way of a call, through the quick coders, ends alike.
      EXPECT_EQ(perHex(c->value, *c->type, aligned, true), perHex(c->value, *c->type, aligned)) << variant;
      Error callErr;
      // The final true selects the call path. It must give the same value and the same error text
      // as the decoding above.
      Value call = perDecode(want, *c->type, c->decoded.shape(), aligned, &callErr, true);
      EXPECT_EQ(callErr.Message(), err.Message()) << variant;
      EXPECT_TRUE(call == got) << variant << " decoding by a call gives a different value";
    }
  }
  // Every host value built here belongs to some vector.
  for (const std::string& key : catalog().unused(module, vectors)) ADD_FAILURE() << "no vector for " << key;
}

// The names must match both the module names set in Catalog and the files with the ending
// .vectors. A module added to the catalog alone is not tested until it is listed here.
INSTANTIATE_TEST_SUITE_P(Fixtures, PeerVectorsTest,
                         ::testing::Values("PerSimple", "PerComposite", "PersonnelA1", "PersonnelA2"));

}  // namespace
}  // namespace tessel
