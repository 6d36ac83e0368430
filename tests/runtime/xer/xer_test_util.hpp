// Helpers for the XER codec tests: encode a value to its document and decode
// a value from a document, with a codec of its own.
#pragma once

#include <string>

#include "runtime/bytebuffer.hpp"
#include "runtime/xer/xer_codec.hpp"
#include "runtime/stack.hpp"
#include "tessel/asn_type.hpp"
#include "tessel/error.hpp"
#include "tessel/value.hpp"

namespace tessel::xertest {

// The text of value, or "ERR: <message>".
inline std::string xerText(const Value& value, const AsnType& type) {
  ByteBuffer buf(0, XER);
  TraceStack stack;
  XerCodec codec(buf, &stack, false);
  Error err = codec.encode(value, &type);
  if (err) return "ERR: " + err.Message();
  return std::string(reinterpret_cast<const char*>(buf.data()), static_cast<std::size_t>(buf.Position));
}

// Decodes text into a fresh value of shape; the error goes to *err when given.
inline Value xerDecode(const std::string& text, const AsnType& type, const Shape* shape,
                       Error* err = nullptr) {
  ByteBuffer buf(OctetString(text.begin(), text.end()), XER);
  TraceStack stack;
  XerCodec codec(buf, &stack, false);
  Value target(shape);
  Error e = codec.decode(target, &type);
  if (err) *err = e;
  return target;
}

// The message of decoding text, "" when it decodes.
inline std::string xerDecodeError(const std::string& text, const AsnType& type, const Shape* shape) {
  Error err;
  xerDecode(text, type, shape, &err);
  return err.Message();
}

}  // namespace tessel::xertest
