// SEQUENCE and SET descriptors (the common form CompositeType), their
// components and extension additions, and the presence and default rules
// that every codec shares.
#pragma once

#include <atomic>

#include "runtime/model/coding.hpp"
#include "runtime/model/types.hpp"
#include "tessel/error.hpp"

namespace tessel {

// What isDefault needs to compare a value with the default of an INTEGER,
// ENUMERATED or BOOLEAN component without encoding the value: worked out on
// first use. Descriptors are shared between threads, so it is kept in
// atomics; threads that work it out at once store the same.
class QuickDefault {
 public:
  enum Kind : std::uint8_t { Unknown = 0, None, Integer, Enumerated, Boolean };
  QuickDefault() = default;
  // A copy works it out anew (the copy may get another type).
  QuickDefault(const QuickDefault&) {}
  QuickDefault& operator=(const QuickDefault&) {
    kind_.store(Unknown, std::memory_order_relaxed);
    return *this;
  }
  Kind kind() const { return static_cast<Kind>(kind_.load(std::memory_order_acquire)); }
  // The default's number (Integer, Boolean as 0 or 1) or position (Enumerated).
  std::int64_t number() const { return number_.load(std::memory_order_relaxed); }
  void store(Kind k, std::int64_t n) const {
    number_.store(n, std::memory_order_relaxed);
    kind_.store(k, std::memory_order_release);
  }

 private:
  mutable std::atomic<std::uint8_t> kind_{Unknown};
  mutable std::atomic<std::int64_t> number_{0};
};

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
  // value cannot be encoded. An INTEGER, ENUMERATED or BOOLEAN value is
  // compared as a number; coding encodes any other.
  bool isDefault(const Value& value, const Coding& coding) const;
  // Decodes the default into target.
  Error getDefault(Value& target, const Coding& coding) const;

 private:
  QuickDefault::Kind quickKind(const Coding& coding) const;
  // Decodes Defval into target (Defval and Type present).
  Error decodeDefault(Value& target, const Coding& coding) const;
  QuickDefault quick_;
};

struct Component : ComponentBase {};

struct ExtensionAdditionType;

// An extension addition: a single type or a [[ ]] group.
struct ExtensionAddition {
  virtual ~ExtensionAddition() = default;
  virtual bool isGroup() const = 0;
  // Whether the addition is to be encoded for this record.
  virtual bool isPresent(const Value& record, const Coding& coding) const = 0;
};

struct ExtensionAdditionType : ExtensionAddition, ComponentBase {
  std::int64_t Index = 0;  // the field of the host record that holds it
  bool isGroup() const override { return false; }
  bool isPresent(const Value& record, const Coding& coding) const override;
};

struct ExtensionAdditionGroup : ExtensionAddition {
  std::vector<std::shared_ptr<ExtensionAdditionType>> ExtensionAdditionTypes;
  std::int64_t bitmapSize = 0;  // members that are OPTIONAL or have a default

  bool isGroup() const override { return true; }
  bool isPresent(const Value& record, const Coding& coding) const override;
  // One entry per OPTIONAL or DEFAULT member: false when its field is null
  // or equal to its default.
  std::vector<bool> buildBitmap(const Value& record, const Coding& coding) const;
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
  // Per entry of ExtensionAdditions: the index of its first member in
  // extensionComponents (a single addition is its own member).
  std::vector<std::size_t> additionFirst;
  // The root components and the extension members (indices into
  // extensionComponents) that have a DEFAULT: the ones a decoder may have to
  // restore.
  std::vector<std::size_t> defaultRoots, defaultMembers;
  // Per root component, whether it is OPTIONAL or has a DEFAULT: the
  // components a walk looks at side by side, kept apart from the large
  // component records.
  std::vector<std::uint8_t> rootOptional;
  // Whether root component i is OPTIONAL or has a DEFAULT.
  bool optionalAt(std::size_t i) const {
    return i < rootOptional.size() ? rootOptional[i] != 0 : !RootComponents[i].isMandatory();
  }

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
