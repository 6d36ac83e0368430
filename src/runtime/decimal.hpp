// Arbitrary-precision decimal numbers: text parsing and output, conversion
// to and from 64-bit floats.
#pragma once

#include <string>
#include <string_view>

#include "tessel/error.hpp"
#include "tessel/value.hpp"

namespace tessel {

// Parses an optional sign, digits, an optional point and digits, and an
// optional "E"/"e" with a signed exponent.
Result<Decimal> parseDecimal(std::string_view text);
// Plain text without an exponent, for example "12.5", "-0.05", "1200".
std::string decimalToString(const Decimal& d);
// The nearest 64-bit float (infinities for the reserved values).
double decimalToFloat(const Decimal& d);
// The exact decimal of a finite float's shortest round-trip text.
Decimal decimalFromFloat(double x);
// Removes trailing zero digits of the coefficient into the exponent.
Decimal normalizeDecimal(Decimal d);

}  // namespace tessel
