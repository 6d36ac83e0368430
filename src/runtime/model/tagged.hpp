// IMPLICIT and EXPLICIT tagged types and references to named types.
#pragma once

#include "runtime/model/types.hpp"

namespace tessel {

class TaggedType : public Descriptor {
 public:
  explicit TaggedType(TypeClass c) : Descriptor(c) {}
  std::int64_t TheTag = 0;  // the tag integer (identifier octets, first lowest)
  TypePtr UnderlyingType;

  // A tagged value is encoded with TheTag, whatever its underlying type.
  std::int64_t Tag(const Value& value) const override;
};

class ImplicitType : public TaggedType {
 public:
  ImplicitType() : TaggedType(TypeClass::Implicit) {}
  // TheTag in either form: the constructed flag 0x20 is ignored, since the
  // underlying type decides the form.
  bool MatchTag(std::int64_t tag) const override;
};
class ExplicitType : public TaggedType {
 public:
  ExplicitType() : TaggedType(TypeClass::Explicit) {}
  // TheTag exactly.
  bool MatchTag(std::int64_t tag) const override;
};

// A reference to a named type entry. The link does not own its target: the
// loaded project (or whoever built the descriptors) does. `owner` may keep
// that owner alive for references handed out to hosts.
class ReferencedType : public Descriptor {
 public:
  ReferencedType() : Descriptor(TypeClass::Reference) {}
  std::int64_t RefId = 0;
  std::string Name;
  AsnType* UnderlyingType = nullptr;
  std::shared_ptr<const void> owner;

  // Those of the underlying type (0 and no match while the link is unset).
  std::int64_t Tag(const Value& value) const override;
  bool MatchTag(std::int64_t tag) const override;
};

// The descriptor behind tags and references: follows UnderlyingType while
// the type is IMPLICIT, EXPLICIT or a reference (nullptr for a broken link,
// or for a chain of references that never reaches a type of its own).
const AsnType* realTypeChain(const AsnType* t);
inline const AsnType* realType(const AsnType* t) {
  if (!t) return nullptr;
  const Descriptor* d = descriptorOf(t);
  const TypeClass k = d->Class();
  if (k != TypeClass::Implicit && k != TypeClass::Explicit && k != TypeClass::Reference) return t;
  if (d->projectReal) return d->projectReal;
  return realTypeChain(t);
}
// One step of that: the underlying type of an IMPLICIT, EXPLICIT or reference
// type, nullptr for any other.
inline const AsnType* underlyingType(const AsnType* t) {
  switch (descriptorOf(t)->Class()) {
    case TypeClass::Implicit:
    case TypeClass::Explicit: return static_cast<const TaggedType*>(t)->UnderlyingType.get();
    case TypeClass::Reference: return static_cast<const ReferencedType*>(t)->UnderlyingType;
    default: return nullptr;
  }
}

// The underlying type of a tag or reference when it leads to a type of its
// own; nullptr for a missing or broken link.
inline const AsnType* linkedType(const TaggedType& t) {
  return t.UnderlyingType && realType(&t) ? t.UnderlyingType.get() : nullptr;
}
inline const AsnType* linkedType(const ReferencedType& t) {
  return t.UnderlyingType && realType(&t) ? t.UnderlyingType : nullptr;
}
// The error of a tag or reference that leads to no type.
Error unresolvedType(const TaggedType& t);
Error unresolvedType(const ReferencedType& t);
// Codes a value of a tag or reference as its underlying type: step(type)
// with the type the link leads to, or the error of a link that leads nowhere.
template <class Link, class Step>
Error throughLink(const Link& type, Step step) {
  const AsnType* under = linkedType(type);
  if (!under) return unresolvedType(type);
  return step(*under);
}

}  // namespace tessel
