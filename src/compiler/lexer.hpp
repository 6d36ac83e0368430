// Tokens of ASN.1 source: identifiers and keywords, numbers, the three kinds
// of string, and punctuation, each with the place it starts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tessel/error.hpp"

namespace tessel::compiler {

// A place in a source file: the file's name (owned by whoever holds the
// sources, which outlive every token) and a 1-based line and column.
struct Loc {
  const std::string* file = nullptr;
  int line = 0;
  int col = 0;
};

// "file:line:col".
std::string locText(const Loc& loc);

enum class Tok : std::uint8_t {
  End,         // end of the file
  Upper,       // identifier starting with a capital letter (type, module, class references)
  Lower,       // identifier starting with a small letter (values, components)
  Keyword,     // a reserved word (INTEGER, SEQUENCE, ...)
  Field,       // &name or &Name (a field of an information object class)
  Number,      // digits
  Real,        // digits with a fraction or an exponent
  CString,     // "..." (text holds the characters, quotes removed)
  BString,     // '0101'B (text holds the binary digits)
  HString,     // '0AF'H (text holds the hex digits)
  Assign,      // ::=
  Ellipsis,    // ...
  Range,       // ..
  LVersion,    // [[ (only where a ]] closes it; else two [)
  RVersion,    // ]] (only where it closes a [[; else two ])
  Punct,       // one of { } ( ) [ ] , . ; : | ^ < > @ ! - = * /
};

struct Token {
  Tok kind = Tok::End;
  std::string text;
  Loc loc;

  bool is(Tok k, std::string_view t) const { return kind == k && text == t; }
  bool punct(char c) const { return kind == Tok::Punct && text.size() == 1 && text[0] == c; }
  bool keyword(std::string_view k) const { return kind == Tok::Keyword && text == k; }
};

// Something the text does that ASN.1 does not allow, where the meaning is
// still clear: a warning at its place.
struct Notice {
  Loc loc;
  std::string message;
};

// Whether `word` is a reserved word of the notation.
bool isReservedWord(std::string_view word);

// Splits a source file (UTF-8) into tokens, the last one End. Comments (-- to
// the next -- or the end of the line, and nested /* */), which hold any
// character, are dropped, and so is white space, Unicode's beyond ASCII (the
// no-break space, ...) included, and a byte order mark at the start. A
// character that cannot start a token, an unterminated string or comment, or
// an identifier that ends in a hyphen is an error with its place. An
// underscore inside a name, which ASN.1 does not allow but some published
// modules write, is kept in the name with a notice in `notices` (when given).
Result<std::vector<Token>> tokenize(std::string_view text, const std::string* file,
                                    std::vector<Notice>* notices = nullptr);

// A description of a token for messages: "identifier 'Foo'", "'::='", "end of file".
std::string tokenText(const Token& t);

}  // namespace tessel::compiler
