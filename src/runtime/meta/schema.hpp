// The meta-schema of project metadata: the meta-type whose values are type
// descriptions, the top-level records around it, the host record shapes the
// PER codec decodes them into, and the bindings between those records and
// the fields of descriptors.
#pragma once

#include <cstdint>
#include <memory>

#include "runtime/model/descriptors.hpp"
#include "tessel/value.hpp"

namespace tessel {

// The records of the meta-schema. The first fifteen are the contents of the
// meta-type's alternatives; the others are shared sub-records and the
// top-level records.
enum class MetaRecord : std::uint8_t {
  Simple,
  IntegerContent,
  EnumeratedContent,
  RealContent,
  BitStringContent,
  OctetStringContent,
  AlphabetStringContent,
  CompositeContent,
  ListContent,
  ChoiceContent,
  TaggedContent,
  ReferenceContent,
  FixTypeContent,
  OpenTypeContent,
  ContainingContent,
  NamedNumber,
  ComponentContent,
  AdditionContent,
  GroupContent,
  AlternativeContent,
  RowContent,
  LinkContent,
  TypeEntry,
  ValueEntry,
  Metadata,
};
inline constexpr std::size_t kMetaRecordCount = static_cast<std::size_t>(MetaRecord::Metadata) + 1;

// The number of alternatives of the meta-type (TypeIds 0..34).
inline constexpr std::size_t kAsnTypeAlternatives = static_cast<std::size_t>(TypeClass::TypeConstraintOpen) + 1;

// The content record of the meta-type's alternative `typeId` (0..34).
MetaRecord contentOf(std::uint8_t typeId);

// The host record shape of a meta-schema record: component i in field i;
// OPTIONAL components are pointers; AsnType components hold descriptors
// (`shapes::Type()`), constraint components `shapes::Constraint()`.
// Shapes are built once and never change.
const Shape* metaRecordShape(MetaRecord r);
// The host shape of an ExtensionAddition: a CHOICE of an AdditionContent
// and a GroupContent record.
const Shape* extensionAdditionShape();

// A new meta-type: a CHOICE of 35 alternatives, one per descriptor class,
// each holding the content SEQUENCE of that class. Its AsnType components
// refer back to it through one ReferencedType {RefId 0, "AsnType"}, whose
// link does not own it; the returned pointer owns the whole tree.
std::shared_ptr<AsnTypeType> createAsnTypeType();

// The whole metadata schema: the meta-type and the top-level records
// {SEQUENCE OF TypeEntry, SEQUENCE OF ValueEntry}.
struct MetadataSchema {
  std::shared_ptr<AsnTypeType> asnType;
  std::shared_ptr<SequenceType> typeEntry;   // INTEGER, UTF8String, AsnType
  std::shared_ptr<SequenceType> valueEntry;  // INTEGER, INTEGER, OCTET STRING
  std::shared_ptr<SequenceType> metadata;    // SEQUENCE OF each
};
MetadataSchema createMetadataSchema();

// Copies a decoded content record into the fields of a new descriptor of
// the alternative's class (derived fields are left to updateDerivedFields).
void descriptorFromRecord(const Value& record, Descriptor& type);
// Fills a content record (of the shape of contentOf(type.TypeId())) from a
// descriptor's fields.
void descriptorToRecord(const Descriptor& type, Value& record);

}  // namespace tessel
