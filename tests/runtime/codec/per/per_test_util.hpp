// Helpers for the PER codec tests: encode a value to hex or bit text, decode a
// value from hex, both in either variant.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/base/bitbuffer.hpp"
#include "runtime/dispatch/dispatch.hpp"
#include "runtime/codec/per/per_codec.hpp"
#include "runtime/base/stack.hpp"
#include "tessel/asn_type.hpp"
#include "tessel/error.hpp"
#include "tessel/value.hpp"

namespace tessel::pertest {

inline std::uint8_t perRules(bool aligned) { return aligned ? 4 : 3; }

// Encodes value with a quiet codec into a buffer allocated like Allocate does
// (capacity 0, growing) and flips it. Returns the encoding error.
// With asCall, the way of a call (the quick encoder first).
inline Error perEncodeInto(BitBuffer& buf, const Value& value, const AsnType& type, bool asCall = false) {
  TraceStack stack;
  PerCodec codec(buf, &stack, false, codings());
  Error err = asCall ? encodeWith(codec, value, type) : codec.encode(value, &type);
  buf.Flip();
  return err;
}

// The first `bits` bits of octets as '0'/'1' text.
inline std::string bitText(const std::uint8_t* octets, std::int64_t bits) {
  std::string s;
  s.reserve(static_cast<std::size_t>(bits));
  for (std::int64_t i = 0; i < bits; ++i) s += (octets[i >> 3] & (0x80 >> (i & 7))) ? '1' : '0';
  return s;
}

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
    if (v < 0) continue;  // blanks and separators are ignored
    if (hi < 0) {
      hi = v;
    } else {
      out.push_back(static_cast<std::uint8_t>(hi << 4 | v));
      hi = -1;
    }
  }
  return out;
}

// The encoding as uppercase hex without blanks (the last octet zero-padded),
// or "ERR: <message>".
inline std::string perHex(const Value& value, const AsnType& type, bool aligned, bool asCall = false) {
  BitBuffer buf(0, perRules(aligned), aligned);
  if (Error err = perEncodeInto(buf, value, type, asCall)) return "ERR: " + err.Message();
  return toHex(buf.data(), static_cast<std::size_t>((buf.Limit + 7) / 8));
}

// The written bits as '0'/'1' text, without padding to an octet, or "ERR: <message>".
inline std::string perBits(const Value& value, const AsnType& type, bool aligned) {
  BitBuffer buf(0, perRules(aligned), aligned);
  if (Error err = perEncodeInto(buf, value, type)) return "ERR: " + err.Message();
  return bitText(buf.data(), buf.Limit);
}

// Decodes hex into a fresh value of shape; the error goes to *err when given.
// With asCall, the way of a call (the quick decoder first).
inline Value perDecode(const std::string& hex, const AsnType& type, const Shape* shape,
                       bool aligned, Error* err = nullptr, bool asCall = false) {
  BitBuffer buf(fromHex(hex), perRules(aligned), aligned);
  TraceStack stack;
  PerCodec codec(buf, &stack, false, codings());
  Value target(shape);
  Error e = asCall ? decodeWith(codec, target, type) : codec.decode(target, &type);
  if (err) *err = e;
  return target;
}

}  // namespace tessel::pertest
