/*
 * Routes a value and its descriptor to the encode or decode method for the type's class, and gives
 * those methods default bodies that report an error with the codec's name. A concrete codec
 * overrides the classes it serves, so one it leaves out fails with a message once dispatch reaches
 * it. The dispatchers trust the class reported by the descriptor and cast the type on its word.
 * Apart from this, a shared stand-by `Coding` turns down every request for whole values.
 */
#include "runtime/codec/codec.hpp"

#include "runtime/base/format.hpp"

namespace tessel {

// The codec's name and the type's class name are both asked for at run time, so one body serves
// all codecs: "PER" and "REAL" would give "PER codec cannot encode REAL".
Error Codec::cannotEncode(const AsnType& type) const {
  return errorf("%s codec cannot encode %s", name(), type.ClassName());
}
Error Codec::cannotDecode(const AsnType& type) const {
  return errorf("%s codec cannot decode %s", name(), type.ClassName());
}

// Expands each pair of the list into two member definitions; a pair (Boolean, BooleanType) yields
// `encodeBoolean` and `decodeBoolean`. A class added to the list gets its defaults this way, but
// its case in each of the two switches below has to be written by hand.
#define TESSEL_DEFINE_PAIR(Short, Cls)                                                         \
  Error Codec::encode##Short(const Value&, const Cls& type) { return cannotEncode(type); } \
  Error Codec::decode##Short(Value&, const Cls& type) { return cannotDecode(type); }
TESSEL_CODEC_PAIRS(TESSEL_DEFINE_PAIR)
#undef TESSEL_DEFINE_PAIR

Error Codec::encodeConstraintType(const Value&, const ConstraintType&) {
  // The class name is a literal here and not asked of the type, so the parameter stays unnamed;
  // the message keeps the form of the generated ones.
  return errorf("%s codec cannot encode %s", name(), "ConstraintType");
}
Error Codec::decodeConstraintType(Value&, const ConstraintType&) {
  return errorf("%s codec cannot decode %s", name(), "ConstraintType");
}

// The separate error kind lets a caller tell the depth limit from other failures without reading
// the message text.
Error Codec::tooDeep() {
  return errorKindf(ErrorKind::DepthLimit, "nesting deeper than %d levels", kMaxNestingDepth);
}

namespace {
// An unchecked downcast that copies nothing. It is valid only if the object really is a T, so each
// case below must name the type that belongs to its class; a mismatched pair would compile and be
// undefined behaviour at run time.
template <class T>
const T& as(const AsnType& t) {
  return static_cast<const T&>(t);
}
}  // namespace

Error Codec::dispatchEncode(const Value& v, const AsnType& t) {
  const Descriptor* d = descriptorOf(&t);
  // Without a descriptor there is no class to route by: an empty Error comes back and no encode
  // method runs.
  if (!d) return Error();
  // There is no default label, so a compiler that checks switches over enumerations can point out
  // a class without a case. Keep it that way when adding classes.
  switch (d->Class()) {
    case TypeClass::Boolean: return encodeBoolean(v, as<BooleanType>(t));
    case TypeClass::Null: return encodeNull(v, as<NullType>(t));
    case TypeClass::Integer: return encodeInteger(v, as<IntegerType>(t));
    case TypeClass::Enumerated: return encodeEnumerated(v, as<EnumeratedType>(t));
    case TypeClass::Real: return encodeReal(v, as<RealType>(t));
    case TypeClass::BitString: return encodeBitString(v, as<BitStringType>(t));
    case TypeClass::OctetString: return encodeOctetString(v, as<OctetStringType>(t));
    case TypeClass::ObjectIdentifier: return encodeObjectIdentifier(v, as<ObjectIdentifierType>(t));
    case TypeClass::RelativeOid: return encodeRelativeOid(v, as<RelativeOidType>(t));
    // The string types keep separate methods because their characters are coded differently:
    // BMPString takes two octets for each character, UniversalString four, and UTF8String a
    // varying number.
    case TypeClass::NumericString: return encodeNumericString(v, as<NumericStringType>(t));
    case TypeClass::PrintableString: return encodePrintableString(v, as<PrintableStringType>(t));
    case TypeClass::VisibleString: return encodeVisibleString(v, as<VisibleStringType>(t));
    case TypeClass::IA5String: return encodeIA5String(v, as<IA5StringType>(t));
    case TypeClass::TeletexString: return encodeTeletexString(v, as<TeletexStringType>(t));
    case TypeClass::VideotexString: return encodeVideotexString(v, as<VideotexStringType>(t));
    case TypeClass::GraphicString: return encodeGraphicString(v, as<GraphicStringType>(t));
    case TypeClass::GeneralString: return encodeGeneralString(v, as<GeneralStringType>(t));
    case TypeClass::UniversalString: return encodeUniversalString(v, as<UniversalStringType>(t));
    case TypeClass::BMPString: return encodeBMPString(v, as<BMPStringType>(t));
    case TypeClass::UTF8String: return encodeUTF8String(v, as<UTF8StringType>(t));
    case TypeClass::CharacterString: return encodeCharacterString(v, as<CharacterStringType>(t));
    case TypeClass::ObjectDescriptor: return encodeObjectDescriptor(v, as<ObjectDescriptorType>(t));
    case TypeClass::GeneralizedTime: return encodeGeneralizedTime(v, as<GeneralizedTimeType>(t));
    case TypeClass::UTCTime: return encodeUTCTime(v, as<UTCTimeType>(t));
    case TypeClass::Sequence: return encodeSequence(v, as<SequenceType>(t));
    case TypeClass::Set: return encodeSet(v, as<SetType>(t));
    // SEQUENCE OF and SET OF stay apart because the order of elements carries meaning only in the
    // first; DER, for one, sorts the encoded elements of a SET OF.
    case TypeClass::SequenceOf: return encodeSequenceOf(v, as<SequenceOfType>(t));
    case TypeClass::SetOf: return encodeSetOf(v, as<SetOfType>(t));
    case TypeClass::Choice: return encodeChoice(v, as<ChoiceType>(t));
    // Tags and references are not looked through here. The wrapper goes to its own method as it
    // is, which leaves the codec to apply its tagging rules and go on to the type beneath.
    case TypeClass::Implicit: return encodeImplicit(v, as<ImplicitType>(t));
    case TypeClass::Explicit: return encodeExplicit(v, as<ExplicitType>(t));
    case TypeClass::Reference: return encodeReference(v, as<ReferencedType>(t));
    case TypeClass::TableConstraintFix: return encodeTableConstraintFixType(v, as<TableConstraintFixType>(t));
    case TypeClass::TableConstraintOpen: return encodeTableConstraintOpenType(v, as<TableConstraintOpenType>(t));
    case TypeClass::TypeConstraintOpen: return encodeTypeConstraintOpenType(v, as<TypeConstraintOpenType>(t));
    case TypeClass::AsnTypeType: return encodeAsnTypeType(v, as<AsnTypeType>(t));
    case TypeClass::ExtensionType: return encodeExtensionType(v, as<ExtensionType>(t));
    case TypeClass::ConstraintType: return encodeConstraintType(v, as<ConstraintType>(t));
  }
  // Reached only when the class has no case above, since each case returns.
  return Error();
}

// The counterpart of `dispatchEncode`, with the same classes and casts; a case added to one switch
// belongs in the other too. The result is written through `v`, and the returned Error carries
// nothing but the outcome.
Error Codec::dispatchDecode(Value& v, const AsnType& t) {
  const Descriptor* d = descriptorOf(&t);
  // The target keeps whatever it held before, as no decode method is called.
  if (!d) return Error();
  switch (d->Class()) {
    case TypeClass::Boolean: return decodeBoolean(v, as<BooleanType>(t));
    case TypeClass::Null: return decodeNull(v, as<NullType>(t));
    case TypeClass::Integer: return decodeInteger(v, as<IntegerType>(t));
    case TypeClass::Enumerated: return decodeEnumerated(v, as<EnumeratedType>(t));
    case TypeClass::Real: return decodeReal(v, as<RealType>(t));
    case TypeClass::BitString: return decodeBitString(v, as<BitStringType>(t));
    case TypeClass::OctetString: return decodeOctetString(v, as<OctetStringType>(t));
    case TypeClass::ObjectIdentifier: return decodeObjectIdentifier(v, as<ObjectIdentifierType>(t));
    case TypeClass::RelativeOid: return decodeRelativeOid(v, as<RelativeOidType>(t));
    case TypeClass::NumericString: return decodeNumericString(v, as<NumericStringType>(t));
    case TypeClass::PrintableString: return decodePrintableString(v, as<PrintableStringType>(t));
    case TypeClass::VisibleString: return decodeVisibleString(v, as<VisibleStringType>(t));
    case TypeClass::IA5String: return decodeIA5String(v, as<IA5StringType>(t));
    case TypeClass::TeletexString: return decodeTeletexString(v, as<TeletexStringType>(t));
    case TypeClass::VideotexString: return decodeVideotexString(v, as<VideotexStringType>(t));
    case TypeClass::GraphicString: return decodeGraphicString(v, as<GraphicStringType>(t));
    case TypeClass::GeneralString: return decodeGeneralString(v, as<GeneralStringType>(t));
    case TypeClass::UniversalString: return decodeUniversalString(v, as<UniversalStringType>(t));
    case TypeClass::BMPString: return decodeBMPString(v, as<BMPStringType>(t));
    case TypeClass::UTF8String: return decodeUTF8String(v, as<UTF8StringType>(t));
    case TypeClass::CharacterString: return decodeCharacterString(v, as<CharacterStringType>(t));
    case TypeClass::ObjectDescriptor: return decodeObjectDescriptor(v, as<ObjectDescriptorType>(t));
    case TypeClass::GeneralizedTime: return decodeGeneralizedTime(v, as<GeneralizedTimeType>(t));
    case TypeClass::UTCTime: return decodeUTCTime(v, as<UTCTimeType>(t));
    case TypeClass::Sequence: return decodeSequence(v, as<SequenceType>(t));
    case TypeClass::Set: return decodeSet(v, as<SetType>(t));
    case TypeClass::SequenceOf: return decodeSequenceOf(v, as<SequenceOfType>(t));
    case TypeClass::SetOf: return decodeSetOf(v, as<SetOfType>(t));
    case TypeClass::Choice: return decodeChoice(v, as<ChoiceType>(t));
    case TypeClass::Implicit: return decodeImplicit(v, as<ImplicitType>(t));
    case TypeClass::Explicit: return decodeExplicit(v, as<ExplicitType>(t));
    case TypeClass::Reference: return decodeReference(v, as<ReferencedType>(t));
    case TypeClass::TableConstraintFix: return decodeTableConstraintFixType(v, as<TableConstraintFixType>(t));
    case TypeClass::TableConstraintOpen: return decodeTableConstraintOpenType(v, as<TableConstraintOpenType>(t));
    case TypeClass::TypeConstraintOpen: return decodeTypeConstraintOpenType(v, as<TypeConstraintOpenType>(t));
    case TypeClass::AsnTypeType: return decodeAsnTypeType(v, as<AsnTypeType>(t));
    case TypeClass::ExtensionType: return decodeExtensionType(v, as<ExtensionType>(t));
    case TypeClass::ConstraintType: return decodeConstraintType(v, as<ConstraintType>(t));
  }
  return Error();
}

namespace {

// A null object: it has no state and ignores its arguments, so code that holds a `Coding`
// reference can call it without first asking whether a real one is present.
class NoCoding final : public Coding {
 public:
  // Empty octets accompany the error, so a caller has to test the error and not the length of the
  // result.
  Result<OctetString> encode(std::uint8_t, const Value&, const AsnType&) const override { return {{}, none()}; }
  // The bool result has no room for an error, so the refusal shows up as "does not encode as these
  // octets".
  bool encodesAs(std::uint8_t, const Value&, const AsnType&, std::span<const std::uint8_t>) const override {
    return false;
  }
  Error decode(std::uint8_t, std::span<const std::uint8_t>, Value&, const AsnType&) const override { return none(); }
  Error decodeContents(std::uint8_t, std::span<const std::uint8_t>, Value&, const AsnType&) const override {
    return none();
  }

 private:
  static Error none() { return Error("no codec for whole values here"); }
};

}  // namespace

// The function-local static is built on the first call, which C++ guarantees to happen once even
// with several threads, and it lives until the program ends. Callers may therefore keep the
// reference, and they all share the one object.
const Coding& noCoding() {
  static const NoCoding none;
  return none;
}

}  // namespace tessel
