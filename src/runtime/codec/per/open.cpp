// PER open types, contents-constrained strings, table-fixed fields and
// wrappers.
//
// An open type is the complete encoding of its value in the same variant,
// padded to whole octets, written as an octet run with an unconstrained
// length. The value is encoded (or decoded) by a nested codec over a scratch
// buffer, so the caller's buffer sees nothing of a value that fails to encode
// and a broken value can never read past its own octets.
#include <algorithm>
#include <span>
#include <utility>

#include "runtime/base/bitbuffer.hpp"
#include "runtime/model/descriptors.hpp"
#include "runtime/base/format.hpp"
#include "runtime/codec/per/per_codec.hpp"
#include "runtime/codec/per/rawdata.hpp"
#include "runtime/model/shapes.hpp"
#include "runtime/base/stack.hpp"
#include "runtime/model/tagged.hpp"
#include "runtime/model/values.hpp"
#include "runtime/model/wrapper.hpp"

namespace tessel {

namespace {

const Descriptor* realDescriptor(const AsnType* t) { return descriptorOf(realType(t)); }

bool isClass(const Descriptor* d, TypeClass c) { return d && d->Class() == c; }

// The octets of a sequence of octets (none for a nil one).
OctetString octetsOf(const Value& v) { return getRawData(v, 0).value_or(OctetString{}); }

// Shifts a bit field and everything below it by delta.
void shiftField(BitField& f, std::int64_t delta) {
  f.Start += delta;
  f.End += delta;
  for (auto& sub : f.SubFields) shiftField(*sub, delta);
}

// After an open type's contents were written: the nested encoding traced its
// value from where the open type starts, before the length determinant. Its
// bit field is moved over the contents it describes and placed after the
// contents brackets, as decoding leaves it.
void placeNestedField(BitField& parent, std::size_t nestedAt, const AsnType* actual) {
  if (nestedAt >= parent.SubFields.size() || parent.SubFields[nestedAt]->Type != actual) return;
  for (std::size_t k = nestedAt + 1; k < parent.SubFields.size(); ++k) {
    const BitField& bracket = *parent.SubFields[k];
    if (bracket.Name != "Content" && bracket.Name != "Fragment") continue;
    BitField& nested = *parent.SubFields[nestedAt];
    shiftField(nested, bracket.Start - nested.Start);
    break;
  }
  std::rotate(parent.SubFields.begin() + static_cast<std::ptrdiff_t>(nestedAt),
              parent.SubFields.begin() + static_cast<std::ptrdiff_t>(nestedAt) + 1, parent.SubFields.end());
}

// The bit field under which the next field of the codec will be created.
BitField* currentField(const PerCodec& c) {
  return c.tracer.on() && c.stack ? c.stack->bitField : nullptr;
}

}  // namespace

Error PerCodec::encodeOpenContents(const AsnType& actual, const Value& value) {
  BitField* parent = currentField(*this);
  const std::size_t nestedAt = parent ? parent->SubFields.size() : 0;
  Result<OctetString> octets = toRawdata(actual, value, *this);
  if (octets.error) return octets.error;
  if (Error err = encodeOctets(octets.value)) return err;
  if (parent) placeNestedField(*parent, nestedAt, &actual);
  return {};
}

// ---------------------------------------------------------------------------
// Open types constrained by an information object table

Error PerCodec::encodeTableConstraintOpenType(const Value& value, const TableConstraintOpenType& type) {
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
        if (field.IsValid()) return encodeOpenContents(*r.value.type, field);
      }
      // No value of the actual type: the octets kept from an earlier
      // decoding are written when there are any.
    }
    std::optional<OctetString> raw = getRawData(value, type.rawIndex());
    if (!raw) return noSuchInformationObject();
    return encodeOctets(*raw);
  }
  std::optional<OctetString> raw = getRawData(value, 0);
  if (!raw) return errorf("open type value of shape %s holds no octets", value.TypeName());
  return encodeOctets(*raw);
}

Error PerCodec::decodeTableConstraintOpenType(Value& target, const TableConstraintOpenType& type) {
  if (Error err = enter()) return err;
  ScopeExit done([this] { leave(); });
  // The octets come first: resolution may fail, but the input moves on.
  Result<OctetString> octets = decodeOctets();
  if (octets.error) return octets.error;
  if (!type.hasTable()) return storeOpenOctets(target, 0, octets.value);
  const TraceStack empty;
  Result<ResolvedOpenType> r = type.ResolveActualType(stack ? *stack : empty, coding());
  if (r.error) return r.error;
  const auto i = static_cast<std::size_t>(r.value.index);
  if (r.value.type && target.kind() == Kind::Struct && i < target.NumFields())
    return fromRawdata(octets.value, createField(target, i), *r.value.type, *this);
  return storeOpenOctets(target, type.rawIndex(), octets.value);
}

// ---------------------------------------------------------------------------
// OCTET STRING and BIT STRING with a contents constraint

Error PerCodec::encodeTypeConstraintOpenType(const Value& value, const TypeConstraintOpenType& type) {
  if (Error err = enter()) return err;
  ScopeExit done([this] { leave(); });
  if (isOctets(value)) return encodeOctets(octetsOf(value));
  if (type.ContainedType) return encodeOpenContents(*type.ContainedType, value);
  if (value.named() == Named::BitString) return encodeOctets(value.AsBitString().Bytes);
  return errorf("contents of shape %s cannot be written without a contained type", value.TypeName());
}

Error PerCodec::decodeTypeConstraintOpenType(Value& target, const TypeConstraintOpenType& type) {
  if (Error err = enter()) return err;
  ScopeExit done([this] { leave(); });
  Result<OctetString> octets = decodeOctets();
  if (octets.error) return octets.error;
  // A host that asks for octets gets them as they are, unless the contained
  // type is itself an OCTET STRING, whose value is octets too.
  const bool keepOctets =
      !type.ContainedType || target.kind() == Kind::Interface ||
      (isOctets(target) && !isClass(realDescriptor(type.ContainedType.get()), TypeClass::OctetString));
  if (keepOctets) return storeOpenOctets(target, 0, octets.value);
  return fromRawdata(octets.value, target, *type.ContainedType, *this);
}

// ---------------------------------------------------------------------------
// Fields whose values a table constraint fixes

Error PerCodec::encodeTableConstraintFixType(const Value& value, const TableConstraintFixType& type) {
  const TraceStack empty;
  if (Error err = type.ValidateValue(stack ? *stack : empty, value, coding())) return err;
  return encode(value, type.ActualType.get());
}

Error PerCodec::decodeTableConstraintFixType(Value& target, const TableConstraintFixType& type) {
  if (Error err = decode(target, type.ActualType.get())) return err;
  const TraceStack empty;
  return type.ValidateValue(stack ? *stack : empty, target, coding());
}

// ---------------------------------------------------------------------------
// Wrappers

namespace {

// One value read from a wrapper's capture, and the bits it took.
struct WrappedValue {
  std::int64_t bits = 0;
  DynamicValue value;
};

// Decodes one value of the wrapper's type (its Meta, else type) from raw as
// an encoding of codec's own variant that starts on an octet boundary.
Result<WrappedValue> readWrapped(PerCodec& codec, const Value& wrapper, const OctetString& raw,
                                 const AsnType& type) {
  const AsnType* meta = wrapperMetaType(wrapper);
  const AsnType& t = meta ? *meta : type;
  Result<DynamicValue> v = build(&t);
  if (v.error) return {{}, v.error};
  // Read only: the buffer never writes to octets it wraps unless told to.
  BitBuffer scratch(const_cast<std::uint8_t*>(raw.data()), raw.size(), codec.buffer.encodingRules,
                    codec.aligned());
  PerCodec reader(scratch, codec.stack, false, codec.coding());
  reader.inheritDepth(codec);
  reader.emptyListElements = codec.emptyListElements;
  Error err = reader.decode(v.value.value, &t);
  codec.emptyListElements = reader.emptyListElements;
  if (err) return {{}, err};
  return {WrappedValue{scratch.Position, std::move(v.value)}, {}};
}

// Whether a wrapper's capture was made under other rules than code. Rules
// 0 is BER when a codec recorded the capture (it then names its type); a
// wrapper that a host filled in without rules or type is taken as code's own.
bool capturedElsewhere(const Value& wrapper, std::uint8_t code) {
  const std::uint64_t rules = wrapperRulesGet(wrapper).value_or(0);
  if (rules == code || rules > 0xFF || !IsRulesCode(static_cast<std::uint8_t>(rules))) return false;
  return rules != BER || wrapperMetaType(wrapper) != nullptr;
}

}  // namespace

Error PerCodec::encodeWrapper(const Value& wrapper, const AsnType& type) {
  const Descriptor* real = realDescriptor(&type);
  const bool containing = isClass(real, TypeClass::TypeConstraintOpen);
  if (containing && !static_cast<const TypeConstraintOpenType*>(real)->ContainedType)
    return Error("Empty open type constraint");

  if (capturedElsewhere(wrapper, buffer.EncodingRules())) {
    // Captured under other rules: its bits mean nothing here, so the value
    // is decoded and written again.
    const std::uint64_t rules = wrapperRulesGet(wrapper).value_or(0);
    const AsnType* meta = wrapperMetaType(wrapper);
    const AsnType& as = meta ? *meta : type;
    Result<DynamicValue> v =
        containing && rules <= DER
            ? berContainingValue(wrapper, static_cast<const TypeConstraintOpenType&>(*real), coding())
        : rules <= DER ? wrapperTaglessDecodedValue(wrapper, as, coding())
                       : wrapperDecodedValue(wrapper, as, coding());
    if (v.error) return v.error;
    return dispatchEncode(v.value.value, type);
  }

  static const OctetString none;
  const OctetString* rawp = wrapperRawBytes(wrapper);
  const OctetString& raw = rawp ? *rawp : none;
  if (containing) return encodeOctets(raw);
  Result<WrappedValue> read = readWrapped(*this, wrapper, raw, type);
  if (read.error) return read.error;
  // A capture holds an encoding that starts on an octet boundary. In aligned
  // PER its padding is only right where the value starts on one too;
  // elsewhere the value is written again from what was read.
  if (aligned() && (buffer.Position & 7) != 0) return dispatchEncode(read.value.value.value, type);
  return putRawBitRange(raw, read.value.bits);
}

Result<std::int64_t> PerCodec::inlineWrapperBitLength(const Value& wrapper, const OctetString& raw,
                                                      const AsnType& type) {
  Result<WrappedValue> read = readWrapped(*this, wrapper, raw, type);
  if (read.error) return {0, read.error};
  return {read.value.bits, {}};
}

Error PerCodec::decodeWrapper(Value& wrapper, const AsnType& type) {
  wrapperRules(wrapper, buffer.EncodingRules());
  const Descriptor* real = realDescriptor(&type);
  if (isClass(real, TypeClass::TypeConstraintOpen)) {
    const auto& c = static_cast<const TypeConstraintOpenType&>(*real);
    wrapperMeta(wrapper, c.ContainedType ? c.ContainedType : sharedType(c));
    Result<OctetString> octets = decodeOctets();
    if (octets.error) return octets.error;
    wrapperSetRawBytes(wrapper, std::move(octets.value));
    return {};
  }
  wrapperMeta(wrapper, sharedType(type));
  Result<OctetString> captured = captureInline(type);
  if (captured.error) return captured.error;
  wrapperSetRawBytes(wrapper, std::move(captured.value));
  return {};
}

Result<OctetString> PerCodec::captureInline(const AsnType& type) {
  const std::int64_t start = buffer.Position;
  Result<DynamicValue> v = build(&type);
  if (v.error) return {{}, v.error};
  if (Error err = decode(v.value.value, &type)) return {{}, err};
  const std::int64_t end = buffer.Position;
  if (end <= start) return {};
  if (aligned() && (start & 7) != 0) {
    // The value's padding was laid out for where it started. A capture is
    // an encoding that starts on an octet boundary, so the value is written
    // again from there; should that fail, the bits are kept as read.
    BitBuffer scratch(16, buffer.encodingRules, true);
    PerCodec writer(scratch, stack, false, coding());
    writer.inheritDepth(*this);
    if (!writer.encode(v.value.value, &type)) {
      const std::uint8_t* d = scratch.data();
      return {OctetString(d, d + (scratch.Position + 7) / 8), {}};
    }
  }
  const std::int64_t n = end - start;
  OctetString out(static_cast<std::size_t>((n + 7) / 8), 0);
  const std::uint8_t* d = buffer.data();
  for (std::int64_t k = 0; k < n; k += 8) {
    const std::int64_t p = start + k;
    const int off = static_cast<int>(p & 7);
    const int take = static_cast<int>(std::min<std::int64_t>(8, n - k));
    // The octet that starts at bit p, then only the bits the value used.
    unsigned v8 = static_cast<unsigned>(d[p >> 3]) << off;
    if (off + take > 8) v8 |= static_cast<unsigned>(d[(p >> 3) + 1]) >> (8 - off);
    v8 &= 0xFFu << (8 - take);
    out[static_cast<std::size_t>(k / 8)] = static_cast<std::uint8_t>(v8);
  }
  return {std::move(out), {}};
}

}  // namespace tessel
