// Open types and table-constrained fields: their tags, and what carries the
// contents of a CONTAINING constraint.
#include "runtime/model/open.hpp"

#include "runtime/model/composite.hpp"
#include "runtime/base/format.hpp"
#include "runtime/model/list.hpp"
#include "runtime/base/stack.hpp"
#include "runtime/model/tagged.hpp"
#include "runtime/model/values.hpp"
#include "tessel/buffer.hpp"

namespace tessel {

std::int64_t TableConstraintFixType::Tag(const Value& value) const {
  return ActualType ? ActualType->Tag(value) : 0;
}

bool TableConstraintFixType::MatchTag(std::int64_t tag) const {
  return ActualType && ActualType->MatchTag(tag);
}

std::int64_t TableConstraintOpenType::Tag(const Value&) const { return 255; }

bool TableConstraintOpenType::MatchTag(std::int64_t) const { return true; }

std::int64_t TypeConstraintOpenType::Tag(const Value&) const { return 0; }

bool TypeConstraintOpenType::MatchTag(std::int64_t tag) const {
  return tag == 0 || (ContainingType && ContainingType->MatchTag(tag));
}

bool TypeConstraintOpenType::IsBitStringContaining() const {
  if (!ContainingType) return false;
  const Descriptor* d = descriptorOf(ContainingType.get());
  if (d && d->Class() == TypeClass::BitString) return true;
  return ContainingType->Tag(Value()) == 3;
}

}  // namespace tessel

// ---------------------------------------------------------------------------
// Resolution through the enclosing values on the trace stack

namespace tessel {

namespace {

// One step down a record or list: component i of a SEQUENCE or SET, element
// i of a SEQUENCE OF or SET OF. Anything else ends the walk.
bool stepDown(const Value*& value, const AsnType*& type, std::int64_t i) {
  const Descriptor* d = descriptorOf(realType(type));
  if (!d || i < 0 || !value || !value->IsValid()) return false;
  const auto k = static_cast<std::size_t>(i);
  switch (d->Class()) {
    case TypeClass::Sequence:
    case TypeClass::Set: {
      const auto& c = static_cast<const CompositeType&>(*d);
      if (k >= c.RootComponents.size() || value->kind() != Kind::Struct || k >= value->NumFields()) return false;
      value = &getField(*value, k);
      type = c.RootComponents[k].Type.get();
      return true;
    }
    case TypeClass::SequenceOf:
    case TypeClass::SetOf: {
      const auto& l = static_cast<const ListType&>(*d);
      if (value->kind() != Kind::Slice && value->kind() != Kind::Array) return false;
      if (k >= value->Len()) return false;
      value = &value->At(k);
      type = l.ComponentType.get();
      return true;
    }
    default: return false;
  }
}

// The value behind pointers and interfaces (the same node when it holds no
// target).
const Value* deref(const Value* v) {
  while (v && v->IsValid() && (v->kind() == Kind::Pointer || v->kind() == Kind::Interface) &&
         v->named() == Named::None) {
    const Value* e = v->Elem();
    if (!e) return v;
    v = e;
  }
  return v;
}

// One step inside a host information object: a SEQUENCE step takes field i
// of the record unchanged, a SEQUENCE OF step element i.
// Without a class descriptor the object's own record fields and list
// elements are followed.
bool stepObject(const Value*& value, const AsnType*& type, std::int64_t i) {
  value = deref(value);
  if (i < 0 || !value || !value->IsValid()) return false;
  const auto k = static_cast<std::size_t>(i);
  if (!type) {
    if (value->kind() == Kind::Struct && value->named() == Named::None && k < value->NumFields()) {
      value = &value->Field(k);
      return true;
    }
    if ((value->kind() == Kind::Slice || value->kind() == Kind::Array) && k < value->Len()) {
      value = &value->At(k);
      return true;
    }
    return false;
  }
  const Descriptor* d = descriptorOf(realType(type));
  if (!d) return false;
  switch (d->Class()) {
    case TypeClass::Sequence:
    case TypeClass::Set: {
      const auto& c = static_cast<const CompositeType&>(*d);
      if (k >= c.RootComponents.size() || value->kind() != Kind::Struct || k >= value->NumFields()) return false;
      value = &value->Field(k);
      type = c.RootComponents[k].Type.get();
      return true;
    }
    case TypeClass::SequenceOf:
    case TypeClass::SetOf: {
      if (value->kind() != Kind::Slice && value->kind() != Kind::Array) return false;
      if (k >= value->Len()) return false;
      value = &value->At(k);
      type = static_cast<const ListType&>(*d).ComponentType.get();
      return true;
    }
    default: return false;
  }
}

bool deepEqual(const Value* a, const Value* b) {
  a = deref(a);
  b = deref(b);
  if (!a || !b) return a == b;
  return *a == *b;
}

}  // namespace

std::optional<MatchedValue> resolveMatcherValue(const TraceStack& stack, const TableLink& link) {
  const std::int64_t level = link.RelativeLevel == -1 ? stack.Len() - 1 : link.RelativeLevel;
  const AsnPair entry = stack.Peek(level);
  if (!entry.v || !entry.t) return std::nullopt;
  const Value* value = entry.v;
  const AsnType* type = entry.t;
  for (std::int64_t i : link.ComponentIndices)
    if (!stepDown(value, type, i)) return std::nullopt;
  return MatchedValue{value, type};
}

Result<OctetString> encodeSelectorValue(const Value* value, const AsnType* type, const Coding& coding) {
  if (!value || !value->IsValid() || safeIsNil(*value)) return {OctetString{}, {}};
  const AsnType* t = type;
  if (const Descriptor* d = descriptorOf(realType(type)); d && d->Class() == TypeClass::TableConstraintFix)
    t = static_cast<const TableConstraintFixType&>(*d).ActualType.get();
  if (!t) return {{}, Error("unable to encode table selector")};
  return coding.encode(UPER, *value, *t);
}

Error noSuchInformationObject() {
  return Error("No match information object", ErrorKind::NoSuchInformationObject);
}

bool matchSelectorValues(const std::vector<OctetString>& a, const std::vector<OctetString>& b) {
  return a == b;
}

Result<std::optional<std::vector<OctetString>>> resolveSelectorValues(const TraceStack& stack,
                                                                      const std::vector<TableLink>& links,
                                                                      const Coding& coding) {
  std::vector<OctetString> selectors;
  selectors.reserve(links.size());
  for (const TableLink& link : links) {
    std::optional<MatchedValue> m = resolveMatcherValue(stack, link);
    if (!m) return {std::nullopt, {}};
    Result<OctetString> octets = encodeSelectorValue(m->value, m->type, coding);
    if (octets.error) return {std::nullopt, octets.error};
    selectors.push_back(std::move(octets.value));
  }
  return {std::move(selectors), {}};
}

// ---------------------------------------------------------------------------
// TableConstraintOpenType

Result<ResolvedOpenType> TableConstraintOpenType::ResolveActualType(const TraceStack& stack,
                                                                   const Coding& coding) const {
  if (!Rows.empty()) return resolveEffectiveRow(stack, coding);
  return {IterateObjectSet(stack), {}};
}

Result<ResolvedOpenType> TableConstraintOpenType::resolveEffectiveRow(const TraceStack& stack,
                                                                     const Coding& coding) const {
  if (Links.empty()) {
    if (Rows.size() == 1) return {ResolvedOpenType{Rows[0].ActualType, 0}, {}};
    return {};
  }
  Result<std::optional<std::vector<OctetString>>> sel = resolveSelectorValues(stack, Links, coding);
  if (sel.error) return {{}, sel.error};
  if (!sel.value.has_value()) return {};
  for (std::size_t i = 0; i < Rows.size(); ++i)
    if (matchSelectorValues(Rows[i].SelectorValues, *sel.value))
      return {ResolvedOpenType{Rows[i].ActualType, static_cast<std::int64_t>(i)}, {}};
  return {};
}

ResolvedOpenType TableConstraintOpenType::IterateObjectSet(const TraceStack& stack) const {
  if (!ObjectSet) return {};
  // The class, when given, is a SEQUENCE of the object's fields.
  const AsnType* cls = nullptr;
  if (ObjectType) {
    cls = realType(ObjectType.get());
    const Descriptor* cd = descriptorOf(cls);
    if (!cd || cd->Class() != TypeClass::Sequence) return {};
  }
  const Value* set = deref(ObjectSet.get());
  if (!set || !set->IsValid() || (set->kind() != Kind::Slice && set->kind() != Kind::Array)) return {};

  // The referenced values do not depend on the object: resolve them once.
  std::vector<std::optional<MatchedValue>> referenced;
  referenced.reserve(Links.size());
  for (const TableLink& link : Links) referenced.push_back(resolveMatcherValue(stack, link));

  for (std::size_t i = 0; i < set->Len(); ++i) {
    const Value& object = set->At(i);
    bool all = true;
    for (std::size_t k = 0; k < Links.size() && all; ++k) {
      if (!referenced[k]) {
        all = false;
        break;
      }
      const Value* field = &object;
      const AsnType* ft = cls;
      for (std::int64_t step : Links[k].FieldIndices)
        if (!stepObject(field, ft, step)) {
          all = false;
          break;
        }
      all = all && deepEqual(referenced[k]->value, field);
    }
    if (!all) continue;
    const Value* field = &object;
    const AsnType* ft = cls;
    bool found = true;
    for (std::int64_t step : FieldIndices)
      if (!stepObject(field, ft, step)) {
        found = false;
        break;
      }
    if (!found) continue;
    field = deref(field);
    if (field && field->IsValid() && field->named() == Named::Type && nativeDescriptor(field->TypeRef().get()))
      return ResolvedOpenType{field->TypeRef(), static_cast<std::int64_t>(i)};
  }
  return {};
}

// ---------------------------------------------------------------------------
// TableConstraintFixType

Result<std::vector<std::size_t>> TableConstraintFixType::findMatchingRows(const TraceStack& stack,
                                                                         const Coding& coding) const {
  std::vector<std::size_t> rows;
  if (Links.empty()) {
    for (std::size_t i = 0; i < Rows.size(); ++i) rows.push_back(i);
    return {std::move(rows), {}};
  }
  Result<std::optional<std::vector<OctetString>>> sel = resolveSelectorValues(stack, Links, coding);
  if (sel.error) return {{}, sel.error};
  if (!sel.value.has_value()) return {};
  for (std::size_t i = 0; i < Rows.size(); ++i)
    if (matchSelectorValues(Rows[i].SelectorValues, *sel.value)) rows.push_back(i);
  return {std::move(rows), {}};
}

Result<ResolvedFixedValues> TableConstraintFixType::ResolveValues(const TraceStack& stack,
                                                                  const Coding& coding) const {
  ResolvedFixedValues out;
  out.ActualType = ActualType;
  if (Rows.empty() || !ActualType) {
    out.LikeNotExist = true;
    return {std::move(out), {}};
  }
  Result<std::vector<std::size_t>> rows = findMatchingRows(stack, coding);
  if (rows.error) return {{}, rows.error};
  if (!Links.empty() && rows.value.empty()) {
    out.LikeNotExist = true;
    return {std::move(out), {}};
  }
  for (std::size_t i : rows.value)
    if (Rows[i].FixedValue) out.Values.push_back(*Rows[i].FixedValue);
  return {std::move(out), {}};
}

Result<OctetString> TableConstraintFixType::encodeValue(const Value& value, const Coding& coding) const {
  if (!value.IsValid() || safeIsNil(value)) return {};
  if (!ActualType) return {{}, Error("unable to encode table constraint value")};
  return coding.encode(UPER, value, *ActualType);
}

Error TableConstraintFixType::ValidateValue(const TraceStack& stack, const Value& value,
                                            const Coding& coding) const {
  Result<ResolvedFixedValues> r = ResolveValues(stack, coding);
  if (r.error) return r.error;
  if (r.value.LikeNotExist) return {};
  Result<OctetString> enc = encodeValue(value, coding);
  if (enc.error) return {};  // the codec's own encoding reports the problem
  for (const OctetString& v : r.value.Values)
    if (v == enc.value) return {};
  return Error("Table constraint violated: value does not belong to the object set field value collection",
               ErrorKind::TableConstraintViolated);
}

const TypeConstraintOpenType* containingOf(const AsnType& type) {
  const Descriptor* d = descriptorOf(realType(&type));
  return d && d->Class() == TypeClass::TypeConstraintOpen ? static_cast<const TypeConstraintOpenType*>(d) : nullptr;
}

bool containedIsOctets(const AsnType* contained) {
  const Descriptor* d = descriptorOf(realType(contained));
  return d && (d->Class() == TypeClass::OctetString || d->Class() == TypeClass::TypeConstraintOpen);
}

Error storeOpenOctets(Value& target, std::size_t i, const OctetString& octets) {
  setRawData(target, i, octets);
  if (getRawData(target, i)) return {};
  return errorf("cannot keep the octets of an open type in a value of shape %s", target.TypeName());
}

Error validateFixedValue(const TableConstraintFixType& type, const TraceStack* stack, const Value& value,
                         const Coding& coding) {
  const TraceStack empty;
  return type.ValidateValue(stack ? *stack : empty, value, coding);
}

Error validateDecodedFixedValue(const TableConstraintFixType& type, const TraceStack* stack, const Value& target,
                                const Coding& coding) {
  const Value* v = &target;
  while (v->kind() == Kind::Pointer && v->named() == Named::None && v->Elem()) v = v->Elem();
  return validateFixedValue(type, stack, *v, coding);
}

Result<OpenTypeToWrite> openTypeToWrite(const Value& value, const TableConstraintOpenType& type,
                                        const TraceStack* stack, const Coding& coding) {
  OpenTypeToWrite out;
  if (!type.hasTable()) {
    out.raw = getRawData(value, 0);
    if (!out.raw) return {{}, errorf("open type value of shape %s holds no octets", value.TypeName())};
    return {std::move(out), {}};
  }
  const TraceStack empty;
  Result<ResolvedOpenType> r = type.ResolveActualType(stack ? *stack : empty, coding);
  if (r.error) return {{}, r.error};
  out.raw = getRawData(value, type.rawIndex());
  if (r.value.type) {
    const Value* v = nullptr;
    const auto i = static_cast<std::size_t>(r.value.index);
    if (value.kind() == Kind::Struct && i < value.NumFields())
      v = &getField(value, i);
    else if (value.kind() == Kind::Interface && !out.raw)
      v = value.Elem();
    if (v && v->IsValid()) {
      out.value = v;
      out.actual = std::move(r.value.type);
      return {std::move(out), {}};
    }
    if (!out.raw) return {{}, errorf("open type has no value for its actual type (field %d)", r.value.index)};
  }
  if (!out.raw) return {{}, noSuchInformationObject()};
  return {std::move(out), {}};
}

Result<OpenTypeToRead> openTypeToRead(Value& target, const TableConstraintOpenType& type, const TraceStack* stack,
                                      const Coding& coding) {
  if (!type.hasTable()) return {};
  const TraceStack empty;
  Result<ResolvedOpenType> r = type.ResolveActualType(stack ? *stack : empty, coding);
  if (r.error) return {{}, r.error};
  const auto i = static_cast<std::size_t>(r.value.index);
  if (r.value.type && target.kind() == Kind::Struct && i < target.NumFields())
    return {{&createField(target, i), std::move(r.value.type)}, {}};
  return {};
}

}  // namespace tessel
