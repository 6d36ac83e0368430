// OER open types, contents-constrained strings, table-fixed fields and
// wrappers.
//
// An open type is a length and the complete OER encoding of its value. A
// BIT STRING with a contents constraint is a BIT STRING: its length counts an
// unused-bits octet 00 before the contained encoding.
#include <utility>

#include "runtime/base/rules.hpp"
#include "runtime/model/descriptors.hpp"
#include "runtime/base/format.hpp"
#include "runtime/codec/oer/oer_codec.hpp"
#include "runtime/model/shapes.hpp"
#include "runtime/base/stack.hpp"
#include "runtime/model/tagged.hpp"
#include "runtime/model/values.hpp"
#include "runtime/model/wrapper.hpp"

namespace tessel {

namespace {

const Descriptor* realDescriptor(const AsnType* t) { return descriptorOf(realType(t)); }

bool isClass(const Descriptor* d, TypeClass c) { return d && d->Class() == c; }

Error storeRaw(Value& target, std::size_t i, std::span<const std::uint8_t> octets) {
  return storeOpenOctets(target, i, OctetString(octets.begin(), octets.end()));
}

// The octets of an open type read in full (in place, valid until the
// buffer changes).
Result<std::span<const std::uint8_t>> readOpen(OerCodec& c) {
  auto l = c.decodeLength();
  if (l.error) return {{}, l.error};
  return c.getContent(l.value);
}

Error writeOpenOctets(OerCodec& c, std::span<const std::uint8_t> octets) {
  if (Error e = c.encodeLength(octets.size())) return e;
  return c.putContent(octets);
}

bool bitContaining(const TypeConstraintOpenType& t) { return t.IsBitStringContaining(); }

}  // namespace

// ---------------------------------------------------------------------------
// Open types constrained by an information object table

Error OerCodec::encodeTableConstraintOpenType(const Value& value, const TableConstraintOpenType& type) {
  if (Error err = enter()) return err;
  ScopeExit done([this] { leave(); });
  if (type.hasTable()) {
    const TraceStack empty;
    Result<ResolvedOpenType> r = type.ResolveActualType(stack ? *stack : empty, coding());
    if (r.error) return r.error;
    if (r.value.type) {
      const auto i = static_cast<std::size_t>(r.value.index);
      if (value.kind() == Kind::Struct && i < value.NumFields()) {
        const Value& field = getField(value, i);
        if (field.IsValid()) {
          const AsnType* actual = r.value.type.get();
          return encodeOpen([&](OerCodec& c) { return c.encode(field, actual); });
        }
      }
    }
    std::optional<OctetString> raw = getRawData(value, type.rawIndex());
    if (!raw) return noSuchInformationObject();
    return writeOpenOctets(*this, *raw);
  }
  std::optional<OctetString> raw = getRawData(value, 0);
  if (!raw) return errorf("open type value of shape %s holds no octets", value.TypeName());
  return writeOpenOctets(*this, *raw);
}

Error OerCodec::decodeTableConstraintOpenType(Value& target, const TableConstraintOpenType& type) {
  if (Error err = enter()) return err;
  ScopeExit done([this] { leave(); });
  if (type.hasTable()) {
    const TraceStack empty;
    Result<ResolvedOpenType> r = type.ResolveActualType(stack ? *stack : empty, coding());
    const auto i = static_cast<std::size_t>(r.value.index);
    if (!r.error && r.value.type && target.kind() == Kind::Struct && i < target.NumFields()) {
      Value& field = createField(target, i);
      const AsnType* actual = r.value.type.get();
      return decodeOpen([&](OerCodec& c) { return c.decode(field, actual); });
    }
    // The octets come first: resolution may fail, but the input moves on.
    auto octets = readOpen(*this);
    if (octets.error) return octets.error;
    if (r.error) return r.error;
    return storeRaw(target, type.rawIndex(), octets.value);
  }
  auto octets = readOpen(*this);
  if (octets.error) return octets.error;
  return storeRaw(target, 0, octets.value);
}

// ---------------------------------------------------------------------------
// OCTET STRING and BIT STRING with a contents constraint

Error OerCodec::encodeTypeConstraintOpenType(const Value& value, const TypeConstraintOpenType& type) {
  if (Error err = enter()) return err;
  ScopeExit done([this] { leave(); });
  const bool bits = bitContaining(type);
  // Octets are the complete contained encoding, unless the contained type is
  // itself an OCTET STRING, whose value is octets too (as decoding leaves it).
  const bool containsOctets =
      type.ContainedType && isClass(realDescriptor(type.ContainedType.get()), TypeClass::OctetString);
  std::optional<OctetString> octets;
  if (isOctets(value) && !containsOctets) octets = getRawData(value, 0).value_or(OctetString{});
  else if (value.named() == Named::BitString) octets = value.AsBitString().Bytes;
  if (octets || !type.ContainedType) {
    if (!octets) return errorf("contents of shape %s cannot be written without a contained type", value.TypeName());
    if (!bits) return writeOpenOctets(*this, *octets);
    if (Error e = encodeLength(octets->size() + 1)) return e;
    startContent();
    Error e = buffer.putByte(0);
    if (!e) e = buffer.putBytes(*octets);
    endContent();
    return e;
  }
  const AsnType* contained = type.ContainedType.get();
  return encodeOpen([&](OerCodec& c) -> Error {
    if (bits)
      if (Error e = c.buffer.putByte(0)) return e;
    return c.encode(value, contained);
  });
}

Error OerCodec::decodeTypeConstraintOpenType(Value& target, const TypeConstraintOpenType& type) {
  if (Error err = enter()) return err;
  ScopeExit done([this] { leave(); });
  const bool bits = bitContaining(type);
  // A host that asks for octets gets them as they are, unless the contained
  // type is itself an OCTET STRING, whose value is octets too.
  const bool keepOctets =
      !type.ContainedType || target.kind() == Kind::Interface ||
      (isOctets(target) && !isClass(realDescriptor(type.ContainedType.get()), TypeClass::OctetString)) ||
      (target.named() == Named::BitString && bits);
  return decodeOpen([&](OerCodec& c) -> Error {
    if (bits) {
      auto u = c.buffer.getByte();
      if (u.error) return u.error;
      if (u.value != 0) return errorf("BIT STRING holding an encoding has %d unused bits", u.value);
    }
    if (keepOctets) {
      const std::span<const std::uint8_t> rest(c.buffer.data() + c.buffer.Position,
                                               static_cast<std::size_t>(c.buffer.Remaining()));
      c.buffer.Position = c.buffer.Limit;
      if (target.named() == Named::BitString) {
        target.AsBitString() = BitString{OctetString(rest.begin(), rest.end()), 0};
        return {};
      }
      return storeRaw(target, 0, rest);
    }
    return c.decode(target, type.ContainedType.get());
  });
}

// ---------------------------------------------------------------------------
// Fields whose values a table constraint fixes

Error OerCodec::encodeTableConstraintFixType(const Value& value, const TableConstraintFixType& type) {
  const TraceStack empty;
  if (Error err = type.ValidateValue(stack ? *stack : empty, value, coding())) return err;
  return encode(value, type.ActualType.get());
}

Error OerCodec::decodeTableConstraintFixType(Value& target, const TableConstraintFixType& type) {
  if (Error err = decode(target, type.ActualType.get())) return err;
  const TraceStack empty;
  return type.ValidateValue(stack ? *stack : empty, target, coding());
}

// ---------------------------------------------------------------------------
// Wrappers

namespace {

// Whether a wrapper's capture was made under other rules than OER. Rules 0
// is BER when a codec recorded the capture (it then names its type); a
// wrapper that a host filled in without rules or type is taken as OER.
bool capturedElsewhere(const Value& wrapper) {
  const std::uint64_t rules = wrapperRulesGet(wrapper).value_or(0);
  if (rules == OER) return false;
  if (rules > 0xFF || !IsRulesCode(static_cast<std::uint8_t>(rules))) return true;
  return rules != BER || wrapperMetaType(wrapper) != nullptr;
}

}  // namespace

Error OerCodec::encodeWrapper(const Value& wrapper, const AsnType& type) {
  const Descriptor* real = realDescriptor(&type);
  const auto* containing =
      isClass(real, TypeClass::TypeConstraintOpen) ? static_cast<const TypeConstraintOpenType*>(real) : nullptr;
  if (containing && !containing->ContainedType) return Error("Empty open type constraint");

  if (capturedElsewhere(wrapper)) {
    // Captured under other rules: the value is decoded and written again.
    const std::uint64_t rules = wrapperRulesGet(wrapper).value_or(0);
    if (rules > 0xFF || !IsRulesCode(static_cast<std::uint8_t>(rules)))
      return errorf("wrapper captured under unknown encoding rules %d", rules);
    const AsnType* meta = wrapperMetaType(wrapper);
    const AsnType& as = meta ? *meta : containing ? *containing->ContainedType : type;
    Result<DynamicValue> v = containing && rules <= DER ? berContainingValue(wrapper, *containing, coding())
                             : rules <= DER             ? wrapperTaglessDecodedValue(wrapper, as, coding())
                                                        : wrapperDecodedValue(wrapper, as, coding());
    if (v.error) return errorf("wrapper captured under %s cannot be written as OER: %w",
                               rulesName(static_cast<std::uint8_t>(rules)), v.error);
    return dispatchEncode(v.value.value, type);
  }

  static const OctetString none;
  const OctetString* rawp = wrapperRawBytes(wrapper);
  const OctetString& raw = rawp ? *rawp : none;
  if (containing) {
    // The capture is the contained encoding.
    if (!containing->IsBitStringContaining()) return writeOpenOctets(*this, raw);
    if (Error e = encodeLength(raw.size() + 1)) return e;
    startContent();
    Error e = buffer.putByte(0);
    if (!e) e = buffer.putBytes(raw);
    endContent();
    return e;
  }
  // The capture is the complete OER encoding of the value.
  return putContent(raw);
}

Error OerCodec::decodeWrapper(Value& wrapper, const AsnType& type) {
  wrapperRules(wrapper, OER);
  const Descriptor* real = realDescriptor(&type);
  if (isClass(real, TypeClass::TypeConstraintOpen)) {
    const auto& c = static_cast<const TypeConstraintOpenType&>(*real);
    wrapperMeta(wrapper, c.ContainedType ? c.ContainedType : sharedType(c));
    auto octets = readOpen(*this);
    if (octets.error) return octets.error;
    std::span<const std::uint8_t> contents = octets.value;
    if (c.IsBitStringContaining()) {
      if (contents.empty()) return Error("BIT STRING without its unused-bits octet");
      if (contents[0] != 0) return errorf("BIT STRING holding an encoding has %d unused bits", contents[0]);
      contents = contents.subspan(1);
    }
    wrapperSetRawBytes(wrapper, OctetString(contents.begin(), contents.end()));
    return {};
  }
  wrapperMeta(wrapper, sharedType(type));
  Result<OctetString> captured = captureInline(type);
  if (captured.error) return captured.error;
  wrapperSetRawBytes(wrapper, std::move(captured.value));
  return {};
}

Result<OctetString> OerCodec::captureInline(const AsnType& type) {
  const std::int64_t start = buffer.Position;
  Result<DynamicValue> v = build(&type);
  if (v.error) return {{}, v.error};
  if (Error err = decode(v.value.value, &type)) return {{}, err};
  const std::uint8_t* d = buffer.data();
  return {OctetString(d + start, d + buffer.Position), {}};
}

}  // namespace tessel
