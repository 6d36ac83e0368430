// Helpers for the OER codec tests: encode a value to hex, decode a value from
// hex, with a quiet or a verbose codec.
#pragma once

#include <string>

#include "runtime/dispatch/dispatch.hpp"
#include "runtime/base/bytebuffer.hpp"
#include "runtime/codec/oer/oer_codec.hpp"
#include "runtime/codec/per/per_test_util.hpp"
#include "runtime/base/stack.hpp"
#include "tessel/asn_type.hpp"
#include "tessel/error.hpp"
#include "tessel/value.hpp"

namespace tessel::oertest {

using pertest::fromHex;
using pertest::toHex;

// The encoding as uppercase hex without blanks, or "ERR: <message>".
inline std::string oerHex(const Value& value, const AsnType& type) {
  ByteBuffer buf(0, OER);
  TraceStack stack;
  OerCodec codec(buf, &stack, false, codings());
  if (Error err = codec.encode(value, &type)) return "ERR: " + err.Message();
  return toHex(buf.data(), static_cast<std::size_t>(buf.Position));
}

// Decodes hex into a fresh value of shape; the error goes to *err, the
// octets left over to *left, when given.
inline Value oerDecode(const std::string& hex, const AsnType& type, const Shape* shape, Error* err = nullptr,
                       std::int64_t* left = nullptr) {
  ByteBuffer buf(fromHex(hex), OER);
  TraceStack stack;
  OerCodec codec(buf, &stack, false, codings());
  Value target(shape);
  Error e = codec.decode(target, &type);
  if (err) *err = e;
  if (left) *left = buf.Remaining();
  return target;
}

// The error message of decoding hex ("" when it decodes).
inline std::string oerDecodeError(const std::string& hex, const AsnType& type, const Shape* shape) {
  Error err;
  oerDecode(hex, type, shape, &err);
  return err ? err.Message() : "";
}

}  // namespace tessel::oertest
