// Descriptor classes: class numbers, names, tags, the range fields of sized
// types, enumerations and choices, and the integer helpers.
#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "runtime/meta/factory.hpp"
#include "runtime/model/bitstring.hpp"
#include "runtime/model/choice.hpp"
#include "runtime/model/composite.hpp"
#include "runtime/model/constraint.hpp"
#include "runtime/model/enum.hpp"
#include "runtime/model/integer.hpp"
#include "runtime/model/list.hpp"
#include "runtime/model/octetstring.hpp"
#include "runtime/model/open.hpp"
#include "runtime/model/simple.hpp"
#include "runtime/model/tagged.hpp"
#include "runtime/model/types.hpp"

namespace tessel {
namespace {

// Takes decimal text because many of the numbers below fit no built-in integer type, for example
// 18446744073709551616, which is 2^64.
BigInt big(const char* s) { return BigInt(s); }

// --- Class numbers, names and tags of the fixed-tag classes -----------------

struct ClassCase {
  // Serves both as the argument of createAsnTypeById and as the expected TypeId(), so a row fails
  // if the factory and the class disagree about the number.
  int id;
  const char* className;
  const char* display;
  std::int64_t tag;        // -1: decided by the value or the fields
  bool eitherForm;         // also matches the tag with the constructed flag
};

// Tags here are whole identifier octets, not bare tag numbers. The sequence and set rows therefore
// already include the constructed flag: 16 + 0x20 = 48 and 17 + 0x20 = 49.
const std::vector<ClassCase> kClassCases = {
    {0, "BooleanType", "BOOLEAN", 1, false},
    {1, "NullType", "NULL", 5, false},
    {2, "IntegerType", "INTEGER(MIN...MAX)", 2, false},
    {3, "EnumeratedType", "ENUMERATED", 10, false},
    {4, "RealType", "REAL", 9, false},
    {5, "BitStringType", "", 3, true},
    {6, "OctetStringType", "", 4, true},
    {7, "ObjectIdentifierType", "OBJECT IDENTIFIER", 6, false},
    {8, "RelativeOidType", "RELATIVE OID", 13, false},
    {9, "NumericStringType", "NumericString", 18, true},
    {10, "PrintableStringType", "PrintableString", 19, true},
    {11, "VisibleStringType", "VisibleString", 26, true},
    {12, "IA5StringType", "IA5String", 22, true},
    {13, "TeletexStringType", "TeletexString", 20, true},
    {14, "VideotexStringType", "VideotexString", 21, true},
    {15, "GraphicStringType", "GraphicString", 25, true},
    {16, "GeneralStringType", "GeneralString", 27, true},
    {17, "UniversalStringType", "UniversalString", 28, true},
    {18, "BMPStringType", "BMPString", 30, true},
    {19, "UTF8StringType", "UTF8String", 12, true},
    {20, "CharacterStringType", "CHARACTER STRING", 29, true},
    {21, "ObjectDescriptorType", "OBJECT DESCRIPTOR", 7, true},
    {22, "GeneralizedTimeType", "GeneralizedTime", 24, false},
    {23, "UTCTimeType", "UTCTime", 23, false},
    {24, "SequenceType", "", 48, false},
    {25, "SetType", "", 49, false},
    {26, "SequenceOfType", "", 48, false},
    {27, "SetOfType", "", 49, false},
    {28, "ChoiceType", "", -1, false},
    {29, "ImplicitType", "", -1, false},
    {30, "ExplicitType", "", -1, false},
    {31, "ReferencedType", "", -1, false},
    {32, "TableConstraintFixType", "", -1, false},
    {33, "TableConstraintOpenType", "", 255, false},
    {34, "TypeConstraintOpenType", "", 0, false},
};

TEST(DescriptorClassTest, CreateByIdGivesEachClassItsNumberNameAndTag) {
  // Ties the table to the id range 0..34. Without this a deleted row would just shrink the
  // coverage, since the loop checks whatever rows it finds.
  ASSERT_EQ(kClassCases.size(), 35u);
  for (const ClassCase& c : kClassCases) {
    SCOPED_TRACE(c.className);
    TypePtr t = createAsnTypeById(static_cast<std::uint8_t>(c.id));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->TypeId(), c.id);
    EXPECT_STREQ(t->ClassName(), c.className);
    EXPECT_EQ(t->String(), c.display);
    if (c.tag < 0) continue;
    // An empty Value is enough here, because the rows whose tag depends on a value or on fields
    // carry -1 and have been skipped.
    EXPECT_EQ(t->Tag(Value()), c.tag);
    EXPECT_TRUE(t->MatchTag(c.tag));
    if (c.id == 33) continue;  // the open type matches every tag
    // For 48 and 49 the flag is already set, so the OR leaves the tag unchanged and it must still
    // match. For OCTET STRING it turns 4 into 36, which is accepted, while for BOOLEAN it turns 1
    // into 33, which must be refused.
    EXPECT_EQ(t->MatchTag(c.tag | TAG_CONSTRUCTED), c.eitherForm || c.tag == 48 || c.tag == 49);
    EXPECT_FALSE(t->MatchTag(c.tag | TAG_CONTEXT));
    // The next tag often belongs to another type, such as 3 (BIT STRING) after INTEGER or 49 (SET)
    // after SEQUENCE, so matching has to be exact.
    EXPECT_FALSE(t->MatchTag(c.tag + 1));
  }
}

TEST(DescriptorClassTest, IdsOutsideTheClassNumbersGiveNoDescriptor) {
  // 35 is the first number past the table. 255 is also what ConstraintType reports as its TypeId,
  // yet the factory builds nothing for it, so a TypeId cannot always be turned back into a
  // descriptor.
  for (int id : {35, 36, 40, 63, 255}) EXPECT_EQ(createAsnTypeById(static_cast<std::uint8_t>(id)), nullptr) << id;
}

TEST(DescriptorClassTest, NewIntegerStartsWithoutOerWidth) {
  auto t = std::dynamic_pointer_cast<IntegerType>(createAsnTypeById(2));
  ASSERT_NE(t, nullptr);
  // The shared predefined::INTEGER() is expected to hold 0 here instead, so code reading len must
  // not treat a factory-made descriptor and the predefined one as the same.
  EXPECT_EQ(t->len, -1);
}

// The first two classes share number 28 with ChoiceType, and createAsnTypeById(28) gives a plain
// ChoiceType. Code that switches on TypeId() handles them as a CHOICE; ClassName() tells them
// apart.
TEST(DescriptorClassTest, MetaClassesBehaveAsChoiceOrConstraint) {
  AsnTypeType meta;
  ExtensionType ext;
  ConstraintType cons;
  EXPECT_EQ(meta.TypeId(), 28);
  EXPECT_EQ(ext.TypeId(), 28);
  EXPECT_EQ(cons.TypeId(), 255);
  EXPECT_STREQ(meta.ClassName(), "AsnTypeType");
  EXPECT_STREQ(ext.ClassName(), "ExtensionType");
  EXPECT_STREQ(cons.ClassName(), "ConstraintType");
  EXPECT_EQ(cons.Tag(Value()), 0);
  // Tag 0 is refused even though Tag() has just returned 0, so for this class the result of Tag()
  // cannot be fed back into MatchTag().
  for (std::int64_t t : {0, 1, 48, 255}) EXPECT_FALSE(cons.MatchTag(t)) << t;

  // An extension-addition CHOICE matches through its alternatives like any CHOICE.
  ext.SetRootAlternatives({{"single", make<SequenceType>(), "", ""}, {"group", make<SequenceType>(), "", ""}});
  EXPECT_TRUE(ext.MatchTag(48));
  // Two alternatives have the indices 0 and 1, a distance of 1, which takes one bit.
  EXPECT_EQ(ext.range.numBits, 1u);
}

// The composed tag keeps the first identifier octet in its lowest byte. Numbers up to 30 sit in
// the low five bits of that octet. From 31 on those bits are all ones and the number follows in
// groups of seven bits, most significant group first, with 0x80 set on each group but the last.
// Example: 200 = 1 * 128 + 72 gives the octets 0x9F, 0x81, 0x48.
TEST(DescriptorClassTest, ComposeTag) {
  struct Case {
    std::int64_t cls, form, number, want;
  };
  // The rows sit on both sides of each change in length: 30 and 31 for the extra octets, 127 and
  // 128 for a second group, 16383 and 16384 for a third.
  const std::vector<Case> cases = {
      {TAG_UNIVERSAL, TAG_PRIMITIVE, 2, 2},
      {TAG_UNIVERSAL, TAG_CONSTRUCTED, 16, 0x30},
      {TAG_APPLICATION, TAG_CONSTRUCTED, 1, 0x61},
      {TAG_APPLICATION, TAG_PRIMITIVE, 5, 0x45},
      {TAG_CONTEXT, TAG_PRIMITIVE, 0, 0x80},
      {TAG_PRIVATE, TAG_PRIMITIVE, 30, 0xDE},
      {TAG_CONTEXT, TAG_CONSTRUCTED, 31, 0x1FBF},
      {TAG_CONTEXT, TAG_PRIMITIVE, 127, 0x9F | (0x7F << 8)},
      {TAG_CONTEXT, TAG_PRIMITIVE, 128, 0x9F | (0x81 << 8) | (0x00 << 16)},
      {TAG_CONTEXT, TAG_PRIMITIVE, 200, 0x9F | (0x81 << 8) | (0x48 << 16)},
      {TAG_CONTEXT, TAG_PRIMITIVE, 16383, 0x9F | (0xFF << 8) | (0x7F << 16)},
      {TAG_CONTEXT, TAG_PRIMITIVE, 16384, 0x9F | (0x81 << 8) | (0x80 << 16) | (0x00LL << 24)},
      {TAG_APPLICATION, TAG_CONSTRUCTED, (1 << 21) - 1, 0x7F | (0xFF << 8) | (0xFF << 16) | (0x7FLL << 24)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(composeTag(c.cls, c.form, c.number), c.want) << c.cls << " " << c.form << " " << c.number;
}

// --- Tags of tagged types, references and open types -------------------------

TEST(DescriptorTagTest, TaggedTypesAndReferences) {
  auto integer = make<IntegerType>();

  ImplicitType implicit0;
  implicit0.TheTag = 0x80;
  implicit0.UnderlyingType = integer;
  EXPECT_EQ(implicit0.Tag(Value::Int(1)), 0x80);
  EXPECT_TRUE(implicit0.MatchTag(0x80));
  // An implicit tag is matched in both forms, 0x80 and 0xA0. The tag of the underlying INTEGER, 2,
  // is hidden by it and must no longer match.
  EXPECT_TRUE(implicit0.MatchTag(0xA0));
  EXPECT_FALSE(implicit0.MatchTag(0x81));
  EXPECT_FALSE(implicit0.MatchTag(2));

  ExplicitType explicit1;
  explicit1.TheTag = 0xA1;
  explicit1.UnderlyingType = integer;
  EXPECT_EQ(explicit1.Tag(Value::Int(1)), 0xA1);
  EXPECT_TRUE(explicit1.MatchTag(0xA1));
  // Unlike the implicit case the form counts here: an explicit tag wraps a complete inner
  // encoding, so it is constructed, and the primitive 0x81 is refused.
  EXPECT_FALSE(explicit1.MatchTag(0x81));

  ReferencedType ref;
  EXPECT_EQ(ref.Tag(Value()), 0);  // not linked yet
  // An unlinked reference reports 0 but does not match 0, so it cannot accept an element by
  // accident before it is linked.
  EXPECT_FALSE(ref.MatchTag(0));
  // A reference holds a plain pointer and does not own its target, while tagged types hold a
  // shared one. Here implicit0 must outlive ref.
  ref.UnderlyingType = &implicit0;
  EXPECT_EQ(ref.Tag(Value::Int(1)), 0x80);
  EXPECT_TRUE(ref.MatchTag(0xA0));
  EXPECT_FALSE(ref.MatchTag(2));
}

TEST(DescriptorTagTest, OpenTypes) {
  TableConstraintOpenType open;
  EXPECT_EQ(open.Tag(Value()), 255);
  // The last tag, 0x1FBF, is the two-octet form of context tag 31, so matching is not limited to
  // tags of one octet.
  for (std::int64_t t : {0, 2, 0x30, 0x1FBF}) EXPECT_TRUE(open.MatchTag(t)) << t;

  TableConstraintFixType fix;
  // With no ActualType the descriptor matches nothing. Once that is set, both Tag() and MatchTag()
  // answer as the actual type does.
  EXPECT_FALSE(fix.MatchTag(2));
  fix.ActualType = make<IntegerType>();
  EXPECT_EQ(fix.Tag(Value::Int(1)), 2);
  EXPECT_TRUE(fix.MatchTag(2));
  EXPECT_FALSE(fix.MatchTag(4));

  TypeConstraintOpenType containing;
  EXPECT_EQ(containing.Tag(Value()), 0);
  EXPECT_TRUE(containing.MatchTag(0));
  EXPECT_FALSE(containing.MatchTag(4));
  containing.ContainingType = make<OctetStringType>();
  // Tag 0 stays accepted after a containing type is set; the tags of that type, 4 and its
  // constructed form 36, are added to it rather than replacing it.
  EXPECT_TRUE(containing.MatchTag(0));
  EXPECT_TRUE(containing.MatchTag(4));
  EXPECT_TRUE(containing.MatchTag(36));
  EXPECT_FALSE(containing.MatchTag(3));
}

// The result follows the outermost tag, not the class found underneath. The reference passes on
// tag 3 and counts, while the implicit tag 0x80 hides it, although both lead to the same
// BitStringType.
TEST(DescriptorTagTest, BitStringContaining) {
  auto bits = make<BitStringType>();
  auto ref = make<ReferencedType>();
  ref->UnderlyingType = bits.get();
  auto tagged = make<ImplicitType>();
  tagged->TheTag = 0x80;
  tagged->UnderlyingType = bits;

  struct Case {
    const char* name;
    // Keeps the descriptor alive for the row, but the reference inside one of them points at bits
    // without owning it, so bits has to stay in scope until the loop ends.
    TypePtr containing;
    bool want;
  };
  const std::vector<Case> cases = {
      {"absent", nullptr, false},
      {"BIT STRING", bits, true},
      {"reference whose tag is 3", ref, true},
      {"[0] IMPLICIT BIT STRING", tagged, false},
      {"OCTET STRING", make<OctetStringType>(), false},
  };
  for (const Case& c : cases) {
    TypeConstraintOpenType t;
    t.ContainingType = c.containing;
    EXPECT_EQ(t.IsBitStringContaining(), c.want) << c.name;
  }
}

// A CHOICE { a BOOLEAN, b [1] IMPLICIT INTEGER, c CHOICE { x NULL, y OCTET STRING }, ..., d UTF8String }.
class ChoiceTagTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto b = make<ImplicitType>();
    b->TheTag = 0x81;
    b->UnderlyingType = make<IntegerType>();
    auto inner = make<ChoiceType>();
    inner->SetRootAlternatives({{"x", predefined::NULL_TYPE(), "", ""}, {"y", predefined::OCTET_STRING(), "", ""}});
    choice.SetRootAlternatives({{"a", predefined::BOOLEAN(), "", ""}, {"b", b, "", ""}, {"c", inner, "", ""}});
    choice.SetExtensible(true);
    choice.SetExtensionAlternatives({{"d", predefined::UTF8String(), "", ""}});

    // The shapes list their alternatives in the same order as the descriptors, because a value
    // records its choice by position. The extension d comes after the three root alternatives and
    // so has index 3.
    const Shape* innerShape = shapes.Choice("Inner", {{"x", shapes::Null()}, {"y", shapes::OctetString()}});
    shape = shapes.Choice("Outer", {{"a", shapes::Bool()},
                                    {"b", shapes::Int64()},
                                    {"c", innerShape},
                                    {"d", shapes::String()}});
  }

  Shapes shapes;
  const Shape* shape = nullptr;
  ChoiceType choice;
};

TEST_F(ChoiceTagTest, TagIsThatOfTheChosenAlternative) {
  Value a(shape);
  a.Choose(0).SetBool(true);
  EXPECT_EQ(choice.Tag(a), 1);

  Value b(shape);
  b.Choose(1).SetInt(7);
  EXPECT_EQ(choice.Tag(b), 0x81);

  Value c(shape);
  // The outer alternative c is an untagged CHOICE with no tag of its own, so the lookup goes one
  // level further: index 2, then index 1, reaches y and its OCTET STRING tag 4.
  c.Choose(2).Choose(1).SetBytes({1, 2});
  EXPECT_EQ(choice.Tag(c), 4);

  Value d(shape);
  // Index 3 lies past the three root alternatives and so falls on the first extension alternative,
  // a UTF8String with tag 12.
  d.Choose(3).SetString("ext");
  EXPECT_EQ(choice.Tag(d), 12);

  // Through a pointer to the CHOICE record.
  Shapes more;
  Value p(more.PointerTo(shape));
  p.Set(b);
  EXPECT_EQ(choice.Tag(p), 0x81);
}

TEST_F(ChoiceTagTest, ValuesThatChooseNothingHaveNoTag) {
  Value outOfRange(shape);
  // Writes the index field directly, since Choose() throws std::out_of_range for an index the
  // shape does not have. Such a value can still exist, and asking for its tag must give -1 rather
  // than read past the alternatives.
  outOfRange.Field(0).SetUint(9);
  EXPECT_EQ(choice.Tag(outOfRange), -1);
  EXPECT_EQ(choice.Tag(Value()), -1);
  // A value that is no choice record gives -1 as well. Its number 0 must not be taken for the
  // index of the first alternative.
  EXPECT_EQ(choice.Tag(Value::Int(0)), -1);
}

TEST_F(ChoiceTagTest, MatchesAnyRootOrExtensionAlternative) {
  // 1 comes from a, 0x81 and 0xA1 from both forms of b, 5 and 4 with 36 from the nested CHOICE c,
  // and 12 with 44 from the extension d.
  for (std::int64_t t : {1, 0x81, 0xA1, 5, 4, 36, 12, 44}) EXPECT_TRUE(choice.MatchTag(t)) << t;
  // 2 is the INTEGER below b, hidden by its implicit tag, and 0x80 has the right class but the
  // wrong number.
  for (std::int64_t t : {0, 2, 3, 0x80, 48}) EXPECT_FALSE(choice.MatchTag(t)) << t;
}

// --- Range fields -------------------------------------------------------------

TEST(ChoiceRangeTest, RootAlternativesOnlyAndExtensionIndices) {
  ChoiceType two;
  two.SetRootAlternatives({{"a", predefined::BOOLEAN(), "", ""}, {"b", predefined::NULL_TYPE(), "", ""}});
  EXPECT_EQ(two.range.order, 0);
  EXPECT_EQ(two.range.numBits, 1u);
  EXPECT_EQ(two.range.numOcts, 1);

  ChoiceType five;
  five.RootAlternatives = {{"r0", nullptr, "", ""}, {"r1", nullptr, "", ""}, {"r2", nullptr, "", ""}};
  five.ExtensionAlternatives = {{"e0", nullptr, "", ""}, {"e1", nullptr, "", ""}};
  // Assigning the vectors directly leaves the derived range untouched, so this call must follow.
  // SetRootAlternatives above needs no such call.
  updateDerivedFields(five);
  // The indices 0..2 have a distance of 2, which takes 2 bits. Counting all five alternatives
  // would give a distance of 4 and 3 bits.
  EXPECT_EQ(five.range.numBits, 2u);  // 3 root alternatives; extensions do not count
  ASSERT_NE(five.alternative(3), nullptr);
  EXPECT_EQ(five.alternative(3)->Name, "e0");
  EXPECT_EQ(five.alternative(4)->Name, "e1");
  EXPECT_EQ(five.alternative(5), nullptr);
  EXPECT_EQ(five.numAlternatives(), 5u);
}

TEST(EnumeratedTest, RangeOverRootEnumerators) {
  // The numbers are spaced by two so that a range computed from them, instead of from the count,
  // would show: 255 enumerators reach 508, which needs 9 bits, but the expected width is 8.
  auto enumerators = [](int n) {
    std::vector<NamedNumber> v;
    for (int i = 0; i < n; ++i) v.push_back({"e" + std::to_string(i), i * 2});
    return v;
  };
  struct Case {
    int count;
    std::uint8_t order;
    std::uint32_t numBits;
    std::uint8_t numOcts;
  };
  // The fields derive from count - 1, the largest ordinal. 256 enumerators give 255, still 8 bits
  // but order 1; 257 give 256, hence order 2, 9 bits and 2 octets. A single enumerator needs no
  // bits.
  for (const Case& c : std::vector<Case>{{1, 0, 0, 0}, {2, 0, 1, 1}, {255, 0, 8, 1}, {256, 1, 8, 1}, {257, 2, 9, 2}}) {
    EnumeratedType t;
    t.SetRootEnumeration(enumerators(c.count));
    EXPECT_EQ(t.range.order, c.order) << c.count;
    EXPECT_EQ(t.range.numBits, c.numBits) << c.count;
    EXPECT_EQ(t.range.numOcts, c.numOcts) << c.count;
    // The loader path gives the same result.
    EnumeratedType loaded;
    loaded.RootEnumeration = enumerators(c.count);
    updateDerivedFields(loaded);
    EXPECT_EQ(loaded.range.numBits, c.numBits) << c.count;
  }
}

TEST(EnumeratedTest, OrdinalsCountRootThenExtensionFirstMatchWins) {
  EnumeratedType t;
  // Ordinals follow the list positions: red 0, green 1, again 2, blue 3, green2 4. The repeated
  // numbers 5 and 1 resolve to their first position.
  t.SetRootEnumeration({{"red", 5}, {"green", 1}, {"again", 5}});
  t.SetExtensionEnumeration({{"blue", 9}, {"green2", 1}});
  EXPECT_EQ(t.ordinalOf(5), 0);
  EXPECT_EQ(t.ordinalOf(1), 1);
  EXPECT_EQ(t.ordinalOf(9), 3);
  EXPECT_EQ(t.ordinalOf(7), -1);
  ASSERT_NE(t.atOrdinal(3), nullptr);
  EXPECT_EQ(t.atOrdinal(3)->Name, "blue");
  // An entry shadowed by an earlier one can still be reached by position, so ordinalOf() does not
  // undo atOrdinal(): ordinal 2 holds the number 5, whose ordinal is 0.
  EXPECT_EQ(t.atOrdinal(2)->Name, "again");
  EXPECT_EQ(t.atOrdinal(5), nullptr);
  // -1 is what ordinalOf() returns for an unknown number, so its result can be passed on here
  // without a check and gives null.
  EXPECT_EQ(t.atOrdinal(-1), nullptr);
}

struct SizeCase {
  std::optional<std::int64_t> lmin, lmax;
  std::uint8_t order;
  std::uint32_t numBits;
  std::uint8_t numOcts;
  bool fixlen;
};

// The range fields depend on lmax - lmin, not on the bounds themselves: 1..256 has distance 255
// and fits 8 bits, while 0..256 has distance 256 and needs 9 bits and 2 octets. Equal bounds leave
// nothing to encode and set fixlen.
const std::vector<SizeCase> kSizeCases = {
    {3, 3, 0, 0, 0, true},
    {0, 65535, 2, 16, 2, false},
    {0, 65536, 3, 17, 3, false},
    {std::nullopt, 10, 0, 4, 1, false},  // as (0..10)
    {0, 10, 0, 4, 1, false},
    {1, 256, 1, 8, 1, false},
    {0, 256, 2, 9, 2, false},
    {5, std::nullopt, 0, 0, 0, false},  // no upper bound: nothing derived
    {std::nullopt, std::nullopt, 0, 0, 0, false},
};

void expectSize(const SizedType& t, const SizeCase& c) {
  EXPECT_EQ(t.range.order, c.order);
  EXPECT_EQ(t.range.numBits, c.numBits);
  EXPECT_EQ(t.range.numOcts, c.numOcts);
  EXPECT_EQ(t.fixlen, c.fixlen);
}

TEST(SizedTypeTest, SizeRangesOnEverySizedClass) {
  // These are the numbers of BitStringType, OctetStringType, SequenceOfType and SetOfType, which
  // share the base SizedType and must derive the same fields.
  for (std::uint8_t id : {5, 6, 26, 27}) {
    for (const SizeCase& c : kSizeCases) {
      SCOPED_TRACE(std::to_string(id) + ": " + std::to_string(c.lmin.value_or(-1)) + ".." +
                   std::to_string(c.lmax.value_or(-1)));
      // Filled field by field, then completed as the loader does.
      TypePtr loaded = createAsnTypeById(id);
      auto* t = dynamic_cast<SizedType*>(loaded.get());
      ASSERT_NE(t, nullptr);
      t->Lmin = c.lmin;
      t->Lmax = c.lmax;
      updateDerivedFields(*t);
      expectSize(*t, c);
      // Through the setters.
      TypePtr set = createAsnTypeById(id);
      auto* s = dynamic_cast<SizedType*>(set.get());
      // No updateDerivedFields call follows on this path, because the setters recompute the fields
      // themselves.
      s->SetLmin(c.lmin);
      s->SetLmax(c.lmax);
      expectSize(*s, c);
    }
  }
}

TEST(SizedTypeTest, RecomputingClearsFixedLength) {
  OctetStringType t;
  t.SetLmin(3);
  t.SetLmax(3);
  EXPECT_TRUE(t.fixlen);
  // The size is now 3..5, a distance of 2, so 2 bits are needed. The earlier fixlen must be
  // cleared explicitly, or the type would still claim a fixed length.
  t.SetLmax(5);
  EXPECT_FALSE(t.fixlen);
  EXPECT_EQ(t.range.numBits, 2u);
  // Removing the upper bound has to reset the range as well, otherwise the 2 bits of the former
  // 3..5 would linger.
  t.SetLmax(std::nullopt);
  EXPECT_FALSE(t.fixlen);
  EXPECT_EQ(t.range.numBits, 0u);
}

// --- realType and Validate ----------------------------------------------------

TEST(RealTypeTest, FollowsTagsAndReferences) {
  auto integer = make<IntegerType>();
  auto explicitT = make<ExplicitType>();
  explicitT->UnderlyingType = integer;
  auto ref = make<ReferencedType>();
  ref->UnderlyingType = explicitT.get();
  auto implicitT = make<ImplicitType>();
  implicitT->UnderlyingType = ref;

  // The chain is implicit tag, reference, explicit tag, INTEGER, so this passes only if both kinds
  // of tag and the reference are followed repeatedly, in any mix.
  EXPECT_EQ(realType(implicitT.get()), integer.get());
  EXPECT_EQ(realType(integer.get()), integer.get());
  EXPECT_EQ(realType(nullptr), nullptr);

  ReferencedType unlinked;
  EXPECT_EQ(realType(&unlinked), nullptr);

  ReferencedType loop;
  // A reference that leads back to itself has no real type. The walk must notice this and return
  // null instead of running forever, so callers have to expect null even for a linked reference.
  loop.UnderlyingType = &loop;
  EXPECT_EQ(realType(&loop), nullptr);
}

TEST(ValidateTest, DelegatesToTheConstraint) {
  IntegerType t;
  EXPECT_TRUE(t.Validate(Value::Int(1000)));  // no constraint

  auto c = std::make_shared<Constraint>();
  // The descriptor and c share one Constraint, so the conjunction added through c further down
  // takes effect in t without assigning it again.
  t.Constraint = c;
  EXPECT_TRUE(t.Validate(Value::Int(1000)));  // no conjunctions

  Leaf range;
  range.Kind = 0;
  range.Lower = BigInt(0);
  range.Upper = BigInt(10);
  Conjunction conj;
  conj.Members.push_back(range);
  c->Conjunctions.push_back(conj);
  EXPECT_TRUE(t.Validate(Value::Int(5)));
  EXPECT_FALSE(t.Validate(Value::Int(15)));
}

// --- Integer helpers ------------------------------------------------------------

TEST(IntegerHelpersTest, TwosComplementOctets) {
  struct Case {
    std::int64_t n;
    OctetString want;
  };
  // The encoding is the shortest two's complement form. 128 needs a leading 0x00 because 0x80
  // alone means -128, and -129 needs a leading 0xFF because 0x7F alone means 127.
  const std::vector<Case> cases = {
      {0, {0x00}},
      {1, {0x01}},
      {127, {0x7F}},
      {128, {0x00, 0x80}},
      {255, {0x00, 0xFF}},
      {256, {0x01, 0x00}},
      {-1, {0xFF}},
      {-128, {0x80}},
      {-129, {0xFF, 0x7F}},
      {-255, {0xFF, 0x01}},
      {-256, {0xFF, 0x00}},
      {-32768, {0x80, 0x00}},
      {-65535, {0xFF, 0x00, 0x01}},
      {INT64_MAX, {0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {INT64_MIN, {0x80, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(int2bytes(c.n), c.want) << c.n;
    // Each row runs through both encoders and the decoder, so the 64-bit and the BigInt paths
    // cannot drift apart.
    EXPECT_EQ(bigint2bytes(bigFromInt64(c.n)), c.want) << c.n;
    EXPECT_EQ(bytes2bigint(c.want), bigFromInt64(c.n)) << c.n;
  }
}

TEST(IntegerHelpersTest, BigIntOctetsBeyond64Bits) {
  struct Case {
    const char* x;
    OctetString want;
  };
  // The rows start just past the 64-bit limits. 2^64 - 1 takes nine octets, as its top bit is set
  // and a 0x00 must keep it positive; the last row is one below INT64_MIN.
  const std::vector<Case> cases = {
      {"18446744073709551615", {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"18446744073709551616", {0x01, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"-18446744073709551616", {0xFF, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"-9223372036854775809", {0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bigint2bytes(big(c.x)), c.want) << c.x;
    EXPECT_EQ(bytes2bigint(c.want), big(c.x)) << c.x;
  }
  // Redundant sign octets and the empty input.
  EXPECT_EQ(bytes2bigint(OctetString{}), 0);
  // The decoder accepts more than the encoders produce: -129 is written as 0xFF 0x7F, so encoding
  // a decoded number again need not give back the same octets.
  EXPECT_EQ(bytes2bigint(OctetString{0xFF, 0xFF, 0x7F}), -129);
  EXPECT_EQ(bytes2bigint(OctetString{0x00, 0x00, 0x80}), 128);
}

TEST(IntegerHelpersTest, OctetCountsOrdersAndBitLengths) {
  // This counts the octets of the magnitude without room for a sign: 255 counts as 1 although
  // bigint2bytes writes 2 octets for it. Zero still counts as 1.
  for (auto [x, want] : std::vector<std::pair<const char*, int>>{
           {"0", 1}, {"255", 1}, {"256", 2}, {"-256", 2}, {"-255", 1}, {"18446744073709551616", 9}})
    EXPECT_EQ(numOfOctsOfBigint(big(x)), want) << x;
  // The order is a size class of the distance: 0 up to 254, 1 for exactly 255, 2 from 256 to
  // 65535, and 3 above that, however large.
  for (auto [d, want] : std::vector<std::pair<const char*, int>>{
           {"0", 0}, {"254", 0}, {"255", 1}, {"256", 2}, {"65535", 2}, {"65536", 3}, {"99999999999999999999", 3}})
    EXPECT_EQ(orderOfDistOfBigInt(big(d)), want) << d;
  // Zero has bit length 0, not 1, which is why a range holding a single value needs no bits.
  for (auto [x, want] : std::vector<std::pair<std::uint64_t, std::uint32_t>>{
           {0, 0}, {1, 1}, {2, 2}, {255, 8}, {256, 9}, {UINT64_MAX, 64}})
    EXPECT_EQ(bitLength(x), want) << x;
  // The 64-bit and BigInt range computations agree.
  for (std::uint64_t d : std::vector<std::uint64_t>{0, 1, 254, 255, 256, 65535, 65536, UINT64_MAX}) {
    RangeInfo a = rangeOf(d), b = rangeOfBig(bigFromUint64(d));
    EXPECT_EQ(a.order, b.order) << d;
    EXPECT_EQ(a.numBits, b.numBits) << d;
    EXPECT_EQ(a.numOcts, b.numOcts) << d;
  }
}

TEST(IntegerHelpersTest, SixtyFourBitConversions) {
  const BigInt two63 = big("9223372036854775808");
  EXPECT_FALSE(bigFitsInt64(two63));
  EXPECT_TRUE(bigFitsUint64(two63));
  // The conversions do not report overflow; they keep the low 64 bits. 2^63 becomes INT64_MIN
  // here, and 2^64 + 1 becomes 1 below, so callers that care must ask bigFitsInt64 or
  // bigFitsUint64 first.
  EXPECT_EQ(bigToInt64(two63), INT64_MIN);
  EXPECT_EQ(bigToUint64(two63), 9223372036854775808ULL);
  EXPECT_FALSE(bigFitsUint64(BigInt(-1)));
  EXPECT_EQ(bigToUint64(BigInt(-1)), UINT64_MAX);
  EXPECT_FALSE(bigFitsUint64(big("18446744073709551616")));
  EXPECT_EQ(bigToUint64(big("18446744073709551617")), 1u);
  EXPECT_EQ(bigFromUint64(UINT64_MAX), big("18446744073709551615"));
  EXPECT_EQ(bigFromInt64(INT64_MIN), big("-9223372036854775808"));
}

TEST(IntegerHelpersTest, Constants) {
  using namespace bigconst;
  // Stores the addresses of what the accessors return, which relies on them giving references to
  // lasting objects. In the names, an underscore after BI goes with a negative value.
  const std::vector<std::pair<const BigInt*, const char*>> cases = {
      {&ZERO(), "0"},
      {&ONE(), "1"},
      {&BI127(), "127"},
      {&BI_128(), "-128"},
      {&BI255(), "255"},
      {&BI32767(), "32767"},
      {&BI_32768(), "-32768"},
      {&BI65535(), "65535"},
      {&BI2147483647(), "2147483647"},
      {&BI_2147483648(), "-2147483648"},
      {&BIOctets4Max(), "4294967295"},
      {&BI9223372036854775807(), "9223372036854775807"},
      {&BI_9223372036854775808(), "-9223372036854775808"},
      {&BIOctets8Max(), "18446744073709551615"},
  };
  // Compares decimal text, so the expected numbers do not pass through the conversion helpers
  // tested above.
  for (const auto& [v, want] : cases) EXPECT_EQ(v->get_str(), want);
}

TEST(PredefinedTest, SharedUnconstrainedDescriptors) {
  struct Case {
    // Holds the accessor itself rather than its result, so that the loop can call it twice and
    // compare the two pointers.
    TypePtr (*get)();
    int id;
  };
  const std::vector<Case> cases = {
      {predefined::BOOLEAN, 0},          {predefined::NULL_TYPE, 1},
      {predefined::INTEGER, 2},          {predefined::REAL, 4},
      {predefined::OCTET_STRING, 6},     {predefined::OBJECT_IDENTIFIER, 7},
      {predefined::RELATIVE_OID, 8},     {predefined::TeletexString, 13},
      {predefined::VideotexString, 14},  {predefined::GraphicString, 15},
      {predefined::GeneralString, 16},   {predefined::UTF8String, 19},
      {predefined::CharacterString, 20}, {predefined::OBJECT_DESCRIPTOR, 21},
      {predefined::GENERALIZED_TIME, 22}, {predefined::UTC_TIME, 23},
  };
  for (const Case& c : cases) {
    TypePtr t = c.get();
    ASSERT_NE(t, nullptr);
    // Both calls must give the same object, so a change made to a predefined descriptor would be
    // seen by everyone who uses it.
    EXPECT_EQ(t, c.get()) << "not shared: " << t->ClassName();
    EXPECT_EQ(t->TypeId(), c.id) << t->ClassName();
    auto* constrained = dynamic_cast<ConstrainedType*>(t.get());
    ASSERT_NE(constrained, nullptr);
    EXPECT_EQ(constrained->Constraint, nullptr);
  }
  auto integer = std::dynamic_pointer_cast<IntegerType>(predefined::INTEGER());
  EXPECT_FALSE(integer->Bmin || integer->Bmax || integer->Extensible);
  // Differs from the -1 of an INTEGER made by createAsnTypeById, although neither has any bounds.
  EXPECT_EQ(integer->len, 0);
  EXPECT_EQ(integer->range.numBits, 0u);
  auto octets = std::dynamic_pointer_cast<OctetStringType>(predefined::OCTET_STRING());
  EXPECT_FALSE(octets->Lmin || octets->Lmax);
}

}  // namespace
}  // namespace tessel
