// Just enough XML 1.0 for XER: a reader that turns a document into start
// tags, end tags and character data, and the escaping of character data.
//
// The reader is strict where XML 1.0 is: end tags must match their start
// tags, references must be the five predefined entities or character
// references to XML characters, a comment ends at "-->", CDATA sections are
// character data, and a document type declaration is refused (no entity is
// ever expanded). It keeps no copy of the document: names and most texts are
// views of the input; a text that needs resolving (references, CDATA,
// comments inside it, line ends) is built in one scratch string that the
// next event reuses. Attributes are checked for form and otherwise ignored;
// namespace prefixes are cut off names.
//
// Character data is returned exactly as written (after XML's own line-end
// normalization): what white space means is for the reader's caller to say.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tessel/error.hpp"

namespace tessel::xml {

// How deeply elements may nest in a document.
inline constexpr int kMaxXmlDepth = 1024;

enum class Kind : std::uint8_t { Start, End, Text, Eof };

struct Event {
  Kind kind = Kind::Eof;
  std::string_view name;  // Start, End: the local name
  std::string_view text;  // Text: the character data
  std::size_t begin = 0;  // offsets of the event's first octet and one past its last
  std::size_t end = 0;

  Event() = default;
  Event(Kind k, std::string_view n, std::string_view t, std::size_t b, std::size_t e)
      : kind(k), name(n), text(t), begin(b), end(e) {}
  // Copied member by member: events are copied once or twice per element,
  // and a block copy of the whole record is slower to start.
  Event(const Event& o) noexcept : kind(o.kind), name(o.name), text(o.text), begin(o.begin), end(o.end) {}
  Event& operator=(const Event& o) noexcept {
    kind = o.kind;
    name = o.name;
    text = o.text;
    begin = o.begin;
    end = o.end;
    return *this;
  }
};

// XML white space.
inline bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool allSpace(std::string_view s);
std::string_view trim(std::string_view s);

// The control character an X.680 empty-element name stands for ("nul" 0,
// "bel" 7, ... "is1" 31), or -1.
int controlCharacter(std::string_view name);
// The name of control character c (0..31 but tab and line feed), or nullptr.
const char* controlName(unsigned char c);

class Reader {
 public:
  explicit Reader(std::string_view doc) : doc_(doc) {}

  // Skips what may come before the root element: a byte-order mark, an XML
  // declaration, comments, processing instructions and white space.
  Error prolog();
  // Skips what may follow the root element (white space, comments,
  // processing instructions); anything else is left unread.
  Error epilog();

  // The next event, read ahead once; Eof after the root element.
  Error peek(const Event*& e) {
    if (!hasPeeked_) {
      if (Error err = read(peeked_)) return err;
      hasPeeked_ = true;
    }
    e = &peeked_;
    return {};
  }
  Error next(Event& e) {
    if (hasPeeked_) {
      hasPeeked_ = false;
      e = peeked_;
      return {};
    }
    return read(e);
  }
  // Passes over white-space-only text ahead.
  Error skipSpace();
  // Skips the rest of the element whose start tag was just read, its end
  // tag included.
  Error skipElement();

  // The offset of the next unread octet (past a peeked event).
  std::size_t offset() const { return hasPeeked_ ? peeked_.begin : pos_; }
  int depth() const { return static_cast<int>(open_.size()) + (selfClose_ ? 1 : 0); }
  std::string_view document() const { return doc_; }

  // An error of the document at an offset.
  Error fail(const char* what, std::size_t at) const;

 private:
  Error read(Event& e);
  Error readText(Event& e);
  Error startTag(Event& e);
  Error endTag(Event& e);
  Error skipComment();
  Error skipInstruction();
  // Appends the character a reference at pos_ stands for to scratch_.
  Error reference();

  std::string_view doc_;
  std::size_t pos_ = 0;
  Event peeked_;
  bool hasPeeked_ = false;
  bool selfClose_ = false;       // an empty-element tag whose end event is owed
  std::string_view selfName_;  // its local name
  bool rootDone_ = false;
  // The full names of the open elements: the first levels in place, deeper
  // ones in a vector, so that a typical document allocates nothing here.
  class NameStack {
   public:
    bool empty() const { return n_ == 0; }
    std::size_t size() const { return n_; }
    std::string_view back() const { return n_ <= kInPlace ? inPlace_[n_ - 1] : deeper_.back(); }
    void push_back(std::string_view name) {
      if (n_ < kInPlace) inPlace_[n_] = name;
      else deeper_.push_back(name);
      ++n_;
    }
    void pop_back() {
      if (n_ > kInPlace) deeper_.pop_back();
      --n_;
    }

   private:
    static constexpr std::size_t kInPlace = 24;
    std::string_view inPlace_[kInPlace];
    std::vector<std::string_view> deeper_;
    std::size_t n_ = 0;
  };
  NameStack open_;
  std::string scratch_;
};

// Character data escaped for element content: "&", "<" and ">" as
// references, CR as "&#xD;" and the other control characters (but tab and
// line feed) as X.680's empty elements ("<bel/>"); invalid UTF-8 and the
// non-characters U+FFFE and U+FFFF are refused. Writes into out, which has
// room for escapedBound(text.size()) octets, and gives the octets written.
inline std::size_t escapedBound(std::size_t n) { return 6 * n; }
Result<std::size_t> escapeInto(std::string_view text, std::uint8_t* out);

// Whether the text is exactly one element (an XML declaration, comments and
// white space around it aside); gives its name, its span and its content's.
struct ElementSpan {
  std::string_view name;
  std::size_t begin = 0, end = 0;  // the element itself, from "<" to ">"
  std::size_t contentBegin = 0, contentEnd = 0;
  bool empty = false;  // written as an empty-element tag
};
Result<ElementSpan> oneElement(std::string_view text);

}  // namespace tessel::xml
