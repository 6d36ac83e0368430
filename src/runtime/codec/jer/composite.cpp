// JER of SEQUENCE and SET (objects whose members are the components present,
// extension additions flattened after the root components), SEQUENCE OF and
// SET OF (arrays) and CHOICE (an object of one member, the alternative).
//
// Records go through the shared record walk: it decides which components are
// written (absent and default-equal ones are not) and restores the defaults
// of the components a text leaves out.
#include <string>

#include "runtime/model/descriptors.hpp"
#include "runtime/base/format.hpp"
#include "runtime/codec/jer/jer_codec.hpp"
#include "runtime/model/records.hpp"
#include "runtime/codec/textcodec.hpp"
#include "runtime/model/values.hpp"
#include "runtime/codec/record.hpp"

namespace tessel {

// ---------------------------------------------------------------------------
// SEQUENCE and SET

Error JerCodec::encodeComposite(const Value& value, const CompositeType& type) {
  RecordOut r(*this);
  if (Error err = r.open(value, type)) return err;
  if (Error err = beginObject()) return err;
  bool first = true;
  auto member = [&](const ComponentBase& c, const Value& v) -> Error {
    if (Error err = writeMemberName(c.Name, first)) return err;
    first = false;
    fieldName = c.Name;
    return encode(v, c.Type.get());
  };
  if (Error err = r.eachComponent(member)) return err;
  return endObject(first);
}

Error JerCodec::decodeComposite(Value& target, const CompositeType& type) {
  auto node = require(json::Type::Object, "Expected JSON object");
  if (node.error) return node.error;
  const json::Node& object = *node.value;
  RecordIn r(*this);
  if (Error err = r.open(target, type)) return err;

  std::uint32_t hint = 0;  // members usually come in declaration order
  std::uint32_t matched = 0;
  for (std::size_t i = 0; i < type.RootComponents.size(); ++i) {
    const Component& c = type.RootComponents[i];
    const json::Node* m = doc->member(object, c.Name, &hint);
    if (!m) {
      if (c.isMandatory()) return errorf("Missing component: %s", c.Name);
      continue;
    }
    ++matched;
    if (Error err = decodeNode(*m, r.field(i), c.Type.get(), c.Name))
      return inComponent(static_cast<std::int64_t>(i), c.Name, err);
  }
  const auto& members = type.extensionComponents;
  for (std::size_t k = 0; k < members.size() && matched < object.size; ++k) {
    const ExtensionAdditionType* a = members[k].get();
    if (!a) continue;
    const json::Node* m = doc->member(object, a->Name, &hint);
    if (!m) continue;
    ++matched;
    Value* field = r.memberField(k);
    if (!field) return r.noFieldFor(*a);
    if (Error err = decodeNode(*m, *field, a->Type.get(), a->Name)) return inComponent(a->Index, a->Name, err);
  }
  // Members of a later version of an extensible type are passed over; a
  // type without extension marker has no such members.
  if (matched < object.size && !type.Extensible) {
    for (const json::Node* m = doc->firstChild(object); m; m = doc->next(*m)) {
      bool known = false;
      for (const Component& c : type.RootComponents) known = known || c.Name == m->name;
      for (const auto& a : members) known = known || (a && a->Name == m->name);
      if (!known) return errorf("Unknown member %q", std::string(m->name));
    }
  }
  // Components the text left out get their defaults.
  return r.finish();
}

// ---------------------------------------------------------------------------
// CHOICE

Error JerCodec::encodeChoice(const Value& value, const ChoiceType& type) {
  return textcodec::writeChosen(*this, value, type, [&](const Alternative& alt, const Value& v) -> Error {
    if (Error err = beginObject()) return err;
    if (Error err = writeMemberName(alt.Name, true)) return err;
    fieldName = alt.Name;
    if (Error err = encode(v, alt.Type.get())) return err;
    return endObject(false);
  });
}

Error JerCodec::decodeChoice(Value& target, const ChoiceType& type) {
  auto node = require(json::Type::Object, "Expected JSON object");
  if (node.error) return node.error;
  if (node.value->size != 1) return Error("Expected JSON object with one CHOICE alternative");
  if (Error err = enterValue(target, type)) return err;
  ScopeExit done([this] { leaveValue(); });

  Value* choice = choiceTarget(target);
  if (!choice) return notAChoiceTarget(target);
  const json::Node& member = *doc->firstChild(*node.value);
  const std::int64_t named = type.alternativeNamed(member.name);
  if (named < 0) return errorf("No such alternative: %s", member.name);
  const auto index = static_cast<std::uint64_t>(named);
  const Alternative* alt = type.alternative(index);
  if (index >= choice->Field(1).NumFields())
    return noAlternativeField(*choice, index);
  Value& dst = choice->Choose(index);
  if (Error err = decodeNode(member, dst, alt->Type.get(), alt->Name))
    return errorf("alternative %q: %w", alt->Name, err);
  return {};
}

// ---------------------------------------------------------------------------
// SEQUENCE OF and SET OF

Error JerCodec::encodeList(const Value& value, const ListType& type) {
  ListOut walk(*this);
  if (Error err = walk.open(value, type, true)) return err;
  const Value* list = &walk.list();
  const AsnType* elementType = type.ComponentType.get();
  const std::size_t n = list->Len();
  if (Error err = beginArray()) return err;
  for (std::size_t i = 0; i < n; ++i) {
    const Value* e = unbox(&list->At(i));
    if (!e || !e->IsValid()) return errorf("list element %d is null", i);
    if (Error err = writeElementPrefix(i == 0)) return err;
    if (Error err = encode(*e, elementType)) return err;
  }
  return endArray(n == 0);
}

Error JerCodec::decodeList(Value& target, const ListType& type) {
  auto node = require(json::Type::Array, "Expected JSON array");
  if (node.error) return node.error;
  ListIn walk(*this);
  if (Error err = walk.open(target, type, true)) return err;
  Value* list = &walk.list();
  const bool isSlice = walk.isSlice();
  const AsnType* elementType = type.ComponentType.get();
  if (isSlice) {
    list->Resize(0);  // an empty list, not a nil one
    // The elements are nodes of the text already read.
    list->Elements().reserve(node.value->size);
  } else if (list->Len() != node.value->size) {
    return errorf("an array of %d elements does not fit %s", node.value->size, list->TypeName());
  }
  std::size_t i = 0;
  for (const json::Node* e = doc->firstChild(*node.value); e; e = doc->next(*e), ++i) {
    Value* dst = isSlice ? &list->AppendNew() : &list->At(i);
    if (Error err = decodeNode(*e, *dst, elementType)) return errorf("list index %d: %w", i, err);
  }
  return {};
}

}  // namespace tessel
