#include "compiler/lexer.hpp"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <set>
#include <cctype>

#include "runtime/base/format.hpp"

namespace tessel::compiler {

// A null file pointer is allowed and prints as "<input>", giving for example "<input>:3:7".
std::string locText(const Loc& loc) {
  return sprintf("%s:%d:%d", loc.file ? *loc.file : std::string("<input>"), loc.line, loc.col);
}

namespace {

// The reserved words, sorted for binary search.
constexpr std::string_view kReserved[] = {
    "ABSENT", "ALL", "ANY", "APPLICATION", "AUTOMATIC", "BEGIN", "BIT",
    "BMPString", "BOOLEAN", "BY", "CHARACTER", "CHOICE", "CLASS", "COMPONENT", "COMPONENTS",
    "CONSTRAINED", "CONTAINING", "DATE", "DATE-TIME", "DEFAULT", "DEFINED", "DEFINITIONS",
    "DURATION", "EMBEDDED", "ENCODED", "ENCODING-CONTROL", "END", "ENUMERATED", "EXCEPT",
    "EXPLICIT", "EXPORTS", "EXTENSIBILITY", "EXTERNAL", "FALSE", "FROM", "GeneralString",
    "GeneralizedTime", "GraphicString", "IA5String", "IDENTIFIER", "IMPLICIT", "IMPLIED",
    "IMPORTS", "INCLUDES", "INSTANCE", "INSTRUCTIONS", "INTEGER", "INTERSECTION",
    "ISO646String", "MAX", "MIN", "MINUS-INFINITY", "NOT-A-NUMBER", "NULL", "NumericString",
    "OBJECT", "OCTET", "OF", "OID-IRI", "OPTIONAL", "ObjectDescriptor", "PATTERN", "PDV",
    "PLUS-INFINITY", "PRESENT", "PRIVATE", "PrintableString", "REAL", "RELATIVE-OID",
    "RELATIVE-OID-IRI", "SEQUENCE", "SET", "SETTINGS", "SIZE", "STRING", "SYNTAX",
    "T61String", "TAGS", "TIME", "TIME-OF-DAY", "TRUE", "TeletexString",
    "UNION", "UNIQUE", "UNIVERSAL", "UTCTime", "UTF8String", "UniversalString",
    "VideotexString", "VisibleString", "WITH"};

// The characters of a name after its first letter (underscores as well,
// which ASN.1 does not allow; they draw a notice).
bool isIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'; }

// The code point of the UTF-8 sequence at s[i] and its length in octets;
// length 0 where no well-formed sequence of two to four octets starts.
std::uint32_t codePointAt(std::string_view s, std::size_t i, std::size_t& length) {
  length = 0;
  const auto octet = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned char first = octet(0);
  std::size_t n = first >= 0xF0 && first <= 0xF4 ? 4 : first >= 0xE0 ? 3 : first >= 0xC2 ? 2 : 0;
  if (first >= 0xF5) n = 0;
  if (n == 0 || i + n > s.size()) return 0;
  std::uint32_t cp = first & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) {
    if ((octet(k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (octet(k) & 0x3F);
  }
  static constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kLeast[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  length = n;
  return cp;
}

// Unicode's white space beyond ASCII: next line, the no-break spaces, the
// spaces of typography, the line and paragraph separators.
bool isUnicodeSpace(std::uint32_t cp) {
  return cp == 0x85 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 ||
         cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

class Lexer {
 public:
  Lexer(std::string_view text, const std::string* file, std::vector<Notice>* notices)
      : s_(text), file_(file), notices_(notices) {}

  Result<std::vector<Token>> run() {
    std::vector<Token> out;
    for (;;) {
      if (Error e = skipSpace()) return {{}, e};
      Token t;
      t.loc = here();
      if (i_ >= s_.size()) {
        t.kind = Tok::End;
        out.push_back(std::move(t));
        noteUnderscores();
        if (split_) splitMarked(out);
        return {std::move(out), {}};
      }
      if (Error e = next(t)) return {{}, e};
      pairBrackets(t, out);
      out.push_back(std::move(t));
    }
  }

 private:
  std::string_view s_;
  const std::string* file_;
  std::vector<Notice>* notices_;
  std::size_t i_ = 0;
  int line_ = 1;
  std::size_t lineStart_ = 0;

  Loc here() const { return Loc{file_, line_, static_cast<int>(i_ - lineStart_) + 1}; }
  char at(std::size_t k) const { return i_ + k < s_.size() ? s_[i_ + k] : '\0'; }
  void advance() {
    if (s_[i_] == '\n') {
      ++line_;
      lineStart_ = i_ + 1;
    }
    ++i_;
  }
  // The names with underscores, and where the first stands: one notice a
  // file names the first and counts the others.
  std::set<std::string> underscored_;
  Token firstUnderscored_;

  void underscored(const Token& t) {
    if (underscored_.empty()) firstUnderscored_ = t;
    underscored_.insert(t.text);
  }
  void noteUnderscores() {
    if (!notices_ || underscored_.empty()) return;
    std::string message = sprintf("the name %s holds an underscore (ASN.1 names hold letters, digits and hyphens only)",
                                  firstUnderscored_.text);
    if (underscored_.size() > 1) message += sprintf("; so do %d more names of this file", underscored_.size() - 1);
    notices_->push_back({firstUnderscored_.loc, std::move(message)});
  }

  // The brackets open so far: indices into the tokens of '[' and '[['; and
  // whether a "[[" was closed by one "]".
  std::vector<std::size_t> open_;
  bool split_ = false;

  // "]]" closes an extension addition group only where "[[" opened one;
  // elsewhere (the optional groups of a class's syntax: "[A [B &b]]") it is
  // two "]". A "[[" that a single "]" closes was two "[".
  void pairBrackets(Token& t, std::vector<Token>& out) {
    if (t.kind == Tok::LVersion || t.punct('[')) {
      open_.push_back(out.size());
      return;
    }
    if (t.kind == Tok::RVersion) {
      if (!open_.empty() && out[open_.back()].kind == Tok::LVersion) {
        open_.pop_back();
        return;
      }
      // The first "]" alone; the second is read again as a token of its own.
      t.kind = Tok::Punct;
      t.text = "]";
      --i_;
    }
    if (!t.punct(']') || open_.empty()) return;
    const std::size_t at = open_.back();
    if (out[at].kind == Tok::LVersion) {
      // Marked, and split in two once all tokens are read; the outer "["
      // stays open.
      out[at].kind = Tok::Punct;
      split_ = true;
      return;
    }
    open_.pop_back();
  }

  // The "[[" that one "]" closed, each as two "[".
  static void splitMarked(std::vector<Token>& out) {
    std::vector<Token> split;
    split.reserve(out.size() + 16);
    for (Token& t : out) {
      if (t.kind == Tok::Punct && t.text == "[[") {
        t.text = "[";
        Token inner = t;
        ++inner.loc.col;
        split.push_back(std::move(t));
        split.push_back(std::move(inner));
      } else {
        split.push_back(std::move(t));
      }
    }
    out = std::move(split);
  }

  Error fail(const Loc& loc, const std::string& what) const {
    return errorf("%s: %s", locText(loc), what);
  }

  // The length of the white space at s_[i_] beyond ASCII's (0 for none).
  std::size_t unicodeSpace() const {
    if (static_cast<unsigned char>(s_[i_]) < 0x80) return 0;
    std::size_t length = 0;
    const std::uint32_t cp = codePointAt(s_, i_, length);
    // A byte order mark starts the text of some files.
    if (length && (isUnicodeSpace(cp) || (cp == 0xFEFF && i_ == 0))) return length;
    return 0;
  }

  Error skipSpace() {
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (std::isspace(static_cast<unsigned char>(c))) {
        advance();
      } else if (const std::size_t n = unicodeSpace()) {
        i_ += n;
      } else if (c == '-' && at(1) == '-') {
        // A comment ends at the next "--" or at the end of the line.
        i_ += 2;
        while (i_ < s_.size() && s_[i_] != '\n' && s_[i_] != '\r') {
          if (s_[i_] == '-' && at(1) == '-') {
            i_ += 2;
            break;
          }
          ++i_;
        }
      } else if (c == '/' && at(1) == '*') {
        const Loc start = here();
        i_ += 2;
        int depth = 1;
        while (depth > 0) {
          if (i_ >= s_.size()) return fail(start, "unterminated comment");
          if (s_[i_] == '/' && at(1) == '*') {
            ++depth;
            i_ += 2;
          } else if (s_[i_] == '*' && at(1) == '/') {
            --depth;
            i_ += 2;
          } else {
            advance();
          }
        }
      } else {
        break;
      }
    }
    return {};
  }

  Error next(Token& t) {
    const char c = s_[i_];
    if (std::isalpha(static_cast<unsigned char>(c)) || (c == '&' && std::isalpha(static_cast<unsigned char>(at(1))))) {
      const bool field = c == '&';
      const std::size_t start = i_;
      if (field) ++i_;
      while (i_ < s_.size() && isIdentChar(s_[i_])) {
        // "--" starts a comment, even right after an identifier.
        if (s_[i_] == '-' && at(1) == '-') break;
        ++i_;
      }
      t.text = std::string(s_.substr(start, i_ - start));
      if (t.text.back() == '-') return fail(t.loc, sprintf("identifier %s ends in a hyphen", quote(t.text)));
      if (t.text.find('_') != std::string::npos) underscored(t);
      if (field) {
        t.kind = Tok::Field;
      } else if (isReservedWord(t.text)) {
        t.kind = Tok::Keyword;
      } else {
        t.kind = std::isupper(static_cast<unsigned char>(c)) ? Tok::Upper : Tok::Lower;
      }
      return {};
    }
    if (std::isdigit(static_cast<unsigned char>(c))) {
      const std::size_t start = i_;
      while (std::isdigit(static_cast<unsigned char>(at(0)))) ++i_;
      t.kind = Tok::Number;
      // A real number may end in its decimal point: "1." and "1...2"
      // (1. then ..) read so, as no other reading is possible; "1..2" is
      // a range.
      const bool point = at(0) == '.' && (at(1) != '.' || at(2) == '.');
      if (point) {
        ++i_;
        while (std::isdigit(static_cast<unsigned char>(at(0)))) ++i_;
        t.kind = Tok::Real;
      }
      if ((at(0) == 'e' || at(0) == 'E') &&
          (std::isdigit(static_cast<unsigned char>(at(1))) ||
           ((at(1) == '-' || at(1) == '+') && std::isdigit(static_cast<unsigned char>(at(2)))))) {
        i_ += 2;
        while (std::isdigit(static_cast<unsigned char>(at(0)))) ++i_;
        t.kind = Tok::Real;
      }
      t.text = std::string(s_.substr(start, i_ - start));
      return {};
    }
    if (c == '"') return cstring(t);
    if (c == '\'') return bhstring(t);
    static constexpr std::string_view multi[] = {"::=", "...", "..", "[[", "]]"};
    static constexpr Tok multiKind[] = {Tok::Assign, Tok::Ellipsis, Tok::Range, Tok::LVersion, Tok::RVersion};
    for (std::size_t k = 0; k < std::size(multi); ++k) {
      if (s_.substr(i_, multi[k].size()) == multi[k]) {
        t.kind = multiKind[k];
        t.text = std::string(multi[k]);
        i_ += multi[k].size();
        return {};
      }
    }
    if (std::string_view("{}()[],.;:|^<>@!-=*/&").find(c) != std::string_view::npos) {
      t.kind = Tok::Punct;
      t.text = std::string(1, c);
      ++i_;
      return {};
    }
    std::size_t length = 0;
    const std::uint32_t cp = codePointAt(s_, i_, length);
    if (length) {
      char name[16];
      std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(cp));
      return fail(t.loc, sprintf("unexpected character %s", name));
    }
    return fail(t.loc, sprintf("unexpected character %s", quote(std::string(1, c))));
  }

  // "..." with "" for a quote. A line break inside the string drops the
  // white space around it.
  Error cstring(Token& t) {
    const Loc start = t.loc;
    ++i_;
    std::string out;
    for (;;) {
      if (i_ >= s_.size()) return fail(start, "unterminated character string");
      const char c = s_[i_];
      if (c == '"') {
        if (at(1) == '"') {
          out += '"';
          i_ += 2;
          continue;
        }
        ++i_;
        break;
      }
      // Spaces already collected are removed and all white space that follows is skipped, further
      // line breaks included: "ab  ", a break and "  cd" give "abcd".
      if (c == '\n' || c == '\r') {
        while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
        while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) advance();
        continue;
      }
      out += c;
      ++i_;
    }
    t.kind = Tok::CString;
    t.text = std::move(out);
    return {};
  }

  // '0101'B or '0AF'H; white space inside is ignored.
  Error bhstring(Token& t) {
    const Loc start = t.loc;
    ++i_;
    std::string digits;
    for (;;) {
      if (i_ >= s_.size()) return fail(start, "unterminated bit or hex string");
      const char c = s_[i_];
      if (c == '\'') break;
      if (const std::size_t n = unicodeSpace()) {
        i_ += n;
        continue;
      }
      if (!std::isspace(static_cast<unsigned char>(c))) digits += c;
      advance();
    }
    ++i_;
    const char kind = at(0);
    if (kind == 'B' || kind == 'b') {
      if (digits.find_first_not_of("01") != std::string::npos)
        return fail(start, "a binary string holds only the digits 0 and 1");
      t.kind = Tok::BString;
    } else if (kind == 'H' || kind == 'h') {
      if (digits.find_first_not_of("0123456789ABCDEFabcdef") != std::string::npos)
        return fail(start, "a hexadecimal string holds only the digits 0-9 and A-F");
      t.kind = Tok::HString;
    } else {
      return fail(start, "expected B or H after a quoted string");
    }
    ++i_;
    t.text = std::move(digits);
    return {};
  }
};

}  // namespace

// The match is exact in case: "NULL" is reserved, "Null" is an ordinary identifier.
bool isReservedWord(std::string_view word) {
  return std::find(std::begin(kReserved), std::end(kReserved), word) != std::end(kReserved);
}

Result<std::vector<Token>> tokenize(std::string_view text, const std::string* file, std::vector<Notice>* notices) {
  return Lexer(text, file, notices).run();
}

// Describes a token for use in messages; bit and hex strings are named by kind without their
// digits.
std::string tokenText(const Token& t) {
  switch (t.kind) {
    case Tok::End: return "end of file";
    case Tok::Upper:
    case Tok::Lower: return "identifier '" + t.text + "'";
    case Tok::Keyword: return "'" + t.text + "'";
    case Tok::Field: return "field '" + t.text + "'";
    case Tok::Number:
    case Tok::Real: return "number " + t.text;
    case Tok::CString: return "string " + quote(t.text);
    case Tok::BString: return "bit string";
    case Tok::HString: return "hex string";
    default: return "'" + t.text + "'";
  }
}

}  // namespace tessel::compiler
