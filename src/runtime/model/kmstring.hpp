// The known-multiplier character strings: NumericString, PrintableString,
// VisibleString, IA5String, BMPString and UniversalString, with their
// permitted alphabets and the character widths of both PER variants.
#pragma once

#include <array>
#include <unordered_map>

#include "runtime/model/sized.hpp"

namespace tessel {

class KnownMultiplierStringType : public SizedType {
 public:
  explicit KnownMultiplierStringType(TypeClass c) : SizedType(c) {}

  // Ascending code points; absent means none is given.
  std::optional<std::vector<std::int32_t>> PermittedAlphabets;

  // Derived.
  std::unordered_map<std::int32_t, std::int32_t> codePoint2index;
  // The same for the code points below 128, the common case, without a
  // lookup: -1 for a character outside the alphabet.
  std::array<std::int16_t, 128> asciiIndex{};
  std::vector<std::int32_t> index2codePoint;
  std::uint8_t b = 0;       // bits per character, unaligned
  std::uint8_t B = 0;       // bits per character, aligned
  bool reindexing = false;  // unaligned writes indices instead of code points
  bool REINDEXING = false;  // aligned writes indices instead of code points

  void SetPermittedAlphabets(std::optional<std::vector<std::int32_t>> a) {
    PermittedAlphabets = std::move(a);
    computeDerived();
  }

  // Installs the class's default alphabet when none is given, then computes.
  void updateDerived() override;
  void UpdateDerived() { updateDerived(); }

  // The index of a code point in the permitted alphabet, -1 when outside it.
  std::int32_t indexOf(std::int32_t cp) const {
    if (cp >= 0 && cp < 128) return asciiIndex[static_cast<std::size_t>(cp)];
    auto it = codePoint2index.find(cp);
    return it == codePoint2index.end() ? -1 : it->second;
  }

  // Bits per character and whether indices are written, for a variant.
  std::uint8_t charBits(bool aligned) const { return aligned ? B : b; }
  bool reindexes(bool aligned) const { return aligned ? REINDEXING : reindexing; }

 protected:
  void recompute() override { computeDerived(); }
  // The common computation: size fields, then the alphabet fields.
  void computeDerived();
};

#define TESSEL_KM_CLASS(name)                                                     \
  class name##Type : public KnownMultiplierStringType {                           \
   public:                                                                        \
    name##Type() : KnownMultiplierStringType(TypeClass::name) {}                  \
  };
TESSEL_KM_CLASS(NumericString)
TESSEL_KM_CLASS(PrintableString)
TESSEL_KM_CLASS(VisibleString)
TESSEL_KM_CLASS(IA5String)
TESSEL_KM_CLASS(BMPString)
TESSEL_KM_CLASS(UniversalString)
#undef TESSEL_KM_CLASS

}  // namespace tessel
