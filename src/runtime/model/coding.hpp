// What the type model and the project floor ask of the codecs above them:
// a whole value encoded or decoded under given rules. Table selectors and
// fixed-type fields are compared as their unaligned-PER encodings, defaults
// are kept in unaligned PER, wrapped values carry the encoding of other
// rules, and a project's metadata and stored values are unaligned PER. The
// dispatch on top supplies the one implementation; codecs hand it down to
// where the model needs it.
#pragma once

#include <cstdint>
#include <span>

#include "tessel/asn_type.hpp"
#include "tessel/error.hpp"
#include "tessel/value.hpp"

namespace tessel {

class Coding {
 public:
  // The encoding of value as a value of type under rules: the octets
  // written, for PER the written bits padded to whole octets (at least one).
  virtual Result<OctetString> encode(std::uint8_t rules, const Value& value, const AsnType& type) const = 0;
  // Whether value encodes as a value of type under rules to exactly
  // `expected`; false when it cannot be encoded.
  virtual bool encodesAs(std::uint8_t rules, const Value& value, const AsnType& type,
                         std::span<const std::uint8_t> expected) const = 0;
  // Decodes one value of type, encoded under rules, into target.
  virtual Error decode(std::uint8_t rules, std::span<const std::uint8_t> octets, Value& target,
                       const AsnType& type) const = 0;
  // Decodes a capture of the BER family that holds the length and contents
  // of a value but not its identifier (the identifier is the one type
  // gives); under other rules as decode does.
  virtual Error decodeContents(std::uint8_t rules, std::span<const std::uint8_t> octets, Value& target,
                               const AsnType& type) const = 0;

 protected:
  Coding() = default;
  ~Coding() = default;
  Coding(const Coding&) = default;
  Coding& operator=(const Coding&) = default;
};

}  // namespace tessel
