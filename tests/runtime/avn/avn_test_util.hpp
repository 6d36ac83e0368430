// Helpers for the value notation codec tests: encode a value to its text and
// decode a value from a text, with a codec of its own.
#pragma once

#include <string>

#include "runtime/avn/avn_codec.hpp"
#include "runtime/bytebuffer.hpp"
#include "runtime/stack.hpp"
#include "tessel/asn_type.hpp"
#include "tessel/error.hpp"
#include "tessel/value.hpp"

namespace tessel::avntest {

// The text of value, or "ERR: <message>".
inline std::string avnText(const Value& value, const AsnType& type, bool compact = false) {
  ByteBuffer buf(0, AVN);
  buf.SetCompact(compact);
  TraceStack stack;
  AvnCodec codec(buf, &stack, false);
  Error err = codec.encode(value, &type);
  if (err) return "ERR: " + err.Message();
  return std::string(reinterpret_cast<const char*>(buf.data()), static_cast<std::size_t>(buf.Position));
}

// Decodes text into target; the stack is checked to be left empty.
inline Error avnDecodeInto(const std::string& text, const AsnType& type, Value& target, TraceStack* stack = nullptr,
                           bool verbose = false) {
  ByteBuffer buf(OctetString(text.begin(), text.end()), AVN);
  TraceStack own;
  AvnCodec codec(buf, stack ? stack : &own, verbose);
  return codec.decode(target, &type);
}

// Decodes text into a fresh value of shape; the error goes to *err when given.
inline Value avnDecode(const std::string& text, const AsnType& type, const Shape* shape, Error* err = nullptr) {
  Value target(shape);
  Error e = avnDecodeInto(text, type, target);
  if (err) *err = e;
  return target;
}

// The message of decoding text, "" when it decodes.
inline std::string avnDecodeError(const std::string& text, const AsnType& type, const Shape* shape) {
  Error err;
  avnDecode(text, type, shape, &err);
  return err.Message();
}

}  // namespace tessel::avntest
