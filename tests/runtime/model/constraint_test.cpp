/*
 * Exercises value constraints as a whole and then in parts. The table test sends host values
 * through both matches and Validate; the tests after it call testLeaf, testSize, lengthOf,
 * toBigInt and toRat directly. Leaves of one conjunction must hold together, while a single
 * holding conjunction is enough for the constraint. Numbers are compared exactly, as a big integer
 * or a rational, and a value whose shape has no such conversion fails a range instead of raising
 * an error.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "runtime/model/constraint.hpp"

namespace tessel {
namespace {

// Interval leaf, kind 0. Bounds are inclusive unless a flag excludes them, and std::nullopt leaves
// that side open, so a range from 5 to 5 admits 5 alone.
Leaf Range(std::optional<BigInt> lo, std::optional<BigInt> hi, bool exLo = false, bool exHi = false) {
  Leaf l;
  l.Kind = 0;
  l.Lower = std::move(lo);
  l.Upper = std::move(hi);
  l.ExcludeLower = exLo;
  l.ExcludeUpper = exHi;
  return l;
}

Leaf Size(std::int64_t lo, std::int64_t hi) {
  // Range sets Kind to 0, so the size kind has to be assigned after this call. The casts select
  // the long constructor; where long has 32 bits, a wider bound would be cut.
  Leaf l = Range(BigInt(static_cast<long>(lo)), BigInt(static_cast<long>(hi)));
  l.Kind = 1;
  return l;
}

// Kind 2 takes inclusive code point pairs: {0x41, 0x5A} admits A to Z, {0xE9, 0xE9} one character.
Leaf Alphabet(std::vector<std::pair<std::int64_t, std::int64_t>> ranges) {
  Leaf l;
  l.Kind = 2;
  l.Ranges = std::move(ranges);
  return l;
}

// Kind 5 holds the refused leaf behind a shared pointer. The exclusion takes effect in matches,
// where leaving out 5..5 refuses 5 and passes 6; testLeaf by itself lets this kind through.
Leaf Except(Leaf inner) {
  Leaf l;
  l.Kind = 5;
  l.Excluded = std::make_shared<Leaf>(std::move(inner));
  return l;
}

// One conjunction per entry, each with the given members.
Constraint Union(std::vector<std::vector<Leaf>> conjunctions, bool extensible = false) {
  Constraint c;
  // The flag is set on each conjunction, not on the constraint. An extensible one accepts values
  // outside its leaves, such as 99 against 0..10.
  for (auto& members : conjunctions) c.Conjunctions.push_back({extensible, std::move(members)});
  return c;
}

// Gives an unsigned number a chosen host shape, because the outcome depends on it: against 0..10,
// a Uint holding 10 passes and a Uint16 holding 5 fails.
Value Sized(const Shape* shape, std::uint64_t n) {
  Value v(shape);
  v.SetUint(n);
  return v;
}

struct MatchCase {
  const char* name;
  Constraint constraint;
  Value value;
  bool want;
};

TEST(ConstraintMatch, Table) {
  Shapes shapes;
  const Shape* bigPtr = shapes.PointerTo(shapes::BigInt());
  Value bigRef(bigPtr);
  // New() supplies the pointee. A plain Value(bigPtr) stays null and serves the row where a null
  // pointer fails the range.
  bigRef.New().AsBigInt() = 7;
  const Shape* byteSlice = shapes.SliceOf(shapes::Uint8());
  Value bytes3(byteSlice);
  bytes3.Resize(3);
  Value f32(shapes::Float32());
  f32.SetFloat(10.0);
  const double inf = std::numeric_limits<double>::infinity();

  const Constraint r0to10 = Union({{Range(BigInt(0), BigInt(10))}});
  const Constraint size1to3 = Union({{Size(1, 3)}});
  const Constraint capitals = Union({{Alphabet({{0x41, 0x5A}})}});

  // Some rows need care. No conjunctions and one conjunction without members both accept
  // everything. nextafter(10.0, 11.0) is the next double above 10, so it would pass 0..10 if
  // floats were rounded before comparing. The text of "size counts code points" has four octets
  // but three characters, and its literal is split because the hex escape would otherwise swallow
  // the b. The bit string of one octet with 4 unused bits has length 4, just over 1..3.
  const std::vector<MatchCase> cases = {
      {"no conjunctions", Constraint{}, Value::Text("anything"), true},
      {"empty member list", Union({{}}), Value::Int(-5), true},
      {"union first", Union({{Range(BigInt(0), BigInt(10))}, {Range(BigInt(20), BigInt(30))}}), Value::Int(5), true},
      {"union gap", Union({{Range(BigInt(0), BigInt(10))}, {Range(BigInt(20), BigInt(30))}}), Value::Int(15), false},
      {"union second", Union({{Range(BigInt(0), BigInt(10))}, {Range(BigInt(20), BigInt(30))}}), Value::Int(25), true},
      {"intersection", Union({{Range(BigInt(0), BigInt(10)), Range(BigInt(5), std::nullopt)}}), Value::Int(3), false},
      {"exclude lower at bound", Union({{Range(BigInt(0), std::nullopt, true)}}), Value::Int(0), false},
      {"exclude lower above", Union({{Range(BigInt(0), std::nullopt, true)}}), Value::Int(1), true},
      {"exclude upper at bound", Union({{Range(std::nullopt, BigInt(10), false, true)}}), Value::Int(10), false},
      {"upper only", Union({{Range(std::nullopt, BigInt(10))}}), Value::Int(-1000), true},
      {"float at bound", r0to10, Value::Float(10.0), true},
      {"float above", r0to10, Value::Float(10.5), false},
      {"float just above", r0to10, Value::Float(std::nextafter(10.0, 11.0)), false},
      {"float32", r0to10, f32, true},
      {"float NaN", r0to10, Value::Float(std::nan("")), false},
      {"float infinity", Union({{Range(BigInt(0), std::nullopt)}}), Value::Float(inf), false},
      {"exclusive float", Union({{Range(BigInt(0), BigInt(10), true, true)}}), Value::Float(1e-300), true},
      {"int8 negative", Union({{Range(BigInt(-128), BigInt(-1))}}), Value::Int(-128), true},
      {"native uint", r0to10, Sized(shapes::Uint(), 10), true},
      {"uint64 beyond int64", Union({{Range(BigInt("9223372036854775808"), std::nullopt)}}),
       Value::Uint(std::numeric_limits<std::uint64_t>::max()), true},
      {"uint16 not converted", r0to10, Sized(shapes::Uint16(), 5), false},
      {"uint8 not converted", r0to10, Sized(shapes::Uint8(), 5), false},
      {"BigInt", Union({{Range(BigInt("-100000000000000000000"), BigInt(0))}}), Value::Big(BigInt("-99999999999999999999")), true},
      {"pointer to BigInt", r0to10, bigRef, true},
      {"null pointer to BigInt", r0to10, Value(bigPtr), false},
      {"text has no value", r0to10, Value::Text("5"), false},
      {"size counts code points", size1to3, Value::Text("a\xC3\xA9" "b"), true},
      {"size too long", size1to3, Value::Text("abcd"), false},
      {"size empty", size1to3, Value::Text(""), false},
      {"size octets", size1to3, Value::Bytes({1, 2, 3}), true},
      {"size uint8 slice", size1to3, bytes3, true},
      {"size bits", size1to3, Value::Bits(BitString{{0xFF}, 4}), false},
      {"size of a number is 0", Union({{Size(0, 0)}}), Value::Int(99), true},
      {"alphabet capitals", capitals, Value::Text("HELLO"), true},
      {"alphabet small letter", capitals, Value::Text("HeLLO"), false},
      {"alphabet non-text", capitals, Value::Int(0x41), false},
      {"alphabet code point", Union({{Alphabet({{0x41, 0x41}, {0xE9, 0xE9}})}}), Value::Text("A\xC3\xA9"), true},
      {"alphabet invalid UTF-8", Union({{Alphabet({{0, 0x7F}})}}), Value::Text("A\xC3"), false},
      {"extensible conjunction", Union({{Range(BigInt(0), BigInt(10))}}, true), Value::Int(99), true},
      {"exception hit", Union({{Except(Range(BigInt(5), BigInt(5)))}}), Value::Int(5), false},
      {"exception miss", Union({{Except(Range(BigInt(5), BigInt(5)))}}), Value::Int(6), true},
      {"exception with range", Union({{Range(BigInt(0), BigInt(10)), Except(Range(BigInt(5), BigInt(5)))}}), Value::Int(11), false},
  };
  for (const MatchCase& c : cases) {
    // Both entry points must give the same verdict, so a change to one of them alone shows up here
    // under the row's name.
    EXPECT_EQ(c.constraint.matches(c.value), c.want) << c.name;
    EXPECT_EQ(c.constraint.Validate(c.value), c.want) << c.name;
  }
}

TEST(ConstraintLeaf, SingleValueAndOtherKinds) {
  Leaf single;
  single.Kind = 3;
  single.SingleValue = {0x80};
  EXPECT_TRUE(testLeaf(single, Value::Bool(true)));
  EXPECT_FALSE(testLeaf(single, Value::Bool(false)));
  EXPECT_FALSE(testLeaf(single, Value::Int(1))) << "only BOOLEAN single values are tested";
  // Without octets to compare with, a single-value leaf refuses even true; it is not read as "no
  // restriction".
  single.SingleValue.clear();
  EXPECT_FALSE(testLeaf(single, Value::Bool(true)));

  // Inner components, a direct exception and reserved kinds always hold.
  for (std::int64_t kind : {4, 5, 6, 7}) {
    // The excluded leaf 0..0 would refuse the tested 0 if it were evaluated, so a pass for kind 5
    // proves that testLeaf does not look at it.
    Leaf l = Except(Range(BigInt(0), BigInt(0)));
    l.Kind = kind;
    EXPECT_TRUE(testLeaf(l, Value::Int(0))) << kind;
  }
}

TEST(ConstraintLeaf, SizeBoundsIgnoreExclusion) {
  Leaf l = Size(2, 4);
  l.ExcludeLower = l.ExcludeUpper = true;
  EXPECT_TRUE(testSize(l, 2));
  EXPECT_TRUE(testSize(l, 4));
  EXPECT_FALSE(testSize(l, 1));
  EXPECT_FALSE(testSize(l, 5));
  // This leaf has kind 0, yet testSize works on it: the function goes by the bounds, and two open
  // sides accept a length of 1073741824.
  EXPECT_TRUE(testSize(Range(std::nullopt, std::nullopt), 1 << 30));
}

TEST(ConstraintConvert, LengthOfShapes) {
  Shapes shapes;
  Value list(shapes.SliceOf(shapes::Bool()));
  list.Resize(4);
  Value arr(shapes.ArrayOf(shapes::Int(), 3));
  // Two octets minus 7 unused bits: 16 - 7 = 9. Bit strings count bits, not octets.
  EXPECT_EQ(lengthOf(Value::Bits(BitString{{0xFF, 0x80}, 7})), 9);
  EXPECT_EQ(lengthOf(Value::Bytes({1, 2})), 2);
  EXPECT_EQ(lengthOf(Value::Text("\xE2\x82\xAC\xF0\x9F\x98\x80x")), 3);  // euro, emoji, x
  EXPECT_EQ(lengthOf(list), 4);
  EXPECT_EQ(lengthOf(arr), 3);
  EXPECT_EQ(lengthOf(Value(shapes::Map())), 0);
  // Shapes without a length report 0 instead of failing, which is why SIZE (0..0) accepts the
  // number 99 in the table above.
  EXPECT_EQ(lengthOf(Value::Int(12)), 0);
  EXPECT_EQ(lengthOf(Value::Oid({1, 2, 3})), 3);
}

TEST(ConstraintConvert, ToBigIntAndToRat) {
  Value i8(shapes::Int8());
  i8.SetInt(-128);
  EXPECT_EQ(toBigInt(i8), BigInt(-128));
  EXPECT_EQ(toBigInt(Value::Int(std::numeric_limits<std::int64_t>::min())),
            BigInt("-9223372036854775808"));
  EXPECT_EQ(toBigInt(Value::Uint(std::numeric_limits<std::uint64_t>::max())),
            BigInt("18446744073709551615"));
  // An empty result means "not convertible", whatever the number is. The Uint16 and Uint8 rows of
  // the table fail their range in the same way, and floats are left to toRat.
  EXPECT_FALSE(toBigInt(Sized(shapes::Uint32(), 1)));
  EXPECT_FALSE(toBigInt(Value::Float(1.0)));

  // A float converts exactly: 0.1 is not 1/10.
  auto r = toRat(Value::Float(0.1));
  ASSERT_TRUE(r);
  EXPECT_NE(*r, mpq_class(1, 10));
  // The double nearest to 0.1 is 3602879701896397 / 2^55. The numerator is odd and the denominator
  // a power of two, so the fraction is already in lowest terms, which comparing rationals relies
  // on.
  EXPECT_EQ(*r, mpq_class(BigInt(3602879701896397), BigInt("36028797018963968")));
  EXPECT_FALSE(toRat(Value::Int(1)));
}

}  // namespace
}  // namespace tessel
