/*
 * Turns an XML document held in one string view into a stream of start, end and text events, and
 * escapes character data for writing. The events come from read, which looks at the next octet or
 * two and hands over to startTag, endTag or readText; these advance the shared offset pos_. The
 * stack open_ holds the elements still open and so decides when the root is complete. oneElement
 * shows the full order of calls: prolog, next until the root ends, epilog, then a check that the
 * offset reached the end, because read examines nothing after the root.
 */
#include "runtime/codec/xer/xml.hpp"

#include <cstring>

#include "runtime/base/format.hpp"
#include "runtime/codec/text.hpp"

namespace tessel::xml {

namespace {

// X.680's names of the control characters 0 to 31.
constexpr const char* kControlNames[32] = {
    "nul", "soh", "stx", "etx", "eot", "enq", "ack", "bel", "bs",  "ht",  "lf",
    "vt",  "ff",  "cr",  "so",  "si",  "dle", "dc1", "dc2", "dc3", "dc4", "nak",
    "syn", "etb", "can", "em",  "sub", "esc", "is4", "is3", "is2", "is1"};

// Needs at <= s.size(): the subtraction is unsigned and would wrap for a larger offset. At the
// very end of s the difference is 0, so a non-empty prefix simply does not match.
bool startsWith(std::string_view s, std::size_t at, std::string_view prefix) {
  return s.size() - at >= prefix.size() && s.compare(at, prefix.size(), prefix) == 0;
}

// Character classes of the octets, looked up once per octet: what ends a
// name, what a name may not hold, and what a plain text run stops at.
enum : std::uint8_t { kEndsName = 1, kBadInName = 2, kStopsText = 4, kColon = 8 };
// One octet can carry several classes. Tab, CR and LF are both kBadInName (from the loop below
// 0x20) and kEndsName, so a scan over a name has to test kEndsName first, or white space after a
// name would count as a bad character. Octets from 0x80 up have no class, so multi-octet UTF-8
// passes as plain name or text octets.
struct Classes {
  std::uint8_t of[256] = {};
  constexpr Classes() {
    for (int c = 0; c < 0x20; ++c) of[c] = kBadInName | kStopsText;
    for (char c : {' ', '\t', '\n', '\r', '/', '>', '='}) of[static_cast<unsigned char>(c)] |= kEndsName;
    for (char c : {'<', '&', '"', '\'', '!', '?'}) of[static_cast<unsigned char>(c)] |= kBadInName;
    for (char c : {'<', '&', '>'}) of[static_cast<unsigned char>(c)] |= kStopsText;
    // Tab and line feed are ordinary text, so the bit set by the loop over the control characters
    // is taken back. CR keeps it, because readText has to rewrite line ends.
    of[static_cast<unsigned char>('\t')] &= static_cast<std::uint8_t>(~kStopsText);
    of[static_cast<unsigned char>('\n')] &= static_cast<std::uint8_t>(~kStopsText);
    of[static_cast<unsigned char>(':')] |= kColon;
  }
};
constexpr Classes kClasses;
// The cast to unsigned char here and in its neighbours keeps octets from 0x80 up from becoming
// negative indexes where char is signed.
inline bool endsName(char c) { return kClasses.of[static_cast<unsigned char>(c)] & kEndsName; }
inline bool nameCharOk(char c) { return !(kClasses.of[static_cast<unsigned char>(c)] & kBadInName); }
inline bool stopsText(char c) { return kClasses.of[static_cast<unsigned char>(c)] & kStopsText; }
inline std::uint8_t classOf(char c) { return kClasses.of[static_cast<unsigned char>(c)]; }


// Does no range check of its own: reference has already refused surrogates and values beyond
// U+10FFFF. For example 0x20AC takes the three-octet branch: 0x20AC >> 12 is 2, giving E2, the
// middle six bits give 82 and the low six give AC.
void appendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | cp >> 6);
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | cp >> 12);
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | cp >> 18);
    out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

// True for an empty text as well, so skipSpace also drops the event of an empty CDATA section.
bool allSpace(std::string_view s) {
  for (char c : s)
    if (!isSpace(c)) return false;
  return true;
}

// The result is a view into the same storage as s; a text of nothing but white space gives an
// empty view.
std::string_view trim(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

// The array position is the character code. "ht" and "lf" are recognised here (9 and 10) although
// controlName never gives them.
int controlCharacter(std::string_view name) {
  if (name.size() < 2 || name.size() > 3) return -1;
  for (int i = 0; i < 32; ++i)
    if (name == kControlNames[i]) return i;
  return -1;
}

const char* controlName(unsigned char c) { return c < 32 && c != '\t' && c != '\n' ? kControlNames[c] : nullptr; }

// The offset counts octets from the start of the document, a byte-order mark included.
Error Reader::fail(const char* what, std::size_t at) const {
  return errorf("XerCodec: %s at XML offset %d", what, at);
}

// ---------------------------------------------------------------------------
// Around the root element

Error Reader::prolog() {
  // Only this method knows the byte-order mark. Calling next without prolog on a document that has
  // one ends in "text outside the root element".
  if (startsWith(doc_, pos_, "\xEF\xBB\xBF")) pos_ += 3;
  for (;;) {
    while (pos_ < doc_.size() && isSpace(doc_[pos_])) ++pos_;
    if (startsWith(doc_, pos_, "<?")) {
      if (Error err = skipInstruction()) return err;
    } else if (startsWith(doc_, pos_, "<!--")) {
      // "<!--" has to be tested before "<!", or each comment would be refused as a document type
      // declaration.
      if (Error err = skipComment()) return err;
    } else if (startsWith(doc_, pos_, "<!")) {
      return fail("a document type declaration is not accepted", pos_);
    } else {
      // Whatever else stands here, the end of the document included, is left at pos_ for read to
      // judge.
      return {};
    }
  }
}

Error Reader::epilog() {
  // With an event read ahead, pos_ already lies past it, and skipping from there would pass over
  // input the caller has not seen consumed.
  if (hasPeeked_) return {};
  for (;;) {
    while (pos_ < doc_.size() && isSpace(doc_[pos_])) ++pos_;
    if (startsWith(doc_, pos_, "<?")) {
      if (Error err = skipInstruction()) return err;
    } else if (startsWith(doc_, pos_, "<!--")) {
      if (Error err = skipComment()) return err;
    } else {
      return {};
    }
  }
}

Error Reader::skipComment() {
  const std::size_t at = pos_;
  // The search starts after the four octets of "<!--", so the dashes of the opening cannot serve
  // as the closing ones: "<!-->" is not a complete comment.
  const std::size_t end = doc_.find("-->", pos_ + 4);
  if (end == std::string_view::npos) return fail("unterminated comment", at);
  pos_ = end + 3;
  return {};
}

Error Reader::skipInstruction() {
  const std::size_t at = pos_;
  // Starting two octets on keeps the "?" of the opening from being used again, so "<?>" does not
  // close itself.
  const std::size_t end = doc_.find("?>", pos_ + 2);
  if (end == std::string_view::npos) return fail("unterminated processing instruction", at);
  pos_ = end + 2;
  return {};
}

// ---------------------------------------------------------------------------
// Events

Error Reader::skipSpace() {
  const Event* e = nullptr;
  if (Error err = peek(e)) return err;
  // Dropping the flag is enough to consume the event, since pos_ is already past it. One call
  // suffices because readText joins adjacent character data, comments between included, into a
  // single event.
  if (e->kind == Kind::Text && allSpace(e->text)) hasPeeked_ = false;
  return {};
}

// Call it straight after the start event, before any peek: the starting depth is taken from open_
// and selfClose_, which reading ahead already changes.
Error Reader::skipElement() {
  const std::size_t depth = open_.size() + (selfClose_ ? 1 : 0);
  Event e;
  for (;;) {
    if (Error err = next(e)) return err;
    if (e.kind == Kind::Eof) return fail("unexpected end of XML document", e.begin);
    // An empty child leaves open_.size() equal to depth, so its end event does not stop the loop.
    // If the element itself was an empty-element tag, the extra 1 in depth makes its own end event
    // satisfy the test.
    if (e.kind == Kind::End && open_.size() < depth && !selfClose_) return {};
  }
}

Error Reader::read(Event& e) {
  // startTag does not push an empty-element tag on open_; it leaves the end event owed, and that
  // must go out before more input is read. The event has no width: both offsets are the octet
  // after "/>".
  if (selfClose_) {
    selfClose_ = false;
    e.kind = Kind::End;
    e.name = selfName_;
    e.text = {};
    e.begin = e.end = pos_;
    if (open_.empty()) rootDone_ = true;
    return {};
  }
  for (;;) {
    // The second half makes a document with no element at all give Eof, not an error. Running out
    // of input inside an element is caught just below.
    if ((open_.empty() && rootDone_) || (pos_ >= doc_.size() && open_.empty())) {
      e = Event{Kind::Eof, {}, {}, pos_, pos_};
      return {};
    }
    if (pos_ >= doc_.size()) return fail("unexpected end of XML document", pos_);
    const char c = doc_[pos_];
    if (open_.empty()) {
      // Before the root: only white space and markup that carries nothing.
      if (isSpace(c)) {
        ++pos_;
      } else if (startsWith(doc_, pos_, "<!--")) {
        if (Error err = skipComment()) return err;
      } else if (startsWith(doc_, pos_, "<?")) {
        if (Error err = skipInstruction()) return err;
      } else if (startsWith(doc_, pos_, "<!")) {
        return fail("a document type declaration is not accepted", pos_);
      } else if (c != '<') {
        return fail("text outside the root element", pos_);
      } else {
        return startsWith(doc_, pos_, "</") ? endTag(e) : startTag(e);
      }
      continue;
    }
    const char d = pos_ + 1 < doc_.size() ? doc_[pos_ + 1] : '\0';
    // Comments, instructions and CDATA sections go to readText as well, because they can stand in
    // the middle of a text: "a<!--x-->b" must arrive as one event "ab".
    if (c != '<' || d == '!' || d == '?') {
      if (Error err = readText(e)) return err;
      // Markup that carried no character data (a comment) gives no event.
      if (e.end != e.begin) return {};
      continue;
    }
    // A "<" that is the last octet has d == '\0' and goes to startTag, which finds an empty name
    // and refuses it.
    return d == '/' ? endTag(e) : startTag(e);
  }
}

// Collects character data up to the next tag or the end of the document. An event with equal begin
// and end tells read that only comments or instructions were passed.
Error Reader::readText(Event& e) {
  // The text is a view of the input while it is one plain run; anything that
  // must be resolved moves it into scratch_.
  const std::size_t begin = pos_;
  std::size_t viewBegin = pos_;
  bool scratch = false;
  bool any = false;  // any character data, empty CDATA included
  // Call this before pos_ moves: the first call copies the plain text from viewBegin to pos_, and
  // later pieces are appended to it. Further calls do nothing.
  auto toScratch = [&] {
    if (!scratch) {
      scratch_.assign(doc_.data() + viewBegin, pos_ - viewBegin);
      scratch = true;
    }
  };
  while (pos_ < doc_.size()) {
    const char c = doc_[pos_];
    if (c == '<') {
      const char d = pos_ + 1 < doc_.size() ? doc_[pos_ + 1] : '\0';
      if (d != '!' && d != '?') break;  // a tag
      if (startsWith(doc_, pos_, "<!--")) {
        toScratch();
        if (Error err = skipComment()) return err;
        continue;
      }
      if (startsWith(doc_, pos_, "<?")) {
        toScratch();
        if (Error err = skipInstruction()) return err;
        continue;
      }
      if (startsWith(doc_, pos_, "<![CDATA[")) {
        toScratch();
        const std::size_t at = pos_;
        // Nothing inside the section is markup, so the first "]]>" after the nine octets of
        // "<![CDATA[" ends it and "&" or "<" are copied as they are.
        const std::size_t end = doc_.find("]]>", pos_ + 9);
        if (end == std::string_view::npos) return fail("unterminated CDATA section", at);
        for (std::size_t i = pos_ + 9; i < end; ++i) {
          const char d = doc_[i];
          if (d == '\r') {
            scratch_ += '\n';
            // CR LF becomes one line feed. The look ahead stops at end, so it never reads into the
            // closing "]]>".
            if (i + 1 < end && doc_[i + 1] == '\n') ++i;
          } else {
            if (static_cast<unsigned char>(d) < 0x20 && d != '\t' && d != '\n')
              return fail("a control character is not XML", i);
            scratch_ += d;
          }
        }
        pos_ = end + 3;
        // Set even for an empty section, so that "<![CDATA[]]>" still gives a text event, with
        // empty text.
        any = true;
        continue;
      }
      if (startsWith(doc_, pos_, "<!")) return fail("a document type declaration is not accepted", pos_);
      break;
    }
    if (c == '&') {
      toScratch();
      if (Error err = reference()) return err;
      any = true;
      continue;
    }
    if (c == '\r') {
      // Line ends read as XML reads them: CR LF and a lone CR are LF.
      toScratch();
      scratch_ += '\n';
      ++pos_;
      if (pos_ < doc_.size() && doc_[pos_] == '\n') ++pos_;
      any = true;
      continue;
    }
    if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n')
      return fail("a control character is not XML", pos_);
    // This works because ">" is in kStopsText: a plain run always halts before it, so each ">" in
    // plain text comes through this test with its two predecessors in view.
    if (c == '>' && pos_ >= 2 && doc_[pos_ - 1] == ']' && doc_[pos_ - 2] == ']')
      return fail("\"]]>\" in character data", pos_ - 2);
    // The plain run from here up to the next octet that needs a look.
    std::size_t end = pos_ + 1;
    while (end < doc_.size() && !stopsText(doc_[end])) ++end;
    if (scratch) scratch_.append(doc_.data() + pos_, end - pos_);
    pos_ = end;
    any = true;
  }
  e.kind = Kind::Text;
  e.name = {};
  // The scratch view holds only until a later text needs resolving and reuses scratch_; the other
  // branch points into the document.
  e.text = scratch ? std::string_view(scratch_) : doc_.substr(viewBegin, pos_ - viewBegin);
  e.begin = begin;
  e.end = pos_;
  if (!any) e.end = e.begin;  // nothing but comments and instructions
  return {};
}

// The caller must have run toScratch first, as the character is appended to scratch_. On success
// pos_ is just past the ";".
Error Reader::reference() {
  const std::size_t at = pos_;
  // The longest reference is "&#x10FFFF;" with leading zeros; a name or
  // number of more than 16 characters is none of ours.
  std::size_t semi = std::string_view::npos;
  for (std::size_t i = pos_ + 1; i < doc_.size() && i <= pos_ + 16; ++i)
    if (doc_[i] == ';') {
      semi = i;
      break;
    }
  if (semi == std::string_view::npos) return fail("\"&\" that starts no reference", at);
  const std::string_view name = doc_.substr(pos_ + 1, semi - pos_ - 1);
  pos_ = semi + 1;
  if (name == "lt") scratch_ += '<';
  else if (name == "gt") scratch_ += '>';
  else if (name == "amp") scratch_ += '&';
  else if (name == "apos") scratch_ += '\'';
  else if (name == "quot") scratch_ += '"';
  else if (name.size() >= 2 && name[0] == '#') {
    const bool hex = name[1] == 'x';
    std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty()) return fail("malformed character reference", at);
    std::uint32_t cp = 0;
    for (char d : digits) {
      int v = -1;
      if (d >= '0' && d <= '9') v = d - '0';
      else if (hex && d >= 'a' && d <= 'f') v = d - 'a' + 10;
      else if (hex && d >= 'A' && d <= 'F') v = d - 'A' + 10;
      if (v < 0) return fail("malformed character reference", at);
      // Cannot overflow: cp is at most 0x10FFFF before the step, so times 16 plus 15 still fits 32
      // bits. For "&#xE9;" it goes 14, then 14 * 16 + 9 = 233.
      cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(v);
      if (cp > 0x10FFFF) return fail("character reference beyond U+10FFFF", at);
    }
    if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF)
      return fail("character reference to a character XML does not have", at);
    appendUtf8(scratch_, cp);
  } else {
    return fail("unknown entity reference", at);
  }
  return {};
}

// Reads one start tag or empty-element tag with a local index, and moves pos_ only once the whole
// tag has been accepted.
Error Reader::startTag(Event& e) {
  const std::size_t begin = pos_;
  if (open_.empty() && rootDone_) return fail("a second root element", begin);
  std::size_t i = pos_ + 1;
  std::size_t local = i;  // after the last ':'
  // One table look per octet: plain name octets have no class at all.
  while (i < doc_.size()) {
    const std::uint8_t k = classOf(doc_[i]);
    if (k) {
      if (k & kEndsName) break;
      if (k & kBadInName) return fail("malformed start tag", begin);
      // Moves on at each colon, so for "<a:b>" the event is named "b" while open_ gets "a:b".
      if (k & kColon) local = i + 1;
    }
    ++i;
  }
  const std::string_view name = doc_.substr(pos_ + 1, i - pos_ - 1);
  const std::string_view localPart = doc_.substr(local, i - local);
  if (name.empty()) return fail("malformed start tag", begin);
  // Attributes: name = "value" or 'value', values without "<".
  bool empty = false;
  for (;;) {
    const std::size_t before = i;
    while (i < doc_.size() && isSpace(doc_[i])) ++i;
    if (i >= doc_.size()) return fail("unexpected end of XML document", begin);
    if (doc_[i] == '>') {
      ++i;
      break;
    }
    if (doc_[i] == '/') {
      if (i + 1 < doc_.size() && doc_[i + 1] == '>') {
        i += 2;
        empty = true;
        break;
      }
      return fail("malformed start tag", begin);
    }
    // No white space was passed since the name or the last value, so the next attribute is not set
    // apart: <a b="1"c="2"> is refused here.
    if (i == before) return fail("malformed start tag", begin);
    const std::size_t attr = i;
    while (i < doc_.size() && !endsName(doc_[i])) {
      if (!nameCharOk(doc_[i])) return fail("malformed attribute", attr);
      ++i;
    }
    if (i == attr) return fail("malformed attribute", attr);
    while (i < doc_.size() && isSpace(doc_[i])) ++i;
    if (i >= doc_.size() || doc_[i] != '=') return fail("malformed attribute", attr);
    ++i;
    while (i < doc_.size() && isSpace(doc_[i])) ++i;
    if (i >= doc_.size() || (doc_[i] != '"' && doc_[i] != '\'')) return fail("malformed attribute", attr);
    const char quote = doc_[i++];
    // Only the opening quote ends the value, so ">", "/" and the other kind of quote may stand
    // inside it.
    while (i < doc_.size() && doc_[i] != quote) {
      if (doc_[i] == '<') return fail("\"<\" in an attribute value", i);
      ++i;
    }
    if (i >= doc_.size()) return fail("unterminated attribute value", attr);
    ++i;
  }
  if (open_.size() + 1 >= static_cast<std::size_t>(kMaxXmlDepth))
    return fail("XML elements nested too deeply", begin);
  pos_ = i;
  e.kind = Kind::Start;
  e.name = localPart;
  e.text = {};
  e.begin = begin;
  e.end = i;
  if (empty) {
    selfClose_ = true;
    // Kept because the end event is built by a later read, when e may be gone.
    selfName_ = e.name;
  } else {
    open_.push_back(name);
  }
  return {};
}

// Bad name characters need no test of their own here: the name has to equal one on open_, and
// startTag has already checked that.
Error Reader::endTag(Event& e) {
  const std::size_t begin = pos_;
  std::size_t i = pos_ + 2;
  std::size_t local = i;
  while (i < doc_.size()) {
    const std::uint8_t k = classOf(doc_[i]);
    if (k & kEndsName) break;
    if (k & kColon) local = i + 1;
    ++i;
  }
  const std::string_view name = doc_.substr(pos_ + 2, i - pos_ - 2);
  const std::string_view localPart = doc_.substr(local, i - local);
  while (i < doc_.size() && isSpace(doc_[i])) ++i;
  if (i >= doc_.size()) return fail("unexpected end of XML document", begin);
  if (doc_[i] != '>') return fail("malformed end tag", begin);
  // Full names are compared, prefix included, so "</y:a>" does not close "<x:a>". The test for
  // empty comes first because back() needs an element; it also catches an end tag before the root.
  if (open_.empty() || open_.back() != name) return fail("end tag does not match its start tag", begin);
  open_.pop_back();
  if (open_.empty()) rootDone_ = true;
  pos_ = i + 1;
  e.kind = Kind::End;
  e.name = localPart;
  e.text = {};
  e.begin = begin;
  e.end = pos_;
  return {};
}

// ---------------------------------------------------------------------------
// Escaping

Result<std::size_t> escapeInto(std::string_view text, std::uint8_t* out) {
  std::uint8_t* p = out;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned char c = s[i];
    if (c >= 0x20 && c < 0x80 && c != '&' && c != '<' && c != '>') {
      *p++ = c;
      ++i;
      continue;
    }
    if (c >= 0x80) {
      const std::size_t k = jer::utf8SequenceLength(s + i, n - i);
      if (!k) return {0, errorf("XerCodec: invalid UTF-8 at octet %d of a text", i)};
      // U+FFFE and U+FFFF are EF BF BE and EF BF BF in UTF-8. Both are well-formed sequences, so
      // the length check alone lets them through.
      if (k == 3 && c == 0xEF && s[i + 1] == 0xBF && s[i + 2] >= 0xBE)
        return {0, errorf("XerCodec: U+FFFE and U+FFFF cannot be written in XML (octet %d of a text)", i)};
      std::memcpy(p, s + i, k);
      p += k;
      i += k;
      continue;
    }
    const char* rep = nullptr;
    switch (c) {
      case '&': rep = "&amp;"; break;
      case '<': rep = "&lt;"; break;
      case '>': rep = "&gt;"; break;
      case '\r': rep = "&#xD;"; break;
      // This continue belongs to the for loop, not the switch, so it has to advance i itself.
      case '\t': case '\n': *p++ = c; ++i; continue;
      default: break;
    }
    // Without a replacement, c is below 0x20 here, as "&", "<" and ">" were given one above; that
    // keeps the index into kControlNames in range.
    if (rep) {
      const std::size_t k = std::strlen(rep);
      std::memcpy(p, rep, k);
      p += k;
    } else {
      // <nul/> ... <is1/>: at most six octets.
      const char* name = kControlNames[c];
      *p++ = '<';
      const std::size_t k = std::strlen(name);
      std::memcpy(p, name, k);
      p += k;
      *p++ = '/';
      *p++ = '>';
    }
    ++i;
  }
  return {static_cast<std::size_t>(p - out), {}};
}

// ---------------------------------------------------------------------------
// One element

Result<ElementSpan> oneElement(std::string_view text) {
  Reader r(text);
  auto notOne = [] { return Result<ElementSpan>{{}, Error("XerCodec: the text is not one XML element")}; };
  if (r.prolog()) return notOne();
  Event e;
  if (r.next(e) || e.kind != Kind::Start) return notOne();
  ElementSpan span;
  span.name = e.name;
  span.begin = e.begin;
  span.contentBegin = e.end;
  // A start event ends at its ">", and startTag accepts a "/" directly before that only as the
  // mark of an empty-element tag; an attribute value would end in a quote.
  span.empty = text[e.end - 1] == '>' && e.end >= 2 && text[e.end - 2] == '/';
  for (;;) {
    if (r.next(e)) return notOne();
    if (e.kind == Kind::Eof) return notOne();
    // depth counts an owed end event too, so in "<a><b/></a>" the end of b leaves depth 1 and only
    // the end of a stops the loop.
    if (e.kind == Kind::End && r.depth() == 0) break;
  }
  span.contentEnd = span.empty ? span.contentBegin : e.begin;
  span.end = span.empty ? span.contentBegin : e.end;
  // epilog stops without an error at anything it does not skip, so the offset has to be compared
  // as well: "<a/>x" stops at 4 of 5 and is refused.
  if (r.epilog() || r.offset() != text.size()) return notOne();
  return {span, {}};
}

}  // namespace tessel::xml
