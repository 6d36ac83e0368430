// Helpers for the XER codec tests: encode a value to its document and decode
// a value from a document, with a codec of its own.
#pragma once

#include <string>

#include "../text_codec_test_util.hpp"
#include "runtime/codec/xer/xer_codec.hpp"

namespace tessel::xertest {

// The text of value, or "ERR: <message>".
inline std::string xerText(const Value& value, const AsnType& type) {
  return texttest::encodeText<XerCodec>(value, type, XER);
}

// Decodes text into a fresh value of shape; the error goes to *err when given.
inline Value xerDecode(const std::string& text, const AsnType& type, const Shape* shape, Error* err = nullptr) {
  return texttest::decodeText<XerCodec>(text, type, XER, shape, err);
}

// The message of decoding text, "" when it decodes.
inline std::string xerDecodeError(const std::string& text, const AsnType& type, const Shape* shape) {
  return texttest::decodeError<XerCodec>(text, type, XER, shape);
}

}  // namespace tessel::xertest
