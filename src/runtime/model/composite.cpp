// SEQUENCE and SET descriptors: the derived presence bitmap size, the
// flattened extension additions, and the presence and default rules.
#include "runtime/model/composite.hpp"

#include <algorithm>

#include "runtime/base/format.hpp"
#include "runtime/model/enum.hpp"
#include "runtime/model/tagged.hpp"
#include "runtime/model/values.hpp"
#include "tessel/buffer.hpp"

namespace tessel {

namespace {

bool optionalOrDefault(const ComponentBase& c) { return c.Optional || c.Defval.has_value(); }

// Field i of a record, or nullptr when the record has no such field.
const Value* rawField(const Value& record, std::int64_t i) {
  const Value* r = &record;
  while (r && r->kind() == Kind::Pointer && r->named() == Named::None) r = r->Elem();
  if (!r || i < 0 || static_cast<std::size_t>(i) >= r->NumFields()) return nullptr;
  return &r->Field(static_cast<std::size_t>(i));
}

// A field's value through its pointer (the field itself when it is none).
const Value& target(const Value& field) {
  if (field.kind() == Kind::Pointer && field.named() == Named::None && field.Elem())
    return *field.Elem();
  return field;
}

// Whether an OPTIONAL or DEFAULT field is to be encoded: set and not equal
// to its default.
bool differsFromDefault(const ComponentBase& c, const Value& field, const Coding& coding) {
  return !field.IsNil() && !c.isDefault(target(field), coding);
}

}  // namespace

// ---------------------------------------------------------------------------
// Defaults

QuickDefault::Kind ComponentBase::quickKind(const Coding& coding) const {
  QuickDefault::Kind k = quick_.kind();
  if (k != QuickDefault::Unknown) return k;
  const AsnType* real = realType(Type.get());
  // Not stored: the type may still be linked later.
  if (!real) return QuickDefault::None;
  k = QuickDefault::None;
  std::int64_t n = 0;
  switch (classOf(*real)) {
    case TypeClass::Integer: {
      Value d(shapes::BigInt());
      if (!decodeDefault(d, coding) && bigFitsInt64(d.AsBigInt())) {
        k = QuickDefault::Integer;
        n = bigToInt64(d.AsBigInt());
      }
      break;
    }
    case TypeClass::Enumerated: {
      Value d(shapes::Enumerated());
      if (!decodeDefault(d, coding) && d.Ordinal()) {
        k = QuickDefault::Enumerated;
        n = *d.Ordinal();
      }
      break;
    }
    case TypeClass::Boolean: {
      Value d(shapes::Bool());
      if (!decodeDefault(d, coding)) {
        k = QuickDefault::Boolean;
        n = d.AsBool();
      }
      break;
    }
    default: break;
  }
  quick_.store(k, n);
  return k;
}

bool ComponentBase::isDefault(const Value& value, const Coding& coding) const {
  if (!Defval || !Type || value.IsNil()) return false;
  // Values of these kinds encode equally exactly when they are equal, so
  // they are compared as numbers; anything else is compared by encoding.
  const bool machine = value.named() == Named::None || value.named() == Named::Enumerated ||
                       (value.named() == Named::Integer && !value.IsBig());
  switch (quickKind(coding)) {
    case QuickDefault::Integer:
      if (machine && value.kind() == Kind::Int) return value.AsInt() == quick_.number();
      if (machine && value.kind() == Kind::Uint)
        return value.AsUint() <= static_cast<std::uint64_t>(INT64_MAX) &&
               static_cast<std::int64_t>(value.AsUint()) == quick_.number();
      break;
    case QuickDefault::Enumerated: {
      // The position the encoder would write.
      const auto& e = static_cast<const EnumeratedType&>(*realType(Type.get()));
      std::int64_t position = -1;
      if (auto o = value.Ordinal())
        position = *o;
      else if (value.kind() == Kind::Int || value.kind() == Kind::Uint)
        position = e.ordinalOf(value.AsInt());
      return position >= 0 && position == quick_.number();
    }
    case QuickDefault::Boolean:
      if (value.kind() == Kind::Bool) return value.AsBool() == (quick_.number() != 0);
      break;
    default: break;
  }
  // A value that cannot be encoded is not the default: the caller encodes it
  // and its codec reports the problem.
  return coding.encodesAs(UPER, value, *Type, *Defval);
}

Error ComponentBase::getDefault(Value& target, const Coding& coding) const {
  if (!Defval) return errorf("component %q has no default value", Name);
  if (!Type) return errorf("component %q has no type", Name);
  // A number, an enumerator or a boolean goes straight into a plain target,
  // as its decoder would store it; anything else is decoded.
  const bool plain = target.named() == Named::None || target.named() == Named::Integer;
  switch (quickKind(coding)) {
    case QuickDefault::Integer:
      if (plain && (target.kind() == Kind::Int || target.kind() == Kind::Uint) &&
          !storeInteger(target, quick_.number()))
        return {};
      break;
    case QuickDefault::Enumerated: {
      const auto& e = static_cast<const EnumeratedType&>(*realType(Type.get()));
      const auto position = static_cast<std::size_t>(quick_.number());
      const std::size_t roots = e.RootEnumeration.size();
      const std::int64_t number = position < roots ? e.RootEnumeration[position].Number
                                                   : e.ExtensionEnumeration[position - roots].Number;
      if (target.named() == Named::Enumerated) {
        target.SetEnum(number, static_cast<std::int32_t>(position));
        return {};
      }
      if (plain && (target.kind() == Kind::Int || target.kind() == Kind::Uint) && !storeInteger(target, number))
        return {};
      break;
    }
    case QuickDefault::Boolean:
      if (target.kind() == Kind::Bool) {
        target.SetBool(quick_.number() != 0);
        return {};
      }
      break;
    default: break;
  }
  return decodeDefault(target, coding);
}

Error ComponentBase::decodeDefault(Value& target, const Coding& coding) const {
  return coding.decode(UPER, *Defval, target, *Type);
}

// ---------------------------------------------------------------------------
// Extension additions

bool ExtensionAdditionType::isPresent(const Value& record, const Coding& coding) const {
  const Value* field = rawField(record, Index);
  if (!field || field->IsNil()) return false;
  if (isMandatory()) return true;
  return !isDefault(target(*field), coding);
}

bool ExtensionAdditionGroup::isPresent(const Value& record, const Coding& coding) const {
  return std::any_of(ExtensionAdditionTypes.begin(), ExtensionAdditionTypes.end(),
                     [&](const auto& m) { return m && m->isPresent(record, coding); });
}

std::vector<bool> ExtensionAdditionGroup::buildBitmap(const Value& record, const Coding& coding) const {
  std::vector<bool> bitmap;
  bitmap.reserve(static_cast<std::size_t>(std::max<std::int64_t>(bitmapSize, 0)));
  for (const auto& m : ExtensionAdditionTypes) {
    if (!m || !optionalOrDefault(*m)) continue;
    const Value* field = rawField(record, m->Index);
    bitmap.push_back(field && differsFromDefault(*m, *field, coding));
  }
  return bitmap;
}

void ExtensionAdditionGroup::updateDerived() {
  bitmapSize = std::count_if(ExtensionAdditionTypes.begin(), ExtensionAdditionTypes.end(),
                             [](const auto& m) { return m && optionalOrDefault(*m); });
}

// ---------------------------------------------------------------------------
// CompositeType

void CompositeType::updateDerived() {
  bitmapSize = std::count_if(RootComponents.begin(), RootComponents.end(), optionalOrDefault);
  extensionComponents.clear();
  additionFirst.clear();
  additionFirst.reserve(ExtensionAdditions.size());
  for (const auto& addition : ExtensionAdditions) {
    additionFirst.push_back(extensionComponents.size());
    if (!addition) continue;
    if (!addition->isGroup()) {
      extensionComponents.push_back(std::static_pointer_cast<ExtensionAdditionType>(addition));
    } else {
      const auto& group = static_cast<const ExtensionAdditionGroup&>(*addition);
      extensionComponents.insert(extensionComponents.end(), group.ExtensionAdditionTypes.begin(),
                                 group.ExtensionAdditionTypes.end());
    }
  }
  defaultRoots.clear();
  rootOptional.assign(RootComponents.size(), 0);
  for (std::size_t i = 0; i < RootComponents.size(); ++i) {
    if (RootComponents[i].hasDefault()) defaultRoots.push_back(i);
    rootOptional[i] = !RootComponents[i].isMandatory();
  }
  defaultMembers.clear();
  for (std::size_t k = 0; k < extensionComponents.size(); ++k)
    if (extensionComponents[k] && extensionComponents[k]->hasDefault()) defaultMembers.push_back(k);
}

}  // namespace tessel
