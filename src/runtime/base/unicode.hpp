// Host texts are UTF-8 under every encoding rule. These helpers read them as
// code points and convert them to and from the fixed-width big-endian forms
// that BMPString (UCS-2, two octets a character) and UniversalString (UCS-4,
// four octets) carry under BER.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tessel/error.hpp"
#include "tessel/value.hpp"

namespace tessel {

// The code points of a UTF-8 text; an invalid sequence (also an overlong
// form, a surrogate half or a code point beyond U+10FFFF) fails, naming its
// octet offset.
Result<std::vector<std::int32_t>> utf8CodePoints(std::string_view s);

// Whether cp is a Unicode scalar value: at most U+10FFFF and no surrogate half.
inline bool isScalarValue(std::uint32_t cp) { return cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF); }

// Appends the UTF-8 form of cp; one that is no scalar value becomes U+FFFD.
void appendUtf8(std::string& s, std::uint32_t cp);

// The characters of a UTF-8 text as big-endian code units of `width` octets:
// 2 for BMPString (a character beyond U+FFFF fails), 4 for UniversalString.
Result<OctetString> utf8ToUcs(std::string_view text, int width);

// The UTF-8 text of big-endian code units of `width` octets (2 or 4). Fails
// when the octets are not whole code units or a code unit is no scalar value.
Result<std::string> ucsToUtf8(std::span<const std::uint8_t> octets, int width);

}  // namespace tessel
