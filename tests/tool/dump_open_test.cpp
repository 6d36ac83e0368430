// The dump of open types, driven by real verbose decodes of a small project:
// a resolved open type names its actual type and shows the actual value on a
// line of its own inside the open type's bits; one whose selector matches no
// object says it kept the octets, and how many.
//
//   Holder ::= SEQUENCE { id INTEGER (0..255),
//                         value OPEN TYPE ({ BOOLEAN IDENTIFIED BY 1 }{@id}) }
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "runtime/dispatch/dispatch.hpp"
#include "runtime/model/descriptors.hpp"
#include "runtime/meta/project.hpp"
#include "tool/dump.hpp"
#include "tool/metadata.hpp"
#include "tool/session.hpp"

namespace tessel {
namespace {

class OpenTypeDump : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    auto id = make<IntegerType>();
    id->Bmin = BigInt(0);
    id->Bmax = BigInt(255);
    updateDerivedFields(*id);
    auto boolean = make<SimpleType>(TypeClass::Boolean);
    updateDerivedFields(*boolean);
    auto open = make<TableConstraintOpenType>();
    TableConstraintRow row;
    row.SelectorValues = {OctetString{0x01}};
    row.ActualType = boolean;
    row.ObjectName = "flag";
    open->Rows = {row};
    TableLink link;
    link.ComponentIndices = {0};
    open->Links = {link};
    updateDerivedFields(*open);
    auto holder = make<SequenceType>();
    Component a, b;
    a.Name = "id";
    a.Type = id;
    b.Name = "value";
    b.Type = open;
    holder->RootComponents = {a, b};
    updateDerivedFields(*holder);

    auto [octets, err] = writeMetadata({{1, "Holder", holder}}, {});
    ASSERT_FALSE(err) << err.Message();
    auto [module, lerr] = LoadProjectMetadata(octets.data(), octets.size());
    ASSERT_FALSE(lerr) << lerr.Message();
    project = module;
    meta = tool::describeProject(*module);
    ref.id = 1;
    ref.name = "Holder";
    ref.type = project->GetType(1);
    ref.desc = meta.types[0].type.get();
  }

  // Encodes a Holder with the given id and either TRUE as the value of the
  // first object or `raw` as undecoded octets, decodes it verbosely under
  // the test's rules and renders the dump.
  std::string dump(std::int64_t id, const OctetString* raw, bool json = false) {
    const tool::RulesInfo& rules = tool::rulesByName(GetParam());
    OwnedValue v = project->NewValue(*ref.type);
    v.value.Field(0).SetInt(id);
    if (raw)
      v.value.Field(1).Field(1).New().SetBytes(*raw);
    else
      v.value.Field(1).Field(0).New().SetBool(true);
    auto [out, aerr] = AllocateBuffer(0, rules.code);
    EXPECT_FALSE(aerr);
    if (Error e = EncodeValue(*out, v.value, *ref.type)) return "encode: " + e.Message();
    auto span = out->Array();
    const OctetString in(span.begin(), span.end());

    tool::Decoded d;
    d.value = project->NewValue(*ref.type);
    auto [buffer, werr] = WrapBuffer(in.data(), in.size(), rules.code);
    EXPECT_FALSE(werr);
    buffer->SetVerbose(true);
    if (Error e = DecodeValue(*buffer, d.value.value, *ref.type)) return "decode: " + e.Message();
    d.position = buffer->AbsPosition();
    d.usedOctets = in.size();
    d.reaper = buffer->Reaper();
    std::ostringstream text;
    if (json)
      tool::renderDumpJson(text, meta, ref, rules, in, d);
    else
      tool::renderDump(text, meta, ref, rules, in, d);
    return text.str();
  }

  tool::Metadata meta;
  std::shared_ptr<AsnModule> project;
  tool::TypeRef ref;
};

// Returns the line that contains `label`, or "".
std::string lineWith(const std::string& text, const std::string& label) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.find(label) != std::string::npos) return line;
  return "";
}

TEST_P(OpenTypeDump, ResolvedValueHasALineOfItsOwn) {
  const std::string text = dump(1, nullptr);
  const std::string open = lineWith(text, "value: open type \u2192 BOOLEAN");
  ASSERT_FALSE(open.empty()) << text;
  // The actual value follows on its own, deeper line, with its value.
  const std::size_t at = text.find(open) + open.size();
  const std::string actual = lineWith(text.substr(at), "BOOLEAN = TRUE");
  ASSERT_FALSE(actual.empty()) << text;
  EXPECT_GT(actual.find("BOOLEAN"), open.find("value:")) << text;
  EXPECT_EQ(text.find("unresolved"), std::string::npos) << text;

  const std::string json = dump(1, nullptr, true);
  EXPECT_NE(json.find("\"resolvedType\":\"BOOLEAN\""), std::string::npos) << json;
  EXPECT_EQ(json.find("unresolvedOctets"), std::string::npos) << json;
}

TEST_P(OpenTypeDump, UnmatchedSelectorShowsTheKeptOctets) {
  // A complete element, so that BER can carry it as it is.
  const OctetString raw{0x04, 0x01, 0xFF};
  const std::string text = dump(7, &raw);
  EXPECT_FALSE(lineWith(text, "value: open type, unresolved: 3 octets = '0401FF'H").empty()) << text;
  EXPECT_EQ(text.find("\u2192"), std::string::npos) << text;

  const std::string json = dump(7, &raw, true);
  EXPECT_NE(json.find("\"unresolvedOctets\":3"), std::string::npos) << json;
  EXPECT_EQ(json.find("resolvedType"), std::string::npos) << json;
}

INSTANTIATE_TEST_SUITE_P(Rules, OpenTypeDump, ::testing::Values("uper", "aper", "ber", "der"));

}  // namespace
}  // namespace tessel
