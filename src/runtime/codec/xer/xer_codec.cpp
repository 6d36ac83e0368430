// The entry of the XER codec for one element (bit fields, wrappers, element
// names), the writer of elements and character data, and the reading helpers
// over the XML reader.
#include "runtime/codec/xer/xer_codec.hpp"

#include <cstring>

#include "runtime/base/format.hpp"
#include "runtime/model/tagged.hpp"
#include "runtime/model/values.hpp"
#include "runtime/model/wrapper.hpp"

namespace tessel {

namespace {

// The answer of encode and decode to a null type, given before any input is read or output
// written.
Error unsupported() { return Error("Unsupported type"); }

}  // namespace

// Follows the type through tags and nameless references until something gives a name: a tagged
// INTEGER yields "INTEGER", while a reference with a name stops the walk at once.
std::string_view xmlTag(const AsnType* type) {
  // The limit of 64 steps ends the walk on references that lead back to themselves; those, like a
  // null link, end up as "asn1".
  for (int hops = 0; type && hops < 64; ++hops) {
    const Descriptor* d = descriptorOf(type);
    switch (d->Class()) {
      case TypeClass::Reference: {
        const auto* r = static_cast<const ReferencedType*>(d);
        if (!r->Name.empty()) return r->Name;
        type = r->UnderlyingType;
        // Continues the for loop, not the switch, so the underlying type is null-checked and
        // counted as a step.
        continue;
      }
      case TypeClass::Implicit:
      case TypeClass::Explicit:
        type = static_cast<const TaggedType*>(d)->UnderlyingType.get();
        continue;
      case TypeClass::Boolean: return "BOOLEAN";
      case TypeClass::Null: return "NULL";
      case TypeClass::Integer: return "INTEGER";
      case TypeClass::Enumerated: return "ENUMERATED";
      case TypeClass::Real: return "REAL";
      // Names of two words are joined by an underscore, since an XML name cannot contain a space.
      case TypeClass::BitString: return "BIT_STRING";
      case TypeClass::OctetString: return "OCTET_STRING";
      case TypeClass::ObjectIdentifier: return "OBJECT_IDENTIFIER";
      case TypeClass::RelativeOid: return "RELATIVE_OID";
      case TypeClass::NumericString: return "NumericString";
      case TypeClass::PrintableString: return "PrintableString";
      case TypeClass::VisibleString: return "VisibleString";
      case TypeClass::IA5String: return "IA5String";
      case TypeClass::TeletexString: return "TeletexString";
      case TypeClass::VideotexString: return "VideotexString";
      case TypeClass::GraphicString: return "GraphicString";
      case TypeClass::GeneralString: return "GeneralString";
      case TypeClass::UniversalString: return "UniversalString";
      case TypeClass::BMPString: return "BMPString";
      case TypeClass::UTF8String: return "UTF8String";
      case TypeClass::CharacterString: return "CHARACTER_STRING";
      case TypeClass::ObjectDescriptor: return "ObjectDescriptor";
      case TypeClass::GeneralizedTime: return "GeneralizedTime";
      case TypeClass::UTCTime: return "UTCTime";
      case TypeClass::Sequence: return "SEQUENCE";
      case TypeClass::Set: return "SET";
      case TypeClass::SequenceOf: return "SEQUENCE_OF";
      case TypeClass::SetOf: return "SET_OF";
      case TypeClass::Choice: return "CHOICE";
      case TypeClass::TableConstraintFix:
      case TypeClass::TableConstraintOpen:
      case TypeClass::TypeConstraintOpen: return "OPEN";
      case TypeClass::AsnTypeType:
      case TypeClass::ExtensionType: return "AsnType";
      default: return "asn1";
    }
  }
  return "asn1";
}

// ---------------------------------------------------------------------------
// Entry

Error XerCodec::encode(const Value& value, const AsnType* type) {
  if (!type) return unsupported();
  const std::string_view name = elementName.empty() ? xmlTag(type) : elementName;
  const std::string_view traceName = elementName;
  // Cleared before any content is coded; otherwise a nested encode would take this name for a
  // value that should be named after its type.
  elementName = {};
  // A child element follows: the parent's start tag is due now.
  if (Error err = flushPending()) return err;
  const Value& v = lookThrough(value);
  tracer.startBitField(type, traceName, buffer.AbsPosition());
  Error err;
  // A wrapper gets the name and is left to write its element itself; for other values the chain
  // below stops at the first error, and the end tag follows only complete content.
  if (isWrapper(v)) {
    err = encodeWrapper(v, *type, name);
  } else if (!(err = startElement(name)) && !(err = encodeContent(v, *type))) {
    err = endElement(name);
  }
  // Runs after an error as well, so each field opened in the trace is closed again.
  tracer.endBitField(&v, buffer.AbsPosition());
  return err;
}

// Tags and references carry nothing in XML: the content is that of the type
// behind them (a broken link goes the long way, to report itself).
Error XerCodec::encodeContent(const Value& value, const AsnType& type) {
  const AsnType* real = realType(&type);
  return dispatchEncode(value, real ? *real : type);
}

// Nested values come back through this method and share one reader. The buffer's position stands
// still meanwhile and is moved once, by the outermost call.
Error XerCodec::decode(Value& target, const AsnType* type) {
  if (!type) return unsupported();
  // Has to be noted before reader() is called, since that call creates the reader and the
  // difference would be lost.
  const bool outermost = !reader_;
  xml::Reader& r = reader();
  if (outermost)
    if (Error err = r.prolog()) return err;
  const std::string_view name = elementName.empty() ? xmlTag(type) : elementName;
  const std::string_view traceName = elementName;
  elementName = {};
  xml::Event start;
  // The caller has read the start tag to see which element it is; the flag is cleared so that a
  // nested value does not take the same tag again.
  if (startRead) {
    start = startEvent;
    startRead = false;
  } else {
    if (Error err = r.skipSpace()) return err;
    if (Error err = r.next(start)) return err;
    if (start.kind != xml::Kind::Start) {
      if (start.kind == xml::Kind::Eof) return r.fail("unexpected end of XML document", start.begin);
      return errorf("XerCodec: expected element <%s> at XML offset %d", name, start.begin);
    }
  }
  // Names are compared exactly, for a start tag handed over by the caller too.
  if (start.name != name)
    return errorf("XerCodec: expected element <%s>, got <%s> at XML offset %d", name, start.name, start.begin);
  // Reader offsets count from where the input began, so base_ is added to give the trace absolute
  // positions.
  tracer.startBitField(type, traceName, base_ + static_cast<std::int64_t>(start.begin));
  Value* t = &target;
  Error err;
  std::size_t end = start.end;
  if (isWrapper(*t)) {
    err = decodeWrapper(*t, *type, start);
    end = r.offset();
  } else {
    // A plain pointer target gets a fresh target, and the value goes there.
    while (t->kind() == Kind::Pointer && t->named() == Named::None && t->shape()->elem && !isWrapper(*t))
      t = &t->New();
    err = isWrapper(*t) ? decodeWrapper(*t, *type, start) : decodeContent(*t, *type);
    if (!err) {
      xml::Event e;
      // The content readers stop in front of the end tag, so it is consumed here, after any white
      // space.
      if (!(err = r.skipSpace()) && !(err = r.next(e))) {
        if (e.kind != xml::Kind::End) err = errorf("XerCodec: expected </%s> at XML offset %d", name, e.begin);
        end = e.end;
      }
    }
  }
  // t may have moved on to a value behind a pointer, so the trace shows the value that was filled
  // rather than the pointer.
  tracer.endBitField(t, base_ + static_cast<std::int64_t>(end));
  if (outermost) {
    // What follows the root element (white space, comments) is read with it;
    // anything else is left for the caller.
    if (!err) err = r.epilog();
    // Reader offsets are relative to the unmoved position. Starting at 100, with the root element
    // at offset 40 and reading ended at 90, success moves to 190 and an error to 140, the start of
    // the failed element.
    buffer.Position += static_cast<std::int64_t>(err ? start.begin : r.offset());
    // Must follow the use of r above, which refers to this reader. Without the reset the next
    // decode would take itself for a nested call and go on in the old input.
    reader_.reset();
  }
  return err;
}

Error XerCodec::decodeContent(Value& target, const AsnType& type) {
  const AsnType* real = realType(&type);
  return dispatchDecode(target, real ? *real : type);
}

xml::Reader& XerCodec::reader() {
  if (!reader_) {
    // A negative count would turn into a huge size in the cast below, so it is raised to 0 and
    // reads as an empty document.
    const std::int64_t n = std::max<std::int64_t>(buffer.Remaining(), 0);
    // The reader works on the buffer's own octets without a copy, so the buffer must not be
    // changed or moved while decoding runs.
    reader_.emplace(std::string_view(reinterpret_cast<const char*>(buffer.data() + buffer.Position),
                                     static_cast<std::size_t>(n)));
    // Taken together with the reader, while the position still marks the input's first octet.
    base_ = buffer.AbsPosition();
  }
  return *reader_;
}

// ---------------------------------------------------------------------------
// Reading helpers

Result<std::string_view> XerCodec::readText() {
  xml::Reader& r = reader();
  const xml::Event* e = nullptr;
  if (Error err = r.peek(e)) return {{}, err};
  // An empty element is an empty value, not an error; each caller decides whether its type allows
  // that.
  if (e->kind == xml::Kind::End) return {std::string_view{}, {}};
  if (e->kind != xml::Kind::Text)
    return {{}, errorf("XerCodec: expected character content, got <%s> at XML offset %d", e->name, e->begin)};
  xml::Event text;
  if (Error err = r.next(text)) return {{}, err};
  // Peeks again because only one run of text may stand before the end tag; <a>1<b/></a> fails
  // here, on <b>.
  if (Error err = r.peek(e)) return {{}, err};
  if (e->kind != xml::Kind::End)
    return {{}, errorf("XerCodec: expected character content, got <%s> at XML offset %d", e->name, e->begin)};
  return {text.text, {}};
}

Result<std::string_view> XerCodec::readTrimmedText() {
  auto t = readText();
  if (t.error) return t;
  return {xml::trim(t.value), {}};
}

Result<std::optional<xml::Event>> XerCodec::nextChild() {
  xml::Reader& r = reader();
  // A start tag read ahead by the caller is handed out once, as if it had just been read. This
  // lets the value list form share the code of ordinary child elements.
  if (startRead) {
    startRead = false;
    return {startEvent, {}};
  }
  if (Error err = r.skipSpace()) return {std::nullopt, err};
  const xml::Event* e = nullptr;
  if (Error err = r.peek(e)) return {std::nullopt, err};
  // The end tag is only peeked, so the caller still has to consume it.
  if (e->kind == xml::Kind::End) return {std::nullopt, {}};
  if (e->kind == xml::Kind::Text) return {std::nullopt, r.fail("character data where an element is due", e->begin)};
  if (e->kind == xml::Kind::Eof) return {std::nullopt, r.fail("unexpected end of XML document", e->begin)};
  xml::Event start;
  // From here the caller owns the child: its content and end tag must be read before nextChild is
  // called again.
  if (Error err = r.next(start)) return {std::nullopt, err};
  return {start, {}};
}

Error XerCodec::endOfElement() {
  xml::Reader& r = reader();
  if (Error err = r.skipSpace()) return err;
  xml::Event e;
  if (Error err = r.next(e)) return err;
  // Text or a further element is refused here, so <true>x</true> is not taken as a BOOLEAN.
  if (e.kind != xml::Kind::End) return r.fail("an end tag is due", e.begin);
  return {};
}

Result<std::string_view> XerCodec::readEmptyElementContent() {
  auto child = nextChild();
  if (child.error) return {{}, child.error};
  // The current element has ended without a child, as in <BOOLEAN/>.
  if (!child.value) return {{}, reader().fail("an element is due", reader().offset())};
  const std::string_view name = child.value->name;
  // Consumes the end tag of the inner element only; that of the current element is left for
  // decode.
  if (Error err = endOfElement()) return {{}, err};
  return {name, {}};
}

// ---------------------------------------------------------------------------
// Writer

Error XerCodec::write(std::string_view text) {
  // Copies the characters unescaped and does not flush, so callers must call flushPending first
  // and pass only text free of markup.
  auto at = buffer.nextBulkPutIndex(static_cast<std::int64_t>(text.size()));
  if (at.error) return at.error;
  // An empty view may hold a null pointer, which memcpy must not be given even for a length of 0.
  if (!text.empty()) std::memcpy(buffer.data() + at.value, text.data(), text.size());
  return {};
}

namespace {

// Writes "<" name ">" (close "/>" when empty, "</" when end) in one step.
Error writeTag(ByteBuffer& buffer, std::string_view name, bool end, bool empty) {
  // Two brackets, the name and at most one slash: <true/> is 4 + 2 + 1 = 7 octets. The count holds
  // because no caller sets both end and empty.
  const std::int64_t n = static_cast<std::int64_t>(name.size()) + 2 + (end || empty ? 1 : 0);
  auto at = buffer.nextBulkPutIndex(n);
  if (at.error) return at.error;
  std::uint8_t* p = buffer.data() + at.value;
  *p++ = '<';
  if (end) *p++ = '/';
  std::memcpy(p, name.data(), name.size());
  p += name.size();
  if (empty) *p++ = '/';
  *p = '>';
  return {};
}

}  // namespace

// Does nothing when no tag is held back, so every writer may call it without asking first.
Error XerCodec::flushPending() {
  if (pending_.empty()) return {};
  const std::string_view name = pending_;
  // The tag is no longer pending once this has run, so later content cannot write it a second
  // time.
  pending_ = {};
  return writeTag(buffer, name, false, false);
}

// Only one start tag can be held back, so the parent's goes out before this one takes its place.
// The name is kept as a view and must stay valid until it is written or dropped.
Error XerCodec::startElement(std::string_view name) {
  if (Error err = flushPending()) return err;
  pending_ = name;
  return {};
}

Error XerCodec::endElement(std::string_view name) {
  // A tag still pending means that no content was written, so it is dropped and <name/> written in
  // its stead. An INTEGER of 5 has flushed its tag by now and gets </INTEGER>.
  if (!pending_.empty()) {
    pending_ = {};
    return writeTag(buffer, name, false, true);
  }
  return writeTag(buffer, name, true, false);
}

Error XerCodec::emptyElement(std::string_view name) {
  // The empty element is content of the element around it, whose start tag must therefore come
  // first.
  if (Error err = flushPending()) return err;
  return writeTag(buffer, name, false, true);
}

Error XerCodec::charData(std::string_view text) {
  if (Error err = flushPending()) return err;
  // Taken after the flush, so a failure takes back the text alone and leaves the start tag in
  // place.
  const std::int64_t start = buffer.Position;
  // The escaped length is not known beforehand, so room for the longest possible result is
  // reserved and the text escaped straight into the buffer.
  auto at = buffer.nextBulkPutIndex(static_cast<std::int64_t>(xml::escapedBound(text.size())));
  if (at.error) return at.error;
  auto n = xml::escapeInto(text, buffer.data() + at.value);
  if (n.error) {
    // Drops the whole reservation, including characters escaped before the error.
    buffer.Position = start;
    return n.error;
  }
  // Give back what the worst case reserved and the text did not need.
  buffer.Position = at.value + static_cast<std::int64_t>(n.value);
  return {};
}

Error XerCodec::writeHex(const std::uint8_t* octets, std::size_t n) {
  static const char hex[] = "0123456789ABCDEF";
  // Returns before the flush, so an empty OCTET STRING becomes <name/>.
  if (n == 0) return {};
  if (Error err = flushPending()) return err;
  // Two digits for each octet, the high half first: 0x3F is written as 3F.
  auto at = buffer.nextBulkPutIndex(2 * static_cast<std::int64_t>(n));
  if (at.error) return at.error;
  std::uint8_t* p = buffer.data() + at.value;
  for (std::size_t i = 0; i < n; ++i) {
    *p++ = static_cast<std::uint8_t>(hex[octets[i] >> 4]);
    *p++ = static_cast<std::uint8_t>(hex[octets[i] & 15]);
  }
  return {};
}

}  // namespace tessel
