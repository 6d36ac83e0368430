#include "runtime/model/real.hpp"

#include <cmath>
#include <cstring>
#include <limits>

#include "runtime/base/decimal.hpp"
#include "runtime/base/format.hpp"

namespace tessel {

namespace {

constexpr std::uint8_t kPlusInfinity = 0x40;
constexpr std::uint8_t kMinusInfinity = 0x41;
constexpr std::uint8_t kNotANumber = 0x42;
constexpr std::uint8_t kMinusZero = 0x43;

// Exponents are saturated here while reading: far beyond the range of a
// double, yet small enough that adding scale factors cannot overflow.
constexpr std::int64_t kExponentClamp = std::int64_t{1} << 50;

int bitLength64(std::uint64_t x) { return x == 0 ? 0 : 64 - __builtin_clzll(x); }

// The double nearest to m x 2^exp2 (rounded to nearest even), where `sticky`
// says that further nonzero bits below m's last bit were cut off. m must not
// be 0.
double composeDouble(bool negative, std::uint64_t m, bool sticky, std::int64_t exp2) {
  const double sign = negative ? -1.0 : 1.0;
  const int len = bitLength64(m);
  // The value lies in [2^e, 2^(e+1)).
  const std::int64_t e = len - 1 + exp2;
  if (e > 1023) return sign * std::numeric_limits<double>::infinity();
  if (e < -1075) return sign * 0.0;
  // Significant bits a double has at this magnitude (fewer when subnormal).
  const std::int64_t precision = e >= -1022 ? 53 : e + 1075;
  const std::int64_t drop = len - precision;
  if (drop <= 0) return sign * std::ldexp(static_cast<double>(m), static_cast<int>(exp2));
  const std::uint64_t kept = drop >= 64 ? 0 : m >> drop;
  const std::uint64_t rest = drop >= 64 ? m : m & ((std::uint64_t{1} << drop) - 1);
  const std::uint64_t half = std::uint64_t{1} << (drop - 1);
  const bool up = rest > half || (rest == half && (sticky || (kept & 1) != 0));
  // kept + 1 has at most 54 bits, so the conversion and ldexp are exact
  // (or overflow to infinity, which is the right rounding then).
  return sign * std::ldexp(static_cast<double>(kept + (up ? 1 : 0)), static_cast<int>(exp2 + drop));
}

// The binary form: first octet 1 S BB FF EE, exponent octets, mantissa.
Result<double> binaryToFloat(std::span<const std::uint8_t> c) {
  const std::uint8_t first = c[0];
  const bool negative = (first & 0x40) != 0;
  const int base = (first >> 4) & 0x03;
  const int scale = (first >> 2) & 0x03;
  if (base == 3) return {0.0, errorf("invalid base encoding")};
  std::size_t pos = 1;
  std::size_t elen = static_cast<std::size_t>(first & 0x03) + 1;
  if ((first & 0x03) == 0x03) {
    if (c.size() < 2) return {0.0, errorf("REAL exponent length octet missing")};
    elen = c[1];
    pos = 2;
    if (elen == 0) return {0.0, errorf("REAL exponent length is zero")};
  }
  if (c.size() - pos < elen)
    return {0.0, errorf("REAL exponent needs %d octets, only %d present", elen, c.size() - pos)};

  // Two's-complement exponent, saturated far outside the double range.
  std::int64_t exp = (c[pos] & 0x80) ? -1 : 0;
  for (std::size_t k = 0; k < elen; ++k) {
    exp = exp * 256 + c[pos + k];
    if (exp > kExponentClamp) exp = kExponentClamp;
    if (exp < -kExponentClamp) exp = -kExponentClamp;
  }
  pos += elen;
  if (base == 1) exp *= 3;
  if (base == 2) exp *= 4;
  exp += scale;

  // The mantissa: its leading 8 significant octets, and whether anything
  // nonzero follows them.
  while (pos < c.size() && c[pos] == 0) ++pos;
  const std::size_t n = c.size() - pos;
  if (n == 0) return {negative ? -0.0 : 0.0, Error()};
  const std::size_t head = n < 8 ? n : 8;
  std::uint64_t m = 0;
  for (std::size_t k = 0; k < head; ++k) m = (m << 8) | c[pos + k];
  bool sticky = false;
  for (std::size_t k = pos + head; k < c.size() && !sticky; ++k) sticky = c[k] != 0;
  // Cut-off octets raise the exponent; their count is bounded by memory.
  exp += static_cast<std::int64_t>(n - head) * 8;
  return {composeDouble(negative, m, sticky, exp), Error()};
}

}  // namespace

OctetString RealType::float2bytes(double x) {
  FloatOctets room;
  const std::size_t n = float2bytes(x, room);
  return OctetString(room, room + n);
}

std::size_t RealType::float2bytes(double x, FloatOctets& out) {
  // Plus zero has no contents; minus zero is a special value of its own
  // (X.690 8.5.3, 8.5.9).
  std::size_t n = 0;
  if (x == 0) {
    if (std::signbit(x)) out[n++] = kMinusZero;
    return n;
  }
  if (std::isnan(x)) {
    out[n++] = kNotANumber;
    return n;
  }
  if (std::isinf(x)) {
    out[n++] = x > 0 ? kPlusInfinity : kMinusInfinity;
    return n;
  }
  std::uint64_t bits = 0;
  std::memcpy(&bits, &x, sizeof bits);
  const bool negative = (bits >> 63) != 0;
  const int biased = static_cast<int>((bits >> 52) & 0x7FF);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  std::uint64_t mant = 0;
  std::int64_t exp = 0;
  if (biased == 0) {  // subnormal: 0.fraction x 2^-1022
    mant = fraction;
    exp = -1074;
  } else {
    mant = fraction | (std::uint64_t{1} << 52);
    exp = biased - 1075;
  }
  const int tz = __builtin_ctzll(mant);
  mant >>= tz;
  exp += tz;

  // The exponent in the fewest two's-complement octets.
  int elen = 1;
  while (elen < 8) {
    const std::int64_t lim = std::int64_t{1} << (8 * elen - 1);
    if (exp >= -lim && exp < lim) break;
    ++elen;
  }
  const int mlen = (bitLength64(mant) + 7) / 8;
  std::uint8_t first = 0x80 | (negative ? 0x40 : 0x00);
  if (elen <= 3) {
    out[n++] = static_cast<std::uint8_t>(first | (elen - 1));
  } else {
    out[n++] = static_cast<std::uint8_t>(first | 0x03);
    out[n++] = static_cast<std::uint8_t>(elen);
  }
  for (int k = elen - 1; k >= 0; --k)
    out[n++] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(exp) >> (8 * k));
  for (int k = mlen - 1; k >= 0; --k) out[n++] = static_cast<std::uint8_t>(mant >> (8 * k));
  return n;
}

Result<double> RealType::bytes2float(std::span<const std::uint8_t> c) {
  if (c.empty()) return {0.0, Error()};
  if (c.size() == 1) {
    switch (c[0]) {
      case kPlusInfinity: return {std::numeric_limits<double>::infinity(), Error()};
      case kMinusInfinity: return {-std::numeric_limits<double>::infinity(), Error()};
      case kNotANumber: return {std::numeric_limits<double>::quiet_NaN(), Error()};
      case kMinusZero: return {-0.0, Error()};
      default: break;
    }
  }
  if (c[0] & 0x80) return binaryToFloat(c);
  const std::string_view text(reinterpret_cast<const char*>(c.data()) + 1, c.size() - 1);
  return parseRealText(text);
}

Result<OctetString> RealType::decimal2bytes(const Decimal& d) {
  if (sgn(d.Coefficient) == 0) return {OctetString{}, Error()};
  if (d.IsPlusInfinity()) return {OctetString{kPlusInfinity}, Error()};
  if (d.IsMinusInfinity()) return {OctetString{kMinusInfinity}, Error()};
  const BigInt mag = abs(d.Coefficient);
  std::string digits = mag.get_str();
  std::int64_t exp = d.Exponent;
  std::size_t end = digits.size();
  while (end > 1 && digits[end - 1] == '0') --end;
  exp += static_cast<std::int64_t>(digits.size() - end);
  digits.resize(end);
  std::string text = sgn(d.Coefficient) < 0 ? "-" : "";
  text += digits;
  text += ".E";
  text += std::to_string(exp);
  OctetString out;
  out.reserve(text.size() + 1);
  out.push_back(0x03);  // NR3
  out.insert(out.end(), text.begin(), text.end());
  return {std::move(out), Error()};
}

Result<Decimal> RealType::bytes2decimal(std::span<const std::uint8_t> c) {
  if (c.empty()) return {Decimal{}, Error()};
  if (c.size() == 1) {
    if (c[0] == kPlusInfinity) return {Decimal::PlusInfinity(), Error()};
    if (c[0] == kMinusInfinity) return {Decimal::MinusInfinity(), Error()};
    if (c[0] == kMinusZero) return {Decimal{}, Error()};
  }
  // ISO 6093 allows leading spaces and a comma as decimal mark.
  std::string text(reinterpret_cast<const char*>(c.data()) + 1, c.size() - 1);
  const std::size_t start = text.find_first_not_of(' ');
  text.erase(0, start == std::string::npos ? text.size() : start);
  for (char& ch : text)
    if (ch == ',') ch = '.';
  return parseDecimal(text);
}

}  // namespace tessel
