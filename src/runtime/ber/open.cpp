// Open types and wrapper values under BER. They are not coded yet: each
// operation reports which kind it cannot handle, so a caller learns what is
// missing instead of receiving a wrong encoding.
#include "runtime/ber/ber_codec.hpp"

namespace tessel {

Error BerCodec::encodeTableConstraintFixType(const Value&, const TableConstraintFixType&) {
  return Error("BER codec does not support TableConstraintFixType yet");
}
Error BerCodec::decodeTableConstraintFixType(Value&, const TableConstraintFixType&) {
  return Error("BER codec does not support TableConstraintFixType yet");
}
Error BerCodec::encodeTableConstraintOpenType(const Value&, const TableConstraintOpenType&) {
  return Error("BER codec does not support TableConstraintOpenType yet");
}
Error BerCodec::decodeTableConstraintOpenType(Value&, const TableConstraintOpenType&) {
  return Error("BER codec does not support TableConstraintOpenType yet");
}
Error BerCodec::encodeTypeConstraintOpenType(const Value&, const TypeConstraintOpenType&) {
  return Error("BER codec does not support TypeConstraintOpenType yet");
}
Error BerCodec::decodeTypeConstraintOpenType(Value&, const TypeConstraintOpenType&) {
  return Error("BER codec does not support TypeConstraintOpenType yet");
}

Error BerCodec::encodeWrapper(const Value&, const AsnType&) {
  return Error("BER codec does not support Wrapper values yet");
}
Error BerCodec::decodeWrapper(Value&, const AsnType&) {
  return Error("BER codec does not support Wrapper values yet");
}

}  // namespace tessel
