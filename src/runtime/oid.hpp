// OBJECT IDENTIFIER and RELATIVE-OID descriptors and their contents octets.
#pragma once

#include "runtime/types.hpp"
#include "tessel/error.hpp"

namespace tessel {

class ObjectIdentifierType : public ConstrainedType {
 public:
  ObjectIdentifierType() : ConstrainedType(TypeClass::ObjectIdentifier) {}
  // Contents octets; fails for fewer than two arcs or a first arc above 2.
  static Result<OctetString> encodeOid(const std::vector<std::uint64_t>& arcs);
  // The arcs of contents octets; fails when the last subidentifier is not
  // complete (its last octet has bit 0x80 set).
  static Result<std::vector<std::uint64_t>> decodeOid(const OctetString& c);
};

class RelativeOidType : public ConstrainedType {
 public:
  RelativeOidType() : ConstrainedType(TypeClass::RelativeOid) {}
  static OctetString encodeOid(const std::vector<std::uint64_t>& arcs);
  // One arc per subidentifier; fails as ObjectIdentifierType::decodeOid does.
  static Result<std::vector<std::uint64_t>> decodeOid(const OctetString& c);
};

}  // namespace tessel
