/*
 * Builds object-set tables in two steps, because component positions are not yet known while types
 * are being built. apply() runs during type building: it resolves the object set, makes a row for
 * each object that sets the field, and parks the rows' objects and the unresolved @-paths in
 * tables_. finish() then turns the path names into component indices and encodes the selector and
 * fixed values. Between the two steps, row i of a table and objects[i] of its entry must describe
 * the same object. fixFields_ tells finish() which class field a constrained component stands for.
 */
#include "compiler/tables.hpp"

#include <cctype>

#include "compiler/types.hpp"
#include "compiler/value_builder.hpp"
#include "runtime/meta/builders.hpp"

namespace tessel::compiler {

// A table constraint on a field of a class: the rows of its objects, and
// links to the components its @-paths name (resolved once every SET is in
// its final order).
TypePtr TableConstraints::apply(const ModInfo* mod, TypePtr d, const ast::Type& t, const ast::Constraint& c) {
  // A name in lower case is an object rather than a class; such types, and types that are no class
  // field, come back unchanged.
  if (t.kind != ast::Type::ClassField || t.fields.empty() || !std::isupper(static_cast<unsigned char>(t.name[0])))
    return d;
  const std::vector<Enclosing>& structPath = types_.enclosing();
  ClassInfo cls;
  if (!objects_.classInfo(mod, t.module, t.name, t.loc, cls)) return nullptr;
  std::vector<Obj> objects;
  if (!objects_.objectSet(mod, "", c.objectSet, c.loc, cls, objects, 0)) return nullptr;
  const std::string field = pathKey(t.fields);
  PendingTable p;
  p.field = field;
  p.loc = c.loc;
  p.cls = cls;
  ClassInfo last;
  const auto* f = objects_.fieldPath(mod, t, last);
  if (!f) return nullptr;
  // Settled before any lookup, because the loops below look up the whole path in settings under
  // one joined key.
  for (Obj& o : objects)
    if (!objects_.settlePath(o, cls, t.fields, c.loc)) return nullptr;
  if (!f->type) {
    if (classOf(*d) != TypeClass::TableConstraintOpen) return d;
    auto open = std::static_pointer_cast<TableConstraintOpenType>(d);
    for (Obj& o : objects) {
      auto s = o.settings.find(field);
      // An object that leaves the field unset gets neither a row nor a place in p.objects, which
      // keeps the two lists parallel.
      if (s == o.settings.end() || !s->second.type) continue;
      TableConstraintRow row;
      // Detached, so that @-paths inside the row's type do not count the types around this
      // constraint.
      row.ActualType = types_.buildDetached(settingMod(o, s->second), *s->second.type);
      if (!row.ActualType) return nullptr;
      row.ObjectName = o.name;
      open->Rows.push_back(std::move(row));
      p.objects.push_back(std::move(o));
    }
    p.open = open;
  } else {
    // The field has one fixed type, so every row shares d and the rows will differ only in their
    // values. The wrapper takes the place of d in the type that is being built.
    auto fix = make<TableConstraintFixType>();
    fix->ActualType = d;
    for (Obj& o : objects) {
      auto s = o.settings.find(field);
      if (s == o.settings.end() || !s->second.value) continue;
      TableConstraintRow row;
      row.ActualType = d;
      row.ObjectName = o.name;
      fix->Rows.push_back(std::move(row));
      p.objects.push_back(std::move(o));
    }
    p.fix = fix;
    fixFields_[fix.get()] = field;
    d = fix;
  }
  for (const auto& at : c.at) {
    PendingLink link;
    link.names = at.names;
    link.loc = at.loc;
    // No dots: from the outermost type of the assignment; each dot one
    // SEQUENCE, SET or CHOICE further out from the innermost.
    int index = -1;
    // With a path of SEQUENCE, SEQUENCE OF, SEQUENCE, both @id and @..id give index 0, and @.id
    // gives index 2. The list is not composite, so dots pass over it.
    if (at.level == 0) {
      for (std::size_t k = 0; k < structPath.size() && index < 0; ++k)
        if (structPath[k].composite) index = static_cast<int>(k);
    } else {
      int dots = at.level;
      for (int k = static_cast<int>(structPath.size()) - 1; k >= 0; --k)
        if (structPath[static_cast<std::size_t>(k)].composite && --dots == 0) {
          index = k;
          break;
        }
    }
    if (index < 0) return failed<TypePtr>(at.loc, "the @-path leads outside the types around the constraint");
    link.start = structPath[static_cast<std::size_t>(index)].d;
    // Lists do count here: index 0 in a path of three gives level 2, index 2 gives level 0.
    link.level = static_cast<std::int64_t>(structPath.size()) - 1 - index;
    p.links.push_back(std::move(link));
  }
  tables_.push_back(std::move(p));
  return d;
}

// After linking: the links' component indices, the rows' selector values
// and the fixed values, all in unaligned PER.
bool TableConstraints::finish() {
  for (PendingTable& p : tables_) {
    std::vector<TableLink> links;
    std::vector<std::pair<std::string, const AsnType*>> selectors;  // the field and the type of each link
    // links, selectors and each row's SelectorValues share one order, that of the @-paths.
    for (const PendingLink& l : p.links) {
      TableLink link;
      link.RelativeLevel = l.level;
      const AsnType* cur = l.start.get();
      const AsnType* found = nullptr;
      // Each name is looked up in the type the previous name led to, so every step but the last
      // must itself land on a SEQUENCE or SET.
      for (std::size_t k = 0; k < l.names.size(); ++k) {
        const AsnType* r = realType(cur);
        if (!r || (classOf(*r) != TypeClass::Sequence && classOf(*r) != TypeClass::Set))
          return fail(l.loc, sprintf("%s is not a component of a SEQUENCE or SET", l.names[k]));
        const auto& comp = static_cast<const CompositeType&>(*r);
        std::int64_t index = -1;
        for (std::size_t i = 0; i < comp.RootComponents.size(); ++i)
          if (comp.RootComponents[i].Name == l.names[k]) index = static_cast<std::int64_t>(i);
        if (index < 0) return fail(l.loc, sprintf("no root component %s for the @-path", l.names[k]));
        link.ComponentIndices.push_back(index);
        cur = found = comp.RootComponents[static_cast<std::size_t>(index)].Type.get();
      }
      // The last component must be one that apply() wrapped, since only its entry in fixFields_
      // says which setting of an object to compare with.
      const AsnType* r = realType(found);
      if (!r || classOf(*r) != TypeClass::TableConstraintFix || !fixFields_.count(r))
        return fail(l.loc, "the component of the @-path is not constrained by an object set");
      const auto& fix = static_cast<const TableConstraintFixType&>(*r);
      selectors.push_back({fixFields_.at(r), fix.ActualType.get()});
      links.push_back(std::move(link));
    }
    std::vector<TableConstraintRow>& rows = p.open ? p.open->Rows : p.fix->Rows;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      Obj& o = p.objects[i];
      for (const auto& [field, type] : selectors) {
        // apply() settled only the constrained field's own path; the selector fields are other
        // paths of the same objects.
        if (!objects_.settlePath(o, p.cls, splitKey(field), p.loc)) return false;
        auto s = o.settings.find(field);
        if (s == o.settings.end() || !s->second.value) {
          // An empty entry holds the place of a missing value, so later selectors stay lined up
          // with their links.
          rows[i].SelectorValues.push_back({});
          continue;
        }
        auto [octets, err] =
            values_.encode(settingMod(o, s->second), *type, s->second.value, "the " + field + " of object " + o.name);
        if (err) {
          if (!err_) err_ = err;
          return false;
        }
        rows[i].SelectorValues.push_back(std::move(octets));
      }
      if (p.fix) {
        // at() finds the setting because apply() kept only objects that give this field a value.
        const Setting& fixed = o.settings.at(p.field);
        auto [octets, err] = values_.encode(settingMod(o, fixed), *p.fix->ActualType, fixed.value,
                                            "the " + p.field + " of object " + o.name);
        if (err) {
          if (!err_) err_ = err;
          return false;
        }
        rows[i].FixedValue = std::move(octets);
      }
    }
    if (p.open) p.open->Links = std::move(links);
    else p.fix->Links = std::move(links);
  }
  return true;
}

}  // namespace tessel::compiler
