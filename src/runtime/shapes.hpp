// Value shapes made at run time from a type descriptor alone, for decoding a
// value when no host target exists (capturing a wrapper's extent, passing an
// open type through another codec, or a host that has no shape of its own).
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "tessel/asn_type.hpp"
#include "tessel/error.hpp"
#include "tessel/value.hpp"

namespace tessel {

class CompositeType;
class ChoiceType;
class ListType;
class TableConstraintOpenType;

// A value together with the arena that owns its shapes. The value must not
// outlive the arena; keeping both in one object makes that hard to get wrong.
struct DynamicValue {
  std::unique_ptr<Shapes> shapes;
  Value value;
};

// Builds the shape of a type. Recursive types are expanded a bounded number
// of times on each path and the total number of structured shapes is capped;
// past either limit a structured type gets the placeholder, an empty
// OctetString, so building always terminates.
class typeGraph {
 public:
  explicit typeGraph(Shapes& arena) : arena_(arena) {}

  // The shape of type; nullptr for a class that has no value shape (the
  // metadata meta-types), an absent descriptor or a broken reference.
  const Shape* build(const AsnType* type);
  const Shape* buildComposite(const CompositeType& type);
  const Shape* buildChoice(const ChoiceType& type);
  const Shape* buildList(const ListType& type);
  const Shape* buildTableOpen(const TableConstraintOpenType& type);

  bool isCyclic(const AsnType* type) const;
  void enter(const AsnType* type) { ++openCount[type]; }
  void leave(const AsnType* type);

  // How many times each composite, choice or list descriptor is being built
  // on the current path.
  std::unordered_map<const AsnType*, std::int64_t> openCount;
  std::int64_t depthLimit = 40;
  // Structured shapes that may still be built.
  std::int64_t budget = 4096;

  // What stands in for a structured type past the limits.
  static const Shape* placeholder() { return shapes::OctetString(); }

 private:
  // Takes one unit of budget and checks for a cycle; false when the
  // placeholder has to be used instead.
  bool admit(const AsnType* type);

  Shapes& arena_;
};

// A new, empty value of the shape of type, with its own arena. Fails for a
// type that has no value shape.
Result<DynamicValue> build(const AsnType* type);
// The zero value of type's dynamic shape.
Result<DynamicValue> newValueOf(const AsnType& type);

}  // namespace tessel
