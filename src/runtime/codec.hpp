// Entry functions and codec selection: buffers for every encoding-rule code,
// and Encode/Decode through the codec that the buffer's code selects.
#pragma once

#include <cstdint>
#include <memory>

#include "tessel/asn_type.hpp"
#include "tessel/buffer.hpp"
#include "tessel/error.hpp"
#include "tessel/value.hpp"

namespace tessel {

// The name of the rules of an encoding-rule code ("BER", "aligned PER", ...),
// or "unknown" for a code that names none.
const char* rulesName(std::uint8_t code);

// An empty, growable buffer for writing: a ByteBuffer for the octet codes, a
// BitBuffer for 3 and 4. "Unknown encoding rules" for any other code.
Result<std::unique_ptr<Buffer>> AllocateBuffer(std::int64_t capacity, std::uint8_t rules);
// A buffer for reading around octets that it does not copy.
Result<std::unique_ptr<Buffer>> WrapBuffer(const std::uint8_t* octets, std::size_t size,
                                           std::uint8_t rules);
// Encodes value as a value of type into buffer and flips the buffer.
Error EncodeValue(Buffer& buffer, const Value& value, const AsnType& type);
// Decodes one value of type from buffer into target.
Error DecodeValue(Buffer& buffer, Value& target, const AsnType& type);

}  // namespace tessel
