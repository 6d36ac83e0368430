// XER of open types, CONTAINING, and Wrapper values.
//
// An open type whose actual type is known, and a CONTAINING value, are
// written as the element of the actual (contained) type inside the
// component's element; the reader also takes the value's content without
// that element. An open type whose type cannot be found keeps what it
// holds: the element inside it as its octets, or hex text as octets. Those
// octets are written back as the element when they are one, else as hex. A
// CONTAINING value held as octets, the contents undecoded, is hex text.
//
// A Wrapper captures the octets of its whole element. A capture made under
// XER is written back as it is (under the element name its place calls for);
// one made under other rules is decoded and its value written as XER.
#include <utility>

#include "runtime/model/descriptors.hpp"
#include "runtime/base/format.hpp"
#include "runtime/codec/text.hpp"
#include "runtime/model/open.hpp"
#include "runtime/model/shapes.hpp"
#include "runtime/model/tagged.hpp"
#include "runtime/model/values.hpp"
#include "runtime/model/wrapper.hpp"
#include "runtime/codec/xer/xer_codec.hpp"

namespace tessel {

namespace {

Error emptyContaining() { return Error("XerCodec: empty open type constraint"); }

}  // namespace

// An element of `type` (named after it) or, without that element, the
// content of a value of it.
Error XerCodec::decodeTyped(Value& target, const AsnType& type) {
  if (Error err = reader().skipSpace()) return err;
  const xml::Event* e = nullptr;
  if (Error err = reader().peek(e)) return err;
  if (e->kind == xml::Kind::Start && e->name == xmlTag(&type)) return decode(target, &type);
  Value* t = &target;
  while (t->kind() == Kind::Pointer && t->named() == Named::None && t->shape()->elem) t = &t->New();
  return decodeContent(*t, type);
}

// ---------------------------------------------------------------------------
// Open types constrained by a table

namespace {

// Octets kept for an open type: the element they hold, or hex text.
Error writeRaw(XerCodec& c, const OctetString& raw) {
  const std::string_view text(reinterpret_cast<const char*>(raw.data()), raw.size());
  if (!raw.empty() && raw[0] == '<') {
    auto one = xml::oneElement(text);
    if (!one.error) {
      if (Error err = c.flushPending()) return err;
      return c.write(text.substr(one.value.begin, one.value.end - one.value.begin));
    }
  }
  return c.writeHex(raw.data(), raw.size());
}

}  // namespace

Error XerCodec::encodeTableConstraintOpenType(const Value& value, const TableConstraintOpenType& type) {
  if (Error err = enter()) return err;
  ScopeExit done([this] { leave(); });
  Result<OpenTypeToWrite> out = openTypeToWrite(value, type, stack, coding());
  if (out.error) return out.error;
  if (out.value.value) return encode(*out.value.value, out.value.actual.get());
  return writeRaw(*this, *out.value.raw);
}

Error XerCodec::decodeTableConstraintOpenType(Value& target, const TableConstraintOpenType& type) {
  if (Error err = enter()) return err;
  ScopeExit done([this] { leave(); });
  Result<OpenTypeToRead> in = openTypeToRead(target, type, stack, coding());
  if (in.error) return in.error;
  if (in.value.field) return decodeTyped(*in.value.field, *in.value.actual);
  // No actual type: the element inside, as its octets, or hex text.
  const std::size_t raw = type.hasTable() ? type.rawIndex() : 0;
  auto child = nextChild();
  if (child.error) {
    auto text = readText();
    if (text.error) return text.error;
    auto octets = jer::parseHex(text.value);
    if (octets.error) return octets.error;
    return storeOpenOctets(target, raw, octets.value);
  }
  if (!child.value) return storeOpenOctets(target, raw, OctetString{});
  const std::size_t begin = child.value->begin;
  if (Error err = reader().skipElement()) return err;
  const std::string_view doc = reader().document();
  const std::size_t end = reader().offset();
  return storeOpenOctets(target, raw, OctetString(doc.begin() + static_cast<std::ptrdiff_t>(begin),
                                           doc.begin() + static_cast<std::ptrdiff_t>(end)));
}

// ---------------------------------------------------------------------------
// CONTAINING

Error XerCodec::encodeTypeConstraintOpenType(const Value& value, const TypeConstraintOpenType& type) {
  if (Error err = enter()) return err;
  ScopeExit done([this] { leave(); });
  const bool octets = isOctets(value);
  if (octets && (!type.ContainedType || !containedIsOctets(type.ContainedType.get()))) {
    const OctetString o = getRawData(value, 0).value_or(OctetString{});
    return writeHex(o.data(), o.size());
  }
  if (!type.ContainedType) return emptyContaining();
  return encode(value, type.ContainedType.get());
}

Error XerCodec::decodeTypeConstraintOpenType(Value& target, const TypeConstraintOpenType& type) {
  if (Error err = enter()) return err;
  ScopeExit done([this] { leave(); });
  // A target that keeps the contents as octets takes them from hex text.
  if (!type.ContainedType || (isOctets(target) && !containedIsOctets(type.ContainedType.get()))) {
    auto text = readText();
    if (text.error) return text.error;
    auto octets = jer::parseHex(text.value);
    if (octets.error) return octets.error;
    return jer::storeOctets(target, std::move(octets.value));
  }
  return decodeTyped(target, *type.ContainedType);
}

// ---------------------------------------------------------------------------
// Wrappers

Error XerCodec::encodeWrapper(const Value& wrapper, const AsnType& type, std::string_view name) {
  const TypeConstraintOpenType* containing = containingOf(type);
  if (containing && !containing->ContainedType) return emptyContaining();
  // A wrapper a host filled without rules or type holds XER.
  Result<std::uint8_t> rules = wrapperCaptureRules(wrapper, XER);
  if (rules.error) return rules.error;
  if (rules.value == XER) {
    // The captured element, under the name this place calls for.
    const OctetString* raw = wrapperRawBytes(wrapper);
    const std::string_view text(reinterpret_cast<const char*>(raw->data()), raw->size());
    auto one = xml::oneElement(text);
    if (one.error) return one.error;
    if (Error err = flushPending()) return err;
    if (one.value.name == name) return write(text.substr(one.value.begin, one.value.end - one.value.begin));
    if (one.value.empty) return emptyElement(name);
    if (Error err = startElement(name)) return err;
    if (Error err = flushPending()) return err;
    if (Error err = write(text.substr(one.value.contentBegin, one.value.contentEnd - one.value.contentBegin)))
      return err;
    return endElement(name);
  }
  Result<DynamicValue> v = wrapperCapturedValue(wrapper, type, containing, rules.value, coding());
  if (v.error) return v.error;
  if (Error err = startElement(name)) return err;
  if (Error err = encodeContent(v.value.value, type)) return err;
  return endElement(name);
}

Error XerCodec::decodeWrapper(Value& wrapper, const AsnType& type, const xml::Event& start) {
  const TypeConstraintOpenType* containing = containingOf(type);
  if (containing && !containing->ContainedType) return emptyContaining();
  const TypePtr meta = sharedType(type);
  wrapperRules(wrapper, XER);
  wrapperMeta(wrapper, meta);
  // The element is read as a value of the type, so that only a valid one is
  // captured. The capture is the element's octets as they stand, named
  // after the type, so that it reads back as a document of its own.
  Result<DynamicValue> v = build(meta.get());
  if (v.error) return v.error;
  if (Error err = decodeContent(v.value.value, *meta)) return err;
  xml::Reader& r = reader();
  if (Error err = r.skipSpace()) return err;
  const xml::Event* e = nullptr;
  if (Error err = r.peek(e)) return err;
  if (e->kind != xml::Kind::End) return r.fail("an end tag is due", e->begin);
  const std::size_t contentEnd = e->begin;
  xml::Event end;
  if (Error err = r.next(end)) return err;
  const std::string_view doc = r.document();
  const std::string_view tag = xmlTag(meta.get());
  const bool selfClosed = doc[start.end - 2] == '/';
  if (start.name == tag && doc.substr(start.begin + 1, tag.size()) == tag) {
    wrapperSetRawBytes(wrapper, OctetString(doc.begin() + static_cast<std::ptrdiff_t>(start.begin),
                                            doc.begin() + static_cast<std::ptrdiff_t>(end.end)));
    return {};
  }
  std::string text = "<" + std::string(tag);
  if (selfClosed) {
    text += "/>";
  } else {
    text += '>';
    text.append(doc.substr(start.end, contentEnd - start.end));
    text += "</" + std::string(tag) + ">";
  }
  wrapperSetRawBytes(wrapper, OctetString(text.begin(), text.end()));
  return {};
}

}  // namespace tessel
