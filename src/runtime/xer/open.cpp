// XER of open types, CONTAINING, fields fixed by a table, and Wrapper values.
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

#include "runtime/codec.hpp"
#include "runtime/descriptors.hpp"
#include "runtime/format.hpp"
#include "runtime/jer/text.hpp"
#include "runtime/open.hpp"
#include "runtime/shapes.hpp"
#include "runtime/tagged.hpp"
#include "runtime/values.hpp"
#include "runtime/wrapper.hpp"
#include "runtime/xer/xer_codec.hpp"

namespace tessel {

namespace {

const Descriptor* realDescriptor(const AsnType* t) { return descriptorOf(realType(t)); }

const TypeConstraintOpenType* containingOf(const AsnType& type) {
  const Descriptor* d = realDescriptor(&type);
  return d && d->Class() == TypeClass::TypeConstraintOpen ? static_cast<const TypeConstraintOpenType*>(d) : nullptr;
}

// Contained types whose values a host keeps as octets in any case.
bool containedIsOctets(const AsnType* contained) {
  const Descriptor* d = realDescriptor(contained);
  return d && (d->Class() == TypeClass::OctetString || d->Class() == TypeClass::TypeConstraintOpen);
}

Error emptyContaining() { return Error("XerCodec: empty open type constraint"); }

Error storeRaw(Value& target, std::size_t i, const OctetString& octets) {
  setRawData(target, i, octets);
  if (getRawData(target, i)) return {};
  return errorf("cannot keep the octets of an open type in a value of shape %s", target.TypeName());
}

// The contained value of a BER capture of a CONTAINING string.
Result<DynamicValue> berContainedValue(const Value& wrapper, const TypeConstraintOpenType& c) {
  const TypePtr carrier = c.ContainingType ? c.ContainingType : predefined::OCTET_STRING();
  Result<DynamicValue> outer = wrapperTaglessDecodedValue(wrapper, *carrier);
  if (outer.error) return outer;
  const Value& s = outer.value.value;
  const OctetString contents =
      s.named() == Named::BitString ? s.AsBitString().Bytes : getRawData(s, 0).value_or(OctetString{});
  const auto rules = static_cast<std::uint8_t>(wrapperRulesGet(wrapper).value_or(BER));
  Result<std::unique_ptr<Buffer>> buf = WrapBuffer(contents.data(), contents.size(), rules);
  if (buf.error) return {{}, buf.error};
  Result<DynamicValue> inner = build(c.ContainedType.get());
  if (inner.error) return inner;
  if (Error err = DecodeValue(*buf.value, inner.value.value, *c.ContainedType)) return {{}, err};
  return inner;
}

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
// Fields fixed by a table constraint

Error XerCodec::encodeTableConstraintFixType(const Value& value, const TableConstraintFixType& type) {
  if (!type.ActualType) return Error("TableConstraintFixType has no actual type");
  const TraceStack empty;
  if (Error err = type.ValidateValue(stack ? *stack : empty, value)) return err;
  return encodeContent(value, *type.ActualType);
}

Error XerCodec::decodeTableConstraintFixType(Value& target, const TableConstraintFixType& type) {
  if (!type.ActualType) return Error("TableConstraintFixType has no actual type");
  if (Error err = decodeContent(target, *type.ActualType)) return err;
  const Value* v = &target;
  while (v->kind() == Kind::Pointer && v->named() == Named::None && v->Elem()) v = v->Elem();
  const TraceStack empty;
  return type.ValidateValue(stack ? *stack : empty, *v);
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
  if (!type.hasTable()) {
    std::optional<OctetString> raw = getRawData(value, 0);
    if (!raw) return errorf("open type value of shape %s holds no octets", value.TypeName());
    return writeRaw(*this, *raw);
  }
  const TraceStack empty;
  Result<ResolvedOpenType> r = type.ResolveActualType(stack ? *stack : empty);
  if (r.error) return r.error;
  const std::optional<OctetString> raw = getRawData(value, type.rawIndex());
  if (const AsnType* actual = r.value.type.get()) {
    const Value* v = nullptr;
    const auto i = static_cast<std::size_t>(r.value.index);
    if (value.kind() == Kind::Struct && i < value.NumFields())
      v = &getField(value, i);
    else if (value.kind() == Kind::Interface && !raw)
      v = value.Elem();
    if (v && v->IsValid()) return encode(*v, actual);
    if (!raw) return errorf("open type has no value for its actual type (field %d)", r.value.index);
  }
  if (!raw) return noSuchInformationObject();
  return writeRaw(*this, *raw);
}

Error XerCodec::decodeTableConstraintOpenType(Value& target, const TableConstraintOpenType& type) {
  if (Error err = enter()) return err;
  ScopeExit done([this] { leave(); });
  if (type.hasTable()) {
    const TraceStack empty;
    Result<ResolvedOpenType> r = type.ResolveActualType(stack ? *stack : empty);
    if (r.error) return r.error;
    const auto i = static_cast<std::size_t>(r.value.index);
    if (r.value.type && target.kind() == Kind::Struct && i < target.NumFields())
      return decodeTyped(createField(target, i), *r.value.type);
  }
  // No actual type: the element inside, as its octets, or hex text.
  const std::size_t raw = type.hasTable() ? type.rawIndex() : 0;
  auto child = nextChild();
  if (child.error) {
    auto text = readText();
    if (text.error) return text.error;
    auto octets = jer::parseHex(text.value);
    if (octets.error) return octets.error;
    return storeRaw(target, raw, octets.value);
  }
  if (!child.value) return storeRaw(target, raw, OctetString{});
  const std::size_t begin = child.value->begin;
  if (Error err = reader().skipElement()) return err;
  const std::string_view doc = reader().document();
  const std::size_t end = reader().offset();
  return storeRaw(target, raw, OctetString(doc.begin() + static_cast<std::ptrdiff_t>(begin),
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
  const OctetString* raw = wrapperRawBytes(wrapper);
  if (!raw || raw->empty()) return Error("wrapper has no captured bytes");
  const AsnType* meta = wrapperMetaType(wrapper);
  std::uint64_t rules = wrapperRulesGet(wrapper).value_or(0);
  // A wrapper a host filled without rules or type holds XER.
  if (rules == 0 && !meta) rules = XER;
  if (rules > 0xFF || !IsRulesCode(static_cast<std::uint8_t>(rules)))
    return errorf("wrapper captured under unknown encoding rules %d", rules);
  if (rules == XER) {
    // The captured element, under the name this place calls for.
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
  const AsnType& as = meta ? *meta : containing ? *containing->ContainedType : type;
  Result<DynamicValue> v = containing && rules <= DER ? berContainedValue(wrapper, *containing)
                           : rules <= DER             ? wrapperTaglessDecodedValue(wrapper, as)
                                                      : wrapperDecodedValue(wrapper, as);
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
