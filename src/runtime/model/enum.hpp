// ENUMERATED descriptors.
#pragma once

#include "runtime/model/types.hpp"

namespace tessel {

class EnumeratedType : public ConstrainedType {
 public:
  EnumeratedType() : ConstrainedType(TypeClass::Enumerated) {}

  std::vector<NamedNumber> RootEnumeration;
  bool Extensible = false;
  std::vector<NamedNumber> ExtensionEnumeration;
  RangeInfo range;  // over the number of root enumerators

  void SetRootEnumeration(std::vector<NamedNumber> list);
  void SetExtensible(bool on) { Extensible = on; }
  void SetExtensionEnumeration(std::vector<NamedNumber> list) { ExtensionEnumeration = std::move(list); }

  // The position of `number` among the root enumerators followed by the
  // extension enumerators (root first, first equal number); -1 when absent.
  std::int64_t ordinalOf(std::int64_t number) const;
  // The enumerator at a position, or nullptr.
  const NamedNumber* atOrdinal(std::int64_t ordinal) const;

  void updateDerived() override;
};

}  // namespace tessel
