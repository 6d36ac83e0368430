// Arbitrary-precision decimal numbers: text parsing and output, conversion
// to and from 64-bit floats.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tessel/error.hpp"
#include "tessel/value.hpp"

namespace tessel {

// Parses an optional sign, digits, an optional point and digits, and an
// optional "E"/"e" with a signed exponent.
Result<Decimal> parseDecimal(std::string_view text);
// Plain text without an exponent, for example "12.5", "-0.05", "1200".
// The reserved values give "Infinity" and "-Infinity"; a number that would
// need more than 10000 zeros of padding is written as coefficient "E" exponent
// instead (for example "1E20000") so that a decoded value cannot blow up.
std::string decimalToString(const Decimal& d);
// The nearest 64-bit float (infinities for the reserved values).
double decimalToFloat(const Decimal& d);
// The exact decimal of a finite float's shortest round-trip text.
Decimal decimalFromFloat(double x);
// Removes trailing zero digits of the coefficient into the exponent (zero
// becomes 0E0; the exponent never passes its largest value).
Decimal normalizeDecimal(Decimal d);

// The 64-bit float nearest to (-1 if negative) x digits x 10^exp10, rounded
// to nearest even; `digits` holds ASCII decimal digits only (may be empty or
// have leading zeros, both meaning less). Overflow gives an infinity,
// underflow a zero of the sign.
double digitsToFloat(bool negative, std::string_view digits, std::int64_t exp10);
// Reads a number in one of the ISO 6093 forms NR1, NR2 or NR3 (leading
// spaces, an optional sign, digits with an optional "." or "," and an
// optional "E"/"e" exponent; at least one digit) as the nearest 64-bit float.
Result<double> parseRealText(std::string_view text);

}  // namespace tessel
