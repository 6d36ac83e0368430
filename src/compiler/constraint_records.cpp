// Constraint records: the full constraint in the descriptor, as a union of
// intersections, for hosts that validate values.
#include "compiler/constraints.hpp"

#include "compiler/objects.hpp"
#include "compiler/types.hpp"
#include "compiler/value_reader.hpp"

namespace tessel::compiler {

// Every value passes: one conjunction without members.
Dnf ConstraintEvaluator::anything() { return Dnf(1); }

Dnf ConstraintEvaluator::product(const Dnf& a, const Dnf& b) {
  Dnf out;
  for (const Conjunction& x : a)
    for (const Conjunction& y : b) {
      if (out.size() >= kMaxConjunctions) return anything();
      Conjunction c;
      c.Extensible = x.Extensible || y.Extensible;
      c.Members = x.Members;
      c.Members.insert(c.Members.end(), y.Members.begin(), y.Members.end());
      out.push_back(std::move(c));
    }
  return out;
}

void ConstraintEvaluator::markExtensible(Dnf& d) {
  for (Conjunction& c : d) {
    c.Extensible = true;
    for (Leaf& l : c.Members) l.Extensible = true;
  }
}

Dnf ConstraintEvaluator::single(Leaf leaf) {
  Conjunction c;
  c.Members.push_back(std::move(leaf));
  return Dnf{std::move(c)};
}

// The record of an element set on a type of class k; `size` when the
// elements are sizes (inside SIZE). Elements a record cannot express
// let every value pass.
std::optional<Dnf> ConstraintEvaluator::record(const ModInfo* mod, const ast::Elements& e, TypeClass k,
                                               const std::vector<NamedNumber>* named, bool size, const AsnType* type) {
  Nest nest(ctx_, e.loc);
  if (!nest.ok) return std::nullopt;
  switch (e.kind) {
    case ast::Elements::Union: {
      Dnf out;
      for (const ElementsP& x : e.list) {
        auto r = record(mod, *x, k, named, size, type);
        if (!r) return std::nullopt;
        for (const Conjunction& c : *r)
          if (c.Members.empty() && !c.Extensible) return anything();
        out.insert(out.end(), r->begin(), r->end());
        if (out.size() > kMaxConjunctions) return anything();
      }
      return out;
    }
    case ast::Elements::Intersection: {
      Dnf out = anything();
      for (const ElementsP& x : e.list) {
        auto r = record(mod, *x, k, named, size, type);
        if (!r) return std::nullopt;
        out = product(out, *r);
      }
      return out;
    }
    case ast::Elements::All: {
      // ALL EXCEPT x: every value but those of x, kept where x is one member.
      if (e.list.empty()) return anything();
      auto x = record(mod, *e.list[0], k, named, size, type);
      if (!x) return std::nullopt;
      if (x->size() != 1 || (*x)[0].Members.size() != 1 || (*x)[0].Extensible) return anything();
      Leaf ex;
      ex.Kind = 5;
      ex.Excluded = std::make_shared<Leaf>((*x)[0].Members[0]);
      return single(std::move(ex));
    }
    case ast::Elements::Except: {
      auto a = record(mod, *e.list[0], k, named, size, type);
      auto b = record(mod, *e.list[1], k, named, size, type);
      if (!a || !b) return std::nullopt;
      if (b->size() == 1 && (*b)[0].Members.size() == 1 && !(*b)[0].Extensible) {
        Leaf ex;
        ex.Kind = 5;
        ex.Excluded = std::make_shared<Leaf>((*b)[0].Members[0]);
        for (Conjunction& c : *a) c.Members.push_back(ex);
      }
      return a;
    }
    case ast::Elements::Single:
    case ast::Elements::Range: {
      if (k == TypeClass::Boolean && e.kind == ast::Elements::Single && e.value->kind == ast::Value::Bool) {
        Leaf l;
        l.Kind = 3;
        l.SingleValue = {static_cast<std::uint8_t>(e.value->flag ? 0x80 : 0x00)};
        return single(std::move(l));
      }
      if (k != TypeClass::Integer && !size) return anything();
      auto eff = eval(mod, e, TypeClass::Integer, named);
      if (!eff) return std::nullopt;
      if (!eff->value) return anything();
      Leaf l;
      l.Kind = size ? 1 : 0;
      l.Lower = eff->value->lo;
      l.Upper = eff->value->hi;
      return single(std::move(l));
    }
    case ast::Elements::Size: {
      const ast::Constraint& c = *e.constraint;
      if (c.kind != ast::Constraint::Subtype || !c.root) return anything();
      auto r = record(mod, *c.root, TypeClass::Integer, nullptr, true);
      if (r && c.ext) markExtensible(*r);
      return r;
    }
    case ast::Elements::From: {
      const ast::Constraint& c = *e.constraint;
      if (c.kind != ast::Constraint::Subtype || !c.root) return anything();
      auto alpha = alphabet(mod, *c.root);
      if (!err_.Ok()) return std::nullopt;
      if (!alpha) return anything();
      Leaf l;
      l.Kind = 2;
      l.Ranges.emplace();
      for (std::int32_t ch : *alpha) {
        if (!l.Ranges->empty() && l.Ranges->back().second + 1 == ch) l.Ranges->back().second = ch;
        else l.Ranges->push_back({ch, ch});
      }
      l.Extensible = c.ext;
      Dnf out = single(std::move(l));
      if (c.ext) out[0].Extensible = true;
      return out;
    }
    case ast::Elements::Contained: {
      if (auto values = objects_.valuesFromObjects(mod, *e.type)) {
        if (!err_.Ok()) return std::nullopt;
        if (k != TypeClass::Integer || size || values->empty()) return anything();
        Dnf out;
        for (const auto& [m, v] : *values) {
          auto n = reader_.intValue(m, v, named);
          if (!n) return std::nullopt;
          Leaf l;
          l.Lower = l.Upper = *n;
          for (Conjunction& c : single(std::move(l))) out.push_back(std::move(c));
          if (out.size() > kMaxConjunctions) return anything();
        }
        return out;
      }
      TypePtr t = types_.containedType(mod, *e.type);
      if (!t) return std::nullopt;
      const auto* r = dynamic_cast<const ConstrainedType*>(realType(t.get()));
      if (!r || !r->Constraint || r->Constraint->isNone()) return anything();
      return r->Constraint->Conjunctions;
    }
    case ast::Elements::Nested: {
      const ast::Constraint& c = *e.constraint;
      if (c.kind != ast::Constraint::Subtype || !c.root) return anything();
      auto r = record(mod, *c.root, k, named, size, type);
      if (r && c.ext) markExtensible(*r);
      return r;
    }
    case ast::Elements::Inner: {
      // WITH COMPONENTS: one member per named component, all to hold, each
      // read against the component's type (its enumerators and named
      // numbers name values).
      Conjunction all;
      for (const auto& ic : e.components) {
        Leaf l;
        l.Kind = 4;
        l.ComponentName = ic.name;
        l.Presence = ic.presence;
        if (ic.constraint && ic.constraint->kind == ast::Constraint::Subtype && ic.constraint->root) {
          const TypePtr member = memberType(type, ic.name);
          TypeClass mk = TypeClass::Integer;
          const std::vector<NamedNumber>* mnamed = nullptr;
          if (member) {
            mk = classOf(*member);
            if (mk == TypeClass::Integer) mnamed = &static_cast<const IntegerType&>(*member).NamedNumbers;
          }
          auto inner = record(mod, *ic.constraint->root, mk, mnamed, false, member.get());
          if (!inner) return std::nullopt;
          if (ic.constraint->ext) markExtensible(*inner);
          l.ComponentConstraint = std::make_shared<Constraint>();
          l.ComponentConstraint->Conjunctions = std::move(*inner);
        }
        all.Members.push_back(std::move(l));
      }
      return Dnf{std::move(all)};
    }
    default: return anything();
  }
}

// The type of the component or alternative `name` of the SEQUENCE, SET or
// CHOICE t, its tags taken off and a reference built afresh without the
// constraints of the type it names (the entries are not linked yet, and a
// constraint may look into a component of the type itself); none when t
// has no such member.
TypePtr ConstraintEvaluator::memberType(const AsnType* t, const std::string& name) {
  if (!t) return nullptr;
  TypePtr found;
  switch (classOf(*t)) {
    case TypeClass::Sequence:
    case TypeClass::Set: {
      const auto& c = static_cast<const CompositeType&>(*t);
      for (const Component& m : c.RootComponents)
        if (m.Name == name) found = m.Type;
      for (const auto& a : c.extensionComponents)
        if (!found && a->Name == name) found = a->Type;
      break;
    }
    case TypeClass::Choice: {
      const auto& c = static_cast<const ChoiceType&>(*t);
      for (const auto* list : {&c.RootAlternatives, &c.ExtensionAlternatives})
        for (const Alternative& a : *list)
          if (!found && a.Name == name) found = a.Type;
      break;
    }
    default: break;
  }
  for (int hops = 0; found && hops < 64; ++hops) {
    const TypeClass k = classOf(*found);
    if (k == TypeClass::Implicit || k == TypeClass::Explicit) {
      found = static_cast<const TaggedType&>(*found).UnderlyingType;
    } else if (k == TypeClass::Reference) {
      found = types_.expandTop(found, true);
    } else {
      return found;
    }
  }
  return nullptr;
}

// Adds a subtype constraint to the record the descriptor keeps (the
// records of serial constraints all hold).
bool ConstraintEvaluator::keepRecord(const ModInfo* mod, AsnType& d, const ast::Constraint& c,
                                     const std::vector<NamedNumber>* named) {
  auto* t = dynamic_cast<ConstrainedType*>(&d);
  if (!t) return true;
  auto r = record(mod, *c.root, classOf(d), named, false, &d);
  if (!r) return false;
  if (c.ext) markExtensible(*r);
  const bool trivial = r->size() == 1 && (*r)[0].Members.empty() && !(*r)[0].Extensible;
  if (trivial) return true;
  if (!t->Constraint) {
    t->Constraint = std::make_shared<Constraint>();
    t->Constraint->Conjunctions = std::move(*r);
  } else {
    // A copy: the record may be shared with the type this one was expanded from.
    auto both = std::make_shared<Constraint>();
    both->Conjunctions = product(t->Constraint->Conjunctions, *r);
    t->Constraint = std::move(both);
  }
  return true;
}

}  // namespace tessel::compiler
