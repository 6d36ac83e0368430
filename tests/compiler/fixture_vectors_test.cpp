// The fixture schemas of the codec tests, compiled: every vector's value,
// written in value notation as a value assignment of the schema, compiles to
// a value entry whose type encodes it to the octets the peers wrote, under
// every rule of the vector file. This holds the compiled types to the same
// encodings as the descriptors the codec tests build in code.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "compiler/compiler.hpp"
#include "runtime/dispatch/dispatch.hpp"
#include "runtime/codec/peer_vectors_util.hpp"
#include "runtime/meta/project.hpp"
#include "runtime/model/shapes.hpp"
#include "runtime/base/unicode.hpp"

namespace tessel {
namespace {

using peertest::hexOf;

std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The vector files write characters beyond ASCII as \uXXXX.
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

// The vector files describe the personnel record of the standards' examples
// in words; this is its value.
const char* const kJohnSmith =
    "{ name { givenName \"John\", initial \"P\", familyName \"Smith\" }, title \"Director\", number 51, "
    "dateOfHire \"19710917\", nameOfSpouse { givenName \"Mary\", initial \"T\", familyName \"Smith\" }, "
    "children { { name { givenName \"Ralph\", initial \"T\", familyName \"Smith\" }, dateOfBirth \"19571111\" }, "
    "{ name { givenName \"Susan\", initial \"B\", familyName \"Jones\" }, dateOfBirth \"19590717\" } } }";

// The value notation of a vector's value field: descriptions replaced by the
// value they describe, escapes by their characters, and times, which the
// vector files write bare, quoted.
std::string valueText(const std::string& type, const std::string& field) {
  if (field.rfind("the X.69", 0) == 0 && field.find("record of John P Smith") != std::string::npos) return kJohnSmith;
  if ((type == "Utc" || type == "Gen") && field[0] != '"') return '"' + field + '"';
  return unescape(field);
}

struct Fixture {
  const char* dir;
  const char* module;
  std::vector<Rules> rules;  // one per hex column after type and value
};

void PrintTo(const Fixture& f, std::ostream* os) { *os << f.module; }

class FixtureVectors : public ::testing::TestWithParam<Fixture> {};

TEST_P(FixtureVectors, ValuesCompileToThePeersEncodings) {
  const Fixture& f = GetParam();
  const auto dir = std::filesystem::path(TESSEL_FIXTURES) / f.dir;
  std::string source = readFile(dir / (std::string(f.module) + ".asn"));
  auto lines = peertest::readVectorLines(dir / (std::string(f.module) + ".vectors"), 2 + f.rules.size());
  ASSERT_FALSE(lines.empty());
  std::string assignments;
  // A REAL written in decimal form is a choice of the host value (a decimal
  // number rather than a binary one), which value notation does not make.
  std::erase_if(lines, [](const auto& l) { return l.fields[1].ends_with(" (decimal)"); });
  // An open type's value whose type no object of the set has is kept as the
  // octets of one encoding, which value notation cannot give.
  std::erase_if(lines, [](const auto& l) { return l.fields[1].find("value OCTET STRING:") != std::string::npos; });
  for (std::size_t i = 0; i < lines.size(); ++i)
    assignments += "\nvector" + std::to_string(i) + " " + lines[i].fields[0] + " ::= " +
                   valueText(lines[i].fields[0], lines[i].fields[1]) + "\n";
  const std::size_t end = source.rfind("END");
  ASSERT_NE(end, std::string::npos);
  source.insert(end, assignments);

  auto [out, err] = compiler::compile({{f.module, source}});
  ASSERT_FALSE(err) << err.Message();
  std::map<std::string, std::int64_t> vids;
  for (const auto& e : out.listing)
    if (e.value) vids[e.name] = e.id;
  auto [octets, werr] = writeMetadata(out.types, out.values);
  ASSERT_FALSE(werr) << werr.Message();
  auto [module, lerr] = LoadProjectMetadata(octets.data(), octets.size());
  ASSERT_FALSE(lerr) << lerr.Message();
  auto project = std::dynamic_pointer_cast<AsnProjectImpl>(module);

  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto& l = lines[i];
    SCOPED_TRACE(std::string(f.module) + ".vectors:" + std::to_string(l.line) + ": " + l.fields[0] + " " +
                 l.fields[1]);
    const auto& entry = project->values.at(vids.at("vector" + std::to_string(i)));
    auto type = project->GetType(entry->Tid);
    ASSERT_TRUE(type);
    OwnedValue value = project->NewValue(*type);
    auto [in, werr2] = WrapBuffer(entry->Octets.data(), entry->Octets.size(), UPER);
    ASSERT_FALSE(werr2);
    ASSERT_FALSE(DecodeValue(*in, value.value, *type)) << "the stored value does not decode";
    for (std::size_t r = 0; r < f.rules.size(); ++r) {
      auto [buf, aerr] = AllocateBuffer(0, f.rules[r]);
      ASSERT_FALSE(aerr);
      Error e = EncodeValue(*buf, value.value, *type);
      ASSERT_FALSE(e) << e.Message();
      auto got = buf->Array();
      EXPECT_EQ(hexOf(got), upper(l.fields[2 + r])) << "rules " << int(f.rules[r]);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Schemas, FixtureVectors,
    ::testing::Values(Fixture{"per", "PerSimple", {APER, UPER}}, Fixture{"per", "PerComposite", {APER, UPER}},
                      Fixture{"per", "PersonnelA1", {APER, UPER}}, Fixture{"per", "PersonnelA2", {APER, UPER}},
                      Fixture{"ber", "BerSimple", {BER, DER}}, Fixture{"ber", "BerComposite", {BER, DER}},
                      Fixture{"ber", "BerPersonnel", {BER, DER}},
                      Fixture{"open", "OpenTypes", {APER, UPER, BER, DER}}),
    [](const auto& info) { return std::string(info.param.module); });

}  // namespace
}  // namespace tessel
