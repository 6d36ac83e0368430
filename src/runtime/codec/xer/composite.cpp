// XER of SEQUENCE and SET (an element per component present, extension
// additions after the root components), SEQUENCE OF and SET OF (an element
// per item, or the items' values alone for BOOLEAN, ENUMERATED and CHOICE
// items) and CHOICE (the element of the alternative).
//
// Records go through the shared record walk: it decides which components are
// written (absent and default-equal ones are not) and restores the defaults
// of the components a document leaves out.
#include <string>

#include "runtime/model/descriptors.hpp"
#include "runtime/base/format.hpp"
#include "runtime/model/records.hpp"
#include "runtime/codec/textcodec.hpp"
#include "runtime/model/tagged.hpp"
#include "runtime/model/values.hpp"
#include "runtime/codec/record.hpp"
#include "runtime/model/wrapper.hpp"
#include "runtime/codec/xer/xer_codec.hpp"

namespace tessel {

// ---------------------------------------------------------------------------
// SEQUENCE and SET

Error XerCodec::encodeComposite(const Value& value, const CompositeType& type) {
  RecordOut r(*this);
  if (Error err = r.open(value, type)) return err;
  auto member = [&](const ComponentBase& c, const Value& v) -> Error {
    elementName = c.Name;
    return encode(v, c.Type.get());
  };
  return r.eachComponent(member);
}

Error XerCodec::decodeComposite(Value& target, const CompositeType& type) {
  RecordIn r(*this);
  if (Error err = r.open(target, type)) return err;
  const auto& roots = type.RootComponents;
  const auto& members = type.extensionComponents;
  std::size_t hint = 0;  // components usually come in declaration order
  for (;;) {
    auto child = nextChild();
    if (child.error) return child.error;
    if (!child.value) break;
    const xml::Event& start = *child.value;
    std::size_t i = roots.size();
    for (std::size_t n = 0; n < roots.size(); ++n) {
      const std::size_t j = (hint + n) % roots.size();
      if (roots[j].Name == start.name) {
        i = j;
        break;
      }
    }
    if (i < roots.size()) {
      hint = i + 1;
      if (r.received(i)) return errorf("XerCodec: component <%s> given twice", start.name);
      startRead = true;
      startEvent = start;
      elementName = roots[i].Name;
      if (Error err = decode(r.field(i), roots[i].Type.get()))
        return inComponent(static_cast<std::int64_t>(i), roots[i].Name, err);
      continue;
    }
    std::size_t k = 0;
    while (k < members.size() && !(members[k] && members[k]->Name == start.name)) ++k;
    if (k == members.size()) {
      // An addition of a later version of an extensible type is passed over.
      if (!type.Extensible) return errorf("XerCodec: unknown component <%s>", start.name);
      if (Error err = reader().skipElement()) return err;
      continue;
    }
    const ExtensionAdditionType* a = members[k].get();
    if (r.received(roots.size() + k)) return errorf("XerCodec: component <%s> given twice", start.name);
    Value* field = r.memberField(k);
    if (!field) return r.noFieldFor(*a);
    startRead = true;
    startEvent = start;
    elementName = a->Name;
    if (Error err = decode(*field, a->Type.get())) return inComponent(a->Index, a->Name, err);
  }
  const std::int64_t missing = r.missingMandatory();
  if (missing >= 0) return errorf("Missing component: %s", roots[static_cast<std::size_t>(missing)].Name);
  // Components the document left out get their defaults.
  return r.finish();
}

// ---------------------------------------------------------------------------
// CHOICE

Error XerCodec::encodeChoice(const Value& value, const ChoiceType& type) {
  return textcodec::writeChosen(*this, value, type, [&](const Alternative& alt, const Value& v) {
    elementName = alt.Name;
    return encode(v, alt.Type.get());
  });
}

Error XerCodec::decodeChoice(Value& target, const ChoiceType& type) {
  if (Error err = enterValue(target, type)) return err;
  ScopeExit done([this] { leaveValue(); });
  Value* choice = choiceTarget(target);
  if (!choice) return notAChoiceTarget(target);
  auto child = nextChild();
  if (child.error) return child.error;
  if (!child.value) return reader().fail("a CHOICE element has no alternative", reader().offset());
  const std::int64_t index = type.alternativeNamed(child.value->name);
  if (index < 0) return errorf("XerCodec: no such alternative <%s>", child.value->name);
  const auto roots = static_cast<std::int64_t>(type.RootAlternatives.size());
  const Alternative& alt = index < roots ? type.RootAlternatives[static_cast<std::size_t>(index)]
                                         : type.ExtensionAlternatives[static_cast<std::size_t>(index - roots)];
  if (static_cast<std::size_t>(index) >= choice->Field(1).NumFields())
    return noAlternativeField(*choice, index);
  Value& dst = choice->Choose(static_cast<std::uint64_t>(index));
  startRead = true;
  startEvent = *child.value;
  elementName = alt.Name;
  if (Error err = decode(dst, alt.Type.get())) return errorf("alternative %q: %w", alt.Name, err);
  return {};
}

// ---------------------------------------------------------------------------
// SEQUENCE OF and SET OF

namespace {

// Items of these types are written as their values alone: the value is an
// element of its own (<true/>, <red/>, the alternative's element).
bool valueListItems(const AsnType* type) {
  const AsnType* t = realType(type);
  if (!t) return false;
  const TypeClass k = descriptorOf(t)->Class();
  return k == TypeClass::Boolean || k == TypeClass::Enumerated || k == TypeClass::Choice;
}

// Whether an element named name is an item's value (rather than an item
// element around it) in a list of items of type t (one of valueListItems).
bool isItemValue(const AsnType* type, std::string_view name) {
  const Descriptor* d = descriptorOf(realType(type));
  switch (d->Class()) {
    case TypeClass::Boolean: return name == "true" || name == "false";
    case TypeClass::Enumerated: {
      const auto* e = static_cast<const EnumeratedType*>(d);
      for (const auto* list : {&e->RootEnumeration, &e->ExtensionEnumeration})
        for (const NamedNumber& nn : *list)
          if (nn.Name == name) return true;
      return false;
    }
    case TypeClass::Choice: return static_cast<const ChoiceType*>(d)->alternativeNamed(name) >= 0;
    default: return false;
  }
}

std::string_view itemName(const ListType& type) {
  return type.ComponentName.empty() ? xmlTag(type.ComponentType.get()) : std::string_view(type.ComponentName);
}

}  // namespace

Error XerCodec::encodeList(const Value& value, const ListType& type) {
  ListOut walk(*this);
  if (Error err = walk.open(value, type, true)) return err;
  const Value* list = &walk.list();
  const AsnType* elementType = type.ComponentType.get();
  const bool valueList = valueListItems(elementType);
  const std::string_view item = itemName(type);
  const std::size_t n = list->Len();
  for (std::size_t i = 0; i < n; ++i) {
    const Value* e = unbox(&list->At(i));
    if (!e || !e->IsValid()) return errorf("list element %d is null", i);
    Error err;
    if (valueList && !isWrapper(*e)) {
      err = encodeContent(*e, *elementType);
    } else {
      // A wrapper keeps the item's element: the reader takes both forms.
      elementName = item;
      err = encode(*e, elementType);
    }
    if (err) return errorf("list index %d: %w", i, err);
  }
  return {};
}

Error XerCodec::decodeList(Value& target, const ListType& type) {
  ListIn walk(*this);
  if (Error err = walk.open(target, type, true)) return err;
  Value* list = &walk.list();
  const bool isSlice = walk.isSlice();
  const AsnType* elementType = type.ComponentType.get();
  const bool valueList = valueListItems(elementType);
  const std::string_view item = itemName(type);
  if (isSlice) {
    list->Resize(0);  // an empty list, not a nil one
    // Room for a few items at once: the count is not known before the end tag.
    list->Elements().reserve(4);
  }
  std::size_t i = 0;
  for (;; ++i) {
    auto child = nextChild();
    if (child.error) return child.error;
    if (!child.value) break;
    if (!isSlice && i >= list->Len()) return errorf("more than %d items for %s", list->Len(), list->TypeName());
    Value* dst = isSlice ? &list->AppendNew() : &list->At(i);
    startRead = true;
    startEvent = *child.value;
    Error err;
    if (valueList && (child.value->name != item || isItemValue(elementType, child.value->name))) {
      // The item's value alone; a pointer item gets its target.
      Value* t = dst;
      while (t->kind() == Kind::Pointer && t->named() == Named::None && t->shape()->elem) t = &t->New();
      err = decodeContent(*t, *elementType);
    } else {
      elementName = item;
      err = decode(*dst, elementType);
    }
    if (err) return errorf("list index %d: %w", i, err);
  }
  if (!isSlice && i != list->Len())
    return errorf("%d items do not fill %s", i, list->TypeName());
  return {};
}

}  // namespace tessel
