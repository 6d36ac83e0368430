/*
 * Builds type descriptors in code and gathers them into linked project entries. The helpers that
 * return a complete type set its plain fields first and end in updateDerivedFields, so the derived
 * fields match what was set. The pieces that go inside a type (components, alternatives, rows,
 * links) are plain values handed back without that step. References between entries start out
 * unlinked: ref() collects them, add() files the entries, and finish() connects the two by id.
 */
#include "runtime/meta/factory.hpp"
#include "runtime/meta/builders.hpp"

#include <algorithm>

namespace tessel::builders {

// `c` must be a class that createAsnTypeById has a case for, because the result is dereferenced at
// once.
TypePtr simple(TypeClass c) {
  TypePtr t = createAsnTypeById(static_cast<std::uint8_t>(c));
  updateDerivedFields(*t);
  return t;
}

std::shared_ptr<IntegerType> integer(std::optional<BigInt> lo, std::optional<BigInt> hi, bool ext) {
  auto t = make<IntegerType>();
  t->Bmin = std::move(lo);
  t->Bmax = std::move(hi);
  t->Extensible = ext;
  return done(t);
}

// Sorting comes first because std::unique removes only adjacent duplicates: "BABA" becomes AABB
// and then {65, 66}.
std::vector<std::int32_t> codePoints(const std::string& alphabet) {
  std::vector<std::int32_t> cps(alphabet.begin(), alphabet.end());
  std::sort(cps.begin(), cps.end());
  cps.erase(std::unique(cps.begin(), cps.end()), cps.end());
  return cps;
}

// Both ends are included: span('A', 'C') gives "ABC". When `first` is above `last` the result is
// empty.
std::string span(char first, char last) {
  std::string s;
  for (char c = first; c <= last; ++c) s += c;
  return s;
}

std::shared_ptr<EnumeratedType> enumerated(std::vector<NamedNumber> root,
                                           std::optional<std::vector<NamedNumber>> ext) {
  auto t = make<EnumeratedType>();
  t->RootEnumeration = std::move(root);
  // An `ext` that is present but empty still makes the type extensible, with no extension values
  // yet; only an absent one leaves it closed.
  t->Extensible = ext.has_value();
  if (ext) t->ExtensionEnumeration = std::move(*ext);
  return done(t);
}

Component comp(std::string name, TypePtr type, bool optional, std::optional<OctetString> defval) {
  Component c;
  c.Name = std::move(name);
  c.Type = std::move(type);
  c.Optional = optional;
  c.Defval = std::move(defval);
  return c;
}

std::shared_ptr<ExtensionAdditionType> addition(std::string name, TypePtr type, std::int64_t index,
                                                bool optional) {
  auto a = std::make_shared<ExtensionAdditionType>();
  a->Name = std::move(name);
  a->Type = std::move(type);
  a->Index = index;
  a->Optional = optional;
  return a;
}

std::shared_ptr<ExtensionAdditionGroup> group(std::vector<std::shared_ptr<ExtensionAdditionType>> members) {
  auto g = std::make_shared<ExtensionAdditionGroup>();
  g->ExtensionAdditionTypes = std::move(members);
  g->updateDerived();
  return g;
}

Alternative alt(std::string name, TypePtr type) {
  Alternative a;
  a.Name = std::move(name);
  a.Type = std::move(type);
  return a;
}

std::vector<Alternative> alternatives(const Alternatives& list) {
  std::vector<Alternative> out;
  out.reserve(list.size());
  for (const auto& [name, type] : list) out.push_back(alt(name, type));
  return out;
}

std::shared_ptr<ChoiceType> choice(const Alternatives& root, std::optional<Alternatives> ext) {
  auto t = make<ChoiceType>();
  t->RootAlternatives = alternatives(root);
  t->Extensible = ext.has_value();
  if (ext) t->ExtensionAlternatives = alternatives(*ext);
  return done(t);
}

TableConstraintRow row(OctetString selector, TypePtr type, std::optional<OctetString> fixed) {
  TableConstraintRow r;
  r.SelectorValues = {std::move(selector)};
  r.ActualType = std::move(type);
  r.FixedValue = std::move(fixed);
  return r;
}

TableLink link(std::int64_t level, std::vector<std::int64_t> path) {
  TableLink l;
  l.RelativeLevel = level;
  l.ComponentIndices = std::move(path);
  return l;
}

std::shared_ptr<TypeConstraintOpenType> containing(TypePtr carrier, TypePtr contained) {
  auto t = make<TypeConstraintOpenType>();
  t->ContainingType = std::move(carrier);
  t->ContainedType = std::move(contained);
  return done(t);
}

// Keeps a second pointer to the same descriptor, so the link that finish() writes shows up in the
// type trees already holding it. Until then UnderlyingType is not set here.
TypePtr Entries::ref(std::int64_t id, const std::string& name) {
  auto r = make<ReferencedType>();
  r->RefId = id;
  r->Name = name;
  refs_.push_back(r);
  return r;
}

void Entries::add(std::int64_t id, std::string name, TypePtr type) {
  entries_.push_back({id, std::move(name), std::move(type)});
}

std::vector<TypeEntry> Entries::finish() {
  std::map<std::int64_t, AsnType*> byId;
  // A repeated id overwrites the earlier one, so references go to the entry added last.
  for (const TypeEntry& e : entries_) byId[e.Id] = e.Type.get();
  // The link is a raw pointer into a type that the returned entries own, so those entries must
  // outlive any use of the references.
  for (auto& r : refs_) r->UnderlyingType = byId.at(r->RefId);
  refs_.clear();
  return std::move(entries_);
}

}  // namespace tessel::builders
