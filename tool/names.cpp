/*
 * Stores value names as text lines between a fixed head and an eight-octet footer, so that they
 * can be found from the end of a file whose front belongs to something else. The writer puts the
 * text's length and the magic last; the reader checks magic, length and head in that order, then
 * parses the lines. A section that fails a check gives an empty map, not a partial one.
 */
#include "tool/names.hpp"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <string_view>

namespace tessel::tool {

namespace {

constexpr std::string_view kHead = "tessel value names\n";
constexpr std::string_view kMagic = "TVNM";

// A name as the compiler makes them: an identifier, perhaps behind its module's name.
bool plausibleName(std::string_view s) {
  if (s.empty() || s.size() > 1024) return false;
  for (char c : s)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_')) return false;
  return true;
}

}  // namespace

OctetString valueNamesSection(const ValueNames& names) {
  if (names.empty()) return {};
  std::string text(kHead);
  for (const auto& [id, name] : names) text += std::to_string(id) + " " + name + "\n";
  OctetString out(text.begin(), text.end());
  // For the one entry 1 with name "a" the text is the 19-octet head plus four octets of line, so
  // the length octets are 0, 0, 0, 23.
  const auto n = static_cast<std::uint32_t>(text.size());
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(n >> shift));
  out.insert(out.end(), kMagic.begin(), kMagic.end());
  return out;
}

ValueNames readValueNames(std::span<const std::uint8_t> file) {
  const std::size_t footer = 4 + kMagic.size();
  if (file.size() < footer + kHead.size()) return {};
  const std::string_view tail(reinterpret_cast<const char*>(file.data() + file.size() - kMagic.size()), kMagic.size());
  if (tail != kMagic) return {};
  std::uint32_t n = 0;
  for (std::size_t i = file.size() - footer; i < file.size() - kMagic.size(); ++i) n = n << 8 | file[i];
  // Bounding n by what precedes the footer keeps the start of the text inside the file.
  if (n < kHead.size() || n > file.size() - footer) return {};
  const std::string_view text(reinterpret_cast<const char*>(file.data() + file.size() - footer - n), n);
  // The final newline is required so that each find in the loop below succeeds.
  if (text.substr(0, kHead.size()) != kHead || text.back() != '\n') return {};
  ValueNames names;
  for (std::size_t at = kHead.size(); at < text.size();) {
    const std::size_t end = text.find('\n', at);
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos || space == 0) return {};
    const std::string id(line.substr(0, space));
    char* stop = nullptr;
    errno = 0;
    const long long v = std::strtoll(id.c_str(), &stop, 10);
    if (*stop || errno || !plausibleName(line.substr(space + 1))) return {};
    names[v] = std::string(line.substr(space + 1));
  }
  return names;
}

}  // namespace tessel::tool
