/*
 * Converts between JER text and values: integers, REALs, hex strings, bit strings and object
 * identifiers. The parsers check the text as a whole, report bad input as an error that quotes it
 * through `shown`, and go to BigInt only where 64 bits do not suffice or the target is a BigInt.
 * Integer parsing has two shared steps, `splitInteger` for sign and digits and `magnitude` for the
 * 64-bit value, after which each caller applies the range of its own target.
 */
#include "runtime/codec/text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "runtime/base/decimal.hpp"
#include "runtime/base/format.hpp"

namespace tessel::jer {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The sign and the digits of an integer text, leading zeros dropped; false
// when the text is not an optional minus sign followed by digits only.
bool splitInteger(std::string_view text, bool& negative, std::string_view& digits) {
  // A plus sign, blanks, a lone minus sign and the empty text are all refused. "-007" gives
  // `negative` and "7"; "000" gives "0", as the last digit is kept.
  negative = !text.empty() && text[0] == '-';
  digits = text.substr(negative ? 1 : 0);
  if (digits.empty()) return false;
  for (char c : digits)
    if (!isDigit(c)) return false;
  while (digits.size() > 1 && digits[0] == '0') digits.remove_prefix(1);
  return true;
}

// The magnitude of digits when it fits 64 bits.
bool magnitude(std::string_view digits, std::uint64_t& out) {
  // The largest 64-bit value, 18446744073709551615, has 20 digits, so longer input is refused at
  // once; 20-digit numbers above it are caught by the overflow checks. `digits` must hold digits
  // only.
  if (digits.size() > 20) return false;
  std::uint64_t v = 0;
  for (char c : digits) {
    const auto d = static_cast<std::uint64_t>(c - '0');
    if (__builtin_mul_overflow(v, std::uint64_t{10}, &v) || __builtin_add_overflow(v, d, &v)) return false;
  }
  out = v;
  return true;
}

Error notAnInteger(std::string_view text) { return errorf("invalid integer %s", text); }

}  // namespace

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Bounds the text quoted in an error message to its first 64 bytes plus "...", however long the
// input is.
std::string shown(std::string_view text) {
  constexpr std::size_t kShown = 64;
  if (text.size() <= kShown) return std::string(text);
  return std::string(text.substr(0, kShown)) + "...";
}

// Length of the multi-byte UTF-8 sequence at `p`, or 0 when it is malformed or cut short by
// `left`. An ASCII byte also gives 0, so the caller handles those itself. At least one byte must
// be readable.
std::size_t utf8SequenceLength(const unsigned char* p, std::size_t left) {
  const unsigned char c = p[0];
  auto cont = [&](std::size_t i) { return i < left && (p[i] & 0xC0) == 0x80; };
  // Lead bytes C0 and C1 could only start overlong forms of ASCII, so the range begins at C2.
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    // E0 followed by less than A0 is an overlong form, and ED followed by A0 or more encodes a
    // surrogate (D800 to DFFF).
    if ((c == 0xE0 && p[1] < 0xA0) || (c == 0xED && p[1] >= 0xA0)) return 0;
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    // F0 followed by less than 90 is overlong; F4 followed by 90 or more lies beyond 10FFFF.
    if ((c == 0xF0 && p[1] < 0x90) || (c == 0xF4 && p[1] >= 0x90)) return 0;
    return 4;
  }
  return 0;
}

// Stores an integer text according to the target: BigInt, interface and Integer targets take any
// number within the digit limit, while plain Int and Uint targets are range-checked. The named
// types are tested before the plain kinds.
Error storeInteger(Value& target, std::string_view text) {
  bool negative = false;
  std::string_view digits;
  if (!splitInteger(text, negative, digits)) return notAnInteger(shown(text));
  // Checked before any BigInt is built, so the cost of the conversion is bounded. Leading zeros
  // are already gone and do not count.
  if (digits.size() > kMaxIntegerDigits)
    return errorf("integer of %d digits is longer than %d digits", digits.size(), kMaxIntegerDigits);
  if (negative && digits == "0") negative = false;  // -0 is 0

  auto big = [&] {
    BigInt b(std::string(digits), 10);
    if (negative) b = -b;
    return b;
  };
  if (target.named() == Named::BigInt) {
    target.AsBigInt() = big();
    return {};
  }
  std::uint64_t mag = 0;
  const bool fits64 = magnitude(digits, mag);
  if (target.kind() == Kind::Interface) {
    // The negative side reaches one further than the positive: 2^63 against 2^63 - 1. `0 - mag`
    // negates in unsigned arithmetic, which is defined even for 2^63, where negating the signed
    // value would overflow.
    const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
    if (fits64 && mag <= limit)
      target.Set(Value::Int(negative ? static_cast<std::int64_t>(0 - mag) : static_cast<std::int64_t>(mag)));
    else
      target.Set(Value::Big(big()));
    return {};
  }
  // An Integer holds any number: a 64-bit one inline, a BigInt beyond.
  if (target.named() == Named::Integer) {
    if (fits64 && mag <= (negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1))
      target.SetInt(negative ? static_cast<std::int64_t>(0 - mag) : static_cast<std::int64_t>(mag));
    else
      target.SetBig(big());
    return {};
  }
  const Kind k = target.kind();
  if (k != Kind::Int && k != Kind::Uint)
    return errorf("JER codec cannot decode an INTEGER into a value of shape %s", target.TypeName());
  // A shape with 0 bits is treated as 64 bits wide.
  const int bits = target.shape()->bits == 0 ? 64 : target.shape()->bits;
  auto doesNotFit = [&] { return errorf("integer %s does not fit %s", shown(text), target.TypeName()); };
  if (!fits64) return doesNotFit();
  if (k == Kind::Uint) {
    // 64 bits are a case of their own because shifting a 64-bit value by 64 is undefined. For 8
    // bits the limit is 255.
    const std::uint64_t max = bits == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
    if (negative || mag > max) return doesNotFit();
    target.SetUint(mag);
    return {};
  }
  // For 8 bits the limit is 128 for a negative number and 127 otherwise, so -128 fits and 128 does
  // not.
  const std::uint64_t limit = negative ? std::uint64_t{1} << (bits - 1) : (std::uint64_t{1} << (bits - 1)) - 1;
  if (mag > limit) return doesNotFit();
  target.SetInt(negative ? static_cast<std::int64_t>(0 - mag) : static_cast<std::int64_t>(mag));
  return {};
}

Result<std::int64_t> parseInt64(std::string_view text) {
  bool negative = false;
  std::string_view digits;
  if (!splitInteger(text, negative, digits)) return {0, notAnInteger(shown(text))};
  std::uint64_t mag = 0;
  const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
  if (!magnitude(digits, mag) || mag > limit)
    return {0, errorf("integer %s does not fit 64 bits", shown(text))};
  return {negative ? static_cast<std::int64_t>(0 - mag) : static_cast<std::int64_t>(mag), {}};
}

// Formats with 17 digits after the point, enough to read the same double back. 0.5 first becomes
// "5.00000000000000000e-01" and ends as "5.0E-1". `x` must be finite, since the text is split at
// its exponent.
std::string formatRealAsScientific(double x) {
  // Zero bypasses the mantissa and exponent form; the sign bit is asked for because -0 compares
  // equal to 0.
  if (x == 0) return std::signbit(x) ? "-0" : "0";
  char buf[48];
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, 17);
  const std::string_view s(buf, static_cast<std::size_t>(r.ptr - buf));
  // s is "[-]d.ddddddddddddddddde[+-]dd": the mantissa loses its trailing
  // zeros (one digit stays after the point), the exponent its plus sign and
  // leading zeros.
  const std::size_t e = s.find('e');
  std::string_view mant = s.substr(0, e);
  while (mant.size() > 1 && mant.back() == '0' && mant[mant.size() - 2] != '.') mant.remove_suffix(1);
  std::string out(mant);
  out += 'E';
  std::string_view exp = s.substr(e + 1);
  if (exp[0] == '-') out += '-';
  exp.remove_prefix(1);
  while (exp.size() > 1 && exp[0] == '0') exp.remove_prefix(1);
  out += exp;
  return out;
}

// Writes c times 10^e with one digit before the point. For c = -125 and e = 2 the digits "125"
// give "-1.25E4".
std::string formatDecimalAsScientific(const BigInt& c, std::int32_t e) {
  if (sgn(c) == 0) return "0";
  const std::string d = BigInt(abs(c)).get_str();
  std::string out = sgn(c) < 0 ? "-" : "";
  out += d[0];
  std::string_view rest(d);
  rest.remove_prefix(1);
  if (!rest.empty() && rest.back() == '0') rest.remove_suffix(1);
  out += '.';
  out += rest.empty() ? std::string_view("0") : rest;
  out += 'E';
  // Moving the point behind the first digit raises the exponent by the digit count less one: 3 + 2
  // - 1 = 4 in the example. The sum is done in 64 bits so that it cannot overflow the 32-bit `e`.
  out += std::to_string(static_cast<std::int64_t>(d.size()) + e - 1);
  return out;
}

Result<double> parseFloat(std::string_view text) {
  auto r = parseRealText(text);
  if (r.error) return r;
  // An infinite result is always an error here, whatever text led to it.
  if (std::isinf(r.value)) return {0, errorf("REAL %s is out of the range of 64-bit floats", shown(text))};
  return r;
}

Result<OctetString> parseHex(std::string_view text) {
  std::size_t count = 0;
  for (char c : text)
    if (!isBlank(c)) ++count;
  // Counting first rejects an odd number of digits before allocating and gives the exact size to
  // reserve. Blanks may stand anywhere, even between the two digits of an octet.
  if (count % 2) return {{}, errorf("Invalid hstring: %s", shown(text))};
  OctetString out;
  out.reserve(count / 2);
  // Holds the high digit until its partner arrives; -1 means none is pending.
  int hi = -1;
  for (char c : text) {
    if (isBlank(c)) continue;
    const int d = hexDigit(c);
    if (d < 0) return {{}, errorf("Invalid hex digit %q in %s", std::string(1, c), shown(text))};
    if (hi < 0) {
      hi = d;
    } else {
      out.push_back(static_cast<std::uint8_t>(hi << 4 | d));
      hi = -1;
    }
  }
  return {std::move(out), {}};
}

// Reads `n` bits from hex text that must have exactly the digits of the octets needed. For n = 12
// that is 2 octets, so 4 digits, with 4 unused bits at the end; n = 0 takes no digits.
Result<BitString> parseBitString(std::string_view text, std::int64_t n) {
  if (n < 0) return {{}, errorf("Invalid BIT STRING length: %d", n)};
  // The octets the length calls for, computed without overflow; the text
  // is measured before anything is allocated.
  const std::uint64_t octets = static_cast<std::uint64_t>(n / 8 + (n % 8 != 0));
  std::uint64_t digits = 0;
  for (char c : text)
    if (!isBlank(c)) ++digits;
  if (digits != 2 * octets) return {{}, errorf("Invalid BIT STRING hex length: %s", shown(text))};
  auto bytes = parseHex(text);
  if (bytes.error) return {{}, bytes.error};
  BitString bits{std::move(bytes.value), static_cast<std::uint8_t>((8 - n % 8) % 8)};
  // Set bits in the unused tail of the text are cleared, not refused.
  bits.ClearUnusedBits();
  return {std::move(bits), {}};
}

// The named OctetString and an interface take the octets whole; an unnamed slice of 8-bit unsigned
// elements is emptied and filled one by one. Other targets, fixed arrays among them, are an error.
Error storeOctets(Value& target, OctetString octets) {
  if (target.named() == Named::OctetString) {
    target.SetBytes(std::move(octets));
  } else if (target.kind() == Kind::Interface) {
    target.Set(Value::Bytes(std::move(octets)));
  } else if ((target.kind() == Kind::Slice) && target.named() == Named::None && target.shape()->elem &&
             target.shape()->elem->kind == Kind::Uint && target.shape()->elem->bits == 8) {
    target.Resize(0);
    for (std::uint8_t b : octets) target.AppendNew().SetUint(b);
  } else {
    return errorf("JER codec cannot decode octets into a value of shape %s", target.TypeName());
  }
  return {};
}

// Splits dotted text into arcs, allowing blanks around each one. When `wide` ends up empty, `arcs`
// holds the whole identifier; otherwise `wide` does, and is the one to read.
Error parseOid(std::string_view text, std::vector<std::uint64_t>& arcs, std::vector<BigInt>& wide) {
  auto trim = [](std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
  };
  arcs.clear();
  wide.clear();
  std::string_view rest = trim(text);
  // One block for the arcs, however many there are.
  arcs.reserve(static_cast<std::size_t>(std::count(rest.begin(), rest.end(), '.')) + 1);
  for (;;) {
    const std::size_t dot = rest.find('.');
    const std::string_view part = trim(rest.substr(0, dot));
    // An empty part fails, so an empty text, "1..2" and a trailing dot are all refused.
    bool ok = !part.empty() && part.size() <= kMaxIntegerDigits;
    for (char c : part) ok = ok && isDigit(c);
    if (!ok) return errorf("Invalid object identifier arc %q in %s", std::string(part), shown(text));
    std::uint64_t arc = 0;
    // Once `wide` has an entry, even small arcs go there, which keeps the order. For 2, 2^64, 5
    // the 2 is copied over first, then both others are appended.
    if (wide.empty() && magnitude(part, arc)) {
      arcs.push_back(arc);
    } else {
      // An arc beyond 64 bits: from here on every arc is a BigInt.
      if (wide.empty())
        for (std::uint64_t a : arcs) wide.emplace_back(static_cast<unsigned long>(a));
      wide.emplace_back(std::string(part), 10);
    }
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  return {};
}

}  // namespace tessel::jer
