// Resolving the actual type of an open type and the permitted values of a
// fixed-type field from the enclosing values on the trace stack.
#include "runtime/meta/factory.hpp"
#include "runtime/dispatch/dispatch.hpp"
#include "runtime/model/open.hpp"

#include <gtest/gtest.h>

#include "runtime/meta/builders.hpp"
#include "runtime/model/descriptors.hpp"
#include "runtime/meta/project.hpp"
#include "runtime/base/stack.hpp"

namespace tessel {
namespace {

// The class number doubles as the factory id. Derived fields are computed here, so callers get a
// descriptor that is ready to encode with.
TypePtr ofClass(TypeClass c) {
  TypePtr t = createAsnTypeById(static_cast<std::uint8_t>(c));
  updateDerivedFields(*t);
  return t;
}

using namespace builders;

// Unaligned PER writes this type as exactly one octet, value minus 0, so id 5 gives the selector
// 05 used in the rows below.
TypePtr byte() { return integer(BigInt(0), BigInt(255)); }

// SEQUENCE { id INTEGER (0..255) OPTIONAL, value <open type> } with its host
// shape: id behind a pointer, value as raw octets (enough for resolution).
struct Message {
  Shapes shapes;
  const Shape* shape = nullptr;
  std::shared_ptr<SequenceType> type = make<SequenceType>();
  std::shared_ptr<TableConstraintOpenType> open = make<TableConstraintOpenType>();
  TypePtr boolean = ofClass(TypeClass::Boolean);
  // Inside this struct the name means the member and hides the builder function integer(), so a
  // bounded INTEGER is obtained through byte().
  TypePtr integer = ofClass(TypeClass::Integer);
  TypePtr null = ofClass(TypeClass::Null);

  Message() {
    // Row order matters, because the result is an index into this list. Two rows share the
    // selector 05, and the last one has an empty selector, which an absent id matches.
    open->Rows = {row({0x01}, boolean), row({0x05}, integer), row({0x05}, null), row({}, null)};
    // Level 0 is the innermost entry of the stack, and the path {0} picks its first component, id.
    open->Links = {link(0, {0})};
    type->SetRootComponents({comp("id", byte(), true), comp("value", open)});
    // Fields must stand in the same order as the components above: index 0 has to mean id both in
    // the link's path and in Field(0).
    shape = shapes.Record("Message", {{"id", shapes.PointerTo(shapes::Int64())}, {"value", shapes::OctetString()}});
  }
  Value with(std::optional<std::int64_t> id) const {
    Value v(shape);
    // Without an id the pointer stays null, which is how the host value expresses an absent
    // OPTIONAL component.
    if (id) v.Field(0).New().SetInt(*id);
    return v;
  }
};

TEST(OpenTypeResolution, OneRowWithoutLinksNeedsNoStack) {
  TableConstraintOpenType open;
  open.Rows = {row({0x07}, ofClass(TypeClass::Boolean))};
  TraceStack empty;
  // With a single row and no links there is nothing to select, so the answer does not depend on
  // the stack.
  auto [r, err] = open.ResolveActualType(empty, codings());
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(r.type, open.Rows[0].ActualType);
  EXPECT_EQ(r.index, 0);

  open.Rows.push_back(row({0x08}, ofClass(TypeClass::Null)));
  auto [two, err2] = open.ResolveActualType(empty, codings());
  // Failing to decide is an ordinary outcome, not an error: callers have to look at the null type
  // or the index -1, since the error stays unset.
  EXPECT_FALSE(err2);
  EXPECT_EQ(two.type, nullptr) << "two rows and no link: nothing decides";
  EXPECT_EQ(two.index, -1);
}

TEST(OpenTypeResolution, SelectorIsTheUnalignedPerEncodingOfTheReferencedComponent) {
  Message m;
  const struct {
    std::optional<std::int64_t> id;
    std::int64_t wantIndex;
  } cases[] = {
      {1, 0},
      {5, 1},      // rows 1 and 2 share the selector 05: the first wins
      {9, -1},     // no row: nothing found, no error
      {std::nullopt, 3},  // an absent id is the empty selector
  };
  for (const auto& c : cases) {
    Value v = m.with(c.id);
    TraceStack stack;
    // The value and its descriptor go in together, as the path is followed through both. The
    // descriptor is passed as a raw pointer, so its owner m has to outlive the stack.
    stack.push(v, m.type.get());
    auto [r, err] = m.open->ResolveActualType(stack, codings());
    ASSERT_FALSE(err) << err.Message();
    EXPECT_EQ(r.index, c.wantIndex) << "id " << (c.id ? std::to_string(*c.id) : "absent");
    // The type is checked as well as the index, which tells row 1 from row 2 although their
    // selectors are equal.
    EXPECT_EQ(r.type, c.wantIndex >= 0 ? m.open->Rows[c.wantIndex].ActualType : nullptr);
  }
}

TEST(OpenTypeResolution, LevelsCountFromTheInnermostEntryAndMinusOneIsTheOutermost) {
  // Outer ::= SEQUENCE { id INTEGER (0..255), inner Inner }
  // Inner ::= SEQUENCE { value <open type> }
  Shapes shapes;
  auto open = make<TableConstraintOpenType>();
  open->Rows = {row({0x02}, ofClass(TypeClass::Boolean)), row({0x03}, ofClass(TypeClass::Null))};
  auto inner = make<SequenceType>();
  inner->SetRootComponents({comp("value", open)});
  auto outer = make<SequenceType>();
  outer->SetRootComponents({comp("id", byte()), comp("inner", inner)});
  const Shape* innerShape = shapes.Record("Inner", {{"value", shapes::OctetString()}});
  Value v(shapes.Record("Outer", {{"id", shapes::Int64()}, {"inner", innerShape}}));
  // The outer id 3 leads to selector 03 and so to row 1. Row 0 would point to a wrong lookup.
  v.Field(0).SetInt(3);

  TraceStack stack;
  // Entries go from the outside in, so the inner SEQUENCE ends up as level 0. With two entries,
  // level 1 and level -1 name the same one, the outer SEQUENCE.
  stack.push(v, outer.get());
  stack.push(v.Field(1), inner.get());
  for (std::int64_t level : {1, -1}) {
    open->Links = {link(level, {0})};
    auto [r, err] = open->ResolveActualType(stack, codings());
    ASSERT_FALSE(err) << err.Message();
    EXPECT_EQ(r.index, 1) << "level " << level;
  }
  open->Links = {link(5, {0})};  // beyond the stack: unresolved
  EXPECT_EQ(open->ResolveActualType(stack, codings()).value.index, -1);
}

TEST(OpenTypeResolution, PathThroughAChoiceIsUnresolved) {
  // SEQUENCE { pick CHOICE { id INTEGER (0..255) }, value <open type>, kind <fixed> }
  Shapes shapes;
  auto choice = make<ChoiceType>();
  Alternative alt;
  alt.Name = "id";
  alt.Type = byte();
  choice->SetRootAlternatives({alt});
  auto open = make<TableConstraintOpenType>();
  open->Rows = {row({0x01}, ofClass(TypeClass::Boolean))};
  // The path enters the CHOICE as component 0 and then its alternative 0. The id there is set to
  // 1, which would match the only row, so the -1 below comes from the path and not from a missing
  // row.
  open->Links = {link(0, {0, 0})};
  auto fixed = make<TableConstraintFixType>();
  fixed->ActualType = byte();
  // Selector 01 permits the value 07 alone. Had the link been resolved, the 99 stored below would
  // be refused.
  fixed->Rows = {row({0x01}, nullptr, OctetString{0x07})};
  fixed->Links = open->Links;
  auto seq = make<SequenceType>();
  seq->SetRootComponents({comp("pick", choice), comp("value", open), comp("kind", fixed)});
  const Shape* pick = shapes.Choice("Pick", {{"id", shapes::Int64()}});
  Value v(shapes.Record("S", {{"pick", pick}, {"value", shapes::OctetString()}, {"kind", shapes::Int64()}}));
  v.Field(0).Choose(0).SetInt(1);
  v.Field(2).SetInt(99);

  TraceStack stack;
  stack.push(v, seq.get());
  EXPECT_EQ(open->ResolveActualType(stack, codings()).value.index, -1);
  EXPECT_FALSE(fixed->ValidateValue(stack, v.Field(2), codings())) << "an unresolved link checks nothing";
}

TEST(FixedTypeField, PermittedValuesFollowTheMatchingRows) {
  const Error violated(
      "Table constraint violated: value does not belong to the object set field value collection");
  Message m;
  auto fixed = make<TableConstraintFixType>();
  fixed->ActualType = byte();
  // Both columns hold encoded octets: the selector is matched against the linked id, and the fixed
  // value against the tested value, so 0x0B as a byte() matches the octet 0B.
  fixed->Rows = {row({0x01}, nullptr, OctetString{0x0A}), row({0x05}, nullptr, OctetString{0x0B}),
                 row({0x05}, nullptr, OctetString{0x0C})};
  fixed->Links = {link(0, {0})};

  const struct {
    const char* what;
    std::optional<std::int64_t> id;
    std::int64_t value;
    bool links;
    bool ok;
  } cases[] = {
      {"no links: every row's value", 9, 0x0C, false, true},
      {"no links: a value no row has", 9, 0x0D, false, false},
      {"selector 05: first of its rows", 5, 0x0B, true, true},
      {"selector 05: second of its rows", 5, 0x0C, true, true},
      {"selector 05: another row's value", 5, 0x0A, true, false},
      {"no row matches: nothing to check", 9, 0x0D, true, true},
  };
  for (const auto& c : cases) {
    // Links are set anew for each case, since the descriptor is shared by the whole loop.
    fixed->Links = c.links ? std::vector<TableLink>{link(0, {0})} : std::vector<TableLink>{};
    Value v = m.with(c.id);
    TraceStack stack;
    stack.push(v, m.type.get());
    Error err = fixed->ValidateValue(stack, Value::Int(c.value), codings());
    EXPECT_EQ(!err, c.ok) << c.what << ": " << err.Message();
    if (err) {
      EXPECT_TRUE(err.Is(ErrorKind::TableConstraintViolated)) << c.what;
      EXPECT_EQ(err.Message(), violated.Message());
    }
  }

  // Rows without values whose selector matches refuse everything.
  for (auto& r : fixed->Rows) r.FixedValue.reset();
  fixed->Links = {link(0, {0})};
  Value v = m.with(5);
  TraceStack stack;
  stack.push(v, m.type.get());
  EXPECT_TRUE(fixed->ValidateValue(stack, Value::Int(0x0B), codings()).Is(ErrorKind::TableConstraintViolated));
  auto [resolved, err] = fixed->ResolveValues(stack, codings());
  ASSERT_FALSE(err);
  // An empty list has two meanings, and LikeNotExist tells them apart. Here rows matched but
  // permit nothing, so validation refuses; when no row matches, validation has nothing to check
  // and passes.
  EXPECT_FALSE(resolved.LikeNotExist);
  EXPECT_TRUE(resolved.Values.empty());
}

// Objects of a host object set: records { id INTEGER, Type <a type> }.
struct HostObjects {
  Shapes shapes;
  const Shape* object = shapes.Record("Object", {{"id", shapes::Int64()}, {"Type", shapes::Type()}});
  // This initializer uses shapes and object, so both must be declared before it.
  Value set{shapes.SliceOf(object)};
  TypePtr boolean = ofClass(TypeClass::Boolean);
  TypePtr null = ofClass(TypeClass::Null);
  std::shared_ptr<SequenceType> cls = make<SequenceType>();

  HostObjects() {
    // Components line up with the record's fields by index, because a layout addresses them by
    // position: 0 for the id, 1 for the type.
    cls->SetRootComponents({comp("id", ofClass(TypeClass::Integer)), comp("Type", ofClass(TypeClass::Null))});
    add(1, boolean);
    add(5, null);
  }
  void add(std::int64_t id, TypePtr t) {
    // A new element is appended and then filled in place. Its position becomes the resolved index,
    // so id 1 is object 0 and id 5 is object 1.
    Value& o = set.AppendNew();
    o.Field(0).SetInt(id);
    o.Field(1).SetTypeRef(std::move(t));
  }
};

TEST(OpenTypeResolution, HostObjectSetWithItsLayout) {
  HostObjects host;
  Message m;
  // With the rows gone, any type found later can only come from the host object set.
  m.open->Rows.clear();
  // Components compare as host values: the selector's host shape must be
  // the object's field shape (Int64 here).
  m.type->SetRootComponents({comp("id", byte()), comp("value", m.open)});
  Shapes shapes;
  Value v(shapes.Record("Message", {{"id", shapes::Int64()}, {"value", shapes::OctetString()}}));
  v.Field(0).SetInt(5);
  TraceStack stack;
  stack.push(v, m.type.get());

  EXPECT_EQ(m.open->ResolveActualType(stack, codings()).value.index, -1) << "no object set yet";

  AsnProjectImpl project(codings());
  ObjectSetLayout layout;
  layout.ObjectType = host.cls;
  // Paths are relative to one object: its type is in field 1, and LinkFields has one path for each
  // link of the open type, here field 0 for the single link.
  layout.TypeField = {1};
  layout.LinkFields = {{0}};
  // The call is given the enclosing SEQUENCE, not the open type; it reaches the open type inside
  // and fills both its ObjectSet and the FieldIndices of its links.
  project.AddTypeObjectSet(m.type.get(), host.set, layout);
  ASSERT_NE(m.open->ObjectSet, nullptr);
  EXPECT_EQ(m.open->Links[0].FieldIndices, (std::vector<std::int64_t>{0}));

  auto [r, err] = m.open->ResolveActualType(stack, codings());
  ASSERT_FALSE(err);
  // The message's id 5 equals that of the second object, hence index 1 and the NULL type.
  EXPECT_EQ(r.index, 1);
  EXPECT_EQ(r.type, host.null);

  // Without a class descriptor the objects' own fields are followed.
  layout.ObjectType = nullptr;
  // Adding again replaces the earlier layout, so the descriptor needs no reset between these
  // steps.
  project.AddTypeObjectSet(m.type.get(), host.set, layout);
  EXPECT_EQ(m.open->ResolveActualType(stack, codings()).value.type, host.null);

  v.Field(0).SetInt(7);
  EXPECT_EQ(m.open->ResolveActualType(stack, codings()).value.index, -1) << "no object has id 7";

  // A class that is not a SEQUENCE finds nothing.
  layout.ObjectType = ofClass(TypeClass::Integer);
  project.AddTypeObjectSet(m.type.get(), host.set, layout);
  // Back to an id that an object does have, so the failure below is due to the class and not to a
  // missing object.
  v.Field(0).SetInt(5);
  EXPECT_EQ(m.open->ResolveActualType(stack, codings()).value.index, -1);
}

TEST(ContainingConstraint, WhichStringCarriesTheContents) {
  TypeConstraintOpenType c;
  EXPECT_FALSE(c.IsBitStringContaining()) << "no containing type";
  c.ContainingType = make<OctetStringType>();
  EXPECT_FALSE(c.IsBitStringContaining());
  c.ContainingType = make<BitStringType>();
  EXPECT_TRUE(c.IsBitStringContaining());
  auto tagged = make<ImplicitType>();
  tagged->TheTag = 3;
  tagged->UnderlyingType = make<OctetStringType>();
  // The underlying type is an OCTET STRING, which by itself gave false above, so the outer tag
  // number decides here and not the type beneath it.
  c.ContainingType = tagged;
  EXPECT_TRUE(c.IsBitStringContaining()) << "a type whose tag is the BIT STRING tag";
}

}  // namespace
}  // namespace tessel
