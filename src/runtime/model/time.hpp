// UTCTime and GeneralizedTime descriptors and their texts.
#pragma once

#include <string>
#include <string_view>

#include "runtime/model/types.hpp"
#include "tessel/error.hpp"

namespace tessel {

class UTCTimeType : public ConstrainedType {
 public:
  UTCTimeType() : ConstrainedType(TypeClass::UTCTime) {}
  // YYMMDDhhmmssZ or with an offset, in the time's own zone; fails when the
  // year there is outside 1950..2049, the offset has no hhmm form or the
  // time is a local one (UTCTime always has a zone).
  static Result<std::string> encodeUTCTime(const Time& t);
  static Result<Time> decodeUTCTime(std::string_view text);
};

class GeneralizedTimeType : public ConstrainedType {
 public:
  GeneralizedTimeType() : ConstrainedType(TypeClass::GeneralizedTime) {}
  // YYYYMMDDhhmmss[.fff]Z or with an offset, in the time's own zone, or
  // without either for a local time; fails when the year there is outside
  // 0..9999 or the offset has no hhmm form.
  static Result<std::string> encodeGeneralizedTime(const Time& t);
  static Result<Time> decodeGeneralizedTime(std::string_view text);
};

// The two time types alike, by the class of `type` (a UTCTimeType or a
// GeneralizedTimeType), for the codecs that write a time as its text: the
// type's name, the text of a time in its format, the time a text of that
// format stands for.
const char* timeTypeName(const Descriptor& type);
Result<std::string> formatTime(const Time& t, const Descriptor& type);
Result<Time> parseTime(std::string_view text, const Descriptor& type);
// The text of a time value in the format of `type`; a value of another shape
// is refused as "<name> needs a time value, not <shape>".
Result<std::string> timeValueText(const Value& value, const Descriptor& type);

}  // namespace tessel
