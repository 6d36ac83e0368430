// JER of open types, CONTAINING, fields fixed by a table, and Wrapper values.
//
// An open type whose actual type is known is written as a value of that
// type; one whose type cannot be found travels as the hex string of the
// octets kept for it. A CONTAINING value is written as a value of the
// contained type (JSON has no octets to carry an encoding in); a value held
// as octets, the contents undecoded, is written as their hex string and read
// back the same way. A Wrapper is never spliced in as it is: its capture,
// made under whatever rules, is decoded and its value written as JSON.
#include <utility>

#include "runtime/codec.hpp"
#include "runtime/descriptors.hpp"
#include "runtime/format.hpp"
#include "runtime/jer/jer_codec.hpp"
#include "runtime/jer/text.hpp"
#include "runtime/open.hpp"
#include "runtime/shapes.hpp"
#include "runtime/tagged.hpp"
#include "runtime/values.hpp"
#include "runtime/wrapper.hpp"

namespace tessel {

namespace {

const Descriptor* realDescriptor(const AsnType* t) { return descriptorOf(realType(t)); }

// The CONTAINING descriptor behind tags and references, or nullptr.
const TypeConstraintOpenType* containingOf(const AsnType& type) {
  const Descriptor* d = realDescriptor(&type);
  return d && d->Class() == TypeClass::TypeConstraintOpen ? static_cast<const TypeConstraintOpenType*>(d)
                                                          : nullptr;
}

// Contained types whose values a host keeps as octets in any case; for every
// other contained type an octets value stands for the contents undecoded.
bool containedIsOctets(const AsnType* contained) {
  const Descriptor* d = realDescriptor(contained);
  return d && (d->Class() == TypeClass::OctetString || d->Class() == TypeClass::TypeConstraintOpen);
}

Error emptyContaining() { return Error("Empty open type constraint"); }

Error storeRaw(Value& target, std::size_t i, const OctetString& octets) {
  setRawData(target, i, octets);
  if (getRawData(target, i)) return {};
  return errorf("cannot keep the octets of an open type in a value of shape %s", target.TypeName());
}

// The contained value of a BER capture of a CONTAINING string: the capture
// is the string's length and contents, and the contents are the complete
// element of the contained value under the same rules.
Result<DynamicValue> berContainedValue(const Value& wrapper, const TypeConstraintOpenType& c) {
  const TypePtr carrier = c.ContainingType ? c.ContainingType : predefined::OCTET_STRING();
  Result<DynamicValue> outer = wrapperTaglessDecodedValue(wrapper, *carrier);
  if (outer.error) return outer;
  const Value& s = outer.value.value;
  const OctetString contents =
      s.named() == Named::BitString ? s.AsBitString().Bytes : getRawData(s, 0).value_or(OctetString{});
  const auto rules = static_cast<std::uint8_t>(wrapperRulesGet(wrapper).value_or(BER));
  Result<std::unique_ptr<Buffer>> buf = WrapBuffer(contents.data(), contents.size(), rules);
  if (buf.error) return {{}, buf.error};
  Result<DynamicValue> inner = build(c.ContainedType.get());
  if (inner.error) return inner;
  if (Error err = DecodeValue(*buf.value, inner.value.value, *c.ContainedType)) return {{}, err};
  return inner;
}

}  // namespace

// ---------------------------------------------------------------------------
// Fields fixed by a table constraint

Error JerCodec::encodeTableConstraintFixType(const Value& value, const TableConstraintFixType& type) {
  if (!type.ActualType) return Error("TableConstraintFixType has no actual type");
  const TraceStack empty;
  if (Error err = type.ValidateValue(stack ? *stack : empty, value)) return err;
  return encode(value, type.ActualType.get());
}

Error JerCodec::decodeTableConstraintFixType(Value& target, const TableConstraintFixType& type) {
  if (!type.ActualType) return Error("TableConstraintFixType has no actual type");
  if (Error err = decode(target, type.ActualType.get())) return err;
  const Value* v = &target;
  while (v->kind() == Kind::Pointer && v->named() == Named::None && v->Elem()) v = v->Elem();
  const TraceStack empty;
  return type.ValidateValue(stack ? *stack : empty, *v);
}

// ---------------------------------------------------------------------------
// Open types constrained by a table

Error JerCodec::encodeTableConstraintOpenType(const Value& value, const TableConstraintOpenType& type) {
  if (Error err = enter()) return err;
  ScopeExit done([this] { leave(); });
  if (!type.hasTable()) {
    std::optional<OctetString> raw = getRawData(value, 0);
    if (!raw) return errorf("open type value of shape %s holds no octets", value.TypeName());
    return encodeOctets(*raw);
  }
  const TraceStack empty;
  Result<ResolvedOpenType> r = type.ResolveActualType(stack ? *stack : empty);
  if (r.error) return r.error;
  const std::optional<OctetString> raw = getRawData(value, type.rawIndex());
  if (const AsnType* actual = r.value.type.get()) {
    const Value* v = nullptr;
    const auto i = static_cast<std::size_t>(r.value.index);
    if (value.kind() == Kind::Struct && i < value.NumFields())
      v = &getField(value, i);
    else if (value.kind() == Kind::Interface && !raw)
      v = value.Elem();
    if (v && v->IsValid()) return encode(*v, actual);
    if (!raw) return errorf("open type has no value for its actual type (field %d)", r.value.index);
  }
  if (!raw) return noSuchInformationObject();
  return encodeOctets(*raw);
}

Error JerCodec::decodeTableConstraintOpenType(Value& target, const TableConstraintOpenType& type) {
  if (Error err = enter()) return err;
  ScopeExit done([this] { leave(); });
  if (type.hasTable()) {
    const TraceStack empty;
    Result<ResolvedOpenType> r = type.ResolveActualType(stack ? *stack : empty);
    if (r.error) return r.error;
    const auto i = static_cast<std::size_t>(r.value.index);
    if (r.value.type && target.kind() == Kind::Struct && i < target.NumFields())
      return decode(createField(target, i), r.value.type.get());
  }
  // No actual type: the octets kept for the value, as hex.
  auto octets = decodeHexString();
  if (octets.error) return octets.error;
  return storeRaw(target, type.rawIndex(), octets.value);
}

// ---------------------------------------------------------------------------
// CONTAINING

Error JerCodec::encodeTypeConstraintOpenType(const Value& value, const TypeConstraintOpenType& type) {
  if (Error err = enter()) return err;
  ScopeExit done([this] { leave(); });
  const bool octets = isOctets(value);
  if (octets && (!type.ContainedType || !containedIsOctets(type.ContainedType.get())))
    return encodeOctets(getRawData(value, 0).value_or(OctetString{}));
  if (!type.ContainedType) return emptyContaining();
  return encode(value, type.ContainedType.get());
}

Error JerCodec::decodeTypeConstraintOpenType(Value& target, const TypeConstraintOpenType& type) {
  if (Error err = enter()) return err;
  ScopeExit done([this] { leave(); });
  // A target that keeps the contents as octets takes them from a hex string.
  if (!type.ContainedType || (isOctets(target) && !containedIsOctets(type.ContainedType.get()))) {
    auto octets = decodeHexString();
    if (octets.error) return octets.error;
    return jer::storeOctets(target, std::move(octets.value));
  }
  return decode(target, type.ContainedType.get());
}

// ---------------------------------------------------------------------------
// Wrappers

Error JerCodec::encodeWrapper(const Value& wrapper, const AsnType& type) {
  const TypeConstraintOpenType* containing = containingOf(type);
  if (containing && !containing->ContainedType) return emptyContaining();
  const OctetString* raw = wrapperRawBytes(wrapper);
  if (!raw || raw->empty()) return Error("wrapper has no captured bytes");
  const AsnType* meta = wrapperMetaType(wrapper);
  std::uint64_t rules = wrapperRulesGet(wrapper).value_or(0);
  // A wrapper a host filled without rules or type holds JER text.
  if (rules == 0 && !meta) rules = JER;
  if (rules > 0xFF || !IsRulesCode(static_cast<std::uint8_t>(rules)))
    return errorf("wrapper captured under unknown encoding rules %d", rules);
  const AsnType& as = meta ? *meta : containing ? *containing->ContainedType : type;
  Result<DynamicValue> v = containing && rules <= DER ? berContainedValue(wrapper, *containing)
                           : rules <= DER             ? wrapperTaglessDecodedValue(wrapper, as)
                                                      : wrapperDecodedValue(wrapper, as);
  if (v.error) return v.error;
  return dispatchEncode(v.value.value, type);
}

Error JerCodec::decodeWrapper(Value& wrapper, const AsnType& type) {
  const TypeConstraintOpenType* containing = containingOf(type);
  if (containing && !containing->ContainedType) return emptyContaining();
  const TypePtr meta = containing ? containing->ContainedType : sharedType(type);
  wrapperRules(wrapper, JER);
  wrapperMeta(wrapper, meta);
  // The capture is the value's JER as this codec writes it: the text is
  // decoded as a value of the type, then written again.
  Result<DynamicValue> v = build(meta.get());
  if (v.error) return v.error;
  if (Error err = decodeNode(*current, v.value.value, meta.get())) return err;
  ByteBuffer scratch(64, JER);
  JerCodec writer(scratch, stack, false);
  writer.inheritDepth(*this);
  if (Error err = writer.encode(v.value.value, meta.get())) return err;
  wrapperSetRawBytes(wrapper, OctetString(scratch.data(), scratch.data() + scratch.Position));
  return {};
}

}  // namespace tessel
