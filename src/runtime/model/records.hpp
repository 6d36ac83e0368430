// Reading host records and choices for coding, shared by every codec: field
// access, the alternative a CHOICE value names, and the errors for values of
// the wrong shape.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/model/choice.hpp"
#include "runtime/model/types.hpp"
#include "runtime/model/values.hpp"
#include "tessel/error.hpp"
#include "tessel/value.hpp"

namespace tessel {

// Field i of a record, or nullptr when it has no such field.
inline const Value* fieldAt(const Value& record, std::int64_t i) {
  if (i < 0 || static_cast<std::uint64_t>(i) >= record.NumFields()) return nullptr;
  return &record.Field(static_cast<std::size_t>(i));
}
inline Value* fieldAt(Value& record, std::int64_t i) {
  if (i < 0 || static_cast<std::uint64_t>(i) >= record.NumFields()) return nullptr;
  return &record.Field(static_cast<std::size_t>(i));
}

// Whether a scalar can hold a number such as an alternative's index.
inline bool isInteger(const Value& v) { return v.kind() == Kind::Int || v.kind() == Kind::Uint; }

Error notARecord(const Value& v, const Descriptor& type);
Error tooFewFields(const Value& record, std::size_t needed, const Descriptor& type);

// The list behind a SEQUENCE OF or SET OF value (pointers looked through),
// or nullptr when the value is no list of values (notAList tells).
inline const Value* listValue(const Value& value) {
  const Value* list = unbox(&value);
  if (!list || (list->kind() != Kind::Slice && list->kind() != Kind::Array) || list->named() != Named::None)
    return nullptr;
  return list;
}
// The list a SEQUENCE OF or SET OF target is (a null pointer gets a new
// one), or nullptr when it is no list of values (notAListTarget tells).
inline Value* listTarget(Value& target) {
  Value* list = unboxTarget(&target);
  if (!list || (list->kind() != Kind::Slice && list->kind() != Kind::Array) || list->named() != Named::None ||
      !list->shape()->elem)
    return nullptr;
  return list;
}
[[gnu::cold]] Error notAList(const Value& value, const Descriptor& type);
[[gnu::cold]] Error notAListTarget(const Value& target, const Descriptor& type);
// A list type without a component type.
[[gnu::cold]] Error noComponentType(const Descriptor& type);

// The record a CHOICE target is (a null pointer gets a new one): the index
// of the chosen alternative, then a record of one field per alternative;
// nullptr for a target of another shape (notAChoiceTarget tells).
inline Value* choiceTarget(Value& target) {
  Value* choice = unboxTarget(&target);
  if (!choice || choice->kind() != Kind::Struct || choice->NumFields() < 2 || !isInteger(choice->Field(0)) ||
      choice->Field(1).kind() != Kind::Struct)
    return nullptr;
  return choice;
}
[[gnu::cold]] Error notAChoiceTarget(const Value& target);
// A choice record without a field for alternative index.
[[gnu::cold]] Error noAlternativeField(const Value& choice, std::uint64_t index);

// The alternative a CHOICE value names: the value is a record of the chosen
// index and one field per alternative.
struct ChosenAlternative {
  std::uint64_t index = 0;
  const Alternative* alt = nullptr;
  const Value* field = nullptr;  // the alternative's field; nullptr when the record lacks it
};
// Fails when the value is no such record, or when its index names no
// alternative of the type (an extension alternative counts only when the
// type is extensible).
Result<ChosenAlternative> chosenAlternative(const Value& value, const ChoiceType& type);

}  // namespace tessel
