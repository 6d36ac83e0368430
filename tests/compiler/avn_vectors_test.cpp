// Value notation against the fixture vectors of the other rules: every
// vector's octets decode (under each rule of its file) to a value that is
// written as value notation, read back, and encoded again to the same octets.
// Where the vector's value column is value notation, that text is read
// directly, as a user pastes it from a document, and encodes to the peers'
// octets.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "compiler/compiler.hpp"
#include "runtime/dispatch/dispatch.hpp"
#include "runtime/codec/peer_vectors_util.hpp"
#include "runtime/meta/project.hpp"
#include "runtime/base/unicode.hpp"

namespace tessel {
namespace {

using peertest::fromHex;
using peertest::hexOf;

std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The vector files write characters beyond ASCII as \uXXXX or \u{X...}.
std::string unescape(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'u' && s[i + 2] == '{') {
      const std::size_t close = s.find('}', i);
      appendUtf8(out, static_cast<std::uint32_t>(std::stoul(s.substr(i + 3, close - i - 3), nullptr, 16)));
      i = close;
    } else if (s[i] == '\\' && i + 6 <= s.size() && s[i + 1] == 'u') {
      appendUtf8(out, static_cast<std::uint32_t>(std::stoul(s.substr(i + 2, 4), nullptr, 16)));
      i += 5;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string textOf(std::span<const std::uint8_t> octets) { return std::string(octets.begin(), octets.end()); }

// The vector files describe the personnel record of the standards' examples
// in words; this is its value, as the standards write it.
const char* const kJohnSmith = R"({ name { givenName "John", initial "P", familyName "Smith" },
  title "Director",
  number 51,
  dateOfHire "19710917",
  nameOfSpouse { givenName "Mary", initial "T", familyName "Smith" },
  children {
    { name { givenName "Ralph", initial "T", familyName "Smith" }, dateOfBirth "19571111" },
    { name { givenName "Susan", initial "B", familyName "Jones" }, dateOfBirth "19590717" } } })";

struct Fixture {
  const char* dir;
  const char* module;
  std::size_t columns;
  std::vector<Rules> rules;  // one per hex column after type and value
  bool notation;             // the value column is value notation
};

void PrintTo(const Fixture& f, std::ostream* os) { *os << f.module; }

class AvnVectors : public ::testing::TestWithParam<Fixture> {};

TEST_P(AvnVectors, EveryValueConvertsToValueNotationAndBack) {
  const Fixture& f = GetParam();
  const auto dir = std::filesystem::path(TESSEL_FIXTURES) / f.dir;
  const std::string source = readFile(dir / (std::string(f.module) + ".asn"));
  const auto lines = peertest::readVectorLines(dir / (std::string(f.module) + ".vectors"), f.columns);
  ASSERT_FALSE(lines.empty());
  auto [out, err] = compiler::compile({{f.module, source}});
  ASSERT_FALSE(err) << err.Message();
  std::map<std::string, std::int64_t> tids;
  for (const auto& e : out.listing)
    if (!e.value) tids[e.name] = e.id;
  auto [meta, werr] = writeMetadata(out.types, out.values);
  ASSERT_FALSE(werr) << werr.Message();
  auto [module, lerr] = LoadProjectMetadata(meta.data(), meta.size());
  ASSERT_FALSE(lerr) << lerr.Message();
  auto project = std::dynamic_pointer_cast<AsnProjectImpl>(module);

  int converted = 0, pasted = 0;
  for (const auto& l : lines) {
    // The compiled id of an object outside the set is refused by its table
    // constraint under every rule, so such a vector holds no value of the
    // compiled type (the codec tests keep its octets with a type built in
    // code).
    if (l.fields[1].find("value OCTET STRING:") != std::string::npos) continue;
    SCOPED_TRACE(std::string(f.module) + ".vectors:" + std::to_string(l.line) + ": " + l.fields[0] + " " +
                 l.fields[1]);
    ASSERT_TRUE(tids.count(l.fields[0]));
    auto type = project->GetType(tids.at(l.fields[0]));
    ASSERT_TRUE(type);
    for (std::size_t r = 0; r < f.rules.size(); ++r) {
      const auto octets = fromHex(l.fields[2 + r]);
      OwnedValue value = project->NewValue(*type);
      auto [in, e1] = WrapBuffer(octets.data(), octets.size(), f.rules[r]);
      ASSERT_FALSE(e1);
      ASSERT_FALSE(DecodeValue(*in, value.value, *type)) << "rules " << int(f.rules[r]);
      auto [own, e2] = AllocateBuffer(0, f.rules[r]);
      ASSERT_FALSE(EncodeValue(*own, value.value, *type));

      auto [text, e3] = AllocateBuffer(0, AVN);
      Error e = EncodeValue(*text, value.value, *type);
      ASSERT_FALSE(e) << e.Message();
      const auto avn = text->Array();
      OwnedValue back = project->NewValue(*type);
      auto [rd, e4] = WrapBuffer(avn.data(), avn.size(), AVN);
      e = DecodeValue(*rd, back.value, *type);
      ASSERT_FALSE(e) << e.Message() << "\n" << textOf(avn);
      auto [again, e5] = AllocateBuffer(0, f.rules[r]);
      e = EncodeValue(*again, back.value, *type);
      ASSERT_FALSE(e) << e.Message() << "\n" << textOf(avn);
      EXPECT_EQ(hexOf(again->Array()), hexOf(own->Array())) << "rules " << int(f.rules[r]) << "\n" << textOf(avn);
      ++converted;
    }

    // The value column as a user would paste it.
    const std::string& v = l.fields[1];
    if (!f.notation || v.ends_with(" (decimal)") || v.find("value OCTET STRING:") != std::string::npos) continue;
    std::string pastedText = v.rfind("the X.69", 0) == 0 ? kJohnSmith : unescape(v);
    if ((l.fields[0] == "Utc" || l.fields[0] == "Gen") && pastedText[0] != '"') pastedText = '"' + pastedText + '"';
    OwnedValue value = project->NewValue(*type);
    auto [in, e6] = WrapBuffer(reinterpret_cast<const std::uint8_t*>(pastedText.data()), pastedText.size(), AVN);
    Error e = DecodeValue(*in, value.value, *type);
    ASSERT_FALSE(e) << e.Message();
    auto [buf, e7] = AllocateBuffer(0, f.rules[0]);
    e = EncodeValue(*buf, value.value, *type);
    ASSERT_FALSE(e) << e.Message();
    EXPECT_EQ(hexOf(buf->Array()), upper(l.fields[2])) << "rules " << int(f.rules[0]);
    ++pasted;
  }
  EXPECT_GT(converted, 0);
  if (f.notation) {
    EXPECT_GT(pasted, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Schemas, AvnVectors,
    ::testing::Values(Fixture{"per", "PerSimple", 4, {APER, UPER}, true},
                      Fixture{"per", "PerComposite", 4, {APER, UPER}, true},
                      Fixture{"per", "PersonnelA1", 4, {APER, UPER}, true},
                      Fixture{"per", "PersonnelA2", 4, {APER, UPER}, true},
                      Fixture{"ber", "BerSimple", 4, {BER, DER}, true},
                      Fixture{"ber", "BerComposite", 4, {BER, DER}, true},
                      Fixture{"ber", "BerPersonnel", 4, {BER, DER}, true},
                      Fixture{"oer", "OerPeer", 5, {DER, OER}, false},
                      Fixture{"open", "OpenTypes", 6, {APER, UPER, BER, DER}, true}),
    [](const auto& info) { return std::string(info.param.module); });

}  // namespace
}  // namespace tessel
