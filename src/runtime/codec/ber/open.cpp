// Open types, CONTAINING and Wrapper values under BER, CER and DER.
//
// An open type is written in place as the complete element of its actual
// type. When no actual type can be found the element is kept whole (identifier,
// length, contents) as raw octets and written back from them. A CONTAINING
// value is the complete encoding of the contained value, carried as the
// contents of an OCTET STRING or BIT STRING. A Wrapper carries the octets a
// value occupied and writes them back without building the value.
#include <algorithm>
#include <utility>

#include "runtime/codec/ber/ber_codec.hpp"
#include "runtime/base/format.hpp"
#include "runtime/model/open.hpp"
#include "runtime/model/shapes.hpp"
#include "runtime/model/tagged.hpp"
#include "runtime/model/values.hpp"
#include "runtime/model/wrapper.hpp"

namespace tessel {

namespace {

constexpr std::int64_t kTagBitString = 0x03;
constexpr std::int64_t kTagOctetString = 0x04;
constexpr std::int64_t kConstructed = 0x20;
constexpr std::uint8_t kIndefinite = 0x80;

const Descriptor* classOf(const AsnType* t) { return descriptorOf(realType(t)); }

// The CONTAINING descriptor behind tags and references, and whether an
// EXPLICIT tag lies on the way to it.
struct SeenThrough {
  const TypeConstraintOpenType* containing = nullptr;
  bool explicitOnPath = false;
};

SeenThrough seeThrough(const AsnType* t) {
  SeenThrough out;
  for (int steps = 0; t && steps < 4096; ++steps) {
    const Descriptor* d = descriptorOf(t);
    if (!d) break;
    if (d->Class() == TypeClass::Implicit || d->Class() == TypeClass::Explicit) {
      out.explicitOnPath |= d->Class() == TypeClass::Explicit;
      t = static_cast<const TaggedType*>(d)->UnderlyingType.get();
    } else if (d->Class() == TypeClass::Reference) {
      t = static_cast<const ReferencedType*>(d)->UnderlyingType;
    } else {
      if (d->Class() == TypeClass::TypeConstraintOpen)
        out.containing = static_cast<const TypeConstraintOpenType*>(d);
      break;
    }
  }
  return out;
}

// Types whose values are strings of octets, characters or bits: the only ones
// BER may encode in either form, primitive or constructed (segmented).
bool isStringClass(TypeClass c) {
  switch (c) {
    case TypeClass::BitString:
    case TypeClass::OctetString:
    case TypeClass::NumericString:
    case TypeClass::PrintableString:
    case TypeClass::TeletexString:
    case TypeClass::VideotexString:
    case TypeClass::IA5String:
    case TypeClass::GraphicString:
    case TypeClass::VisibleString:
    case TypeClass::GeneralString:
    case TypeClass::UniversalString:
    case TypeClass::BMPString:
    case TypeClass::UTF8String:
    case TypeClass::CharacterString:
    case TypeClass::ObjectDescriptor: return true;
    default: return false;
  }
}

// The identifier octets of a packed tag, first octet first.
Result<OctetString> identifierOctets(std::int64_t tag) {
  // An element of length 0 ends in the single length octet 00.
  auto tlv = BerCodec::reconstructTLV(tag, 0, {});
  if (!tlv.error) tlv.value.pop_back();
  return tlv;
}

// The number of identifier octets at the start of a complete element.
std::size_t identifierLength(const OctetString& element) {
  std::size_t n = 1;
  if (!element.empty() && (element[0] & 0x1F) == 0x1F)
    while (n < element.size() && (element[n++] & 0x80)) {
    }
  return std::min(n, element.size());
}

// Length octets and the contents they count, as a wrapper capture holds
// them: (length, offset of the contents). -1 for the indefinite form.
Result<std::pair<std::int64_t, std::size_t>> splitLength(const OctetString& raw) {
  ByteBuffer buf(const_cast<std::uint8_t*>(raw.data()), raw.size(), BER);
  BerCodec codec(buf, nullptr, false, noCoding());
  auto n = codec.decodeLength();
  if (n.error) return {{}, n.error};
  return {{n.value, static_cast<std::size_t>(buf.Position)}, {}};
}

Error noCapturedBytes() { return Error("wrapper has no captured bytes"); }
Error emptyContaining() { return Error("Empty open type constraint"); }

}  // namespace

// ---------------------------------------------------------------------------
// Open types constrained by a table

Error BerCodec::writeRawElement(const OctetString& element) {
  auto tlv = parseTLV(element);
  if (tlv.error) return tlv.error;
  const auto& [tag, contents] = tlv.value;
  const std::size_t idLen = identifierLength(element);
  if (element[idLen] == kIndefinite) {
    // Contents and end-of-contents exactly as stored, after the same
    // indefinite length octet.
    if (Error err = buffer.rputBytes(contents, static_cast<std::int64_t>(contents.size()))) return err;
    if (Error err = encodeLength(-1)) return err;
  } else {
    // A definite length is written in its shortest form, so a stored element
    // whose length was longer than needed comes back with the minimal one.
    if (Error err = buffer.rputBytes(contents, static_cast<std::int64_t>(contents.size()))) return err;
    if (Error err = encodeLength(static_cast<std::int64_t>(contents.size()))) return err;
  }
  lastTag = tag;
  return {};
}

Error BerCodec::encodeTableConstraintOpenType(const Value& value, const TableConstraintOpenType& type) {
  if (Error err = enter()) return err;
  ScopeExit done([this] { leave(); });

  if (!type.hasTable()) {
    // Field 0 holds the element; octets that are no complete element are
    // sent as the contents of an OCTET STRING.
    const OctetString raw = getRawData(value, 0).value_or(OctetString{});
    if (!parseTLV(raw).error) return writeRawElement(raw);
    if (Error err = buffer.rputBytes(raw, static_cast<std::int64_t>(raw.size()))) return err;
    if (Error err = encodeLength(static_cast<std::int64_t>(raw.size()))) return err;
    lastTag = kTagOctetString;
    return {};
  }

  TraceStack empty;
  auto resolved = type.ResolveActualType(stack ? *stack : empty, coding());
  if (resolved.error) return resolved.error;
  const std::optional<OctetString> raw = getRawData(value, type.rawIndex());
  if (const AsnType* actual = resolved.value.type.get()) {
    // The value of the actual type: the record's field for the object found,
    // or what an interface holds.
    const Value* v = nullptr;
    if (value.kind() == Kind::Struct) {
      const auto i = static_cast<std::size_t>(resolved.value.index);
      if (i < value.NumFields()) v = &getField(value, i);
    } else if (value.kind() == Kind::Interface && !raw) {
      v = value.Elem();
    }
    if (v && v->IsValid()) {
      startBitField(actual);
      Error err = _encode(*v, actual);
      endBitField(v);
      return err;
    }
    // No value for the object found: the raw element, when there is one.
    if (!raw)
      return errorf("open type has no value for its actual type (field %d)", resolved.value.index);
  }
  if (!raw) return noSuchInformationObject();
  return writeRawElement(*raw);
}

Error BerCodec::decodeTableConstraintOpenType(Value& target, const TableConstraintOpenType& type) {
  if (Error err = enter()) return err;
  ScopeExit done([this] { leave(); });

  if (type.hasTable()) {
    TraceStack empty;
    auto resolved = type.ResolveActualType(stack ? *stack : empty, coding());
    if (resolved.error) return resolved.error;
    const AsnType* actual = resolved.value.type.get();
    const auto i = static_cast<std::size_t>(resolved.value.index);
    if (actual && target.kind() == Kind::Struct && i < target.NumFields()) {
      // The identifier is not checked against the actual type: the table,
      // not the tag, decides what the element is.
      Value& field = createField(target, i);
      startBitField(actual);
      Error err = _decode(field, actual);
      endBitField(&field);
      return err;
    }
  }

  // The element kept whole. One with the indefinite length runs up to and
  // including its end-of-contents octets.
  auto id = identifierOctets(lastTag);
  if (id.error) return id.error;
  OctetString element;
  if (buffer.Position < buffer.Limit && buffer.data()[buffer.Position] == kIndefinite) {
    const std::int64_t start = buffer.Position;
    if (Error err = skipTLV(lastTag)) return err;
    element = std::move(id.value);
    element.insert(element.end(), buffer.data() + start, buffer.data() + buffer.Position);
  } else {
    auto n = decodeLength();
    if (n.error) return n.error;
    auto at = buffer.nextBulkGetIndex(n.value);
    if (at.error) return at.error;
    const std::uint8_t* p = buffer.data() + at.value;
    auto tlv = reconstructTLV(lastTag, n.value, OctetString(p, p + n.value));
    if (tlv.error) return tlv.error;
    element = std::move(tlv.value);
  }
  setRawData(target, type.rawIndex(), element);
  return {};
}

// ---------------------------------------------------------------------------
// CONTAINING

Result<OctetString> BerCodec::encodeContainedTLV(const Value& value, const AsnType& type) {
  ByteBuffer scratch(64, rules());
  BerCodec codec(scratch, stack, false, coding());
  codec.inheritDepth(*this);
  if (Error err = codec.encode(value, &type)) return {{}, err};
  return {OctetString(scratch.data(), scratch.data() + scratch.Position), {}};
}

Error BerCodec::encodeTypeConstraintOpenType(const Value& value, const TypeConstraintOpenType& type) {
  if (!type.ContainedType) return emptyContaining();
  if (Error err = enter()) return err;
  ScopeExit done([this] { leave(); });

  OctetString inner;
  if (isOctets(value) && !containedIsOctets(type.ContainedType.get())) {
    // The inner encoding itself, as decoding leaves it in an octets target.
    inner = getRawData(value, 0).value_or(OctetString{});
  } else {
    auto tlv = encodeContainedTLV(value, *type.ContainedType);
    if (tlv.error) return tlv.error;
    inner = std::move(tlv.value);
  }
  if (type.IsBitStringContaining()) return encodeBitContent(inner, 0);
  return encodeOctetContent(inner);
}

Error BerCodec::decodeTypeConstraintOpenType(Value& target, const TypeConstraintOpenType& type) {
  if (!type.ContainedType) return emptyContaining();
  if (Error err = enter()) return err;
  ScopeExit done([this] { leave(); });

  const bool primitive = !(lastTag & kConstructed);
  OctetString contents;
  if (type.IsBitStringContaining()) {
    auto c = decodeBitContent();
    if (c.error) return c.error;
    contents = std::move(c.value.first);
  } else {
    auto c = decodeOctetContent();
    if (c.error) return c.error;
    contents = std::move(c.value);
  }

  if (isOctets(target) && !containedIsOctets(type.ContainedType.get())) {
    setRawData(target, 0, contents);
    return {};
  }
  // Primitive contents lie in one piece in the buffer, so the inner value's
  // bit fields can be placed at their absolute positions; the pieces of a
  // constructed string cannot, and are not traced.
  const std::int64_t at = buffer.AbsPosition() - static_cast<std::int64_t>(contents.size());
  ByteBuffer inner(std::move(contents), rules());
  inner.SetOffset(at);
  BerCodec codec(inner, stack, verbose && primitive, coding());
  codec.inheritDepth(*this);
  return codec.decode(target, type.ContainedType.get());
}

// ---------------------------------------------------------------------------
// Wrappers

Error BerCodec::encodeWrapperOpenType(const OctetString& raw, const AsnType& type,
                                      const TypeConstraintOpenType& openType) {
  if (raw.empty()) return noCapturedBytes();
  const bool bits = openType.IsBitStringContaining();
  const std::int64_t stringTag = bits ? kTagBitString : kTagOctetString;
  auto split = splitLength(raw);
  if (split.error) return split.error;
  const auto [length, off] = split.value;
  std::int64_t t = stringTag;
  if (length < 0) {
    // Segments in constructed form, as an older capture may hold them.
    if (Error err = buffer.rputBytes(raw, static_cast<std::int64_t>(raw.size()))) return err;
    t |= kConstructed;
  } else {
    const std::span<const std::uint8_t> contents(raw.data() + off, static_cast<std::size_t>(length));
    const std::int64_t data = bits ? length - 1 : length;
    if (bits && length == 0) return Error("Invalid length: BIT STRING without its unused-bits octet");
    if (cer() && data >= (bits ? 999 : 1000)) {
      // CER cuts long contents into segments; the writer sets the form.
      Error err = bits ? encodeBitContent(contents.subspan(1), contents[0]) : encodeOctetContent(contents);
      if (err) return err;
      t = lastTag;
    } else if (Error err = buffer.rputBytes(raw, static_cast<std::int64_t>(off) + length)) {
      return err;
    }
  }
  applyWrapperImplicitTag(type, t);
  return {};
}

void BerCodec::applyWrapperImplicitTag(const AsnType& type, std::int64_t t) {
  const AsnType* a = &type;
  for (int steps = 0; a && steps < 4096; ++steps) {
    const Descriptor* d = descriptorOf(a);
    if (!d) break;
    if (d->Class() == TypeClass::Implicit) {
      lastTag = (static_cast<const ImplicitType*>(d)->TheTag & ~kConstructed) | (t & kConstructed);
      return;
    }
    if (d->Class() == TypeClass::Explicit)
      a = static_cast<const ExplicitType*>(d)->UnderlyingType.get();
    else if (d->Class() == TypeClass::Reference)
      a = static_cast<const ReferencedType*>(d)->UnderlyingType;
    else
      break;
  }
  lastTag = t;
}

Error BerCodec::encodeWrapper(const Value& value, const AsnType& type) {
  const std::uint64_t code = wrapperRulesGet(value).value_or(0);
  const SeenThrough seen = seeThrough(&type);
  if (code != BER && code != CER && code != DER) {
    // A capture under other rules is turned into a value and encoded anew.
    // It is read as the type it was captured as (Meta; under CONTAINING a
    // capture may hold the contained value's encoding alone).
    if (const AsnType* meta = wrapperMetaType(value)) {
      auto decoded = wrapperDecodedValue(value, *meta, coding());
      if (decoded.error) return decoded.error;
      return _encode(decoded.value.value, &type);
    }
    // Without Meta the capture is of type itself. The value of a CONTAINING
    // type is one of its contained type, so a value shaped for that type is
    // decoded: octets would only hold the inner encoding of the other rules.
    if (!seen.containing || !seen.containing->ContainedType) {
      auto decoded = wrapperDecodedValue(value, type, coding());
      if (decoded.error) return decoded.error;
      return _encode(decoded.value.value, &type);
    }
    const OctetString* rawp = wrapperRawBytes(value);
    const OctetString raw = rawp ? *rawp : OctetString{};
    if (!IsRulesCode(static_cast<std::uint8_t>(code))) return Error("Unknown encoding rules", ErrorKind::UnknownRules);
    auto dyn = build(seen.containing->ContainedType.get());
    if (dyn.error) return dyn.error;
    if (Error err = coding().decode(static_cast<std::uint8_t>(code), raw, dyn.value.value, type)) return err;
    return _encode(dyn.value.value, &type);
  }
  // Between BER, CER and DER the capture is written as it is.
  const OctetString* rawp = wrapperRawBytes(value);
  const OctetString raw = rawp ? *rawp : OctetString{};

  if (seen.containing && !seen.containing->ContainedType) return emptyContaining();
  if (raw.empty()) return noCapturedBytes();

  if (berCaptureKeepsIdentifier(type)) {
    // The complete element: its own identifier goes to the enclosing writer.
    auto tlv = parseTLV(raw);
    if (tlv.error) return tlv.error;
    const std::size_t idLen = identifierLength(raw);
    if (Error err = buffer.rputBytes(std::span<const std::uint8_t>(raw).subspan(idLen),
                                     static_cast<std::int64_t>(raw.size() - idLen)))
      return err;
    lastTag = tlv.value.first;
    return {};
  }
  if (seen.containing && !seen.explicitOnPath) return encodeWrapperOpenType(raw, type, *seen.containing);
  if (Error err = buffer.rputBytes(raw, static_cast<std::int64_t>(raw.size()))) return err;
  lastTag = type.Tag(Value());
  return {};
}

Result<OctetString> BerCodec::captureBer(const AsnType& type) {
  auto dyn = build(&type);
  if (dyn.error) return {{}, dyn.error};
  return captureInto(type, dyn.value);
}

Result<OctetString> BerCodec::captureInto(const AsnType& type, DynamicValue& dyn) {
  const std::int64_t start = buffer.Position;
  if (Error err = _decode(dyn.value, &type)) return {{}, err};
  return {OctetString(buffer.data() + start, buffer.data() + buffer.Position), {}};
}

Error BerCodec::decodeWrapper(Value& target, const AsnType& type) {
  const SeenThrough seen = seeThrough(&type);
  wrapperRules(target, rules());
  wrapperMeta(target, seen.containing && seen.containing->ContainedType ? seen.containing->ContainedType
                                                                        : sharedType(type));

  if (berCaptureKeepsIdentifier(type)) {
    // The identifier was read before this call; it is rebuilt from lastTag.
    auto id = identifierOctets(lastTag);
    if (id.error) return id.error;
    auto rest = captureBer(type);
    if (rest.error) return rest.error;
    id.value.insert(id.value.end(), rest.value.begin(), rest.value.end());
    wrapperSetRawBytes(target, std::move(id.value));
    return {};
  }

  const bool constructed = lastTag & kConstructed;
  if (seen.containing && !seen.explicitOnPath) {
    if (!seen.containing->ContainedType) return emptyContaining();
    // The contents are kept, not decoded. A capture in constructed form is
    // stored in primitive form (a minimal length, then the reassembled
    // contents), so that writing it back can choose the form that the
    // buffer's rules and the contents' size call for. The value is the same;
    // a BER capture in constructed form comes back primitive.
    const std::int64_t start = buffer.Position;
    OctetString contents;
    if (seen.containing->IsBitStringContaining()) {
      auto c = decodeBitContent();
      if (c.error) return c.error;
      contents.reserve(c.value.first.size() + 1);
      contents.push_back(static_cast<std::uint8_t>(c.value.second));
      contents.insert(contents.end(), c.value.first.begin(), c.value.first.end());
    } else {
      auto c = decodeOctetContent();
      if (c.error) return c.error;
      contents = std::move(c.value);
    }
    if (!constructed) {
      wrapperSetRawBytes(target, OctetString(buffer.data() + start, buffer.data() + buffer.Position));
      return {};
    }
    auto tlv = reconstructTLV(kTagOctetString, static_cast<std::int64_t>(contents.size()), contents);
    if (tlv.error) return tlv.error;
    tlv.value.erase(tlv.value.begin());  // the identifier
    wrapperSetRawBytes(target, std::move(tlv.value));
    return {};
  }

  auto dyn = build(&type);
  if (dyn.error) return dyn.error;
  auto raw = captureInto(type, dyn.value);
  if (raw.error) return raw.error;
  const Descriptor* real = classOf(&type);
  if (constructed && !seen.explicitOnPath && real && isStringClass(real->Class())) {
    // A string captured in constructed form would be written back under the
    // type's primitive identifier; it is kept in primitive form instead (the
    // same value).
    ByteBuffer scratch(static_cast<std::int64_t>(raw.value.size()) + 16, BER);
    BerCodec codec(scratch, nullptr, false, coding());
    if (Error err = codec._encode(dyn.value.value, &type)) return err;
    scratch.reverseBuffer();
    raw.value.assign(scratch.data(), scratch.data() + scratch.Position);
  }
  wrapperSetRawBytes(target, std::move(raw.value));
  return {};
}

}  // namespace tessel
