// Table constraints: a field of a class constrained by an object set gets a
// row for each object, and links to the components its @-paths name; once
// every type is final the links get their component indices and the rows
// their selector and fixed values.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "compiler/context.hpp"
#include "compiler/modules.hpp"
#include "compiler/objects.hpp"
#include "runtime/model/descriptors.hpp"

namespace tessel::compiler {

class TypeBuilder;
class ValueBuilder;

struct PendingLink {
  std::shared_ptr<Descriptor> start;
  std::int64_t level = 0;
  std::vector<std::string> names;
  Loc loc;
};
struct PendingTable {
  std::shared_ptr<TableConstraintOpenType> open;
  std::shared_ptr<TableConstraintFixType> fix;
  std::string field;  // the field, or the path of fields (&a.&b), whose settings the rows hold
  Loc loc;
  ClassInfo cls;             // the class of the objects
  std::vector<Obj> objects;  // one per row
  std::vector<PendingLink> links;
};

class TableConstraints : WithContext {
 public:
  TableConstraints(Context& ctx, ObjectResolver& objects, TypeBuilder& types, ValueBuilder& values)
      : WithContext(ctx), objects_(objects), types_(types), values_(values) {}

  // The table constraint c on the type d built from t.
  TypePtr apply(const ModInfo* mod, TypePtr d, const ast::Type& t, const ast::Constraint& c);
  // After linking: the links' component indices, the rows' selector values
  // and the fixed values.
  bool finish();

  const std::vector<PendingTable>& tables() const { return tables_; }

 private:
  ObjectResolver& objects_;
  TypeBuilder& types_;
  ValueBuilder& values_;
  std::vector<PendingTable> tables_;
  std::map<const AsnType*, std::string> fixFields_;  // the class field behind each table-constrained field
};

}  // namespace tessel::compiler
