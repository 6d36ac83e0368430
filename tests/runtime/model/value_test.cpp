// The host value model: bit strings, integer widths, enumerators, lists,
// choices, deep copies, equality, and values whose nodes live in an arena.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "runtime/base/arena.hpp"
#include "tessel/asn_type.hpp"
#include "tessel/value.hpp"

namespace tessel {
namespace {

// ---------------------------------------------------------------------------
// BitString

struct SetBitCase {
  std::string what;
  BitString before;
  std::int64_t n;
  bool on;
  OctetString bytes;
  std::uint8_t unused;
};

TEST(BitStringTest, SetBit) {
  const std::vector<SetBitCase> cases = {
      {"empty, bit 9 on", {}, 9, true, {0x00, 0x40}, 6},
      {"empty, bit 15 off still grows", {}, 15, false, {0x00, 0x00}, 0},
      {"empty, bit 7 fills one octet", {}, 7, true, {0x01}, 0},
      {"clear inside the length keeps length 10", {{0xFF, 0xC0}, 6}, 3, false, {0xEF, 0xC0}, 6},
      {"set inside the length keeps length 10", {{0x00, 0x00}, 6}, 0, true, {0x80, 0x00}, 6},
      {"bit in the unused tail extends the length", {{0x80}, 7}, 3, true, {0x90}, 4},
      {"bit at the length extends by one", {{0xFF, 0xC0}, 6}, 10, true, {0xFF, 0xE0}, 5},
      {"bit past the last octet grows Bytes", {{0xFF}, 0}, 17, true, {0xFF, 0x00, 0x40}, 6},
  };
  for (const auto& c : cases) {
    BitString b = c.before;
    b.SetBit(c.n, c.on);
    EXPECT_EQ(b.Bytes, c.bytes) << c.what;
    EXPECT_EQ(b.UnusedBits, c.unused) << c.what;
    EXPECT_EQ(b.Bit(c.n), c.on) << c.what;
  }
}

TEST(BitStringTest, BitIgnoresUnusedAndMissingOctets) {
  const BitString b{{0xFF, 0xFF}, 4};  // length 12, the stored tail bits are 1
  EXPECT_EQ(b.Length(), 12);
  EXPECT_TRUE(b.Bit(0));
  EXPECT_TRUE(b.Bit(11));
  for (std::int64_t n : {12, 13, 15, 16, 100, -1}) EXPECT_FALSE(b.Bit(n)) << n;
  EXPECT_FALSE(BitString{}.Bit(0));

  const NamedNumber named{"flag", 11};
  BitString c = b;
  EXPECT_TRUE(c.GetNamedBit(named));
  c.SetNamedBit(named, false);
  EXPECT_FALSE(c.GetNamedBit(named));
  EXPECT_EQ(c.Length(), 12);
}

struct TrimCase {
  std::string what;
  BitString before;
  OctetString bytes;
  std::uint8_t unused;
};

TEST(BitStringTest, TrimTailingZeros) {
  const std::vector<TrimCase> cases = {
      {"one set bit then zeros", {{0x80, 0x00}, 0}, {0x80}, 7},
      {"all zero", {{0x00, 0x00}, 3}, {}, 0},
      {"empty", {}, {}, 0},
      {"last bit set: unchanged", {{0x01}, 0}, {0x01}, 0},
      {"set bits only in the unused tail count as zero", {{0x0F}, 4}, {}, 0},
      {"stale tail bits are cleared", {{0xFF, 0x4F}, 4}, {0xFF, 0x40}, 6},
      {"highest bit inside the first octet", {{0xA0, 0x00, 0x00}, 2}, {0xA0}, 5},
      {"highest bit in the middle of the last used bits", {{0x12, 0x3F}, 3}, {0x12, 0x38}, 3},
  };
  for (const auto& c : cases) {
    BitString b = c.before;
    b.TrimTailingZeros();
    EXPECT_EQ(b.Bytes, c.bytes) << c.what;
    EXPECT_EQ(b.UnusedBits, c.unused) << c.what;
  }
}

TEST(BitStringTest, ClearUnusedBits) {
  BitString b{{0xFF, 0xFF}, 3};
  b.ClearUnusedBits();
  EXPECT_EQ(b.Bytes, (OctetString{0xFF, 0xF8}));
  BitString full{{0xFF}, 0};
  full.ClearUnusedBits();
  EXPECT_EQ(full.Bytes, OctetString{0xFF});
  BitString empty;
  empty.ClearUnusedBits();
  EXPECT_TRUE(empty.Bytes.empty());
}

// ---------------------------------------------------------------------------
// Scalars

struct WidthCase {
  const Shape* shape;
  std::int64_t stored;  // through SetInt
  std::int64_t asInt;
  std::uint64_t asUint;
};

TEST(ValueTest, IntegersAreCutToTheirWidth) {
  const std::uint64_t all = std::numeric_limits<std::uint64_t>::max();
  const std::vector<WidthCase> cases = {
      {shapes::Int8(), 200, -56, static_cast<std::uint64_t>(-56)},
      {shapes::Int8(), -128, -128, static_cast<std::uint64_t>(-128)},
      {shapes::Int16(), 0x18000, -32768, static_cast<std::uint64_t>(-32768)},
      {shapes::Int32(), 0xFFFFFFFF, -1, all},
      {shapes::Int64(), std::numeric_limits<std::int64_t>::min(),
       std::numeric_limits<std::int64_t>::min(), std::uint64_t{1} << 63},
      {shapes::Int(), -5, -5, static_cast<std::uint64_t>(-5)},
      {shapes::Uint8(), -1, 255, 255},
      {shapes::Uint8(), 0x1FF, 255, 255},
      {shapes::Uint16(), -1, 65535, 65535},
      {shapes::Uint32(), -1, 4294967295, 4294967295},
      {shapes::Uint64(), -1, -1, all},
      {shapes::Uint(), -2, -2, all - 1},
  };
  for (const auto& c : cases) {
    Value v(c.shape);
    v.SetInt(c.stored);
    EXPECT_EQ(v.AsInt(), c.asInt) << c.shape->name << " " << c.stored;
    EXPECT_EQ(v.AsUint(), c.asUint) << c.shape->name << " " << c.stored;
    Value u(c.shape);
    u.SetUint(static_cast<std::uint64_t>(c.stored));
    EXPECT_EQ(u, v) << c.shape->name << ": SetUint and SetInt agree";
  }
}

// An Integer holds every number exactly: a 64-bit number inline, a BigInt
// only when the number leaves the signed 64-bit range.
TEST(ValueTest, IntegerSwitchesToABigIntOnlyBeyond64Bits) {
  const BigInt two63 = BigInt(1) << 63;
  const struct {
    BigInt n;
    bool big;
  } cases[] = {
      {0, false}, {-1, false}, {two63 - 1, false}, {-two63, false},
      {two63, true}, {-two63 - 1, true}, {BigInt(1) << 200, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n.get_str());
    const Value v = Value::Integer(c.n);
    EXPECT_EQ(v.IsBig(), c.big);
    EXPECT_EQ(v.ToBig(), c.n);
    if (!c.big) {
      EXPECT_EQ(v.AsInt(), c.n.get_si());
    }
    EXPECT_EQ(v, Value::Integer(c.n));
    EXPECT_NE(v, Value::Integer(c.n + 1));
  }
  // Unsigned numbers above the signed range keep their value.
  Value u(shapes::Integer());
  u.SetUint(std::numeric_limits<std::uint64_t>::max());
  EXPECT_TRUE(u.IsBig());
  EXPECT_EQ(u.ToBig(), (BigInt(1) << 64) - 1);
  u.SetInt(7);  // and a small number goes back inline
  EXPECT_FALSE(u.IsBig());
  EXPECT_EQ(u.AsInt(), 7);
  EXPECT_EQ(Value(shapes::Integer()).AsInt(), 0);
  // Other shapes: BigInt keeps anything, machine shapes cut as SetInt does.
  Value b(shapes::BigInt());
  b.SetBig(BigInt(1) << 70);
  EXPECT_EQ(b.AsBigInt(), BigInt(1) << 70);
  Value i8(shapes::Int8());
  i8.SetBig(BigInt(300));
  EXPECT_EQ(i8.AsInt(), 44);
  Value u64(shapes::Uint64());
  u64.SetBig((BigInt(1) << 64) + 5);
  EXPECT_EQ(u64.AsUint(), 5u);
}

TEST(ValueTest, Float32RoundsToSinglePrecision) {
  Value f(shapes::Float32());
  f.SetFloat(0.1);
  EXPECT_EQ(f.AsFloat(), static_cast<double>(0.1f));
  Value d(shapes::Float64());
  d.SetFloat(0.1);
  EXPECT_EQ(d.AsFloat(), 0.1);
}

TEST(ValueTest, EnumeratorCarriesItsOrdinal) {
  Shapes s;
  const Shape* color = s.Enumerated("Color");
  const Shape* rec = s.Record("Paint", {{"color", color}});
  Value v(rec);
  EXPECT_FALSE(v.Field("color").Ordinal().has_value()) << "zero value has no position";
  v.Field("color").SetEnum(10, 2);
  const Value copy = v;
  EXPECT_EQ(copy.Field("color").AsInt(), 10);
  EXPECT_EQ(copy.Field("color").Ordinal(), 2);
  EXPECT_EQ(copy.Field(0).TypeName(), "Color");

  // A plain number stored later cannot keep a position that belongs to
  // another enumerator.
  v.Field("color").SetInt(11);
  EXPECT_FALSE(v.Field("color").Ordinal().has_value());
  EXPECT_FALSE(Value::Int(10).Ordinal().has_value());
  EXPECT_EQ(Value::Enum(-3, 0).Ordinal(), 0);
}

// ---------------------------------------------------------------------------
// Lists and nil

TEST(ValueTest, ListsStayNilUntilWritten) {
  Shapes s;
  const Shape* ints = s.SliceOf(shapes::Int32());
  Value list(ints);
  Value bytes(shapes::OctetString());
  ASSERT_TRUE(list.IsNil());
  ASSERT_TRUE(bytes.IsNil());

  // Reading through a mutable reference leaves a nil list nil.
  EXPECT_TRUE(list.Elements().empty());
  EXPECT_TRUE(bytes.AsBytes().empty());
  EXPECT_TRUE(list.IsNil());
  EXPECT_TRUE(bytes.IsNil());

  // Writing makes it non-nil, also through the mutable reference.
  bytes.AsBytes().push_back(7);
  EXPECT_FALSE(bytes.IsNil());
  list.AppendNew().SetInt(1 << 20);
  EXPECT_FALSE(list.IsNil());
  EXPECT_EQ(list.At(0).AsInt(), 1 << 20);
  EXPECT_EQ(list.At(0).shape(), shapes::Int32()) << "new elements take the element shape";

  // Empty but non-nil.
  for (auto make : {+[](Value& v) { v.Resize(0); }, +[](Value& v) { v.SetNonNil(); },
                    +[](Value& v) { v.SetBytes({}); }}) {
    Value b(shapes::OctetString());
    make(b);
    EXPECT_FALSE(b.IsNil());
    EXPECT_EQ(b.Len(), 0u);
  }
  Value oid(shapes::ObjectId());
  oid.Resize(3);
  EXPECT_EQ(oid.Arcs(), (std::vector<std::uint64_t>{0, 0, 0}));
  Value octets(shapes::OctetString());
  octets.Resize(2);
  EXPECT_EQ(octets.AsBytes(), (OctetString{0, 0}));
  EXPECT_EQ(shapes::OctetString()->elem, shapes::Uint8());
}

// ---------------------------------------------------------------------------
// Records, choices, copies

// A record with every kind of child: a nested record, an optional pointer, a
// list of records and a bit string, and a choice.
class RecordFixture : public ::testing::Test {
 protected:
  RecordFixture() {
    name = s.Record("Name", {{"given", shapes::String()}, {"family", shapes::String()}});
    contact = s.Choice("Contact", {{"email", shapes::String()}, {"phone", shapes::Uint64()},
                                   {"none", shapes::Null()}});
    person = s.Record("Person", {{"name", name},
                                 {"title", s.PointerTo(shapes::String())},
                                 {"children", s.SliceOf(name)},
                                 {"flags", shapes::BitString()},
                                 {"contact", contact}});
  }
  Value Sample() const {
    Value p(person);
    Fill(p);
    return p;
  }
  void Fill(Value& p) const {
    p.Field("name").Field("given").SetString("Ada");
    p.Field("title").New().SetString("Dr");
    p.Field("children").AppendNew().Field("given").SetString("Byron");
    p.Field("flags").AsBitString().SetBit(2, true);
    p.Field("contact").Choose("phone").SetUint(5551234);
  }
  // The sample, built in an arena of its own as a project's NewValue makes it.
  OwnedValue SampleInArena() const {
    OwnedValue o = OwnedValue::InArena(nullptr, person);
    Fill(o.value);
    return o;
  }
  Shapes s;
  const Shape* name;
  const Shape* contact;
  const Shape* person;
};

TEST_F(RecordFixture, CopiesAreDeepAndIndependent) {
  const Value original = Sample();
  Value copy = original;
  ASSERT_EQ(copy, original);

  copy.Field("name").Field("given").SetString("Eve");
  copy.Field("title").Elem()->SetString("Prof");
  copy.Field("children").At(0).Field("given").SetString("X");
  copy.Field("children").AppendNew();
  copy.Field("flags").AsBitString().SetBit(0, true);
  copy.Field("contact").Chosen()->SetUint(1);
  EXPECT_NE(copy, original);

  EXPECT_EQ(original.Field("name").Field("given").Str(), "Ada");
  EXPECT_EQ(original.Field("title").Elem()->Str(), "Dr");
  EXPECT_EQ(original.Field("children").Len(), 1u);
  EXPECT_EQ(original.Field("children").At(0).Field("given").Str(), "Byron");
  EXPECT_EQ(original.Field("flags").AsBitString().Bytes, OctetString{0x20});
  EXPECT_EQ(original.Field("contact").Chosen()->AsUint(), 5551234u);

  // Assignment replaces the whole tree and leaves the source intact.
  Value target(person);
  target = original;
  target.Field("title").SetNil();
  EXPECT_FALSE(original.Field("title").IsNil());
}

TEST_F(RecordFixture, ChooseLeavesExactlyOneAlternative) {
  Value c(contact);
  EXPECT_EQ(c.Chosen(), nullptr) << "alternative 0 is a null pointer";
  c.Choose("email").SetString("a@b");
  c.Choose(1).SetUint(42);
  EXPECT_EQ(c.ChoiceIndex(), 1u);
  EXPECT_EQ(c.ChosenName(), "phone");
  EXPECT_EQ(c.Chosen()->AsUint(), 42u);
  EXPECT_TRUE(c.Field(1).Field(0).IsNil()) << "the earlier choice is dropped";
  EXPECT_TRUE(c.Field(1).Field(2).IsNil());

  // Choosing the same alternative again starts from a zero value.
  EXPECT_EQ(c.Choose(1).AsUint(), 0u);

  EXPECT_THROW(c.Choose("fax"), std::out_of_range);
  EXPECT_THROW(c.Choose(3), std::out_of_range);
  EXPECT_EQ(c.ChoiceIndex(), 1u) << "a failed choice changes nothing";
  c.Field(0).SetUint(9);
  EXPECT_EQ(c.Chosen(), nullptr);
  EXPECT_EQ(c.ChosenName(), "");
}

// Copies and moves out of an arena's tree take their nodes with them: every
// part below is read and changed after the arena has ended.
TEST_F(RecordFixture, PartsOfAnArenaValueOutliveTheArena) {
  Value copy, moved, part;
  {
    OwnedValue o = SampleInArena();
    ASSERT_EQ(o.value, Sample());
    copy = o.value;
    part = std::move(o.value.Field("children"));
    OwnedValue owner = std::move(o);
    moved = std::move(owner.value);
  }
  EXPECT_EQ(copy, Sample());
  EXPECT_EQ(moved.Field("title").Elem()->Str(), "Dr");
  ASSERT_EQ(part.Len(), 1u);
  EXPECT_EQ(part.At(0).Field("given").Str(), "Byron");
  part.AppendNew().Field("given").SetString("Ada");
  moved.Field("title").New().SetString("Prof");
  EXPECT_EQ(part.Len(), 2u);
}

// Moving the owner keeps the tree where it is; a copy of the owner has its
// own arena.
TEST_F(RecordFixture, MovingTheOwnerKeepsTheNodes) {
  OwnedValue o = SampleInArena();
  const Value* child = &o.value.Field("children").At(0);
  OwnedValue p = std::move(o);
  EXPECT_EQ(&p.value.Field("children").At(0), child);
  o = std::move(p);
  EXPECT_EQ(&o.value.Field("children").At(0), child);
  EXPECT_EQ(o.value, Sample());

  OwnedValue copy = o;
  EXPECT_NE(copy.arena, o.arena);
  o = OwnedValue();
  EXPECT_EQ(copy.value, Sample());
  copy.value.Field("children").AppendNew();
}

// Values of two arenas, and a value outside any, exchange parts; each side
// keeps working after the other has ended.
TEST_F(RecordFixture, PartsMoveBetweenArenas) {
  OwnedValue a = SampleInArena();
  Value outside = Sample();
  {
    OwnedValue b = SampleInArena();
    b.value.Field("children").At(0).Field("given").SetString("Eve");
    b.value.Field("contact").Choose("email").SetString("eve@example.org");
    a.value.Field("children") = std::move(b.value.Field("children"));
    a.value.Field("title") = b.value.Field("title");
    std::swap(a.value.Field("contact"), b.value.Field("contact"));
    b.value.Field("name") = std::move(outside.Field("name"));
    outside.Field("title") = std::move(b.value.Field("title"));
  }
  EXPECT_EQ(a.value.Field("children").At(0).Field("given").Str(), "Eve");
  EXPECT_EQ(a.value.Field("contact").ChosenName(), "email");
  EXPECT_EQ(a.value.Field("title").Elem()->Str(), "Dr");
  EXPECT_EQ(outside.Field("title").Elem()->Str(), "Dr");
  a.value.Field("children").AppendNew();
  EXPECT_EQ(a.value.Field("children").Len(), 2u);
}

// A value may take over one of its own parts, in an arena or outside one.
TEST_F(RecordFixture, AValueTakesOverItsOwnPart) {
  OwnedValue o = SampleInArena();
  o.value = std::move(o.value.Field("children").At(0));
  EXPECT_EQ(o.value.Field("given").Str(), "Byron");
  Value v(s.PointerTo(person));
  v.New() = Sample();
  v = std::move(*v.Elem());
  EXPECT_EQ(v, Sample());
}

// A long list outgrows the arena's blocks and is made of the system's
// memory, and a list emptied and filled again reuses the freed blocks.
TEST_F(RecordFixture, ArenaListsOfAnyLength) {
  OwnedValue o = SampleInArena();
  Value& children = o.value.Field("children");
  for (int round = 0; round < 3; ++round) {
    children.Resize(0);
    for (int i = 0; i < 2000; ++i) children.AppendNew().Field("given").SetString(std::to_string(i));
    ASSERT_EQ(children.Len(), 2000u);
    EXPECT_EQ(children.At(1999).Field("given").Str(), "1999");
  }
}

// A value that ends leaves its arena, emptied, to the next value of the same
// shapes: the next one starts from zero in it, a third gets an arena of its
// own while the kept one is taken.
TEST_F(RecordFixture, AnEndedValueLeavesItsArenaToTheNext) {
  const std::shared_ptr<Shapes> shared(std::shared_ptr<void>(), &s);
  const detail::NodeArena* kept = nullptr;
  {
    OwnedValue o = OwnedValue::InArena(shared, person);
    Fill(o.value);
    for (int i = 0; i < 500; ++i) o.value.Field("children").AppendNew().Field("given").SetString("x");
    kept = o.arena.get();
  }
  OwnedValue a = OwnedValue::InArena(shared, person);
  EXPECT_EQ(a.arena.get(), kept);
  EXPECT_EQ(a.value, Value(person));
  Fill(a.value);
  EXPECT_EQ(a.value, Sample());
  OwnedValue b = OwnedValue::InArena(shared, person);
  EXPECT_NE(b.arena.get(), kept);
  Fill(b.value);
  EXPECT_EQ(b.value, a.value);
}

// Values of one project begin and end on many threads at once; the kept
// arena passes between them whole.
TEST_F(RecordFixture, ValuesOfOneProjectOnManyThreads) {
  const std::shared_ptr<Shapes> shared(std::shared_ptr<void>(), &s);
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        OwnedValue o = OwnedValue::InArena(shared, person);
        if (!(o.value == Value(person))) ++wrong;
        Fill(o.value);
        if (!(o.value == Sample())) ++wrong;
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

// Under AddressSanitizer an arena poisons the blocks it holds back: the
// target a pointer let go, until it serves the next target, and the nodes of
// an ended value, whose arena waits for the next value.
TEST_F(RecordFixture, AnArenaPoisonsTheBlocksItHoldsBack) {
#ifndef TESSEL_ARENA_POISONS
  GTEST_SKIP() << "the arena poisons blocks under AddressSanitizer only";
#else
  const std::shared_ptr<Shapes> shared(std::shared_ptr<void>(), &s);
  const Value* child = nullptr;
  {
    OwnedValue o = OwnedValue::InArena(shared, person);
    Fill(o.value);
    Value& title = o.value.Field("title");
    Value* target = title.Elem();
    title.SetNil();
    EXPECT_TRUE(__asan_address_is_poisoned(target));
    title.New().SetString("Prof");
    ASSERT_EQ(title.Elem(), target) << "the freed block serves the next target of its size";
    EXPECT_EQ(__asan_region_is_poisoned(target, sizeof(Value)), nullptr);
    child = &o.value.Field("children").At(0);
  }
  EXPECT_TRUE(__asan_address_is_poisoned(child));
  OwnedValue next = OwnedValue::InArena(shared, person);
  Fill(next.value);
  EXPECT_EQ(next.value, Sample());
#endif
}

TEST_F(RecordFixture, NamedFieldLookup) {
  Value p = Sample();
  EXPECT_EQ(p.FieldIndex("children"), 2u);
  EXPECT_EQ(p.FindField("nope"), nullptr);
  EXPECT_EQ(p.FindField("title"), &p.Field(1));
  EXPECT_THROW(p.Field("nope"), std::out_of_range);
  EXPECT_EQ(Value::Int(1).FindField("x"), nullptr);
}

TEST(ValueTest, ShapesCompareByContentNotIdentity) {
  // Two sides of the plug-in boundary each make their own shapes.
  Shapes host, plugin;
  auto make = [](Shapes& s) {
    return s.Record("Pair", {{"a", s.SliceOf(shapes::Int16())}, {"b", s.PointerTo(shapes::Bool())}});
  };
  Value x(make(host)), y(make(plugin));
  EXPECT_EQ(x, y);
  x.Field("a").AppendNew().SetInt(3);
  y.Field("a").AppendNew().SetInt(3);
  x.Field("b").New().SetBool(true);
  y.Field("b").New().SetBool(true);
  EXPECT_EQ(x, y);
  y.Field("b").Elem()->SetBool(false);
  EXPECT_NE(x, y);
}

TEST(ValueTest, EqualityDistinguishesNilWidthAndContent) {
  Value nilBytes(shapes::OctetString());
  Value emptyBytes = Value::Bytes({});
  EXPECT_NE(nilBytes, emptyBytes);
  EXPECT_EQ(Value::Bytes({1, 2}), Value::Bytes({1, 2}));
  Value narrow(shapes::Int32());
  narrow.SetInt(5);
  EXPECT_NE(narrow, Value::Int(5));
  EXPECT_EQ(Value::Enum(4, 1), Value::Enum(4)) << "position follows from the number";
  EXPECT_NE(Value::Enum(4), Value::Enum(5));
  EXPECT_EQ(Value::Big(BigInt("123456789012345678901234567890")),
            Value::Big(BigInt("123456789012345678901234567890")));
  EXPECT_EQ(Value::OfDecimal(DecimalPlusInfinity()), Value::OfDecimal(Decimal::PlusInfinity()));
  EXPECT_TRUE(DecimalMinusInfinity().IsMinusInfinity());
  EXPECT_FALSE(DecimalMinusInfinity().IsPlusInfinity());
}

TEST(ValueTest, RecursiveShapes) {
  Shapes s;
  Shape* node = s.Record("Node");
  node->fields = {{"v", shapes::Int()}, {"next", s.PointerTo(node)}};
  Value head(node);
  Value* cur = &head;
  for (int i = 0; i < 3; ++i) {
    cur->Field("v").SetInt(i);
    cur = &cur->Field("next").New();
  }
  const Value copy = head;
  int n = 0;
  for (const Value* p = &copy; p; p = p->Field("next").Elem()) ++n;
  EXPECT_EQ(n, 4);
  EXPECT_EQ(copy.Field("next").Elem()->Field("next").Elem()->Field("v").AsInt(), 2);
}

}  // namespace
}  // namespace tessel
