// Wrapper values: reading and storing their fields, and turning a capture
// back into a value.
#include "runtime/model/wrapper.hpp"

#include "runtime/model/descriptors.hpp"
#include "runtime/base/format.hpp"
#include "runtime/model/tagged.hpp"
#include "runtime/model/values.hpp"
#include "tessel/buffer.hpp"

namespace tessel {

// Only the descriptor's own weak reference can show whether some shared pointer owns it, so the
// result shares that owner's count when there is one. The cast drops const because TypePtr points
// to a mutable type.
TypePtr sharedType(const AsnType& type) {
  auto* t = const_cast<AsnType*>(&type);
  if (const Descriptor* d = descriptorOf(t))
    if (std::shared_ptr<const Descriptor> owner = d->weak_from_this().lock())
      return TypePtr(std::const_pointer_cast<Descriptor>(owner), t);
  // The aliasing constructor over an empty TypePtr gives a pointer that is not null but has no
  // owner. get() works as usual, yet the caller has to keep the type alive for as long as the
  // result is used.
  return TypePtr(TypePtr(), t);
}

namespace {
bool isWrapperShape(const Shape* s) { return s && s->named == Named::Wrapper; }
// Looks at the static shape only, so a null pointer to a wrapper counts too. Callers that read
// must test Elem() themselves.
bool isWrapperPointer(const Value& v) {
  return v.IsValid() && v.kind() == Kind::Pointer && v.named() == Named::None && isWrapperShape(v.shape()->elem);
}
}  // namespace

Wrapper* wrapperTarget(Value& v) {
  if (!v.IsValid()) return nullptr;
  if (v.named() == Named::Wrapper) return &v.AsWrapper();
  if (isWrapperPointer(v)) {
    // An existing target is reused and only a null pointer gets a new one, so setting rules, type
    // and octets one after another through the same pointer fills one record.
    Value* t = v.Elem();
    return &(t ? *t : v.New()).AsWrapper();
  }
  return nullptr;
}

const Wrapper* wrapperOf(const Value& v) {
  if (!v.IsValid()) return nullptr;
  if (v.named() == Named::Wrapper) return &v.AsWrapper();
  // Reading does not allocate: a null pointer to a wrapper gives null here, where wrapperTarget
  // would create the record.
  if (isWrapperPointer(v) && v.Elem()) return &v.Elem()->AsWrapper();
  return nullptr;
}

// Does nothing when v is no wrapper, like the other two setters, so callers need not test the
// shape first.
void wrapperRules(Value& v, std::uint8_t code) {
  if (Wrapper* w = wrapperTarget(v)) w->Rules = code;
}

// A wrapper without recorded rules gives 0, which is different from nullopt for a value that is no
// wrapper.
std::optional<std::uint64_t> wrapperRulesGet(const Value& v) {
  if (const Wrapper* w = wrapperOf(v)) return w->Rules;
  return std::nullopt;
}

void wrapperMeta(Value& v, TypePtr type) {
  if (Wrapper* w = wrapperTarget(v)) w->Meta = std::move(type);
}

const AsnType* wrapperMetaType(const Value& v) {
  const Wrapper* w = wrapperOf(v);
  // A host may have put a type of its own there; only the library's count.
  return w && nativeDescriptor(w->Meta.get()) ? w->Meta.get() : nullptr;
}

const OctetString* wrapperRawBytes(const Value& v) {
  const Wrapper* w = wrapperOf(v);
  return w ? &w->Raw : nullptr;
}

void wrapperSetRawBytes(Value& v, OctetString octets) {
  if (Wrapper* w = wrapperTarget(v)) w->Raw = std::move(octets);
}

bool berCaptureKeepsIdentifier(const AsnType& type) {
  // Through references only: a tag of its own (IMPLICIT or EXPLICIT) fixes
  // the identifier whatever the value.
  const AsnType* t = &type;
  // The step limit ends the walk when references form a cycle; such a type, like a reference
  // linked to nothing, gives false.
  for (int steps = 0; t && steps < 4096; ++steps) {
    const Descriptor* d = descriptorOf(t);
    if (!d) return false;
    if (d->Class() == TypeClass::Choice || d->Class() == TypeClass::TableConstraintOpen) return true;
    if (d->Class() != TypeClass::Reference) return false;
    t = static_cast<const ReferencedType*>(d)->UnderlyingType;
  }
  return false;
}

Result<DynamicValue> decodeRawValue(const OctetString& octets, std::uint8_t code, const AsnType& type,
                                    const Coding& coding) {
  // Code 0 is tested before the general check so that a capture without recorded rules gets its
  // own message.
  if (code == 0) return {{}, Error("wrapper has no recorded encoding rules")};
  if (!IsRulesCode(code)) return {{}, Error("Unknown encoding rules", ErrorKind::UnknownRules)};
  Result<DynamicValue> dyn = build(&type);
  if (dyn.error) return dyn;
  // On failure only the error is returned; the partly filled value is dropped.
  if (Error err = coding.decode(code, octets, dyn.value.value, type)) return {{}, err};
  return dyn;
}

Result<DynamicValue> wrapperDecodedValue(const Value& wrapper, const AsnType& type, const Coding& coding) {
  const OctetString* raw = wrapperRawBytes(wrapper);
  const std::optional<std::uint64_t> rules = wrapperRulesGet(wrapper);
  // A value that is no wrapper becomes empty octets with code 0, which decodeRawValue turns into
  // an error.
  return decodeRawValue(raw ? *raw : OctetString{}, static_cast<std::uint8_t>(rules.value_or(0)), type, coding);
}

Result<DynamicValue> wrapperTaglessDecodedValue(const Value& wrapper, const AsnType& type, const Coding& coding) {
  const OctetString* raw = wrapperRawBytes(wrapper);
  if (!raw || raw->empty()) return {{}, Error("wrapper has no captured bytes")};
  const auto code = static_cast<std::uint8_t>(wrapperRulesGet(wrapper).value_or(0));
  if (!IsRulesCode(code)) return {{}, Error("Unknown encoding rules", ErrorKind::UnknownRules)};
  Result<DynamicValue> dyn = build(&type);
  if (dyn.error) return dyn;
  // INTEGER 5 is captured as 01 05 and read by decodeContents, while the same value inside an
  // untagged CHOICE is captured as 02 01 05 and needs the full decode to pick the alternative.
  const Error err = berCaptureKeepsIdentifier(type) ? coding.decode(code, *raw, dyn.value.value, type)
                                                    : coding.decodeContents(code, *raw, dyn.value.value, type);
  if (err) return {{}, err};
  return dyn;
}

Result<DynamicValue> berContainingValue(const Value& wrapper, const TypeConstraintOpenType& c, const Coding& coding) {
  // Without a ContainingType the carrier is an OCTET STRING. An INTEGER 5 inside one is captured
  // as 03 02 01 05: this first decode strips the length 03, and the second decode reads 02 01 05
  // as a complete element.
  const TypePtr carrier = c.ContainingType ? c.ContainingType : predefined::OCTET_STRING();
  Result<DynamicValue> outer = wrapperTaglessDecodedValue(wrapper, *carrier, coding);
  if (outer.error) return outer;
  const Value& s = outer.value.value;
  const OctetString contents =
      s.named() == Named::BitString ? s.AsBitString().Bytes : getRawData(s, 0).value_or(OctetString{});
  const auto rules = static_cast<std::uint8_t>(wrapperRulesGet(wrapper).value_or(BER));
  if (!IsRulesCode(rules)) return {{}, Error("Unknown encoding rules", ErrorKind::UnknownRules)};
  Result<DynamicValue> inner = build(c.ContainedType.get());
  if (inner.error) return inner;
  if (Error err = coding.decode(rules, contents, inner.value.value, *c.ContainedType)) return {{}, err};
  return inner;
}

Result<std::uint8_t> wrapperCaptureRules(const Value& wrapper, std::uint8_t own) {
  const OctetString* raw = wrapperRawBytes(wrapper);
  if (!raw || raw->empty()) return {0, Error("wrapper has no captured bytes")};
  std::uint64_t rules = wrapperRulesGet(wrapper).value_or(0);
  // A recorded type with rules 0 does not fall back to `own`; the 0 goes on to the check below.
  if (rules == 0 && !wrapperMetaType(wrapper)) rules = own;
  // The width is tested before the cast, since 0x101 cut to eight bits would pass for code 1.
  if (rules > 0xFF || !IsRulesCode(static_cast<std::uint8_t>(rules)))
    return {0, errorf("wrapper captured under unknown encoding rules %d", rules)};
  return {static_cast<std::uint8_t>(rules), {}};
}

Result<DynamicValue> wrapperCapturedValue(const Value& wrapper, const AsnType& type,
                                          const TypeConstraintOpenType* containing, std::uint8_t rules,
                                          const Coding& coding) {
  const AsnType* meta = wrapperMetaType(wrapper);
  const AsnType& as = meta ? *meta : containing ? *containing->ContainedType : type;
  // Relies on the BER, CER and DER codes being the lowest: captures under higher codes are decoded
  // whole, without the identifier handling below.
  if (rules > DER) return wrapperDecodedValue(wrapper, as, coding);
  if (containing) return berContainingValue(wrapper, *containing, coding);
  return wrapperTaglessDecodedValue(wrapper, as, coding);
}

}  // namespace tessel
