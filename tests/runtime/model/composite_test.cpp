// SEQUENCE and SET descriptors: presence bitmaps, flattened extension
// additions, extension addition groups and the presence rules.
#include "runtime/meta/factory.hpp"
#include "runtime/model/composite.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/base/bitbuffer.hpp"
#include "runtime/meta/builders.hpp"
#include "runtime/dispatch/dispatch.hpp"
#include "runtime/model/enum.hpp"
#include "runtime/model/integer.hpp"
#include "runtime/codec/per/per_codec.hpp"
#include "runtime/model/simple.hpp"
#include "runtime/base/stack.hpp"

namespace tessel {
namespace {

using builders::comp;

// index is the position of the addition's field in the record value. The type is INTEGER unless
// the caller replaces it afterwards.
std::shared_ptr<ExtensionAdditionType> addition(std::string name, std::int64_t index, bool optional = false,
                                                std::optional<OctetString> defval = std::nullopt) {
  auto a = std::make_shared<ExtensionAdditionType>();
  a->Name = std::move(name);
  a->Index = index;
  a->Type = predefined::INTEGER();
  a->Optional = optional;
  a->Defval = std::move(defval);
  return a;
}

TEST(CompositeTypeTest, BitmapCountsOptionalAndDefaultRootComponents) {
  // (a INTEGER, b BOOLEAN OPTIONAL, c INTEGER DEFAULT 5)
  std::vector<Component> root = {comp("a", predefined::INTEGER()), comp("b", predefined::BOOLEAN(), true),
                                 comp("c", predefined::INTEGER(), false, OctetString{0x01, 0x05})};
  SequenceType set;
  set.SetRootComponents(root);
  // b is optional and c has a default, so each takes one bit; the mandatory a takes none.
  EXPECT_EQ(set.bitmapSize, 2);

  TypePtr loaded = createAsnTypeById(25);
  auto* composite = dynamic_cast<CompositeType*>(loaded.get());
  ASSERT_NE(composite, nullptr);
  // Assigning the list directly bypasses SetRootComponents, as happens when fields are filled one
  // by one, so updateDerivedFields must arrive at the same count.
  composite->RootComponents = root;
  updateDerivedFields(*composite);
  EXPECT_EQ(composite->bitmapSize, 2);

  // Mandatory means neither OPTIONAL nor DEFAULT: c is not marked optional and still may be left
  // out.
  EXPECT_TRUE(root[0].isMandatory());
  EXPECT_FALSE(root[1].isMandatory());
  EXPECT_FALSE(root[2].isMandatory());
}

TEST(CompositeTypeTest, ExtensionComponentsFlattenGroups) {
  // ..., d, [[e, f]], g
  auto group = std::make_shared<ExtensionAdditionGroup>();
  group->ExtensionAdditionTypes = {addition("e", 2), addition("f", 3)};
  SequenceType t;
  t.SetExtensible(true);
  t.SetExtensionAdditions({addition("d", 1), group, addition("g", 4)});
  std::vector<std::string> names;
  for (const auto& c : t.extensionComponents) names.push_back(c->Name);
  // The members of the group stand in its place, in order. ExtensionAdditions itself keeps three
  // entries, with the group as one of them.
  EXPECT_EQ(names, (std::vector<std::string>{"d", "e", "f", "g"}));
  EXPECT_FALSE(t.ExtensionAdditions[0]->isGroup());
  EXPECT_TRUE(t.ExtensionAdditions[1]->isGroup());

  // Recomputing starts afresh.
  t.SetExtensionAdditions({addition("h", 1)});
  // The new list replaces the four earlier components and is not appended to them.
  ASSERT_EQ(t.extensionComponents.size(), 1u);
  EXPECT_EQ(t.extensionComponents[0]->Name, "h");
}

// An extension addition group [[e INTEGER OPTIONAL, f BOOLEAN, g INTEGER DEFAULT 0]]
// whose members are held in nullable fields 1..3 of the record.
class ExtensionGroupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The helper gives every addition the type INTEGER; f is changed to match its boolean field in
    // the record.
    auto f = addition("f", 2);
    f->Type = predefined::BOOLEAN();
    group.ExtensionAdditionTypes = {addition("e", 1, true), f, addition("g", 3, false, OctetString{0x01, 0x00})};
    // The members were assigned directly, so bitmapSize has to be computed here before the tests
    // rely on it.
    group.updateDerived();
    shape = shapes.Record("Ext", {{"a", shapes::Int64()},
                                  {"e", shapes.PointerTo(shapes::Int64())},
                                  {"f", shapes.PointerTo(shapes::Bool())},
                                  {"g", shapes.PointerTo(shapes::Int64())}});
  }

  Shapes shapes;
  const Shape* shape = nullptr;
  ExtensionAdditionGroup group;
};

TEST_F(ExtensionGroupTest, BitmapAndPresence) {
  EXPECT_EQ(group.bitmapSize, 2);

  Value none(shape);
  // The two positions stand for e and g. f is mandatory within the group and never has a bit.
  EXPECT_EQ(group.buildBitmap(none, codings()), (std::vector<bool>{false, false}));
  EXPECT_FALSE(group.isPresent(none, codings()));

  // e absent, g absent: the group is present because f, mandatory, is set.
  Value onlyF(shape);
  // With f set the bitmap is the same as for the empty record, so presence of the group cannot be
  // read from the bitmap alone; the mandatory members have to be looked at too.
  onlyF.Field(2).New().SetBool(true);
  EXPECT_EQ(group.buildBitmap(onlyF, codings()), (std::vector<bool>{false, false}));
  EXPECT_TRUE(group.isPresent(onlyF, codings()));
  EXPECT_TRUE(group.ExtensionAdditionTypes[1]->isPresent(onlyF, codings()));
  EXPECT_FALSE(group.ExtensionAdditionTypes[0]->isPresent(onlyF, codings()));

  Value withE(shape);
  // The value 0 still counts as present: what matters for an optional member is that the field has
  // an element.
  withE.Field(1).New().SetInt(0);
  EXPECT_EQ(group.buildBitmap(withE, codings()), (std::vector<bool>{true, false}));
  EXPECT_TRUE(group.isPresent(withE, codings()));

  // g set to a value other than its default.
  Value withG(shape);
  withG.Field(3).New().SetInt(5);
  EXPECT_EQ(group.buildBitmap(withG, codings()), (std::vector<bool>{false, true}));
  EXPECT_TRUE(group.isPresent(withG, codings()));
}

TEST_F(ExtensionGroupTest, AdditionOutsideTheRecordIsAbsent) {
  // The record has fields 0 to 3, so index 9 has no field. That, like an invalid value, means
  // absent and is not an error.
  auto beyond = addition("z", 9);
  EXPECT_FALSE(beyond->isPresent(Value(shape), codings()));
  EXPECT_FALSE(beyond->isPresent(Value(), codings()));
  // A mandatory addition in a plain field is always present.
  EXPECT_TRUE(addition("a", 0)->isPresent(Value(shape), codings()));
}

TEST(ComponentDefaultTest, WhatIsNeverTheDefault) {
  Shapes shapes;
  // The default is held in its encoded form: length 1, then the value 5.
  Component c = comp("c", predefined::INTEGER(), false, OctetString{0x01, 0x05});
  Component noDefault = comp("n", predefined::INTEGER(), true);

  // A component without a default has nothing to compare with, so no value is its default.
  EXPECT_FALSE(noDefault.isDefault(Value::Int(5), codings()));
  EXPECT_FALSE(c.isDefault(Value(shapes.PointerTo(shapes::Int64())), codings()));  // null
  EXPECT_FALSE(c.isDefault(Value(shapes::OctetString()), codings()));              // nil slice
  EXPECT_FALSE(c.isDefault(Value::Text("not an integer"), codings()));             // cannot be encoded

  Value target(shapes::Int64());
  // Asking for a default that does not exist is reported through the returned error, which names
  // the component.
  Error err = noDefault.getDefault(target, codings());
  EXPECT_TRUE(err);
  EXPECT_EQ(err.Message(), "component \"n\" has no default value");
}

// Numbers, enumerators and booleans are restored without decoding: into
// every kind of target the result (value or error) must be what decoding the
// default gives.
TEST(ComponentDefaultTest, RestoredAsDecodingWouldStoreIt) {
  // Two root enumerators and one addition. Green is 0x40: extension bit 0, then root index 1.
  // Violet is 0x80: extension bit 1, then 0 for the first addition.
  auto color = builders::enumerated({{"red", 0}, {"green", 5}}, std::vector<NamedNumber>{{"violet", 9}});
  struct Case {
    const char* what;
    TypePtr type;
    OctetString defval;
  };
  // INTEGER 300 is length 2 and 01 2C, and -1 is length 1 and FF. In (0..7) a value takes three
  // bits, so 6 is 110 and gives 0xC0; the tag adds no bits in PER.
  const Case cases[] = {
      {"INTEGER 5", predefined::INTEGER(), {0x01, 0x05}},
      {"INTEGER 300", predefined::INTEGER(), {0x02, 0x01, 0x2C}},
      {"INTEGER -1", predefined::INTEGER(), {0x01, 0xFF}},
      {"INTEGER (0..7) 6 behind a tag", builders::implicitTag(3, builders::integer(BigInt(0), BigInt(7))), {0xC0}},
      {"ENUMERATED green", color, {0x40}},
      {"ENUMERATED violet", color, {0x80}},
      {"BOOLEAN TRUE", predefined::BOOLEAN(), {0x80}},
  };
  // Some targets do not fit some defaults, such as 300 into an int8, -1 into an unsigned shape or
  // a number into a bool. The quick form must agree with decoding there as well.
  const Shape* shapesToTry[] = {shapes::Int64(), shapes::Int8(),    shapes::Uint8(), shapes::Uint64(),
                                shapes::Integer(), shapes::BigInt(), shapes::Enumerated(), shapes::Bool(),
                                shapes::Any()};
  for (const Case& c : cases) {
    // The component is built once per case, outside the rounds, so that what the first call worked
    // out is still there for the second. builders:: is needed because the new variable hides the
    // function comp.
    const Component comp = builders::comp("c", c.type, false, c.defval);
    // Twice: the first call works out the quick form, the second uses it.
    for (int round = 0; round < 2; ++round)
      for (const Shape* shape : shapesToTry) {
        SCOPED_TRACE(std::string(c.what) + " into " + shape->name);
        Value want(shape);
        // A copy, because the case is const and the buffer is given a pointer to octets that may
        // be written.
        OctetString octets = c.defval;
        BitBuffer buffer(octets.data(), octets.size(), UPER, false);
        TraceStack stack(nullptr);
        PerCodec codec(buffer, &stack, false, codings());
        // Plain decoding of the default sets the expected value and error, so no expected results
        // have to be listed per shape.
        const Error wantErr = decodeWith(codec, want, *c.type);
        Value got(shape);
        const Error gotErr = comp.getDefault(got, codings());
        EXPECT_EQ(gotErr.Message(), wantErr.Message());
        // Values are compared only after a successful decode; for a failure the equal message is
        // all that is required.
        if (!wantErr) {
          EXPECT_EQ(got, want);
        }
      }
  }
}

}  // namespace
}  // namespace tessel
