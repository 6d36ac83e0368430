#include "runtime/codec.hpp"

#include "runtime/bitbuffer.hpp"
#include "runtime/bytebuffer.hpp"
#include "runtime/format.hpp"

namespace tessel {

namespace {

Error unknownRules() { return Error("Unknown encoding rules", ErrorKind::UnknownRules); }

bool isBitCode(std::uint8_t rules) { return rules == UPER || rules == APER; }

}  // namespace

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

Result<std::unique_ptr<Buffer>> WrapBuffer(const std::uint8_t* octets, std::size_t size,
                                           std::uint8_t rules) {
  if (!IsRulesCode(rules)) return {nullptr, unknownRules()};
  // The buffer reads the host's octets in place. It writes to them only when
  // the host itself writes to or clears the buffer.
  auto* storage = const_cast<std::uint8_t*>(octets);
  if (isBitCode(rules)) return {std::make_unique<BitBuffer>(storage, size, rules, rules == APER), {}};
  return {std::make_unique<ByteBuffer>(storage, size, rules), {}};
}

Error EncodeValue(Buffer& buffer, const Value&, const AsnType&) {
  const std::uint8_t rules = buffer.EncodingRules();
  if (!IsRulesCode(rules)) return unknownRules();
  // Whatever the codec did, the buffer is left ready for reading.
  buffer.Flip();
  return errorf("no codec for %s is built yet", rulesName(rules));
}

Error DecodeValue(Buffer& buffer, Value&, const AsnType&) {
  const std::uint8_t rules = buffer.EncodingRules();
  if (!IsRulesCode(rules)) return unknownRules();
  return errorf("no codec for %s is built yet", rulesName(rules));
}

}  // namespace tessel
