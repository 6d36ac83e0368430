// Reading host records and choices for coding, shared by every codec: field
// access, the alternative a CHOICE value names, and the errors for values of
// the wrong shape.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/model/choice.hpp"
#include "runtime/model/types.hpp"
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
