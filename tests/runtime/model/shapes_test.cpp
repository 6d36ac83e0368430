// Value shapes built at run time from descriptors alone.
#include "runtime/meta/factory.hpp"
#include "runtime/model/shapes.hpp"

#include <gtest/gtest.h>

#include "runtime/model/descriptors.hpp"

namespace tessel {
namespace {

Component comp(TypePtr t, bool optional = false) {
  Component c;
  c.Name = "c";
  c.Type = std::move(t);
  c.Optional = optional;
  return c;
}

TypePtr ofClass(TypeClass c) {
  TypePtr t = createAsnTypeById(static_cast<std::uint8_t>(c));
  updateDerivedFields(*t);
  return t;
}

// The built shape of a type, with the arena kept alive by the fixture.
class ShapesTest : public testing::Test {
 protected:
  const Shape* shapeOf(const AsnType& type) {
    auto [v, err] = newValueOf(type);
    EXPECT_FALSE(err) << err.Message();
    if (err) return nullptr;
    keep_.push_back(std::move(v));
    return keep_.back().value.shape();
  }
  std::vector<DynamicValue> keep_;
};

TEST_F(ShapesTest, LeafClassesAndPassThroughTypes) {
  auto implicit = make<ImplicitType>();
  implicit->UnderlyingType = ofClass(TypeClass::UTCTime);
  auto ref = make<ReferencedType>();
  ref->UnderlyingType = implicit.get();  // a reference to a tagged type
  auto fix = make<TableConstraintFixType>();
  fix->ActualType = ofClass(TypeClass::Real);

  const struct {
    TypePtr type;
    const Shape* want;
  } cases[] = {
      {ofClass(TypeClass::Boolean), shapes::Bool()},
      {ofClass(TypeClass::Null), shapes::Null()},
      {ofClass(TypeClass::Integer), shapes::Integer()},
      {ofClass(TypeClass::Enumerated), shapes::Enumerated()},
      {ofClass(TypeClass::Real), shapes::Float64()},
      {ofClass(TypeClass::BitString), shapes::BitString()},
      {ofClass(TypeClass::OctetString), shapes::OctetString()},
      {ofClass(TypeClass::TypeConstraintOpen), shapes::OctetString()},
      {ofClass(TypeClass::ObjectIdentifier), shapes::ObjectId()},
      {ofClass(TypeClass::RelativeOid), shapes::ObjectId()},
      {ofClass(TypeClass::NumericString), shapes::String()},
      {ofClass(TypeClass::BMPString), shapes::String()},
      {ofClass(TypeClass::UTF8String), shapes::String()},
      {ofClass(TypeClass::ObjectDescriptor), shapes::String()},
      {ofClass(TypeClass::GeneralizedTime), shapes::Time()},
      {implicit, shapes::Time()},
      {ref, shapes::Time()},
      {fix, shapes::Float64()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type->ClassName());
    EXPECT_EQ(shapeOf(*c.type), c.want);
  }
}

// A CONTAINING string takes the contained value's shape, so that a value
// decoded under one set of rules is encoded again under another with its
// contents re-encoded; contents held as octets anyway stay octets.
TEST_F(ShapesTest, ContainingTakesTheContainedShape) {
  auto containing = [](TypePtr contained) {
    auto t = make<TypeConstraintOpenType>();
    t->ContainingType = ofClass(TypeClass::OctetString);
    t->ContainedType = std::move(contained);
    return t;
  };
  auto seq = make<SequenceType>();
  seq->SetRootComponents({comp(ofClass(TypeClass::Boolean))});
  EXPECT_EQ(shapeOf(*containing(ofClass(TypeClass::Integer))), shapes::Integer());
  EXPECT_EQ(shapeOf(*containing(ofClass(TypeClass::OctetString))), shapes::OctetString());
  EXPECT_EQ(shapeOf(*containing(nullptr)), shapes::OctetString());
  const Shape* record = shapeOf(*containing(seq));
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->kind, Kind::Struct);
  EXPECT_EQ(record->fields.size(), 1u);
}

TEST_F(ShapesTest, TypesWithoutShapeAreRefused) {
  auto broken = make<ReferencedType>();  // never linked
  auto loop = make<ReferencedType>();
  loop->UnderlyingType = loop.get();
  auto seq = make<SequenceType>();  // a component without a shape spoils the record
  seq->SetRootComponents({comp(ofClass(TypeClass::Boolean)), comp(broken)});
  const std::vector<TypePtr> types = {broken, loop, seq, make<AsnTypeType>(), make<ConstraintType>(),
                                       nullptr};
  for (const TypePtr& t : types) {
    auto [v, err] = build(t.get());
    EXPECT_TRUE(err);
    EXPECT_NE(err.Message().find("no value shape"), std::string::npos) << err.Message();
  }
}

TEST_F(ShapesTest, SequenceWithOptionalAndExtensionAddition) {
  auto seq = make<SequenceType>();
  seq->SetRootComponents({comp(ofClass(TypeClass::Integer)), comp(ofClass(TypeClass::Boolean), true)});
  const Shape* s = shapeOf(*seq);
  ASSERT_EQ(s->kind, Kind::Struct);
  ASSERT_EQ(s->fields.size(), 2u);
  EXPECT_EQ(s->fields[0].name, "F0");
  EXPECT_EQ(s->fields[0].shape, shapes::Integer());
  EXPECT_EQ(s->fields[1].name, "F1");
  ASSERT_EQ(s->fields[1].shape->kind, Kind::Pointer);
  EXPECT_EQ(s->fields[1].shape->elem, shapes::Bool());

  // A mandatory addition is still a pointer: it may be absent on the wire.
  auto add = std::make_shared<ExtensionAdditionType>();
  add->Index = 2;
  add->Type = ofClass(TypeClass::IA5String);
  seq->SetExtensible(true);
  seq->SetExtensionAdditions({add});
  s = shapeOf(*seq);
  ASSERT_EQ(s->fields.size(), 3u);
  EXPECT_EQ(s->fields[2].name, "F2");
  ASSERT_EQ(s->fields[2].shape->kind, Kind::Pointer);
  EXPECT_EQ(s->fields[2].shape->elem, shapes::String());

  // The zero value has the record's fields, the optional ones null.
  auto [v, err] = newValueOf(*seq);
  ASSERT_FALSE(err);
  ASSERT_EQ(v.value.NumFields(), 3u);
  EXPECT_TRUE(v.value.Field(1).IsNil());
  EXPECT_TRUE(v.value.Field(2).IsNil());
}

TEST_F(ShapesTest, ChoiceHasIndexAndPointerAlternatives) {
  auto choice = make<ChoiceType>();
  Alternative x{"x", ofClass(TypeClass::Null), "", ""};
  Alternative y{"y", ofClass(TypeClass::OctetString), "", ""};
  choice->SetRootAlternatives({x});
  choice->SetExtensible(true);
  choice->SetExtensionAlternatives({y});
  const Shape* s = shapeOf(*choice);
  ASSERT_EQ(s->fields.size(), 2u);
  EXPECT_EQ(s->fields[0].name, "Choice");
  EXPECT_EQ(s->fields[0].shape->kind, Kind::Uint);
  EXPECT_EQ(s->fields[1].name, "Value");
  const Shape* alts = s->fields[1].shape;
  ASSERT_EQ(alts->fields.size(), 2u);
  EXPECT_EQ(alts->fields[0].name, "A0");
  EXPECT_EQ(alts->fields[0].shape->elem, shapes::Null());
  EXPECT_EQ(alts->fields[1].name, "A1");  // the extension alternative follows the root
  EXPECT_EQ(alts->fields[1].shape->elem, shapes::OctetString());

  // A value of the shape can choose either alternative.
  auto [v, err] = newValueOf(*choice);
  ASSERT_FALSE(err);
  v.value.Choose(1).SetBytes({1});
  EXPECT_EQ(v.value.ChosenName(), "A1");
}

TEST_F(ShapesTest, ListOfRecords) {
  auto inner = make<SequenceType>();
  inner->SetRootComponents({comp(ofClass(TypeClass::Boolean))});
  auto list = make<SetOfType>();
  list->SetComponentType(inner);
  const Shape* s = shapeOf(*list);
  ASSERT_EQ(s->kind, Kind::Slice);
  ASSERT_EQ(s->elem->kind, Kind::Struct);
  EXPECT_EQ(s->elem->fields[0].shape, shapes::Bool());
}

TEST_F(ShapesTest, RecursiveTypeRefersBackToItsOwnShape) {
  // T ::= SEQUENCE { next T OPTIONAL }
  auto seq = make<SequenceType>();
  auto ref = make<ReferencedType>();
  ref->UnderlyingType = seq.get();
  seq->SetRootComponents({comp(ref, true)});

  const Shape* s = shapeOf(*ref);
  ASSERT_EQ(s->kind, Kind::Struct);
  ASSERT_EQ(s->fields[0].shape->kind, Kind::Pointer);
  EXPECT_EQ(s->fields[0].shape->elem, s);

  // A value nests as deeply as its encoding does.
  Value v(s);
  Value* level = &v;
  for (int i = 0; i < 100; ++i) level = &level->Field(0).New();
  EXPECT_EQ(level->shape(), s);
}

TEST_F(ShapesTest, TypesUsedManyTimesShareOneShape) {
  // 5000 components of one record type and 5000 of distinct ones: every
  // component gets a full shape, the shared type only one.
  auto inner = make<SequenceType>();
  inner->SetRootComponents({comp(ofClass(TypeClass::Boolean))});
  std::vector<Component> comps(5000, comp(inner));
  for (int i = 0; i < 5000; ++i) {
    auto own = make<SequenceType>();
    own->SetRootComponents({comp(ofClass(TypeClass::Integer))});
    comps.push_back(comp(own));
  }
  auto wide = make<SequenceType>();
  wide->SetRootComponents(comps);

  Shapes arena;
  typeGraph graph(arena);
  const Shape* s = graph.build(wide.get());
  ASSERT_TRUE(s) << graph.error().Message();
  ASSERT_EQ(s->fields.size(), 10000u);
  for (std::size_t i = 0; i < 5000; ++i) EXPECT_EQ(s->fields[i].shape, s->fields[0].shape);
  EXPECT_EQ(s->fields[9999].shape->fields[0].shape, shapes::Integer());
}

TEST_F(ShapesTest, TypesNestedTooDeeplyAreAnErrorNamingTheType) {
  // A chain of distinct record types, each the only component of the one
  // before, deeper than any schema nests.
  TypePtr t = ofClass(TypeClass::Null);
  for (int i = 0; i <= kMaxShapeDepth; ++i) {
    auto seq = make<SequenceType>();
    seq->SetRootComponents({comp(t)});
    t = seq;
  }
  auto ref = make<ReferencedType>();
  ref->Name = "Deep";
  ref->UnderlyingType = t.get();
  auto [v, err] = newValueOf(*ref);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "the types of Deep nest deeper than 1000 levels");
  EXPECT_FALSE(v.value.IsValid());
}

TEST_F(ShapesTest, OpenTypeHasOneFieldPerRowAndRawData) {
  auto open = make<TableConstraintOpenType>();
  open->Rows.resize(2);
  open->Rows[0].ActualType = ofClass(TypeClass::Integer);
  open->Rows[1].ActualType = ofClass(TypeClass::PrintableString);
  const Shape* s = shapeOf(*open);
  ASSERT_EQ(s->fields.size(), 3u);
  EXPECT_EQ(s->fields[0].name, "R0");
  EXPECT_EQ(s->fields[0].shape->elem, shapes::Integer());
  EXPECT_EQ(s->fields[1].name, "R1");
  EXPECT_EQ(s->fields[1].shape->elem, shapes::String());
  EXPECT_EQ(s->fields[2].name, "_RawData");
  EXPECT_EQ(s->fields[2].shape->elem, shapes::OctetString());
}

}  // namespace
}  // namespace tessel
