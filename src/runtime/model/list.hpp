// SEQUENCE OF and SET OF descriptors (the common form ListType).
#pragma once

#include "runtime/model/sized.hpp"

namespace tessel {

class ListType : public SizedType {
 public:
  explicit ListType(TypeClass c) : SizedType(c) {}
  std::string ComponentName;
  TypePtr ComponentType;
  void SetComponentName(std::string n) { ComponentName = std::move(n); }
  void SetComponentType(TypePtr t) { ComponentType = std::move(t); }
};

class SequenceOfType : public ListType {
 public:
  SequenceOfType() : ListType(TypeClass::SequenceOf) {}
};
class SetOfType : public ListType {
 public:
  SetOfType() : ListType(TypeClass::SetOf) {}
};

}  // namespace tessel
