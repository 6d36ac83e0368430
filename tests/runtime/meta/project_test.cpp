// Loading projects: filing and linking type entries, lookups of types,
// values and value sets, and attaching object sets to open types.
#include <gtest/gtest.h>

#include <functional>

#include "runtime/dispatch/dispatch.hpp"
#include "runtime/model/descriptors.hpp"
#include "runtime/meta/project.hpp"
#include "tessel/buffer.hpp"

namespace tessel {
namespace {

// Only the id and the name are set. UnderlyingType is left for the loader, which finds the entry
// by RefId.
TypePtr ref(std::int64_t id, std::string name) {
  auto r = make<ReferencedType>();
  r->RefId = id;
  r->Name = std::move(name);
  return r;
}

TypePtr byteType() {
  auto t = make<IntegerType>();
  t->SetBmin(BigInt(0));
  t->SetBmax(BigInt(255));
  return t;
}

// All components are mandatory and without default. A null type is accepted as a placeholder, but
// the caller must then replace it before the descriptor is written.
std::shared_ptr<SequenceType> sequence(std::vector<std::pair<std::string, TypePtr>> comps) {
  std::vector<Component> list;
  for (auto& [name, type] : comps) {
    Component c;
    c.Name = name;
    c.Type = type;
    list.push_back(std::move(c));
  }
  auto s = make<SequenceType>();
  s->SetRootComponents(std::move(list));
  return s;
}

// Uses EXPECT because ASSERT cannot leave a function that returns a value. A failed load comes
// back as a null pointer, so callers assert on the result before using it.
std::shared_ptr<AsnProjectImpl> load(const OctetString& octets) {
  auto [module, err] = LoadProjectMetadata(octets.data(), octets.size());
  EXPECT_FALSE(err) << err.Message();
  return std::dynamic_pointer_cast<AsnProjectImpl>(module);
}

// The descriptors pass through their encoded form, so the project holds decoded copies. Tests must
// look at what GetType returns; the objects passed in stay as they were built.
std::shared_ptr<AsnProjectImpl> load(const std::vector<TypeEntry>& types,
                                     const std::vector<ValueEntry>& values = {}) {
  auto [octets, err] = writeMetadata(types, values);
  EXPECT_FALSE(err) << err.Message();
  return load(octets);
}

// The descriptor behind a reference handed out by GetType.
const AsnType* target(const std::shared_ptr<AsnType>& t) {
  // Null input and a type that is not a reference both give null. The result is a plain pointer
  // that owns nothing: it is valid only while the project, or a reference obtained from it, is
  // alive.
  auto* r = dynamic_cast<const ReferencedType*>(t.get());
  return r ? r->UnderlyingType : nullptr;
}

TEST(Project, EmptyAndSingleTypeMetadata) {
  // Two zero counts, no types and no values, are a complete project. Id 0 still resolves, because
  // the meta-type is there without an entry.
  auto empty = load(OctetString{0x00, 0x00});
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->GetType(1), nullptr);
  auto meta = empty->GetType(0);
  ASSERT_TRUE(meta);
  EXPECT_EQ(static_cast<const ReferencedType&>(*meta).Name, "AsnType");
  EXPECT_EQ(classOf(*target(meta)), TypeClass::AsnTypeType);

  // Type count 1, id 1 as length and octet, name length 1 and 0x42 for "B". Seven zero bits
  // describe the BOOLEAN, eight more are the value count, and one bit of padding completes the
  // seventh octet.
  const OctetString one{0x01, 0x01, 0x01, 0x01, 0x42, 0x00, 0x00};
  auto project = load(one);
  ASSERT_TRUE(project);
  auto b = project->GetType(1);
  ASSERT_TRUE(b);
  EXPECT_EQ(static_cast<const ReferencedType&>(*b).Name, "B");
  EXPECT_EQ(classOf(*target(b)), TypeClass::Boolean);
  // Writing the same entry must give the same octets, which ties the writer to the format that the
  // loader has just accepted.
  auto [back, err] = writeMetadata({{1, "B", make<BooleanType>(TypeClass::Boolean)}}, {});
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(back, one);

  // Octets after the metadata are ignored.
  OctetString longer = one;
  longer.insert(longer.end(), {0xDE, 0xAD, 0xBE, 0xEF});
  auto extra = load(longer);
  ASSERT_TRUE(extra);
  EXPECT_TRUE(extra->GetType(1));
}

TEST(Project, GetTypeHandsOutNewReferencesThatKeepTheProjectAlive) {
  std::shared_ptr<AsnType> a, b;
  {
    // The local owner of the project ends with this block, so afterwards only a and b can keep the
    // descriptors alive.
    auto project = load({{1, "B", make<BooleanType>(TypeClass::Boolean)}});
    a = project->GetType(1);
    b = project->GetType(1);
  }
  ASSERT_TRUE(a && b);
  // The references are separate objects, yet both lead to one shared descriptor.
  EXPECT_NE(a, b);
  EXPECT_EQ(target(a), target(b));
  EXPECT_EQ(classOf(*target(a)), TypeClass::Boolean);  // still alive without the module
}

TEST(Project, LinksReferencesIncludingRecursiveTypes) {
  // 1: SEQUENCE { next T1 OPTIONAL, list SEQUENCE OF T1, other T2 }; 2: IMPLICIT [0] T1
  auto node = sequence({{"next", ref(1, "T1")}, {"list", nullptr}, {"other", ref(2, "T2")}});
  node->RootComponents[0].Optional = true;
  // The list is filled in after the sequence exists, replacing the null placeholder of component
  // 1.
  auto list = make<SequenceOfType>();
  list->SetComponentType(ref(1, "T1"));
  node->RootComponents[1].Type = list;
  // Optional was changed after SetRootComponents had computed the derived fields, so they must be
  // computed again: the bitmap now has one bit, for "next".
  node->updateDerived();
  auto tagged = make<ImplicitType>();
  tagged->TheTag = 0x80;
  tagged->UnderlyingType = ref(1, "T1");

  auto project = load({{1, "T1", node}, {2, "T2", tagged}});
  ASSERT_TRUE(project);
  const AsnType* t1 = target(project->GetType(1));
  const AsnType* t2 = target(project->GetType(2));
  const auto& seq = static_cast<const SequenceType&>(*t1);
  // Comparing addresses shows that the recursion closes on the loaded descriptor itself and not on
  // a copy of it.
  EXPECT_EQ(realType(seq.RootComponents[0].Type.get()), t1);
  EXPECT_EQ(realType(static_cast<const ListType&>(*seq.RootComponents[1].Type).ComponentType.get()), t1);
  // This looks one step behind the reference only. realType would also pass through the tag of T2
  // and end at T1, as the last check shows.
  EXPECT_EQ(static_cast<const ReferencedType&>(*seq.RootComponents[2].Type).UnderlyingType, t2);
  EXPECT_EQ(realType(t2), t1);
}

TEST(Project, LaterEntriesWinAndMetaTypeCanBeReplaced) {
  // Id 1 occurs twice and the second entry replaces the first. Type 2 must link to the
  // replacement, so linking has to work on the final set of entries. The entry with id 0 takes the
  // place of the built-in meta-type in the same way.
  auto project = load({{1, "First", make<BooleanType>(TypeClass::Boolean)},
                       {1, "Second", byteType()},
                       {2, "UsesOne", ref(1, "Second")},
                       {0, "Zero", make<NullType>(TypeClass::Null)}});
  ASSERT_TRUE(project);
  EXPECT_EQ(static_cast<const ReferencedType&>(*project->GetType(1)).Name, "Second");
  EXPECT_EQ(classOf(*target(project->GetType(1))), TypeClass::Integer);
  EXPECT_EQ(static_cast<const ReferencedType&>(*target(project->GetType(2))).UnderlyingType,
            target(project->GetType(1)));
  EXPECT_EQ(classOf(*target(project->GetType(0))), TypeClass::Null);
}

TEST(Project, TruncatedMetadataFailsWithTheDecodersError) {
  // A nested type, a reference to itself and a value entry are included so that the cuts below
  // fall into different parts of the metadata.
  auto [octets, err] = writeMetadata({{1, "T", sequence({{"a", byteType()}, {"b", ref(1, "T")}})}},
                                     {{1, 5, {0x07}}});
  ASSERT_FALSE(err);
  // Prefixes run from 0 octets up to two less than the full size. Each one must end in an error
  // and a null module.
  for (std::size_t n = 0; n + 1 < octets.size(); ++n) {
    auto [module, lerr] = LoadProjectMetadata(octets.data(), n);
    ASSERT_TRUE(lerr) << n;
    EXPECT_EQ(module, nullptr);
    EXPECT_TRUE(lerr.Is(ErrorKind::Underflow)) << lerr.Message();
    // A short input keeps the decoder's own kind of error; InvalidMetadata is for metadata that
    // decodes but does not fit together, such as a reference to an id without an entry.
    EXPECT_FALSE(lerr.Is(ErrorKind::InvalidMetadata)) << lerr.Message();
    EXPECT_EQ(lerr.Root().Message(), "Underflow of buffer");
  }
}

TEST(Project, MissingReferenceIsInvalidMetadata) {
  auto outer = sequence({{"field", ref(7, "Missing")}});
  auto [octets, err] = writeMetadata({{1, "Outer", outer}}, {});
  ASSERT_FALSE(err);
  auto [module, lerr] = LoadProjectMetadata(octets.data(), octets.size());
  EXPECT_EQ(module, nullptr);
  ASSERT_TRUE(lerr);
  EXPECT_TRUE(lerr.Is(ErrorKind::InvalidMetadata));
  const std::string& m = lerr.Message();
  // rfind with start position 0 can match only at the beginning, so this tests for a prefix.
  EXPECT_EQ(m.rfind("invalid metadata: ", 0), 0u) << m;
  EXPECT_NE(m.find("7"), std::string::npos) << m;
  // The trace after the line break names the entry and the component.
  const auto nl = m.find('\n');
  ASSERT_NE(nl, std::string::npos);
  EXPECT_NE(m.find("\"Outer\"", nl), std::string::npos) << m;
  EXPECT_NE(m.find("\"field\"", nl), std::string::npos) << m;
}

// A project with values: type 1 INTEGER (0..255), value 5 = 42, value set 6 =
// {1, 2}, value 7 with bad octets, value 8 of a type that does not exist.
class ProjectValues : public ::testing::Test {
 protected:
  void SetUp() override {
    // A value entry is type id, value id, octets. INTEGER (0..255) takes one octet without a
    // length, so 42 is {42}, and the set is count 2 followed by 1 and 2. Loading succeeds despite
    // entries 7 and 8, because their faults appear only when the value is asked for.
    project = load({{1, "Byte", byteType()}},
                   {{1, 5, {42}}, {1, 6, {0x02, 0x01, 0x02}}, {1, 7, {}}, {9, 8, {0x00}}});
    ASSERT_TRUE(project);
  }
  // Returns the text of the Fault, or "no fault" so that a missing one shows up as an unequal
  // string. Exceptions of other types pass through.
  static std::string faultOf(const std::function<void()>& f) {
    try {
      f();
    } catch (const Fault& e) {
      return e.what();
    }
    return "no fault";
  }
  std::shared_ptr<AsnProjectImpl> project;
};

TEST_F(ProjectValues, GetValueAndGetValueSet) {
  Value v(shapes::Int64());
  project->GetValue(5, v);
  EXPECT_EQ(v.AsInt(), 42);

  Shapes s;
  // A value set is decoded as a list of values, so the target has to be a slice of the element's
  // shape.
  Value set(s.SliceOf(shapes::Int64()));
  project->GetValueSet(6, set);
  ASSERT_EQ(set.Len(), 2u);
  EXPECT_EQ(set.At(0).AsInt(), 1);
  EXPECT_EQ(set.At(1).AsInt(), 2);
}

TEST_F(ProjectValues, LookupFaults) {
  Value v(shapes::Int64());
  Shapes s;
  Value set(s.SliceOf(shapes::Int64()));
  EXPECT_EQ(faultOf([&] { project->GetValue(99, v); }), "Value with ID 99 not found");
  EXPECT_EQ(faultOf([&] { project->GetValueSet(99, set); }), "ValueSet with ID 99 not found");
  // The value id is found here and its type id is not, so the message names type 9 and not value
  // 8.
  EXPECT_EQ(faultOf([&] { project->GetValue(8, v); }), "Type with ID 9 not found");
  EXPECT_EQ(faultOf([&] { project->GetValueSet(8, set); }), "Type with ID 9 not found");
  const std::string bad = faultOf([&] { project->GetValue(7, v); });
  // The message starts with the id of the value and still carries the decoder's cause behind it.
  EXPECT_EQ(bad.rfind("Can't decode value with ID 7: ", 0), 0u) << bad;
  EXPECT_NE(bad.find("Underflow of buffer"), std::string::npos) << bad;
  const std::string badSet = faultOf([&] { project->GetValueSet(7, set); });
  EXPECT_EQ(badSet.rfind("Can't decode value set with ID 7: ", 0), 0u) << badSet;
}

TEST(Project, GetValueLinksTheDescriptorsAValueCarries) {
  // 1: SEQUENCE { t AsnType }, 2: BOOLEAN. The value of 1 holds a reference to 2.
  const std::vector<TypeEntry> types = {{1, "Holder", sequence({{"t", ref(0, "AsnType")}})},
                                        {2, "Flag", make<BooleanType>(TypeClass::Boolean)}};
  // This first project serves only to encode. The reference to id 0 in the list above has no
  // target until a load links it, so the unloaded descriptors would not do.
  auto first = load(types);
  ASSERT_TRUE(first);
  Shapes s;
  const Shape* holder = s.Record("Holder", {{"t", shapes::Type()}});
  Value value(holder);
  // The value holds an unlinked reference; its id and name are what the octets carry.
  value.Field(0).SetTypeRef(ref(2, "Flag"));
  auto [buffer, aerr] = AllocateBuffer(16, UPER);
  ASSERT_FALSE(aerr);
  ASSERT_FALSE(EncodeValue(*buffer, value, *first->GetType(1)));
  const auto encoded = buffer->Array();

  // The same types are loaded again, now with the octets as value 3.
  auto project = load(types, {{1, 3, OctetString(encoded.begin(), encoded.end())}});
  ASSERT_TRUE(project);
  Value back(holder);
  project->GetValue(3, back);
  auto* r = dynamic_cast<const ReferencedType*>(back.Field(0).TypeRef().get());
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->RefId, 2);
  // Decoding alone restores only the id and name, so GetValue has to link the reference, and to
  // this project's own descriptor for type 2.
  EXPECT_EQ(r->UnderlyingType, target(project->GetType(2)));
}

TEST(Project, AddTableConstraintReachesOpenTypesThroughTagsAndReferencesOnly) {
  auto open = [] { return make<TableConstraintOpenType>(); };
  // Each position gets its own open type, so that an object set attached at one of them cannot
  // show up at another.
  auto viaRef = open(), viaTags = open(), inList = open(), inChoice = open(), extension = open();
  auto explicitTag = make<ExplicitType>();
  explicitTag->TheTag = 0xA0;
  auto implicitTag = make<ImplicitType>();
  implicitTag->TheTag = 0x81;
  implicitTag->UnderlyingType = viaTags;
  explicitTag->UnderlyingType = implicitTag;
  auto list = make<SequenceOfType>();
  list->SetComponentType(inList);
  auto choice = make<ChoiceType>();
  choice->SetRootAlternatives({{"x", inChoice, "", ""}});
  // "self" leads back to S, so the walk over the components must also come to an end on a type
  // that contains itself.
  auto seq = sequence({{"a", ref(2, "Open")}, {"b", explicitTag}, {"c", list}, {"d", choice}, {"self", ref(1, "S")}});
  auto addition = std::make_shared<ExtensionAdditionType>();
  addition->Name = "e";
  addition->Type = extension;
  // The root components a, b, c, d and self take positions 0 to 4, so the first addition has index
  // 5.
  addition->Index = 5;
  seq->SetExtensible(true);
  seq->SetExtensionAdditions({addition});

  auto project = load({{1, "S", seq}, {2, "Open", viaRef}});
  ASSERT_TRUE(project);
  const Value objects = Value::Text("objects");
  project->AddTableConstraint(1, objects);

  // The constraint changes the project's descriptors in place, so they are read from there and not
  // from the objects built above.
  const auto& s = static_cast<const SequenceType&>(*target(project->GetType(1)));
  auto objectSetOf = [](const AsnType* t) {
    return static_cast<const TableConstraintOpenType*>(realType(t))->ObjectSet;
  };
  ASSERT_TRUE(objectSetOf(s.RootComponents[0].Type.get()));
  EXPECT_EQ(objectSetOf(s.RootComponents[0].Type.get())->Str(), "objects");
  EXPECT_TRUE(objectSetOf(s.RootComponents[1].Type.get()));
  EXPECT_TRUE(objectSetOf(s.extensionComponents[0]->Type.get()));
  // Elements of a list and alternatives of a choice are left without an object set: the walk does
  // not enter them.
  EXPECT_FALSE(objectSetOf(static_cast<const ListType&>(*s.RootComponents[2].Type).ComponentType.get()));
  EXPECT_FALSE(objectSetOf(static_cast<const ChoiceType&>(*s.RootComponents[3].Type).RootAlternatives[0].Type.get()));
}

}  // namespace
}  // namespace tessel
