#include "compiler/emitter.hpp"

#include <map>

#include "compiler/entry_table.hpp"
#include "compiler/types.hpp"
#include "compiler/value_builder.hpp"
#include "compiler/value_sets.hpp"

namespace tessel::compiler {

bool EntryEmitter::buildTypes() {
  for (const auto& [id, f] : table_.assigned()) {
    TypePtr d = types_.build(f.mod, *modules_.typeOf(f.a));
    if (!d) return false;
    table_.add(id, std::move(d), f.mod->m->name);
  }
  return true;
}

// Value assignments: the type entry of each value's type (an entry of its
// own when the type is written in place).
bool EntryEmitter::buildValueTypes() {
  std::map<std::string, std::int64_t> plain;
  for (const std::string& name : modules_.order()) {
    const ModInfo& info = modules_.module(name);
    for (const Assignment& a : info.m->assignments) {
      if (a.kind != Assignment::ValueA || !a.params.empty()) continue;
      std::int64_t tid = 0;
      const ast::Type& t = *a.type;
      if (t.kind == ast::Type::Ref && t.constraints.empty() && t.params.empty()) {
        Found f = modules_.lookup(&info, t.module, t.name, t.loc);
        if (!f.a) return false;
        auto id = table_.idOf(f.a);
        if (!id) continue;  // a value of a class field or the like: not kept
        tid = *id;
      } else {
        const bool isPlain = t.kind == ast::Type::Builtin && t.constraints.empty() && t.named.empty();
        const std::string key = isPlain ? keywordOf(t.cls) : "";
        auto known = isPlain ? plain.find(key) : plain.end();
        if (known != plain.end()) {
          tid = known->second;
        } else {
          TypePtr d = types_.build(&info, t);
          if (!d) return false;
          // A value of an open type (a class's type field) keeps no entry.
          if (classOf(*d) == TypeClass::TableConstraintOpen) continue;
          tid = table_.newId();
          table_.name(tid, table_.uniqueName(isPlain ? key : a.name + ".type", name));
          table_.add(tid, std::move(d), "");
          if (isPlain) plain[key] = tid;
        }
      }
      values_.push_back({nextValueId_++, tid, &info, &a});
    }
  }
  // Value sets that list their values: a value-set entry of the set's own type.
  for (const std::string& name : modules_.order()) {
    const ModInfo& info = modules_.module(name);
    for (const Assignment& a : info.m->assignments) {
      if (a.kind != Assignment::ValueSetA || !a.params.empty() || !a.set) continue;
      if (!valueSets_.enumerable(&info, *a.set, 0)) continue;
      values_.push_back({nextValueId_++, table_.idOf(&a).value(), &info, &a});
    }
  }
  return true;
}

bool EntryEmitter::encodeDefaults() {
  for (const PendingDefault& p : types_.defaults()) {
    ComponentBase* c = p.addition.get();
    if (!c)
      for (Component& rc : p.owner->RootComponents)
        if (rc.Name == p.name) c = &rc;
    if (!c) return fail(p.value->loc, sprintf("component %s lost", p.name));
    auto [octets, err] = builder_.encode(p.mod, *c->Type, p.value, "the DEFAULT of " + p.name);
    if (err) {
      if (!err_) err_ = err;
      return false;
    }
    c->Defval = std::move(octets);
    // The presence bitmaps count the components with a default.
    if (p.group) p.group->updateDerived();
    updateDerivedFields(*p.owner);
  }
  return true;
}

bool EntryEmitter::encodeValues() {
  std::map<std::int64_t, TypePtr> types;
  for (const TypeEntry& e : out_.types) types[e.Id] = e.Type;
  for (const PendingValue& p : values_) {
    auto [octets, err] = p.a->value ? builder_.encode(p.mod, *types.at(p.tid), p.a->value, "the value " + p.a->name)
                                    : valueSets_.encode(p.mod, *p.a, types.at(p.tid));
    if (err) {
      if (!err_) err_ = err;
      return false;
    }
    out_.values.push_back({p.tid, p.vid, std::move(octets)});
    out_.listing.push_back({p.vid, true, p.a->name, p.mod->m->name, p.tid});
  }
  return true;
}

}  // namespace tessel::compiler
