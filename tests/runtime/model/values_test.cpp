// The value helpers the codecs use to read host values and fill targets.
#include "runtime/model/values.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace tessel {
namespace {

// Builds the shapes the tests share. The tests address Rec by number: 0 plain, 1 ptr, 2 octets, 3
// octetsPtr, 4 uint8s, 5 number, 6 uint8sPtr, so inserting or reordering a field changes what
// those numbers reach. The inner and bytesList shapes are made first because rec and choice are
// composed from them.
class ValuesFixture : public ::testing::Test {
 protected:
  ValuesFixture() {
    inner = s.Record("Inner", {{"x", shapes::Int16()}});
    bytesList = s.SliceOf(shapes::Uint8());
    rec = s.Record("Rec", {{"plain", inner},
                           {"ptr", s.PointerTo(inner)},
                           {"octets", shapes::OctetString()},
                           {"octetsPtr", s.PointerTo(shapes::OctetString())},
                           {"uint8s", bytesList},
                           {"number", shapes::Int32()},
                           {"uint8sPtr", s.PointerTo(bytesList)}});
    // A value of this shape has the index in field 0 and a record of pointer alternatives in field
    // 1; a, b and c have the indices 0, 1 and 2.
    choice = s.Choice("Ch", {{"a", shapes::Bool()}, {"b", inner}, {"c", shapes::OctetString()}});
  }
  Shapes s;
  const Shape* inner;
  const Shape* bytesList;
  const Shape* rec;
  const Shape* choice;
};

TEST_F(ValuesFixture, GetFieldLooksThroughPointers) {
  Value v(rec);
  v.Field("plain").Field("x").SetInt(1);
  // Comparing addresses shows that the field itself comes back and not a copy, so writes through
  // the result reach the record.
  EXPECT_EQ(&getField(v, 0), &v.Field(0));

  const Value& absent = getField(v, 1);
  EXPECT_FALSE(absent.IsValid()) << "null pointer reads as an invalid value";
  EXPECT_EQ(absent.kind(), Kind::Invalid);

  v.Field("ptr").New().Field("x").SetInt(7);
  EXPECT_EQ(getField(v, 1).Field(0).AsInt(), 7);
  EXPECT_EQ(&getField(v, 1), v.Field("ptr").Elem());

  // Rec ends at index 6, and an integer has no fields at all; both give an invalid value instead
  // of an error.
  EXPECT_FALSE(getField(v, 99).IsValid());
  EXPECT_FALSE(getField(Value::Int(3), 0).IsValid());
}

TEST_F(ValuesFixture, CreateFieldAllocatesAFreshTarget) {
  Value v(rec);
  Value& first = createField(v, 1);
  first.Field(0).SetInt(5);
  ASSERT_FALSE(v.Field(1).IsNil());

  // A second decode into the same field replaces the old target with a zero one.
  Value& second = createField(v, 1);
  // x reads 0 and no longer the 5 stored above, which tells a fresh target from a reused one. The
  // checks go through `second`, since `first` referred to the target that was replaced.
  EXPECT_EQ(second.shape(), inner);
  EXPECT_EQ(second.Field(0).AsInt(), 0);
  EXPECT_EQ(v.Field(1).Elem(), &second);

  // A field that is no pointer is returned as it is, contents kept.
  v.Field(0).Field(0).SetInt(9);
  Value& plain = createField(v, 0);
  EXPECT_EQ(&plain, &v.Field(0));
  EXPECT_EQ(plain.Field(0).AsInt(), 9);
}

TEST_F(ValuesFixture, DecodingAChoiceThroughPointerAlternatives) {
  // What a decoder does: store the index unsigned, then fill createField of
  // the alternatives record.
  Value c(choice);
  safeSetInt(c.Field(0), 1);
  // createField allocates the record for alternative b and returns the target, not the pointer, so
  // Field(0) is already x.
  createField(c.Field(1), 1).Field(0).SetInt(-4);

  EXPECT_EQ(c.ChoiceIndex(), 1u);
  // Only the pointer at the chosen index may be set: with index 1, a and c stay null.
  for (std::size_t k = 0; k < 3; ++k)
    EXPECT_EQ(c.Field(1).Field(k).IsNil(), k != 1) << "alternative " << k;
  // Both routes must reach the same target: getField by explicit position, Chosen by the index
  // stored in field 0.
  EXPECT_EQ(getField(c.Field(1), 1).Field(0).AsInt(), -4);
  EXPECT_EQ(c.Chosen()->Field(0).AsInt(), -4);
}

// Kinds that have no nil state, and even the invalid value, answer false. Slices, octet strings,
// pointers, interfaces, maps and references answer true until something is stored in them.
TEST_F(ValuesFixture, SafeIsNil) {
  Value nonNilSlice(bytesList);
  // Resizing to zero turns the nil slice into one that is present but empty, a difference the
  // table below relies on.
  nonNilSlice.Resize(0);
  Value pointerSet(s.PointerTo(shapes::Bool()));
  pointerSet.New();
  Value anyHolding(shapes::Any());
  anyHolding.Set(Value::Int(1));
  struct Case {
    std::string what;
    Value v;
    bool nil;
  };
  const std::vector<Case> cases = {
      {"Int", Value::Int(0), false},
      {"Bool", Value::Bool(false), false},
      {"record", Value(inner), false},
      {"invalid", Value(), false},
      {"nil slice", Value(bytesList), true},
      {"empty slice", nonNilSlice, false},
      {"nil octet string", Value(shapes::OctetString()), true},
      {"null pointer", Value(s.PointerTo(shapes::Bool())), true},
      {"pointer with target", pointerSet, false},
      {"empty interface", Value(shapes::Any()), true},
      {"interface with value", anyHolding, false},
      {"map", Value(shapes::Map()), true},
      {"null type reference", Value(shapes::Type()), true},
      {"null constraint reference", Value(shapes::Constraint()), true},
  };
  for (const auto& c : cases) EXPECT_EQ(safeIsNil(c.v), c.nil) << c.what;
}

TEST_F(ValuesFixture, EnsureNonNilSlice) {
  Value nilList(bytesList);
  ensureNonNilSlice(nilList);
  EXPECT_FALSE(nilList.IsNil());
  EXPECT_EQ(nilList.Len(), 0u);

  // A slice that already has contents must keep them; only the nil state is replaced.
  Value full = Value::Bytes({1, 2, 3});
  ensureNonNilSlice(full);
  EXPECT_EQ(full.AsBytes(), (OctetString{1, 2, 3}));

  Value ptr(s.PointerTo(shapes::Bool()));
  ensureNonNilSlice(ptr);
  EXPECT_TRUE(ptr.IsNil()) << "only slices are touched";
}

// `stored` is the argument of safeSetInt and `read` is what safeGetInt returns, so the two differ
// where the target is narrower than 64 bits and the number does not fit.
TEST(ValuesTest, SafeSetIntAndSafeGetIntThroughEveryWidth) {
  struct Case {
    const Shape* shape;
    std::int64_t stored;
    std::int64_t read;
  };
  // Only the low bits of the target's width survive. 0x80 in eight signed bits is 1000 0000, read
  // as -128, and 2^31 in 32 bits becomes the smallest int32. For unsigned targets, -1 sets all the
  // bits, giving 255, 65535 or 4294967295.
  const std::vector<Case> cases = {
      {shapes::Int8(), -1, -1},
      {shapes::Int8(), 0x80, -128},
      {shapes::Int16(), -300, -300},
      {shapes::Int32(), std::int64_t{1} << 31, std::numeric_limits<std::int32_t>::min()},
      {shapes::Int64(), std::numeric_limits<std::int64_t>::max(),
       std::numeric_limits<std::int64_t>::max()},
      {shapes::Int(), -7, -7},
      {shapes::Uint8(), -1, 255},
      {shapes::Uint16(), -1, 65535},
      {shapes::Uint32(), -1, 4294967295},
      {shapes::Uint64(), -1, -1},  // taken bit for bit
      {shapes::Uint(), std::numeric_limits<std::int64_t>::min(),
       std::numeric_limits<std::int64_t>::min()},
      {shapes::Enumerated(), -9, -9},
  };
  for (const auto& c : cases) {
    Value v(c.shape);
    safeSetInt(v, c.stored);
    EXPECT_EQ(safeGetInt(v), c.read) << c.shape->name << " " << c.stored;
  }
  // Reading -1 back through safeGetInt does not show how it was held; AsUint shows the pattern is
  // kept as 2^64 - 1.
  Value u(shapes::Uint64());
  safeSetInt(u, -1);
  EXPECT_EQ(u.AsUint(), std::numeric_limits<std::uint64_t>::max()) << "stored unsigned";
}

// The element shape decides: a slice counts only if its elements are Uint8, so neither Int8 nor
// Uint16 will do. Pointers are not looked through here, although getRawData does follow them.
TEST_F(ValuesFixture, IsOctets) {
  EXPECT_TRUE(isOctets(Value(shapes::OctetString())));
  EXPECT_TRUE(isOctets(Value(bytesList)));
  EXPECT_FALSE(isOctets(Value(s.SliceOf(shapes::Int8()))));
  EXPECT_FALSE(isOctets(Value(s.SliceOf(shapes::Uint16()))));
  EXPECT_FALSE(isOctets(Value(s.PointerTo(shapes::OctetString()))));
  EXPECT_FALSE(isOctets(Value::Text("ab")));
  EXPECT_FALSE(isOctets(Value()));
}

TEST_F(ValuesFixture, GetRawData) {
  const OctetString data{0xDE, 0xAD};
  Value r(rec);
  r.Field("octets").SetBytes(data);
  r.Field("octetsPtr").New().SetBytes({0x01});
  r.Field("uint8s").AppendNew().SetUint(0xBE);
  r.Field("uint8s").AppendNew().SetUint(0xEF);
  Value emptyRec(rec);
  Value anyBytes(shapes::Any());
  anyBytes.Set(Value::Bytes(data));
  Value anyInt(shapes::Any());
  anyInt.Set(Value::Int(1));

  // `v` points at the locals above, so these must outlive the loop. An empty `want` means no
  // octets can be read, which is different from octets of length zero.
  struct Case {
    std::string what;
    const Value* v;
    std::size_t i;
    std::optional<OctetString> want;
  };
  const Value self = Value::Bytes(data);
  const Value nilSelf(shapes::OctetString());
  const Value emptyAny(shapes::Any());
  // Rec has seven fields, so 7 is the first index outside it. For a value that is not a record,
  // index 0 stands for the value itself, and an interface is opened to look at what it holds.
  const std::vector<Case> cases = {
      {"octet string field", &r, 2, data},
      {"pointer to octet string", &r, 3, OctetString{0x01}},
      {"slice of uint8 field", &r, 4, OctetString{0xBE, 0xEF}},
      {"integer field", &r, 5, std::nullopt},
      {"record field", &r, 0, std::nullopt},
      {"index past the fields", &r, 7, std::nullopt},
      {"nil octet string field", &emptyRec, 2, std::nullopt},
      {"null pointer field", &emptyRec, 3, std::nullopt},
      {"the value itself", &self, 0, data},
      {"nil value itself", &nilSelf, 0, std::nullopt},
      {"interface holding octets", &anyBytes, 0, data},
      {"interface holding an integer", &anyInt, 0, std::nullopt},
      {"empty interface", &emptyAny, 0, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(getRawData(*c.v, c.i), c.want) << c.what;
}

TEST_F(ValuesFixture, SetRawDataStoresWhereGetRawDataReads) {
  const OctetString data{1, 2, 3};
  // These are the four fields able to hold octets: an octet string, a pointer to one, a slice of
  // uint8 and a pointer to such a slice. Each round starts from an empty record, so the pointers
  // are null beforehand.
  for (std::size_t i : {2u, 3u, 4u, 6u}) {
    Value r(rec);
    setRawData(r, i, data);
    EXPECT_EQ(getRawData(r, i), data) << "field " << i;
  }

  // Through a pointer field: a fresh target holds the octets.
  Value r(rec);
  setRawData(r, 3, data);
  ASSERT_NE(r.Field(3).Elem(), nullptr);
  EXPECT_EQ(r.Field(3).Elem()->AsBytes(), data);
  // A slice of uint8 gets elements of its element shape.
  setRawData(r, 4, data);
  EXPECT_EQ(r.Field(4).At(2).shape(), shapes::Uint8());

  // Empty octets still make the field present.
  setRawData(r, 2, {});
  EXPECT_FALSE(r.Field(2).IsNil());
  // The result is an optional holding an empty string, not nullopt as for a field never set.
  EXPECT_EQ(getRawData(r, 2), OctetString{});

  Value self(shapes::OctetString());
  setRawData(self, 0, data);
  EXPECT_EQ(self.AsBytes(), data);

  // An empty interface has no shape of its own to fill, yet the octets are stored and can be read
  // back.
  Value any(shapes::Any());
  setRawData(any, 0, data);
  EXPECT_EQ(getRawData(any, 0), data);

  // Nowhere to store: nothing changes.
  Value untouched(rec);
  // Taken before the calls, so the comparison covers the whole record. Field 5 is an integer,
  // field 0 is a record without octets, and 42 lies outside; an allocation or a partial write
  // would show up as a difference.
  const Value before = untouched;
  setRawData(untouched, 5, data);
  setRawData(untouched, 0, data);
  setRawData(untouched, 42, data);
  EXPECT_EQ(untouched, before);
  Value n = Value::Int(4);
  setRawData(n, 0, data);
  EXPECT_EQ(n, Value::Int(4));
}

}  // namespace
}  // namespace tessel
