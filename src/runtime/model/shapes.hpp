// Value shapes made at run time from a type descriptor alone, for decoding a
// value when no host target exists (capturing a wrapper's extent, passing an
// open type through another codec, or a host that has no shape of its own).
//
// Every structured descriptor gets one shape, shared by every place that
// uses the type; a recursive type's shape refers back to itself. A loaded
// project builds the shapes of all its types once (`ProjectShapes`), so that
// values are made without building anything.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "tessel/asn_type.hpp"
#include "tessel/error.hpp"
#include "tessel/value.hpp"

namespace tessel {

class CompositeType;
class ChoiceType;
class ListType;
class TableConstraintOpenType;

// A value together with the arena that owns its shapes (none when the shapes
// belong to a loaded project, which outlives the call that uses the value).
struct DynamicValue {
  std::unique_ptr<Shapes> shapes;
  Value value;
};

// How deeply distinct structured types may nest in one shape; a recursive
// type does not count again, since its shape refers back to itself.
inline constexpr int kMaxShapeDepth = 1000;

// Builds the shapes of types into an arena, one per structured descriptor.
class typeGraph {
 public:
  explicit typeGraph(Shapes& arena) : arena_(arena) {}

  // The shape of type; nullptr for a class that has no value shape (the
  // metadata meta-types), an absent descriptor or a broken reference, and
  // after an error (see error()).
  const Shape* build(const AsnType* type);
  const Shape* buildComposite(const CompositeType& type);
  const Shape* buildChoice(const ChoiceType& type);
  const Shape* buildList(const ListType& type);
  const Shape* buildTableOpen(const TableConstraintOpenType& type);

  // Why the last build returned nullptr for a type that has a shape: its
  // types nest deeper than kMaxShapeDepth.
  const Error& error() const { return error_; }
  // Hands every shape built so far to its descriptor (projectShape), for a
  // loaded project whose arena lives as long as the descriptors.
  void publish();
  // The shape already built for a structured descriptor, or nullptr.
  const Shape* find(const AsnType* type) const {
    auto it = built_.find(type);
    return it == built_.end() ? nullptr : it->second;
  }

 private:
  // Registers the shape of a structured descriptor before its parts are
  // built, so that a recursive reference finds it.
  bool enter(const AsnType& type);
  void leave() { --depth_; }

  Shapes& arena_;
  std::unordered_map<const AsnType*, const Shape*> built_;
  int depth_ = 0;
  std::string path_;  // the nearest named type, for the depth error
  Error error_;
};

// The shapes of a loaded project's types, built once.
class ProjectShapes {
 public:
  // Builds the shape of every type reachable from the given entry types.
  template <class It>
  void buildAll(It first, It last) {
    for (; first != last; ++first) (void)graph_.build(*first);
    graph_.publish();
  }
  // The shape of type when it is one of the project's, else nullptr.
  const Shape* find(const AsnType* type) const;
  Shapes& arena() { return arena_; }
  const Shapes& arena() const { return arena_; }

 private:
  Shapes arena_;
  typeGraph graph_{arena_};
};

// A new, empty value of the shape of type: the project's shape when type
// belongs to a loaded project (and `shared` allows it), else one built now
// with an arena of its own. Fails for a type that has no value shape.
Result<DynamicValue> build(const AsnType* type, bool shared = true);
// The zero value of type's dynamic shape.
Result<DynamicValue> newValueOf(const AsnType& type);

}  // namespace tessel
