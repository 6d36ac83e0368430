// The entry of the JER codec for one value (bit fields, look-through of
// pointers, wrappers, the class dispatch), the text writer and the walk of
// the JSON tree while decoding.
#include "runtime/codec/jer/jer_codec.hpp"

#include <cstring>

#include "runtime/base/format.hpp"
#include "runtime/codec/text.hpp"
#include "runtime/model/tagged.hpp"
#include "runtime/model/values.hpp"
#include "runtime/model/wrapper.hpp"

namespace tessel {

namespace {

Error unsupported() { return Error("Unsupported type"); }

}  // namespace

// ---------------------------------------------------------------------------
// Entry

Error JerCodec::encode(const Value& value, const AsnType* type) {
  if (!type) return unsupported();
  const Value& v = lookThrough(value);
  if (!tracer.on()) return isWrapper(v) ? encodeWrapper(v, *type) : dispatchEncode(v, *type);
  const std::string_view name = fieldName;
  fieldName = {};
  tracer.startBitField(type, name, buffer.AbsPosition());
  Error err = isWrapper(v) ? encodeWrapper(v, *type) : dispatchEncode(v, *type);
  tracer.endBitField(&v, buffer.AbsPosition());
  return err;
}

Error JerCodec::decode(Value& target, const AsnType* type) {
  if (!type) return unsupported();
  if (!current) {
    // The first value of the call: the whole text from the position on is
    // read once; nested values work on the tree.
    if (!doc) doc = &ownDoc_;
    const std::int64_t n = std::max<std::int64_t>(buffer.Remaining(), 0);
    const std::string_view text(reinterpret_cast<const char*>(buffer.data() + buffer.Position),
                                static_cast<std::size_t>(n));
    if (Error err = doc->parse(text)) return err;
    base_ = buffer.AbsPosition();
    failedAt_ = -1;
    Error err = decodeNode(doc->root(), target, type, fieldName);
    current = nullptr;
    // The text is one value: all of it was read. A value that failed leaves
    // the position at the start of the innermost value that did.
    if (!err) buffer.Position = buffer.Limit;
    else if (failedAt_ >= 0) buffer.Position += failedAt_;
    return err;
  }
  // Verbose mode: the bit field spans the value's text.
  const std::string_view name = fieldName;
  fieldName = {};
  tracer.startBitField(type, name, base_ + current->begin);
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
  tracer.endBitField(t, base_ + current->end);
  if (err && failedAt_ < 0) failedAt_ = current->begin;
  return err;
}

Error JerCodec::decodeNode(const json::Node& node, Value& target, const AsnType* type,
                           std::string_view name) {
  const json::Node* outer = current;
  current = &node;
  fieldName = name;
  Error err = decode(target, type);
  current = outer;
  return err;
}

Result<const json::Node*> JerCodec::require(json::Type t, const char* message) {
  if (current->type != t) return {nullptr, Error(message)};
  return {current, {}};
}

// ---------------------------------------------------------------------------
// Writer

Error JerCodec::write(std::string_view text) {
  auto at = buffer.nextBulkPutIndex(static_cast<std::int64_t>(text.size()));
  if (at.error) return at.error;
  if (!text.empty()) std::memcpy(buffer.data() + at.value, text.data(), text.size());
  return {};
}

Error JerCodec::writeChar(char c) { return buffer.putByte(static_cast<std::uint8_t>(c)); }

Error JerCodec::writeNewlineAndIndent() {
  if (compact) return {};
  const std::int64_t n = 1 + 4 * static_cast<std::int64_t>(indent);
  auto at = buffer.nextBulkPutIndex(n);
  if (at.error) return at.error;
  std::uint8_t* p = buffer.data() + at.value;
  p[0] = '\n';
  std::memset(p + 1, ' ', static_cast<std::size_t>(n - 1));
  return {};
}

Error JerCodec::endObject(bool empty) {
  --indent;
  if (!empty)
    if (Error err = writeNewlineAndIndent()) return err;
  return writeChar('}');
}

Error JerCodec::endArray(bool empty) {
  --indent;
  if (!empty)
    if (Error err = writeNewlineAndIndent()) return err;
  return writeChar(']');
}

Error JerCodec::writeElementPrefix(bool first) {
  if (!first)
    if (Error err = writeChar(',')) return err;
  return writeNewlineAndIndent();
}

Error JerCodec::writeMemberName(std::string_view name, bool first) {
  if (Error err = writeElementPrefix(first)) return err;
  if (Error err = writeQuoted(name)) return err;
  return compact ? writeChar(':') : write(": ");
}

Error JerCodec::writeQuoted(std::string_view text) {
  static const char hex[] = "0123456789abcdef";
  // At most six octets per input octet, plus the quotation marks.
  const std::int64_t most = 6 * static_cast<std::int64_t>(text.size()) + 2;
  const std::int64_t start = buffer.Position;
  auto at = buffer.nextBulkPutIndex(most);
  if (at.error) return at.error;
  std::uint8_t* out = buffer.data() + at.value;
  std::uint8_t* p = out;
  *p++ = '"';
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned char c = s[i];
    if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
      *p++ = c;
      ++i;
      continue;
    }
    if (c >= 0x80) {
      const std::size_t k = jer::utf8SequenceLength(s + i, n - i);
      if (!k) {
        buffer.Position = start;
        return errorf("invalid UTF-8 at octet %d of a text", i);
      }
      std::memcpy(p, s + i, k);
      p += k;
      i += k;
      continue;
    }
    *p++ = '\\';
    switch (c) {
      case '"': *p++ = '"'; break;
      case '\\': *p++ = '\\'; break;
      case '\b': *p++ = 'b'; break;
      case '\f': *p++ = 'f'; break;
      case '\n': *p++ = 'n'; break;
      case '\r': *p++ = 'r'; break;
      case '\t': *p++ = 't'; break;
      default:
        *p++ = 'u';
        *p++ = '0';
        *p++ = '0';
        *p++ = static_cast<std::uint8_t>(hex[c >> 4]);
        *p++ = static_cast<std::uint8_t>(hex[c & 15]);
    }
    ++i;
  }
  *p++ = '"';
  // Give back what the worst case reserved and the text did not need.
  buffer.Position = at.value + (p - out);
  return {};
}

Error JerCodec::writeHex(const std::uint8_t* octets, std::size_t n, bool quoted) {
  static const char hex[] = "0123456789ABCDEF";
  const std::int64_t len = 2 * static_cast<std::int64_t>(n) + (quoted ? 2 : 0);
  auto at = buffer.nextBulkPutIndex(len);
  if (at.error) return at.error;
  std::uint8_t* p = buffer.data() + at.value;
  if (quoted) *p++ = '"';
  for (std::size_t i = 0; i < n; ++i) {
    *p++ = static_cast<std::uint8_t>(hex[octets[i] >> 4]);
    *p++ = static_cast<std::uint8_t>(hex[octets[i] & 15]);
  }
  if (quoted) *p = '"';
  return {};
}

}  // namespace tessel
