// Values as the metadata holds them: a value of the syntax tree filled into
// a run-time value of its type, and encoded in unaligned PER.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "compiler/context.hpp"
#include "compiler/modules.hpp"
#include "runtime/model/descriptors.hpp"

namespace tessel::compiler {

class ValueReader;
class TableConstraints;

class ValueBuilder : WithContext {
 public:
  ValueBuilder(Context& ctx, Modules& modules, ValueReader& reader, TableConstraints& tables)
      : WithContext(ctx), modules_(modules), reader_(reader), tables_(tables) {}

  bool fill(const ModInfo* mod, Value& target, const AsnType* type, ValueP v);
  // The unaligned-PER encoding of a value; `what` names it in a failure of
  // the encoder (a value outside its type's constraints, for example).
  Result<OctetString> encode(const ModInfo* mod, const AsnType& type, const ValueP& v, const std::string& what);

 private:
  bool sameType(const ModInfo* ma, const ast::Type& a, const ModInfo* mb, const ast::Type& b, int depth = 0);
  bool fillOpen(const ModInfo* mod, Value& x, const TableConstraintOpenType& t, const ValueP& v);
  std::optional<std::size_t> rowBySelectors(const Value& record, const CompositeType& c,
                                            const TableConstraintOpenType& open);
  bool fillComposite(const ModInfo* mod, Value& x, const CompositeType& c, const ValueP& v);
  bool fillReal(const ModInfo* mod, Value& x, const ValueP& v);
  bool fillBits(Value& x, const BitStringType& t, const ValueP& v);
  std::optional<OctetString> octets(const ValueP& v);
  bool oidArcs(const ModInfo* mod, const ValueP& v, std::vector<std::uint64_t>& arcs, bool absolute, int depth);

  Modules& modules_;
  ValueReader& reader_;
  TableConstraints& tables_;
};

}  // namespace tessel::compiler
