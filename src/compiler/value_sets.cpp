#include "compiler/value_sets.hpp"

#include <cctype>

#include "compiler/objects.hpp"
#include "compiler/value_builder.hpp"
#include "compiler/value_reader.hpp"
#include "runtime/dispatch/dispatch.hpp"
#include "runtime/model/shapes.hpp"

namespace tessel::compiler {

// Whether the values of a set can be listed: single values, ranges with
// both bounds given, other value sets, and unions, intersections and
// EXCEPT of these. Sets of sizes, alphabets or types have no value-set entry.
bool ValueSets::enumerable(const ModInfo* mod, const ast::Elements& e, int depth) {
  if (depth > kMaxDepth) return false;
  switch (e.kind) {
    case ast::Elements::Single: return true;
    case ast::Elements::Range:
      return e.value->kind != ast::Value::Special && e.value2->kind != ast::Value::Special;
    case ast::Elements::Union:
    case ast::Elements::Except:
      for (const ElementsP& x : e.list)
        if (!enumerable(mod, *x, depth + 1)) return false;
      return !e.list.empty();
    case ast::Elements::Intersection: {
      // ALL EXCEPT x takes values away from the others'.
      bool some = false;
      for (const ElementsP& x : e.list) {
        if (x->kind == ast::Elements::All) {
          if (!x->list.empty() && !enumerable(mod, *x->list[0], depth + 1)) return false;
          continue;
        }
        if (!enumerable(mod, *x, depth + 1)) return false;
        some = true;
      }
      return some;
    }
    case ast::Elements::Nested:
      return e.constraint && e.constraint->kind == ast::Constraint::Subtype && e.constraint->root &&
             enumerable(mod, *e.constraint->root, depth + 1);
    case ast::Elements::Contained: {
      const ast::Type& t = *e.type;
      if (t.kind == ast::Type::ClassField && !t.fields.empty() && std::isupper(static_cast<unsigned char>(t.name[0]))) {
        Found f = modules_.findQuietly(mod, t.module, t.name);
        return f.a && f.a->kind == Assignment::ObjectA;
      }
      if (t.kind != ast::Type::Ref || !t.params.empty() || !t.constraints.empty()) return false;
      Found f = modules_.findQuietly(mod, t.module, t.name);
      if (!f.a || f.a->kind != Assignment::ValueSetA || !f.a->set) return false;
      // Each set is looked at once (false while it is: a set that
      // contains itself lists nothing).
      auto known = enumerable_.find(f.a);
      if (known != enumerable_.end()) return known->second;
      enumerable_[f.a] = false;
      return enumerable_[f.a] = enumerable(f.mod, *f.a->set, depth + 1);
    }
    default: return false;
  }
}

// The values of an enumerable set, each once, in the order written. A
// value outside the set's type is an error where the set lists it (strict)
// and simply not a member where it only takes values away (the right of
// EXCEPT, an intersection).
bool ValueSets::setMembers(const ModInfo* mod, const ast::Elements& e, const AsnType& type, Members& out, bool strict,
                           int depth) {
  Nest nest(ctx_, e.loc);
  if (!nest.ok) return false;
  auto add = [&](const ModInfo* m, const ValueP& v) {
    if (++setWork_ > kMaxSetWork) return fail(e.loc, "the value sets are too large to list");
    const Error saved = err_;
    auto [key, err] = values_.encode(m, type, v, "a value of the set");
    if (err) {
      if (!strict) {
        err_ = saved;
        return true;
      }
      if (!err_) err_ = err;
      return false;
    }
    if (!out.keys.insert(key).second) return true;
    if (out.list.size() >= kMaxSetValues)
      return fail(e.loc, sprintf("a value set lists at most %d values", kMaxSetValues));
    out.list.push_back({m, v, std::move(key)});
    return true;
  };
  switch (e.kind) {
    case ast::Elements::Single: return add(mod, e.value);
    case ast::Elements::Range: {
      auto lo = reader_.intValue(mod, e.value, nullptr);
      auto hi = reader_.intValue(mod, e.value2, nullptr);
      if (!lo || !hi) return false;
      if (e.lowerOpen) *lo += 1;
      if (e.upperOpen) *hi -= 1;
      if (*hi >= *lo && BigInt(*hi - *lo) >= static_cast<long>(kMaxSetValues))
        return fail(e.loc, sprintf("a value set lists at most %d values", kMaxSetValues));
      for (BigInt n = *lo; n <= *hi; n += 1) {
        auto v = std::make_shared<ast::Value>();
        v->kind = ast::Value::Number;
        v->loc = e.loc;
        v->negative = n < 0;
        v->text = BigInt(abs(n)).get_str();
        if (!add(mod, v)) return false;
      }
      return true;
    }
    case ast::Elements::Union:
      for (const ElementsP& x : e.list)
        if (!setMembers(mod, *x, type, out, strict, depth + 1)) return false;
      return true;
    case ast::Elements::Intersection:
    case ast::Elements::Except: {
      // The first set that lists values; ALL EXCEPT x in an intersection
      // takes x's values away.
      std::size_t base = 0;
      while (base + 1 < e.list.size() && e.list[base]->kind == ast::Elements::All) ++base;
      Members first;
      if (!setMembers(mod, *e.list[base], type, first, strict && e.kind == ast::Elements::Except, depth + 1))
        return false;
      for (std::size_t i = 0; i < e.list.size(); ++i) {
        if (i == base) continue;
        const ast::Elements& x = *e.list[i];
        const bool all = x.kind == ast::Elements::All;
        if (all && x.list.empty()) continue;
        Members other;
        if (!setMembers(mod, all ? *x.list[0] : x, type, other, false, depth + 1)) return false;
        const bool keep = e.kind == ast::Elements::Intersection && !all;
        std::erase_if(first.list, [&](const Member& m) { return (other.keys.count(m.key) != 0) != keep; });
      }
      for (Member& m : first.list)
        if (!add(m.mod, m.value)) return false;
      return true;
    }
    case ast::Elements::Nested: return setMembers(mod, *e.constraint->root, type, out, strict, depth + 1);
    case ast::Elements::Contained: {
      if (++setWork_ > kMaxSetWork) return fail(e.loc, "the value sets are too large to list");
      if (auto values = objects_.valuesFromObjects(mod, *e.type)) {
        if (!err_.Ok()) return false;
        for (const auto& [m, v] : *values)
          if (!add(m, v)) return false;
        return true;
      }
      Found f = modules_.lookup(mod, e.type->module, e.type->name, e.type->loc);
      if (!f.a || !f.a->set) return fail(e.loc, "expected a value set");
      return setMembers(f.mod, *f.a->set, type, out, strict, depth + 1);
    }
    default: return fail(e.loc, "a value set lists values, ranges and other value sets");
  }
}

// A value set in unaligned PER: a SEQUENCE OF its type holding its values.
Result<OctetString> ValueSets::encode(const ModInfo* mod, const Assignment& a, const TypePtr& type) {
  Members members;
  if (!setMembers(mod, *a.set, *type, members, true, 0)) return {{}, err_};
  auto list = make<SequenceOfType>();
  list->ComponentType = type;
  updateDerivedFields(*list);
  auto [dyn, err] = newValueOf(*list);
  if (err) return {{}, errorf("%s: the value set %s: %w", locText(a.loc), a.name, err)};
  dyn.value.SetNonNil();
  for (const Member& m : members.list)
    if (!values_.fill(m.mod, dyn.value.AppendNew(), type.get(), m.value)) return {{}, err_};
  auto [buffer, berr] = AllocateBuffer(0, UPER);
  if (berr) return {{}, berr};
  if (Error e = EncodeValue(*buffer, dyn.value, *list))
    return {{}, errorf("%s: the value set %s: %w", locText(a.loc), a.name, e)};
  auto octets = buffer->Array();
  return {OctetString(octets.begin(), octets.end()), {}};
}

}  // namespace tessel::compiler
