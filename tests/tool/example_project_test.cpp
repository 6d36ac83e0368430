// The built-in example project: the metadata compiled into the command loads
// back into the descriptors it was written from, its stored personnel record
// is the standard's unaligned-PER encoding, and the command's view of the
// loaded project lists the same entries.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "runtime/dispatch/dispatch.hpp"
#include "runtime/model/descriptors.hpp"
#include "runtime/meta/project.hpp"
#include "tool/embedded.hpp"
#include "tool/example_ids.hpp"
#include "tool/example_project.hpp"
#include "tool/metadata.hpp"

namespace tessel {
namespace {

std::string hexOf(const OctetString& o) {
  static const char d[] = "0123456789ABCDEF";
  std::string s;
  for (std::uint8_t b : o) {
    s += d[b >> 4];
    s += d[b & 15];
  }
  return s;
}

// Column `column` (0-based, tab separated) of the first vector line.
std::string vectorField(const std::string& file, int column) {
  std::ifstream in(std::string(TESSEL_FIXTURES) + "/per/" + file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::stringstream ss(line);
    std::string f;
    for (int i = 0; i <= column && std::getline(ss, f, '\t'); ++i) {
    }
    return f;
  }
  return "";
}

class EmbeddedProject : public ::testing::Test {
 protected:
  void SetUp() override {
    auto [m, err] = LoadProjectMetadata(example::kMetadata, example::kMetadataSize);
    ASSERT_FALSE(err) << err.Message();
    module = m;
    project = dynamic_cast<AsnProjectImpl*>(module.get());
    ASSERT_NE(project, nullptr);
  }
  const AsnType* typeOf(std::int64_t id) const { return project->types.at(id)->Type.get(); }

  std::shared_ptr<AsnModule> module;
  AsnProjectImpl* project = nullptr;
};

// Writing the loaded entries again gives the embedded octets: every field
// that the metadata carries came back.
TEST_F(EmbeddedProject, LoadsBackTheDescriptorsItWasWrittenFrom) {
  const std::vector<TypeEntry> built = example::types();
  std::vector<TypeEntry> loaded;
  for (const TypeEntry& e : built) {
    ASSERT_TRUE(project->types.count(e.Id)) << e.Name;
    const TypeEntry& l = *project->types.at(e.Id);
    EXPECT_EQ(l.Name, e.Name);
    EXPECT_EQ(l.Type->TypeId(), e.Type->TypeId()) << e.Name;
    loaded.push_back(l);
  }
  std::vector<ValueEntry> values;
  for (const auto& [vid, v] : project->values) values.push_back(*v);
  auto [again, err] = writeMetadata(loaded, values);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(hexOf(again), hexOf(OctetString(example::kMetadata, example::kMetadata + example::kMetadataSize)));

  auto [fresh, ferr] = example::values(built);
  ASSERT_FALSE(ferr) << ferr.Message();
  ASSERT_EQ(fresh.size(), values.size());
}

// PersonnelRecord: [APPLICATION 0] IMPLICIT SET with its components in tag
// order, references linked to the entries, children defaulting to {}.
TEST_F(EmbeddedProject, PersonnelRecordComesBackLinkedAndInTagOrder) {
  const auto* record = dynamic_cast<const ImplicitType*>(typeOf(example::PersonnelRecord));
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->TheTag & 0xDF, composeTag(TAG_APPLICATION, TAG_PRIMITIVE, 0));
  const auto* set = dynamic_cast<const SetType*>(record->UnderlyingType.get());
  ASSERT_NE(set, nullptr);
  std::vector<std::string> names;
  for (const Component& c : set->RootComponents) names.push_back(c.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"name", "number", "title", "dateOfHire", "nameOfSpouse", "children"}));
  const auto* nameRef = dynamic_cast<const ReferencedType*>(set->RootComponents[0].Type.get());
  ASSERT_NE(nameRef, nullptr);
  EXPECT_EQ(nameRef->UnderlyingType, typeOf(example::Name));
  EXPECT_EQ(set->RootComponents[5].Defval, OctetString{0x00});

  // The recursive Tree refers to itself.
  const auto* tree = dynamic_cast<const SequenceType*>(typeOf(example::Tree));
  ASSERT_NE(tree, nullptr);
  const auto* branches = dynamic_cast<const SequenceOfType*>(tree->RootComponents[1].Type.get());
  ASSERT_NE(branches, nullptr);
  const auto* self = dynamic_cast<const ReferencedType*>(branches->ComponentType.get());
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(self->UnderlyingType, tree);

  // Order: two root components optional or defaulted, an addition and a group.
  const auto* order = dynamic_cast<const SequenceType*>(typeOf(example::Order));
  ASSERT_NE(order, nullptr);
  EXPECT_TRUE(order->Extensible);
  EXPECT_EQ(order->bitmapSize, 2);
  ASSERT_EQ(order->ExtensionAdditions.size(), 2u);
  EXPECT_TRUE(order->ExtensionAdditions[1]->isGroup());
  EXPECT_EQ(order->extensionComponents.size(), 3u);
}

// Envelope: the table rows, the link to kind and the contained type load
// back as written, with every actual type linked to its entry.
TEST_F(EmbeddedProject, EnvelopeTablesComeBackLinked) {
  const auto* envelope = dynamic_cast<const SequenceType*>(typeOf(example::Envelope));
  ASSERT_NE(envelope, nullptr);
  ASSERT_EQ(envelope->RootComponents.size(), 3u);
  EXPECT_TRUE(envelope->Extensible);

  const auto* kind = dynamic_cast<const TableConstraintFixType*>(envelope->RootComponents[0].Type.get());
  const auto* payload = dynamic_cast<const TableConstraintOpenType*>(envelope->RootComponents[1].Type.get());
  const auto* sender = dynamic_cast<const TypeConstraintOpenType*>(envelope->RootComponents[2].Type.get());
  ASSERT_NE(kind, nullptr);
  ASSERT_NE(payload, nullptr);
  ASSERT_NE(sender, nullptr);

  const auto* range = dynamic_cast<const IntegerType*>(kind->ActualType.get());
  ASSERT_NE(range, nullptr);
  EXPECT_EQ(range->Bmin, BigInt(0));
  EXPECT_EQ(range->Bmax, BigInt(255));
  EXPECT_TRUE(kind->Links.empty());

  ASSERT_EQ(payload->Links.size(), 1u);
  EXPECT_EQ(payload->Links[0].RelativeLevel, 0);
  EXPECT_EQ(payload->Links[0].ComponentIndices, (std::vector<std::int64_t>{0}));

  // Row i is the object with id i+1: its selector and fixed value are that
  // id in one octet, and both tables name the same payload type.
  const std::int64_t entry[] = {example::Order, example::Reading, -1, -1};
  const TypeClass builtin[] = {TypeClass::Sequence, TypeClass::Sequence, TypeClass::UTF8String, TypeClass::Null};
  ASSERT_EQ(kind->Rows.size(), 4u);
  ASSERT_EQ(payload->Rows.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    const OctetString id{static_cast<std::uint8_t>(i + 1)};
    EXPECT_EQ(kind->Rows[i].FixedValue, id) << i;
    EXPECT_EQ(payload->Rows[i].SelectorValues, std::vector<OctetString>{id}) << i;
    EXPECT_FALSE(payload->Rows[i].FixedValue) << i;
    EXPECT_EQ(kind->Rows[i].ObjectName, payload->Rows[i].ObjectName);
    for (const TypePtr& t : {kind->Rows[i].ActualType, payload->Rows[i].ActualType}) {
      ASSERT_NE(t, nullptr) << i;
      if (entry[i] >= 0) {
        const auto* ref = dynamic_cast<const ReferencedType*>(t.get());
        ASSERT_NE(ref, nullptr) << i;
        EXPECT_EQ(ref->UnderlyingType, typeOf(entry[i])) << i;
      } else {
        EXPECT_EQ(static_cast<const Descriptor*>(t.get())->Class(), builtin[i]) << i;
      }
    }
  }

  const auto* name = dynamic_cast<const ReferencedType*>(sender->ContainedType.get());
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->UnderlyingType, typeOf(example::Name));
  EXPECT_NE(dynamic_cast<const OctetStringType*>(sender->ContainingType.get()), nullptr);
  EXPECT_FALSE(sender->IsBitStringContaining());
}

// The stored record is the unaligned-PER encoding of X.691 A.1.
TEST_F(EmbeddedProject, StoredRecordIsTheStandardEncoding) {
  const std::string expected = vectorField("PersonnelA1.vectors", 3);
  ASSERT_FALSE(expected.empty());
  ASSERT_TRUE(project->values.count(example::JohnSmith));
  EXPECT_EQ(hexOf(project->values.at(example::JohnSmith)->Octets), expected);
}

// Every stored value, read from its unaligned-PER octets, encodes under each
// rule to octets that decode to the same value: the types of the project
// tell their alternatives apart by tag where the rule needs it.
TEST_F(EmbeddedProject, StoredValuesComeBackUnderEveryRule) {
  auto roundTrip = [&](const AsnType& type, const OctetString& octets, std::uint8_t from,
                       std::uint8_t to) -> std::string {
    OwnedValue v = module->NewValue(type);
    auto [in, werr] = WrapBuffer(octets.data(), octets.size(), from);
    if (werr) return werr.Message();
    if (Error err = DecodeValue(*in, v.value, type)) return "decode: " + err.Message();
    auto [out, aerr] = AllocateBuffer(0, to);
    if (aerr) return aerr.Message();
    if (Error err = EncodeValue(*out, v.value, type)) return "encode: " + err.Message();
    const auto a = out->Array();
    return hexOf(OctetString(a.begin(), a.end()));
  };
  for (const auto& [vid, entry] : project->values) {
    const AsnType& type = *typeOf(entry->Tid);
    for (std::uint8_t rules : {BER, DER, OER, APER}) {
      SCOPED_TRACE("value " + std::to_string(vid) + ", rules " + std::to_string(rules));
      const std::string there = roundTrip(type, entry->Octets, UPER, rules);
      OctetString octets;
      for (std::size_t i = 0; i + 1 < there.size(); i += 2)
        octets.push_back(static_cast<std::uint8_t>(std::stoi(there.substr(i, 2), nullptr, 16)));
      EXPECT_EQ(roundTrip(type, octets, rules, UPER), hexOf(entry->Octets)) << there;
    }
  }
}

// The command's view of the loaded project, made from the library's
// descriptions of its entries: the same entries, and one-line summaries.
TEST(ToolProjectView, ListsTheEntriesAndSummarisesTheTypes) {
  auto [module, err] = LoadProjectMetadata(example::kMetadata, example::kMetadataSize);
  ASSERT_FALSE(err) << err.Message();
  const tool::Metadata m = tool::describeProject(*module);
  const std::vector<TypeEntry> built = example::types();
  ASSERT_EQ(m.types.size(), built.size());
  for (std::size_t i = 0; i < built.size(); ++i) {
    EXPECT_EQ(m.types[i].id, built[i].Id);
    EXPECT_EQ(m.types[i].name, built[i].Name);
  }
  EXPECT_EQ(m.values.size(), 6u);

  struct Case {
    std::int64_t id;
    const char* kind;
    const char* summary;
  };
  const Case cases[] = {
      {example::PersonnelRecord, "SET",
       "[APPLICATION 0] IMPLICIT SET { name Name, number EmployeeNumber, title [0] VisibleString, "
       "dateOfHire [1] Date, nameOfSpouse [2] Name, children [3] IMPLICIT SEQUENCE OF ChildInformation "
       "DEFAULT }"},
      {example::EmployeeNumber, "INTEGER", "[APPLICATION 2] IMPLICIT INTEGER"},
      {example::Order, "SEQUENCE",
       "SEQUENCE { id INTEGER (1..65535), destination CountryCode, quantity INTEGER (1..1000) DEFAULT, "
       "urgent BOOLEAN OPTIONAL, ..., note UTF8String OPTIONAL, [[ carrier VisibleString (SIZE (1..32)), "
       "tracking OCTET STRING (SIZE (4..16)) OPTIONAL ]] }"},
      {example::Message, "CHOICE", "CHOICE { text UTF8String, order [0] IMPLICIT Order, reading [1] IMPLICIT Reading, ..., ping NULL }"},
      {example::CountryCode, "PrintableString", "PrintableString (FROM (\"A\"..\"Z\") ^ SIZE (2))"},
      {example::Permissions, "BIT STRING", "BIT STRING { read(0), write(1), execute(2) }"},
      {example::Tree, "SEQUENCE", "SEQUENCE { label VisibleString, branches SEQUENCE OF Tree }"},
      {example::Envelope, "SEQUENCE",
       "SEQUENCE { kind INTEGER (0..255) ({order | reading | text | ping}), "
       "payload OPEN TYPE ({order Order | reading Reading | text UTF8String | ping NULL}{@kind}), "
       "sender OCTET STRING (CONTAINING Name), ... }"},
  };
  for (const Case& c : cases) {
    const tool::MetaTypeEntry* e = m.findType(c.id);
    ASSERT_NE(e, nullptr) << c.id;
    EXPECT_EQ(tool::kindOf(m, *e->type), c.kind) << e->name;
    EXPECT_EQ(tool::describe(*e->type), c.summary) << e->name;
  }
}

}  // namespace
}  // namespace tessel
