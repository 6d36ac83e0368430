// Parameterized assignments: the scopes in which their dummy parameters
// name the actual parameters of a use, and what an actual parameter stands
// for (instances of a parameterized type are shared by the uses whose
// actual parameters stand for the same).
#include <cctype>

#include "compiler/modules.hpp"
#include "compiler/parser.hpp"

namespace tessel::compiler {

// A scope in which each dummy parameter of the assignment f names its
// actual parameter (written in mod), pushed onto scopes_.
const ModInfo* Modules::bindActuals(const ModInfo* mod, const Found& f, const std::vector<ast::Actual>& actuals,
                                    const Loc& loc, const std::string& name) {
  const Assignment& a = *f.a;
  using R = const ModInfo*;
  if (a.params.size() != actuals.size())
    return failed<R>(loc, sprintf("%s takes %d parameters, not %d", name, a.params.size(), actuals.size()));
  ModInfo& scope = scopes_.emplace_back();
  scope.m = f.mod->m;
  scope.parent = f.mod;
  for (std::size_t i = 0; i < a.params.size(); ++i) {
    const ast::Param& p = a.params[i];
    const ast::Actual& act = actuals[i];
    Assignment& bound = bound_.emplace_back();
    bound.name = p.name;
    bound.loc = act.loc;
    const bool upper = std::isupper(static_cast<unsigned char>(p.name[0])) != 0;
    const bool classGoverned = p.governor && governedByClass(scope, *p.governor);
    const bool plainRef = act.type && act.type->kind == ast::Type::Ref && act.type->params.empty() &&
                          act.type->constraints.empty();
    if (!p.governor && plainRef && namesClass(mod, act.type->module, act.type->name)) {
      // A class (AlgorithmIdentifier{ALGORITHM-TYPE, ALGORITHM-TYPE:Set}):
      // the dummy stands for the class the actual names.
      bound.kind = Assignment::ClassA;
      bound.alias = act.type->name;
    } else if (!p.governor) {
      // A type (obj.&Type reads as a value until its parameter says otherwise).
      ast::TypeP type = act.type;
      if (!type && act.value && act.value->kind == ast::Value::Null) {
        // NULL reads as a value until its parameter says otherwise.
        type = std::make_shared<ast::Type>();
        type->loc = act.value->loc;
        type->cls = TypeClass::Null;
      } else if (!type && act.value && act.value->kind == ast::Value::FieldRef) {
        type = std::make_shared<ast::Type>();
        type->kind = ast::Type::ClassField;
        type->loc = act.value->loc;
        type->module = act.value->module;
        type->name = act.value->text;
        type->fields = act.value->fields;
      }
      if (!type) return failed<R>(loc, sprintf("parameter %s of %s needs a type", p.name, name));
      bound.kind = Assignment::TypeA;
      bound.type = type;
    } else if (classGoverned && upper) {
      // An object set: in braces, or by name.
      bound.kind = Assignment::ObjectA;
      bound.type = p.governor;
      if (!act.braced.empty()) {
        bound.body.assign(act.braced.begin() + 1, act.braced.end() - 1);
      } else if (act.type && act.type->kind == ast::Type::Ref) {
        Token ref;
        ref.kind = Tok::Upper;
        ref.text = act.type->name;
        ref.loc = act.type->loc;
        bound.body.push_back(ref);
      } else {
        return failed<R>(loc, sprintf("parameter %s of %s needs an object set", p.name, name));
      }
    } else if (!upper) {
      // A value (or an object, kept as a reference).
      bound.kind = classGoverned ? Assignment::ObjectA : Assignment::ValueA;
      bound.type = p.governor;
      if (classGoverned && act.braced.size() >= 2) {
        // An object written in place.
        bound.body.assign(act.braced.begin() + 1, act.braced.end() - 1);
      } else if (act.value) {
        bound.value = act.value;
      } else if (!act.braced.empty()) {
        std::size_t pos = 0;
        auto [v, err] = parseValueAt(act.braced, pos, classes_);
        if (err) return err_ ? nullptr : (err_ = err, nullptr);
        bound.value = v;
      } else {
        return failed<R>(loc, sprintf("parameter %s of %s needs a value", p.name, name));
      }
      if (classGoverned && bound.value && bound.value->kind != ast::Value::Ref)
        return failed<R>(loc, sprintf("parameter %s of %s needs an object", p.name, name));
    } else {
      // A value set: its elements in braces.
      if (act.braced.empty())
        return failed<R>(loc, sprintf("parameter %s of %s needs a value set in braces", p.name, name));
      std::vector<Token> toks = act.braced;
      Token end;
      end.kind = Tok::End;
      end.loc = toks.back().loc;
      toks.push_back(end);
      std::size_t pos = 0;
      auto [set, err] = parseValueSetAt(toks, pos, classes_, bound.setExt);
      if (err) return err_ ? nullptr : (err_ = err, nullptr);
      bound.kind = Assignment::ValueSetA;
      bound.type = p.governor;
      bound.set = set;
    }
    actualMod_[&bound] = mod;
    if (p.governor) governorScope_[&bound] = &scope;
    scope.names[p.name] = &bound;
  }
  return &scope;
}

// Whether a name written in mod stands for a class: one the sources
// assign, or a dummy parameter that stands for one.
bool Modules::namesClass(const ModInfo* mod, const std::string& module, const std::string& name) {
  if (module.empty() && (name == "TYPE-IDENTIFIER" || name == "ABSTRACT-SYNTAX")) return true;
  const Found f = findQuietly(mod, module, name);
  return f.a ? f.a->kind == Assignment::ClassA : classes_.count(name) != 0;
}

// Whether a dummy parameter's governor is a class (also one that an earlier
// dummy parameter of the same assignment stands for): the parameter is then
// an object or an object set.
bool Modules::governedByClass(const ModInfo& scope, const ast::Type& governor) {
  if (governor.kind != ast::Type::Ref) return false;
  if (governor.module.empty()) {
    auto dummy = scope.names.find(governor.name);
    if (dummy != scope.names.end()) return dummy->second->kind == Assignment::ClassA;
  }
  return classes_.count(governor.name) != 0;
}

// The actual parameters of a parameterized object or object set, as
// tokens (each without the commas between them): a scope in which every
// dummy parameter names its actual one, pushed onto scopes_.
const ModInfo* Modules::bindTokens(const ModInfo* mod, const Found& f, const std::vector<std::vector<Token>>* actuals,
                                   const Loc& loc) {
  const Assignment& a = *f.a;
  using R = const ModInfo*;
  const std::size_t given = actuals ? actuals->size() : 0;
  if (a.params.size() != given)
    return failed<R>(loc, sprintf("%s takes %d parameters, not %d", a.name, a.params.size(), given));
  ModInfo& scope = scopes_.emplace_back();
  scope.m = f.mod->m;
  scope.parent = f.mod;
  for (std::size_t i = 0; i < given; ++i) {
    const ast::Param& p = a.params[i];
    const std::vector<Token>& act = (*actuals)[i];
    if (act.empty()) return failed<R>(loc, sprintf("parameter %s of %s is empty", p.name, a.name));
    Assignment& bound = bound_.emplace_back();
    bound.name = p.name;
    bound.loc = act.front().loc;
    const bool upper = std::isupper(static_cast<unsigned char>(p.name[0])) != 0;
    const bool classGoverned = p.governor && governedByClass(scope, *p.governor);
    std::vector<Token> toks = act;
    Token end;
    end.kind = Tok::End;
    end.loc = act.back().loc;
    toks.push_back(end);
    std::size_t pos = 0;
    const bool braced = act.front().punct('{') && act.back().punct('}');
    if (!p.governor && act.size() == 1 && act[0].kind == Tok::Upper && namesClass(mod, "", act[0].text)) {
      bound.kind = Assignment::ClassA;
      bound.alias = act[0].text;
    } else if (classGoverned) {
      bound.kind = Assignment::ObjectA;
      bound.type = p.governor;
      if (braced) {
        bound.body.assign(act.begin() + 1, act.end() - 1);
      } else if (upper) {
        bound.body = act;
      } else {
        auto [v, err] = parseValueAt(toks, pos, classes_);
        if (err) return err_ ? nullptr : (err_ = err, nullptr);
        bound.value = v;
      }
    } else if (!p.governor) {
      bound.kind = Assignment::TypeA;
      auto [t, err] = parseTypeAt(toks, pos, classes_);
      if (err) return err_ ? nullptr : (err_ = err, nullptr);
      bound.type = t;
    } else if (!upper) {
      bound.kind = Assignment::ValueA;
      bound.type = p.governor;
      auto [v, err] = parseValueAt(toks, pos, classes_);
      if (err) return err_ ? nullptr : (err_ = err, nullptr);
      bound.value = v;
    } else {
      return failed<R>(bound.loc, sprintf("value set parameter %s of %s is not supported", p.name, a.name));
    }
    actualMod_[&bound] = mod;
    if (p.governor) governorScope_[&bound] = &scope;
    scope.names[p.name] = &bound;
  }
  return &scope;
}

// What an actual parameter written in mod stands for, as a key: the
// assignment it names, or the place it was written and the scope it is
// read in (a dummy parameter followed to its own actual one).
std::string Modules::actualKey(const ModInfo* mod, const ast::Actual& act, int depth) {
  auto place = [&](const void* node) { return addr(node) + "@" + addr(mod); };
  if (depth > 64) return place(&act);
  std::string name, module;
  bool plain = false;
  if (act.type && act.type->kind == ast::Type::Ref && act.type->params.empty() && act.type->constraints.empty()) {
    name = act.type->name;
    module = act.type->module;
    plain = true;
  } else if (act.value && act.value->kind == ast::Value::Ref && act.value->params.empty()) {
    name = act.value->text;
    module = act.value->module;
    plain = true;
  }
  if (!plain) {
    if (act.type) return place(act.type.get());
    if (act.value) return place(act.value.get());
    std::string k = "{";
    for (const Token& tok : act.braced) k += " " + tok.text;
    return k + "}" + place(nullptr);
  }
  Found f = findQuietly(mod, module, name);
  if (!f.a) return place(act.type ? static_cast<const void*>(act.type.get()) : act.value.get());
  if (!actualMod_.count(f.a)) return addr(f.a);
  // A dummy parameter: the actual parameter it is bound to.
  const Assignment& b = *f.a;
  ast::Actual inner;
  if (b.kind == Assignment::TypeA) {
    inner.type = b.type;
  } else if (b.kind == Assignment::ValueA) {
    inner.value = b.value;
  } else if (b.kind == Assignment::ClassA) {
    const Found c = findQuietly(f.mod, "", b.alias);
    return c.a ? addr(c.a) : b.alias;
  } else {
    return addr(f.a);
  }
  return actualKey(f.mod, inner, depth + 1);
}

}  // namespace tessel::compiler
