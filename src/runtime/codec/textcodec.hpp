// The steps the text codecs (JER, XER and value notation) share: how they
// word a value or target of the wrong shape, numbers in decimal, finding and
// storing enumerators, storing a REAL read from text, the arcs of object
// identifiers and the texts of times. Each codec passes the word that names
// it in messages.
#pragma once

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/codec/codec.hpp"
#include "runtime/model/descriptors.hpp"
#include "runtime/model/records.hpp"
#include "runtime/model/values.hpp"
#include "tessel/error.hpp"
#include "tessel/value.hpp"

namespace tessel::textcodec {

// "<codec> codec cannot encode a value of shape S as <what>".
Error badValue(const char* codec, const Value& v, const char* what);
// "<codec> codec cannot decode <what> into a value of shape S".
Error badTarget(const char* codec, const Value& v, const char* what);

// Room for any 64-bit integer in decimal.
using NumberBuffer = char[24];
// n in decimal, in buf.
template <class T>
std::string_view decimal(NumberBuffer& buf, T n) {
  auto r = std::to_chars(buf, buf + sizeof buf, n);
  return std::string_view(buf, static_cast<std::size_t>(r.ptr - buf));
}

// The enumerator of number (root enumerators first); nullptr when none.
const NamedNumber* enumeratorOf(const EnumeratedType& type, std::int64_t number);
// The enumerator called name and its ordinal, counted through the root
// enumerators and then the extension ones; nullptr when none.
const NamedNumber* enumeratorNamed(const EnumeratedType& type, std::string_view name, std::int32_t& ordinal);
// Stores an enumerator into an interface or an ENUMERATED target; false for
// a target of any other shape (a number takes it as an INTEGER).
bool storeEnumerator(Value& target, const NamedNumber& found, std::int32_t ordinal);

// What a REAL's text stood for.
enum class RealForm { Number, PlusInfinity, MinusInfinity, NaN, MinusZero };

// How a codec words the messages of storeReal.
struct RealWording {
  const char* codec;   // names the codec in a message about the target's shape
  const char* prefix;  // in front of the messages about decimal targets
  bool cutNumber;      // show at most 64 characters of the number
};

// Stores a REAL read as `form` (a Number with its text in `number`) into a
// decimal, float or interface target. A decimal takes every digit (their
// count is bounded) and no NaN; a 32-bit float no finite number beyond its
// range.
Error storeReal(Value& target, RealForm form, std::string_view number, const RealWording& wording);

// Appends the arcs of an object identifier value in decimal, sep between
// them; returns how many there are.
std::size_t appendArcs(std::string& out, const Value& oid, char sep);
// Stores arcs read into an OBJECT IDENTIFIER or interface target: `arcs`
// when `wide` is empty, else `wide` (arcs beyond 64 bits kept exactly).
void storeArcs(Value& target, std::vector<std::uint64_t> arcs, std::vector<BigInt> wide);

// The text of a time value in the format of its type (a UTCTimeType or a
// GeneralizedTimeType); a value of another shape is refused.
inline Result<std::string> timeText(const char* codec, const Value& value, const Descriptor& type) {
  if (value.named() != Named::Time) return {{}, badValue(codec, value, timeTypeName(type))};
  return formatTime(value.AsTime(), type);
}

// Stores a time parsed from text into target.
inline Error storeParsedTime(const char* codec, Value& target, const Time& time) {
  if (!storeTime(target, time)) return badTarget(codec, target, "a time");
  return {};
}

// The alternative a CHOICE value holds and its value behind pointers; an
// error when the value holds none.
struct ChosenValue {
  const Alternative* alt = nullptr;
  const Value* value = nullptr;
};
Result<ChosenValue> chosenValue(const Value& value, const ChoiceType& type);
// Writes a CHOICE value at its nesting level: write(alternative, value) for
// the alternative it holds.
template <class Write>
Error writeChosen(Codec& c, const Value& value, const ChoiceType& type, Write write) {
  if (Error err = c.enterValue(value, type)) return err;
  ScopeExit done([&c] { c.leaveValue(); });
  Result<ChosenValue> chosen = chosenValue(value, type);
  if (chosen.error) return chosen.error;
  return write(*chosen.value.alt, *chosen.value.value);
}

}  // namespace tessel::textcodec
