// BIT STRING descriptors.
#pragma once

#include "runtime/model/sized.hpp"

namespace tessel {

class BitStringType : public SizedType {
 public:
  BitStringType() : SizedType(TypeClass::BitString) {}
  std::vector<NamedNumber> NamedBits;
  // Replaces the whole list, which callers can move in to avoid a copy; no derived fields are
  // recomputed here.
  void SetNamedBits(std::vector<NamedNumber> bits) { NamedBits = std::move(bits); }
};

}  // namespace tessel
