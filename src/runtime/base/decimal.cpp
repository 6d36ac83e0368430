/*
 * Converts between decimal text, arbitrary-precision decimals and 64-bit floats. Both text readers
 * share one scanner that reduces the input to a sign, a digit string and a power of ten;
 * parseDecimal makes a Decimal of these, parseRealText hands them to digitsToFloat. decimalToFloat
 * ends there too, so rounding and range limits are decided in one place, while decimalFromFloat
 * takes the way back through text.
 */
#include "runtime/base/decimal.hpp"

#include <charconv>
#include <climits>
#include <cmath>
#include <limits>
#include <system_error>

#include "runtime/base/format.hpp"

namespace tessel {

namespace {

// Exponent values beyond this are saturated while scanning: any nonzero
// number that far out is an infinity or a zero as a float and has no
// Decimal exponent.
constexpr std::int64_t kExponentClamp = std::int64_t{1} << 40;

// A scanned number: (-1 if negative) x digits x 10^exponent.
struct Scanned {
  bool negative = false;
  // Integer and fraction digits run together with leading zeros kept; the place of the decimal
  // mark survives only in exponent.
  std::string digits;
  std::int64_t exponent = 0;
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Scans sign, digits, a decimal mark with digits and an exponent. `nr`
// selects the ISO 6093 leniencies (leading spaces, "," as decimal mark).
bool scanNumber(std::string_view s, bool nr, Scanned& out) {
  std::size_t i = 0;
  if (nr)
    while (i < s.size() && s[i] == ' ') ++i;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) out.negative = s[i++] == '-';
  std::size_t ndigits = 0;
  for (; i < s.size() && isDigit(s[i]); ++i, ++ndigits) out.digits += s[i];
  if (i < s.size() && (s[i] == '.' || (nr && s[i] == ','))) {
    ++i;
    std::int64_t frac = 0;
    for (; i < s.size() && isDigit(s[i]); ++i, ++ndigits, ++frac) out.digits += s[i];
    // For 12.50E3 the digits are 1250 and the exponent is -2 here, then 1 once the 3 is added
    // below.
    out.exponent = -frac;
  }
  // Digits on both sides of the mark count, so "5." and ".5" pass while "." fails.
  if (ndigits == 0) return false;
  if (i < s.size() && (s[i] == 'E' || s[i] == 'e')) {
    ++i;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
    if (i == s.size() || !isDigit(s[i])) return false;
    std::int64_t e = 0;
    // Past the clamp the digits are still consumed but no longer added, so e stays below about
    // 10^13 and cannot overflow.
    for (; i < s.size() && isDigit(s[i]); ++i)
      if (e < kExponentClamp) e = e * 10 + (s[i] - '0');
    out.exponent += neg ? -e : e;
  }
  // Anything left over, trailing spaces included, makes the number invalid.
  return i == s.size();
}

}  // namespace

Result<Decimal> parseDecimal(std::string_view text) {
  Scanned sc;
  if (!scanNumber(text, false, sc)) return {Decimal{}, errorf("invalid decimal number %q", text)};
  // The range check holds for a zero coefficient too: 0E9999999999 is refused.
  if (sc.exponent < INT32_MIN || sc.exponent > INT32_MAX)
    return {Decimal{}, errorf("decimal exponent out of range in %q", text)};
  Decimal d;
  // mpz_class accepts leading zeros in base 10.
  d.Coefficient.set_str(sc.digits, 10);
  if (sc.negative) d.Coefficient = -d.Coefficient;
  d.Exponent = static_cast<std::int32_t>(sc.exponent);
  return {std::move(d), Error()};
}

std::string decimalToString(const Decimal& d) {
  if (d.IsPlusInfinity()) return "Infinity";
  if (d.IsMinusInfinity()) return "-Infinity";
  constexpr std::int64_t kMaxPadding = 10000;
  const bool neg = sgn(d.Coefficient) < 0;
  const BigInt mag = abs(d.Coefficient);
  std::string digits = mag.get_str();
  const std::int64_t e = d.Exponent;
  const std::int64_t n = static_cast<std::int64_t>(digits.size());
  std::string out = neg ? "-" : "";
  // Zero is tested before any padding, so 0E20000 gives a plain 0.
  if (sgn(mag) == 0) return "0";
  if (e >= 0) {
    if (e > kMaxPadding) return out + digits + "E" + std::to_string(e);
    return out + digits + std::string(static_cast<std::size_t>(e), '0');
  }
  const std::int64_t frac = -e;
  // The point falls left of all the digits: 5E-2 has frac 2 and n 1, so one zero of padding gives
  // 0.05.
  if (frac >= n) {
    if (frac - n > kMaxPadding) return out + digits + "E" + std::to_string(e);
    return out + "0." + std::string(static_cast<std::size_t>(frac - n), '0') + digits;
  }
  // The point falls inside the digits: 125E-1 has n 3 and frac 1, which splits into 12 and 5.
  return out + digits.substr(0, static_cast<std::size_t>(n - frac)) + "." +
         digits.substr(static_cast<std::size_t>(n - frac));
}

double digitsToFloat(bool negative, std::string_view digits, std::int64_t exp10) {
  const double zero = negative ? -0.0 : 0.0;
  const double inf = negative ? -std::numeric_limits<double>::infinity()
                              : std::numeric_limits<double>::infinity();
  std::size_t first = 0;
  while (first < digits.size() && digits[first] == '0') ++first;
  std::size_t last = digits.size();
  while (last > first && digits[last - 1] == '0') --last;
  // Reached for an empty digit string as well as for one of zeros only.
  if (first == last) return zero;
  const std::string_view sig = digits.substr(first, last - first);
  // The value is sig x 10^e with sig having n digits; dropped trailing zeros
  // raise the exponent.
  const std::int64_t n = static_cast<std::int64_t>(sig.size());
  // For digits 001200 and exp10 1, sig is 12 and two zeros were dropped, so e is 3.
  const std::int64_t e = exp10 + static_cast<std::int64_t>(digits.size() - last);
  // 10^(n-1+e) <= value < 10^(n+e): far out of range needs no parsing.
  if (n - 1 + e > 309) return inf;
  // Such a value is below 10^-326, less than half the smallest subnormal (about 4.9 x 10^-324), so
  // it rounds to zero. Closer cases are left to from_chars.
  if (n + e < -325) return zero;
  std::string text(sig);
  text += 'e';
  text += std::to_string(e);
  double x = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), x,
                                         std::chars_format::scientific);
  // from_chars gives the same code for too large and too small and leaves x unchanged, so the
  // decimal magnitude tells the two apart.
  if (ec == std::errc::result_out_of_range) return n - 1 + e >= 0 ? inf : zero;
  if (ec != std::errc() || ptr != text.data() + text.size()) return zero;  // not reached
  return negative ? -x : x;
}

Result<double> parseRealText(std::string_view text) {
  Scanned sc;
  if (!scanNumber(text, true, sc)) return {0.0, errorf("invalid floating-point number %q", text)};
  return {digitsToFloat(sc.negative, sc.digits, sc.exponent), Error()};
}

double decimalToFloat(const Decimal& d) {
  if (d.IsPlusInfinity()) return std::numeric_limits<double>::infinity();
  if (d.IsMinusInfinity()) return -std::numeric_limits<double>::infinity();
  const BigInt mag = abs(d.Coefficient);
  // The sign is passed separately and the text is taken from the magnitude, because digitsToFloat
  // accepts digits only.
  return digitsToFloat(sgn(d.Coefficient) < 0, mag.get_str(), d.Exponent);
}

Decimal decimalFromFloat(double x) {
  // NaN yields the default Decimal without an error; a caller that must tell it apart has to test
  // beforehand.
  if (std::isnan(x)) return Decimal{};
  if (std::isinf(x)) return x > 0 ? Decimal::PlusInfinity() : Decimal::MinusInfinity();
  char buf[64];
  // The shortest text of a double fits well within buf, and parseDecimal accepts its form. So 0.1
  // becomes 1E-1, not the long expansion of its binary value.
  const auto res = std::to_chars(buf, buf + sizeof buf, x);  // shortest round trip
  Result<Decimal> r = parseDecimal(std::string_view(buf, static_cast<std::size_t>(res.ptr - buf)));
  return std::move(r.value);
}

Decimal normalizeDecimal(Decimal d) {
  if (sgn(d.Coefficient) == 0) return Decimal{};
  std::string s = d.Coefficient.get_str();
  std::size_t zeros = 0;
  while (zeros + 1 < s.size() && s[s.size() - 1 - zeros] == '0') ++zeros;
  const std::int64_t room = static_cast<std::int64_t>(INT32_MAX) - d.Exponent;
  // Moves only as many zeros as the exponent can take: with room 2, the coefficient 5000 becomes
  // 50.
  if (static_cast<std::int64_t>(zeros) > room) zeros = static_cast<std::size_t>(room);
  if (zeros == 0) return d;
  s.resize(s.size() - zeros);
  // A minus sign is still in s and is read back here: -1200E0 becomes -12E2.
  d.Coefficient.set_str(s, 10);
  d.Exponent = static_cast<std::int32_t>(d.Exponent + static_cast<std::int64_t>(zeros));
  return d;
}

}  // namespace tessel
