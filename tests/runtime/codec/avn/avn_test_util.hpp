// Helpers for the value notation codec tests: encode a value to its text and
// decode a value from a text, with a codec of its own.
#pragma once

#include <string>

#include "../text_codec_test_util.hpp"
#include "runtime/codec/avn/avn_codec.hpp"

namespace tessel::avntest {

// The text of value, or "ERR: <message>".
inline std::string avnText(const Value& value, const AsnType& type, bool compact = false) {
  return texttest::encodeText<AvnCodec>(value, type, AVN, compact);
}

// Decodes text into target, on the given stack or one of its own.
inline Error avnDecodeInto(const std::string& text, const AsnType& type, Value& target, TraceStack* stack = nullptr,
                           bool verbose = false) {
  return texttest::decodeTextInto<AvnCodec>(text, type, AVN, target, stack, verbose);
}

// Decodes text into a fresh value of shape; the error goes to *err when given.
inline Value avnDecode(const std::string& text, const AsnType& type, const Shape* shape, Error* err = nullptr) {
  return texttest::decodeText<AvnCodec>(text, type, AVN, shape, err);
}

// The message of decoding text, "" when it decodes.
inline std::string avnDecodeError(const std::string& text, const AsnType& type, const Shape* shape) {
  return texttest::decodeError<AvnCodec>(text, type, AVN, shape);
}

}  // namespace tessel::avntest
