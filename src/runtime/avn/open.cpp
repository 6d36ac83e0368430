// Value notation of open types, CONTAINING, fields fixed by a table, and
// Wrapper values.
//
// An open type whose actual type is known is written as a value of that
// type (and read with or without the name of its type in front); one whose type cannot be found keeps the octets of its encoding,
// which travel as an hstring both ways. A CONTAINING string is written as
// CONTAINING and the contained value; a value held as octets (the contents
// undecoded) as their hstring. Both forms are read. A Wrapper is never
// spliced in as it is: its capture, made under whatever rules, is decoded
// and its value written.
#include <utility>

#include "runtime/avn/avn_codec.hpp"
#include "runtime/codec.hpp"
#include "runtime/descriptors.hpp"
#include "runtime/format.hpp"
#include "runtime/jer/text.hpp"
#include "runtime/open.hpp"
#include "runtime/shapes.hpp"
#include "runtime/tagged.hpp"
#include "runtime/values.hpp"
#include "runtime/walk/record.hpp"
#include "runtime/wrapper.hpp"

namespace tessel {

namespace {

const Descriptor* realDescriptor(const AsnType* t) { return descriptorOf(realType(t)); }

// The CONTAINING descriptor behind tags and references, or nullptr.
const TypeConstraintOpenType* containingOf(const AsnType& type) {
  const Descriptor* d = realDescriptor(&type);
  return d && d->Class() == TypeClass::TypeConstraintOpen ? static_cast<const TypeConstraintOpenType*>(d) : nullptr;
}

// Contained types whose values a host keeps as octets in any case; for every
// other contained type an octets value stands for the contents undecoded.
bool containedIsOctets(const AsnType* contained) {
  const Descriptor* d = realDescriptor(contained);
  return d && (d->Class() == TypeClass::OctetString || d->Class() == TypeClass::TypeConstraintOpen);
}

Error emptyContaining() { return Error("Empty open type constraint"); }

Error storeRaw(Value& target, std::size_t i, const OctetString& octets) {
  setRawData(target, i, octets);
  if (getRawData(target, i)) return {};
  return errorf("cannot keep the octets of an open type in a value of shape %s", target.TypeName());
}

}  // namespace

// ---------------------------------------------------------------------------
// Fields fixed by a table constraint

Error AvnCodec::encodeTableConstraintFixType(const Value& value, const TableConstraintFixType& type) {
  if (!type.ActualType) return Error("TableConstraintFixType has no actual type");
  const TraceStack empty;
  if (Error err = type.ValidateValue(stack ? *stack : empty, value)) return err;
  return encode(value, type.ActualType.get());
}

Error AvnCodec::decodeTableConstraintFixType(Value& target, const TableConstraintFixType& type) {
  if (!type.ActualType) return Error("TableConstraintFixType has no actual type");
  if (Error err = decode(target, type.ActualType.get())) return err;
  const Value* v = &target;
  while (v->kind() == Kind::Pointer && v->named() == Named::None && v->Elem()) v = v->Elem();
  const TraceStack empty;
  return type.ValidateValue(stack ? *stack : empty, *v);
}

// ---------------------------------------------------------------------------
// Open types constrained by a table

Error AvnCodec::encodeTableConstraintOpenType(const Value& value, const TableConstraintOpenType& type) {
  if (Error err = enter()) return err;
  ScopeExit done([this] { leave(); });
  if (!type.hasTable()) {
    std::optional<OctetString> raw = getRawData(value, 0);
    if (!raw) return errorf("open type value of shape %s holds no octets", value.TypeName());
    return writeHString(raw->data(), raw->size());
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
  return writeHString(raw->data(), raw->size());
}

Error AvnCodec::decodeTableConstraintOpenType(Value& target, const TableConstraintOpenType& type) {
  if (Error err = enter()) return err;
  ScopeExit done([this] { leave(); });
  // The open type value of X.680 names its type first: "INTEGER : 5",
  // "Point : { x 1 }". Type names begin with a capital letter, which tells
  // them from the identifier of a CHOICE value.
  const std::size_t start = pos;
  bool named = false;
  for (;;) {
    auto p = peek();
    if (p.error) return p.error;
    if (pos >= text.size() || p.value < 'A' || p.value > 'Z') break;
    auto id = readIdentifier();
    if (id.error) return id.error;
    named = true;
  }
  if (named) {
    auto colon = consume(':');
    if (colon.error) return colon.error;
    if (!colon.value) pos = start;
  }
  if (type.hasTable()) {
    // A selector in a record being read must have been read already: its
    // zero value would pick a wrong type or none.
    if (stack)
      for (const TableLink& link : type.Links) {
        const std::int64_t level = link.RelativeLevel == -1 ? stack->Len() - 1 : link.RelativeLevel;
        const Value* at = stack->Peek(level).v;
        if (!at || link.ComponentIndices.empty()) continue;
        for (auto it = records.rbegin(); it != records.rend(); ++it) {
          if (it->first != at) continue;
          const auto i = static_cast<std::size_t>(link.ComponentIndices[0]);
          if (i < it->second->type().RootComponents.size() && !it->second->received(i))
            return syntaxError(sprintf("the component %s that selects this open type's type is not known here",
                                       it->second->type().RootComponents[i].Name));
          break;
        }
      }
    const TraceStack empty;
    Result<ResolvedOpenType> r = type.ResolveActualType(stack ? *stack : empty);
    if (r.error) return r.error;
    const auto i = static_cast<std::size_t>(r.value.index);
    if (r.value.type && target.kind() == Kind::Struct && i < target.NumFields())
      return decode(createField(target, i), r.value.type.get());
  }
  // No actual type: the octets of the value's encoding, as an hstring.
  auto octets = readOctets();
  if (octets.error)
    return errorf("an open type whose type is not known is written as the hstring of its encoding: %w",
                  octets.error);
  return storeRaw(target, type.rawIndex(), octets.value);
}

// ---------------------------------------------------------------------------
// CONTAINING

Error AvnCodec::encodeTypeConstraintOpenType(const Value& value, const TypeConstraintOpenType& type) {
  if (Error err = enter()) return err;
  ScopeExit done([this] { leave(); });
  if (isOctets(value) && (!type.ContainedType || !containedIsOctets(type.ContainedType.get()))) {
    const OctetString o = getRawData(value, 0).value_or(OctetString{});
    return writeHString(o.data(), o.size());
  }
  if (!type.ContainedType) return emptyContaining();
  if (Error err = write("CONTAINING ")) return err;
  return encode(value, type.ContainedType.get());
}

Error AvnCodec::decodeTypeConstraintOpenType(Value& target, const TypeConstraintOpenType& type) {
  if (Error err = enter()) return err;
  ScopeExit done([this] { leave(); });
  const std::size_t start = pos;
  auto id = atIdentifier();
  if (id.error) return id.error;
  if (id.value) {
    auto word = readIdentifier();
    if (word.value == "CONTAINING") {
      if (!type.ContainedType) return emptyContaining();
      if (isOctets(target) && !containedIsOctets(type.ContainedType.get()))
        return errorf("a CONTAINING value cannot be kept in a value of shape %s, which holds encoded octets",
                      target.TypeName());
      return decode(target, type.ContainedType.get());
    }
    pos = start;
  }
  auto p = peek();
  if (p.error) return p.error;
  const bool hex = pos < text.size() && p.value == '\'';
  // An hstring or bstring holds the encoding, for a target that keeps it
  // as octets; a contained OCTET STRING takes it as its value.
  if (!type.ContainedType || (hex && isOctets(target) && !containedIsOctets(type.ContainedType.get()))) {
    auto octets = readOctets();
    if (octets.error) return octets.error;
    return jer::storeOctets(target, std::move(octets.value));
  }
  // The contained value written without the keyword.
  return decode(target, type.ContainedType.get());
}

// ---------------------------------------------------------------------------
// Wrappers

Error AvnCodec::encodeWrapper(const Value& wrapper, const AsnType& type) {
  const TypeConstraintOpenType* containing = containingOf(type);
  if (containing && !containing->ContainedType) return emptyContaining();
  const OctetString* raw = wrapperRawBytes(wrapper);
  if (!raw || raw->empty()) return Error("wrapper has no captured bytes");
  const AsnType* meta = wrapperMetaType(wrapper);
  std::uint64_t rules = wrapperRulesGet(wrapper).value_or(0);
  // A wrapper a host filled without rules or type holds value notation.
  if (rules == 0 && !meta) rules = AVN;
  if (rules > 0xFF || !IsRulesCode(static_cast<std::uint8_t>(rules)))
    return errorf("wrapper captured under unknown encoding rules %d", rules);
  const AsnType& as = meta ? *meta : containing ? *containing->ContainedType : type;
  Result<DynamicValue> v = containing && rules <= DER ? berContainingValue(wrapper, *containing)
                           : rules <= DER             ? wrapperTaglessDecodedValue(wrapper, as)
                                                      : wrapperDecodedValue(wrapper, as);
  if (v.error) return v.error;
  return dispatchEncode(v.value.value, type);
}

Error AvnCodec::decodeWrapper(Value& wrapper, const AsnType& type) {
  const TypeConstraintOpenType* containing = containingOf(type);
  if (containing && !containing->ContainedType) return emptyContaining();
  const TypePtr meta = containing ? containing->ContainedType : sharedType(type);
  wrapperRules(wrapper, AVN);
  wrapperMeta(wrapper, meta);
  // The capture is the value's notation as this codec writes it: the text
  // is decoded as a value of the type, then written again.
  if (containing) {
    const std::size_t start = pos;
    auto id = atIdentifier();
    if (id.error) return id.error;
    if (id.value && readIdentifier().value != "CONTAINING") pos = start;
  }
  Result<DynamicValue> v = build(meta.get());
  if (v.error) return v.error;
  if (Error err = dispatchDecode(v.value.value, *meta)) return err;
  ByteBuffer scratch(64, AVN);
  AvnCodec writer(scratch, stack, false);
  writer.inheritDepth(*this);
  if (Error err = writer.encode(v.value.value, meta.get())) return err;
  wrapperSetRawBytes(wrapper, OctetString(scratch.data(), scratch.data() + scratch.Position));
  return {};
}

}  // namespace tessel
