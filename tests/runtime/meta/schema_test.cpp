// The meta-schema and the PER codings of type descriptions, extension
// additions and constraints, checked bit by bit.
#include <gtest/gtest.h>

#include <string>

#include "runtime/base/bitbuffer.hpp"
#include "runtime/dispatch/dispatch.hpp"
#include "runtime/model/descriptors.hpp"
#include "runtime/meta/schema.hpp"
#include "tessel/buffer.hpp"

namespace tessel {
namespace {

// The bits of a type description, as a text of 0 and 1.
std::string descriptionBits(const TypePtr& type) {
  // A type description is an ordinary value of the meta-type, so the general encoder produces it.
  auto meta = createAsnTypeType();
  Value v(shapes::Type());
  v.SetTypeRef(type);
  auto [buffer, aerr] = AllocateBuffer(16, UPER);
  EXPECT_FALSE(aerr);
  Error err = EncodeValue(*buffer, v, *meta);
  EXPECT_FALSE(err) << err.Message();
  auto& bits = dynamic_cast<BitBuffer&>(*buffer);
  const auto octets = bits.Array();
  std::string out;
  // Limit counts bits, so the padding of the last octet stays out of the text. The highest bit
  // comes first: i = 9 reads octet 1 with mask 0x40.
  for (std::int64_t i = 0; i < bits.Limit; ++i) out += (octets[i / 8] & (0x80 >> (i % 8))) ? '1' : '0';
  return out;
}

// Decodes a type description from a text of 0 and 1 (padded with zeros).
Result<TypePtr> descriptionFromBits(const std::string& text) {
  // Rounds up to whole octets: 7 bits need one octet and 9 need two. The unused low bits stay 0
  // and can be read by the decoder as if they were input.
  OctetString octets((text.size() + 7) / 8, 0);
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == '1') octets[i / 8] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
  auto meta = createAsnTypeType();
  auto [buffer, werr] = WrapBuffer(octets.data(), octets.size(), UPER);
  if (werr) return {nullptr, werr};
  Value v(shapes::Type());
  Error err = DecodeValue(*buffer, v, *meta);
  // The type is returned together with the error, so a caller has to check the error first.
  return {v.TypeRef(), err};
}

// Searches root components only, not extension additions. The result points into s and is null if
// the name does not occur.
const Component* component(const SequenceType& s, const std::string& name) {
  for (const Component& c : s.RootComponents)
    if (c.Name == name) return &c;
  return nullptr;
}

TEST(MetaSchema, MetaTypeHasOneAlternativePerClassWithItsContent) {
  auto meta = createAsnTypeType();
  ASSERT_EQ(meta->RootAlternatives.size(), 35u);
  EXPECT_FALSE(meta->Extensible);
  EXPECT_EQ(meta->range.order, 0);
  // Indexes 0 to 34 need 6 bits, as 5 bits reach only 31.
  EXPECT_EQ(meta->range.numBits, 6u);
  EXPECT_EQ(meta->range.numOcts, 1);
  // The position of an alternative is the index that starts its description, for example 26 as
  // 011010. Moving an alternative would change the coding of existing metadata.
  const std::pair<std::size_t, const char*> names[] = {
      {0, "BOOLEAN"}, {1, "tessel.NULL"}, {8, "RELATIVE-OID"}, {20, "CharacterString"},
      {23, "UTCTimeType"}, {26, "SEQUENCE OF"}, {31, "ReferencedType"}, {34, "TypeConstraintOpenType"}};
  for (auto [i, name] : names) EXPECT_EQ(meta->RootAlternatives[i].Name, name) << i;

  // Every content is a SEQUENCE whose bitmap counts its OPTIONAL components.
  for (const Alternative& a : meta->RootAlternatives) {
    auto* s = dynamic_cast<const SequenceType*>(a.Type.get());
    ASSERT_NE(s, nullptr) << a.Name;
    std::int64_t optional = 0;
    // bitmapSize also counts components with a default, so equality with the optional ones alone
    // means that no content has a DEFAULT.
    for (const Component& c : s->RootComponents) optional += c.Optional;
    EXPECT_EQ(s->bitmapSize, optional) << a.Name;
  }

  const auto& integer = static_cast<const SequenceType&>(*meta->RootAlternatives[2].Type);
  std::vector<std::pair<std::string, bool>> comps;
  for (const Component& c : integer.RootComponents) comps.emplace_back(c.Name, c.Optional);
  // The four optional components, in this order, are the four presence bits that follow index 2 in
  // the INTEGER descriptions below.
  EXPECT_EQ(comps, (std::vector<std::pair<std::string, bool>>{
                       {"bmin", true}, {"bmax", true}, {"extensible", false}, {"namedNumbers", true},
                       {"constraint", true}}));
  EXPECT_EQ(classOf(*component(integer, "constraint")->Type), TypeClass::ConstraintType);

  // Nested descriptions refer back to the meta-type through "AsnType".
  const auto& list = static_cast<const SequenceType&>(*meta->RootAlternatives[26].Type);
  auto* ref = dynamic_cast<const ReferencedType*>(component(list, "componentType")->Type.get());
  ASSERT_NE(ref, nullptr);
  EXPECT_EQ(ref->RefId, 0);
  EXPECT_EQ(ref->Name, "AsnType");
  // The reference leads to the root of this same tree, which is how one meta-type describes types
  // nested to any depth.
  EXPECT_EQ(ref->UnderlyingType, meta.get());

  const auto& composite = static_cast<const SequenceType&>(*meta->RootAlternatives[24].Type);
  auto* additions = dynamic_cast<const SequenceOfType*>(component(composite, "ExtensionAdditions")->Type.get());
  ASSERT_NE(additions, nullptr);
  auto* ext = dynamic_cast<const ExtensionType*>(additions->ComponentType.get());
  ASSERT_NE(ext, nullptr);
  EXPECT_EQ(ext->RootAlternatives.size(), 2u);
  // One bit tells the two alternatives of an addition apart: a single addition or a group.
  EXPECT_EQ(ext->range.numBits, 1u);

  const auto& real = static_cast<const SequenceType&>(*meta->RootAlternatives[4].Type);
  auto* oer = dynamic_cast<const EnumeratedType*>(component(real, "oerEncoding")->Type.get());
  ASSERT_NE(oer, nullptr);
  EXPECT_EQ(oer->range.numBits, 2u);

  // A new tree on every call.
  EXPECT_NE(createAsnTypeType()->RootAlternatives[0].Type, meta->RootAlternatives[0].Type);
}

TEST(MetaSchema, TypeDescriptionBits) {
  auto boolean = make<BooleanType>(TypeClass::Boolean);
  auto byte = make<IntegerType>();
  byte->SetBmin(BigInt(0));
  byte->SetBmax(BigInt(255));
  auto constrained = make<BooleanType>(TypeClass::Boolean);
  // A constraint that is present but empty differs from a null one: it sets the presence bit and
  // then writes its own 0.
  constrained->Constraint = std::make_shared<Constraint>();
  auto range = make<BooleanType>(TypeClass::Boolean);
  range->Constraint = std::make_shared<Constraint>();
  Leaf lower;
  lower.Kind = 0;
  lower.Lower = BigInt(1);
  lower.Extensible = true;
  // In the expected bits the constraint is followed by 1 for its conjunctions, count 1, the
  // conjunction's false, leaf count 1 and 000 for Kind 0. Then 1 and 0 say that only the lower
  // bound is there, written as length 1 and value 1. The final 1 is Extensible.
  range->Constraint->Conjunctions.push_back({false, {lower}});

  const struct {
    const char* name;
    TypePtr type;
    std::string bits;
  } cases[] = {
      {"BOOLEAN", boolean, "000000" "0"},
      // Index 2, presence of bmin, bmax, namedNumbers, constraint; bmin as
      // length 1 and 00; bmax as length 2 and 00 FF; extensible.
      {"INTEGER (0..255)", byte,
       "000010" "1100" "00000001" "00000000" "00000010" "00000000" "11111111" "0"},
      // A present constraint without conjunctions is the single bit 0.
      {"empty constraint", constrained, "000000" "1" "0"},
      // One conjunction of one value-range leaf: lower bound 1, no upper.
      {"range constraint", range,
       "000000" "1" "1" "00000001" "0" "00000001" "000" "1" "0" "00000001" "00000001" "0" "0" "1"},
  };
  for (const auto& c : cases) {
    // Each case is checked in both directions. The decoded type is encoded again and compared as
    // text, which covers every field that is written without comparing descriptors one by one.
    EXPECT_EQ(descriptionBits(c.type), c.bits) << c.name;
    auto [back, err] = descriptionFromBits(c.bits);
    ASSERT_FALSE(err) << c.name << ": " << err.Message();
    EXPECT_EQ(descriptionBits(back), c.bits) << c.name;
  }
}

TEST(MetaSchema, DecodedDescriptorsGetTheirFieldsAndDerivedFields) {
  auto [t, err] = descriptionFromBits("000010" "1100" "00000001" "00000000" "00000010" "00000000" "11111111" "0");
  ASSERT_FALSE(err) << err.Message();
  auto* integer = dynamic_cast<IntegerType*>(t.get());
  ASSERT_NE(integer, nullptr);
  EXPECT_EQ(integer->Bmin, BigInt(0));
  EXPECT_EQ(integer->Bmax, BigInt(255));
  // The range and len are not in the bits; they are worked out after decoding. 0 to 255 are 256
  // values, hence 8 bits and one octet.
  EXPECT_EQ(integer->range.order, 1);
  EXPECT_EQ(integer->range.numBits, 8u);
  EXPECT_EQ(integer->len, 1);
  // The last of the four presence bits is 0, which must leave a null pointer and not an empty
  // constraint.
  EXPECT_EQ(integer->Constraint, nullptr);

  auto [c, cerr] = descriptionFromBits("000000" "1" "0");
  ASSERT_FALSE(cerr) << cerr.Message();
  auto& simple = static_cast<const ConstrainedType&>(*c);
  // The opposite case: the empty constraint must survive as an object.
  ASSERT_NE(simple.Constraint, nullptr);
  EXPECT_TRUE(simple.Constraint->Conjunctions.empty());
}

TEST(MetaSchema, ExtensionAdditionGroupCountsOptionalAndDefaultMembers) {
  auto member = [](const char* name, bool optional, std::optional<OctetString> defval) {
    auto m = std::make_shared<ExtensionAdditionType>();
    m->Name = name;
    m->Type = make<BooleanType>(TypeClass::Boolean);
    m->Optional = optional;
    m->Defval = std::move(defval);
    return m;
  };
  auto group = std::make_shared<ExtensionAdditionGroup>();
  // e is optional and g has a default, so both get a bit in the group's bitmap; f is mandatory and
  // gets none, which makes 2.
  group->ExtensionAdditionTypes = {member("e", true, std::nullopt), member("f", false, std::nullopt),
                                   member("g", false, OctetString{0x00})};
  auto seq = make<SequenceType>();
  seq->SetExtensible(true);
  seq->SetExtensionAdditions({group});

  // The checks below run on a decoded copy, so the bitmap size and the flattened list must have
  // been computed by the decoder.
  auto [back, err] = descriptionFromBits(descriptionBits(seq));
  ASSERT_FALSE(err) << err.Message();
  auto& s = static_cast<const SequenceType&>(*back);
  ASSERT_EQ(s.ExtensionAdditions.size(), 1u);
  auto* g = dynamic_cast<const ExtensionAdditionGroup*>(s.ExtensionAdditions[0].get());
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->bitmapSize, 2);
  // The sequence has one addition, the group, but three components once its members are laid out.
  EXPECT_EQ(s.extensionComponents.size(), 3u);
}

TEST(MetaSchema, MalformedDescriptionsFail) {
  std::string deepList;  // SEQUENCE OF SEQUENCE OF ... never ending in a leaf
  // One level is index 26 and five zero bits, after which the element type follows as the next
  // level. With 400 levels the depth limit must be reached before the bits run out, or the error
  // would be an underflow.
  for (int i = 0; i < 400; ++i) deepList += "011010" "0000" "0";
  std::string deepException = "000000" "1" "1" "00000001" "0" "00000001";
  // The prefix opens a constraint with one conjunction of one leaf. Each 101 is then leaf kind 5,
  // which holds another leaf, so the nesting grows by only three bits a level.
  for (int i = 0; i < 400; ++i) deepException += "101";

  // Six bits can carry indexes up to 63 while 34 is the last alternative, so 40 can be read but
  // has no type. "000010" "11" ends after two of the four presence bits, and the error names type
  // id 2. "00001" is padded to index 2 with two bits left, which also runs short.
  const struct {
    const char* name;
    std::string bits;
    const char* message;
  } cases[] = {
      {"index 40", "101000", "unsupported ASN.1 metadata type id: 40"},
      {"content cut short", "000010" "11", "asn type id 2: "},
      {"truncated", "00001", "Underflow of buffer"},
      {"nested types", deepList, "nesting deeper than"},
      {"nested exceptions", deepException, "nesting deeper than"},
  };
  for (const auto& c : cases) {
    auto [t, err] = descriptionFromBits(c.bits);
    ASSERT_TRUE(err) << c.name;
    EXPECT_NE(err.Message().find(c.message), std::string::npos) << c.name << ": " << err.Message();
  }
}

}  // namespace
}  // namespace tessel
