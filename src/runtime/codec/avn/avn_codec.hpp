// The ASN.1 value notation codec: values as ASN.1 modules and protocol
// documents write them ({ givenName "John", initial "P" }, '0AFF'H, a : 5).
//
// Encoding streams the text into the call's buffer with the layout of the
// JER writer (the same indentation, one member or element a line; compact
// when the buffer asks for it), through a JER writer it owns: only the
// punctuation differs. Decoding is a recursive-descent reader over the text,
// guided by the type, with one cursor; comments ("--" and "/* */") count as
// white space. A record's members are located first and then decoded in
// declaration order, so an open type always finds its selector, wherever
// the text puts it. A CHOICE written without its identifier is recognised
// by its content: every alternative is tried on the same text, quietly, and
// exactly one must fit.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/base/bytebuffer.hpp"
#include "runtime/codec/codec.hpp"
#include "runtime/codec/jer/jer_codec.hpp"

namespace tessel {

class RecordIn;

class AvnCodec final : public CodecFamilies<AvnCodec> {
 public:
  AvnCodec(ByteBuffer& buffer, TraceStack* stack, bool verbose, const Coding& coding)
      : CodecFamilies(stack, verbose, coding), buffer(buffer), out(buffer, stack, false, coding) {}

  const char* name() const override { return "AVN"; }

  Error encode(const Value& value, const AsnType* type) override;
  Error decode(Value& target, const AsnType* type) override;

  // The classes of no family, and the metadata meta-types, which value
  // notation refuses.
  TESSEL_CODEC_OWN_PAIRS(TESSEL_CODEC_OVERRIDE)
  TESSEL_CODEC_OVERRIDE(AsnTypeType, AsnTypeType)
  TESSEL_CODEC_OVERRIDE(ExtensionType, ExtensionType)
  // The entries of the families that are coded alike.
  TESSEL_CODEC_FAMILY_ENTRIES

  // --- Writer (avn_codec.cpp), the layout of JER's
  Error write(std::string_view text) { return out.write(text); }
  Error writeChar(char c) { return out.writeChar(c); }
  Error beginBraces() { return out.beginObject(); }
  Error endBraces(bool empty) { return out.endObject(empty); }
  Error writeElementPrefix(bool first) { return out.writeElementPrefix(first); }
  // The separator, line break and indentation, the identifier and a space.
  Error writeMemberName(std::string_view name, bool first);
  // A cstring: quotation marks doubled; text that is not UTF-8 is refused.
  Error writeCString(std::string_view text);
  Error writeHString(const std::uint8_t* octets, std::size_t n);
  Error writeBString(const BitString& bits);

  // --- Reader (avn_codec.cpp). Every reader skips white space and comments
  // first and fails with the message and the offset where it stopped.
  Error syntaxError(std::string_view message) const;
  Error syntaxErrorAt(std::string_view message, std::size_t at) const;
  // White space and comments; fails only on an unterminated "/*" comment.
  // Most calls find none: that case is inline.
  Error skipSpace() {
    if (pos < text.size()) {
      const char c = text[pos];
      if (c > ' ' && c != '-' && c != '/') return {};
    }
    return skipSpaceSlow();
  }
  // The next character after white space (0 at the end of the text).
  Result<char> peek() {
    if (Error err = skipSpace()) return {0, err};
    return {pos < text.size() ? text[pos] : '\0', {}};
  }
  Error expect(char c);
  Result<bool> consume(char c);
  // An identifier: a letter, then letters, digits and single hyphens (a
  // hyphen neither ends it nor follows another one).
  Result<std::string_view> readIdentifier();
  // Whether an identifier starts at the cursor (after white space).
  Result<bool> atIdentifier();
  // A cstring's text, doubled quotation marks made single; one that spans
  // lines loses its line breaks and the white space next to them.
  Result<std::string> readCString();
  // The characters between the apostrophes of a bstring or hstring (white
  // space dropped) and its letter, B or H.
  struct Quoted {
    std::string digits;
    char letter = 0;
  };
  Result<Quoted> readBHString();
  // A number as written: optional sign, digits, optional fraction (which may
  // be empty: "5."), optional exponent. `integral` tells whether it had
  // neither fraction nor exponent.
  struct Number {
    std::string_view text;
    bool integral = true;
  };
  Result<Number> readNumber();
  // Passes over one value without interpreting it: up to the ",", "}" or
  // ")" that ends it at its own level. Strings, comments and brackets must
  // be complete; nesting is bounded.
  Error skipValue();
  // After a value whose text ran from start to end: only white space may
  // lie between the cursor and end.
  Error finishSpan(std::size_t end);

  Error skipSpaceSlow();

  // --- Shared by the per-class operations
  Error encodeWrapper(const Value& wrapper, const AsnType& type);
  Error decodeWrapper(Value& wrapper, const AsnType& type);
  Error decodeChoiceByContent(Value& choice, const ChoiceType& type, std::size_t start);
  Error checkSizeFits(std::int64_t bits, std::size_t at) const;
  // An hstring or bstring as octets (a bstring is filled up with zero bits).
  Result<OctetString> readOctets();

  ByteBuffer& buffer;
  JerCodec out;  // the writer

  // Decoding: the call's text, the cursor, and the absolute offset of the
  // text's first octet (for bit fields).
  std::string_view text;
  std::size_t pos = 0;
  bool reading = false;
  std::int64_t base = 0;
  // While above 0, values are being tried for a CHOICE by content: no bit
  // fields are recorded.
  int trying = 0;
  // What content-based CHOICE attempts may still read, in characters, so
  // that nested alternatives cannot take exponential time.
  std::int64_t tryBudget = 0;
  // The member spans of the records being decoded, a stack shared by the
  // nesting levels (start, end per component, 0 when absent).
  std::vector<std::size_t> spans;
  // The records being decoded, outermost first: the target on the trace
  // stack and its walk, which knows the components received so far.
  std::vector<std::pair<const Value*, const RecordIn*>> records;
  // The name of the next bit field (verbose mode).
  std::string_view fieldName;
};

}  // namespace tessel
