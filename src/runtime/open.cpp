// Open types and table-constrained fields: their tags, and what carries the
// contents of a CONTAINING constraint.
#include "runtime/open.hpp"

namespace tessel {

std::int64_t TableConstraintFixType::Tag(const Value& value) const {
  return ActualType ? ActualType->Tag(value) : 0;
}

bool TableConstraintFixType::MatchTag(std::int64_t tag) const {
  return ActualType && ActualType->MatchTag(tag);
}

std::int64_t TableConstraintOpenType::Tag(const Value&) const { return 255; }

bool TableConstraintOpenType::MatchTag(std::int64_t) const { return true; }

std::int64_t TypeConstraintOpenType::Tag(const Value&) const { return 0; }

// Without a ContainingType only tag 0 matches.
bool TypeConstraintOpenType::MatchTag(std::int64_t tag) const {
  return tag == 0 || (ContainingType && ContainingType->MatchTag(tag));
}

// The class test recognizes a BIT STRING descriptor directly. The tag test also accepts a carrier
// of another class, such as a reference, that reports tag 3. It passes an empty Value because
// there is no value to ask about here.
bool TypeConstraintOpenType::IsBitStringContaining() const {
  if (!ContainingType) return false;
  const Descriptor* d = descriptorOf(ContainingType.get());
  if (d && d->Class() == TypeClass::BitString) return true;
  return ContainingType->Tag(Value()) == 3;
}

}  // namespace tessel
