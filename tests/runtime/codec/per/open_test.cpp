// PER open types: table-constrained open types resolved through rows or a
// host object set, CONTAINING strings, table-fixed fields, wrappers captured
// and written back, verbose traces of resolved values, and hostile input.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "runtime/dispatch/dispatch.hpp"
#include "runtime/meta/builders.hpp"
#include "runtime/model/descriptors.hpp"
#include "runtime/codec/per/per_test_util.hpp"
#include "runtime/meta/project.hpp"
#include "runtime/model/shapes.hpp"
#include "runtime/base/stack.hpp"
#include "runtime/model/wrapper.hpp"

namespace tessel {
namespace {

using pertest::fromHex;
using pertest::perBits;
using pertest::perDecode;
using pertest::perHex;
using pertest::toHex;

// Each call makes a new descriptor. Tests that compare types by address must therefore keep one
// and reuse it.
TypePtr boolType() { return make<BooleanType>(TypeClass::Boolean); }
TypePtr nullType() { return make<NullType>(TypeClass::Null); }

using namespace builders;

TypePtr intRange(std::int64_t lo, std::int64_t hi) {
  auto t = make<IntegerType>();
  t->SetImin(lo);
  t->SetImax(hi);
  return t;
}

// The link to component 0 of the innermost enclosing record.
TableLink firstComponent() { return link(0, {0}); }

std::string hexOf(const OctetString& o) { return toHex(o.data(), o.size()); }

// Message ::= SEQUENCE { id INTEGER (0..7), value <open type> } where id
// selects the type of value: 1 BOOLEAN, 2 NULL, 3 Inner, 4 INTEGER (0..7).
// Selectors are the unaligned-PER encodings of id (3 bits, padded).
// Inner ::= SEQUENCE { n INTEGER (0..255), b BOOLEAN }.
struct Message {
  // The row types are kept as members so that a test can compare a decoded or traced type with
  // them by address.
  TypePtr boolean = boolType();
  TypePtr null = nullType();
  std::shared_ptr<SequenceType> inner =
      composite<SequenceType>({comp("n", intRange(0, 255)), comp("b", boolType())});
  TypePtr small = intRange(0, 7);
  // Shared with the SEQUENCE built in the constructor. A test that changes the rows through this
  // pointer changes what the codec sees under type.
  std::shared_ptr<TableConstraintOpenType> open = make<TableConstraintOpenType>();
  std::shared_ptr<SequenceType> type;

  Message() {
    // Each selector is the three bits of id moved to the top of an octet: 1 is 001, or 20, and 4
    // is 100, or 80. The row order also fixes the fields of the open-type record, R0 for the first
    // row.
    open->Rows = {row({0x20}, boolean), row({0x40}, null), row({0x60}, inner), row({0x80}, small)};
    open->Links = {firstComponent()};
    type = composite<SequenceType>({comp("id", intRange(0, 7)), comp("value", open)});
  }

  // A value shaped as the library shapes the type: F0 the id, F1 the
  // open-type record (R0..R3, then the raw octets).
  DynamicValue valueWith(std::int64_t id) const {
    // The shape is derived from the descriptor, so the rows must be in place first. Only id is
    // filled in; the open type stays empty until a test sets one of its fields.
    auto v = build(type.get());
    EXPECT_FALSE(v.error) << v.error.Message();
    v.value.value.Field(0).SetInt(id);
    return std::move(v.value);
  }
  Value& openOf(DynamicValue& v) const { return v.value.Field(1); }
};

struct OpenCase {
  const char* name;
  std::int64_t id;
  // Receives the open-type record and sets the one field that belongs to the id of the case.
  std::function<void(Value& open)> fill;
  const char* uper;
  const char* aper;
};

// Checks exact octets, the decoded value and a second encoding in both variants. Unaligned, the
// boolean case is 001, length 00000001 and 10000000 run together, which gives 203000; aligned, the
// length starts at the second octet, which gives 200180.
TEST(PerOpenType, EncodesTheActualValueAsAnOctetRunAndDecodesItBack) {
  Message m;
  const std::vector<OpenCase> cases = {
      // TRUE is the contents 80; unaligned, the length follows id directly.
      {"boolean", 1, [](Value& o) { o.Field(0).New().SetBool(true); }, "203000", "200180"},
      // NULL takes no bits but its contents are one zero octet.
      {"null", 2, [](Value& o) { o.Field(1).New(); }, "402000", "400100"},
      {"inner", 3,
       [](Value& o) {
         // New() allocates the Inner record and returns a reference into it. Its 8 + 1 bits are
         // filled up to two octets, 05 80, so the length is 2.
         Value& in = o.Field(2).New();
         in.Field(0).SetInt(5);
         in.Field(1).SetBool(true);
       },
       "6040B000", "60020580"},
      // No row for 6: the kept raw octets are written unchanged.
      {"raw", 6, [](Value& o) { o.Field(4).New().SetBytes({0xAB}); }, "C03560", "C001AB"},
  };
  for (bool aligned : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (aligned ? " aligned" : " unaligned"));
      DynamicValue v = m.valueWith(c.id);
      c.fill(m.openOf(v));
      const std::string want = aligned ? c.aper : c.uper;
      ASSERT_EQ(perHex(v.value, *m.type, aligned), want);

      DynamicValue back = m.valueWith(0);
      Error err;
      // Decodes from the expected octets rather than from the encoder's output. The result uses
      // the shape of the original, so the two can be compared directly.
      back.value = perDecode(want, *m.type, v.value.shape(), aligned, &err);
      ASSERT_FALSE(err) << err.Message();
      EXPECT_EQ(back.value.Field(0).AsInt(), c.id);
      EXPECT_TRUE(back.value == v.value) << "decoded value differs";
      EXPECT_EQ(perHex(back.value, *m.type, aligned), want) << "re-encoding";
    }
  }
}

TEST(PerOpenType, UnresolvedWithoutRawOctetsIsNoSuchInformationObject) {
  Message m;
  // No row has selector 6 and no raw octets are set, so the encoder has neither a type nor ready
  // contents to write.
  DynamicValue v = m.valueWith(6);
  BitBuffer buf(0, UPER, false);
  // This helper hands back the Error itself, so its kind can be tested and not only its text.
  Error err = pertest::perEncodeInto(buf, v.value, *m.type);
  ASSERT_TRUE(err.Is(ErrorKind::NoSuchInformationObject));
  EXPECT_EQ(err.Message(), "No match information object");
}

TEST(PerOpenType, FailedNestedEncodingWritesNothingOfTheOpenType) {
  Message m;
  DynamicValue v = m.valueWith(4);
  m.openOf(v).Field(3).New().SetInt(9);  // INTEGER (0..7)
  BitBuffer buf(0, UPER, false);
  TraceStack stack;
  PerCodec codec(buf, &stack, false, codings());
  // The open type is encoded on its own here, without the SEQUENCE around it. The link looks for
  // id in the innermost enclosing record, so that record has to be pushed by hand first.
  stack.push(v.value, m.type.get());
  Error err = codec.encode(m.openOf(v), m.open.get());
  ASSERT_TRUE(err);
  EXPECT_NE(err.Message().find("out of range"), std::string::npos) << err.Message();
  // The nested value is encoded before its length is written, so a failure inside must leave the
  // outer buffer untouched.
  EXPECT_EQ(buf.Position, 0) << "no length determinant was written";
}

TEST(PerOpenType, WithoutATableTheRecordHoldsTheOctets) {
  auto open = make<TableConstraintOpenType>();
  Shapes shapes;
  // With no rows there are no fields for actual values. The single field is the raw octets, stored
  // directly and not behind a pointer, and they are written as a length of 2 and the contents.
  const Shape* rec = shapes.Record("Open", {{"raw", shapes::OctetString()}});
  Value v(rec);
  v.Field(0).SetBytes({0x01, 0x02});
  EXPECT_EQ(perHex(v, *open, false), "020102");
  Error err;
  Value back = perDecode("020102", *open, rec, false, &err);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(back.Field(0).AsBytes(), (OctetString{0x01, 0x02}));
}

TEST(PerOpenType, ResolvesThroughAHostObjectSet) {
  // Objects { id INTEGER, Type } compared with Message.id as host values.
  Message m;
  // Without rows, the type of value can only come from the object set registered below.
  m.open->Rows.clear();
  Shapes shapes;
  const Shape* object = shapes.Record("Object", {{"id", shapes::Int64()}, {"Type", shapes::Type()}});
  Value set(shapes.SliceOf(object));
  // The position in the set matters: object 0 has id 1 and object 1 has id 5. The fields O0 and O1
  // of the open-type record follow that order.
  for (auto [id, t] : {std::pair<std::int64_t, TypePtr>{1, m.boolean}, {5, m.null}}) {
    Value& o = set.AppendNew();
    o.Field(0).SetInt(id);
    o.Field(1).SetTypeRef(t);
  }
  AsnProjectImpl project(codings());
  ObjectSetLayout layout;
  // Both entries are field paths within an object. The type is found in field 1, and field 0 is
  // compared with the value that the first link reaches.
  layout.TypeField = {1};
  layout.LinkFields = {{0}};
  // The set is registered for the Message type and must be known before the first encoding. The
  // codec helpers below are not given the project.
  project.AddTypeObjectSet(m.type.get(), set, layout);

  // One field per object of the set.
  const Shape* openShape =
      shapes.Record("Open", {{"O0", shapes.PointerTo(shapes::Bool())}, {"O1", shapes.PointerTo(shapes::Null())}});
  const Shape* msg = shapes.Record("Message", {{"id", shapes::Int64()}, {"value", openShape}});
  Value v(msg);
  v.Field(0).SetInt(5);
  // id 5 matches object 1, so its field O1 is the one to set. The encoding is 101, length 00000001
  // and one zero octet for NULL, which gives A02000.
  v.Field(1).Field(1).New();
  ASSERT_EQ(perHex(v, *m.type, false), "A02000");

  Error err;
  Value back = perDecode("A02000", *m.type, msg, false, &err);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_TRUE(back.Field(1).Field(0).IsNil());
  EXPECT_FALSE(back.Field(1).Field(1).IsNil()) << "object 1 (NULL) was chosen";
}

// ---------------------------------------------------------------------------
// CONTAINING

struct Containing {
  std::shared_ptr<TypeConstraintOpenType> type = make<TypeConstraintOpenType>();
  // The carrier defaults to OCTET STRING. The contained type may be null, which a wrapper test
  // uses for an empty constraint.
  explicit Containing(TypePtr contained, TypePtr containing = make<OctetStringType>()) {
    type->ContainingType = std::move(containing);
    type->ContainedType = std::move(contained);
  }
};

TEST(PerContaining, OctetsPassUnchangedAndValuesAreEncodedFirst) {
  // The expected octets are the same for both carriers, so the length counts octets even when the
  // carrier is a BIT STRING.
  for (TypePtr carrier : {TypePtr(make<OctetStringType>()), TypePtr(make<BitStringType>())}) {
    Containing c(intRange(0, 255), carrier);
    // The host value decides what happens: octets are taken as finished contents, while the
    // integer 5 is first encoded as the contained type and then given its length.
    EXPECT_EQ(perHex(Value::Bytes({0x01, 0x02}), *c.type, false), "020102");
    EXPECT_EQ(perHex(Value::Int(5), *c.type, false), "0105");

    Error err;
    // The target shape decides in the same way on decoding. An integer target gets the contained
    // value, an octet target gets the contents as they stand.
    Value n = perDecode("0105", *c.type, shapes::Int64(), false, &err);
    ASSERT_FALSE(err) << err.Message();
    EXPECT_EQ(n.AsInt(), 5);
    Value o = perDecode("0105", *c.type, shapes::OctetString(), false, &err);
    ASSERT_FALSE(err) << err.Message();
    EXPECT_EQ(o.AsBytes(), (OctetString{0x05})) << "a host asking for octets gets them";
  }
}

TEST(PerContaining, AContainedOctetStringIsDecodedIntoOctets) {
  // When the contained type is itself an OCTET STRING, an octet target gets the decoded value. The
  // inner length 02 is then not part of the result.
  Containing c(make<OctetStringType>());
  Error err;
  // Contents 02 AA BB: the inner OCTET STRING of two octets.
  Value o = perDecode("0302AABB", *c.type, shapes::OctetString(), true, &err);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(o.AsBytes(), (OctetString{0xAA, 0xBB}));
}

// ---------------------------------------------------------------------------
// Fields fixed by the table

// Kinded ::= SEQUENCE { id INTEGER (0..7), kind <fixed INTEGER (0..255)> }:
// id 1 permits kind 10, id 2 kind 20; other ids permit anything.
struct Kinded {
  std::shared_ptr<TableConstraintFixType> fixed = make<TableConstraintFixType>();
  std::shared_ptr<SequenceType> type;
  // Declared before the record pointer below, whose initializer calls it.
  Shapes shapes;
  const Shape* shape = shapes.Record("Kinded", {{"id", shapes::Int64()}, {"kind", shapes::Int64()}});
  Kinded() {
    fixed->ActualType = intRange(0, 255);
    // These rows carry a permitted value instead of a type. It is stored as an encoding of the
    // 8-bit field: 0A is 10 and 14 is 20.
    fixed->Rows = {row({0x20}, nullptr, OctetString{0x0A}), row({0x40}, nullptr, OctetString{0x14})};
    fixed->Links = {firstComponent()};
    type = composite<SequenceType>({comp("id", intRange(0, 7)), comp("kind", fixed)});
  }
  Value of(std::int64_t id, std::int64_t kind) const {
    Value v(shape);
    v.Field(0).SetInt(id);
    v.Field(1).SetInt(kind);
    return v;
  }
};

TEST(PerFixedField, ValuesAreCheckedOnEncodeAndDecode) {
  Kinded k;
  const struct {
    std::int64_t id, kind;
    const char* hex;
    bool ok;
  } cases[] = {
      {1, 10, "2140", true},
      {2, 20, "4280", true},
      {1, 11, "2160", false},
      {2, 10, "4140", false},
      {7, 99, "EC60", true},  // no row for 7: nothing is checked
  };
  const std::string violated =
      "Table constraint violated: value does not belong to the object set field value collection";
  for (const auto& c : cases) {
    SCOPED_TRACE("id " + std::to_string(c.id) + " kind " + std::to_string(c.kind));
    const std::string enc = perHex(k.of(c.id, c.kind), *k.type, false);
    Error err;
    // Decodes the octets from the table, not the encoder's result. In the rejected cases the
    // encoder yields no octets, yet the decoder still has to refuse the same pair.
    Value back = perDecode(c.hex, *k.type, k.shape, false, &err);
    if (c.ok) {
      EXPECT_EQ(enc, c.hex);
      ASSERT_FALSE(err) << err.Message();
      EXPECT_EQ(back.Field(1).AsInt(), c.kind);
    } else {
      EXPECT_EQ(enc, "ERR: " + violated);
      ASSERT_TRUE(err.Is(ErrorKind::TableConstraintViolated)) << err.Message();
    }
  }
}

// ---------------------------------------------------------------------------
// Wrappers

Value wrapper(OctetString raw, std::uint8_t rules, TypePtr meta = nullptr) {
  // Raw starts with the first bit of the value, and Rules tells how these bits were encoded. Meta
  // is optional here and stays null in the tests that only encode.
  Wrapper w;
  w.Raw = std::move(raw);
  w.Rules = rules;
  w.Meta = std::move(meta);
  return Value::OfWrapper(std::move(w));
}

// Pair ::= SEQUENCE { a BOOLEAN, w <some type> } with w held as a Wrapper.
struct Pair {
  Shapes shapes;
  // The wrapped component comes after a single BOOLEAN, so its encoding begins at bit 1 and not on
  // an octet boundary. That makes copying a capture a matter of shifting bits.
  const Shape* shape = shapes.Record("Pair", {{"a", shapes::Bool()}, {"w", shapes::Wrapper()}});
  std::shared_ptr<SequenceType> type;
  explicit Pair(TypePtr w) {
    type = composite<SequenceType>({comp("a", boolType()), comp("w", std::move(w))});
  }
  Value of(Value w) const {
    Value v(shape);
    v.Field(0).SetBool(true);
    v.Field(1) = std::move(w);
    return v;
  }
};

TEST(PerWrapper, WritesExactlyTheBitsOfItsValue) {
  // The type is needed to find the end of the value, because a wrapper holds whole octets. In BF
  // the first three bits are 101, and the five ones after them must not appear in the output.
  const TypePtr small = intRange(0, 7);
  // Raw A0 holds 5 in three bits; the rest of the octet is not copied.
  EXPECT_EQ(perBits(wrapper({0xA0}, UPER), *small, false), "101");
  Pair p(small);
  EXPECT_EQ(perBits(p.of(wrapper({0xBF}, UPER)), *p.type, false), "1101");
  // Rules 0 records nothing: the capture is taken as this codec's own.
  EXPECT_EQ(perBits(p.of(wrapper({0xA0}, 0)), *p.type, true), "1101");
}

TEST(PerWrapper, CapturesTheBitsOfOneValueAndWritesThemBack) {
  for (bool aligned : {false, true}) {
    SCOPED_TRACE(aligned ? "aligned" : "unaligned");
    const TypePtr small = intRange(0, 7);
    Pair p(small);
    Error err;
    // The three captured bits are moved to the front of their own octet, so 101 found at bit 1 is
    // stored as A0. A 3-bit field is not padded in the aligned variant, so both variants read the
    // same octet.
    Value v = perDecode("D0", *p.type, p.shape, aligned, &err);  // 1 101 ...
    ASSERT_FALSE(err) << err.Message();
    const Wrapper& w = v.Field(1).AsWrapper();
    EXPECT_EQ(w.Raw, (OctetString{0xA0}));
    EXPECT_EQ(w.Rules, aligned ? APER : UPER);
    // The capture refers to the very descriptor of the component, hence the comparison by address.
    EXPECT_EQ(w.Meta.get(), small.get());
    EXPECT_EQ(perBits(v, *p.type, aligned), "1101");
  }
  Error err;
  // The descriptor is a temporary that lasts until the end of this call, and only Raw is read
  // afterwards.
  Value b = perDecode("80", *boolType(), shapes::Wrapper(), false, &err);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(b.AsWrapper().Raw, (OctetString{0x80}));
}

TEST(PerWrapper, CaptureOfALongValueKeepsEveryBitInOrder) {
  // Inner ::= SEQUENCE { n INTEGER (0..255), b BOOLEAN } starting at bit 1.
  Message m;
  Pair p(m.inner);
  Error err;
  // The capture is nine bits long and crosses an octet boundary. Shifted to the front it reads
  // 00000101 1, filled up to 0580, and writing it back must shift it by one bit again.
  Value v = perDecode("82C0", *p.type, p.shape, false, &err);  // 1 00000101 1
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(hexOf(v.Field(1).AsWrapper().Raw), "0580");
  EXPECT_EQ(perHex(v, *p.type, false), "82C0");
}

TEST(PerWrapper, AlignedCaptureAfterAnOddBitHoldsAnOctetAlignedEncoding) {
  // Pair with w INTEGER (0..1000): aligned, w is padded to the next octet.
  Pair p(intRange(0, 1000));
  Error err;
  // The range 0..1000 takes two octets on an octet boundary when aligned. Seven padding bits
  // therefore separate a from 03E8.
  Value v = perDecode("8003E8", *p.type, p.shape, true, &err);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(hexOf(v.Field(1).AsWrapper().Raw), "03E8") << "the padding of bit 1 is not part of the capture";
  EXPECT_EQ(perHex(v, *p.type, true), "8003E8");
  // Written as the whole value, on an octet boundary, the bits are copied.
  EXPECT_EQ(perHex(v.Field(1), *p.type->RootComponents[1].Type, true), "03E8");
  // The capture was made under aligned rules, so its bits cannot be copied here. It is decoded and
  // encoded anew: 1 and 1111101000 together read FD00.
  EXPECT_EQ(perHex(v, *p.type, false), "FD00") << "1, then 1000 in 10 bits";
}

TEST(PerWrapper, CaptureUnderOtherRulesIsConvertedThroughItsValue) {
  Message m;
  // The BOOLEAN comes first so that n needs padding in one variant and not in the other. The same
  // value then has different octets under the two rule sets, and a plain copy would be noticed.
  const TypePtr bi = composite<SequenceType>({comp("b", boolType()), comp("n", intRange(0, 255))});
  const struct {
    const char* name;
    Value w;
    const AsnType* type;
    bool aligned;
    const char* want;
  } cases[] = {
      // b TRUE, n 5: aligned 1 pad 05; unaligned 1 00000101.
      {"aligned into unaligned", wrapper({0x80, 0x05}, APER), bi.get(), false, "8280"},
      {"unaligned into aligned", wrapper({0x82, 0x80}, UPER), bi.get(), true, "8005"},
      // A DER capture is length and contents: INTEGER 5.
      {"DER into unaligned", wrapper({0x01, 0x05}, DER), m.small.get(), false, "A0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(perHex(c.w, *c.type, c.aligned), c.want);
  }
}

TEST(PerWrapper, UnderAContentsConstraintHoldsTheContents) {
  Containing c(intRange(0, 255));
  // Under a contents constraint the raw octets are the contents and are written whole behind their
  // length. They are not checked here against the contained type, whose values need just one
  // octet.
  EXPECT_EQ(perHex(wrapper({0xAB, 0xCD}, UPER), *c.type, false), "02ABCD");
  Error err;
  Value w = perDecode("02ABCD", *c.type, shapes::Wrapper(), false, &err);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(w.AsWrapper().Raw, (OctetString{0xAB, 0xCD}));
  EXPECT_EQ(w.AsWrapper().Meta, c.type->ContainedType);

  // With no contained type there is nothing to encode as, so encoding fails. Decoding can still
  // capture the octets, and the wrapper then refers to the constraint.
  Containing empty(nullptr);
  EXPECT_EQ(perHex(wrapper({0x01}, UPER), *empty.type, false), "ERR: Empty open type constraint");
  w = perDecode("0101", *empty.type, shapes::Wrapper(), false, &err);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(w.AsWrapper().Meta.get(), empty.type.get()) << "the constraint itself stands for its type";
}

TEST(PerWrapper, AnOpenTypeValueMayBeAWrapper) {
  // The resolved field holds a Wrapper of the actual value's encoding.
  Message m;
  Shapes shapes;
  // Field R0 belongs to the first row, the BOOLEAN chosen by id 1, but its host type is a Wrapper.
  // The decoder resolves the type as usual and keeps the octets in place of a bool.
  const Shape* openShape = shapes.Record(
      "Open", {{"R0", shapes.PointerTo(shapes::Wrapper())}, {"raw", shapes.PointerTo(shapes::OctetString())}});
  const Shape* msg = shapes.Record("Message", {{"id", shapes::Int64()}, {"value", openShape}});
  Error err;
  Value v = perDecode("203000", *m.type, msg, false, &err);
  ASSERT_FALSE(err) << err.Message();
  const Value* w = v.Field(1).Field(0).Elem();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->AsWrapper().Raw, (OctetString{0x80}));
  EXPECT_EQ(perHex(v, *m.type, false), "203000");
}

// ---------------------------------------------------------------------------
// Verbose trace

const BitField* findByType(const BitField& f, const AsnType* type) {
  // Searches depth first and tests a field before its children, so the outermost match on the
  // first matching branch is returned. Null means that no field has this type.
  if (f.Type == type) return &f;
  for (const auto& sub : f.SubFields)
    if (const BitField* hit = findByType(*sub, type)) return hit;
  return nullptr;
}

TEST(PerOpenTypeTrace, TheActualValueIsAChildFieldOverTheContents) {
  Message m;
  DynamicValue v = m.valueWith(3);
  Value& in = m.openOf(v).Field(2).New();
  in.Field(0).SetInt(5);
  in.Field(1).SetBool(true);
  // Unaligned: the open type starts at bit 3, its length at 3..11, the
  // contents at 11; aligned the length is padded to 8 and contents start at 16.
  for (bool aligned : {false, true}) {
    // id ends at bit 3. Unaligned, the length octet follows at once and the contents start at bit
    // 11; aligned, the length moves to bit 8 and the contents to bit 16.
    const std::int64_t contents = aligned ? 16 : 11;
    for (bool decoding : {false, true}) {
      SCOPED_TRACE(std::string(aligned ? "aligned" : "unaligned") + (decoding ? " decode" : " encode"));
      const std::string hex = perHex(v.value, *m.type, aligned);
      BitBuffer buf = decoding ? BitBuffer(fromHex(hex), aligned ? APER : UPER, aligned)
                               : BitBuffer(0, aligned ? APER : UPER, aligned);
      TraceStack stack;
      buf.SetVerbose(true);
      // The buffer and the codec must report to the same reaper, so that the fields of both end up
      // in one tree.
      buf.SetTraceReaper(stack.reaper);
      PerCodec codec(buf, &stack, true, codings());
      DynamicValue target = m.valueWith(0);
      Error err = decoding ? codec.decode(target.value, m.type.get()) : codec.encode(v.value, m.type.get());
      ASSERT_FALSE(err) << err.Message();

      const BitField* open = findByType(stack.reaper->Root(), m.open.get());
      ASSERT_NE(open, nullptr);
      EXPECT_EQ(open->Start, 3);
      // Inner has nine bits but its contents take two octets. The open type therefore ends 16 bits
      // after the start of the contents, while the actual value ends after nine; the seven filling
      // bits belong to the open type alone.
      EXPECT_EQ(open->End, contents + 16);
      const BitField* actual = nullptr;
      for (const auto& sub : open->SubFields)
        if (sub->Type == m.inner.get()) actual = sub.get();
      ASSERT_NE(actual, nullptr) << "no child field of the actual type";
      EXPECT_EQ(actual->Start, contents);
      EXPECT_EQ(actual->End, contents + 9);
      ASSERT_EQ(actual->SubFields.size(), 2u);
      EXPECT_EQ(actual->SubFields[0]->Name, "n");
      EXPECT_EQ(actual->SubFields[0]->Start, contents);
      EXPECT_EQ(actual->SubFields[1]->Name, "b");
      EXPECT_EQ(actual->SubFields[1]->End, contents + 9);
      // Each field that was opened must also have been closed by the end, on encoding as on
      // decoding.
      EXPECT_EQ(stack.reaper->OpenCount(), 0u);
    }
  }
}

TEST(PerOpenTypeTrace, RawFallbackHasNoChildOfAnActualType) {
  Message m;
  // The first three bits are 110, id 6, for which there is no row. The octet AB is kept raw, so no
  // field below the open type may name a type.
  BitBuffer buf(fromHex("C03560"), UPER, false);
  TraceStack stack;
  PerCodec codec(buf, &stack, true, codings());
  DynamicValue target = m.valueWith(0);
  ASSERT_FALSE(codec.decode(target.value, m.type.get()));
  const BitField* open = findByType(stack.reaper->Root(), m.open.get());
  ASSERT_NE(open, nullptr);
  for (const auto& sub : open->SubFields) EXPECT_EQ(sub->Type, nullptr) << sub->Name;
}

// ---------------------------------------------------------------------------
// Hostile input

TEST(PerOpenTypeHostile, LengthsBeyondTheInputFail) {
  Message m;
  Containing c(intRange(0, 255));
  const struct {
    const char* name;
    const AsnType* type;
    // A null shape stands for the one built for Message, which is taken from the holder in the
    // loop.
    const Shape* shape;
    const char* hex;
  } cases[] = {
      {"open type announces 3 octets, has 1", m.type.get(), nullptr, "207F80"},
      {"open type announces 64K", m.type.get(), nullptr, "3880"},
      {"contents announce 16383", c.type.get(), shapes::Int64(), "BFFF01"},
      {"wrapper capture runs out", c.type.get(), shapes::Wrapper(), "05AB"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    DynamicValue holder = m.valueWith(0);
    Error err;
    perDecode(k.hex, *k.type, k.shape ? k.shape : holder.value.shape(), false, &err);
    ASSERT_TRUE(err);
    EXPECT_NE(err.Message().find("Underflow of buffer"), std::string::npos) << err.Message();
  }
}

TEST(PerOpenTypeHostile, DeeplyNestedContentsHitTheDepthLimit) {
  // T ::= OCTET STRING (CONTAINING T): every level is one more octet run.
  auto t = make<TypeConstraintOpenType>();
  t->ContainingType = make<OctetStringType>();
  auto self = make<ReferencedType>();
  self->UnderlyingType = t.get();  // not owning: no cycle
  t->ContainedType = self;
  // The innermost contents are a single zero octet, an octet run of length 0.
  OctetString input = {0x00};
  for (int level = 0; level < 400; ++level) {
    OctetString outer;
    const std::size_t n = input.size();
    // Lengths below 128 take one octet. Longer ones take two, marked by the top bit: 300 becomes
    // 81 2C. This form reaches 16383, and 400 levels stay far below it, so no fragments are
    // needed.
    if (n < 128) {
      outer.push_back(static_cast<std::uint8_t>(n));
    } else {
      outer.push_back(static_cast<std::uint8_t>(0x80 | (n >> 8)));
      outer.push_back(static_cast<std::uint8_t>(n & 0xFF));
    }
    outer.insert(outer.end(), input.begin(), input.end());
    input = std::move(outer);
  }
  Error err;
  // An integer target asks for the contained value, not for its octets, so the decoder has to
  // descend level by level until the limit stops it.
  perDecode(toHex(input.data(), input.size()), *t, shapes::Int64(), false, &err);
  EXPECT_TRUE(err.Is(ErrorKind::DepthLimit)) << err.Message();
}

}  // namespace
}  // namespace tessel
