// The checks on the finished types, and their canonical order: no type may
// hold itself in every value, the members that a decoder of tag-based
// encodings must tell apart need distinct tags, and the components of a SET
// and the alternatives of a CHOICE go in the canonical order of their tags.
#include <algorithm>
#include <map>

#include "compiler/emitter.hpp"
#include "compiler/entry_table.hpp"
#include "compiler/types.hpp"

namespace tessel::compiler {

namespace {

// The place of a tag in the canonical order: class (universal, application,
// context, private), then number.
std::uint64_t tagKey(std::int64_t tag) {
  const std::uint64_t first = static_cast<std::uint64_t>(tag) & 0xFF;
  std::uint64_t number = first & 0x1F;
  if (number == 0x1F) {
    number = 0;
    for (int shift = 8; shift < 64; shift += 8) {
      const std::uint64_t o = (static_cast<std::uint64_t>(tag) >> shift) & 0xFF;
      number = (number << 7) | (o & 0x7F);
      if (!(o & 0x80)) break;
    }
  }
  return ((first >> 6) << 40) | number;
}

// The canonical sort key of a type: its tag, or the smallest tag of its
// alternatives for an untagged CHOICE. Open types sort last.
std::uint64_t sortKey(const AsnType* t, int depth = 0) {
  if (!t || depth > kMaxDepth) return UINT64_MAX;
  switch (classOf(*t)) {
    case TypeClass::Implicit:
    case TypeClass::Explicit: return tagKey(static_cast<const TaggedType&>(*t).TheTag);
    case TypeClass::Reference: return sortKey(static_cast<const ReferencedType&>(*t).UnderlyingType, depth + 1);
    case TypeClass::Choice: {
      const auto& c = static_cast<const ChoiceType&>(*t);
      std::uint64_t best = UINT64_MAX;
      for (const Alternative& a : c.RootAlternatives) best = std::min(best, sortKey(a.Type.get(), depth + 1));
      for (const Alternative& a : c.ExtensionAlternatives) best = std::min(best, sortKey(a.Type.get(), depth + 1));
      return best;
    }
    case TypeClass::TableConstraintOpen: return UINT64_MAX;
    case TypeClass::TableConstraintFix:
      return sortKey(static_cast<const TableConstraintFixType&>(*t).ActualType.get(), depth + 1);
    case TypeClass::TypeConstraintOpen:
      return sortKey(static_cast<const TypeConstraintOpenType&>(*t).ContainingType.get(), depth + 1);
    default: return tagKey(t->Tag(Value()));
  }
}

// The tags a type may start with: its own, or every tag of an untagged
// CHOICE's alternatives. An open type has none that can be known.
void tagsOf(const AsnType* t, std::vector<std::uint64_t>& out, int depth = 0) {
  if (!t || depth > kMaxDepth) return;
  switch (classOf(*t)) {
    case TypeClass::Implicit:
    case TypeClass::Explicit: out.push_back(tagKey(static_cast<const TaggedType&>(*t).TheTag)); return;
    case TypeClass::Reference: return tagsOf(static_cast<const ReferencedType&>(*t).UnderlyingType, out, depth + 1);
    case TypeClass::Choice: {
      const auto& c = static_cast<const ChoiceType&>(*t);
      for (const auto* list : {&c.RootAlternatives, &c.ExtensionAlternatives})
        for (const Alternative& a : *list) tagsOf(a.Type.get(), out, depth + 1);
      return;
    }
    case TypeClass::TableConstraintOpen: return;
    case TypeClass::TableConstraintFix:
      return tagsOf(static_cast<const TableConstraintFixType&>(*t).ActualType.get(), out, depth + 1);
    case TypeClass::TypeConstraintOpen:
      return tagsOf(static_cast<const TypeConstraintOpenType&>(*t).ContainingType.get(), out, depth + 1);
    default: out.push_back(tagKey(t->Tag(Value()))); return;
  }
}

// The parts every value of a type holds: the type under a tag or a
// reference, the mandatory (and DEFAULT) root components of a SEQUENCE or
// SET, the type of a table-constrained field.
void heldParts(const AsnType& t, std::vector<const AsnType*>& out) {
  switch (classOf(t)) {
    case TypeClass::Implicit:
    case TypeClass::Explicit: out.push_back(static_cast<const TaggedType&>(t).UnderlyingType.get()); return;
    case TypeClass::Reference: out.push_back(static_cast<const ReferencedType&>(t).UnderlyingType); return;
    case TypeClass::Sequence:
    case TypeClass::Set:
      for (const ComponentBase& c : static_cast<const CompositeType&>(t).RootComponents)
        if (!c.Optional) out.push_back(c.Type.get());
      return;
    case TypeClass::TableConstraintFix:
      out.push_back(static_cast<const TableConstraintFixType&>(t).ActualType.get());
      return;
    default: return;
  }
}

}  // namespace

// A type that holds itself in every value has no value of finite size,
// and none could be made: an error at its assignment. A depth-first walk
// over the parts every value holds, with a stack of its own.
bool EntryEmitter::checkFinite() {
  std::map<const AsnType*, int> state;  // 1 on the walk's path, 2 done
  for (const TypeEntry& e : out_.types) {
    struct Frame {
      const AsnType* t;
      std::vector<const AsnType*> parts;
      std::size_t next = 0;
    };
    std::vector<Frame> stack;
    auto enter = [&](const AsnType* t) {
      if (!t || state[t]) return;
      state[t] = 1;
      Frame f{t, {}, 0};
      heldParts(*t, f.parts);
      stack.push_back(std::move(f));
    };
    enter(e.Type.get());
    while (!stack.empty()) {
      Frame& top = stack.back();
      if (top.next == top.parts.size()) {
        state[top.t] = 2;
        stack.pop_back();
        continue;
      }
      const AsnType* part = top.parts[top.next++];
      if (part && state[part] == 1) {
        const Found f = table_.known(e.Id) ? table_.entry(e.Id) : Found{};
        return fail(f.a ? f.a->loc : Loc{},
                    sprintf("%s holds itself in every value (through components that are neither OPTIONAL nor in a "
                            "CHOICE): it has no value",
                            e.Name));
      }
      enter(part);
    }
  }
  return true;
}

// The alternatives of a CHOICE and the components of a SET need distinct
// tags, and so do the components of each run of OPTIONAL or DEFAULT
// components of a SEQUENCE together with the mandatory one after it: a
// decoder of tag-based encodings could not tell them apart otherwise. The
// SEQUENCE's case is a warning: its decoder takes the first component that
// matches, which other compilers rely on too.
bool EntryEmitter::checkTags() {
  for (const TagCheck& check : types_.tagChecks()) {
    std::vector<std::pair<const std::string*, const AsnType*>> members;  // in textual order
    const TypeClass k = classOf(*check.d);
    if (k == TypeClass::Choice) {
      const auto& c = static_cast<const ChoiceType&>(*check.d);
      for (const auto* list : {&c.RootAlternatives, &c.ExtensionAlternatives})
        for (const Alternative& a : *list) members.push_back({&a.Name, a.Type.get()});
    } else if (k == TypeClass::Sequence) {
      const auto& c = static_cast<const CompositeType&>(*check.d);
      for (const std::string& name : check.order) {
        const AsnType* type = nullptr;
        for (const ComponentBase& m : c.RootComponents)
          if (m.Name == name) type = m.Type.get();
        for (const auto& a : c.extensionComponents)
          if (a->Name == name) type = a->Type.get();
        members.push_back({&name, type});
      }
    } else {
      const auto& c = static_cast<const CompositeType&>(*check.d);
      for (const ComponentBase& m : c.RootComponents) members.push_back({&m.Name, m.Type.get()});
      if (k == TypeClass::Set)
        for (const auto& a : c.ExtensionAdditions) {
          if (a->isGroup()) {
            for (const auto& m : static_cast<const ExtensionAdditionGroup&>(*a).ExtensionAdditionTypes)
              members.push_back({&m->Name, m->Type.get()});
          } else {
            const auto& m = static_cast<const ExtensionAdditionType&>(*a);
            members.push_back({&m.Name, m.Type.get()});
          }
        }
    }
    std::vector<std::vector<std::uint64_t>> tags(members.size());
    for (std::size_t i = 0; i < members.size(); ++i) tagsOf(members[i].second, tags[i]);
    const TagCheck::Member unknown;
    auto member = [&](std::size_t i) -> const TagCheck::Member& {
      auto it = check.members.find(*members[i].first);
      return it != check.members.end() ? it->second : unknown;
    };
    for (std::size_t j = 0; j < members.size(); ++j) {
      const TagCheck::Member& mj = member(j);
      for (std::size_t i = 0; i < j; ++i) {
        if (k == TypeClass::Sequence) {
          // i and j are in one run when everything from i up to j-1 may
          // be absent while j is present: OPTIONAL or DEFAULT, or an
          // extension addition ahead of a root component (an encoder of
          // an earlier version leaves every addition out; one of the
          // same or a later version writes each mandatory addition).
          bool run = true;
          for (std::size_t x = i; x < j && run; ++x)
            run = member(x).optional || (member(x).addition && !mj.addition);
          if (!run) continue;
        }
        const bool clash = std::any_of(tags[i].begin(), tags[i].end(), [&](std::uint64_t a) {
          return std::find(tags[j].begin(), tags[j].end(), a) != tags[j].end();
        });
        if (!clash) continue;
        const std::string& a = *members[j].first;
        const std::string& b = *members[i].first;
        if (k != TypeClass::Sequence) return fail(mj.loc, sprintf("%s has the same tag as %s", a, b));
        // Other compilers accept this: a decoder of tag-based encodings
        // takes the first component whose tag matches.
        if (!warn(mj.loc, sprintf("%s has the same tag as %s, which may be absent before it (the components of a "
                                  "SEQUENCE from one that may be absent to the next that must be present need "
                                  "distinct tags); a BER decoder takes a value with that tag for %s",
                                  a, b, b)))
          return false;
      }
      // Two alternatives of one untagged CHOICE with the same tag.
      std::vector<std::uint64_t> own = tags[j];
      std::sort(own.begin(), own.end());
      if (std::adjacent_find(own.begin(), own.end()) != own.end())
        return fail(mj.loc, sprintf("%s holds two alternatives with the same tag", *members[j].first));
    }
  }
  return true;
}

void EntryEmitter::sortCanonically() {
  const auto byTag = [](const auto& a, const auto& b) { return sortKey(a.Type.get()) < sortKey(b.Type.get()); };
  for (const auto& s : types_.sets()) {
    std::stable_sort(s->RootComponents.begin(), s->RootComponents.end(), byTag);
    updateDerivedFields(*s);
  }
  for (const auto& c : types_.choices()) {
    std::stable_sort(c->RootAlternatives.begin(), c->RootAlternatives.end(), byTag);
    std::stable_sort(c->ExtensionAlternatives.begin(), c->ExtensionAlternatives.end(), byTag);
    updateDerivedFields(*c);
  }
}

}  // namespace tessel::compiler
