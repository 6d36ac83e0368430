/*
 * Maps a class number to a new descriptor of the matching C++ type. The switch is the one place
 * here that pairs the two, so a new class needs a case before it can be made by number.
 */
#include "runtime/meta/factory.hpp"

#include "runtime/model/descriptors.hpp"

namespace tessel {

// The derived fields are not computed here. Callers that need them run updateDerivedFields on the
// result, as builders::simple does.
TypePtr createAsnTypeById(std::uint8_t id) {
  const auto c = static_cast<TypeClass>(id);
  switch (c) {
    case TypeClass::Boolean:
    case TypeClass::Null:
    case TypeClass::TeletexString:
    case TypeClass::VideotexString:
    case TypeClass::GraphicString:
    case TypeClass::GeneralString:
    case TypeClass::UTF8String:
    case TypeClass::CharacterString:
    // These nine classes share one C++ type, so the class has to be passed in; the other types are
    // made without it.
    case TypeClass::ObjectDescriptor: return make<SimpleType>(c);
    case TypeClass::Integer: return make<IntegerType>();  // len starts at -1
    case TypeClass::Enumerated: return make<EnumeratedType>();
    case TypeClass::Real: return make<RealType>();
    case TypeClass::BitString: return make<BitStringType>();
    case TypeClass::OctetString: return make<OctetStringType>();
    case TypeClass::ObjectIdentifier: return make<ObjectIdentifierType>();
    case TypeClass::RelativeOid: return make<RelativeOidType>();
    case TypeClass::NumericString: return make<NumericStringType>();
    case TypeClass::PrintableString: return make<PrintableStringType>();
    case TypeClass::VisibleString: return make<VisibleStringType>();
    case TypeClass::IA5String: return make<IA5StringType>();
    case TypeClass::UniversalString: return make<UniversalStringType>();
    case TypeClass::BMPString: return make<BMPStringType>();
    case TypeClass::GeneralizedTime: return make<GeneralizedTimeType>();
    case TypeClass::UTCTime: return make<UTCTimeType>();
    case TypeClass::Sequence: return make<SequenceType>();
    case TypeClass::Set: return make<SetType>();
    case TypeClass::SequenceOf: return make<SequenceOfType>();
    case TypeClass::SetOf: return make<SetOfType>();
    case TypeClass::Choice: return make<ChoiceType>();
    case TypeClass::Implicit: return make<ImplicitType>();
    case TypeClass::Explicit: return make<ExplicitType>();
    case TypeClass::Reference: return make<ReferencedType>();
    case TypeClass::TableConstraintFix: return make<TableConstraintFixType>();
    case TypeClass::TableConstraintOpen: return make<TableConstraintOpenType>();
    case TypeClass::TypeConstraintOpen: return make<TypeConstraintOpenType>();
    // A number with no case, such as 255, gives null, so a caller holding an unchecked id must
    // test the result.
    default: return nullptr;
  }
}

}  // namespace tessel
