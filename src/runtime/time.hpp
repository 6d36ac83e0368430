// UTCTime and GeneralizedTime descriptors and their texts.
#pragma once

#include <string>
#include <string_view>

#include "runtime/types.hpp"
#include "tessel/error.hpp"

namespace tessel {

class UTCTimeType : public ConstrainedType {
 public:
  UTCTimeType() : ConstrainedType(TypeClass::UTCTime) {}
  // YYMMDDhhmmssZ or with an offset; empty when the year is outside 1950..2049.
  static std::string encodeUTCTime(const Time& t);
  static Result<Time> decodeUTCTime(std::string_view text);
};

class GeneralizedTimeType : public ConstrainedType {
 public:
  GeneralizedTimeType() : ConstrainedType(TypeClass::GeneralizedTime) {}
  // YYYYMMDDhhmmss[.fff]Z or with an offset.
  static std::string encodeGeneralizedTime(const Time& t);
  static Result<Time> decodeGeneralizedTime(std::string_view text);
};

}  // namespace tessel
