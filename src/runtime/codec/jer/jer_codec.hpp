// The JER codec: values as JSON text.
//
// Encoding streams the text straight into the call's buffer, indented by
// default (four spaces a level, members one a line) or compact, without any
// white space, when the buffer asks for it. Decoding reads the whole text
// once into a JSON tree (json.hpp) and walks the type over it; member names
// find their components, so members may come in any order.
#pragma once

#include <string_view>

#include "runtime/base/bytebuffer.hpp"
#include "runtime/codec/codec.hpp"
#include "runtime/codec/jer/json.hpp"

namespace tessel {

class JerCodec final : public CodecFamilies<JerCodec> {
 public:
  JerCodec(ByteBuffer& buffer, TraceStack* stack, bool verbose, const Coding& coding)
      : CodecFamilies(stack, verbose, coding), buffer(buffer), compact(buffer.Compact()) {}

  const char* name() const override { return "JER"; }

  Error encode(const Value& value, const AsnType* type) override;
  Error decode(Value& target, const AsnType* type) override;

  // The classes of no family.
  TESSEL_CODEC_OWN_PAIRS(TESSEL_CODEC_OVERRIDE)
  // The entries of the families that are coded alike.
  TESSEL_CODEC_FAMILY_ENTRIES

  // --- Writer (jer_codec.cpp)
  Error write(std::string_view text);
  Error writeChar(char c);
  Error beginObject() { ++indent; return writeChar('{'); }
  Error endObject(bool empty);
  Error beginArray() { ++indent; return writeChar('['); }
  Error endArray(bool empty);
  // The separator before a member or element (a comma unless first), the
  // line break and indentation, and for a member its quoted name and colon.
  Error writeMemberName(std::string_view name, bool first);
  Error writeElementPrefix(bool first);
  Error writeNewlineAndIndent();
  // A JSON string of UTF-8 text; invalid UTF-8 is refused.
  Error writeQuoted(std::string_view text);
  Error writeHex(const std::uint8_t* octets, std::size_t n, bool quoted);

  // --- Decoding helpers (jer_codec.cpp)
  // Decodes node into target as a value of type: the node becomes current
  // for the duration. `name` names the bit field in verbose mode.
  Error decodeNode(const json::Node& node, Value& target, const AsnType* type,
                   std::string_view name = {});
  // The current node, checked to be of the given JSON type.
  Result<const json::Node*> require(json::Type t, const char* message);

  // --- Shared by the per-class operations
  Error encodeWrapper(const Value& wrapper, const AsnType& type);
  Error decodeWrapper(Value& wrapper, const AsnType& type);
  // Octets as a hex string, and a hex string as octets.
  Error encodeOctets(std::span<const std::uint8_t> octets) { return writeHex(octets.data(), octets.size(), true); }
  Result<OctetString> decodeHexString();

  ByteBuffer& buffer;
  bool compact;
  int indent = 0;
  // Decoding: the tree of the call's text (read once, on the first value
  // decoded) and the node being decoded.
  json::Document* doc = nullptr;
  const json::Node* current = nullptr;
  // The name of the next bit field (verbose mode).
  std::string_view fieldName;

 private:
  json::Document ownDoc_;
  std::int64_t base_ = 0;  // the absolute offset of the text's first octet
  std::int64_t failedAt_ = -1;  // the offset of the innermost value that failed
};

// The families' operations of JER are made once, with its simple types.
extern template class CodecFamilies<JerCodec>;

}  // namespace tessel
