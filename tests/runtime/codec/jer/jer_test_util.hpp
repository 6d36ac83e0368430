// Helpers for the JER codec tests: encode a value to its text and decode a
// value from a text, with a codec of its own.
#pragma once

#include <string>

#include "../text_codec_test_util.hpp"
#include "runtime/codec/jer/jer_codec.hpp"

namespace tessel::jertest {

// The text of value, or "ERR: <message>".
inline std::string jerText(const Value& value, const AsnType& type, bool compact = true) {
  return texttest::encodeText<JerCodec>(value, type, JER, compact);
}

// Decodes text into a fresh value of shape; the error goes to *err when given.
inline Value jerDecode(const std::string& text, const AsnType& type, const Shape* shape, Error* err = nullptr) {
  return texttest::decodeText<JerCodec>(text, type, JER, shape, err);
}

// The message of decoding text, "" when it decodes.
inline std::string jerDecodeError(const std::string& text, const AsnType& type, const Shape* shape) {
  return texttest::decodeError<JerCodec>(text, type, JER, shape);
}

}  // namespace tessel::jertest
