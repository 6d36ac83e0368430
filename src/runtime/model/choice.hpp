// CHOICE descriptors, and the metadata meta-types that behave as CHOICEs.
#pragma once

#include <string_view>

#include "runtime/model/types.hpp"

namespace tessel {

struct Alternative {
  std::string Name;
  TypePtr Type;
  std::string Label;
  std::string Comment;
};

class ChoiceType : public ConstrainedType {
 public:
  ChoiceType() : ConstrainedType(TypeClass::Choice) {}

  std::vector<Alternative> RootAlternatives;
  bool Extensible = false;
  std::vector<Alternative> ExtensionAlternatives;
  RangeInfo range;  // over the number of root alternatives

  void SetRootAlternatives(std::vector<Alternative> list) { RootAlternatives = std::move(list); updateDerived(); }
  void SetExtensible(bool on) { Extensible = on; }
  void SetExtensionAlternatives(std::vector<Alternative> list) { ExtensionAlternatives = std::move(list); }

  std::size_t numAlternatives() const { return RootAlternatives.size() + ExtensionAlternatives.size(); }
  // Alternative k counted over the root alternatives then the extension ones.
  const Alternative* alternative(std::size_t k) const {
    if (k < RootAlternatives.size()) return &RootAlternatives[k];
    k -= RootAlternatives.size();
    return k < ExtensionAlternatives.size() ? &ExtensionAlternatives[k] : nullptr;
  }

  // The alternative called name, counted as for alternative(k) (an
  // extension alternative only when the type is extensible); -1 for none.
  std::int64_t alternativeNamed(std::string_view name) const;

  // The tag of the chosen alternative's type applied to the alternative's
  // value; -1 when the value chooses no alternative of this type.
  std::int64_t Tag(const Value& value) const override;
  // Whether some root or extension alternative's type matches.
  bool MatchTag(std::int64_t tag) const override;

  // The range fields over the number of root alternatives.
  void updateDerived() override;

 protected:
  explicit ChoiceType(TypeClass c) : ConstrainedType(c) {}
};

// The meta-type of type descriptions: a CHOICE with a class of its own.
class AsnTypeType : public ChoiceType {
 public:
  AsnTypeType() : ChoiceType(TypeClass::AsnTypeType) {}
};

// The meta-type of an extension addition (single type or group).
class ExtensionType : public ChoiceType {
 public:
  ExtensionType() : ChoiceType(TypeClass::ExtensionType) {}
};

}  // namespace tessel
