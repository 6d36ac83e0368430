// ENUMERATED descriptors: the range fields over the root enumerators and the
// positions of enumerators.
#include "runtime/model/enum.hpp"

namespace tessel {

void EnumeratedType::SetRootEnumeration(std::vector<NamedNumber> list) {
  RootEnumeration = std::move(list);
  updateDerived();
}

void EnumeratedType::updateDerived() {
  // Without root enumerators there is no range to describe.
  range = RootEnumeration.empty() ? RangeInfo{} : rangeOf(RootEnumeration.size() - 1);
}

std::int64_t EnumeratedType::ordinalOf(std::int64_t number) const {
  std::int64_t k = 0;
  for (const NamedNumber& nn : RootEnumeration) {
    if (nn.Number == number) return k;
    ++k;
  }
  for (const NamedNumber& nn : ExtensionEnumeration) {
    if (nn.Number == number) return k;
    ++k;
  }
  return -1;
}

const NamedNumber* EnumeratedType::atOrdinal(std::int64_t ordinal) const {
  if (ordinal < 0) return nullptr;
  auto k = static_cast<std::size_t>(ordinal);
  if (k < RootEnumeration.size()) return &RootEnumeration[k];
  k -= RootEnumeration.size();
  return k < ExtensionEnumeration.size() ? &ExtensionEnumeration[k] : nullptr;
}

}  // namespace tessel
