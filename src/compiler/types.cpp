/*
 * Turns syntax trees of types into runtime descriptors by recursive descent. build() makes the
 * type itself through buildCore(), then applies its subtype constraints and last its table
 * constraints; a null result means failure and is passed straight up. A plain reference stays a
 * reference until something must look inside the type or change it, and then expandTop() builds a
 * copy. structPath_ holds the types around the one being built, for @-paths to count through, and
 * buildDetached() sets it aside for types that do not belong there. Defaults, tag checks, SETs and
 * CHOICEs are gathered in member lists along the way.
 */
#include "compiler/types.hpp"

#include <algorithm>
#include <set>

#include "compiler/constraints.hpp"
#include "compiler/entry_table.hpp"
#include "compiler/objects.hpp"
#include "compiler/tables.hpp"
#include "compiler/value_reader.hpp"
#include "runtime/meta/builders.hpp"
#include "runtime/meta/factory.hpp"

namespace tessel::compiler {

// Whether a type is an untagged CHOICE, an open type or ANY (through
// references): such types take an EXPLICIT tag whatever the default.
bool TypeBuilder::untaggedChoiceLike(const ModInfo* mod, const ast::Type& t, int depth) {
  // The limit ends chains of references that lead back to themselves, such as A ::= B and B ::= A.
  // A tagged type falls to the default case: [1] CHOICE already has a tag that an outer IMPLICIT
  // tag can replace.
  if (depth > 64) return false;
  switch (t.kind) {
    case ast::Type::Choice:
    case ast::Type::Any: return true;
    case ast::Type::ClassField: return objects_.classFieldOpen(mod, t);
    case ast::Type::Ref: {
      Found f = modules_.lookup(mod, t.module, t.name, t.loc);
      if (!f.a || f.a->kind != Assignment::TypeA) return false;
      return untaggedChoiceLike(f.mod, *f.a->type, depth + 1);
    }
    default: return false;
  }
}

TypePtr TypeBuilder::wrapTag(TypePtr inner, std::int64_t cls, std::int64_t number, bool explicitTag) {
  if (explicitTag) return builders::tagged<ExplicitType>(cls, number, std::move(inner));
  return builders::tagged<ImplicitType>(cls, number, std::move(inner));
}

TypePtr TypeBuilder::build(const ModInfo* mod, const ast::Type& t) {
  Nest nest(ctx_, t.loc);
  if (!nest.ok) return nullptr;
  ++expanded_;
  const ast::Constraint* instanceTable = nullptr;
  // INSTANCE OF uses its table constraint while the type is being made, so that constraint does
  // not go through tables_.apply() afterwards.
  if (t.kind == ast::Type::External && t.name == "INSTANCE OF")
    for (const ConstraintP& c : t.constraints)
      if (c->kind == ast::Constraint::Table) instanceTable = c.get();
  TypePtr d = instanceTable ? buildInstanceOf(mod, t, instanceTable) : buildCore(mod, t);
  if (!d) return nullptr;
  if (instanceTable) return d;
  // Subtype constraints go first because tables_.apply() may wrap the type: the wrapper then holds
  // the constrained type, whereas in the other order the constraints would meet the wrapper
  // instead of the type they restrict.
  std::vector<ConstraintP> subtype;
  for (const ConstraintP& c : t.constraints)
    if (c->kind != ast::Constraint::Table) subtype.push_back(c);
  if (!subtype.empty()) d = constrain(mod, d, subtype);
  for (const ConstraintP& c : t.constraints)
    if (d && c->kind == ast::Constraint::Table) d = tables_.apply(mod, d, t, *c);
  return d;
}

// A type built apart from the types around the one being built: another
// assignment's type, a contained type. Its @-paths start afresh.
TypePtr TypeBuilder::buildDetached(const ModInfo* mod, const ast::Type& t) {
  // The path is swapped back even when build() fails, so the caller always continues with its own
  // enclosing types.
  std::vector<Enclosing> saved;
  saved.swap(structPath_);
  TypePtr d = build(mod, t);
  structPath_.swap(saved);
  return d;
}

TypePtr TypeBuilder::buildCore(const ModInfo* mod, const ast::Type& t) {
  switch (t.kind) {
    case ast::Type::Builtin: return buildBuiltin(mod, t);
    case ast::Type::Enumerated: return buildEnumerated(mod, t);
    case ast::Type::Sequence:
    case ast::Type::Set: return buildComposite(mod, t);
    case ast::Type::Choice: return buildChoice(mod, t);
    case ast::Type::SequenceOf:
    case ast::Type::SetOf: {
      std::shared_ptr<ListType> l;
      if (t.kind == ast::Type::SequenceOf) l = make<SequenceOfType>();
      else l = make<SetOfType>();
      // Marked as not composite: the dots of an @-path skip a list, though it still counts in the
      // level of a link.
      Enter enter(structPath_, l, false);
      TypePtr elem = build(mod, *t.elem);
      if (!elem) return nullptr;
      l->ComponentType = std::move(elem);
      l->ComponentName = t.elemName;
      return builders::done(l);
    }
    case ast::Type::Tagged: {
      std::int64_t number = 0;
      if (!reader_.smallInt(mod, t.tag.number, number, nullptr)) return nullptr;
      // The largest number accepted is 2097151.
      if (number < 0 || number >= (1 << 21)) return failed<TypePtr>(t.tag.loc, "tag number out of range");
      // The last condition overrides even a written IMPLICIT: a CHOICE or open type has no single
      // tag of its own that could be replaced.
      bool explicitTag = t.tag.mode == ast::Tag::Explicit ||
                         (t.tag.mode == ast::Tag::Default && mod->m->tagDefault == ast::Tag::Explicit) ||
                         untaggedChoiceLike(mod, *t.elem);
      TypePtr inner = build(mod, *t.elem);
      if (!inner) return nullptr;
      return wrapTag(std::move(inner), t.tag.cls, number, explicitTag);
    }
    case ast::Type::Ref: {
      Found f = modules_.lookup(mod, t.module, t.name, t.loc);
      if (!f.a) return nullptr;
      // Parameters on either side are enough to go to instantiate(), so a reference that gives too
      // many or none is handled there too.
      if (!f.a->params.empty() || !t.params.empty()) return instantiate(mod, t, f);
      if (modules_.isActual(f.a)) {
        // A type or value set parameter: the actual type or set, built
        // where it was written; a value set's governor is read in the
        // scope of the parameterized assignment.
        if (f.a->kind != Assignment::TypeA && f.a->kind != Assignment::ValueSetA)
          return failed<TypePtr>(t.loc, sprintf("%s is not a type", t.name));
        const ModInfo* governor = modules_.governorScope(f.a);
        if (f.a->kind == Assignment::ValueSetA && f.a->set && governor) {
          TypePtr d = build(governor, *f.a->type);
          return d ? constrain(f.mod, d, {modules_.setConstraint(f.a)}) : nullptr;
        }
        return build(f.mod, *modules_.typeOf(f.a));
      }
      // An ordinary assignment is named by its id and not built here, which lets a type contain
      // itself without endless recursion.
      auto id = table_.idOf(f.a);
      if (!id) return failed<TypePtr>(t.loc, sprintf("%s is not a type", t.name));
      return table_.ref(*id);
    }
    case ast::Type::Selection: return buildSelection(mod, t);
    case ast::Type::Any: return builders::done(make<TableConstraintOpenType>());
    case ast::Type::ClassField: return buildClassField(mod, t);
    case ast::Type::External: return buildAssociated(mod, t);
  }
  return nullptr;
}

TypePtr TypeBuilder::buildBuiltin(const ModInfo* mod, const ast::Type& t) {
  if (t.cls == TypeClass::Integer) {
    auto d = make<IntegerType>();
    for (const ast::NamedNumber& n : t.named) {
      std::int64_t v = 0;
      if (!reader_.smallInt(mod, n.value, v, nullptr)) return nullptr;
      d->NamedNumbers.push_back({n.name, v});
    }
    return builders::done(d);
  }
  if (t.cls == TypeClass::BitString) {
    auto d = make<BitStringType>();
    for (const ast::NamedNumber& n : t.named) {
      std::int64_t v = 0;
      if (!reader_.smallInt(mod, n.value, v, nullptr)) return nullptr;
      if (v < 0) return failed<TypePtr>(n.loc, "a named bit needs a number of 0 or more");
      d->NamedBits.push_back({n.name, v});
    }
    return builders::done(d);
  }
  // The other built-in types have no named values to read, so the factory makes them from the type
  // class, which doubles as the id.
  TypePtr d = createAsnTypeById(static_cast<std::uint8_t>(t.cls));
  updateDerivedFields(*d);
  return d;
}

TypePtr TypeBuilder::buildEnumerated(const ModInfo* mod, const ast::Type& t) {
  auto d = make<EnumeratedType>();
  std::set<std::int64_t> used;
  std::vector<std::optional<std::int64_t>> given;
  // First pass: all written numbers are collected before any is handed out, since a later item may
  // claim a number that an earlier unnumbered item would otherwise get.
  for (const ast::NamedNumber& n : t.named) {
    if (!n.value) {
      given.push_back(std::nullopt);
      continue;
    }
    std::int64_t v = 0;
    if (!reader_.smallInt(mod, n.value, v, nullptr)) return nullptr;
    if (!used.insert(v).second) return failed<TypePtr>(n.loc, sprintf("the number %d is used twice", v));
    given.push_back(v);
  }
  // Unnumbered items take the lowest free numbers from 0 up. For { a, b(0), c } used starts as
  // {0}, so a gets 1 and c gets 2.
  std::int64_t next = 0;
  for (std::size_t k = 0; k < t.named.size(); ++k) {
    if (!given[k]) {
      while (used.count(next)) ++next;
      given[k] = next;
      used.insert(next);
    }
    d->RootEnumeration.push_back({t.named[k].name, *given[k]});
  }
  // PER encodes a root item as its position in ascending order of number, not as written: the
  // example above becomes b, a, c.
  std::stable_sort(d->RootEnumeration.begin(), d->RootEnumeration.end(),
                   [](const NamedNumber& a, const NamedNumber& b) { return a.Number < b.Number; });
  d->Extensible = t.ext || mod->m->extensibilityImplied;
  // An unnumbered addition takes the first free number above the addition before it. For { a, b,
  // ..., c, d(5), e } the root uses 0 and 1, so c gets 2 and e gets 6. Additions keep the order in
  // which they are written.
  std::int64_t last = -1;
  for (const ast::NamedNumber& n : t.extNamed) {
    std::int64_t v = 0;
    if (n.value) {
      if (!reader_.smallInt(mod, n.value, v, nullptr)) return nullptr;
      if (used.count(v)) return failed<TypePtr>(n.loc, sprintf("the number %d is used twice", v));
    } else {
      v = last + 1;
      while (used.count(v)) ++v;
    }
    used.insert(v);
    last = v;
    d->ExtensionEnumeration.push_back({n.name, v});
  }
  return builders::done(d);
}

// The components of a SEQUENCE or SET type, COMPONENTS OF expanded.
// `split` receives how many of them come before the extension additions.
bool TypeBuilder::rootComponents(const ModInfo* mod, const ast::Type& t, std::vector<Comp>& out, bool inherited,
                                 int depth, std::size_t* split) {
  if (depth > 64) return fail(t.loc, "COMPONENTS OF refers to itself");
  // SIZE_MAX stands for a marker not met yet; if it is still there after the loop, every component
  // comes before the additions.
  if (split) *split = SIZE_MAX;
  for (std::size_t k = 0; k < t.root.size(); ++k) {
    const ast::Component& c = t.root[k];
    // Counted in expanded components: in { a, COMPONENTS OF B, ..., ..., c } with two components
    // in B, the marker position 2 becomes a split of 3.
    if (split && k == t.extAt) *split = out.size();
    if (!c.componentsOf) {
      // Comp points into the syntax tree, which therefore has to outlive the list.
      out.push_back({&c, mod, inherited});
      continue;
    }
    // Tags and references are peeled off to reach the SEQUENCE or SET itself. m moves along with
    // each reference, so that names are looked up in the module where they were written. A chain
    // longer than 64 ends on a type that fails the kind check below.
    const ModInfo* m = mod;
    const ast::Type* cur = c.type.get();
    for (int hops = 0; cur && hops < 64; ++hops) {
      if (cur->kind == ast::Type::Tagged) {
        cur = cur->elem.get();
      } else if (cur->kind == ast::Type::Ref) {
        Found f = modules_.lookup(m, cur->module, cur->name, cur->loc);
        if (!f.a) return false;
        if (f.a->kind != Assignment::TypeA) return fail(cur->loc, sprintf("%s is not a type", cur->name));
        m = f.mod;
        cur = f.a->type.get();
      } else {
        break;
      }
    }
    if (!cur || (cur->kind != ast::Type::Sequence && cur->kind != ast::Type::Set) || cur->kind != t.kind)
      return fail(c.loc, t.kind == ast::Type::Set ? "COMPONENTS OF in a SET needs a SET type"
                                                  : "COMPONENTS OF in a SEQUENCE needs a SEQUENCE type");
    // Only the root of the named type is taken over, never its extension additions, and the
    // components are marked as inherited for automatic().
    if (!rootComponents(m, *cur, out, true, depth + 1)) return false;
  }
  if (split && *split == SIZE_MAX) *split = out.size();
  return true;
}

// Whether automatic tags apply: the module says AUTOMATIC and no
// component written in the type itself carries a tag.
bool TypeBuilder::automatic(const ModInfo* mod, const std::vector<Comp>& comps) {
  if (!mod->m->automatic) return false;
  // The answer holds for the whole list: one tag written on an extension addition turns automatic
  // tagging off for the root components as well. Tags on inherited components have no such effect.
  for (const Comp& c : comps)
    if (!c.inherited && c.c->type->kind == ast::Type::Tagged) return false;
  return true;
}

TypePtr TypeBuilder::componentType(const Comp& c, bool autoTag, std::int64_t& nextTag) {
  // Built in the component's own module, so that one brought in by COMPONENTS OF keeps the tagging
  // default and the names of the place it came from.
  TypePtr d = build(c.mod, *c.c->type);
  if (!d || !autoTag) return d;
  const bool explicitTag = untaggedChoiceLike(c.mod, *c.c->type);
  // The number advances only for a component that was built and tagged, which keeps the numbers
  // consecutive from 0 across the calls sharing nextTag.
  return wrapTag(std::move(d), TAG_CONTEXT, nextTag++, explicitTag);
}

TypePtr TypeBuilder::buildComposite(const ModInfo* mod, const ast::Type& t) {
  std::vector<Comp> root;
  std::size_t split = 0;
  if (!rootComponents(mod, t, root, false, 0, &split)) return nullptr;
  std::vector<std::vector<Comp>> additions;
  std::vector<bool> groups;
  // Root and additions together, since both the automatic tagging decision and the tag check need
  // the full list.
  std::vector<Comp> all = root;
  for (const ast::Addition& a : t.additions) {
    std::vector<Comp> members;
    for (const ast::Component& c : a.members) {
      if (c.componentsOf) return failed<TypePtr>(c.loc, "COMPONENTS OF among the extension additions is not supported");
      members.push_back({&c, mod, false});
      all.push_back(members.back());
    }
    additions.push_back(std::move(members));
    groups.push_back(a.group);
  }
  const bool autoTag = automatic(mod, all);
  // Tags run through the whole root first and then the additions. In { a, ..., b, ..., c } a gets
  // 0, c gets 1 and b gets 2.
  std::int64_t nextTag = 0;
  std::shared_ptr<CompositeType> d;
  if (t.kind == ast::Type::Sequence) {
    d = make<SequenceType>();
  } else {
    auto s = make<SetType>();
    // Remembered apart from SEQUENCEs because the components of a SET get their final order later,
    // which is also why @-paths are not turned into indices here.
    sets_.push_back(s);
    d = s;
  }
  // d joins the path before its components are built, still empty, so that @-paths inside them can
  // start from it.
  Enter enter(structPath_, d, true);
  std::set<std::string> names;
  for (const Comp& c : root) {
    if (!names.insert(c.c->name).second)
      return failed<TypePtr>(c.c->loc, sprintf("component %s is defined twice", c.c->name));
    TypePtr ct = componentType(c, autoTag, nextTag);
    if (!ct) return nullptr;
    d->RootComponents.push_back(builders::comp(c.c->name, std::move(ct), c.c->optional));
    // Only noted here, along with the module whose scope the value was written in; for an
    // inherited component that can differ from mod.
    if (c.c->defval) defaults_.push_back({d, c.c->name, nullptr, nullptr, c.mod, c.c->defval});
  }
  // Additions are numbered on from the root, and each member of a group takes a number of its own:
  // after two root components, a group of two gets 2 and 3.
  std::int64_t index = static_cast<std::int64_t>(root.size());
  for (std::size_t k = 0; k < additions.size(); ++k) {
    std::vector<std::shared_ptr<ExtensionAdditionType>> members;
    for (const Comp& c : additions[k]) {
      // The same set of names as for the root, so a name may not return in an addition or in
      // another group.
      if (!names.insert(c.c->name).second)
        return failed<TypePtr>(c.c->loc, sprintf("component %s is defined twice", c.c->name));
      TypePtr ct = componentType(c, autoTag, nextTag);
      if (!ct) return nullptr;
      auto a = builders::addition(c.c->name, std::move(ct), index++, c.c->optional);
      if (c.c->defval) defaults_.push_back({d, c.c->name, a, nullptr, c.mod, c.c->defval});
      members.push_back(std::move(a));
    }
    if (groups[k]) {
      auto g = builders::group(members);
      // The group exists only once its members do, so their defaults were noted without it and get
      // it now. Building the members may also have added defaults of nested types; the owner and
      // the addition pick out the right ones.
      for (PendingDefault& p : defaults_)
        if (p.owner == d && p.addition && std::find(members.begin(), members.end(), p.addition) != members.end())
          p.group = g;
      d->ExtensionAdditions.push_back(std::move(g));
    } else {
      for (auto& m : members) d->ExtensionAdditions.push_back(std::move(m));
    }
  }
  d->Extensible = t.ext || mod->m->extensibilityImplied;
  // Added after all components are built: nested types add entries of their own, and this
  // reference should not be held across those calls.
  TagCheck& check = tagChecks_.emplace_back();
  check.d = d;
  // A component with a DEFAULT may be absent just like an OPTIONAL one, so both count as optional.
  for (const Comp& c : all) check.members[c.c->name] = {c.c->loc, c.c->optional || c.c->defval != nullptr};
  // The order in which the components are written: the root up to the
  // extension marker, the additions, the rest of the root.
  for (std::size_t k = 0; k < split && k < root.size(); ++k) check.order.push_back(root[k].c->name);
  for (std::size_t k = 0; k < additions.size(); ++k)
    for (const Comp& c : additions[k]) {
      check.order.push_back(c.c->name);
      check.members[c.c->name].addition = true;
    }
  // For { a, ..., b, ..., c } split is 1, so the written order is a, b, c, while automatic tags
  // and indices go a, c, b.
  for (std::size_t k = split; k < root.size(); ++k) check.order.push_back(root[k].c->name);
  return builders::done(d);
}

TypePtr TypeBuilder::buildChoice(const ModInfo* mod, const ast::Type& t) {
  std::vector<Comp> root, ext;
  for (const ast::Component& c : t.root) root.push_back({&c, mod, false});
  for (const ast::Addition& a : t.additions)
    for (const ast::Component& c : a.members) ext.push_back({&c, mod, false});
  std::vector<Comp> all = root;
  all.insert(all.end(), ext.begin(), ext.end());
  const bool autoTag = automatic(mod, all);
  std::int64_t nextTag = 0;
  auto d = make<ChoiceType>();
  choices_.push_back(d);
  Enter enter(structPath_, d, true);
  std::set<std::string> names;
  // Root alternatives come before the extension ones because nextTag runs on from one part to the
  // other: extension alternatives get the higher automatic tags. The names are shared as well, so
  // they must be unique across both parts.
  for (int part = 0; part < 2; ++part) {
    for (const Comp& c : part == 0 ? root : ext) {
      if (!names.insert(c.c->name).second)
        return failed<TypePtr>(c.c->loc, sprintf("alternative %s is defined twice", c.c->name));
      TypePtr ct = componentType(c, autoTag, nextTag);
      if (!ct) return nullptr;
      (part == 0 ? d->RootAlternatives : d->ExtensionAlternatives).push_back(builders::alt(c.c->name, std::move(ct)));
    }
  }
  if (root.empty()) return failed<TypePtr>(t.loc, "a CHOICE needs at least one alternative");
  d->Extensible = t.ext || mod->m->extensibilityImplied;
  TagCheck& check = tagChecks_.emplace_back();
  check.d = d;
  // Alternatives are never optional, and no written order is recorded for a CHOICE.
  for (const Comp& c : all) check.members[c.c->name] = {c.c->loc, false};
  return builders::done(d);
}

// a < T: the type of alternative a of the CHOICE T, as T gives it (with the
// tag T's tagging gives it).
TypePtr TypeBuilder::buildSelection(const ModInfo* mod, const ast::Type& t) {
  // The alternative's type may be changed by the caller: the CHOICE
  // must not be an instance that other uses share.
  freshInstance_ = true;
  TypePtr chosen = buildDetached(mod, *t.elem);
  // Lowered again before the result is looked at, so that an error return does not leave the flag
  // raised for later builds.
  freshInstance_ = false;
  if (!chosen) return nullptr;
  freshInstance_ = true;
  // The operand is usually the name of a CHOICE, which buildDetached() leaves as a reference; the
  // alternatives can be searched only once it is expanded.
  chosen = expandTop(chosen);
  freshInstance_ = false;
  if (!chosen) return nullptr;
  const AsnType* r = realType(chosen.get());
  if (!r || classOf(*r) != TypeClass::Choice)
    return failed<TypePtr>(t.loc, sprintf("the selection %s < needs a CHOICE type", t.name));
  const auto& c = static_cast<const ChoiceType&>(*r);
  for (const auto* list : {&c.RootAlternatives, &c.ExtensionAlternatives})
    for (const Alternative& a : *list)
      if (a.Name == t.name) return a.Type;
  return failed<TypePtr>(t.loc, sprintf("the CHOICE has no alternative %s", t.name));
}

// The type of a contained subtype, expanded, for reading its constraint.
// A type assignment is built once for all the constraints that name it:
// sets that name other sets many times over stay cheap.
TypePtr TypeBuilder::containedType(const ModInfo* mod, const ast::Type& t) {
  // Only a bare reference to an assignment in the table can be kept: parameters or constraints
  // written at the use would make the result differ from one use to the next.
  const Assignment* key = nullptr;
  if (t.kind == ast::Type::Ref && t.params.empty() && t.constraints.empty()) {
    Found f = modules_.lookup(mod, t.module, t.name, t.loc);
    if (!f.a) return nullptr;
    if (f.a->params.empty() && table_.idOf(f.a)) key = f.a;
  }
  if (key) {
    auto it = contained_.find(key);
    // The same descriptor goes to every caller, so it may be read but must not be changed.
    if (it != contained_.end()) return it->second;
  }
  TypePtr d = buildDetached(mod, t);
  if (d) d = expandTop(d);
  // Failures are not kept; a later use tries again and returns null by itself.
  if (d && key) contained_[key] = d;
  return d;
}

// A reference expanded into a fresh copy of the type it names (tags
// around it kept), so that its fields can be changed; `bare` leaves out the
// constraints written on that type itself.
TypePtr TypeBuilder::expandTop(TypePtr d, bool bare) {
  // Each round replaces one reference: with A ::= B and B ::= INTEGER, the first gives a reference
  // to B and the second the INTEGER. The bound stops circular assignments.
  for (int hops = 0; d && hops < 64; ++hops) {
    if (classOf(*d) != TypeClass::Reference) return d;
    const auto& r = static_cast<const ReferencedType&>(*d);
    const Found f = table_.entry(r.RefId);
    const TypeP* t = &modules_.typeOf(f.a);
    // The constraints are removed from a copy of the syntax tree, since the assignment still needs
    // them for its other uses. The copy is kept for later calls. With bare set this happens at
    // each reference of a chain, not just the first.
    if (bare && !(*t)->constraints.empty()) {
      TypeP& copy = bare_[f.a];
      if (!copy) {
        copy = std::make_shared<ast::Type>(**t);
        copy->constraints.clear();
      }
      t = &copy;
    }
    d = buildDetached(f.mod, **t);
  }
  return d;
}

// CLASS.&field (or CLASS.&object.&field ...): an open type for a type
// field (or a value field whose type another field gives), the field's
// type for a fixed-type value field. obj.&field: the type an object sets.
TypePtr TypeBuilder::buildClassField(const ModInfo* mod, const ast::Type& t) {
  // An upper-case first letter means a class, a lower-case one an object.
  if (!std::isupper(static_cast<unsigned char>(t.name[0]))) return buildObjectField(mod, t);
  ClassInfo c;
  const auto* f = objects_.fieldPath(mod, t, c);
  if (!f) return nullptr;
  // The open type starts without rows; a table constraint on this use fills them in afterwards
  // through tables_.apply().
  if (!f->type) return builders::done(make<TableConstraintOpenType>());
  // The field's type is read in the module of the class that defines it, which need not be the one
  // using it.
  return buildDetached(c.mod, *f->type);
}

TypePtr TypeBuilder::buildObjectField(const ModInfo* mod, const ast::Type& t) {
  FieldSetting fs;
  if (!objects_.objectField(mod, t.module, t.name, t.fields, t.loc, fs)) return nullptr;
  // The setting may hold something other than a type, such as a value, and then nothing can be
  // built from it.
  if (!fs.setting.type) return failed<TypePtr>(t.loc, sprintf("the field %s is not a type", t.fields.back()));
  return buildDetached(fs.mod, *fs.setting.type);
}

// The subtype constraints of a use applied to the type built for it: under
// its tags, on a fresh copy of a reference or a shared instance (the
// constraints themselves are ConstraintEvaluator's).
TypePtr TypeBuilder::constrain(const ModInfo* mod, TypePtr d, const std::vector<ConstraintP>& cs) {
  // Each round peels one layer until a type that can hold constraints is reached. With A ::= [1]
  // INTEGER, the use A (0..5) first expands the reference, then goes under the tag and restricts
  // the INTEGER there; the result is a tagged copy, and A itself keeps its full range.
  for (int hops = 0; d && hops < 64; ++hops) {
    // Looked up before the class of the type, because a shared instance may itself be tagged, and
    // going under its tag would restrict every other use of it.
    if (auto shared = shared_.find(d.get()); shared != shared_.end()) {
      // A shared instance of a parameterized type: a copy of its own.
      const Found f = shared->second;
      std::vector<Enclosing> saved;
      saved.swap(structPath_);
      freshInstance_ = false;
      d = build(f.mod, *modules_.typeOf(f.a));
      structPath_.swap(saved);
      continue;
    }
    switch (classOf(*d)) {
      case TypeClass::Implicit:
      case TypeClass::Explicit: {
        auto& tagged = static_cast<TaggedType&>(*d);
        // The result is stored back because constraining may yield a new object, for instance when
        // a reference stands under the tag.
        tagged.UnderlyingType = constrain(mod, tagged.UnderlyingType, cs);
        return tagged.UnderlyingType ? d : nullptr;
      }
      case TypeClass::Reference: d = expandTop(d); continue;
      default: break;
    }
    // Constraints written one after another apply in turn, each to the result of the one before,
    // as in INTEGER (0..10) (2..5).
    for (const ConstraintP& c : cs) {
      d = constraints_.apply(mod, d, *c);
      if (!d) return nullptr;
    }
    // Recomputed once, after the last constraint has changed the fields they derive from.
    updateDerivedFields(*d);
    return d;
  }
  return d;
}

}  // namespace tessel::compiler
