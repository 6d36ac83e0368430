// Open types and information object table fields are not coded by PER yet:
// each operation reports which class it met.
#include "runtime/per/per_codec.hpp"

namespace tessel {

namespace {
Error unsupported(const char* cls) { return Error(std::string("PER codec does not support ") + cls + " yet"); }
}  // namespace

Error PerCodec::encodeTableConstraintFixType(const Value&, const TableConstraintFixType&) {
  return unsupported("TableConstraintFixType");
}
Error PerCodec::decodeTableConstraintFixType(Value&, const TableConstraintFixType&) {
  return unsupported("TableConstraintFixType");
}
Error PerCodec::encodeTableConstraintOpenType(const Value&, const TableConstraintOpenType&) {
  return unsupported("TableConstraintOpenType");
}
Error PerCodec::decodeTableConstraintOpenType(Value&, const TableConstraintOpenType&) {
  return unsupported("TableConstraintOpenType");
}
Error PerCodec::encodeTypeConstraintOpenType(const Value&, const TypeConstraintOpenType&) {
  return unsupported("TypeConstraintOpenType");
}
Error PerCodec::decodeTypeConstraintOpenType(Value&, const TypeConstraintOpenType&) {
  return unsupported("TypeConstraintOpenType");
}

}  // namespace tessel
