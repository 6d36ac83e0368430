#include "runtime/model/constraint.hpp"

#include <climits>
#include <cmath>
#include <string_view>

namespace tessel {

namespace {

// Decodes one UTF-8 sequence at s[i], advancing i. An invalid or truncated
// sequence counts as one replacement character U+FFFD of one octet, so that
// every octet of the text is consumed exactly once.
std::uint32_t nextCodePoint(std::string_view s, std::size_t& i) {
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = at(i);
  if (c < 0x80) {
    ++i;
    return c;
  }
  std::size_t n = 0;
  std::uint32_t cp = 0;
  std::uint32_t min = 0;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2; cp = c & 0x1F; min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3; cp = c & 0x0F; min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4; cp = c & 0x07; min = 0x10000;
  }
  if (n == 0 || i + n > s.size()) {
    ++i;
    return 0xFFFD;
  }
  for (std::size_t k = 1; k < n; ++k) {
    const unsigned char cc = at(i + k);
    if ((cc & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (cc & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += n;
  return cp;
}

// A bound as a signed 64-bit number: its low 64 bits when it does not fit.
std::int64_t boundAsInt64(const BigInt& b) {
  if (b.fits_slong_p() && sizeof(long) == 8) return b.get_si();
  BigInt low = b;
  mpz_fdiv_r_2exp(low.get_mpz_t(), b.get_mpz_t(), 64);  // 0 <= low < 2^64
  std::uint64_t u = 0;
  mpz_export(&u, nullptr, -1, sizeof u, 0, 0, low.get_mpz_t());
  return static_cast<std::int64_t>(u);
}

BigInt fromUint64(std::uint64_t u) {
  BigInt r;
  mpz_import(r.get_mpz_t(), 1, -1, sizeof u, 0, 0, &u);
  return r;
}

BigInt fromInt64(std::int64_t n) {
  if (n >= 0) return fromUint64(static_cast<std::uint64_t>(n));
  // Negate in unsigned arithmetic so that INT64_MIN is safe.
  BigInt r = fromUint64(0 - static_cast<std::uint64_t>(n));
  return -r;
}

// Checks x against the leaf's bounds, honouring the exclusion flags.
template <class N>
bool inRange(const Leaf& leaf, const N& x) {
  if (leaf.Lower) {
    const N lo(*leaf.Lower);
    if (leaf.ExcludeLower ? x <= lo : x < lo) return false;
  }
  if (leaf.Upper) {
    const N hi(*leaf.Upper);
    if (leaf.ExcludeUpper ? x >= hi : x > hi) return false;
  }
  return true;
}

bool testAlphabet(const Leaf& leaf, const Value& value) {
  if (value.kind() != Kind::String || value.named() != Named::None || !leaf.Ranges) return false;
  const std::string& s = value.Str();
  for (std::size_t i = 0; i < s.size();) {
    const std::int64_t cp = nextCodePoint(s, i);
    bool found = false;
    for (const auto& [lo, hi] : *leaf.Ranges) {
      if (cp >= lo && cp <= hi) {
        found = true;
        break;
      }
    }
    if (!found) return false;
  }
  return true;
}

bool testSingleValue(const Leaf& leaf, const Value& value) {
  // Only BOOLEAN single values are checked: their unaligned-PER octets hold
  // the truth in the first bit.
  if (leaf.SingleValue.empty() || value.kind() != Kind::Bool) return false;
  return value.AsBool() == ((leaf.SingleValue[0] & 0x80) != 0);
}

}  // namespace

bool Constraint::matches(const Value& value) const {
  if (Conjunctions.empty()) return true;
  for (const Conjunction& c : Conjunctions)
    if (c.matches(value)) return true;
  return false;
}

bool Conjunction::matches(const Value& value) const {
  if (Extensible) return true;
  for (const Leaf& m : Members) {
    if (m.Kind == 5) {
      if (m.Excluded && testLeaf(*m.Excluded, value)) return false;
    } else if (!testLeaf(m, value)) {
      return false;
    }
  }
  return true;
}

bool testLeaf(const Leaf& leaf, const Value& value) {
  switch (leaf.Kind) {
    case 0: return testValueRange(leaf, value);
    case 1: return testSize(leaf, lengthOf(value));
    case 2: return testAlphabet(leaf, value);
    case 3: return testSingleValue(leaf, value);
    default: return true;  // inner components, exceptions tested alone, reserved kinds
  }
}

bool testValueRange(const Leaf& leaf, const Value& value) {
  if (auto n = toBigInt(value)) return inRange<BigInt>(leaf, *n);
  if (auto r = toRat(value)) return inRange<mpq_class>(leaf, *r);
  return false;
}

bool testSize(const Leaf& leaf, std::int64_t length) {
  if (leaf.Lower && length < boundAsInt64(*leaf.Lower)) return false;
  if (leaf.Upper && length > boundAsInt64(*leaf.Upper)) return false;
  return true;
}

std::int64_t lengthOf(const Value& value) {
  switch (value.named()) {
    case Named::BitString: return value.AsBitString().Length();
    case Named::OctetString: return static_cast<std::int64_t>(value.AsBytes().size());
    case Named::ObjectId: return static_cast<std::int64_t>(value.Len());
    case Named::None: break;
    default: return 0;
  }
  switch (value.kind()) {
    case Kind::String: {
      const std::string& s = value.Str();
      std::int64_t n = 0;
      for (std::size_t i = 0; i < s.size(); ++n) nextCodePoint(s, i);
      return n;
    }
    case Kind::Slice:
    case Kind::Array: return static_cast<std::int64_t>(value.Len());
    default: return 0;  // maps carry no elements in this value model
  }
}

std::optional<BigInt> toBigInt(const Value& value) {
  if (value.IsBig()) return value.AsBigInt();
  switch (value.kind()) {
    case Kind::Int: return fromInt64(value.AsInt());
    case Kind::Uint:
      if (value.shape()->bits == 0 || value.shape()->bits == 64) return fromUint64(value.AsUint());
      return std::nullopt;
    case Kind::Struct:
      if (value.named() == Named::BigInt) return value.AsBigInt();
      return std::nullopt;
    case Kind::Pointer: {
      const Value* target = value.Elem();
      if (target && target->named() == Named::BigInt) return target->AsBigInt();
      return std::nullopt;
    }
    default: return std::nullopt;
  }
}

std::optional<mpq_class> toRat(const Value& value) {
  if (value.kind() != Kind::Float) return std::nullopt;
  const double f = value.AsFloat();
  // Infinities and NaN have no rational value.
  if (!std::isfinite(f)) return std::nullopt;
  // mpq_set_d converts a finite double exactly.
  return mpq_class(f);
}

}  // namespace tessel
