// Notation that the published modules of the field use, one small fixture
// module for each kind (tests/fixtures/compiler/notation/): each compiles,
// its values encode as the notation means them, and a module that breaks a
// rule of ASN.1 where its meaning is still clear compiles with a warning
// that names the place and the rule, and fails when warnings are errors.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

#include "compiler/compiler.hpp"
#include "runtime/codec/peer_vectors_util.hpp"

namespace tessel {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct NotationCase {
  const char* title;
  std::vector<const char*> files;  // under the fixture folder; messages name them so
  // Value assignments and their encoding (unaligned PER) that show what the
  // notation means.
  std::vector<std::pair<const char*, const char*>> values;
  std::vector<const char*> warnings{};  // every warning, in order
};

void PrintTo(const NotationCase& c, std::ostream* os) { *os << c.title; }

std::vector<compiler::Source> sources(const NotationCase& c) {
  const fs::path dir = fs::path(TESSEL_FIXTURES) / "compiler" / "notation";
  std::vector<compiler::Source> out;
  for (const char* f : c.files) out.push_back({f, readFile(dir / f)});
  return out;
}

class Notation : public ::testing::TestWithParam<NotationCase> {};

TEST_P(Notation, CompilesToWhatItMeans) {
  const NotationCase& c = GetParam();
  auto [out, err] = compiler::compile(sources(c));
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(out.warnings, std::vector<std::string>(c.warnings.begin(), c.warnings.end()));
  for (const auto& [name, hex] : c.values) {
    SCOPED_TRACE(name);
    std::int64_t vid = 0;
    for (const compiler::Listed& e : out.listing)
      if (e.value && e.name == name) vid = e.id;
    ASSERT_NE(vid, 0) << "no value " << name;
    for (const ValueEntry& v : out.values) {
      if (v.Vid == vid) {
        EXPECT_EQ(peertest::hexOf(v.Octets), hex);
      }
    }
  }
}

const NotationCase kCases[] = {
    {"optional groups of a class's syntax that end together", {"syntax_brackets.asn"}, {{"v", "4040C0B0E200"}}},
    {"object identifier arcs named without their numbers",
     {"well_known_arcs.asn"},
     {{"dialogue-as-id", "0700118605010101"},
      {"x25", "03001819"},
      {"question-id", "020107"},
      {"rsadsi", "062A864886F70D"},
      {"dod", "022B06"},
      {"ds", "0155"}}},
    {"no-break spaces between the tokens, characters beyond ASCII in the comments",
     {"unicode_text.asn"},
     {{"timing", "FA2940"}, {"label", "0461C2A062"}}},
    {"imports from a module with its successors or descendants", {"import_successors.asn"}, {{"point", "8756BC00"}}},
    {"enumerators and named numbers of components as values of an inner subtype",
     {"inner_enumerator.asn"},
     {{"certificate", "213C"}}},
    {"objects in the syntax of classes from another module, in the forms of the 2009 PKIX modules",
     {"imported_class_objects.asn", "imported_classes.asn"},
     {{"id-pkix-ocsp-nonce", "092B0601050507300102"},
      {"defaultMac", "841583008282840081008000"},
      {"capability", "84158300828284008100C000"},
      {"acceptable", "01092B0601050507300102"},
      {"mac-child", "092B0601050508010207"}}},
    {"open bounds, a real number that ends in its point, dummy parameters named like types",
     {"less_common.asn"},
     {{"one", "03800001"}, {"negative", "01F7"}, {"holder", "0ED0"}}},
    {"tags that clash after an OPTIONAL component, underscores in names",
     {"rule_breaks.asn"},
     {{"score", "00808280"}, {"key", "0700"}},
     {"rule_breaks.asn:14:1: warning: the name Key_info holds an underscore (ASN.1 names hold letters, digits and "
      "hyphens only); so do 2 more names of this file",
      "rule_breaks.asn:10:3: warning: weights has the same tag as uids, which may be absent before it (the "
      "components of a SEQUENCE from one that may be absent to the next that must be present need distinct tags); a "
      "BER decoder takes a value with that tag for uids"}},
};
INSTANTIATE_TEST_SUITE_P(Published, Notation, ::testing::ValuesIn(kCases));

// Warnings are errors under strict: the first one ends the compilation.
TEST(NotationWarnings, AreErrorsUnderStrict) {
  int warned = 0;
  for (const NotationCase& c : kCases) {
    if (c.warnings.empty()) continue;
    SCOPED_TRACE(c.title);
    ++warned;
    compiler::Options strict;
    strict.strict = true;
    auto [out, err] = compiler::compile(sources(c), strict);
    ASSERT_TRUE(err) << "compiled under strict";
    std::string first = c.warnings.front();
    first.erase(first.find("warning: "), 9);
    EXPECT_EQ(err.Message(), first);
    EXPECT_TRUE(out.types.empty());
  }
  EXPECT_GT(warned, 0);
}


}  // namespace
}  // namespace tessel
