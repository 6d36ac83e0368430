// The bit masks of the bit operations, for the bit buffer and the codecs that
// pick bits out of octets: entry i for bit i of an octet, counted from the
// most significant bit.
#pragma once

#include <cstdint>

namespace tessel {

// Bit i set, and its complement.
inline constexpr std::uint8_t SET_MASK[8] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};
inline constexpr std::uint8_t CLEAR_MASK[8] = {0x7F, 0xBF, 0xDF, 0xEF, 0xF7, 0xFB, 0xFD, 0xFE};
// The 8 - i low bits set.
inline constexpr std::uint8_t FIRST_MASK[8] = {0xFF, 0x7F, 0x3F, 0x1F, 0x0F, 0x07, 0x03, 0x01};
// The i high bits set; entry 8 (all bits) serves when no bit of an octet is unused.
inline constexpr std::uint8_t SECOND_MASK[9] = {0x00, 0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE, 0xFF};

}  // namespace tessel
