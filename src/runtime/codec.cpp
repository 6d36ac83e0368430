/*
 * Picks the buffer class and the codec for an encoding-rule code and runs one Encode or Decode
 * call. Both PER variants get a bit buffer and the other known codes an octet buffer. codecOf
 * reads the code back from the buffer, checks that the buffer's class fits, and builds a new trace
 * stack and codec for that call. EncodeValue and DecodeValue hand the stack's reaper to the buffer
 * before the codec runs, and turn shape exceptions into errors.
 */
#include "runtime/codec.hpp"

#include <stdexcept>
#include <variant>

#include "runtime/ber/ber_codec.hpp"
#include "runtime/bitbuffer.hpp"
#include "runtime/bytebuffer.hpp"
#include "runtime/codec_base.hpp"
#include "runtime/format.hpp"
#include "runtime/per/per_codec.hpp"
#include "runtime/stack.hpp"

namespace tessel {

namespace {

Error unknownRules() { return Error("Unknown encoding rules", ErrorKind::UnknownRules); }

bool isBitCode(std::uint8_t rules) { return rules == UPER || rules == APER; }

// Flips a buffer when it goes out of scope, so that an encoding that ends in
// an exception still leaves the buffer readable.
class FlipOnExit {
 public:
  explicit FlipOnExit(Buffer& b) : b_(b) {}
  ~FlipOnExit() { b_.Flip(); }
  FlipOnExit(const FlipOnExit&) = delete;
  FlipOnExit& operator=(const FlipOnExit&) = delete;

 private:
  Buffer& b_;
};

}  // namespace

// Defaulted here, below the includes that complete the stack and codec classes, since destroying
// an owned object needs its complete type.
CallCodec::CallCodec() = default;
CallCodec::CallCodec(CallCodec&&) noexcept = default;
CallCodec& CallCodec::operator=(CallCodec&&) noexcept = default;
CallCodec::~CallCodec() = default;

const char* rulesName(std::uint8_t code) {
  switch (code) {
    case BER: return "BER";
    case CER: return "CER";
    case DER: return "DER";
    case UPER: return "unaligned PER";
    case APER: return "aligned PER";
    case OER: return "OER";
    case XER: return "XER";
    case JER: return "JER";
    case AVN: return "AVN";
    default: return "unknown";
  }
}

Result<std::unique_ptr<Buffer>> AllocateBuffer(std::int64_t capacity, std::uint8_t rules) {
  if (!IsRulesCode(rules)) return {nullptr, unknownRules()};
  if (isBitCode(rules)) return {std::make_unique<BitBuffer>(capacity, rules, rules == APER), {}};
  return {std::make_unique<ByteBuffer>(capacity, rules), {}};
}

// The octets are not copied, so they must outlive the buffer.
Result<std::unique_ptr<Buffer>> WrapBuffer(const std::uint8_t* octets, std::size_t size,
                                           std::uint8_t rules) {
  if (!IsRulesCode(rules)) return {nullptr, unknownRules()};
  // The buffer reads the host's octets in place. It writes to them only when
  // the host itself writes to or clears the buffer.
  auto* storage = const_cast<std::uint8_t*>(octets);
  if (isBitCode(rules)) return {std::make_unique<BitBuffer>(storage, size, rules, rules == APER), {}};
  return {std::make_unique<ByteBuffer>(storage, size, rules), {}};
}

Result<CallCodec> codecOf(Buffer& buffer) {
  const std::uint8_t rules = buffer.EncodingRules();
  if (!IsRulesCode(rules)) return {{}, unknownRules()};
  auto* bits = dynamic_cast<BitBuffer*>(&buffer);
  auto* bytes = dynamic_cast<ByteBuffer*>(&buffer);
  // Verbose is asked only of the two known buffer classes; a buffer of another class counts as
  // quiet and is refused below.
  const bool verbose = (bits || bytes) && buffer.Verbose();

  CallCodec c;
  // The stack lives on the heap, so the raw pointer handed to the codec stays valid when c is
  // moved out to the caller.
  c.stack = std::make_unique<TraceStack>();
  if (isBitCode(rules)) {
    if (!bits) return {{}, errorf("%s needs a bit buffer", rulesName(rules))};
    c.codec = std::make_unique<PerCodec>(*bits, c.stack.get(), verbose);
    return {std::move(c), {}};
  }
  if (!bytes) return {{}, errorf("%s needs an octet buffer", rulesName(rules))};
  if (rules == BER || rules == CER || rules == DER) {
    c.codec = std::make_unique<BerCodec>(*bytes, c.stack.get(), verbose);
    return {std::move(c), {}};
  }
  // A code may be known and have an octet buffer but no codec; OER, for example, passes
  // AllocateBuffer and fails only here.
  return {{}, errorf("no codec for %s is built yet", rulesName(rules))};
}

void setCodecReaperOnBuffer(Buffer& buffer, const Codec& codec) {
  if (!codec.stack) return;
  if (dynamic_cast<BitBuffer*>(&buffer) || dynamic_cast<ByteBuffer*>(&buffer))
    buffer.SetTraceReaper(codec.stack->reaper);
}

// A host value whose shape its type cannot take is the host's mistake; it is
// reported as an error rather than escaping as an exception.
static Error shapeMismatch(const Value& value, const AsnType& type) {
  return errorf("a value of shape %s does not fit type %s", value.TypeName(), type.ClassName());
}

Error EncodeValue(Buffer& buffer, const Value& value, const AsnType& type) {
  auto [call, err] = codecOf(buffer);
  if (err) return err;
  setCodecReaperOnBuffer(buffer, *call.codec);
  // Declared after codecOf has succeeded, so a call refused there leaves the buffer unflipped.
  // From here on every exit flips it, also when encode returns an error.
  FlipOnExit flip(buffer);
  // Only these two exception types become errors; others go on to the caller, with the buffer
  // flipped on the way out.
  try {
    return call.codec->encode(value, &type);
  } catch (const std::bad_variant_access&) {
    return shapeMismatch(value, type);
  } catch (const std::out_of_range&) {
    return shapeMismatch(value, type);
  }
}

// Unlike encoding, this does not flip the buffer. On failure nothing here restores target, so it
// may hold whatever the codec had already stored.
Error DecodeValue(Buffer& buffer, Value& target, const AsnType& type) {
  auto [call, err] = codecOf(buffer);
  if (err) return err;
  setCodecReaperOnBuffer(buffer, *call.codec);
  try {
    return call.codec->decode(target, &type);
  } catch (const std::bad_variant_access&) {
    return shapeMismatch(target, type);
  } catch (const std::out_of_range&) {
    return shapeMismatch(target, type);
  }
}

}  // namespace tessel
