// The known-multiplier strings: default alphabets and the character widths
// and re-indexing flags of both PER variants.
#include "runtime/model/kmstring.hpp"

namespace tessel {

namespace {

// Both ends are included and the result ascends, so the last element is the highest code point,
// which computeDerived relies on.
std::vector<std::int32_t> codeRange(std::int32_t lo, std::int32_t hi) {
  std::vector<std::int32_t> v;
  for (std::int32_t c = lo; c <= hi; ++c) v.push_back(c);
  return v;
}

// Space takes index 0 and the digits 1 to 10. Eleven characters need 4 bits in both variants, and
// since '9' is 57, beyond 4 bits, both write indices.
const std::vector<std::int32_t>& numericAlphabet() {
  static const std::vector<std::int32_t> a = [] {
    std::vector<std::int32_t> v{' '};
    for (std::int32_t c = '0'; c <= '9'; ++c) v.push_back(c);
    return v;
  }();
  return a;
}

// The pieces are joined in ascending code order. The 74 characters need 7 bits unaligned and 8
// aligned; 'z' is 122 and fits both, so code points are written directly.
const std::vector<std::int32_t>& printableAlphabet() {
  static const std::vector<std::int32_t> a = [] {
    std::vector<std::int32_t> v{' ', '\'', '(', ')', '+', ',', '-', '.', '/'};
    for (std::int32_t c = '0'; c <= '9'; ++c) v.push_back(c);
    v.insert(v.end(), {':', '=', '?'});
    for (std::int32_t c = 'A'; c <= 'Z'; ++c) v.push_back(c);
    for (std::int32_t c = 'a'; c <= 'z'; ++c) v.push_back(c);
    return v;
  }();
  return a;
}

const std::vector<std::int32_t>& visibleAlphabet() {
  static const std::vector<std::int32_t> a = codeRange(32, 126);
  return a;
}

const std::vector<std::int32_t>& ia5Alphabet() {
  static const std::vector<std::int32_t> a = codeRange(0, 127);
  return a;
}

// Whether code point `last` does not fit in `width` bits. A width of 32 or
// more counts as 2^width = 0, so every non-negative code point re-indexes.
bool needsIndex(std::int32_t last, std::uint8_t width) {
  const std::int64_t limit = width >= 32 ? 0 : (std::int64_t{1} << width);
  return last >= limit;
}

}  // namespace

// Without an alphabet only the size fields are refreshed and the character fields stay as they
// were; updateDerived depends on this for the widths it sets itself.
void KnownMultiplierStringType::computeDerived() {
  updateSize();
  if (!PermittedAlphabets || PermittedAlphabets->empty()) return;
  const std::vector<std::int32_t>& alphabet = *PermittedAlphabets;
  const std::size_t n = alphabet.size();
  // The width must hold the highest index, n - 1. A single-character alphabet carries no
  // information and takes 0 bits.
  b = static_cast<std::uint8_t>(n == 1 ? 0 : bitLength(n - 1));
  if (b <= 1) {
    B = b;
  } else {
    // The aligned width is the unaligned one rounded up to a power of two: 3 becomes 4, and 5
    // becomes 8.
    B = 2;
    while (B < b) B = static_cast<std::uint8_t>(B * 2);
  }
  const std::int32_t last = alphabet.back();
  reindexing = needsIndex(last, b);
  REINDEXING = needsIndex(last, B);
  codePoint2index.clear();
  asciiIndex.fill(-1);
  index2codePoint.assign(alphabet.begin(), alphabet.end());
  for (std::size_t i = 0; i < n; ++i) {
    codePoint2index[alphabet[i]] = static_cast<std::int32_t>(i);
    // The range test must come first, as it keeps the subscript inside the 128 entries.
    if (alphabet[i] >= 0 && alphabet[i] < 128 && asciiIndex[static_cast<std::size_t>(alphabet[i])] < 0)
      asciiIndex[static_cast<std::size_t>(alphabet[i])] = static_cast<std::int16_t>(i);
  }
}

void KnownMultiplierStringType::updateDerived() {
  // An empty alphabet counts as absent. The default is stored in PermittedAlphabets itself, so
  // later calls find it as if given.
  if (!PermittedAlphabets || PermittedAlphabets->empty()) {
    switch (Class()) {
      case TypeClass::NumericString: PermittedAlphabets = numericAlphabet(); break;
      case TypeClass::PrintableString: PermittedAlphabets = printableAlphabet(); break;
      case TypeClass::VisibleString: PermittedAlphabets = visibleAlphabet(); break;
      case TypeClass::IA5String: PermittedAlphabets = ia5Alphabet(); break;
      default: {
        // BMPString and UniversalString: characters are always written as
        // code points of their full width.
        b = B = Class() == TypeClass::UniversalString ? 32 : 16;
        reindexing = REINDEXING = false;
        codePoint2index.clear();
        index2codePoint.clear();
        break;
      }
    }
  }
  computeDerived();
}

}  // namespace tessel
