// The entry of the value notation codec for one value (bit fields, pointer
// look-through, wrappers, the class dispatch), the writer's value-notation
// forms, and the lexical readers of the decoder.
#include "runtime/codec/avn/avn_codec.hpp"

#include <cstring>

#include "runtime/base/format.hpp"
#include "runtime/codec/text.hpp"
#include "runtime/model/tagged.hpp"
#include "runtime/model/values.hpp"
#include "runtime/model/wrapper.hpp"

namespace tessel {

namespace {

Error unsupported() { return Error("Unsupported type"); }

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

using jer::utf8SequenceLength;

// A cstring that spans lines: the line breaks and the white space next to
// them are not part of its value.
std::string joinLines(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    if (s[i] != '\n' && s[i] != '\r') {
      out += s[i++];
      continue;
    }
    while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
    while (i < s.size() && isSpace(s[i])) ++i;
  }
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Entry

Error AvnCodec::encode(const Value& value, const AsnType* type) {
  if (!type) return unsupported();
  const Value& v = lookThrough(value);
  if (!tracer.on()) return isWrapper(v) ? encodeWrapper(v, *type) : dispatchEncode(v, *type);
  const std::string_view label = fieldName;
  fieldName = {};
  tracer.startBitField(type, label, buffer.AbsPosition());
  Error err = isWrapper(v) ? encodeWrapper(v, *type) : dispatchEncode(v, *type);
  tracer.endBitField(&v, buffer.AbsPosition());
  return err;
}

Error AvnCodec::decode(Value& target, const AsnType* type) {
  if (!type) return unsupported();
  if (!reading) {
    // The outermost value: the text is the rest of the buffer, and all of
    // it must be that one value.
    const std::int64_t n = std::max<std::int64_t>(buffer.Remaining(), 0);
    text = std::string_view(reinterpret_cast<const char*>(buffer.data() + buffer.Position),
                            static_cast<std::size_t>(n));
    pos = 0;
    base = buffer.AbsPosition();
    tryBudget = 64 * n + (1 << 16);
    spans.reserve(64);  // the member spans of a few nested records, in one block
    records.reserve(8);
    reading = true;
    Error err = decode(target, type);
    if (!err) err = skipSpace();
    if (!err && pos < text.size()) err = syntaxError("Unexpected content");
    reading = false;
    if (!err) buffer.Position = buffer.Limit;
    return err;
  }
  if (Error err = skipSpace()) return err;
  const bool traced = tracer.on() && trying == 0;
  const std::string_view label = fieldName;
  fieldName = {};
  if (traced) tracer.startBitField(type, label, base + static_cast<std::int64_t>(pos));
  Value* t = &target;
  Error err;
  if (isWrapper(*t)) {
    err = decodeWrapper(*t, *type);
  } else {
    // A plain pointer target gets a fresh target, and the value goes there.
    while (t->kind() == Kind::Pointer && t->named() == Named::None && t->shape()->elem && !isWrapper(*t))
      t = &t->New();
    err = isWrapper(*t) ? decodeWrapper(*t, *type) : dispatchDecode(*t, *type);
  }
  if (traced) tracer.endBitField(t, base + static_cast<std::int64_t>(pos));
  return err;
}

// ---------------------------------------------------------------------------
// Writer

Error AvnCodec::writeMemberName(std::string_view name, bool first) {
  if (Error err = writeElementPrefix(first)) return err;
  if (Error err = write(name)) return err;
  return writeChar(' ');
}

Error AvnCodec::writeCString(std::string_view s) {
  // At most two octets per input octet, plus the quotation marks.
  const std::int64_t most = 2 * static_cast<std::int64_t>(s.size()) + 2;
  const std::int64_t start = buffer.Position;
  auto at = buffer.nextBulkPutIndex(most);
  if (at.error) return at.error;
  std::uint8_t* const first = buffer.data() + at.value;
  std::uint8_t* p = first;
  *p++ = '"';
  const auto* u = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned char c = u[i];
    if (c < 0x80) {
      if (c == '"') *p++ = '"';
      *p++ = c;
      ++i;
      continue;
    }
    const std::size_t k = utf8SequenceLength(u + i, n - i);
    if (!k) {
      buffer.Position = start;
      return errorf("invalid UTF-8 at octet %d of a text", i);
    }
    std::memcpy(p, u + i, k);
    p += k;
    i += k;
  }
  *p++ = '"';
  buffer.Position = at.value + (p - first);
  return {};
}

Error AvnCodec::writeHString(const std::uint8_t* octets, std::size_t n) {
  if (Error err = writeChar('\'')) return err;
  if (Error err = out.writeHex(octets, n, false)) return err;
  return write("'H");
}

Error AvnCodec::writeBString(const BitString& bits) {
  const std::int64_t n = std::max<std::int64_t>(bits.Length(), 0);
  auto at = buffer.nextBulkPutIndex(n + 3);
  if (at.error) return at.error;
  std::uint8_t* p = buffer.data() + at.value;
  *p++ = '\'';
  for (std::int64_t i = 0; i < n; ++i) *p++ = bits.Bit(i) ? '1' : '0';
  *p++ = '\'';
  *p = 'B';
  return {};
}

// ---------------------------------------------------------------------------
// Reader

Error AvnCodec::syntaxErrorAt(std::string_view message, std::size_t at) const {
  return errorf("%s at AVN offset %d", message, at);
}

Error AvnCodec::syntaxError(std::string_view message) const { return syntaxErrorAt(message, pos); }

Error AvnCodec::skipSpaceSlow() {
  const std::size_t n = text.size();
  while (pos < n) {
    const char c = text[pos];
    if (isSpace(c)) {
      ++pos;
    } else if (c == '-' && pos + 1 < n && text[pos + 1] == '-') {
      // "--" runs to the next "--" or the end of the line.
      pos += 2;
      while (pos < n && text[pos] != '\n' && text[pos] != '\r' &&
             !(text[pos] == '-' && pos + 1 < n && text[pos + 1] == '-'))
        ++pos;
      if (pos < n && text[pos] == '-') pos += 2;
    } else if (c == '/' && pos + 1 < n && text[pos + 1] == '*') {
      // "/*" runs to its "*/"; such comments nest.
      const std::size_t open = pos;
      std::size_t depth = 0;
      do {
        if (pos + 1 < n && text[pos] == '/' && text[pos + 1] == '*') {
          ++depth;
          pos += 2;
        } else if (pos + 1 < n && text[pos] == '*' && text[pos + 1] == '/') {
          --depth;
          pos += 2;
        } else {
          ++pos;
        }
      } while (depth > 0 && pos < n);
      if (depth > 0) return syntaxErrorAt("Unterminated comment", open);
    } else {
      break;
    }
  }
  return {};
}

Error AvnCodec::expect(char c) {
  auto p = peek();
  if (p.error) return p.error;
  if (pos >= text.size() || p.value != c) return syntaxError(sprintf("Expected '%s'", std::string(1, c)));
  ++pos;
  return {};
}

Result<bool> AvnCodec::consume(char c) {
  auto p = peek();
  if (p.error) return {false, p.error};
  if (pos < text.size() && p.value == c) {
    ++pos;
    return {true, {}};
  }
  return {false, {}};
}

Result<bool> AvnCodec::atIdentifier() {
  auto p = peek();
  if (p.error) return {false, p.error};
  return {pos < text.size() && (isLetter(p.value) || p.value == '_'), {}};
}

Result<std::string_view> AvnCodec::readIdentifier() {
  auto at = atIdentifier();
  if (at.error) return {{}, at.error};
  if (!at.value) return {{}, syntaxError("Expected identifier")};
  const std::size_t start = pos++;
  const std::size_t n = text.size();
  for (;;) {
    if (pos < n && (isLetter(text[pos]) || isDigit(text[pos]) || text[pos] == '_')) {
      ++pos;
    } else if (pos + 1 < n && text[pos] == '-' && (isLetter(text[pos + 1]) || isDigit(text[pos + 1]))) {
      // A hyphen inside the identifier; "--" would start a comment.
      pos += 2;
    } else {
      break;
    }
  }
  return {text.substr(start, pos - start), {}};
}

Result<std::string> AvnCodec::readCString() {
  auto p = peek();
  if (p.error) return {{}, p.error};
  if (pos >= text.size() || p.value != '"') return {{}, syntaxError("Expected quoted string")};
  const std::size_t open = pos++;
  std::string s;
  const std::size_t n = text.size();
  for (;;) {
    const std::size_t q = text.find('"', pos);
    if (q == std::string_view::npos) return {{}, syntaxErrorAt("Unterminated string", open)};
    s.append(text.substr(pos, q - pos));
    pos = q + 1;
    if (pos < n && text[pos] == '"') {
      s += '"';
      ++pos;
      continue;
    }
    if (s.find_first_of("\n\r") != std::string::npos) s = joinLines(s);
    return {std::move(s), {}};
  }
}

Result<AvnCodec::Quoted> AvnCodec::readBHString() {
  auto p = peek();
  if (p.error) return {{}, p.error};
  if (pos >= text.size() || p.value != '\'') return {{}, syntaxError("Expected '''")};
  const std::size_t open = pos++;
  const std::size_t q = text.find('\'', pos);
  if (q == std::string_view::npos) return {{}, syntaxErrorAt("Unterminated bstring or hstring", open)};
  Quoted out;
  out.digits.reserve(q - pos);
  for (std::size_t i = pos; i < q; ++i)
    if (!isSpace(text[i])) out.digits += text[i];
  pos = q + 1;
  if (pos < text.size() && (text[pos] == 'B' || text[pos] == 'H')) {
    out.letter = text[pos++];
    return {std::move(out), {}};
  }
  return {{}, syntaxError("Expected 'B' or 'H' after a quoted string of digits")};
}

Result<AvnCodec::Number> AvnCodec::readNumber() {
  auto p = peek();
  if (p.error) return {{}, p.error};
  const std::size_t start = pos;
  const std::size_t n = text.size();
  if (pos < n && (text[pos] == '-' || text[pos] == '+')) ++pos;
  if (pos >= n || !isDigit(text[pos])) return {{}, syntaxError("Expected digit")};
  while (pos < n && isDigit(text[pos])) ++pos;
  Number num;
  if (pos < n && text[pos] == '.') {
    num.integral = false;
    ++pos;
    while (pos < n && isDigit(text[pos])) ++pos;
  }
  if (pos < n && (text[pos] == 'e' || text[pos] == 'E')) {
    num.integral = false;
    ++pos;
    if (pos < n && (text[pos] == '-' || text[pos] == '+')) ++pos;
    if (pos >= n || !isDigit(text[pos])) return {{}, syntaxError("Expected digit")};
    while (pos < n && isDigit(text[pos])) ++pos;
  }
  num.text = text.substr(start, pos - start);
  return {num, {}};
}

Error AvnCodec::skipValue() {
  const std::size_t start = pos;
  int depth = 0;
  bool any = false;
  for (;;) {
    auto p = peek();
    if (p.error) return p.error;
    if (pos >= text.size()) return syntaxError("Unexpected end of AVN text");
    const char c = p.value;
    if (depth == 0 && (c == ',' || c == '}' || c == ')')) {
      if (!any) return syntaxErrorAt("Expected value", start);
      return {};
    }
    any = true;
    switch (c) {
      case '{':
      case '(':
        if (++depth > kMaxNestingDepth)
          return Error(sprintf("AVN text nested deeper than %d levels at AVN offset %d", kMaxNestingDepth, pos),
                       ErrorKind::DepthLimit);
        ++pos;
        break;
      case '}':
      case ')':
        --depth;
        ++pos;
        break;
      case '"': {
        auto s = readCString();
        if (s.error) return s.error;
        break;
      }
      case '\'': {
        const std::size_t q = text.find('\'', pos + 1);
        if (q == std::string_view::npos) return syntaxError("Unterminated bstring or hstring");
        pos = q + 1;
        break;
      }
      default:
        // A run of characters that neither nest, quote, separate nor start
        // a comment: names, numbers, colons.
        ++pos;
        while (pos < text.size()) {
          const char d = text[pos];
          if (isSpace(d) || d == ',' || d == '{' || d == '}' || d == '(' || d == ')' || d == '"' || d == '\'' ||
              d == '-' || d == '/')
            break;
          ++pos;
        }
    }
  }
}

Error AvnCodec::finishSpan(std::size_t end) {
  if (Error err = skipSpace()) return err;
  if (pos != end) return syntaxError("Unexpected content");
  return {};
}

// ---------------------------------------------------------------------------
// The metadata meta-types have no value notation of their own.
Error AvnCodec::encodeAsnTypeType(const Value&, const AsnTypeType&) { return unsupported(); }
Error AvnCodec::decodeAsnTypeType(Value&, const AsnTypeType&) { return unsupported(); }
Error AvnCodec::encodeExtensionType(const Value&, const ExtensionType&) { return unsupported(); }
Error AvnCodec::decodeExtensionType(Value&, const ExtensionType&) { return unsupported(); }

}  // namespace tessel
