// OCTET STRING descriptors.
#pragma once

#include "runtime/model/sized.hpp"

namespace tessel {

class OctetStringType : public SizedType {
 public:
  OctetStringType() : SizedType(TypeClass::OctetString) {}
};

}  // namespace tessel
