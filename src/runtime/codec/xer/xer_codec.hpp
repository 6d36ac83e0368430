// The XER codec: values as XML documents in basic XER.
//
// Encoding streams the document straight into the call's buffer, without an
// XML declaration or white space: the outermost value is an element named
// after its type, components and alternatives elements named after their
// identifiers, list items elements named after the item type (or the
// list's item name), BOOLEAN, ENUMERATED and REAL special values empty
// elements. Lists of BOOLEAN, ENUMERATED and CHOICE values use the value
// list form (the item's value without an element of its own); an open type
// or CONTAINING value is written as the element of its actual type.
//
// Decoding reads the document event by event (xml.hpp) with one event of
// lookahead and accepts every basic and canonical form of a value: empty
// elements for empty values, white space between elements, comments, an
// XML declaration and a byte-order mark, components in any order, list
// items with or without their own element.
#pragma once

#include <optional>
#include <string_view>

#include "runtime/base/bytebuffer.hpp"
#include "runtime/codec/codec.hpp"
#include "runtime/codec/xer/xml.hpp"

namespace tessel {

class XerCodec final : public CodecFamilies<XerCodec> {
 public:
  XerCodec(ByteBuffer& buffer, TraceStack* stack, bool verbose, const Coding& coding)
      : CodecFamilies(stack, verbose, coding), buffer(buffer) {}

  const char* name() const override { return "XER"; }

  // One value as an element: named `elementName` when the caller set it (a
  // component, an alternative, a list item), else after its type.
  Error encode(const Value& value, const AsnType* type) override;
  Error decode(Value& target, const AsnType* type) override;

  // The classes of no family.
  TESSEL_CODEC_OWN_PAIRS(TESSEL_CODEC_OVERRIDE)
  // The entries of the families that are coded alike.
  TESSEL_CODEC_FAMILY_ENTRIES
  // The type below a tag or reference: its content, inside the element of
  // the tagged or referenced value (tags leave no trace in XER, and a
  // reference names only the outermost element or a list item).
  Error encodeUnderlying(const Value& value, const AsnType& underlying) { return encodeContent(value, underlying); }
  Error decodeUnderlying(Value& target, const AsnType& underlying) { return decodeContent(target, underlying); }

  // --- Writer (xer_codec.cpp). A start tag is held back until the element
  // gets content, so an element without any is written as <name/>.
  Error write(std::string_view text);
  Error flushPending();
  Error startElement(std::string_view name);
  Error endElement(std::string_view name);
  Error emptyElement(std::string_view name);
  Error charData(std::string_view text);
  Error writeHex(const std::uint8_t* octets, std::size_t n);

  // --- Reader helpers (xer_codec.cpp)
  // The reader over the call's input, made on first use.
  xml::Reader& reader();
  // The content of the current element as text, up to its end tag (which
  // is left unread); an element in it is an error.
  Result<std::string_view> readText();
  // The same, white space trimmed at both ends.
  Result<std::string_view> readTrimmedText();
  // The next element's start tag, white space before it skipped; nullopt
  // at the end tag of the current element.
  Result<std::optional<xml::Event>> nextChild();
  // Consumes the end tag of the current element, white space before it skipped.
  Error endOfElement();
  // The empty element (<name/> or <name></name>) that is the content of the
  // current element: its name.
  Result<std::string_view> readEmptyElementContent();

  // The content of a value, without an element for the value itself.
  Error encodeContent(const Value& value, const AsnType& type);
  Error decodeContent(Value& target, const AsnType& type);

  // --- Shared by the per-class operations
  Error encodeWrapper(const Value& wrapper, const AsnType& type, std::string_view name);
  Error decodeWrapper(Value& wrapper, const AsnType& type, const xml::Event& start);
  // An element whose content a value of type is, read either as the
  // element of that type around its content or as the content alone.
  Error decodeTyped(Value& target, const AsnType& type);

  ByteBuffer& buffer;
  // The name of the next element (encode, decode); empty for the type's name.
  std::string_view elementName;
  // Decoding: the element's start tag was read by the caller already.
  bool startRead = false;
  xml::Event startEvent;

 private:
  std::optional<xml::Reader> reader_;
  std::string_view pending_;  // a start tag not written yet
  std::int64_t base_ = 0;     // the absolute offset of the input's first octet
};

// The element name of a type: a reference's name, else the name of its
// built-in type ("INTEGER", "SEQUENCE", "BIT_STRING", ...).
std::string_view xmlTag(const AsnType* type);

// The families' operations of XER are made once, with its simple types.
extern template class CodecFamilies<XerCodec>;

}  // namespace tessel
