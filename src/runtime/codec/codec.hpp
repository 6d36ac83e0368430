// The internal interface that every codec fulfils: `encode`/`decode` of one
// value, and one encode and one decode operation per descriptor class; and
// CodecFamilies, the base of the codecs, which passes the classes that the
// rules code alike to one entry of the codec for each family.
#pragma once

#include "runtime/model/coding.hpp"
#include "runtime/model/descriptors.hpp"
#include "runtime/base/stack.hpp"
#include "tessel/error.hpp"
#include "tessel/value.hpp"

namespace tessel {

// How deeply structured values (records, choices, lists, open types) may nest
// while one value is coded. Input that nests deeper fails with a depth error
// instead of exhausting the stack.
inline constexpr int kMaxNestingDepth = 256;

// The per-class operations: (short name, descriptor class).
#define TESSEL_CODEC_PAIRS(X)                          \
  X(AsnTypeType, AsnTypeType)                          \
  X(BMPString, BMPStringType)                          \
  X(BitString, BitStringType)                          \
  X(Boolean, BooleanType)                              \
  X(CharacterString, CharacterStringType)              \
  X(Choice, ChoiceType)                                \
  X(Enumerated, EnumeratedType)                        \
  X(Explicit, ExplicitType)                            \
  X(ExtensionType, ExtensionType)                      \
  X(GeneralString, GeneralStringType)                  \
  X(GeneralizedTime, GeneralizedTimeType)              \
  X(GraphicString, GraphicStringType)                  \
  X(IA5String, IA5StringType)                          \
  X(Implicit, ImplicitType)                            \
  X(Integer, IntegerType)                              \
  X(Null, NullType)                                    \
  X(NumericString, NumericStringType)                  \
  X(ObjectDescriptor, ObjectDescriptorType)            \
  X(ObjectIdentifier, ObjectIdentifierType)            \
  X(OctetString, OctetStringType)                      \
  X(PrintableString, PrintableStringType)              \
  X(Real, RealType)                                    \
  X(Reference, ReferencedType)                         \
  X(RelativeOid, RelativeOidType)                      \
  X(Sequence, SequenceType)                            \
  X(SequenceOf, SequenceOfType)                        \
  X(Set, SetType)                                      \
  X(SetOf, SetOfType)                                  \
  X(TableConstraintFixType, TableConstraintFixType)    \
  X(TableConstraintOpenType, TableConstraintOpenType)  \
  X(TeletexString, TeletexStringType)                  \
  X(TypeConstraintOpenType, TypeConstraintOpenType)    \
  X(UTCTime, UTCTimeType)                              \
  X(UTF8String, UTF8StringType)                        \
  X(UniversalString, UniversalStringType)              \
  X(VideotexString, VideotexStringType)                \
  X(VisibleString, VisibleStringType)

class Codec {
 public:
  Codec(TraceStack* stack, bool verbose, const Coding& coding)
      : stack(stack), verbose(verbose), tracer(stack, verbose), coding_(&coding) {}
  virtual ~Codec() = default;
  Codec(const Codec&) = delete;
  Codec& operator=(const Codec&) = delete;

  // The name of the codec's rules, for messages ("PER", "BER", ...).
  virtual const char* name() const = 0;

  virtual Error encode(const Value& value, const AsnType* type) = 0;
  virtual Error decode(Value& target, const AsnType* type) = 0;
  // encode and decode for a whole value, the entry of one call: a codec may
  // take a quicker way there.
  virtual Error encodeRoot(const Value& value, const AsnType* type) { return encode(value, type); }
  virtual Error decodeRoot(Value& target, const AsnType* type) { return decode(target, type); }

  // By default, a class cannot be coded: the operation says so.
#define TESSEL_DECLARE_PAIR(Short, Cls)                      \
  virtual Error encode##Short(const Value& value, const Cls& type); \
  virtual Error decode##Short(Value& target, const Cls& type);
  TESSEL_CODEC_PAIRS(TESSEL_DECLARE_PAIR)
#undef TESSEL_DECLARE_PAIR

  // A nested codec (extension additions, open types) starts at the nesting
  // depth of the codec that runs it, so nesting through nested codecs stays
  // bounded as well.
  void inheritDepth(const Codec& outer) { depth_ = outer.depth_; }

  // Whole values under any rules, where a value needs them: defaults and
  // table selectors compared by their encoding, captures of other rules.
  const Coding& coding() const { return *coding_; }

  TraceStack* stack;  // the call's trace stack, shared with nested codecs
  bool verbose;
  // Whether a quiet call takes its rules' quick coder first (PER and the BER
  // family have one); off, every value takes the full codec. Both end alike:
  // the switch is there to compare them.
  bool quick = true;
  FieldTracer tracer;

  // Depth accounting for structured values: enter() fails once the nesting
  // limit is reached; every successful enter() is paired with leave().
  Error enter() {
    if (depth_ >= kMaxNestingDepth) [[unlikely]]
      return tooDeep();
    ++depth_;
    return Error();
  }
  void leave() { --depth_; }
  // enter() for a structured value that also stands on the trace stack until
  // the matching leaveValue().
  Error enterValue(const Value& value, const AsnType& type) {
    if (depth_ >= kMaxNestingDepth) [[unlikely]]
      return tooDeep();
    ++depth_;
    if (stack) stack->push(value, &type);
    return Error();
  }
  void leaveValue() {
    if (stack) stack->pop();
    leave();
  }

 protected:
  // "<codec> codec cannot encode <class>" and "... cannot decode ...".
  [[gnu::cold]] Error cannotEncode(const AsnType& type) const;
  [[gnu::cold]] Error cannotDecode(const AsnType& type) const;
  // Calls the per-class operation for the descriptor's class. Classes the
  // codec does not know code nothing and report no error.
  Error dispatchEncode(const Value& value, const AsnType& type);
  Error dispatchDecode(Value& target, const AsnType& type);
  // The metadata pseudo-class of constraints; only PER codes it.
  virtual Error encodeConstraintType(const Value& value, const ConstraintType& type);
  virtual Error decodeConstraintType(Value& target, const ConstraintType& type);

 private:
  [[gnu::cold]] static Error tooDeep();
  const Coding* coding_;
  int depth_ = 0;
};

// Declares the encode and decode operation of one class as overrides, in a
// codec that codes the class its own way.
#define TESSEL_CODEC_OVERRIDE(Short, Cls)                            \
  Error encode##Short(const Value& value, const Cls& type) override; \
  Error decode##Short(Value& target, const Cls& type) override;

// Declares the entries of the object identifier, time, string, composite and
// list families (CodecFamilies), in a codec that codes all of them.
#define TESSEL_CODEC_FAMILY_ENTRIES                                     \
  Error encodeObjectId(const Value& value, const Descriptor& type);     \
  Error decodeObjectId(Value& target, const Descriptor& type);          \
  Error encodeTime(const Value& value, const Descriptor& type);         \
  Error decodeTime(Value& target, const Descriptor& type);              \
  Error encodeString(const Value& value, const Descriptor& type);       \
  Error decodeString(Value& target, const Descriptor& type);            \
  Error encodeComposite(const Value& value, const CompositeType& type); \
  Error decodeComposite(Value& target, const CompositeType& type);      \
  Error encodeList(const Value& value, const ListType& type);           \
  Error decodeList(Value& target, const ListType& type);

// The classes of no family (CodecFamilies): every codec codes them its own
// way and declares them as TESSEL_CODEC_OWN_PAIRS(TESSEL_CODEC_OVERRIDE).
#define TESSEL_CODEC_OWN_PAIRS(X)                      \
  X(Boolean, BooleanType)                              \
  X(Null, NullType)                                    \
  X(Integer, IntegerType)                              \
  X(Enumerated, EnumeratedType)                        \
  X(Real, RealType)                                    \
  X(BitString, BitStringType)                          \
  X(OctetString, OctetStringType)                      \
  X(Choice, ChoiceType)                                \
  X(TableConstraintOpenType, TableConstraintOpenType)  \
  X(TypeConstraintOpenType, TypeConstraintOpenType)

// The base of a codec class Self (final): the per-class operations of the
// families of classes that the rules code alike, each passed to one entry of
// Self. Self is final and the entries are found in it at compile time, so a
// value still costs the one virtual call of the class dispatch. Self declares
// the entries of the families it codes, hiding the defaults below, and
// overrides any per-class operation its rules code differently:
//
//   IMPLICIT and EXPLICIT tags and type references: the value as the type
//   below, through encodeUnderlying/decodeUnderlying (by default encode and
//   decode of that type); a link that leads to no type is an error.
//
//   The restricted character strings, and CHARACTER STRING and
//   ObjectDescriptor, which the rules code as one of them: encodeString/
//   decodeString. The known-multiplier ones (NumericString, PrintableString,
//   VisibleString, IA5String, BMPString, UniversalString) go through
//   encodeKnownMultiplierString/decodeKnownMultiplierString first, by
//   default the string entry.
//
//   OBJECT IDENTIFIER and RELATIVE-OID: encodeObjectId/decodeObjectId (the
//   class tells which).
//
//   UTCTime and GeneralizedTime: encodeTime/decodeTime (the class tells the
//   format: formatTime, parseTime).
//
//   SEQUENCE and SET: encodeComposite/decodeComposite.
//
//   SEQUENCE OF and SET OF: encodeList/decodeList.
//
//   The metadata meta-types (AsnTypeType, ExtensionType), which only PER's
//   metadata coding gives octets: nothing is written or read.
//
// And a field whose value a table constraint fixes: the value of the actual
// type (through encodeUnderlying/decodeUnderlying), checked against the
// table; a field without an actual type is an error.
template <class Self>
class CodecFamilies : public Codec {
 public:
  using Codec::Codec;

  // One class of a family: its value and type go to the family's entry.
#define TESSEL_FAMILY_CLASS(Short, Cls, Entry)                                                                 \
  Error encode##Short(const Value& value, const Cls& type) override { return self().encode##Entry(value, type); } \
  Error decode##Short(Value& target, const Cls& type) override { return self().decode##Entry(target, type); }
  TESSEL_FAMILY_CLASS(Implicit, ImplicitType, Link)
  TESSEL_FAMILY_CLASS(Explicit, ExplicitType, Link)
  TESSEL_FAMILY_CLASS(Reference, ReferencedType, Link)
  TESSEL_FAMILY_CLASS(NumericString, NumericStringType, KnownMultiplierString)
  TESSEL_FAMILY_CLASS(PrintableString, PrintableStringType, KnownMultiplierString)
  TESSEL_FAMILY_CLASS(VisibleString, VisibleStringType, KnownMultiplierString)
  TESSEL_FAMILY_CLASS(IA5String, IA5StringType, KnownMultiplierString)
  TESSEL_FAMILY_CLASS(BMPString, BMPStringType, KnownMultiplierString)
  TESSEL_FAMILY_CLASS(UniversalString, UniversalStringType, KnownMultiplierString)
  TESSEL_FAMILY_CLASS(TeletexString, TeletexStringType, String)
  TESSEL_FAMILY_CLASS(VideotexString, VideotexStringType, String)
  TESSEL_FAMILY_CLASS(GraphicString, GraphicStringType, String)
  TESSEL_FAMILY_CLASS(GeneralString, GeneralStringType, String)
  TESSEL_FAMILY_CLASS(UTF8String, UTF8StringType, String)
  TESSEL_FAMILY_CLASS(CharacterString, CharacterStringType, String)
  TESSEL_FAMILY_CLASS(ObjectDescriptor, ObjectDescriptorType, String)
  TESSEL_FAMILY_CLASS(ObjectIdentifier, ObjectIdentifierType, ObjectId)
  TESSEL_FAMILY_CLASS(RelativeOid, RelativeOidType, ObjectId)
  TESSEL_FAMILY_CLASS(UTCTime, UTCTimeType, Time)
  TESSEL_FAMILY_CLASS(GeneralizedTime, GeneralizedTimeType, Time)
  TESSEL_FAMILY_CLASS(Sequence, SequenceType, Composite)
  TESSEL_FAMILY_CLASS(Set, SetType, Composite)
  TESSEL_FAMILY_CLASS(SequenceOf, SequenceOfType, List)
  TESSEL_FAMILY_CLASS(SetOf, SetOfType, List)
#undef TESSEL_FAMILY_CLASS

  Error encodeTableConstraintFixType(const Value& value, const TableConstraintFixType& type) override {
    if (!type.ActualType) return noActualType();
    if (Error err = validateFixedValue(type, stack, value, coding())) return err;
    return self().encodeUnderlying(value, *type.ActualType);
  }
  Error decodeTableConstraintFixType(Value& target, const TableConstraintFixType& type) override {
    if (!type.ActualType) return noActualType();
    if (Error err = self().decodeUnderlying(target, *type.ActualType)) return err;
    return validateDecodedFixedValue(type, stack, target, coding());
  }

  Error encodeAsnTypeType(const Value&, const AsnTypeType&) override { return {}; }
  Error decodeAsnTypeType(Value&, const AsnTypeType&) override { return {}; }
  Error encodeExtensionType(const Value&, const ExtensionType&) override { return {}; }
  Error decodeExtensionType(Value&, const ExtensionType&) override { return {}; }

  // The default entries.
  Error encodeUnderlying(const Value& value, const AsnType& underlying) { return self().encode(value, &underlying); }
  Error decodeUnderlying(Value& target, const AsnType& underlying) { return self().decode(target, &underlying); }
  Error encodeKnownMultiplierString(const Value& value, const KnownMultiplierStringType& type) {
    return self().encodeString(value, type);
  }
  Error decodeKnownMultiplierString(Value& target, const KnownMultiplierStringType& type) {
    return self().decodeString(target, type);
  }
  Error encodeString(const Value&, const Descriptor& type) { return cannotEncode(type); }
  Error decodeString(Value&, const Descriptor& type) { return cannotDecode(type); }
  Error encodeObjectId(const Value&, const Descriptor& type) { return cannotEncode(type); }
  Error decodeObjectId(Value&, const Descriptor& type) { return cannotDecode(type); }
  Error encodeTime(const Value&, const Descriptor& type) { return cannotEncode(type); }
  Error decodeTime(Value&, const Descriptor& type) { return cannotDecode(type); }
  Error encodeComposite(const Value&, const CompositeType& type) { return cannotEncode(type); }
  Error decodeComposite(Value&, const CompositeType& type) { return cannotDecode(type); }
  Error encodeList(const Value&, const ListType& type) { return cannotEncode(type); }
  Error decodeList(Value&, const ListType& type) { return cannotDecode(type); }

 private:
  Self& self() { return static_cast<Self&>(*this); }
  [[gnu::cold]] static Error noActualType() { return Error("TableConstraintFixType has no actual type"); }
  // A tag or reference: the type it leads to, or the error of a broken link.
  template <class Link>
  Error encodeLink(const Value& value, const Link& type) {
    return throughLink(type, [&](const AsnType& under) { return self().encodeUnderlying(value, under); });
  }
  template <class Link>
  Error decodeLink(Value& target, const Link& type) {
    return throughLink(type, [&](const AsnType& under) { return self().decodeUnderlying(target, under); });
  }
};

// The coding of a codec that reads or writes tags and lengths only and never
// a whole value: every call fails.
const Coding& noCoding();

// A structured value standing at its nesting level (and on the trace stack)
// for as long as this object lives, when entering succeeded; for code that
// reports failure without an error value.
class ValueLevel {
 public:
  ValueLevel(Codec& c, const Value& v, const AsnType& type) : c_(c), ok_(!c.enterValue(v, type)) {}
  ~ValueLevel() {
    if (ok_) c_.leaveValue();
  }
  ValueLevel(const ValueLevel&) = delete;
  ValueLevel& operator=(const ValueLevel&) = delete;
  explicit operator bool() const { return ok_; }

 private:
  Codec& c_;
  bool ok_;
};

}  // namespace tessel
