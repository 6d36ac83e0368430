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
};

class TableConstraintOpenType : public Descriptor {
 public:
  TableConstraintOpenType() : Descriptor(TypeClass::TableConstraintOpen) {}
  std::vector<TableConstraintRow> Rows;
  std::vector<TableLink> Links;
  TypePtr ObjectType;
  std::vector<std::int64_t> FieldIndices;
  std::shared_ptr<Value> ObjectSet;  // set by AddTableConstraint
};

class TypeConstraintOpenType : public Descriptor {
 public:
  TypeConstraintOpenType() : Descriptor(TypeClass::TypeConstraintOpen) {}
  TypePtr ContainingType;
  TypePtr ContainedType;
  bool IsBitStringContaining() const;
};

// The metadata pseudo-class of constraints.
class ConstraintType : public Descriptor {
 public:
  ConstraintType() : Descriptor(TypeClass::ConstraintType) {}
};

}  // namespace tessel
