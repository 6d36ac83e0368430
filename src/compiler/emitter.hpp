// The entries of the project: a type entry for every type assignment and
// value set, and for the type of each value written in place; the checks
// on the finished types (finite values, distinct tags) and their canonical
// order; and the encoded DEFAULT values, values and value sets.
#pragma once

#include <cstdint>
#include <vector>

#include "compiler/compiler.hpp"
#include "compiler/context.hpp"
#include "compiler/modules.hpp"

namespace tessel::compiler {

class EntryTable;
class TypeBuilder;
class ValueBuilder;
class ValueSets;

class EntryEmitter : WithContext {
 public:
  EntryEmitter(Context& ctx, Output& out, Modules& modules, EntryTable& table, TypeBuilder& types,
               ValueBuilder& builder, ValueSets& valueSets)
      : WithContext(ctx), out_(out), modules_(modules), table_(table), types_(types), builder_(builder),
        valueSets_(valueSets) {}

  // ---- emitter.cpp ----
  // The type of every assignment with a type entry.
  bool buildTypes();
  // The type entry of each value's type, and the values to encode.
  bool buildValueTypes();
  bool encodeDefaults();
  bool encodeValues();

  // ---- checks.cpp: on the finished types (out.types) ----
  bool checkFinite();
  bool checkTags();
  void sortCanonically();

 private:
  struct PendingValue {
    std::int64_t vid, tid;
    const ModInfo* mod;
    const Assignment* a;  // a value, or a value set (a.value absent)
  };

  Output& out_;
  Modules& modules_;
  EntryTable& table_;
  TypeBuilder& types_;
  ValueBuilder& builder_;
  ValueSets& valueSets_;
  std::vector<PendingValue> values_;
  std::int64_t nextValueId_ = 1;
};

}  // namespace tessel::compiler
