// The type entries of the project being made: the id and the name of every
// entry, the assignment each comes from, references to them, and the
// listing of what the compiler made.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "compiler/compiler.hpp"
#include "compiler/modules.hpp"
#include "runtime/meta/builders.hpp"

namespace tessel::compiler {

class EntryTable {
 public:
  explicit EntryTable(std::vector<Listed>& listing) : listing_(listing) {}

  // Type entries: every type assignment and value set, in module order.
  void assignTypeIds(const Modules& modules);

  // The entry of a type assignment or value set, if it has one.
  std::optional<std::int64_t> idOf(const Assignment* a) const;
  // The assignments with entries, by id.
  const std::map<std::int64_t, Found>& assigned() const { return byId_; }
  // Whether an id belongs to an assignment or to an instance of a
  // parameterized type; and the one it belongs to.
  bool known(std::int64_t id) const { return byId_.count(id) || instanceEntries_.count(id); }
  Found entry(std::int64_t id) const;

  // A new type id, and its name.
  std::int64_t newId() { return nextTypeId_++; }
  void name(std::int64_t id, std::string name) { entryNames_[id] = std::move(name); }
  const std::string& nameOf(std::int64_t id) const { return entryNames_.at(id); }
  // An entry's name made unique (qualified by its module when it is not).
  std::string uniqueName(const std::string& name, const std::string& module);
  // The name of an entry for an instance of a parameterized type.
  std::string instanceName(const Assignment& a, const ast::Type& t);

  TypePtr ref(std::int64_t id) { return entries_.ref(id, entryNames_.at(id)); }
  // The type of an entry, listed under the module it comes from.
  void add(std::int64_t id, TypePtr d, const std::string& module);
  // The same for an instance of a parameterized type used within itself.
  void addInstance(std::int64_t id, const Found& f, TypePtr d);
  std::vector<TypeEntry> finish() { return entries_.finish(); }

 private:
  std::vector<Listed>& listing_;
  builders::Entries entries_;
  std::map<const Assignment*, std::int64_t> typeIds_;
  std::map<std::int64_t, Found> byId_;
  std::map<std::int64_t, Found> instanceEntries_;
  std::map<std::int64_t, std::string> entryNames_;
  std::set<std::string> usedNames_;
  std::int64_t nextTypeId_ = 1;
};

// The keyword of a built-in type ("" for the others).
const char* keywordOf(TypeClass c);

}  // namespace tessel::compiler
