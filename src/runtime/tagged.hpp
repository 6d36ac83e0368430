// IMPLICIT and EXPLICIT tagged types and references to named types.
#pragma once

#include "runtime/types.hpp"

namespace tessel {

class TaggedType : public Descriptor {
 public:
  explicit TaggedType(TypeClass c) : Descriptor(c) {}
  std::int64_t TheTag = 0;  // the tag integer (identifier octets, first lowest)
  TypePtr UnderlyingType;
};

class ImplicitType : public TaggedType {
 public:
  ImplicitType() : TaggedType(TypeClass::Implicit) {}
};
class ExplicitType : public TaggedType {
 public:
  ExplicitType() : TaggedType(TypeClass::Explicit) {}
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
};

// The descriptor behind tags and references: follows UnderlyingType while
// the type is IMPLICIT, EXPLICIT or a reference (nullptr for a broken link).
const AsnType* realType(const AsnType* t);

}  // namespace tessel
