// Information object tables and open types: the descriptor classes that
// carry table constraints and contents constraints.
#pragma once

#include "runtime/types.hpp"

namespace tessel {

struct TableConstraintRow {
  std::vector<OctetString> SelectorValues;  // one per link, unaligned-PER encodings
  TypePtr ActualType;
  std::string ObjectName;
  std::optional<OctetString> FixedValue;
};

struct TableLink {
  std::int64_t RelativeLevel = 0;  // 0 innermost stack entry, -1 outermost
  std::vector<std::int64_t> ComponentIndices;
  std::vector<std::int64_t> FieldIndices;
};

class TableConstraintFixType : public Descriptor {
 public:
  TableConstraintFixType() : Descriptor(TypeClass::TableConstraintFix) {}
  TypePtr ActualType;
  std::vector<TableConstraintRow> Rows;
  std::vector<TableLink> Links;

  // Those of ActualType (0 and no match when it is absent).
  std::int64_t Tag(const Value& value) const override;
  bool MatchTag(std::int64_t tag) const override;
};

class TableConstraintOpenType : public Descriptor {
 public:
  TableConstraintOpenType() : Descriptor(TypeClass::TableConstraintOpen) {}
  std::vector<TableConstraintRow> Rows;
  std::vector<TableLink> Links;
  TypePtr ObjectType;
  std::vector<std::int64_t> FieldIndices;
  std::shared_ptr<Value> ObjectSet;  // set by AddTableConstraint

  // An open type has no tag of its own (255) and may start with any tag.
  std::int64_t Tag(const Value& value) const override;
  bool MatchTag(std::int64_t tag) const override;
};

class TypeConstraintOpenType : public Descriptor {
 public:
  TypeConstraintOpenType() : Descriptor(TypeClass::TypeConstraintOpen) {}
  TypePtr ContainingType;
  TypePtr ContainedType;

  // Tag 0; matches 0 and every tag that ContainingType matches.
  std::int64_t Tag(const Value& value) const override;
  bool MatchTag(std::int64_t tag) const override;
  // Whether the contents are carried by a BIT STRING: ContainingType is a
  // BitStringType or its tag is the universal BIT STRING tag 3.
  bool IsBitStringContaining() const;
};

// The metadata pseudo-class of constraints: TypeId 255, tag 0, matches no tag.
class ConstraintType : public Descriptor {
 public:
  ConstraintType() : Descriptor(TypeClass::ConstraintType) {}
};

}  // namespace tessel
