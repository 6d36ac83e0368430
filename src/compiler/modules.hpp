// The modules given, read and indexed: what each defines and imports, name
// lookup across them, and the scopes in which the dummy parameters of a
// parameterized assignment name their actual parameters.
#pragma once

#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "compiler/compiler.hpp"
#include "compiler/context.hpp"

namespace tessel::compiler {

struct ModInfo {
  const ast::Module* m = nullptr;
  std::map<std::string, const Assignment*> names;
  std::map<std::string, std::string> imported;  // symbol -> module
  // An instance of a parameterized assignment: its parameters in `names`,
  // everything else as in the module of the assignment.
  const ModInfo* parent = nullptr;
};

// An assignment and the module (or scope) it is read in.
struct Found {
  const ModInfo* mod = nullptr;
  const Assignment* a = nullptr;
};

class Modules : WithContext {
 public:
  explicit Modules(Context& ctx) : WithContext(ctx) {}

  // Reads every source (the names of the classes of all of them first).
  bool parse(const std::vector<Source>& sources);
  // Indexes the modules read: each once, each name once in its module,
  // every import defined where it is imported from.
  bool index();

  // The names of the modules in the order given, and a module by name.
  const std::vector<std::string>& order() const { return modOrder_; }
  const ModInfo& module(const std::string& name) const { return mods_.at(name); }
  // The names of the information object classes of all the sources.
  const std::set<std::string>& classes() const { return classes_; }

  Found lookup(const ModInfo* mod, const std::string& module, const std::string& name, const Loc& loc);
  // A lookup that reports nothing when the name is not found.
  Found findQuietly(const ModInfo* mod, const std::string& module, const std::string& name);
  Found valueRef(const ModInfo* mod, const ast::Value& v);
  const TypeP& typeOf(const Assignment* a);

  // ---- dummy and actual parameters (parameters.cpp) ----

  // Whether an assignment binds a dummy parameter to its actual one.
  bool isActual(const Assignment* a) const { return actualMod_.count(a) != 0; }
  // Where the governor of a dummy parameter bound so is read: the scope of
  // the parameterized assignment, whose dummy parameters it may name (its
  // actual value or value set is read where it was written).
  const ModInfo* governorScope(const Assignment* a) const {
    auto it = governorScope_.find(a);
    return it != governorScope_.end() ? it->second : nullptr;
  }
  // The constraint that a value set's elements make of its type.
  const ConstraintP& setConstraint(const Assignment* a);
  const ModInfo* bindActuals(const ModInfo* mod, const Found& f, const std::vector<ast::Actual>& actuals,
                             const Loc& loc, const std::string& name);
  const ModInfo* bindTokens(const ModInfo* mod, const Found& f, const std::vector<std::vector<Token>>* actuals,
                            const Loc& loc);
  std::string actualKey(const ModInfo* mod, const ast::Actual& act, int depth);
  bool namesClass(const ModInfo* mod, const std::string& module, const std::string& name);

 private:
  static bool importsSymbol(const ast::Module& m, const std::string& s);
  bool governedByClass(const ModInfo& scope, const ast::Type& governor);

  std::vector<ast::Module> modules_;
  std::map<std::string, ModInfo> mods_;
  std::vector<std::string> modOrder_;
  std::set<std::string> classes_;
  std::map<const Assignment*, TypeP> setTypes_;  // the type of a value set: its type constrained by the set
  // Instances of parameterized assignments: their scopes, the assignments
  // that bind the dummy parameters, and the module each actual was written in.
  std::deque<ModInfo> scopes_;
  std::deque<Assignment> bound_;
  std::map<const Assignment*, const ModInfo*> actualMod_;
  std::map<const Assignment*, const ModInfo*> governorScope_;
  std::map<const Assignment*, ConstraintP> setConstraints_;
};

// A pointer as text, for keys that tell nodes apart.
std::string addr(const void* p);

}  // namespace tessel::compiler
