// Base64, PEM, the look of an input that did not decode, the extent of a BER
// value, and the lines of an input of many values.
#include "tool/octets.hpp"

#include <cctype>

#include "tool/session.hpp"

namespace tessel::tool {

namespace {

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The inverse of kBase64: the two must change together. '=' is not a digit here, so callers handle
// it themselves.
int base64Digit(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

bool isSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && isSpace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && isSpace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Text of printable ASCII and white space only.
bool isText(std::span<const std::uint8_t> in) {
  for (std::uint8_t c : in)
    if (!isSpace(c) && (c < 0x20 || c > 0x7E)) return false;
  return true;
}

// "-----BEGIN LABEL-----" (or END): the label, or nullopt.
std::optional<std::string> armour(std::string_view line, std::string_view word) {
  line = trim(line);
  const std::string head = "-----" + std::string(word) + " ";
  if (line.size() < head.size() + 5 || line.substr(0, head.size()) != head ||
      line.substr(line.size() - 5) != "-----")
    return std::nullopt;
  return std::string(line.substr(head.size(), line.size() - head.size() - 5));
}

}  // namespace

// Collects six bits a digit and writes three octets after each fourth digit; the switch at the end
// writes the one or two octets of an incomplete group.
OctetString fromBase64(std::string_view text) {
  OctetString out;
  std::uint32_t bits = 0;
  int count = 0, padding = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (isSpace(c)) continue;
    if (c == '=') {
      ++padding;
      continue;
    }
    const int v = base64Digit(c);
    // Once padding has begun only more '=' or white space may follow, so a digit after it is an
    // error too.
    if (v < 0 || padding) {
      const std::string shown = std::isprint(c) ? std::string(1, static_cast<char>(c)) : "\\x" + toHex(&c, 1);
      throw Failure{"invalid base64 input: unexpected character '" + shown + "' at offset " + std::to_string(i), 1};
    }
    bits = bits << 6 | static_cast<std::uint32_t>(v);
    if (++count % 4 == 0) {
      out.push_back(static_cast<std::uint8_t>(bits >> 16));
      out.push_back(static_cast<std::uint8_t>(bits >> 8));
      out.push_back(static_cast<std::uint8_t>(bits));
      bits = 0;
    }
  }
  // Two digits hold 12 bits, of which the upper 8 are an octet; three hold 18, enough for two
  // octets. "TQ" gives 19 and 16, so bits is 1232 and 1232 >> 4 is 77, the octet of 'M'. A single
  // left-over digit has too few bits for an octet.
  switch (count % 4) {
    case 0: break;
    case 2: out.push_back(static_cast<std::uint8_t>(bits >> 4)); break;
    case 3:
      out.push_back(static_cast<std::uint8_t>(bits >> 10));
      out.push_back(static_cast<std::uint8_t>(bits >> 2));
      break;
    default: throw Failure{"invalid base64 input: its length is not that of whole octets", 1};
  }
  // Padding may be left out, but when present it must complete the last group of four: "TQ" and
  // "TQ==" pass, "TQ=" does not.
  if (padding > 2 || (padding && (count + padding) % 4)) throw Failure{"invalid base64 input: wrong padding", 1};
  return out;
}

std::string toBase64(std::span<const std::uint8_t> octets) {
  std::string s;
  std::size_t i = 0;
  for (; i + 3 <= octets.size(); i += 3) {
    const std::uint32_t b = octets[i] << 16 | octets[i + 1] << 8 | octets[i + 2];
    for (int k = 18; k >= 0; k -= 6) s += kBase64[b >> k & 63];
  }
  // One or two octets remain. They are placed at the top of a 24-bit group as if zeros followed,
  // and the digits without data become '=': the octet 0x4D alone gives "TQ==".
  if (const std::size_t rest = octets.size() - i) {
    const std::uint32_t b = octets[i] << 16 | (rest == 2 ? octets[i + 1] << 8 : 0);
    s += kBase64[b >> 18 & 63];
    s += kBase64[b >> 12 & 63];
    s += rest == 2 ? kBase64[b >> 6 & 63] : '=';
    s += '=';
  }
  return s;
}

// Walks the lines in two states: outside a block it looks only for BEGIN, inside one it gathers
// base64 until END. The text is decoded at the END line, so a bad character is reported for the
// block as a whole, with the line where it begins.
std::optional<std::vector<PemBlock>> readPem(std::span<const std::uint8_t> in) {
  if (!isText(in)) return std::nullopt;
  const std::string_view text(reinterpret_cast<const char*>(in.data()), in.size());
  std::vector<PemBlock> blocks;
  std::optional<PemBlock> open;
  std::string body;
  std::size_t lineNo = 0;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    ++lineNo;
    if (!open) {
      if (auto label = armour(line, "BEGIN")) open = PemBlock{*label, {}, lineNo};
      continue;
    }
    if (auto label = armour(line, "END")) {
      if (*label != open->label)
        throw Failure{"PEM block \"" + open->label + "\" of line " + std::to_string(open->line) + " ends as \"" +
                          *label + "\"",
                      1};
      // The failure is rethrown with the block's label and line, since fromBase64 knows only the
      // body it was given.
      try {
        open->octets = fromBase64(body);
      } catch (const Failure& f) {
        throw Failure{"PEM block \"" + open->label + "\" of line " + std::to_string(open->line) + ": " + f.message, 1};
      }
      blocks.push_back(std::move(*open));
      open.reset();
      body.clear();
    } else if (line.find(':') == std::string_view::npos) {  // not a header line ("Proc-Type: ...")
      // A second BEGIN line inside a block also lands here, and its hyphens then make the base64
      // fail.
      body += line;
    }
  }
  if (open) throw Failure{"PEM block \"" + open->label + "\" of line " + std::to_string(open->line) + " has no END line", 1};
  if (blocks.empty()) return std::nullopt;
  return blocks;
}

// The order of the tests matters, as the forms overlap: hex digits are also base64 digits, so hex
// is tried first. "3003" is taken for hex, while "300", with an odd count, is taken for base64.
std::string looksLike(std::span<const std::uint8_t> in) {
  if (in.empty() || !isText(in)) return "";
  std::size_t digits = 0, hexDigits = 0, base64 = 0;
  for (std::uint8_t c : in) {
    if (isSpace(c)) continue;
    // Counts each character that is not white space, whatever it is, so that equality with one of
    // the other counts means that all of them are of that kind.
    ++digits;
    hexDigits += std::isxdigit(c) != 0;
    base64 += base64Digit(c) >= 0 || c == '=';
  }
  const std::string_view text = trim({reinterpret_cast<const char*>(in.data()), in.size()});
  // With white space alone all counts are zero and would pass as hex; the return also guards
  // front() below.
  if (text.empty()) return "";
  if (text.find("-----BEGIN ") != std::string_view::npos)
    return "the input is PEM text, which only the BER family (ber, cer, der) reads";
  if (hexDigits == digits && digits % 2 == 0) return "the input looks like hex text: read it with --in-hex";
  if (base64 == digits) return "the input looks like base64 text: read it with --in-base64";
  if (text.front() == '{' || text.front() == '[') return "the input looks like JSON: read it with --from jer";
  if (text.front() == '<') return "the input looks like XML: read it with --from xer";
  return "";
}

namespace {

// The extent of the value at `at`; depth bounds indefinite lengths within
// one another.
std::optional<std::size_t> extentAt(std::span<const std::uint8_t> in, std::size_t at, int depth) {
  // Only indefinite lengths recurse, since a definite length is skipped without looking inside.
  // The bound keeps hostile or broken nesting from exhausting the stack.
  if (depth > 64 || at >= in.size()) return std::nullopt;
  const std::size_t start = at;
  const bool constructed = in[at] & 0x20;
  // A tag number of all ones means that the number continues in further octets, each but the last
  // with its top bit set. At most nine are accepted.
  if ((in[at++] & 0x1F) == 0x1F) {
    for (int n = 0;; ++n) {
      if (at >= in.size() || n >= 9) return std::nullopt;
      if (!(in[at++] & 0x80)) break;
    }
  }
  if (at >= in.size()) return std::nullopt;
  const std::uint8_t first = in[at++];
  if (first == 0x80) {
    if (!constructed) return std::nullopt;
    // Values up to the end-of-contents octets.
    for (;;) {
      if (at + 2 > in.size()) return std::nullopt;
      // Tested before the recursion, because two zero octets would otherwise read as a value of
      // their own. In 30 80 02 01 05 00 00 the inner value takes 3 octets, at becomes 5, and the
      // extent is 7.
      if (in[at] == 0 && in[at + 1] == 0) return at + 2 - start;
      auto inner = extentAt(in, at, depth + 1);
      if (!inner) return std::nullopt;
      at += *inner;
    }
  }
  std::size_t length = first;
  if (first & 0x80) {
    const int n = first & 0x7F;
    if (n > 8 || at + static_cast<std::size_t>(n) > in.size()) return std::nullopt;
    length = 0;
    for (int k = 0; k < n; ++k) {
      // Refusing before the shift keeps length below 2^63, so no bits are lost.
      if (length >> 55) return std::nullopt;
      length = length << 8 | in[at++];
    }
  }
  // Compared with what remains rather than by adding to at, which could overflow. For 30 03 02 01
  // 05 at is 2 and length 3, so the extent is 5.
  if (length > in.size() - at) return std::nullopt;
  return at + length - start;
}

}  // namespace

std::optional<std::size_t> berExtent(std::span<const std::uint8_t> in) { return extentAt(in, 0, 0); }

namespace {

// Skips white space and comments ("--" to the end of the line or the next
// "--", "/* */" within one another).
std::size_t skipBlank(std::string_view t, std::size_t i) {
  // A comment that is not closed runs to the end of the text, so the result can be t.size() but
  // never more; callers may pass it to substr.
  while (i < t.size()) {
    if (isSpace(static_cast<unsigned char>(t[i]))) {
      ++i;
    } else if (t.substr(i, 2) == "--") {
      for (i += 2; i < t.size() && t[i] != '\n' && t.substr(i, 2) != "--";) ++i;
      if (i < t.size()) i += t[i] == '\n' ? 1 : 2;
    } else if (t.substr(i, 2) == "/*") {
      int depth = 0;
      do {
        if (t.substr(i, 2) == "/*") ++depth, i += 2;
        else if (t.substr(i, 2) == "*/") --depth, i += 2;
        else ++i;
      } while (depth > 0 && i < t.size());
    } else {
      break;
    }
  }
  return i;
}

// A name of ASN.1 letters, digits and single hyphens from i; its end, or i.
std::size_t word(std::string_view t, std::size_t i) {
  // A hyphen is taken only when another does not follow, so that "a--note" ends after "a" and
  // leaves the comment to skipBlank.
  std::size_t j = i;
  while (j < t.size() && (std::isalnum(static_cast<unsigned char>(t[j])) ||
                          (t[j] == '-' && j > i && j + 1 < t.size() && t[j + 1] != '-')))
    ++j;
  return j;
}

}  // namespace

// Text that does not begin with an assignment is left untouched, because the blanking comes after
// the last test.
std::optional<Assignment> takeAssignment(OctetString& text) {
  const std::string_view t(reinterpret_cast<const char*>(text.data()), text.size());
  std::size_t i = skipBlank(t, 0);
  const std::size_t nameAt = i, nameEnd = word(t, i);
  if (nameEnd == nameAt || !std::islower(static_cast<unsigned char>(t[nameAt]))) return std::nullopt;
  i = skipBlank(t, nameEnd);
  // The type: a reference, perhaps behind its module's name (Module.Type).
  const std::size_t typeAt = i;
  std::size_t typeEnd = word(t, i);
  // A dot with no name after it leaves typeEnd just past the dot, which the next test rejects.
  if (typeEnd < t.size() && t[typeEnd] == '.' && typeEnd > typeAt) typeEnd = word(t, typeEnd + 1);
  if (typeEnd == typeAt || !std::isupper(static_cast<unsigned char>(t[typeAt])) || t[typeEnd - 1] == '.')
    return std::nullopt;
  i = skipBlank(t, typeEnd);
  if (t.substr(i, 3) != "::=") return std::nullopt;
  // The names are copied out before the loop below, since t views the very octets that it
  // overwrites.
  Assignment a{std::string(t.substr(nameAt, nameEnd - nameAt)), std::string(t.substr(typeAt, typeEnd - typeAt))};
  // Newlines stay so that line numbers hold as well as offsets: "a T ::= 5" becomes seven spaces
  // followed by " 5".
  for (std::size_t k = 0; k < i + 3; ++k)
    if (text[k] != '\n') text[k] = ' ';
  return a;
}

// "M.T" matches "T" in either order, but "M.T" and "N.T" differ although their bare names agree.
bool namesType(const std::string& assigned, const std::string& entry) {
  auto bare = [](const std::string& n) {
    const std::size_t dot = n.rfind('.');
    return dot == std::string::npos ? n : n.substr(dot + 1);
  };
  if (assigned == entry) return true;
  // One of them without the module's name.
  return (assigned.find('.') == std::string::npos || entry.find('.') == std::string::npos) &&
         bare(assigned) == bare(entry);
}

std::vector<Piece> splitLines(std::span<const std::uint8_t> in) {
  std::vector<Piece> out;
  std::size_t lineNo = 0;
  for (std::size_t at = 0; at < in.size();) {
    std::size_t end = at;
    while (end < in.size() && in[end] != '\n') ++end;
    ++lineNo;
    std::size_t a = at, b = end;
    while (a < b && isSpace(in[a])) ++a;
    while (b > a && isSpace(in[b - 1])) --b;
    if (a < b) out.push_back({OctetString(in.begin() + static_cast<std::ptrdiff_t>(a), in.begin() + static_cast<std::ptrdiff_t>(b)),
                              "line " + std::to_string(lineNo), end});
    at = end + 1;
  }
  return out;
}

}  // namespace tessel::tool
