// What the decoder targets share: decoding into a type's dynamic value,
// re-encoding, and stopping the run with a readable message when a property
// fails (libFuzzer then keeps the input as a crash).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "runtime/dispatch/dispatch.hpp"
#include "runtime/model/shapes.hpp"
#include "tessel/asn_type.hpp"
#include "tessel/trace.hpp"

namespace tessel::fuzz {

using Octets = std::vector<std::uint8_t>;

[[noreturn]] inline void fail(const char* what, const std::string& type, std::uint8_t code,
                              const std::string& detail = {}) {
  std::fprintf(stderr, "fuzz property failed: %s (type %s, rules %s)%s%s\n", what, type.c_str(),
               rulesName(code), detail.empty() ? "" : ": ", detail.c_str());
  std::abort();
}

// Decodes one value of type from the octets under code into a new dynamic
// value whose nodes live in an arena, as a project's NewValue makes them.
inline Result<OwnedValue> decode(const std::uint8_t* data, std::size_t size, std::uint8_t code,
                                 const AsnType& type, const CodingOptions& options = {}) {
  auto [made, verr] = newValueOf(type);
  if (verr) return {{}, verr};
  OwnedValue value = OwnedValue::InArena(std::shared_ptr<Shapes>(std::move(made.shapes)), made.value.shape());
  auto [buffer, werr] = WrapBuffer(data, size, code);
  if (werr) return {{}, werr};
  if (Error e = DecodeValue(*buffer, value.value, type, options)) return {{}, e};
  return {std::move(value), {}};
}

inline Result<Octets> encode(const Value& value, std::uint8_t code, const AsnType& type,
                             const CodingOptions& options = {}) {
  auto [buffer, aerr] = AllocateBuffer(0, code);
  if (aerr) return {{}, aerr};
  if (Error e = EncodeValue(*buffer, value, type, options)) return {{}, e};
  auto a = buffer->Array();
  return {Octets(a.begin(), a.end()), {}};
}

// Whether the error is one a decoded value may legitimately meet when it is
// encoded again: the decoders are lenient and the encoders strict, so a value
// that decodes may still break a constraint the encoder enforces (an integer
// outside its range, a size outside its bounds, a character outside the
// alphabet, a time outside the years its type can write). Those are refused
// with an error, which is the promised behaviour; anything else is a fault.
bool lenientDecodeStrictEncode(const Error& e);

// Decodes the input, re-encodes under the same rules, decodes that again and
// requires the second encoding to equal the first: decode and encode agree
// on every value the decoder accepts.
void roundTrip(const std::uint8_t* data, std::size_t size, const std::vector<std::uint8_t>& codes);

// How one decode of octets into a new value of a type ended: the error's
// message (empty on success), where decoding stopped, the value decoded so
// far, and the trace of a verbose decode.
struct Outcome {
  std::string error;
  std::int64_t position = 0;
  OwnedValue value;
  std::shared_ptr<TraceReaper> reaper;
};
Outcome decodeOutcome(const std::uint8_t* data, std::size_t size, std::uint8_t code, const AsnType& type,
                      const CodingOptions& options, bool verbose = false);
// The octets of a value's encoding and the error, as text: two encodings
// compare equal when the text does.
std::string encodingText(const Value& value, std::uint8_t code, const AsnType& type, const CodingOptions& options);
// Whether two decodes ended alike: the same error at the same position, and
// the same value. A REAL NOT-A-NUMBER equals no value, itself included:
// values that compare unequal must at least encode alike. What differs, as
// text; empty when nothing does.
std::string difference(const Outcome& a, const Outcome& b, std::uint8_t code, const AsnType& type);

// For rules with a quick coder (PER, BER and its variants): a quiet call,
// which tries the quick coder first, must end as the full codec alone ends
// (the same error or the same value, at the same input position), and a
// decoded value must encode alike both ways.
void sameAsFullCodec(const std::uint8_t* data, std::size_t size, const std::vector<std::uint8_t>& codes);

}  // namespace tessel::fuzz
