// CHOICE descriptors: the tag of a chosen alternative and the range fields
// of the alternative index.
#include "runtime/model/choice.hpp"

namespace tessel {

namespace {

// The value behind any pointers or interfaces (nullptr when one is null).
const Value* deref(const Value* v) {
  while (v && (v->kind() == Kind::Pointer || v->kind() == Kind::Interface) &&
         v->named() == Named::None)
    v = v->Elem();
  return v;
}

}  // namespace

std::int64_t ChoiceType::Tag(const Value& value) const {
  const Value* v = deref(&value);
  if (!v) return -1;
  // A type description held as a descriptor chooses the alternative of its
  // own class number.
  if (v->named() == Named::Type) {
    if (!v->TypeRef()) return -1;
    const Alternative* alt = alternative(v->TypeRef()->TypeId());
    return alt && alt->Type ? alt->Type->Tag(*v) : -1;
  }
  if (v->kind() != Kind::Struct || v->NumFields() < 2) return -1;
  const Value& index = v->Field(0);
  const Value& alts = v->Field(1);
  if ((index.kind() != Kind::Uint && index.kind() != Kind::Int) || alts.kind() != Kind::Struct)
    return -1;
  const std::uint64_t k = index.AsUint();
  const Alternative* alt = alternative(k);
  if (!alt || !alt->Type || k >= alts.NumFields()) return -1;
  const Value* chosen = deref(&alts.Field(k));
  return alt->Type->Tag(chosen ? *chosen : Value());
}

bool ChoiceType::MatchTag(std::int64_t tag) const {
  for (const auto* list : {&RootAlternatives, &ExtensionAlternatives})
    for (const Alternative& alt : *list)
      if (alt.Type && alt.Type->MatchTag(tag)) return true;
  return false;
}

void ChoiceType::updateDerived() {
  range = RootAlternatives.empty() ? RangeInfo{} : rangeOf(RootAlternatives.size() - 1);
}

std::int64_t ChoiceType::alternativeNamed(std::string_view name) const {
  for (std::size_t k = 0; k < RootAlternatives.size(); ++k)
    if (RootAlternatives[k].Name == name) return static_cast<std::int64_t>(k);
  if (Extensible)
    for (std::size_t k = 0; k < ExtensionAlternatives.size(); ++k)
      if (ExtensionAlternatives[k].Name == name) return static_cast<std::int64_t>(RootAlternatives.size() + k);
  return -1;
}

}  // namespace tessel
