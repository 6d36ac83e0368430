// The texts of JER values: numbers in their written forms, hex strings, bit
// strings and dotted object identifiers, read and written without regard to
// the process locale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tessel/error.hpp"
#include "tessel/value.hpp"

namespace tessel::jer {

// The most digits an integer may have (a BigInt target included): a text of
// more is refused before any conversion.
inline constexpr std::size_t kMaxIntegerDigits = 20000;

// The length of the well-formed UTF-8 sequence at p[0] (a lead octet of
// 0x80 or more), or 0 when there is none.
std::size_t utf8SequenceLength(const unsigned char* p, std::size_t left);

// The value of a hex digit of either case; -1 for any other character.
int hexDigit(char c);
// The shown form of a text in a message: at most 64 characters, a longer
// text cut and marked with "...".
std::string shown(std::string_view text);

// Stores the integer text of a JSON number (an optional minus sign and
// digits, nothing else) into target by its shape: a BigInt takes any value,
// an Int or Uint of 8, 16, 32 or 64 bits only one that fits its width and
// sign, an interface an int64 (a BigInt when it does not fit).
Error storeInteger(Value& target, std::string_view text);
// A signed 64-bit integer in decimal; no fraction, no exponent.
Result<std::int64_t> parseInt64(std::string_view text);

// A finite 64-bit float in 18 significant digits and the shortest exponent:
// 1.0E0, 1.5E0, 1.00000000000000006E-1, -1.0E1; zero as 0.
std::string formatRealAsScientific(double x);
// A decimal c x 10^e the same way, from its digits: 1.5E0 for (15, -1),
// 1.50E3 for (1500, 0) (only one trailing zero of the digits is dropped).
std::string formatDecimalAsScientific(const BigInt& c, std::int32_t e);
// The JSON number text as the nearest 64-bit float; one beyond the range of
// 64-bit floats is refused.
Result<double> parseFloat(std::string_view text);

// Octets from hex digits of either case; JSON white space between them is
// ignored. An odd count or a non-hex character is refused.
Result<OctetString> parseHex(std::string_view text);
// A bit string of n bits from its hex text, which must hold exactly
// ceil(n / 8) octets; bits beyond n are cleared.
Result<BitString> parseBitString(std::string_view text, std::int64_t n);
// Stores octets into an OCTET STRING target (its own shape, a list of
// 8-bit numbers or an interface).
Error storeOctets(Value& target, OctetString octets);

// Arcs from dotted decimal text ("1.2.840"): in `arcs` when they all fit 64
// bits, else all in `wide`; an empty, negative or non-decimal arc is refused.
Error parseOid(std::string_view text, std::vector<std::uint64_t>& arcs, std::vector<BigInt>& wide);

}  // namespace tessel::jer
