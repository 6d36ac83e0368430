// JER of open types, CONTAINING, and Wrapper values.
//
// An open type whose actual type is known is written as a value of that
// type; one whose type cannot be found travels as the hex string of the
// octets kept for it. A CONTAINING value is written as a value of the
// contained type (JSON has no octets to carry an encoding in); a value held
// as octets, the contents undecoded, is written as their hex string and read
// back the same way. A Wrapper is never spliced in as it is: its capture,
// made under whatever rules, is decoded and its value written as JSON.
#include <utility>

#include "runtime/model/descriptors.hpp"
#include "runtime/base/format.hpp"
#include "runtime/codec/jer/jer_codec.hpp"
#include "runtime/codec/text.hpp"
#include "runtime/model/open.hpp"
#include "runtime/model/shapes.hpp"
#include "runtime/model/tagged.hpp"
#include "runtime/model/values.hpp"
#include "runtime/model/wrapper.hpp"

namespace tessel {

namespace {

Error emptyContaining() { return Error("Empty open type constraint"); }

}  // namespace

// ---------------------------------------------------------------------------
// Open types constrained by a table

Error JerCodec::encodeTableConstraintOpenType(const Value& value, const TableConstraintOpenType& type) {
  if (Error err = enter()) return err;
  ScopeExit done([this] { leave(); });
  Result<OpenTypeToWrite> out = openTypeToWrite(value, type, stack, coding());
  if (out.error) return out.error;
  if (out.value.value) return encode(*out.value.value, out.value.actual.get());
  return encodeOctets(*out.value.raw);
}

Error JerCodec::decodeTableConstraintOpenType(Value& target, const TableConstraintOpenType& type) {
  if (Error err = enter()) return err;
  ScopeExit done([this] { leave(); });
  Result<OpenTypeToRead> in = openTypeToRead(target, type, stack, coding());
  if (in.error) return in.error;
  if (in.value.field) return decode(*in.value.field, in.value.actual.get());
  // No actual type: the octets kept for the value, as hex.
  auto octets = decodeHexString();
  if (octets.error) return octets.error;
  return storeOpenOctets(target, type.rawIndex(), octets.value);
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
  // A wrapper a host filled without rules or type holds JER text.
  Result<std::uint8_t> rules = wrapperCaptureRules(wrapper, JER);
  if (rules.error) return rules.error;
  Result<DynamicValue> v = wrapperCapturedValue(wrapper, type, containing, rules.value, coding());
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
  JerCodec writer(scratch, stack, false, coding());
  writer.inheritDepth(*this);
  if (Error err = writer.encode(v.value.value, meta.get())) return err;
  wrapperSetRawBytes(wrapper, OctetString(scratch.data(), scratch.data() + scratch.Position));
  return {};
}

}  // namespace tessel
