// The OER codec. Encodings are written forward into an octet buffer in the
// canonical form; decoding reads every basic form (long length forms, long
// enumeration forms, padding bits and unused bits that are not zero, SET OF
// elements in any order).
//
// Open types (extension additions, extension alternatives, open types of
// information object tables, CONTAINING strings) are written in place behind
// a reserved length octet that is widened once their size is known, and read
// in place with the buffer's limit set to their end, so that a broken inner
// value never reads into what follows it.
#pragma once

#include <cstring>
#include <span>
#include <string>

#include "runtime/base/bytebuffer.hpp"
#include "runtime/codec/codec.hpp"
#include "runtime/base/function_ref.hpp"
#include "runtime/base/flags.hpp"

namespace tessel {

class OerCodec final : public CodecFamilies<OerCodec> {
 public:
  OerCodec(ByteBuffer& buffer, TraceStack* stack, bool verbose, const Coding& coding)
      : CodecFamilies(stack, verbose, coding), buffer(buffer) {}

  const char* name() const override { return "OER"; }

  Error encode(const Value& value, const AsnType* type) override;
  Error decode(Value& target, const AsnType* type) override;

  // The classes of no family.
  TESSEL_CODEC_OWN_PAIRS(TESSEL_CODEC_OVERRIDE)
  // A field fixed by a table: checked, then coded as its actual type, which
  // it may lack.
  TESSEL_CODEC_OVERRIDE(TableConstraintFixType, TableConstraintFixType)
  // The entries of the families that are coded alike.
  TESSEL_CODEC_FAMILY_ENTRIES

  // --- Building blocks (oer_codec.cpp)
  // A length determinant: one octet below 128, else 0x80 + k and k octets.
  Error encodeLength(std::uint64_t n);
  // A length read from the wire, checked against the octets that remain.
  Result<std::uint64_t> decodeLength();
  // A quantity field (the number of list elements): a length, then the
  // number in that many octets.
  Error encodeQuantity(std::uint64_t n);
  Result<std::uint64_t> decodeQuantity();
  // Tag octets of a CHOICE alternative, to and from the packed tag.
  Error encodeTag(std::int64_t tag);
  Result<std::int64_t> decodeTag();
  // Octets of a value inside a "Content" field.
  Error putContent(std::span<const std::uint8_t> octets);
  // A length determinant and the octets it counts; a quiet codec writes a
  // short one in one step.
  Error putLengthAndContent(std::span<const std::uint8_t> octets) {
    const std::size_t n = octets.size();
    if (!tracer.on() && n < 128 && buffer.Capacity - buffer.Position > static_cast<std::int64_t>(n)) {
      std::uint8_t* p = buffer.data() + buffer.Position;
      p[0] = static_cast<std::uint8_t>(n);
      if (n) std::memcpy(p + 1, octets.data(), n);
      buffer.Position += static_cast<std::int64_t>(n) + 1;
      return {};
    }
    if (Error e = encodeLength(n)) return e;
    return putContent(octets);
  }
  // n octets of contents, read in place (valid until the buffer changes).
  Result<std::span<const std::uint8_t>> getContent(std::uint64_t n);
  // Presence bits packed into whole octets, first bit first.
  Error encodeBits(const Flags& bits);
  Error decodeBits(Flags& bits);
  // An open type: a length, then the complete encoding that body writes
  // (reads); decodeOpen reads no further than the open type's end.
  Error encodeOpen(FunctionRef<Error(OerCodec&)> body);
  Error decodeOpen(FunctionRef<Error(OerCodec&)> body);
  Error skipOpen();

  // Trace steps (octet positions).
  void startContent() { tracer.startContent(buffer.AbsPosition()); }
  void endContent() { tracer.endContent(buffer.AbsPosition()); }
  void fixedLength(std::int64_t n) { tracer.fixedLength(n, buffer.AbsPosition()); }
  void lengthLeaf(std::int64_t start, std::uint64_t n) {
    if (tracer.on()) traceLength(start, n);
  }
  void traceLength(std::int64_t start, std::uint64_t n);
  void beginComponentField(const std::string& n) {
    if (tracer.on()) componentName = n;
  }

  // --- Simple types (simple.cpp)
  // The known-multiplier strings' entry: their characters, not their octets.
  Error encodeKnownMultiplierString(const Value& value, const KnownMultiplierStringType& type);
  Error decodeKnownMultiplierString(Value& target, const KnownMultiplierStringType& type);

  // --- Constructed types (composite.cpp)
  // List elements decoded in this call (nested codecs included) that took no
  // input octets; bounded so that a few octets cannot create a flood of values.
  static constexpr std::int64_t kMaxEmptyListElements = std::int64_t{1} << 16;
  std::int64_t emptyListElements = 0;

  // --- Open types and wrappers (open.cpp)
  Error encodeWrapper(const Value& wrapper, const AsnType& type);
  Error decodeWrapper(Value& wrapper, const AsnType& type);
  // Decodes one value of type and returns the octets it took.
  Result<OctetString> captureInline(const AsnType& type);

  ByteBuffer& buffer;
  std::string componentName;  // names the next bit field; consumed by it
};

}  // namespace tessel
