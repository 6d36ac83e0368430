// Shared by the peer-vector tests of every codec: the reader of the fixture
// vector files (tests/fixtures/<rules>/*.vectors), descriptor builders for the
// fixture schemas, host value builders and the personnel record of the
// X.690/X.691 examples.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/descriptors.hpp"

namespace tessel::peertest {

// ---------------------------------------------------------------------------
// Vector files: one case per line, fields separated by tabs; empty lines and
// lines starting with '#' are comments.

struct VectorLine {
  std::vector<std::string> fields;
  // Counted from 1 over the whole file, comment and empty lines included, so a failure message can
  // point at the line an editor shows.
  int line = 0;
};

// Built from the path the compiler saw for this header, so the fixtures are looked for in the
// source tree and not beside the test binary. The ".." stays in the result, and nothing here
// checks that the folder exists.
inline std::filesystem::path fixtureDir(const std::string& rules) {
  return std::filesystem::path(__FILE__).parent_path() / ".." / "fixtures" / rules;
}

// The lines of a vector file; a line without exactly `columns` fields is a
// test failure and is left out.
inline std::vector<VectorLine> readVectorLines(const std::filesystem::path& file, std::size_t columns) {
  std::vector<VectorLine> out;
  std::ifstream in(file);
  // A file that cannot be opened is one non-fatal failure: the loop below then reads nothing and
  // the caller gets an empty list.
  EXPECT_TRUE(in.good()) << "cannot open " << file;
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f;
    std::stringstream ss(line);
    // An empty field between two tabs is kept, but a tab at the very end of a line opens no
    // further field: a, tab, tab, b gives three fields, while a, tab, b, tab gives two. The last
    // column of a vector file therefore has to be non-empty.
    for (std::string part; std::getline(ss, part, '\t');) f.push_back(part);
    EXPECT_EQ(f.size(), columns) << file << ":" << n << ": " << line;
    if (f.size() != columns) continue;
    out.push_back({std::move(f), n});
  }
  return out;
}

inline std::vector<std::uint8_t> fromHex(const std::string& hex) {
  std::vector<std::uint8_t> out;
  // Testing i + 1 also holds for an empty string, where size() - 1 would wrap around. A lone last
  // digit is dropped: "0A1" gives the single octet 0x0A.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// ---------------------------------------------------------------------------
// Descriptor builders. Each finishes with the derived fields.

template <class T>
inline std::shared_ptr<T> done(std::shared_ptr<T> t) {
  // Has to run after the bounds, alphabets and component lists are set, which is why the builders
  // below call it in their return statement. A field changed on the finished descriptor needs
  // another call.
  updateDerivedFields(*t);
  return t;
}

// A bound passed as nullopt stays absent in the descriptor, so a range may be open on one side or,
// as in the overload without arguments, on both.
inline std::shared_ptr<IntegerType> integer(std::optional<BigInt> lo, std::optional<BigInt> hi,
                                     bool ext = false) {
  auto t = make<IntegerType>();
  t->Bmin = std::move(lo);
  t->Bmax = std::move(hi);
  t->Extensible = ext;
  return done(t);
}
inline std::shared_ptr<IntegerType> integer() { return integer(std::nullopt, std::nullopt); }

template <class T>
inline std::shared_ptr<T> sized(std::optional<std::int64_t> lo, std::optional<std::int64_t> hi,
                         bool ext = false) {
  auto t = make<T>();
  t->Lmin = lo;
  t->Lmax = hi;
  t->Extensible = ext;
  return done(t);
}

// As sized(), with an optional alphabet. Leaving the alphabet out does not touch
// PermittedAlphabets, whereas an empty string assigns an empty list.
template <class T>
inline std::shared_ptr<T> chars(std::optional<std::int64_t> lo, std::optional<std::int64_t> hi,
                         std::optional<std::string> alphabet = std::nullopt, bool ext = false) {
  auto t = make<T>();
  t->Lmin = lo;
  t->Lmax = hi;
  t->Extensible = ext;
  if (alphabet) {
    // Each char becomes one code point, so alphabets are written in ASCII. Sorting lets callers
    // list characters in any order: letters followed by "-." end up with '-' and '.' first, then
    // the capitals, then the small letters. Duplicates are kept.
    std::vector<std::int32_t> cps(alphabet->begin(), alphabet->end());
    std::sort(cps.begin(), cps.end());
    t->PermittedAlphabets = cps;
  }
  return done(t);
}

// "A".."Z" and the like as the characters they stand for.
inline std::string span(char first, char last) {
  std::string s;
  // c has to pass last for the loop to end, so last must be below the largest char value. With
  // first after last the result is empty.
  for (char c = first; c <= last; ++c) s += c;
  return s;
}

inline std::shared_ptr<EnumeratedType> enumerated(std::vector<NamedNumber> root,
                                           std::optional<std::vector<NamedNumber>> ext = std::nullopt) {
  auto t = make<EnumeratedType>();
  t->RootEnumeration = std::move(root);
  // The presence of ext decides, not its content: an empty list still gives an extensible type,
  // one with a marker and no additions yet.
  t->Extensible = ext.has_value();
  if (ext) t->ExtensionEnumeration = *ext;
  return done(t);
}

inline std::shared_ptr<SimpleType> simple(TypeClass c) { return done(make<SimpleType>(c)); }

// The default is handed over as octets and not as a host value. It is independent of the optional
// flag: a component may have a default while Optional stays false, as "children" does in the
// personnel record.
inline Component comp(std::string name, TypePtr type, bool optional = false,
               std::optional<OctetString> defval = std::nullopt) {
  Component c;
  c.Name = std::move(name);
  c.Type = std::move(type);
  c.Optional = optional;
  c.Defval = std::move(defval);
  return c;
}

// The caller chooses the index; nothing here derives it from the root components or compares it
// with other additions. Unlike most builders this one does not go through done().
inline std::shared_ptr<ExtensionAdditionType> addition(std::string name, TypePtr type, std::int64_t index,
                                                bool optional = false) {
  auto a = std::make_shared<ExtensionAdditionType>();
  a->Name = std::move(name);
  a->Type = std::move(type);
  a->Index = index;
  a->Optional = optional;
  return a;
}

// Components are stored in the order given, without sorting. For a SetType the caller therefore
// has to list them in canonical tag order already.
template <class T>
inline std::shared_ptr<T> composite(std::vector<Component> root, bool ext = false,
                             std::vector<std::shared_ptr<ExtensionAddition>> additions = {}) {
  auto t = make<T>();
  t->RootComponents = std::move(root);
  t->Extensible = ext;
  t->ExtensionAdditions = std::move(additions);
  return done(t);
}

using Alternatives = std::vector<std::pair<std::string, TypePtr>>;

inline std::vector<Alternative> alternatives(const Alternatives& list) {
  std::vector<Alternative> out;
  for (const auto& [name, type] : list) {
    Alternative a;
    a.Name = name;
    a.Type = type;
    out.push_back(std::move(a));
  }
  return out;
}

inline std::shared_ptr<ChoiceType> choice(const Alternatives& root,
                                   std::optional<Alternatives> ext = std::nullopt) {
  auto t = make<ChoiceType>();
  t->RootAlternatives = alternatives(root);
  // As with enumerated(), an empty extension list still makes the type extensible.
  t->Extensible = ext.has_value();
  if (ext) t->ExtensionAlternatives = alternatives(*ext);
  return done(t);
}

inline std::shared_ptr<SequenceOfType> listOf(TypePtr elem, std::optional<std::int64_t> lo = std::nullopt,
                                       std::optional<std::int64_t> hi = std::nullopt,
                                       bool ext = false) {
  auto t = make<SequenceOfType>();
  t->ComponentType = std::move(elem);
  t->Lmin = lo;
  t->Lmax = hi;
  t->Extensible = ext;
  return done(t);
}

template <class T>
inline std::shared_ptr<T> tagged(std::int64_t cls, std::int64_t number, TypePtr under) {
  auto t = make<T>();
  // An explicit tag wraps a complete inner encoding, so its form is constructed. An implicit tag
  // is composed as primitive whatever lies under it, even a SET, so TheTag alone does not tell the
  // form of the encoding.
  const bool constructed = std::is_same_v<T, ExplicitType>;
  t->TheTag = composeTag(cls, constructed ? TAG_CONSTRUCTED : TAG_PRIMITIVE, number);
  t->UnderlyingType = std::move(under);
  return t;
}

// ---------------------------------------------------------------------------
// Host value builders.

inline Value bitsFromBinary(const std::string& text) {
  BitString b;
  // The first character is bit 0: "101" sets bits 0 and 2. Any character but '1' counts as a zero
  // bit, so the text must not contain spaces.
  for (std::size_t i = 0; i < text.size(); ++i) b.SetBit(static_cast<std::int64_t>(i), text[i] == '1');
  return Value::Bits(b);
}

inline Value bitsFromHex(const std::string& hex) {
  std::string text;
  for (char c : hex) {
    const int v = std::stoi(std::string(1, c), nullptr, 16);
    // The highest bit of a digit comes first: "A" becomes "1010". Unlike fromHex(), an odd number
    // of digits is fine, and "ABC" gives 12 bits.
    for (int k = 3; k >= 0; --k) text += (v >> k & 1) ? '1' : '0';
  }
  return bitsFromBinary(text);
}

inline Value octets(const std::string& hex) { return Value::Bytes(fromHex(hex)); }

// Number and ordinal are stored as passed and not checked against each other, so the caller has to
// keep the pair consistent with the enumeration.
inline Value enumValue(const Shape* shape, std::int64_t number, std::int32_t ordinal) {
  Value v(shape);
  v.SetEnum(number, ordinal);
  return v;
}


// ---------------------------------------------------------------------------
// The personnel record of X.690 Annex A and X.691 A.1 (constrained = false),
// and of X.691 A.2 (constrained = true), with the record of John P Smith.
// Its SETs list their components in the canonical order of their tags:
// APPLICATION tags first, then the context tags [0] [1] [2] [3].

struct Personnel {
  TypePtr type;
  Value value;
};

inline Personnel personnelRecord(Shapes& s, bool constrained) {
  TypePtr nameString, initial, date;
  if (constrained) {
    const std::string letters = span('a', 'z') + span('A', 'Z') + "-.";
    nameString = chars<VisibleStringType>(1, 64, letters);
    initial = chars<VisibleStringType>(1, 1, letters);
    date = chars<VisibleStringType>(8, 8, span('0', '9'));
  } else {
    // One descriptor serves all three uses here; a change made through one of them would show in
    // the others.
    nameString = initial = date = chars<VisibleStringType>(std::nullopt, std::nullopt);
  }
  auto dateType = tagged<ImplicitType>(TAG_APPLICATION, 3, date);
  auto nameType = tagged<ImplicitType>(
      TAG_APPLICATION, 1,
      composite<SequenceType>({comp("givenName", nameString), comp("initial", initial),
                               comp("familyName", nameString)}));
  auto child = composite<SetType>(
      {comp("name", nameType), comp("dateOfBirth", tagged<ExplicitType>(TAG_CONTEXT, 0, dateType))});
  auto childRef = make<ReferencedType>();
  childRef->Name = "ChildInformation";
  childRef->UnderlyingType = child.get();
  // UnderlyingType is a raw pointer, so the reference itself has to keep the child type alive.
  // Without owner, child would be destroyed when this function returns and the pointer would
  // dangle.
  childRef->owner = child;
  // The title carries no size or alphabet in either variant; only names, initials and dates change
  // with constrained.
  auto record = tagged<ImplicitType>(
      TAG_APPLICATION, 0,
      composite<SetType>({comp("name", nameType),
                          comp("number", tagged<ImplicitType>(TAG_APPLICATION, 2, integer())),
                          comp("title", tagged<ExplicitType>(TAG_CONTEXT, 0, chars<VisibleStringType>(
                                                                                  std::nullopt, std::nullopt))),
                          comp("dateOfHire", tagged<ExplicitType>(TAG_CONTEXT, 1, dateType)),
                          comp("nameOfSpouse", tagged<ExplicitType>(TAG_CONTEXT, 2, nameType)),
                          comp("children", tagged<ImplicitType>(TAG_CONTEXT, 3, listOf(childRef)), false,
                               OctetString{0x00})}));

  // Fields are listed in the order of the descriptors' components, and the two lambdas below fill
  // them by position. The shapes come from the caller's Shapes, which should stay alive as long as
  // the value is used.
  const Shape* nameShape = s.Record("Name", {{"givenName", shapes::String()},
                                             {"initial", shapes::String()},
                                             {"familyName", shapes::String()}});
  const Shape* childShape =
      s.Record("ChildInformation", {{"name", nameShape}, {"dateOfBirth", shapes::String()}});
  const Shape* recordShape = s.Record("PersonnelRecord", {{"name", nameShape},
                                                          {"number", shapes::Int64()},
                                                          {"title", shapes::String()},
                                                          {"dateOfHire", shapes::String()},
                                                          {"nameOfSpouse", nameShape},
                                                          {"children", s.PointerTo(s.SliceOf(childShape))}});
  auto name = [&](const char* given, const char* init, const char* family) {
    Value v(nameShape);
    v.Field(0).SetString(given);
    v.Field(1).SetString(init);
    v.Field(2).SetString(family);
    return v;
  };
  auto kid = [&](Value n, const char* born) {
    Value v(childShape);
    v.Field(0) = std::move(n);
    v.Field(1).SetString(born);
    return v;
  };
  Value v(recordShape);
  v.Field("name") = name("John", "P", "Smith");
  v.Field("number").SetInt(51);
  v.Field("title").SetString("Director");
  v.Field("dateOfHire").SetString("19710917");
  v.Field("nameOfSpouse") = name("Mary", "T", "Smith");
  // "children" is a pointer to a list, so New() has to create the list before anything can be
  // appended. The reference points into v and is last used before v is moved out.
  Value& children = v.Field("children").New();
  children.Append(kid(name("Ralph", "T", "Smith"), "19571111"));
  children.Append(kid(name("Susan", "B", "Jones"), "19590717"));
  return {record, std::move(v)};
}


}  // namespace tessel::peertest
