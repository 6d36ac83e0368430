#include "runtime/codec.hpp"

namespace tessel {

Result<std::unique_ptr<Buffer>> AllocateBuffer(std::int64_t, std::uint8_t) {
  return {nullptr, Error("Unknown encoding rules", ErrorKind::UnknownRules)};
}
Result<std::unique_ptr<Buffer>> WrapBuffer(const std::uint8_t*, std::size_t, std::uint8_t) {
  return {nullptr, Error("Unknown encoding rules", ErrorKind::UnknownRules)};
}
Error EncodeValue(Buffer&, const Value&, const AsnType&) { return Error("not built"); }
Error DecodeValue(Buffer&, Value&, const AsnType&) { return Error("not built"); }

}  // namespace tessel
