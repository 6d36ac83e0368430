// The predefined descriptors and the test that tells the library's own
// descriptor classes from a host's: the two places of the model that know
// every descriptor class.
#include <typeinfo>

#include "runtime/model/descriptors.hpp"

namespace tessel {

// ---------------------------------------------------------------------------
// Predefined descriptors

namespace predefined {
#define TESSEL_PREDEFINED(name, expr)   \
  TypePtr name() {                      \
    static const TypePtr type = expr;  \
    return type;                        \
  }
TESSEL_PREDEFINED(BOOLEAN, make<BooleanType>(TypeClass::Boolean))
TESSEL_PREDEFINED(NULL_TYPE, make<NullType>(TypeClass::Null))
TESSEL_PREDEFINED(OCTET_STRING, make<OctetStringType>())
TESSEL_PREDEFINED(OBJECT_IDENTIFIER, make<ObjectIdentifierType>())
TESSEL_PREDEFINED(REAL, make<RealType>())
TESSEL_PREDEFINED(RELATIVE_OID, make<RelativeOidType>())
TESSEL_PREDEFINED(TeletexString, make<TeletexStringType>(TypeClass::TeletexString))
TESSEL_PREDEFINED(VideotexString, make<VideotexStringType>(TypeClass::VideotexString))
TESSEL_PREDEFINED(GraphicString, make<GraphicStringType>(TypeClass::GraphicString))
TESSEL_PREDEFINED(GeneralString, make<GeneralStringType>(TypeClass::GeneralString))
TESSEL_PREDEFINED(UTF8String, make<UTF8StringType>(TypeClass::UTF8String))
TESSEL_PREDEFINED(CharacterString, make<CharacterStringType>(TypeClass::CharacterString))
TESSEL_PREDEFINED(OBJECT_DESCRIPTOR, make<ObjectDescriptorType>(TypeClass::ObjectDescriptor))
TESSEL_PREDEFINED(GENERALIZED_TIME, make<GeneralizedTimeType>())
TESSEL_PREDEFINED(UTC_TIME, make<UTCTimeType>())
#undef TESSEL_PREDEFINED

// The unbounded INTEGER never has its derived fields computed: all of them
// are 0, the OER width included.
TypePtr INTEGER() {
  static const TypePtr type = [] {
    auto t = make<IntegerType>();
    t->len = 0;
    return t;
  }();
  return type;
}
}  // namespace predefined

const Descriptor* nativeDescriptor(const AsnType* t) {
  if (!t) return nullptr;
  // The library's own classes are known by their type_info objects, one
  // pointer comparison each; a subclass or a host's own type takes the full
  // run-time check, which compares class names along the hierarchy.
  static const std::type_info* const own[] = {
      &typeid(SequenceType),         &typeid(ChoiceType),          &typeid(ReferencedType),
      &typeid(ImplicitType),         &typeid(ExplicitType),        &typeid(SequenceOfType),
      &typeid(SetType),              &typeid(SetOfType),           &typeid(IntegerType),
      &typeid(SimpleType),           &typeid(EnumeratedType),      &typeid(OctetStringType),
      &typeid(BitStringType),        &typeid(ObjectIdentifierType), &typeid(RelativeOidType),
      &typeid(RealType),             &typeid(IA5StringType),       &typeid(PrintableStringType),
      &typeid(VisibleStringType),    &typeid(NumericStringType),   &typeid(UniversalStringType),
      &typeid(BMPStringType),        &typeid(GeneralizedTimeType), &typeid(UTCTimeType),
      &typeid(TableConstraintFixType), &typeid(TableConstraintOpenType), &typeid(TypeConstraintOpenType),
      &typeid(AsnTypeType),          &typeid(ExtensionType),       &typeid(ConstraintType),
  };
  const std::type_info* dynamic = &typeid(*t);
  for (const std::type_info* o : own)
    if (o == dynamic) return static_cast<const Descriptor*>(t);
  return dynamic_cast<const Descriptor*>(t);
}

}  // namespace tessel
