// Wrapper values: a host value that carries the encoding of a value instead
// of the value itself, with the rules it was captured under and its type.
// These operations are shared by every codec; each codec decides what its
// captures hold.
#pragma once

#include <cstdint>
#include <optional>

#include "runtime/model/coding.hpp"
#include "runtime/model/shapes.hpp"
#include "runtime/model/types.hpp"

namespace tessel {

// A shared reference to a descriptor: owning when the descriptor is owned by
// a shared pointer, otherwise one that does not keep it alive.
TypePtr sharedType(const AsnType& type);

// Whether the value's static shape is Wrapper, directly or behind a pointer.
inline bool isWrapper(const Value& v) {
  const Shape* s = v.shape();
  if (!s) return false;
  if (s->named == Named::Wrapper) return true;
  return s->kind == Kind::Pointer && s->named == Named::None && s->elem && s->elem->named == Named::Wrapper;
}
// The wrapper record of v (allocating the target of a null pointer); null
// when v is no wrapper.
Wrapper* wrapperTarget(Value& v);
// The wrapper record of v; null when v is no wrapper or a null pointer.
const Wrapper* wrapperOf(const Value& v);

void wrapperRules(Value& v, std::uint8_t code);
// The recorded rules; nullopt when v holds no wrapper.
std::optional<std::uint64_t> wrapperRulesGet(const Value& v);
void wrapperMeta(Value& v, TypePtr type);
// The type held in Meta; null when there is none.
const AsnType* wrapperMetaType(const Value& v);
// The captured octets; null when v holds no wrapper.
const OctetString* wrapperRawBytes(const Value& v);
void wrapperSetRawBytes(Value& v, OctetString octets);

// Whether a BER capture of a value of type keeps the value's identifier. A
// type whose tag depends on the value (an untagged CHOICE, an open type)
// cannot give the identifier back when the capture is written again, so its
// capture is the complete element; any other capture is the length and
// contents only.
bool berCaptureKeepsIdentifier(const AsnType& type);

// Decodes octets captured under rules `code` as a value of type, into a new
// dynamic value. Code 0 means "not recorded" and fails.
Result<DynamicValue> decodeRawValue(const OctetString& octets, std::uint8_t code, const AsnType& type,
                                    const Coding& coding);
// decodeRawValue of the wrapper's own octets and rules.
Result<DynamicValue> wrapperDecodedValue(const Value& wrapper, const AsnType& type, const Coding& coding);
// Decodes the wrapper's octets as a value of type; a BER capture holds no
// identifier, so under BER, CER and DER only the length and contents are read.
Result<DynamicValue> wrapperTaglessDecodedValue(const Value& wrapper, const AsnType& type, const Coding& coding);

// The contained value of a BER, CER or DER capture of a CONTAINING string:
// the capture is the string's length and contents, and the contents are the
// complete element of the contained value under the capture's rules.
class TypeConstraintOpenType;
Result<DynamicValue> berContainingValue(const Value& wrapper, const TypeConstraintOpenType& type,
                                        const Coding& coding);

// The rules of a wrapper's capture that a codec of rules `own` is to write:
// the recorded ones, or `own` for a wrapper a host filled in without rules
// or type. An error when nothing was captured or the rules are unknown.
Result<std::uint8_t> wrapperCaptureRules(const Value& wrapper, std::uint8_t own);
// The value of a capture made under `rules`, decoded to be written again as
// a value of type (the wrapper's own type first, else the contained type of
// `containing`): a BER, CER or DER capture holds no identifier, and that of
// a CONTAINING string holds the string.
Result<DynamicValue> wrapperCapturedValue(const Value& wrapper, const AsnType& type,
                                          const TypeConstraintOpenType* containing, std::uint8_t rules,
                                          const Coding& coding);

}  // namespace tessel
