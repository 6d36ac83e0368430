/*
 * Decodes and writes UTF-8 by hand and converts it to and from big-endian characters of a fixed
 * width. Both functions that read UTF-8 loop over nextCodePoint and stop at the first invalid
 * sequence; it leaves i at the start of that sequence, which gives the offset in the message.
 * Surrogate halves and numbers beyond U+10FFFF are refused in both directions through
 * isScalarValue.
 */
#include "runtime/base/unicode.hpp"

#include <cstdio>

#include "runtime/base/format.hpp"

namespace tessel {

namespace {

// The code point of the UTF-8 sequence at s[i], advancing i past it; -1 for
// an invalid sequence (i is then left where it was).
std::int32_t nextCodePoint(std::string_view s, std::size_t& i) {
  const auto c = static_cast<std::uint8_t>(s[i]);
  int extra;
  std::int32_t cp;
  // C0 and C1 could only start overlong two-octet forms, and F5 upwards only numbers beyond
  // U+10FFFF, so neither is accepted as a lead octet.
  if (c < 0x80) { extra = 0; cp = c; }
  else if (c >= 0xC2 && c <= 0xDF) { extra = 1; cp = c & 0x1F; }
  else if (c >= 0xE0 && c <= 0xEF) { extra = 2; cp = c & 0x0F; }
  else if (c >= 0xF0 && c <= 0xF4) { extra = 3; cp = c & 0x07; }
  else return -1;
  // The sequence needs extra + 1 octets: with extra = 2 and two octets left, 2 <= 2 fails before
  // the loop reads past the end.
  if (s.size() - i <= static_cast<std::size_t>(extra)) return -1;
  for (int k = 1; k <= extra; ++k) {
    const auto d = static_cast<std::uint8_t>(s[i + static_cast<std::size_t>(k)]);
    if ((d & 0xC0) != 0x80) return -1;
    // E2 98 BA gives 0x02, then 0x98, then 0x263A.
    cp = cp << 6 | (d & 0x3F);
  }
  // E0 80 80 would decode to 0, which is below 0x800 and so overlong. F4 90 80 80 gives 0x110000,
  // which isScalarValue refuses.
  const bool overlong = (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000);
  if (overlong || !isScalarValue(static_cast<std::uint32_t>(cp))) return -1;
  i += static_cast<std::size_t>(extra) + 1;
  return cp;
}

Error invalidUtf8(std::size_t at) { return errorf("invalid UTF-8 in character string at octet %d", at); }

const char* ucsTypeName(int width) { return width == 2 ? "BMPString" : "UniversalString"; }

// "U+263A" for a code point, "0x12345678" for a number that is none.
std::string codeText(std::uint32_t cp) {
  char buf[16];
  const int n = std::snprintf(buf, sizeof buf, cp <= 0x10FFFF ? "U+%04X" : "0x%08X", static_cast<unsigned>(cp));
  return std::string(buf, static_cast<std::size_t>(n));
}

}  // namespace

Result<std::vector<std::int32_t>> utf8CodePoints(std::string_view s) {
  std::vector<std::int32_t> out;
  // An upper bound, as each code point takes at least one octet.
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const std::int32_t cp = nextCodePoint(s, i);
    if (cp < 0) return {{}, invalidUtf8(i)};
    out.push_back(cp);
  }
  return {std::move(out), {}};
}

void appendUtf8(std::string& s, std::uint32_t cp) {
  if (!isScalarValue(cp)) cp = 0xFFFD;
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    // U+00E9 becomes C3 A9: the top bits 0x03 go into the lead octet and the low six, 0x29, into
    // the second.
    s += static_cast<char>(0xC0 | cp >> 6);
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    s += static_cast<char>(0xE0 | cp >> 12);
    s += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | cp >> 18);
    s += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    s += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

Result<OctetString> utf8ToUcs(std::string_view text, int width) {
  OctetString out;
  out.reserve(text.size() * static_cast<std::size_t>(width));
  std::size_t i = 0;
  while (i < text.size()) {
    const std::int32_t cp = nextCodePoint(text, i);
    if (cp < 0) return {{}, invalidUtf8(i)};
    // UCS-2 has no surrogate pairs, so such a character fails rather than being split into two
    // units.
    if (width == 2 && cp > 0xFFFF)
      return {{}, errorf("BMPString cannot hold the character %s (only U+0000..U+FFFF)",
                         codeText(static_cast<std::uint32_t>(cp)))};
    // Highest octet first: U+263A is written as 26 3A for width 2 and as 00 00 26 3A for width 4.
    for (int k = width - 1; k >= 0; --k) out.push_back(static_cast<std::uint8_t>(cp >> (8 * k)));
  }
  return {std::move(out), {}};
}

Result<std::string> ucsToUtf8(std::span<const std::uint8_t> octets, int width) {
  const auto w = static_cast<std::size_t>(width);
  // A width of zero would divide by zero here. Empty input passes and yields an empty text.
  if (octets.size() % w != 0)
    return {{}, errorf("Invalid %s: %d contents octets are not whole characters of %d octets", ucsTypeName(width),
                       octets.size(), width)};
  std::string out;
  out.reserve(octets.size());
  for (std::size_t i = 0; i < octets.size(); i += w) {
    std::uint32_t cp = 0;
    for (std::size_t k = 0; k < w; ++k) cp = cp << 8 | octets[i + k];
    // Checked before appendUtf8, which would silently write U+FFFD instead. A surrogate pair in
    // two-octet units is not joined: its first half already fails.
    if (!isScalarValue(cp))
      return {{}, errorf("Invalid %s: the character %s at octet %d is %s", ucsTypeName(width), codeText(cp), i,
                         cp > 0x10FFFF ? "beyond U+10FFFF" : "a surrogate half")};
    appendUtf8(out, cp);
  }
  return {std::move(out), {}};
}

}  // namespace tessel
