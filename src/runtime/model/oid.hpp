// OBJECT IDENTIFIER and RELATIVE-OID descriptors and their contents octets.
#pragma once

#include <span>

#include "runtime/model/types.hpp"
#include "tessel/error.hpp"

namespace tessel {

class ObjectIdentifierType : public ConstrainedType {
 public:
  ObjectIdentifierType() : ConstrainedType(TypeClass::ObjectIdentifier) {}
  // Contents octets; fails for fewer than two arcs or a first arc above 2.
  static Result<OctetString> encodeOid(const std::vector<std::uint64_t>& arcs);
  static Result<OctetString> encodeBigOid(const std::vector<BigInt>& arcs);
  // The arcs of contents octets; fails when the last subidentifier is not
  // complete (its last octet has bit 0x80 set) and when an arc does not fit
  // 64 bits (decodeBigOid reads those).
  static Result<std::vector<std::uint64_t>> decodeOid(const OctetString& c);
  static Result<std::vector<BigInt>> decodeBigOid(const OctetString& c);
};

class RelativeOidType : public ConstrainedType {
 public:
  RelativeOidType() : ConstrainedType(TypeClass::RelativeOid) {}
  static OctetString encodeOid(const std::vector<std::uint64_t>& arcs);
  static Result<OctetString> encodeBigOid(const std::vector<BigInt>& arcs);
  // One arc per subidentifier; fails as ObjectIdentifierType::decodeOid does.
  static Result<std::vector<std::uint64_t>> decodeOid(const OctetString& c);
  static Result<std::vector<BigInt>> decodeBigOid(const OctetString& c);
};

// The contents octets of an object identifier value (an ObjectId, or a list
// of unsigned numbers), as an OBJECT IDENTIFIER or, when relative, as a
// RELATIVE-OID.
Result<OctetString> oidContents(const Value& value, bool relative);
// The same written into room, for the common case: an ObjectId whose arcs
// all fit 64 bits, are valid, and whose contents fit room. The number of
// octets written; -1 when the case is not met (oidContents then gives the
// contents, or the error).
std::int64_t oidContentsInto(const Value& value, bool relative, std::span<std::uint8_t> room);
// Stores the arcs of contents octets into a target: an ObjectId (which holds
// arcs beyond 64 bits as BigInts), an interface, or a list of unsigned
// numbers (which cannot take an arc beyond its width: an error).
Error storeOid(Value& target, std::span<const std::uint8_t> contents, bool relative);

}  // namespace tessel
