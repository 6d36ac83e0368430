/*
 * Reads a JSON text by recursive descent into the flat node array of a Document, and looks members
 * up in that array. Document::parse gives the text to a Reader, whose value picks string, number,
 * literal, array or object by the next character; the last two call value again for their children
 * and link them by index. They all move one shared offset forward, and the first error goes
 * straight up and leaves the tree half built. The tree may therefore be used only after parse has
 * succeeded: a blank text leaves not even a root.
 */
#include "runtime/codec/jer/json.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include "runtime/base/format.hpp"

namespace tessel::json {

namespace {

bool isSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// -1 marks a character that is no hex digit; it cannot be mistaken for a result, since those run
// from 0 to 15.
int hexDigit(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Appends cp as one to four bytes: the lead byte's high bits tell the length, and each later byte
// carries six bits under the mark 0x80. U+20AC becomes E2 82 AC. Nothing is checked here: string
// has refused lone surrogates before the call, and a joined pair reaches U+10FFFF at most.
void putUtf8(std::string& s, std::uint32_t cp) {
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | (cp >> 6));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (cp >> 18));
    s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

// The reader: the text, the offset and the document being filled.
class Reader {
 public:
  Reader(std::string_view text, Document& doc) : s_(text), doc_(doc) {}

  Error run() {
    // Offsets, node indices and child counts are 32 bits wide. A node takes up at least one
    // character, so this single test on the length keeps all of them in range.
    if (s_.size() >= std::numeric_limits<std::uint32_t>::max())
      return Error("JSON text too long at JSON offset 0");
    // A document can be parsed into again; the old tree and its resolved strings are dropped here,
    // so views taken from them end with this call.
    doc_.nodes_.clear();
    doc_.unescaped_.clear();
    // A value takes at least one character; most take several.
    doc_.nodes_.reserve(std::min<std::size_t>(s_.size() / 4 + 1, 1 << 16));
    std::uint32_t root = 0;
    if (Error err = value(0, root)) return err;
    skipSpace();
    if (pos_ < s_.size()) return fail("Unexpected content");
    return Error();
  }

 private:
  Error fail(std::string_view what) const { return fail(what, pos_); }
  Error fail(std::string_view what, std::size_t at) const {
    return errorf("%s at JSON offset %d", what, static_cast<std::uint64_t>(at));
  }

  void skipSpace() {
    while (pos_ < s_.size() && isSpace(static_cast<unsigned char>(s_[pos_]))) ++pos_;
  }

  // Returns an index, not a reference, because a later emplace_back may move the nodes; callers
  // index doc_.nodes_ afresh after reading a nested value. The node is made before its content is
  // read, so the root gets index 0 and a parent precedes its children.
  std::uint32_t newNode(Type t) {
    Node& n = doc_.nodes_.emplace_back();
    n.type = t;
    n.begin = static_cast<std::uint32_t>(pos_);
    return static_cast<std::uint32_t>(doc_.nodes_.size() - 1);
  }

  Error value(int depth, std::uint32_t& out) {
    skipSpace();
    if (pos_ >= s_.size()) return fail("Unexpected end of JSON");
    switch (s_[pos_]) {
      case '"': {
        out = newNode(Type::String);
        std::string_view text;
        if (Error err = string(text)) return err;
        doc_.nodes_[out].text = text;
        break;
      }
      case '[':
      case '{': {
        // depth counts the arrays and objects already open: the outermost sees 0, the 512th sees
        // 511, and the 513th is refused before any further recursion.
        if (depth >= kMaxJsonDepth) return fail("Nesting too deep");
        if (s_[pos_] == '[') {
          if (Error err = array(depth + 1, out)) return err;
        } else if (Error err = object(depth + 1, out)) {
          return err;
        }
        break;
      }
      case 't': out = newNode(Type::True); if (Error err = literal("true")) return err; break;
      case 'f': out = newNode(Type::False); if (Error err = literal("false")) return err; break;
      case 'n': out = newNode(Type::Null); if (Error err = literal("null")) return err; break;
      default: {
        // Any other character is tried as a number, so the ] in [1,] ends in digits with "Expected
        // digit".
        out = newNode(Type::Number);
        const std::size_t start = pos_;
        if (Error err = number()) return err;
        doc_.nodes_[out].text = s_.substr(start, pos_ - start);
        break;
      }
    }
    doc_.nodes_[out].end = static_cast<std::uint32_t>(pos_);
    return Error();
  }

  // compare cuts its range at the end of the text, so a short "tru" is simply unequal. What
  // follows the word is the caller's concern: for truex, run reports the x as unexpected content.
  Error literal(std::string_view word) {
    if (s_.compare(pos_, word.size(), word) != 0) return fail(std::string("Expected ") + std::string(word));
    pos_ += word.size();
    return Error();
  }

  // At least one digit must be there, so 1. fails at offset 2, where the digit was due.
  Error digits() {
    if (pos_ >= s_.size() || !isDigit(static_cast<unsigned char>(s_[pos_]))) return fail("Expected digit");
    while (pos_ < s_.size() && isDigit(static_cast<unsigned char>(s_[pos_]))) ++pos_;
    return Error();
  }

  // Only moves pos_ over the number; value then cuts out the text, so -1.50e+3 keeps its trailing
  // zero and its exponent as written.
  Error number() {
    if (pos_ < s_.size() && s_[pos_] == '-') ++pos_;
    if (Error err = digits()) return err;
    if (pos_ < s_.size() && s_[pos_] == '.') {
      ++pos_;
      if (Error err = digits()) return err;
    }
    if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
      if (Error err = digits()) return err;
    }
    return Error();
  }

  // Four hex digits at pos_; fails at their offset.
  Error hex4(std::uint32_t& cp) {
    // pos_ is never past the end, so the subtraction cannot wrap around.
    if (s_.size() - pos_ < 4) return fail("Invalid unicode escape");
    cp = 0;
    for (int i = 0; i < 4; ++i) {
      const int d = hexDigit(static_cast<unsigned char>(s_[pos_ + i]));
      if (d < 0) return fail("Invalid unicode escape");
      cp = cp << 4 | static_cast<std::uint32_t>(d);
    }
    pos_ += 4;
    return Error();
  }

  // The length of the well-formed UTF-8 sequence at pos_ (lead byte >= 0x80),
  // or 0 when there is none: no overlong form, no surrogate, nothing above
  // U+10FFFF.
  std::size_t utf8Length() const {
    const auto* p = reinterpret_cast<const unsigned char*>(s_.data()) + pos_;
    const std::size_t left = s_.size() - pos_;
    const unsigned char c = p[0];
    // The bound is tested before the byte is read, so a sequence cut off by the end of the text
    // counts as malformed. The tests on p[1] below rely on cont(1) having passed first.
    auto cont = [&](std::size_t i) { return i < left && (p[i] & 0xC0) == 0x80; };
    // The range starts at C2 because C0 and C1 could lead only overlong forms. A stray
    // continuation byte, 80 to BF, matches no range and gets the final 0.
    if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
      if (!cont(1) || !cont(2)) return 0;
      if (c == 0xE0 && p[1] < 0xA0) return 0;  // overlong
      if (c == 0xED && p[1] >= 0xA0) return 0;  // surrogate
      return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
      if (!cont(1) || !cont(2) || !cont(3)) return 0;
      if (c == 0xF0 && p[1] < 0x90) return 0;  // overlong
      if (c == 0xF4 && p[1] >= 0x90) return 0;  // beyond U+10FFFF
      return 4;
    }
    return 0;
  }

  // A string from its opening quotation mark; out views the input when it
  // holds no escape, else the resolved copy.
  Error string(std::string_view& out) {
    ++pos_;
    const std::size_t start = pos_;
    // The plain run: no escape, nothing to copy.
    for (;;) {
      if (pos_ >= s_.size()) return fail("Unterminated string");
      const auto c = static_cast<unsigned char>(s_[pos_]);
      if (c == '"') {
        out = s_.substr(start, pos_ - start);
        ++pos_;
        return Error();
      }
      if (c == '\\') break;
      if (c < 0x80) {
        ++pos_;
        continue;
      }
      const std::size_t n = utf8Length();
      if (!n) return fail("Invalid UTF-8");
      pos_ += n;
    }
    // An escape: the string is resolved into the side store. The resolved
    // form of a text is never longer than the text, so the store, reserved
    // once to the input's size, never moves what it already holds.
    std::string& store = doc_.unescaped_;
    if (store.capacity() < s_.size()) store.reserve(s_.size());
    // All escaped strings of the text share the store, so this one begins at its present end. The
    // plain run already passed is copied first, then the loop goes on from the backslash.
    const std::size_t from = store.size();
    store.append(s_.data() + start, pos_ - start);
    for (;;) {
      if (pos_ >= s_.size()) return fail("Unterminated string");
      const auto c = static_cast<unsigned char>(s_[pos_]);
      if (c == '"') {
        ++pos_;
        out = std::string_view(store.data() + from, store.size() - from);
        return Error();
      }
      if (c != '\\') {
        std::size_t n = 1;
        if (c >= 0x80) {
          n = utf8Length();
          if (!n) return fail("Invalid UTF-8");
        }
        store.append(s_.data() + pos_, n);
        pos_ += n;
        continue;
      }
      ++pos_;
      if (pos_ >= s_.size()) return fail("Invalid escape");
      const char e = s_[pos_++];
      switch (e) {
        case '"': case '\\': case '/': store += e; break;
        case 'b': store += '\b'; break;
        case 'f': store += '\f'; break;
        case 'n': store += '\n'; break;
        case 'r': store += '\r'; break;
        case 't': store += '\t'; break;
        case 'u': {
          std::uint32_t cp = 0;
          if (Error err = hex4(cp)) return err;
          if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("Invalid surrogate pair");
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (s_.size() - pos_ < 6 || s_[pos_] != '\\' || s_[pos_ + 1] != 'u')
              return fail("Invalid surrogate pair");
            pos_ += 2;
            std::uint32_t low = 0;
            if (Error err = hex4(low)) return err;
            if (low < 0xDC00 || low > 0xDFFF) return fail("Invalid surrogate pair");
            // Each half carries ten bits. For D83D and DE00, 3D << 10 | 200 is F600, and adding
            // 10000 gives U+1F600: four bytes stored for twelve characters read.
            cp = 0x10000 + (((cp - 0xD800) << 10) | (low - 0xDC00));
          }
          putUtf8(store, cp);
          break;
        }
        default: return fail("Invalid escape");
      }
    }
  }

  Error array(int depth, std::uint32_t& out) {
    out = newNode(Type::Array);
    ++pos_;
    skipSpace();
    if (pos_ < s_.size() && s_[pos_] == ']') {
      ++pos_;
      return Error();
    }
    // last is 0 until a child has been read, so the first child goes into the parent's first and a
    // later one into the next of the child before it.
    std::uint32_t last = 0, count = 0;
    for (;;) {
      std::uint32_t child = 0;
      if (Error err = value(depth, child)) return err;
      (last ? doc_.nodes_[last].next : doc_.nodes_[out].first) = child;
      last = child;
      ++count;
      skipSpace();
      if (pos_ < s_.size() && s_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (pos_ >= s_.size() || s_[pos_] != ']') return fail("Expected ]");
      ++pos_;
      doc_.nodes_[out].size = count;
      return Error();
    }
  }

  Error object(int depth, std::uint32_t& out) {
    out = newNode(Type::Object);
    ++pos_;
    skipSpace();
    if (pos_ < s_.size() && s_[pos_] == '}') {
      ++pos_;
      return Error();
    }
    std::uint32_t last = 0, count = 0;
    // names_ is a stack shared by nested objects; the entries from mark on are this object's. Drop
    // cuts it back to mark on every way out, errors included, so an inner object's names are gone
    // before the outer one adds its own.
    const std::size_t mark = names_.size();
    struct Drop {
      std::vector<std::pair<std::string_view, std::size_t>>& v;
      std::size_t mark;
      ~Drop() { v.resize(mark); }
    } drop{names_, mark};
    for (;;) {
      skipSpace();
      // This also catches a comma before the closing brace, as in {"a":1,}.
      if (pos_ >= s_.size() || s_[pos_] != '"') return fail("Expected object name");
      const std::size_t nameAt = pos_;
      std::string_view name;
      if (Error err = string(name)) return err;
      skipSpace();
      if (pos_ >= s_.size() || s_[pos_] != ':') return fail("Expected :");
      ++pos_;
      std::uint32_t child = 0;
      if (Error err = value(depth, child)) return err;
      // The name can be set only now, since value made the child's node.
      doc_.nodes_[child].name = name;
      (last ? doc_.nodes_[last].next : doc_.nodes_[out].first) = child;
      last = child;
      ++count;
      names_.emplace_back(name, nameAt);
      // The first 16 names are compared as they arrive, at most 120 comparisons in all; beyond
      // that, checking waits for the closing brace.
      if (count <= kLinear)
        if (Error err = uniqueSoFar(out, child, nameAt)) return err;
      skipSpace();
      if (pos_ < s_.size() && s_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (pos_ >= s_.size() || s_[pos_] != '}') return fail("Expected }");
      ++pos_;
      doc_.nodes_[out].size = count;
      // uniqueAll finishes before the destructor of drop removes the names it sorts.
      return count > kLinear ? uniqueAll(mark) : Error();
    }
  }

  Error duplicate(std::string_view name, std::size_t at) const {
    return fail("Duplicate member name " + quote(name), at);
  }

  // A member name may occur once per object. Small objects compare each new
  // name with the ones before it; larger ones sort their names once at the
  // end, so a huge object costs n log n, not n squared.
  static constexpr std::uint32_t kLinear = 16;
  Error uniqueSoFar(std::uint32_t object, std::uint32_t added, std::size_t nameAt) const {
    const std::string_view name = doc_.nodes_[added].name;
    for (std::uint32_t i = doc_.nodes_[object].first; i != added; i = doc_.nodes_[i].next)
      if (doc_.nodes_[i].name == name) return duplicate(name, nameAt);
    return Error();
  }
  // Sorting the pairs puts equal names side by side in order of offset, so comparing neighbours is
  // enough. The later offset is reported, as in uniqueSoFar.
  Error uniqueAll(std::size_t mark) {
    auto first = names_.begin() + static_cast<std::ptrdiff_t>(mark);
    std::sort(first, names_.end());
    for (auto it = first; it + 1 < names_.end(); ++it)
      if (it->first == (it + 1)->first) return duplicate(it->first, std::max(it->second, (it + 1)->second));
    return Error();
  }

  std::string_view s_;
  std::size_t pos_ = 0;
  Document& doc_;
  // The names of the members of the objects being read, with their offsets.
  std::vector<std::pair<std::string_view, std::size_t>> names_;
};

Error Document::parse(std::string_view text) { return Reader(text, *this).run(); }

// A hint must be 0 or the index of a member of this same object, since the walk just follows next
// from it. With a, b, c at 1, 2, 3 and hint 2, looking for a visits 2, 3, then 1, and leaves the
// hint at 2. A failed search does not move the hint.
const Node* Document::member(const Node& object, std::string_view name, std::uint32_t* hint) const {
  if (object.type != Type::Object || object.first == 0) return nullptr;
  // From the hint to the end, then from the start up to the hint.
  std::uint32_t start = hint && *hint ? *hint : object.first;
  for (std::uint32_t i = start; i; i = nodes_[i].next)
    if (nodes_[i].name == name) {
      // Past the last member this becomes 0, which makes the next search start at the first member
      // again.
      if (hint) *hint = nodes_[i].next;
      return &nodes_[i];
    }
  for (std::uint32_t i = object.first; i && i != start; i = nodes_[i].next)
    if (nodes_[i].name == name) {
      if (hint) *hint = nodes_[i].next;
      return &nodes_[i];
    }
  return nullptr;
}

}  // namespace tessel::json
