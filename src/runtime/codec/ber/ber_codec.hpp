// The BER codec for BER, CER and DER. Encodings are written backward (each
// field's octets last first, contents before their length and identifier) and
// reversed once when the outermost value is complete; decoding is one lenient
// reader for all three rules.
#pragma once

#include <string>

#include "runtime/base/bytebuffer.hpp"
#include "runtime/codec/codec.hpp"

namespace tessel {

struct DynamicValue;

// The number of whole definite-length elements at the start of n octets of
// contents: each tag and length is read and its contents skipped. Counting
// stops at the first element that is indefinite, cut short or malformed; the
// decoder reports those when it gets there.
std::size_t countBerElements(const std::uint8_t* p, std::int64_t n);

// The two's complement number of n (1..8) contents octets.
inline std::int64_t berInteger(const std::uint8_t* p, std::int64_t n) {
  auto v = static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int8_t>(p[0])));
  for (std::int64_t k = 1; k < n; ++k) v = v << 8 | p[k];
  return static_cast<std::int64_t>(v);
}

class BerCodec final : public CodecFamilies<BerCodec> {
 public:
  BerCodec(ByteBuffer& buffer, TraceStack* stack, bool verbose, const Coding& coding)
      : CodecFamilies(stack, verbose, coding), buffer(buffer) {}

  const char* name() const override;
  std::uint8_t rules() const { return buffer.EncodingRules(); }
  bool cer() const { return rules() == CER; }
  bool der() const { return rules() == DER; }

  Error encode(const Value& value, const AsnType* type) override;
  Error decode(Value& target, const AsnType* type) override;
  // A quiet codec first tries the quick decoder (quick.hpp); when that gives
  // up, the value is decoded again from the start the full way.
  Error decodeRoot(Value& target, const AsnType* type) override;
  // The per-class step for a type behind its IMPLICIT tags and references.
  Error decodeAs(Value& target, const AsnType& real) { return dispatchDecode(target, real); }

  // The classes of no family, and BMPString and UniversalString, whose
  // characters take two and four octets.
  TESSEL_CODEC_OWN_PAIRS(TESSEL_CODEC_OVERRIDE)
  TESSEL_CODEC_OVERRIDE(BMPString, BMPStringType)
  TESSEL_CODEC_OVERRIDE(UniversalString, UniversalStringType)
  // The entries of the families that are coded alike.
  TESSEL_CODEC_FAMILY_ENTRIES
  // Tags are BER's: an IMPLICIT tag replaces the tag of the value below, an
  // EXPLICIT one is an element around its encoding.
  Error encodeImplicit(const Value& value, const ImplicitType& type) override;
  TESSEL_CODEC_OVERRIDE(Explicit, ExplicitType)
  // The type below a tag or reference: contents and length, the identifier
  // left to the caller (decoding: already read).
  Error encodeUnderlying(const Value& value, const AsnType& underlying) { return _encode(value, &underlying); }
  Error decodeUnderlying(Value& target, const AsnType& underlying) { return _decode(target, &underlying); }

  // --- Tag and length layer (layer.cpp)
  // Contents and length of a value; its tag is left in lastTag.
  Error _encode(const Value& value, const AsnType* type);
  // Length and contents of a value whose identifier is already in lastTag.
  Error _decode(Value& target, const AsnType* type);
  static const AsnType* throughImplicitTags(const AsnType* type);
  Error encodeTag(std::int64_t tag);
  Result<std::int64_t> decodeTag();
  Error encodeLength(std::int64_t n);       // -1: indefinite
  Result<std::int64_t> decodeLength();      // -1: indefinite
  Error encodeEndOfContents();              // 00 00 (written backward)
  Error skipTLV(std::int64_t tag);
  static Result<std::pair<std::int64_t, OctetString>> parseTLV(const OctetString& octets);
  static Result<OctetString> reconstructTLV(std::int64_t tag, std::int64_t length,
                                            const OctetString& contents);
  // Trace: bit fields with an optional label; "Tag" and "Length" leaves.
  void startBitField(const AsnType* type, std::string_view label = {}) {
    tracer.startBitField(type, label, buffer.AbsPosition());
  }
  void endBitField(const Value* value) { tracer.endBitField(value, buffer.AbsPosition()); }
  void newTag(std::int64_t start, std::int64_t end, std::int64_t tag) {
    if (tracer.on()) traceTag(start, end, tag);
  }
  void newLength(std::int64_t start, std::int64_t end, std::int64_t length) {
    if (tracer.on()) traceLength(start, end, length);
  }
  void traceTag(std::int64_t start, std::int64_t end, std::int64_t tag);
  void traceLength(std::int64_t start, std::int64_t end, std::int64_t length);

  // --- Primitive types (primitive.cpp)
  Error _encodeInteger(const Value& value, std::int64_t tag);
  Error _decodeIntegerWithLength(Value& target, std::int64_t n);
  Error encodeBitContent(std::span<const std::uint8_t> octets, int unusedBits);
  Result<std::pair<OctetString, int>> decodeBitContent();
  Error encodeOctetContent(std::span<const std::uint8_t> octets);
  Result<OctetString> decodeOctetContent();
  // The segments of a constructed string whose identifier is in lastTag,
  // appended to out. A segment's identifier without the constructed bit must
  // be segTag; constructed segments are read recursively. unusedBits, when
  // given, receives the last BIT STRING segment's unused-bits count.
  Error decodeSegments(std::int64_t segTag, OctetString& out, int* unusedBits);

  // --- Open types and wrappers (open.cpp)
  Error encodeWrapper(const Value& value, const AsnType& type);
  Error decodeWrapper(Value& target, const AsnType& type);
  // The complete encoding of a contained value, made in a buffer of its own
  // under the same rules.
  Result<OctetString> encodeContainedTLV(const Value& value, const AsnType& type);
  // A wrapper under a CONTAINING type: the captured length and contents of
  // the OCTET STRING or BIT STRING, in the form the rules call for.
  Error encodeWrapperOpenType(const OctetString& raw, const AsnType& type,
                              const TypeConstraintOpenType& openType);
  // lastTag for a wrapper under a CONTAINING type: the first IMPLICIT tag on
  // the way to it with the form of t, else t.
  void applyWrapperImplicitTag(const AsnType& type, std::int64_t t);
  // Decodes one value of type in place (its identifier already read) and
  // returns the length and contents octets it occupied.
  Result<OctetString> captureBer(const AsnType& type);
  Result<OctetString> captureInto(const AsnType& type, DynamicValue& dyn);
  // Writes a complete element kept as raw octets; its tag goes to lastTag.
  Error writeRawElement(const OctetString& element);

  ByteBuffer& buffer;
  std::int64_t lastTag = 0;
};

}  // namespace tessel
