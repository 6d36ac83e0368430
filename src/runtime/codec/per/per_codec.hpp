// The PER codec, aligned and unaligned. One codec serves both variants: the
// buffer's aligned flag decides, and every octet-aligned step passes that flag
// to the bit buffer.
#pragma once

#include <string>
#include <vector>

#include "runtime/base/bitbuffer.hpp"
#include "runtime/codec/codec.hpp"
#include "runtime/base/function_ref.hpp"
#include "runtime/base/flags.hpp"

namespace tessel {

// The largest length that needs no fragments.
inline constexpr std::uint64_t k16K = 16384;

class PerCodec final : public CodecFamilies<PerCodec> {
 public:
  PerCodec(BitBuffer& buffer, TraceStack* stack, bool verbose, const Coding& coding)
      : CodecFamilies(stack, verbose, coding), buffer(buffer) {}

  const char* name() const override { return buffer.Aligned() ? "aligned PER" : "unaligned PER"; }
  bool aligned() const { return buffer.Aligned(); }

  Error encode(const Value& value, const AsnType* type) override;
  Error decode(Value& target, const AsnType* type) override;
  // A quiet codec first tries the quick coders (quick.hpp); when they give
  // up, the value is coded again from the start the full way.
  Error encodeRoot(const Value& value, const AsnType* type) override;
  Error decodeRoot(Value& target, const AsnType* type) override;
  // The per-class steps for a type behind its tags and references.
  Error encodeAs(const Value& value, const AsnType& real) { return dispatchEncode(value, real); }
  Error decodeAs(Value& target, const AsnType& real) { return dispatchDecode(target, real); }
  // decode for what its short common case leaves: a verbose codec, pointer
  // and wrapper targets, broken links.
  [[gnu::noinline]] Error decodeSlow(Value& target, const AsnType* type);

  // The classes of no family, and the metadata meta-types, which PER codes.
  TESSEL_CODEC_OWN_PAIRS(TESSEL_CODEC_OVERRIDE)
  // A field fixed by a table: checked, then coded as its actual type, which
  // it may lack.
  TESSEL_CODEC_OVERRIDE(TableConstraintFixType, TableConstraintFixType)
  TESSEL_CODEC_OVERRIDE(AsnTypeType, AsnTypeType)
  TESSEL_CODEC_OVERRIDE(ExtensionType, ExtensionType)
  // The entries of the families that are coded alike.
  TESSEL_CODEC_FAMILY_ENTRIES

  // --- Building blocks (primitives.cpp)
  // As for decoding: a bit field of the range's width is written inline.
  Error _encodeIntegerWithBounds(std::int64_t v, std::int64_t lb, const RangeInfo& r) {
    if ((!aligned() || r.order == 0) && r.numBits <= 64) [[likely]]
      return buffer.putBitsAsInt(static_cast<std::uint64_t>(v) - static_cast<std::uint64_t>(lb),
                                 static_cast<int>(r.numBits), false);
    return encodeIntegerWithBoundsSlow(v, lb, r);
  }
  Error encodeIntegerWithBoundsSlow(std::int64_t v, std::int64_t lb, const RangeInfo& r);
  // A bit field of the range's width (the common case) is read inline; the
  // aligned octet forms and ranges wider than 64 bits out of line.
  Result<std::int64_t> _decodeIntegerWithBounds(std::int64_t lb, const RangeInfo& r) {
    if ((!aligned() || r.order == 0) && r.numBits <= 64) [[likely]] {
      auto b = buffer.getBitsAsInt(static_cast<int>(r.numBits), false);
      if (b.error) [[unlikely]]
        return {0, std::move(b.error)};
      return {static_cast<std::int64_t>(static_cast<std::uint64_t>(lb) + b.value), {}};
    }
    return decodeIntegerWithBoundsSlow(lb, r);
  }
  Result<std::int64_t> decodeIntegerWithBoundsSlow(std::int64_t lb, const RangeInfo& r);
  Error _encodeIntegerWithLowerBound(std::int64_t v, std::int64_t lb);
  Result<std::int64_t> _decodeIntegerWithLowerBound(std::int64_t lb);
  Error _encodeIntegerWithoutBounds(std::int64_t v);
  Result<std::int64_t> _decodeIntegerWithoutBounds();
  Error _encodeBigIntegerWithBounds(const BigInt& v, const BigInt& lb, const RangeInfo& r);
  Result<BigInt> _decodeBigIntegerWithBounds(const BigInt& lb, const RangeInfo& r);
  Error _encodeBigIntegerWithLowerBound(const BigInt& v, const BigInt& lb);
  Result<BigInt> _decodeBigIntegerWithLowerBound(const BigInt& lb);
  Error _encodeBigIntegerWithoutBounds(const BigInt& v);
  Result<BigInt> _decodeBigIntegerWithoutBounds();
  Error encodeSmallNonNegative(std::uint64_t n);
  Result<std::uint64_t> decodeSmallNonNegative();
  // One length determinant; lengths of 16384 and more write only the
  // fragment header (callers pass multiples of 16384).
  Error encodeLength(std::uint64_t n);
  // A quiet codec reads the one-octet form (lengths below 128) inline.
  Result<std::uint64_t> decodeLength() {
    if (!tracer.on()) [[likely]] {
      if (aligned()) buffer.align();
      const std::int64_t at = buffer.Position;
      auto b = buffer.getBitsAsInt(8, false);
      if (!b.error && (b.value & 0x80) == 0) return b;
      buffer.Position = at;
    }
    return decodeLengthSlow();
  }
  Result<std::uint64_t> decodeLengthSlow();
  static std::uint64_t getMaxFragmentSize(std::uint64_t n);
  // An octet run with an unconstrained, fragmented length.
  Error encodeOctets(std::span<const std::uint8_t> octets);
  Result<OctetString> decodeOctets();
  // The same run with or without the Content and Fragment brackets; the
  // unbracketed form carries contents that have no trace brackets of their own
  // (character strings, long integers, REAL, OID and time contents).
  Error encodeOctetRun(std::span<const std::uint8_t> octets, bool brackets);
  Result<OctetString> decodeOctetRun(bool brackets);
  // The rest of such a run whose first length, k, was already read; the
  // octets are appended to out.
  Error decodeOctetRunFrom(std::uint64_t k, bool brackets, OctetString& out);
  // decodeOctetRun for contents that are only looked at: a run that fits
  // `room` is read into it, without a block of its own; a longer one goes to
  // `spill`. The result views one of the two.
  Result<std::span<const std::uint8_t>> decodeOctetRunView(std::span<std::uint8_t> room, OctetString& spill,
                                                           bool brackets);
  // Whether k more octets can still be in the input.
  bool inputHolds(std::uint64_t k) const {
    return k <= static_cast<std::uint64_t>(std::max<std::int64_t>(buffer.Remaining(), 0)) / 8;
  }
  // One piece of an octet run (a fragment or the last part) into dst, within
  // its trace brackets when asked for.
  Error readRunPiece(std::span<std::uint8_t> dst, bool fragment, bool brackets) {
    if (brackets) fragment ? startFragment() : startContent();
    if (Error e = buffer.getBytes(dst, aligned())) return e;
    if (brackets) fragment ? endFragment() : endContent();
    return {};
  }
  Error encodeExtensionBit(bool b);
  Result<bool> decodeExtensionBit() {
    if (!tracer.on()) [[likely]]
      return buffer.getBit();
    return decodeExtensionBitTraced();
  }
  Result<bool> decodeExtensionBitTraced();
  // Presence bits, first flag first.
  Error encodeFlags(const Flags& flags);
  Error decodeFlags(Flags& flags);
  // An open type: its length in octets, then the complete encoding that
  // `body` writes (reads) with the codec it is given, padded to whole octets.
  Error encodeOpen(FunctionRef<Error(PerCodec&)> body);
  Error decodeOpen(FunctionRef<Error(PerCodec&)> body);
  // Reads past an open type.
  Error skipOpen();
  Error per_put_bits(std::span<const std::uint8_t> octets, int unused, bool align);
  Result<OctetString> per_get_bits(std::int64_t octets, int extraBits, bool align);
  // The same bits appended to out.
  Error per_get_bits(std::int64_t octets, int extraBits, bool align, OctetString& out);
  Error putRawBitRange(std::span<const std::uint8_t> octets, std::int64_t nbits);

  // Trace brackets (positions from the buffer).
  void startContent() { tracer.startContent(buffer.AbsPosition()); }
  void endContent() { tracer.endContent(buffer.AbsPosition()); }
  void startFragment() { tracer.startFragment(buffer.AbsPosition()); }
  void endFragment() { tracer.endFragment(buffer.AbsPosition()); }
  // Names the next bit field (verbose mode only).
  void beginComponentField(const std::string& n) {
    if (tracer.on()) componentName = n;
  }

  // --- Simple types (simple.cpp) shared helpers
  // The known-multiplier strings' entry: their characters, not their octets.
  Error encodeKnownMultiplierString(const Value& value, const KnownMultiplierStringType& type);
  Error decodeKnownMultiplierString(Value& target, const KnownMultiplierStringType& type);
  // The characters of such a string, appended to out as UTF-8.
  Error decodeKnownMultiplierChars(const KnownMultiplierStringType& type, std::string& out);

  // --- Composite types (composite.cpp)
  // List elements decoded in this call (nested codecs included) that took no
  // input bits; bounded so that a few octets cannot create a flood of values
  // (a million of them took over a second and 170 MB from 92 octets).
  static constexpr std::int64_t kMaxEmptyListElements = std::int64_t{1} << 16;
  std::int64_t emptyListElements = 0;

  // --- Open types, contents constraints and wrappers (open.cpp)
  // A Wrapper written back: its capture copied bit for bit when it was made
  // under this codec's rules, otherwise converted through its value.
  Error encodeWrapper(const Value& wrapper, const AsnType& type);
  // Captures the encoding of one value of type into a Wrapper target.
  Error decodeWrapper(Value& wrapper, const AsnType& type);
  // Decodes one value of type and returns the bits it took, left-justified
  // in whole octets (the bits after the value are zero).
  Result<OctetString> captureInline(const AsnType& type);
  // How many leading bits of raw form one value of the wrapper's type (its
  // Meta, else type).
  Result<std::int64_t> inlineWrapperBitLength(const Value& wrapper, const OctetString& raw,
                                              const AsnType& type);
  // Writes the complete encoding of value as an open type's contents.
  Error encodeOpenContents(const AsnType& actual, const Value& value);

  // --- Metadata codings (meta.cpp)
  Error encodeConstraintType(const Value& value, const ConstraintType& type) override;
  Error decodeConstraintType(Value& target, const ConstraintType& type) override;

  BitBuffer& buffer;
  std::string componentName;  // names the next bit field; consumed by it
};

// The families' operations of PER are made once, with its simple types.
extern template class CodecFamilies<PerCodec>;

}  // namespace tessel
