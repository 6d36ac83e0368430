// Entry functions and codec selection: buffers for every encoding-rule code,
// and Encode/Decode through the codec that the buffer's code selects.
#pragma once

#include <cstdint>
#include <memory>

#include "runtime/base/rules.hpp"
#include "runtime/meta/project.hpp"
#include "runtime/model/coding.hpp"
#include "tessel/asn_type.hpp"
#include "tessel/buffer.hpp"
#include "tessel/error.hpp"
#include "tessel/value.hpp"

namespace tessel {

class Codec;
class TraceStack;

// The codec of one Encode or Decode call together with the trace stack it
// reports to. Both live for that call only; the codec refers to the stack,
// so the stack is declared first and outlives it.
struct CallCodec {
  std::unique_ptr<TraceStack> stack;
  std::unique_ptr<Codec> codec;

  CallCodec();
  CallCodec(CallCodec&&) noexcept;
  CallCodec& operator=(CallCodec&&) noexcept;
  ~CallCodec();
};

// The storage of a buffer allocated without a capacity.
inline constexpr std::int64_t kDefaultBufferOctets = 256;

// An empty, growable buffer for writing: a ByteBuffer for the octet codes, a
// BitBuffer for 3 and 4, with room for `capacity` octets (kDefaultBufferOctets
// when it is 0, none when it is negative). "Unknown encoding rules" for any
// other code.
Result<std::unique_ptr<Buffer>> AllocateBuffer(std::int64_t capacity, std::uint8_t rules);
// A buffer for reading around octets that it does not copy.
Result<std::unique_ptr<Buffer>> WrapBuffer(const std::uint8_t* octets, std::size_t size,
                                           std::uint8_t rules);
// The codec for the buffer's encoding-rule code, over a new trace stack (new
// reaper, root bit field "ROOT") and verbose when the buffer is. "Unknown
// encoding rules" for a code that names none.
Result<CallCodec> codecOf(Buffer& buffer);
// Hands the codec's reaper to the buffer, so that the buffer's own events
// (padding) and the codec's go to one list, which the host reads afterwards
// through Buffer::Reaper(). Buffers of other kinds are left alone.
void setCodecReaperOnBuffer(Buffer& buffer, const Codec& codec);

// How a call codes its values.
struct CodingOptions {
  // Whether a quiet call takes its rules' quick coder first (PER and the BER
  // family have one). Off, every value of the call, nested ones included,
  // takes the full codec: both end alike, and tests, benchmarks and the fuzz
  // targets turn it off to compare them.
  bool quick = true;
};

// Encodes value as a value of type into buffer and flips the buffer, also
// when encoding fails (Array then shows what was written before the failure).
Error EncodeValue(Buffer& buffer, const Value& value, const AsnType& type, const CodingOptions& options = {});
// Decodes one value of type from buffer into target. The buffer is not
// flipped: a following call reads on from where this one stopped.
Error DecodeValue(Buffer& buffer, Value& target, const AsnType& type, const CodingOptions& options = {});

// Whole values under any rules, for the floors below: every codec the
// dispatch makes (and every nested one) codes through the one of its options.
const Coding& codings(const CodingOptions& options = {});

// Decodes project metadata and links its type references; the project
// decodes its stored values through codings().
Result<std::shared_ptr<AsnModule>> LoadProjectMetadata(const std::uint8_t* octets, std::size_t size);
// Writes the metadata octets of the given entries (unaligned PER of the
// meta-schema). ReferencedType descriptors are written by RefId and name.
Result<OctetString> writeMetadata(const std::vector<TypeEntry>& types, const std::vector<ValueEntry>& values);

// One value encoded (decoded) by a codec the caller made, with a host value
// of the wrong shape reported as an error as by EncodeValue and DecodeValue.
Error encodeWith(Codec& codec, const Value& value, const AsnType& type);
Error decodeWith(Codec& codec, Value& target, const AsnType& type);

}  // namespace tessel
