// SEQUENCE and SET descriptors (the common form CompositeType), their
// components and extension additions, and the presence and default rules
// that every codec shares.
#pragma once

#include "runtime/types.hpp"
#include "tessel/error.hpp"

namespace tessel {

// What components and extension addition types have in common.
struct ComponentBase {
  std::string Name;
  TypePtr Type;
  bool Optional = false;
  std::optional<OctetString> Defval;  // the default in unaligned PER, absent when none
  std::string Label;
  std::string Comment;

  bool isMandatory() const { return !Optional && !Defval; }
  bool hasDefault() const { return Defval.has_value(); }
  // Whether value equals the default: its unaligned-PER encoding with Type
  // equals Defval. False without a default, for a null value, or when the
  // value cannot be encoded.
  bool isDefault(const Value& value) const;
  // Decodes the default into target.
  Error getDefault(Value& target) const;
};

struct Component : ComponentBase {};

struct ExtensionAdditionType;

// An extension addition: a single type or a [[ ]] group.
struct ExtensionAddition {
  virtual ~ExtensionAddition() = default;
  virtual bool isGroup() const = 0;
  // Whether the addition is to be encoded for this record.
  virtual bool isPresent(const Value& record) const = 0;
};

struct ExtensionAdditionType : ExtensionAddition, ComponentBase {
  std::int64_t Index = 0;  // the field of the host record that holds it
  bool isGroup() const override { return false; }
  bool isPresent(const Value& record) const override;
};

struct ExtensionAdditionGroup : ExtensionAddition {
  std::vector<std::shared_ptr<ExtensionAdditionType>> ExtensionAdditionTypes;
  std::int64_t bitmapSize = 0;  // members that are OPTIONAL or have a default

  bool isGroup() const override { return true; }
  bool isPresent(const Value& record) const override;
  // One entry per OPTIONAL or DEFAULT member: false when its field is null
  // or equal to its default.
  std::vector<bool> buildBitmap(const Value& record) const;
  void updateDerived();
};

class CompositeType : public ConstrainedType {
 public:
  explicit CompositeType(TypeClass c) : ConstrainedType(c) {}

  std::vector<Component> RootComponents;
  bool Extensible = false;
  std::vector<std::shared_ptr<ExtensionAddition>> ExtensionAdditions;

  // Derived.
  std::int64_t bitmapSize = 0;  // root components that are OPTIONAL or have a default
  std::vector<std::shared_ptr<ExtensionAdditionType>> extensionComponents;  // groups flattened

  void SetRootComponents(std::vector<Component> list) { RootComponents = std::move(list); updateDerived(); }
  void SetExtensible(bool on) { Extensible = on; }
  void SetExtensionAdditions(std::vector<std::shared_ptr<ExtensionAddition>> list) {
    ExtensionAdditions = std::move(list);
    updateDerived();
  }
  void updateDerived() override;
};

class SequenceType : public CompositeType {
 public:
  SequenceType() : CompositeType(TypeClass::Sequence) {}
};
class SetType : public CompositeType {
 public:
  SetType() : CompositeType(TypeClass::Set) {}
};

}  // namespace tessel
