// The compiler's passes, in order, over its parts: the modules read and
// indexed, a type entry for every type assignment, the types checked and
// put in canonical order, then the tables, DEFAULT values and values
// encoded. docs/compiler.md tells which file holds which part.
#include "compiler/compiler.hpp"

#include "compiler/constraints.hpp"
#include "compiler/context.hpp"
#include "compiler/emitter.hpp"
#include "compiler/entry_table.hpp"
#include "compiler/modules.hpp"
#include "compiler/objects.hpp"
#include "compiler/tables.hpp"
#include "compiler/types.hpp"
#include "compiler/value_builder.hpp"
#include "compiler/value_reader.hpp"
#include "compiler/value_sets.hpp"
#include "runtime/dispatch/dispatch.hpp"

namespace tessel::compiler {

namespace {

class Compiler {
 public:
  explicit Compiler(const Options& options) { ctx_.strict = options.strict; }

  Result<Output> run(const std::vector<Source>& sources) {
    if (!modules_.parse(sources) || !modules_.index()) return {{}, ctx_.err};
    table_.assignTypeIds(modules_);
    if (!emitter_.buildTypes() || !emitter_.buildValueTypes()) return {{}, ctx_.err};
    out_.types = table_.finish();
    if (!emitter_.checkFinite() || !emitter_.checkTags()) return {{}, ctx_.err};
    emitter_.sortCanonically();
    if (!tables_.finish() || !emitter_.encodeDefaults() || !emitter_.encodeValues()) return {{}, ctx_.err};
    out_.warnings = std::move(ctx_.warnings);
    return {std::move(out_), {}};
  }

 private:
  // The parts refer to one another (a type's constraint names values, a
  // value's type may be an instance, ...): each holds the others it uses by
  // reference, none used before all are made.
  Context ctx_;
  Output out_;
  Modules modules_{ctx_};
  EntryTable table_{out_.listing};
  ObjectResolver objects_{ctx_, modules_};
  ValueReader reader_{ctx_, modules_, objects_};
  TypeBuilder types_{ctx_, modules_, table_, reader_, constraints_, objects_, tables_};
  ConstraintEvaluator constraints_{ctx_, reader_, objects_, types_};
  TableConstraints tables_{ctx_, objects_, types_, values_};
  ValueBuilder values_{ctx_, modules_, reader_, tables_};
  ValueSets valueSets_{ctx_, modules_, reader_, objects_, values_};
  EntryEmitter emitter_{ctx_, out_, modules_, table_, types_, values_, valueSets_};
};

}  // namespace

Result<Output> compile(const std::vector<Source>& sources, const Options& options) {
  return Compiler(options).run(sources);
}

Result<OctetString> compileToMetadata(const std::vector<Source>& sources, const Options& options) {
  auto [out, err] = compile(sources, options);
  if (err) return {{}, err};
  return writeMetadata(out.types, out.values);
}

}  // namespace tessel::compiler
