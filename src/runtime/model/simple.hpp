// Descriptor classes whose only field is their constraint: BOOLEAN, NULL,
// the character strings without a known multiplier, CHARACTER STRING and
// ObjectDescriptor. One C++ class serves them all; the TypeClass tells them apart.
#pragma once

#include "runtime/model/types.hpp"

namespace tessel {

class SimpleType : public ConstrainedType {
 public:
  explicit SimpleType(TypeClass c) : ConstrainedType(c) {}
};

using BooleanType = SimpleType;
using NullType = SimpleType;
using TeletexStringType = SimpleType;
using VideotexStringType = SimpleType;
using GraphicStringType = SimpleType;
using GeneralStringType = SimpleType;
using UTF8StringType = SimpleType;
using CharacterStringType = SimpleType;
using ObjectDescriptorType = SimpleType;

}  // namespace tessel
