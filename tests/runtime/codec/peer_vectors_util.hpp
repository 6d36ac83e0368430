// Shared by the peer-vector tests of every codec: the reader of the fixture
// vector files (tests/fixtures/<rules>/*.vectors), host value builders and
// the personnel record of the X.690/X.691 examples.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "runtime/meta/builders.hpp"
#include "runtime/model/descriptors.hpp"

namespace tessel::peertest {

// ---------------------------------------------------------------------------
// Vector files: one case per line, fields separated by tabs; empty lines and
// lines starting with '#' are comments.

struct VectorLine {
  std::vector<std::string> fields;
  // Counted from 1 over the whole file, with comment and blank lines included, so that a failure
  // message points at the right place in the fixture.
  int line = 0;
};

// TESSEL_FIXTURES is a macro that has to be defined for the build. Nothing is checked here: a
// wrong directory shows up when readVectorLines fails to open its file.
inline std::filesystem::path fixtureDir(const std::string& rules) {
  return std::filesystem::path(TESSEL_FIXTURES) / rules;
}

// The lines of a vector file; a line without exactly `columns` fields is a
// test failure and is left out.
inline std::vector<VectorLine> readVectorLines(const std::filesystem::path& file, std::size_t columns) {
  std::vector<VectorLine> out;
  std::ifstream in(file);
  // A file that cannot be opened is recorded as a failure, but the function still goes on and
  // returns an empty vector. Callers that must not pass with no cases have to check for emptiness
  // themselves.
  EXPECT_TRUE(in.good()) << "cannot open " << file;
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f;
    std::stringstream ss(line);
    // An empty field between two tabs is kept, but nothing is produced after a final tab: "a\t\tb"
    // gives three fields, "a\tb\t" only two. A line whose last column is empty therefore fails the
    // count below.
    for (std::string part; std::getline(ss, part, '\t');) f.push_back(part);
    EXPECT_EQ(f.size(), columns) << file << ":" << n << ": " << line;
    // The expectation above does not leave the loop, so this test is what lets callers index every
    // column without a bounds check.
    if (f.size() != columns) continue;
    out.push_back({std::move(f), n});
  }
  return out;
}

inline std::vector<std::uint8_t> fromHex(const std::string& hex) {
  std::vector<std::uint8_t> out;
  // Comparing i + 1 with the size, not i with size - 1, keeps empty input from wrapping around; it
  // gives no octets. "024142" gives 02 41 42.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// Octets as uppercase hex without blanks.
inline std::string hexOf(std::span<const std::uint8_t> octets) {
  static const char* digits = "0123456789ABCDEF";
  std::string s;
  for (std::uint8_t b : octets) {
    // High half first, so 0xA4 becomes "A4". Tests compare this text directly with the fixture
    // columns, so the case of the digits matters.
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

// Descriptor builders for the fixture schemas.
using namespace builders;

// ---------------------------------------------------------------------------
// Host value builders.

inline Value bitsFromBinary(const std::string& text) {
  BitString b;
  // The leftmost character is bit 0. Zeros are set explicitly too, so zeros at the end of the text
  // are passed on and not just the positions of the ones.
  for (std::size_t i = 0; i < text.size(); ++i) b.SetBit(static_cast<std::int64_t>(i), text[i] == '1');
  return Value::Bits(b);
}

inline Value bitsFromHex(const std::string& hex) {
  std::string text;
  for (char c : hex) {
    const int v = std::stoi(std::string(1, c), nullptr, 16);
    // Each digit gives four bits, the most significant first: 'A' becomes 1010. The result is thus
    // a multiple of four bits long; other lengths need bitsFromBinary.
    for (int k = 3; k >= 0; --k) text += (v >> k & 1) ? '1' : '0';
  }
  return bitsFromBinary(text);
}

inline Value octets(const std::string& hex) { return Value::Bytes(fromHex(hex)); }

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

// The descriptor, the shapes and the value are built in turn, with fields in the same order as the
// components. The constraints alter only the descriptor; shapes and value are the same in both
// variants. Keep s alive while the returned value is in use, since its shapes come from there.
inline Personnel personnelRecord(Shapes& s, bool constrained) {
  TypePtr nameString, initial, date;
  if (constrained) {
    // 26 + 26 + 2 = 54 characters, which unaligned PER packs into 6 bits each. Digits alone need 4
    // bits, so a date of fixed size 8 takes 32 bits and no length.
    const std::string letters = span('a', 'z') + span('A', 'Z') + "-.";
    nameString = chars<VisibleStringType>(1, 64, letters);
    initial = chars<VisibleStringType>(1, 1, letters);
    date = chars<VisibleStringType>(8, 8, span('0', '9'));
  } else {
    nameString = initial = date = chars<VisibleStringType>(std::nullopt, std::nullopt);
  }
  auto dateType = tagged<ImplicitType>(TAG_APPLICATION, 3, date);
  auto nameType = tagged<ImplicitType>(
      TAG_APPLICATION, 1,
      composite<SequenceType>({comp("givenName", nameString), comp("initial", initial),
                               comp("familyName", nameString)}));
  auto child = composite<SetType>(
      {comp("name", nameType), comp("dateOfBirth", tagged<ExplicitType>(TAG_CONTEXT, 0, dateType))});
  // The reference holds a plain pointer to the SET, and the local child goes away on return. The
  // owner member shares ownership, so the pointer stays valid as long as the reference does.
  auto childRef = make<ReferencedType>();
  childRef->Name = "ChildInformation";
  childRef->UnderlyingType = child.get();
  childRef->owner = child;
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

  const Shape* nameShape = s.Record("Name", {{"givenName", shapes::String()},
                                             {"initial", shapes::String()},
                                             {"familyName", shapes::String()}});
  const Shape* childShape =
      s.Record("ChildInformation", {{"name", nameShape}, {"dateOfBirth", shapes::String()}});
  // The children component has a default, and its field is a pointer to a slice, so it must be
  // allocated before anything is appended.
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
  // This has to be a reference: the appends must reach the slice inside v, not a copy. The order
  // of the two children is part of the encoding, as in any SEQUENCE OF.
  Value& children = v.Field("children").New();
  children.Append(kid(name("Ralph", "T", "Smith"), "19571111"));
  children.Append(kid(name("Susan", "B", "Jones"), "19590717"));
  return {record, std::move(v)};
}


// ---------------------------------------------------------------------------
// The Record of PeerTest.asn (tests/fixtures/jer), which the JER and XER
// peer vectors share. Tags do not matter to JER or XER; DER needs them, and the
// module's AUTOMATIC TAGS number the components from [0].
inline TypePtr peerTag(std::int64_t n, TypePtr t) { return builders::implicitTag(n, std::move(t)); }

inline TypePtr peerRecordType() {
  using namespace builders;
  // A lambda, so that each use gets a descriptor of its own.
  auto byte = [] { return integer(BigInt(0), BigInt(255)); };
  auto ia5 = [](std::int64_t lo, std::int64_t hi) { return chars<IA5StringType>(lo, hi); };
  auto color = enumerated({{"red", 0}, {"green", 1}, {"blue", 2}}, std::vector<NamedNumber>{{"violet", 7}});
  auto rect = composite<SequenceType>({comp("w", peerTag(0, byte())), comp("h", peerTag(1, byte()))});
  // Tags start again from [0] inside the CHOICE and run on into the extension alternative, [3].
  // The CHOICE itself is used just as a list element and gets no tag; ASN.1 does not allow an
  // implicit tag on a CHOICE.
  auto shape = choice({{"circle", peerTag(0, integer(BigInt(0), BigInt(1000)))},
                       {"rect", peerTag(1, rect)},
                       {"label", peerTag(2, ia5(1, 16))}},
                      Alternatives{{"poly", peerTag(3, listOf(integer(BigInt(-100), BigInt(100)), 3, 8))}});
  // Defaults are given as PER octets: 0x80 for delta is offset 128 from the lower bound -128, so
  // 0, and 0x00 for color is a clear extension bit followed by index 0, red. Tags run from [0] to
  // [13] through the root and on to [16] through the additions, so a new root component would
  // shift the later ones.
  return composite<SequenceType>(
      {comp("id", peerTag(0, integer(BigInt(0), BigInt(65535)))),
       comp("delta", peerTag(1, integer(BigInt(-128), BigInt(127))), false, OctetString{0x80}),
       comp("big", peerTag(2, integer())),
       comp("flag", peerTag(3, predefined::BOOLEAN())),
       comp("nothing", peerTag(4, predefined::NULL_TYPE())),
       comp("name", peerTag(5, ia5(1, 32))),
       comp("data", peerTag(6, sized<OctetStringType>(0, 64))),
       comp("bits", peerTag(7, sized<BitStringType>(12, 12))),
       comp("vbits", peerTag(8, make<BitStringType>())),
       comp("color", peerTag(9, color), false, OctetString{0x00}),
       comp("ratio", peerTag(10, predefined::REAL()), true),
       comp("oid", peerTag(11, predefined::OBJECT_IDENTIFIER())),
       comp("shapes", peerTag(12, listOf(shape, 1, 4))),
       comp("tags", peerTag(13, listOf(ia5(1, 8), 0, 10)), true)},
      true,
      {addition("version", peerTag(14, byte()), 14),
       group({addition("extra", peerTag(15, predefined::BOOLEAN()), 15),
              addition("more", peerTag(16, make<OctetStringType>()), 16, true)})});
}

}  // namespace tessel::peertest
