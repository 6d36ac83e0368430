// Loaded projects: metadata octets in, type and value entries by id out; and
// the other direction, metadata octets written from entries held as descriptors.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "runtime/model/coding.hpp"
#include "runtime/model/shapes.hpp"
#include "runtime/model/types.hpp"
#include "tessel/asn_type.hpp"
#include "tessel/error.hpp"

namespace tessel {

// A type entry: a named type description.
struct TypeEntry {
  std::int64_t Id = 0;
  std::string Name;
  TypePtr Type;
};

// A value or value-set entry: the value in unaligned PER as a value of the
// type with id Tid (a value set as a SEQUENCE OF that type).
struct ValueEntry {
  std::int64_t Tid = 0;
  std::int64_t Vid = 0;
  OctetString Octets;
};

class CompositeType;

// A loaded project: its type entries (id 0 holds the meta-type) and value
// entries by id. Held by shared_ptr: the references GetType hands out keep
// it alive.
class AsnProjectImpl : public AsnModule, public std::enable_shared_from_this<AsnProjectImpl> {
 public:
  // Stored values are decoded through coding.
  explicit AsnProjectImpl(const Coding& coding) : coding_(coding) {}

  std::map<std::int64_t, std::shared_ptr<TypeEntry>> types;
  std::map<std::int64_t, std::shared_ptr<ValueEntry>> values;

  void AddTableConstraint(std::int64_t id, const Value& objectSet) override;
  void AddObjectSet(std::int64_t id, const Value& objectSet, const ObjectSetLayout& layout) override;
  std::shared_ptr<AsnType> GetType(std::int64_t id) const override;
  void GetValue(std::int64_t id, Value& target) const override;
  void GetValueSet(std::int64_t id, Value& target) const override;
  OwnedValue NewValue(const AsnType& type) const override;
  std::vector<TypeEntryInfo> TypeEntries() const override;
  std::vector<ValueEntryInfo> ValueEntries() const override;

  // Stores the object set into every open type reachable from type through
  // tags, references and the components of SEQUENCE and SET types.
  void AddTypeTableConstraint(const AsnType* type, const Value& objectSet);
  void AddCompositeTypeTableConstraint(const CompositeType& composite, const Value& objectSet);
  // The same with the layout of the objects (see ObjectSetLayout).
  void AddTypeObjectSet(const AsnType* type, const Value& objectSet, const ObjectSetLayout& layout);

  // Resolves the references reachable from type against the type entries
  // and returns type. A reference to an id without an entry raises Fault.
  // `visited` holds the descriptors already linked; `where` names type in
  // the trace of a fault.
  const AsnType* linkTypeHierarchy(const AsnType* type, std::unordered_set<const AsnType*>& visited,
                                   const std::string& where = "type") const;
  // Links the descriptors that a decoded value of type carries.
  void linkTypeHierarchyOfValue(const Value& value, const AsnType* type,
                                std::unordered_set<const AsnType*>& visited) const;

 // The shapes of the types, built once the types are linked.
  ProjectShapes shapes;

 private:
  void addTableConstraint(const AsnType* type, const std::shared_ptr<Value>& objectSet,
                          const ObjectSetLayout* layout, std::unordered_set<const AsnType*>& visited);
  void decodeStored(std::int64_t id, Value& target, bool asSet) const;
  const Coding& coding_;
};

// Decodes project metadata through coding and links its type references.
// Any fault while loading becomes the error "invalid metadata: ...".
Result<std::shared_ptr<AsnModule>> loadProject(const std::uint8_t* octets, std::size_t size, const Coding& coding);

// Writes the metadata octets of the given entries (unaligned PER of the
// meta-schema) through coding. ReferencedType descriptors are written by
// RefId and name.
Result<OctetString> writeProject(const std::vector<TypeEntry>& types, const std::vector<ValueEntry>& values,
                                 const Coding& coding);

}  // namespace tessel
