/*
 * Turns source texts into parsed modules, indexes what each one defines and imports, and resolves
 * references through that index. Parsing comes first, then indexing, then lookups: the index holds
 * pointers into modules_, so that vector must not grow once it is built. Failures leave their
 * error in err_ and come back as false or as a Found without an assignment.
 */
#include "compiler/modules.hpp"

#include <algorithm>

#include "compiler/parser.hpp"

namespace tessel::compiler {

// ---- reading and indexing ----

bool Modules::parse(const std::vector<Source>& sources) {
  std::vector<std::vector<Token>> toks;
  std::set<std::string> classes;
  for (const Source& s : sources) {
    std::vector<Notice> notices;
    auto [t, err] = tokenize(s.text, &s.name, &notices);
    if (err) {
      err_ = err;
      return false;
    }
    for (const Notice& n : notices)
      if (!warn(n.loc, n.message)) return false;
    toks.push_back(std::move(t));
  }
  // A class of one file may be named after a class of another (POLICY ::=
  // ATTRIBUTE): the files are read for class names until no more turn up.
  for (std::size_t known = SIZE_MAX; known != classes.size();) {
    // Starting from SIZE_MAX forces a first pass even though the set is empty; the loop ends after
    // a pass that adds nothing.
    known = classes.size();
    for (const auto& t : toks) classNames(t, classes);
  }
  classes_ = classes;
  // The tokens are moved away here, so every pass over them for class names must be done by now.
  for (auto& t : toks) {
    auto [mods, err] = parseTokens(std::move(t), classes);
    if (err) {
      err_ = err;
      return false;
    }
    for (auto& m : mods) modules_.push_back(std::move(m));
  }
  return true;
}

bool Modules::index() {
  for (const ast::Module& m : modules_) {
    if (mods_.count(m.name)) return fail(m.loc, sprintf("module %s is defined twice", m.name));
    ModInfo& info = mods_[m.name];
    modOrder_.push_back(m.name);
    info.m = &m;
    for (const Assignment& a : m.assignments) {
      if (!info.names.emplace(a.name, &a).second)
        return fail(a.loc, sprintf("%s is assigned twice in module %s", a.name, m.name));
    }
  }
  // A second pass, since a module may import from one that comes later in the order.
  for (const std::string& name : modOrder_) {
    ModInfo& info = mods_[name];
    for (const ast::Import& imp : info.m->imports) {
      auto it = mods_.find(imp.module);
      if (it == mods_.end())
        return fail(imp.loc, sprintf("module %s, imported by %s, is not among the modules given", imp.module,
                                     name));
      for (const std::string& s : imp.symbols) {
        // The raw import list is consulted too: a later module that passes on an imported symbol
        // has not had its imported map filled yet.
        if (!it->second.names.count(s) && !it->second.imported.count(s) && !importsSymbol(*it->second.m, s))
          return fail(imp.loc, sprintf("module %s does not define %s", imp.module, s));
        info.imported[s] = imp.module;
      }
    }
  }
  for (const ast::Module& m : modules_)
    for (const Assignment& a : m.assignments)
      if (a.unread) {
        err_ = a.unread;
        return false;
      }
  return true;
}

bool Modules::importsSymbol(const ast::Module& m, const std::string& s) {
  for (const ast::Import& imp : m.imports)
    if (std::find(imp.symbols.begin(), imp.symbols.end(), s) != imp.symbols.end()) return true;
  return false;
}

Found Modules::lookup(const ModInfo* mod, const std::string& module, const std::string& name, const Loc& loc) {
  if (!module.empty()) {
    auto it = mods_.find(module);
    if (it == mods_.end()) return failed<Found>(loc, sprintf("unknown module %s", module));
    mod = &it->second;
  }
  for (int hops = 0; hops < 64; ++hops) {
    // Scopes are searched from the innermost outwards; the loop stops at the real module, the only
    // level whose imports are followed.
    for (; mod->parent; mod = mod->parent) {
      auto a = mod->names.find(name);
      if (a != mod->names.end()) {
        // An actual parameter is read where it was written, not in the scope that binds it, so its
        // own names resolve there.
        auto actual = actualMod_.find(a->second);
        return Found{actual != actualMod_.end() ? actual->second : mod, a->second};
      }
    }
    auto a = mod->names.find(name);
    if (a != mod->names.end()) return Found{mod, a->second};
    auto imp = mod->imported.find(name);
    if (imp == mod->imported.end()) break;
    // Modules that import a name from each other pass index(); the limit of 64 hops turns such a
    // circle into an undefined reference.
    mod = &mods_.at(imp->second);
  }
  return failed<Found>(loc, sprintf("undefined reference %s", name));
}

// The assignment a value reference names; for a parameterized value, in
// a scope that binds its actual parameters.
Found Modules::valueRef(const ModInfo* mod, const ast::Value& v) {
  Found f = lookup(mod, v.module, v.text, v.loc);
  if (!f.a || (f.a->params.empty() && v.params.empty())) return f;
  if (f.a->kind != Assignment::ValueA) return failed<Found>(v.loc, sprintf("%s is not a parameterized value", v.text));
  const ModInfo* scope = bindActuals(mod, f, v.params, v.loc, v.text);
  if (!scope) return Found{};
  f.mod = scope;
  return f;
}

// The type of a type assignment, or of a value set: its type constrained
// by the set.
const TypeP& Modules::typeOf(const Assignment* a) {
  if (a->kind != Assignment::ValueSetA || !a->set) return a->type;
  auto it = setTypes_.find(a);
  if (it != setTypes_.end()) return it->second;
  // The constraint goes on a copy, because the assignment's own type must stay unconstrained.
  auto t = std::make_shared<ast::Type>(*a->type);
  t->constraints.push_back(setConstraint(a));
  return setTypes_[a] = t;
}

const ConstraintP& Modules::setConstraint(const Assignment* a) {
  // The first call fills the empty entry and later ones return the same node; map references stay
  // valid as entries are added.
  ConstraintP& c = setConstraints_[a];
  if (!c) {
    c = std::make_shared<ast::Constraint>();
    c->loc = a->loc;
    c->root = a->set;
    c->ext = a->setExt;
  }
  return c;
}

// A lookup that reports nothing when the name is not found.
Found Modules::findQuietly(const ModInfo* mod, const std::string& module, const std::string& name) {
  // Restoring the saved value also keeps an error that was already pending.
  Error saved = err_;
  Found f = lookup(mod, module, name, Loc{});
  err_ = saved;
  return f;
}

// The text tells nodes apart only while they are alive, as a freed address can be reused.
std::string addr(const void* p) { return std::to_string(reinterpret_cast<std::uintptr_t>(p)); }

}  // namespace tessel::compiler
