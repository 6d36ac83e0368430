// Helpers for the BER codec tests: encode a value to hex under BER, CER or DER
// and decode a value from hex, with a quiet codec of its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/codec/ber/ber_codec.hpp"
#include "runtime/base/bytebuffer.hpp"
#include "runtime/dispatch/dispatch.hpp"
#include "runtime/base/stack.hpp"
#include "tessel/asn_type.hpp"
#include "tessel/error.hpp"
#include "tessel/value.hpp"

namespace tessel::bertest {

inline std::string toHex(const std::uint8_t* p, std::size_t n) {
  static const char* digits = "0123456789ABCDEF";
  std::string s;
  s.reserve(2 * n);
  for (std::size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

inline std::string toHex(const std::vector<std::uint8_t>& v) { return toHex(v.data(), v.size()); }

// Octets from hex text; blanks and other separators are ignored.
inline std::vector<std::uint8_t> fromHex(const std::string& hex) {
  std::vector<std::uint8_t> out;
  auto nib = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  int hi = -1;
  for (char c : hex) {
    const int v = nib(c);
    if (v < 0) continue;
    if (hi < 0) {
      hi = v;
    } else {
      out.push_back(static_cast<std::uint8_t>(hi << 4 | v));
      hi = -1;
    }
  }
  return out;
}

// Encodes value into a fresh growing buffer of the given rules (0 BER, 1 CER,
// 2 DER) and flips it, as the Encode entry point does. Returns the error.
inline Error berEncodeInto(ByteBuffer& buf, const Value& value, const AsnType& type) {
  TraceStack stack;
  BerCodec codec(buf, &stack, false, codings());
  Error err = codec.encode(value, &type);
  buf.Flip();
  return err;
}

// The encoding as uppercase hex without blanks, or "ERR: <message>".
inline std::string berHex(const Value& value, const AsnType& type, std::uint8_t rules) {
  ByteBuffer buf(0, rules);
  if (Error err = berEncodeInto(buf, value, type)) return "ERR: " + err.Message();
  return toHex(buf.data(), static_cast<std::size_t>(buf.Limit));
}

// Decodes hex into a fresh value of shape; the error goes to *err when given.
// With asCall, the way of a call (the quick decoder first).
inline Value berDecode(const std::string& hex, const AsnType& type, const Shape* shape,
                       Error* err = nullptr, bool asCall = false) {
  ByteBuffer buf(fromHex(hex), BER);
  TraceStack stack;
  BerCodec codec(buf, &stack, false, codings());
  Value target(shape);
  Error e = asCall ? decodeWith(codec, target, type) : codec.decode(target, &type);
  if (err) *err = e;
  return target;
}

}  // namespace tessel::bertest
