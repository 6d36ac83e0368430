// SEQUENCE and SET descriptors: the derived presence bitmap size, the
// flattened extension additions, and the presence and default rules.
#include "runtime/composite.hpp"

#include <algorithm>

#include "runtime/codec.hpp"
#include "runtime/format.hpp"

namespace tessel {

namespace {

// The default-value comparison encodes into a small growable bit buffer.
constexpr std::int64_t kDefaultBufferOctets = 16;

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
bool differsFromDefault(const ComponentBase& c, const Value& field) {
  return !field.IsNil() && !c.isDefault(target(field));
}

}  // namespace

// ---------------------------------------------------------------------------
// Defaults

bool ComponentBase::isDefault(const Value& value) const {
  if (!Defval || !Type || value.IsNil()) return false;
  auto [buffer, err] = AllocateBuffer(kDefaultBufferOctets, UPER);
  if (err || !buffer) return false;
  // A value that cannot be encoded is not the default: the caller encodes it
  // and its codec reports the problem.
  if (EncodeValue(*buffer, value, *Type)) return false;
  const std::span<const std::uint8_t> octets = buffer->Array();
  return std::equal(octets.begin(), octets.end(), Defval->begin(), Defval->end());
}

Error ComponentBase::getDefault(Value& target) const {
  if (!Defval) return errorf("component %q has no default value", Name);
  if (!Type) return errorf("component %q has no type", Name);
  auto [buffer, err] = WrapBuffer(Defval->data(), Defval->size(), UPER);
  if (err) return err;
  if (!buffer) return errorf("component %q: no buffer for its default value", Name);
  return DecodeValue(*buffer, target, *Type);
}

// ---------------------------------------------------------------------------
// Extension additions

bool ExtensionAdditionType::isPresent(const Value& record) const {
  const Value* field = rawField(record, Index);
  if (!field || field->IsNil()) return false;
  if (isMandatory()) return true;
  return !isDefault(target(*field));
}

bool ExtensionAdditionGroup::isPresent(const Value& record) const {
  return std::any_of(ExtensionAdditionTypes.begin(), ExtensionAdditionTypes.end(),
                     [&](const auto& m) { return m && m->isPresent(record); });
}

std::vector<bool> ExtensionAdditionGroup::buildBitmap(const Value& record) const {
  std::vector<bool> bitmap;
  bitmap.reserve(static_cast<std::size_t>(std::max<std::int64_t>(bitmapSize, 0)));
  for (const auto& m : ExtensionAdditionTypes) {
    if (!m || !optionalOrDefault(*m)) continue;
    const Value* field = rawField(record, m->Index);
    bitmap.push_back(field && differsFromDefault(*m, *field));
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
  for (const auto& addition : ExtensionAdditions) {
    if (!addition) continue;
    if (auto single = std::dynamic_pointer_cast<ExtensionAdditionType>(addition)) {
      extensionComponents.push_back(std::move(single));
    } else if (auto group = std::dynamic_pointer_cast<ExtensionAdditionGroup>(addition)) {
      extensionComponents.insert(extensionComponents.end(), group->ExtensionAdditionTypes.begin(),
                                 group->ExtensionAdditionTypes.end());
    }
  }
}

}  // namespace tessel
