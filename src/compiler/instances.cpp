// The types the compiler makes from others: instances of parameterized
// types, the associated types of EXTERNAL, EMBEDDED PDV and the time types,
// and INSTANCE OF.
#include <map>

#include "compiler/entry_table.hpp"
#include "compiler/parser.hpp"
#include "compiler/types.hpp"
#include "runtime/meta/builders.hpp"

namespace tessel::compiler {

namespace {

// The types that encode EXTERNAL, EMBEDDED PDV and the time types, as a
// module of their own (tags written out, so that the tag default of the
// module that uses them does not matter). EXTERNAL takes the form its
// encodings use; EMBEDDED PDV its associated type without the
// data-value-descriptor, which that type's constraint forbids; a time
// type is kept as its character form under its own universal tag.
constexpr const char* kAssociated = R"(Associated DEFINITIONS EXPLICIT TAGS ::= BEGIN
External ::= [UNIVERSAL 8] IMPLICIT SEQUENCE {
  direct-reference OBJECT IDENTIFIER OPTIONAL,
  indirect-reference INTEGER OPTIONAL,
  data-value-descriptor ObjectDescriptor OPTIONAL,
  encoding CHOICE {
    single-ASN1-type [0] EXPLICIT ABSTRACT-SYNTAX.&Type,
    octet-aligned [1] IMPLICIT OCTET STRING,
    arbitrary [2] IMPLICIT BIT STRING } }
EmbeddedPdv ::= [UNIVERSAL 11] IMPLICIT SEQUENCE {
  identification [0] EXPLICIT CHOICE {
    syntaxes [0] IMPLICIT SEQUENCE {
      abstract [0] IMPLICIT OBJECT IDENTIFIER,
      transfer [1] IMPLICIT OBJECT IDENTIFIER },
    syntax [1] IMPLICIT OBJECT IDENTIFIER,
    presentation-context-id [2] IMPLICIT INTEGER,
    context-negotiation [3] IMPLICIT SEQUENCE {
      presentation-context-id [0] IMPLICIT INTEGER,
      transfer-syntax [1] IMPLICIT OBJECT IDENTIFIER },
    transfer-syntax [4] IMPLICIT OBJECT IDENTIFIER,
    fixed [5] IMPLICIT NULL },
  data-value [2] IMPLICIT OCTET STRING }
Time ::= [UNIVERSAL 14] IMPLICIT VisibleString
Date ::= [UNIVERSAL 31] IMPLICIT VisibleString
TimeOfDay ::= [UNIVERSAL 32] IMPLICIT VisibleString
DateTime ::= [UNIVERSAL 33] IMPLICIT VisibleString
Duration ::= [UNIVERSAL 34] IMPLICIT VisibleString
END
)";

}  // namespace

TypePtr TypeBuilder::buildAssociated(const ModInfo* mod, const ast::Type& t) {
  if (t.name == "INSTANCE OF") return buildInstanceOf(mod, t, nullptr);
  static const std::map<std::string, std::string> names = {
      {"EXTERNAL", "External"}, {"EMBEDDED PDV", "EmbeddedPdv"}, {"TIME", "Time"},         {"DATE", "Date"},
      {"TIME-OF-DAY", "TimeOfDay"}, {"DATE-TIME", "DateTime"}, {"DURATION", "Duration"}};
  auto name = names.find(t.name);
  if (name == names.end()) return failed<TypePtr>(t.loc, sprintf("unknown type %s", t.name));
  if (!associatedMod_.m) {
    auto [mods, err] = parseModules(kAssociated, &ctx_.builtinFile);
    if (err || mods.size() != 1) return failed<TypePtr>(t.loc, "the built-in associated types do not read");
    associated_ = std::move(mods.front());
    associatedMod_.m = &associated_;
    for (const Assignment& a : associated_.assignments) associatedMod_.names[a.name] = &a;
  }
  return buildDetached(&associatedMod_, *associatedMod_.names.at(name->second)->type);
}

// INSTANCE OF C, with the object set of its constraint when it has one:
// [UNIVERSAL 8] IMPLICIT SEQUENCE { type-id C.&id, value [0] C.&Type },
// the set constraining type-id and, through it, value.
TypePtr TypeBuilder::buildInstanceOf(const ModInfo* mod, const ast::Type& t, const ast::Constraint* table) {
  auto field = [&](const char* name) {
    auto f = std::make_shared<ast::Type>();
    f->kind = ast::Type::ClassField;
    f->loc = t.loc;
    f->module = t.elem->module;
    f->name = t.elem->name;
    f->fields = {name};
    return f;
  };
  auto tagged = [&](std::int64_t cls, const char* number, ast::Tag::Mode mode, ast::TypeP inner) {
    auto g = std::make_shared<ast::Type>();
    g->kind = ast::Type::Tagged;
    g->loc = t.loc;
    g->tag.cls = cls;
    g->tag.number = std::make_shared<ast::Value>();
    g->tag.number->kind = ast::Value::Number;
    g->tag.number->text = std::string(number);
    g->tag.mode = mode;
    g->tag.loc = t.loc;
    g->elem = std::move(inner);
    return g;
  };
  ast::TypeP id = field("&id"), value = field("&Type");
  if (table) {
    auto c = std::make_shared<ast::Constraint>(*table);
    c->at.clear();
    id->constraints.push_back(c);
    auto linked = std::make_shared<ast::Constraint>(*c);
    linked->at.push_back({1, {"type-id"}, table->loc});
    value->constraints.push_back(linked);
  }
  auto seq = std::make_shared<ast::Type>();
  seq->kind = ast::Type::Sequence;
  seq->loc = t.loc;
  seq->root.push_back({"type-id", id, false, nullptr, false, t.loc});
  seq->root.push_back({"value", tagged(TAG_CONTEXT, "0", ast::Tag::Explicit, value), false, nullptr, false, t.loc});
  ast::TypeP whole = tagged(TAG_UNIVERSAL, "8", ast::Tag::Implicit, seq);
  made_.push_back(whole);
  return build(mod, *whole);
}

// A parameterized type with its actual parameters: the assignment's type
// built in a scope where each dummy parameter names its actual one.
//
// An instance is built once for each assignment and actual parameters
// (told apart by what the actual parameters resolve to) and shared by its
// uses; constrain() builds a fresh copy before it changes one. An
// instance used within itself becomes a type entry of its own, which the
// inner use refers to.
TypePtr TypeBuilder::instantiate(const ModInfo* mod, const ast::Type& t, const Found& f) {
  const Assignment& a = *f.a;
  if (a.kind != Assignment::TypeA && a.kind != Assignment::ValueSetA)
    return failed<TypePtr>(t.loc, sprintf("%s is not a parameterized type", t.name));
  const bool fresh = freshInstance_;
  freshInstance_ = false;
  std::string key = addr(f.mod) + " " + addr(&a);
  for (const ast::Actual& act : t.params) key.append(" ").append(modules_.actualKey(mod, act, 0));
  if (!fresh) {
    auto done = instances_.find(key);
    if (done != instances_.end()) {
      // The metadata holds a copy of the instance at every use.
      const std::uint64_t weight = instanceWeight_[key];
      expanded_ += weight;
      copied_ += weight;
      if (copied_ > kMaxCopied)
        return failed<TypePtr>(t.loc, sprintf("parameterized types expand to more than %d copied types", kMaxCopied));
      return done->second;
    }
  }
  auto building = building_.find(key);
  if (building != building_.end()) {
    // A use within the instance itself.
    if (!building->second.id) {
      const std::int64_t id = table_.newId();
      building->second.id = id;
      table_.name(id, table_.instanceName(a, *building->second.use));
    }
    return table_.ref(building->second.id);
  }
  if (instanceDepth_ >= kMaxInstanceDepth)
    return failed<TypePtr>(t.loc, sprintf("parameterized types instantiated within one another more than %d deep",
                                          kMaxInstanceDepth));
  if (++instanceCount_ > kMaxInstances)
    return failed<TypePtr>(t.loc, sprintf("parameterized types need more than %d instances", kMaxInstances));
  const ModInfo* scope = modules_.bindActuals(mod, f, t.params, t.loc, t.name);
  if (!scope) return nullptr;
  building_[key] = {0, &t};
  const std::uint64_t before = expanded_;
  ++instanceDepth_;
  std::vector<Enclosing> saved;
  saved.swap(structPath_);
  TypePtr d = build(scope, *modules_.typeOf(&a));
  structPath_.swap(saved);
  --instanceDepth_;
  const std::int64_t id = building_[key].id;
  building_.erase(key);
  if (!d) return nullptr;
  if (id) {
    table_.addInstance(id, Found{scope, &a}, d);
    d = table_.ref(id);
  } else if (!fresh) {
    shared_[d.get()] = Found{scope, &a};
  }
  if (!fresh) {
    instances_[key] = d;
    instanceWeight_[key] = expanded_ - before;
  }
  return d;
}

}  // namespace tessel::compiler
