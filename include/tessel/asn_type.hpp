// Type descriptors and loaded projects as a host sees them.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tessel/entries.hpp"
#include "tessel/error.hpp"
#include "tessel/type_class.hpp"
#include "tessel/value.hpp"

namespace tessel {

// A type descriptor. The library implements one class per ASN.1 type kind.
class AsnType {
 public:
  virtual ~AsnType() = default;
  // Whether a BER tag read from an encoding can start a value of this type.
  virtual bool MatchTag(std::int64_t tag) const = 0;
  // The BER tag of a value of this type (it depends on the value only for CHOICE).
  virtual std::int64_t Tag(const Value& value) const = 0;
  // The descriptor's class number: a TypeClass (tessel/type_class.hpp).
  virtual std::uint8_t TypeId() const = 0;
  // The display name ("BOOLEAN", "INTEGER(0...255)", ...); empty for classes without one.
  virtual std::string String() const = 0;
  // The name of the descriptor's class ("IntegerType", "SequenceType", ...).
  virtual const char* ClassName() const = 0;
};

// A fault raised by the project lookups, which have no error result.
class Fault : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A value together with the shapes it was built from, which it keeps alive.
// A value made by a project (NewValue) has an arena of its own: its nodes,
// and the nodes a decoder adds to it, come from the arena, which ends with
// it. Moving the OwnedValue keeps the tree as it is; moving or copying
// `value` (or a part of it) elsewhere copies the nodes out of the arena. As
// with any value, one thread at a time may change it.
struct OwnedValue {
  std::shared_ptr<Shapes> shapes;
  std::unique_ptr<detail::NodeArena> arena;  // declared before value: ends after it
  Value value;

  OwnedValue() = default;
  OwnedValue(std::shared_ptr<Shapes> s, Value v) : shapes(std::move(s)), value(std::move(v)) {}
  OwnedValue(OwnedValue&& o) noexcept : shapes(std::move(o.shapes)), arena(std::move(o.arena)) {
    value.adopt(std::move(o.value));
  }
  // The nodes end in the library, which made them; the arena, emptied, then
  // waits with the shapes for the next value.
  ~OwnedValue() {
    if (arena) arena.release()->Retire(value, shapes ? &shapes->Spare() : nullptr);
  }
  // A copy has an arena of its own when the original has one.
  OwnedValue(const OwnedValue& o) : shapes(o.shapes), arena(o.arena ? o.arena->Fresh() : nullptr) {
    value.adopt(Value(o.value, arena.get()));
  }
  OwnedValue& operator=(const OwnedValue& o) {
    if (this != &o) *this = OwnedValue(o);
    return *this;
  }
  OwnedValue& operator=(OwnedValue&& o) noexcept {
    if (this != &o) {
      value = Value();  // the old nodes go before their arena
      arena = std::move(o.arena);
      shapes = std::move(o.shapes);
      value.adopt(std::move(o.value));
    }
    return *this;
  }

  // The zero value of `shape` in an arena of its own: the one that waits
  // with the shapes, or a new one. Only the library makes arenas, and it
  // alone defines this; a host gets such values from AsnModule::NewValue.
  static OwnedValue InArena(std::shared_ptr<Shapes> s, const Shape* shape);
};

// How the objects of a host object set are laid out, for open types whose
// actual type the host's objects decide. Each object is a record of the
// information object class; paths are field indices (an index into a list
// where the class field is a list).
struct ObjectSetLayout {
  // The class as a SEQUENCE of its fields (tags and references allowed).
  // When absent, paths are followed along the objects' own record fields.
  std::shared_ptr<AsnType> ObjectType;
  // Path in an object to the field that holds the actual type (a value of
  // shape tessel.AsnType).
  std::vector<std::int64_t> TypeField;
  // For each link of the open type, in link order: the path in an object to
  // the field compared with the component the link refers to.
  std::vector<std::vector<std::int64_t>> LinkFields;
};

// A loaded project.
class AsnModule {
 public:
  virtual ~AsnModule() = default;
  // Attaches a host collection of information objects to every open type
  // reachable from type `id`.
  virtual void AddTableConstraint(std::int64_t id, const Value& objectSet) = 0;
  // Attaches a host object set together with the layout that lets the
  // library read the actual type and the compared fields out of each object.
  // A later call replaces what an earlier one attached.
  virtual void AddObjectSet(std::int64_t id, const Value& objectSet, const ObjectSetLayout& layout) {
    (void)layout;
    AddTableConstraint(id, objectSet);
  }
  // A new reference to the descriptor of type entry `id`, or null.
  virtual std::shared_ptr<AsnType> GetType(std::int64_t id) const = 0;
  // Decodes stored value `id` into target; raises Fault on failure.
  virtual void GetValue(std::int64_t id, Value& target) const = 0;
  // Decodes stored value set `id` into the list target; raises Fault on failure.
  virtual void GetValueSet(std::int64_t id, Value& target) const = 0;
  // A zero value whose shape fits `type` (records, choices and lists as the
  // library builds them for any type), so that a host can decode a value
  // without declaring its shapes. Empty (an invalid value) when unsupported.
  virtual OwnedValue NewValue(const AsnType& type) const {
    (void)type;
    return {};
  }
  // The type entries, by id, each with a description of its type (references
  // to other entries by id and name), without the meta-type at id 0.
  virtual std::vector<TypeEntryInfo> TypeEntries() const { return {}; }
  // The value and value-set entries, by id.
  virtual std::vector<ValueEntryInfo> ValueEntries() const { return {}; }
};

}  // namespace tessel
