// The descriptor classes, numbered as `AsnType::TypeId()` reports them.
#pragma once

#include <cstdint>

namespace tessel {

// The descriptor classes. 0..34 are their TypeIds; the metadata meta-types
// come after them (AsnTypeType and ExtensionType report TypeId 28 like any
// CHOICE, ConstraintType reports 255).
enum class TypeClass : std::uint8_t {
  Boolean = 0,
  Null = 1,
  Integer = 2,
  Enumerated = 3,
  Real = 4,
  BitString = 5,
  OctetString = 6,
  ObjectIdentifier = 7,
  RelativeOid = 8,
  NumericString = 9,
  PrintableString = 10,
  VisibleString = 11,
  IA5String = 12,
  TeletexString = 13,
  VideotexString = 14,
  GraphicString = 15,
  GeneralString = 16,
  UniversalString = 17,
  BMPString = 18,
  UTF8String = 19,
  CharacterString = 20,
  ObjectDescriptor = 21,
  GeneralizedTime = 22,
  UTCTime = 23,
  Sequence = 24,
  Set = 25,
  SequenceOf = 26,
  SetOf = 27,
  Choice = 28,
  Implicit = 29,
  Explicit = 30,
  Reference = 31,
  TableConstraintFix = 32,
  TableConstraintOpen = 33,
  TypeConstraintOpen = 34,
  AsnTypeType = 35,
  ExtensionType = 36,
  ConstraintType = 37,
};

}  // namespace tessel
