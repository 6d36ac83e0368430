// Tagged types and references: their tags, and the descriptor behind them.
#include "runtime/model/tagged.hpp"

#include "runtime/base/format.hpp"

namespace tessel {

std::int64_t TaggedType::Tag(const Value&) const { return TheTag; }

bool ImplicitType::MatchTag(std::int64_t tag) const {
  return (tag & ~TAG_CONSTRUCTED) == (TheTag & ~TAG_CONSTRUCTED);
}

bool ExplicitType::MatchTag(std::int64_t tag) const { return tag == TheTag; }

std::int64_t ReferencedType::Tag(const Value& value) const {
  return UnderlyingType ? UnderlyingType->Tag(value) : 0;
}

bool ReferencedType::MatchTag(std::int64_t tag) const {
  return UnderlyingType && UnderlyingType->MatchTag(tag);
}

const AsnType* realTypeChain(const AsnType* t) {
  // Valid types reach a type of their own within a few steps; the bound only
  // stops a cycle of references in broken metadata.
  for (int steps = 0; t && steps < 4096; ++steps) {
    const Descriptor* d = descriptorOf(t);
    if (!d) return t;
    switch (d->Class()) {
      case TypeClass::Implicit:
      case TypeClass::Explicit:
        t = static_cast<const TaggedType*>(d)->UnderlyingType.get();
        break;
      case TypeClass::Reference:
        t = static_cast<const ReferencedType*>(d)->UnderlyingType;
        break;
      default:
        return t;
    }
  }
  return nullptr;
}

Error unresolvedType(const TaggedType& t) {
  return errorf("%s with tag %d has no underlying type", t.ClassName(), t.TheTag);
}

Error unresolvedType(const ReferencedType& t) {
  return errorf("reference %q (type id %d) is not linked to a type", t.Name, t.RefId);
}

}  // namespace tessel
