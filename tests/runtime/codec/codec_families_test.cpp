// CodecFamilies: which entry of a codec each descriptor class reaches when the
// codec codes only some of the families, and what the defaults do for the
// others.
#include "runtime/codec/codec.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "runtime/dispatch/dispatch.hpp"
#include "runtime/model/descriptors.hpp"

namespace tessel {
namespace {

// A codec that codes the string and composite families and BOOLEAN, and
// logs what it was asked for. It writes the known-multiplier strings its own
// way but reads them as any string.
class Probe final : public CodecFamilies<Probe> {
 public:
  Probe() : CodecFamilies(nullptr, false, codings()) {}
  const char* name() const override { return "PROBE"; }

  Error encode(const Value& value, const AsnType* type) override {
    log.push_back(std::string("value ") + type->ClassName());
    return dispatchEncode(value, *type);
  }
  Error decode(Value& target, const AsnType* type) override {
    log.push_back(std::string("target ") + type->ClassName());
    return dispatchDecode(target, *type);
  }

  Error encodeBoolean(const Value&, const BooleanType&) override { return entry("boolean"); }
  Error encodeKnownMultiplierString(const Value&, const KnownMultiplierStringType& type) {
    return entry(std::string("known-multiplier ") + type.ClassName());
  }
  Error encodeString(const Value&, const Descriptor& type) { return entry(std::string("string ") + type.ClassName()); }
  Error decodeString(Value&, const Descriptor& type) { return entry(std::string("string ") + type.ClassName()); }
  Error encodeComposite(const Value&, const CompositeType& type) {
    return entry(std::string("composite ") + type.ClassName());
  }

  Error entry(std::string what) {
    log.push_back(std::move(what));
    return {};
  }

  std::vector<std::string> log;
};

TEST(CodecFamilies, EveryClassOfAFamilyReachesItsEntry) {
  struct Case {
    std::shared_ptr<Descriptor> type;
    std::string entry;
  };
  const std::vector<Case> cases = {
      {std::make_shared<NumericStringType>(), "known-multiplier NumericStringType"},
      {std::make_shared<PrintableStringType>(), "known-multiplier PrintableStringType"},
      {std::make_shared<VisibleStringType>(), "known-multiplier VisibleStringType"},
      {std::make_shared<IA5StringType>(), "known-multiplier IA5StringType"},
      {std::make_shared<BMPStringType>(), "known-multiplier BMPStringType"},
      {std::make_shared<UniversalStringType>(), "known-multiplier UniversalStringType"},
      {std::make_shared<SimpleType>(TypeClass::TeletexString), "string TeletexStringType"},
      {std::make_shared<SimpleType>(TypeClass::VideotexString), "string VideotexStringType"},
      {std::make_shared<SimpleType>(TypeClass::GraphicString), "string GraphicStringType"},
      {std::make_shared<SimpleType>(TypeClass::GeneralString), "string GeneralStringType"},
      {std::make_shared<SimpleType>(TypeClass::UTF8String), "string UTF8StringType"},
      {std::make_shared<SimpleType>(TypeClass::CharacterString), "string CharacterStringType"},
      {std::make_shared<SimpleType>(TypeClass::ObjectDescriptor), "string ObjectDescriptorType"},
      {std::make_shared<SequenceType>(), "composite SequenceType"},
      {std::make_shared<SetType>(), "composite SetType"},
  };
  for (const Case& c : cases) {
    Probe probe;
    EXPECT_FALSE(probe.encode(Value::Text("x"), c.type.get())) << c.entry;
    EXPECT_EQ(probe.log, (std::vector<std::string>{std::string("value ") + c.type->ClassName(), c.entry}));
  }
  // Decoding goes the same way: the known-multiplier strings through their
  // own entry first, which by default is the string entry.
  Probe probe;
  Value target = Value::Text("");
  IA5StringType ia5;
  EXPECT_FALSE(probe.decode(target, &ia5));
  EXPECT_EQ(probe.log, (std::vector<std::string>{"target IA5StringType", "string IA5StringType"}));
}

TEST(CodecFamilies, TagsAndReferencesPassToTheTypeBelow) {
  auto boolean = std::make_shared<SimpleType>(TypeClass::Boolean);
  auto implicit = std::make_shared<ImplicitType>();
  implicit->UnderlyingType = boolean;
  ExplicitType explicitTag;
  explicitTag.UnderlyingType = implicit;
  ReferencedType reference;
  reference.UnderlyingType = &explicitTag;

  Probe probe;
  EXPECT_FALSE(probe.encode(Value::Bool(true), &reference));
  EXPECT_EQ(probe.log, (std::vector<std::string>{"value ReferencedType", "value ExplicitType", "value ImplicitType",
                                                 "value BooleanType", "boolean"}));

  // A link that leads to no type is the link's error, and nothing below it
  // is coded.
  ReferencedType broken;
  broken.Name = "Missing";
  broken.RefId = 7;
  Probe other;
  Error err = other.encode(Value::Bool(true), &broken);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "reference \"Missing\" (type id 7) is not linked to a type");
  EXPECT_EQ(other.log, (std::vector<std::string>{"value ReferencedType"}));
}

TEST(CodecFamilies, FamiliesACodecDoesNotCodeSayWhatItCannotCode) {
  Probe probe;
  SequenceOfType list;
  Error err = probe.encode(Value::Text("x"), &list);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "PROBE codec cannot encode SequenceOfType");

  Value target = Value::Text("");
  SequenceType record;
  err = probe.decode(target, &record);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "PROBE codec cannot decode SequenceType");

  UTCTimeType time;
  err = probe.encode(Value::Text("x"), &time);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "PROBE codec cannot encode UTCTimeType");

  // The metadata meta-types code nothing; a field fixed by a table needs
  // its actual type.
  AsnTypeType meta;
  EXPECT_FALSE(probe.encode(Value::Text("x"), &meta));
  TableConstraintFixType fixed;
  err = probe.encode(Value::Text("x"), &fixed);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "TableConstraintFixType has no actual type");
}

}  // namespace
}  // namespace tessel
