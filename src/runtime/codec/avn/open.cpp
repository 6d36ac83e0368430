// Value notation of open types, CONTAINING, and Wrapper values.
//
// An open type whose actual type is known is written as a value of that
// type (and read with or without the name of its type in front); one whose type cannot be found keeps the octets of its encoding,
// which travel as an hstring both ways. A CONTAINING string is written as
// CONTAINING and the contained value; a value held as octets (the contents
// undecoded) as their hstring. Both forms are read. A Wrapper is never
// spliced in as it is: its capture, made under whatever rules, is decoded
// and its value written.
#include <utility>

#include "runtime/codec/avn/avn_codec.hpp"
#include "runtime/model/descriptors.hpp"
#include "runtime/base/format.hpp"
#include "runtime/codec/text.hpp"
#include "runtime/model/open.hpp"
#include "runtime/model/shapes.hpp"
#include "runtime/model/tagged.hpp"
#include "runtime/model/values.hpp"
#include "runtime/codec/record.hpp"
#include "runtime/model/wrapper.hpp"

namespace tessel {

namespace {

Error emptyContaining() { return Error("Empty open type constraint"); }

}  // namespace

// ---------------------------------------------------------------------------
// Open types constrained by a table

Error AvnCodec::encodeTableConstraintOpenType(const Value& value, const TableConstraintOpenType& type) {
  if (Error err = enter()) return err;
  ScopeExit done([this] { leave(); });
  Result<OpenTypeToWrite> out = openTypeToWrite(value, type, stack, coding());
  if (out.error) return out.error;
  if (out.value.value) return encode(*out.value.value, out.value.actual.get());
  return writeHString(out.value.raw->data(), out.value.raw->size());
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
  }
  Result<OpenTypeToRead> in = openTypeToRead(target, type, stack, coding());
  if (in.error) return in.error;
  if (in.value.field) return decode(*in.value.field, in.value.actual.get());
  // No actual type: the octets of the value's encoding, as an hstring.
  auto octets = readOctets();
  if (octets.error)
    return errorf("an open type whose type is not known is written as the hstring of its encoding: %w",
                  octets.error);
  return storeOpenOctets(target, type.rawIndex(), octets.value);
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
  // A wrapper a host filled without rules or type holds value notation.
  Result<std::uint8_t> rules = wrapperCaptureRules(wrapper, AVN);
  if (rules.error) return rules.error;
  Result<DynamicValue> v = wrapperCapturedValue(wrapper, type, containing, rules.value, coding());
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
  AvnCodec writer(scratch, stack, false, coding());
  writer.inheritDepth(*this);
  if (Error err = writer.encode(v.value.value, meta.get())) return err;
  wrapperSetRawBytes(wrapper, OctetString(scratch.data(), scratch.data() + scratch.Position));
  return {};
}

}  // namespace tessel
