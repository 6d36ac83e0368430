/*
 * Loads metadata into a linked project, serves its types and values, and writes entries back out
 * as metadata. loadProject runs decodeMetadata, which decodes one record, files its entries by id,
 * links the references, stores the type behind each tag or reference, and builds the value shapes,
 * in that order. GetType wraps an entry in a new reference, and stored values are decoded against
 * that reference. The table constraint calls write into the project's own descriptors, so the
 * change is seen through every type that reaches them.
 */
#include "runtime/meta/project.hpp"

#include "runtime/model/shapes.hpp"

#include <exception>
#include <new>

#include "runtime/meta/describe.hpp"
#include "runtime/model/descriptors.hpp"
#include "runtime/base/format.hpp"
#include "runtime/meta/schema.hpp"
#include "runtime/model/values.hpp"
#include "tessel/buffer.hpp"

namespace tessel {

namespace {

// A fault while linking: its description, and where in the type graph it
// arose (one line per step from the type entry down).
class LinkFault : public Fault {
 public:
  LinkFault(const std::string& what, std::string where) : Fault(what), where(std::move(where)) {}
  std::string where;
};

// Follows tags and references to the first other descriptor; nullptr for a
// broken link or a cycle of references.
const AsnType* throughTags(const AsnType* t) {
  std::unordered_set<const AsnType*> seen;
  // insert() fails for a descriptor met before, so a loop such as A to B to A leaves the loop and
  // gives nullptr. A type that descriptorOf has no descriptor for is returned as it is.
  while (t && seen.insert(t).second) {
    const Descriptor* d = descriptorOf(t);
    if (!d) return t;
    switch (d->Class()) {
      case TypeClass::Implicit:
      case TypeClass::Explicit: t = static_cast<const TaggedType*>(d)->UnderlyingType.get(); break;
      case TypeClass::Reference: t = static_cast<const ReferencedType*>(d)->UnderlyingType; break;
      default: return t;
    }
  }
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Linking

const AsnType* AsnProjectImpl::linkTypeHierarchy(const AsnType* type,
                                                 std::unordered_set<const AsnType*>& visited,
                                                 const std::string& where) const {
  // The walk keeps its own stack, so a long chain of references between
  // entries cannot exhaust the call stack. Each step remembers its parent
  // for the trace of a fault.
  struct Step {
    const AsnType* type;
    std::size_t parent;
    std::string label;
  };
  constexpr std::size_t kRoot = static_cast<std::size_t>(-1);
  // `steps` only grows during a walk, and both `parent` and `work` hold indices into it. Indices
  // stay valid when the vector reallocates, which pointers to its elements would not, and finished
  // steps stay available for trace().
  std::vector<Step> steps;
  std::vector<std::size_t> work;
  // Null nested types are dropped here, so the cases below need not test for them. The check of
  // `visited` only saves work: a type is marked when it is taken off the stack, so it can still be
  // pushed twice.
  auto push = [&](const AsnType* t, std::size_t parent, std::string label) {
    if (!t || visited.count(t)) return;
    steps.push_back({t, parent, std::move(label)});
    work.push_back(steps.size() - 1);
  };
  // Climbs from the faulty step to the root and prints the labels in reverse, outermost first. A
  // bad reference in the first component of entry 1 reads: type entry 1 "A", then on the next line
  // > component 0 "x".
  auto trace = [&](std::size_t i) {
    std::vector<const std::string*> lines;
    for (; i != kRoot; i = steps[i].parent) lines.push_back(&steps[i].label);
    std::string out;
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
      if (!out.empty()) out += "\n  > ";
      out += **it;
    }
    return out;
  };

  push(type, kRoot, where);
  while (!work.empty()) {
    const std::size_t at = work.back();
    work.pop_back();
    const AsnType* t = steps[at].type;
    // Catches a type that was pushed from two places before its first visit, and ends the walk on
    // recursive types.
    if (!visited.insert(t).second) continue;
    const Descriptor* d = descriptorOf(t);
    if (!d) continue;
    switch (d->Class()) {
      case TypeClass::Reference: {
        // Linking writes the link into the project's own descriptors.
        auto* r = const_cast<ReferencedType*>(static_cast<const ReferencedType*>(d));
        if (!r->UnderlyingType) {
          // The lookup goes by id alone; the name serves only messages. A reference that already
          // has a target skips this and keeps it. The link is a raw pointer to a type that the
          // entry in `types` holds.
          auto it = types.find(r->RefId);
          if (it == types.end() || !it->second->Type)
            throw LinkFault(sprintf("type id %d (%q) is referenced but has no type entry", r->RefId, r->Name),
                            trace(at));
          r->UnderlyingType = it->second->Type.get();
        }
        push(r->UnderlyingType, at, sprintf("type entry %d %q", r->RefId, r->Name));
        break;
      }
      case TypeClass::Implicit:
      case TypeClass::Explicit:
        push(static_cast<const TaggedType*>(d)->UnderlyingType.get(), at, "tagged type");
        break;
      case TypeClass::SequenceOf:
      case TypeClass::SetOf:
        push(static_cast<const ListType*>(d)->ComponentType.get(), at, "element type");
        break;
      case TypeClass::Sequence:
      case TypeClass::Set: {
        const auto& c = static_cast<const CompositeType&>(*d);
        // Pushed in reverse so that they are linked in definition order.
        for (std::size_t i = c.extensionComponents.size(); i-- > 0;)
          if (c.extensionComponents[i])
            push(c.extensionComponents[i]->Type.get(), at,
                 sprintf("extension component %d %q", i, c.extensionComponents[i]->Name));
        for (std::size_t i = c.RootComponents.size(); i-- > 0;)
          push(c.RootComponents[i].Type.get(), at, sprintf("component %d %q", i, c.RootComponents[i].Name));
        break;
      }
      case TypeClass::Choice: {
        const auto& c = static_cast<const ChoiceType&>(*d);
        for (std::size_t i = c.numAlternatives(); i-- > 0;) {
          const Alternative* a = c.alternative(i);
          push(a->Type.get(), at, sprintf("alternative %d %q", i, a->Name));
        }
        break;
      }
      case TypeClass::TypeConstraintOpen: {
        const auto& c = static_cast<const TypeConstraintOpenType&>(*d);
        // The stack hands back the last push first, so the containing type is linked before the
        // contained one. The table constraints below use the same order to take the actual or
        // object type ahead of the rows.
        push(c.ContainedType.get(), at, "contained type");
        push(c.ContainingType.get(), at, "containing type");
        break;
      }
      case TypeClass::TableConstraintFix: {
        const auto& f = static_cast<const TableConstraintFixType&>(*d);
        for (std::size_t i = f.Rows.size(); i-- > 0;)
          push(f.Rows[i].ActualType.get(), at, sprintf("row %d %q", i, f.Rows[i].ObjectName));
        push(f.ActualType.get(), at, "actual type");
        break;
      }
      case TypeClass::TableConstraintOpen: {
        const auto& o = static_cast<const TableConstraintOpenType&>(*d);
        for (std::size_t i = o.Rows.size(); i-- > 0;)
          push(o.Rows[i].ActualType.get(), at, sprintf("row %d %q", i, o.Rows[i].ObjectName));
        push(o.ObjectType.get(), at, "object type");
        break;
      }
      default: break;  // the meta-types and the classes without nested types
    }
  }
  return type;
}

// Walks a decoded value alongside its type to find the types stored inside it as values, and links
// each one. Only SEQUENCE OF elements and the root components of a SEQUENCE are entered; any other
// class ends the descent. An invalid value or a type without a descriptor is skipped.
void AsnProjectImpl::linkTypeHierarchyOfValue(const Value& value, const AsnType* type,
                                              std::unordered_set<const AsnType*>& visited) const {
  const AsnType* t = throughTags(type);
  const Descriptor* d = descriptorOf(t);
  if (!d || !value.IsValid()) return;
  switch (d->Class()) {
    case TypeClass::AsnTypeType:
      // The inner walk uses the caller's `visited`, so a type held by several elements is linked
      // once.
      if (value.named() == Named::Type && nativeDescriptor(value.TypeRef().get())) linkTypeHierarchy(value.TypeRef().get(), visited);
      return;
    case TypeClass::SequenceOf: {
      if (value.kind() != Kind::Slice || value.IsNil()) return;
      const AsnType* element = static_cast<const ListType*>(d)->ComponentType.get();
      for (const Value& e : value.Elements()) linkTypeHierarchyOfValue(e, element, visited);
      return;
    }
    case TypeClass::Sequence: {
      const auto& c = static_cast<const CompositeType&>(*d);
      // Stops at the shorter of the two, so a value with fewer fields than the type has root
      // components is not read past its end.
      for (std::size_t i = 0; i < c.RootComponents.size() && i < value.NumFields(); ++i)
        linkTypeHierarchyOfValue(getField(value, i), c.RootComponents[i].Type.get(), visited);
      return;
    }
    default: return;
  }
}

// ---------------------------------------------------------------------------
// Lookups

std::shared_ptr<AsnType> AsnProjectImpl::GetType(std::int64_t id) const {
  // Each call makes a new reference, linked on the spot. `owner` holds the project, so the raw
  // UnderlyingType stays valid while the caller keeps the result, even after dropping the project
  // itself. This needs a project owned by a shared_ptr, as decodeMetadata creates it. An unknown
  // id gives null.
  auto it = types.find(id);
  if (it == types.end()) return nullptr;
  auto r = make<ReferencedType>();
  r->RefId = id;
  r->Name = it->second->Name;
  r->UnderlyingType = it->second->Type.get();
  r->owner = shared_from_this();
  return r;
}

// Finds the value entry, then the type its Tid names, and decodes the stored octets as unaligned
// PER. Values and value sets share the `values` table, so `asSet` alone decides how the octets are
// read and which wording a fault gets. An unknown id or a failed decode throws a Fault.
void AsnProjectImpl::decodeStored(std::int64_t id, Value& target, bool asSet) const {
  auto it = values.find(id);
  if (it == values.end())
    throw Fault(asSet ? sprintf("ValueSet with ID %d not found", id) : sprintf("Value with ID %d not found", id));
  const ValueEntry& entry = *it->second;
  TypePtr type = GetType(entry.Tid);
  if (!type) throw Fault(sprintf("Type with ID %d not found", entry.Tid));
  if (asSet) {
    // A value set is stored as a SEQUENCE OF the entry's type, so the type is wrapped before
    // decoding.
    auto list = make<SequenceOfType>();
    list->SetComponentType(type);
    type = list;
  }
  if (Error e = coding_.decode(UPER, entry.Octets, target, *type))
    throw Fault(asSet ? sprintf("Can't decode value set with ID %d: %v", id, e)
                      : sprintf("Can't decode value with ID %d: %v", id, e));
  // A type decoded as part of a value is new and its references carry only ids, so they are linked
  // to this project's entries before the caller sees them.
  std::unordered_set<const AsnType*> visited;
  linkTypeHierarchyOfValue(target, type.get(), visited);
}

void AsnProjectImpl::GetValue(std::int64_t id, Value& target) const { decodeStored(id, target, false); }
void AsnProjectImpl::GetValueSet(std::int64_t id, Value& target) const { decodeStored(id, target, true); }

std::vector<TypeEntryInfo> AsnProjectImpl::TypeEntries() const {
  std::vector<TypeEntryInfo> out;
  // Entry 0 is the built-in AsnType that decodeMetadata adds, not one listed by the metadata, so
  // it is left out.
  for (const auto& [id, entry] : types)
    if (id != 0) out.push_back({id, entry->Name, describeType(entry->Type.get())});
  return out;
}

std::vector<ValueEntryInfo> AsnProjectImpl::ValueEntries() const {
  std::vector<ValueEntryInfo> out;
  for (const auto& [id, entry] : values) out.push_back({entry->Tid, id, entry->Octets});
  return out;
}

// Both returns hand the value a shared_ptr to the arena that holds its shape. For a type whose
// shape the project already has, that pointer is built with the aliasing constructor: it points at
// the project's arena but shares ownership of the whole project. The const_cast is there because
// this method is const while the pointer type is not. Any failure gives an empty OwnedValue, not
// an exception.
OwnedValue AsnProjectImpl::NewValue(const AsnType& type) const {
  if (!nativeDescriptor(&type)) return {};
  // A type of this project: its shape is shared, and the value keeps the
  // project alive.
  if (const Shape* s = shapes.find(&type))
    return OwnedValue::InArena(std::shared_ptr<Shapes>(shared_from_this(), const_cast<Shapes*>(&shapes.arena())), s);
  // Otherwise shapes made for it alone, and the zero value in an arena.
  Result<DynamicValue> r = build(&type, false);
  if (r.error) return {};
  // The shapes built for this one type move into the value, which then keeps them alive without
  // the project.
  return OwnedValue::InArena(std::shared_ptr<Shapes>(std::move(r.value.shapes)), r.value.value.shape());
}

// ---------------------------------------------------------------------------
// Information object sets

void AsnProjectImpl::AddTableConstraint(std::int64_t id, const Value& objectSet) {
  // An unknown id gives a null type, which addTableConstraint ignores, so the call then changes
  // nothing.
  TypePtr type = GetType(id);
  AddTypeTableConstraint(type.get(), objectSet);
}

// The object set is copied once, and every open type reached by this call shares that copy; later
// changes to the caller's own value do not reach them.
void AsnProjectImpl::AddTypeTableConstraint(const AsnType* type, const Value& objectSet) {
  std::unordered_set<const AsnType*> visited;
  addTableConstraint(type, std::make_shared<Value>(objectSet), nullptr, visited);
}

void AsnProjectImpl::AddObjectSet(std::int64_t id, const Value& objectSet, const ObjectSetLayout& layout) {
  TypePtr type = GetType(id);
  AddTypeObjectSet(type.get(), objectSet, layout);
}

void AsnProjectImpl::AddTypeObjectSet(const AsnType* type, const Value& objectSet, const ObjectSetLayout& layout) {
  std::unordered_set<const AsnType*> visited;
  addTableConstraint(type, std::make_shared<Value>(objectSet), &layout, visited);
}

void AsnProjectImpl::AddCompositeTypeTableConstraint(const CompositeType& composite, const Value& objectSet) {
  std::unordered_set<const AsnType*> visited;
  addTableConstraint(&composite, std::make_shared<Value>(objectSet), nullptr, visited);
}

// Descends from `type` through tags, references and the components of SEQUENCE and SET, and
// attaches the object set to each open type with a table constraint. `visited` holds descriptors
// with their tags already removed, so one reached under two different tags is handled once. An
// earlier object set on the same descriptor is replaced.
void AsnProjectImpl::addTableConstraint(const AsnType* type, const std::shared_ptr<Value>& objectSet,
                                        const ObjectSetLayout* layout,
                                        std::unordered_set<const AsnType*>& visited) {
  const AsnType* t = throughTags(type);
  // A recursive type reaches the same descriptor again.
  if (!t || !visited.insert(t).second) return;
  const Descriptor* d = descriptorOf(t);
  if (!d) return;
  switch (d->Class()) {
    case TypeClass::TableConstraintOpen: {
      auto* open = const_cast<TableConstraintOpenType*>(static_cast<const TableConstraintOpenType*>(d));
      open->ObjectSet = objectSet;
      // Without a layout only the object set changes, and the object type and field indices keep
      // their values.
      if (layout) {
        // Only a class described by one of the library's own descriptors can be read.
        open->ObjectType = nativeDescriptor(layout->ObjectType.get()) ? layout->ObjectType : nullptr;
        open->FieldIndices = layout->TypeField;
        // Each link takes the field path at its own position. With two links and one path in
        // LinkFields, link 0 gets that path and link 1 an empty one, which also clears what an
        // earlier call left there.
        for (std::size_t k = 0; k < open->Links.size(); ++k)
          open->Links[k].FieldIndices =
              k < layout->LinkFields.size() ? layout->LinkFields[k] : std::vector<std::int64_t>{};
      }
      return;
    }
    case TypeClass::Sequence:
    case TypeClass::Set: {
      const auto& c = static_cast<const CompositeType&>(*d);
      for (const Component& k : c.RootComponents) addTableConstraint(k.Type.get(), objectSet, layout, visited);
      // Slots in extensionComponents can be null, so each is tested before its type is read.
      for (const auto& k : c.extensionComponents)
        if (k) addTableConstraint(k->Type.get(), objectSet, layout, visited);
      return;
    }
    default: return;  // SEQUENCE OF, SET OF and CHOICE are not entered
  }
}

// ---------------------------------------------------------------------------
// Loading and writing

namespace {

// `where` is set before each stage, so that when a stage throws, loadProject can say what was
// under way. A decode error is returned as it stands; the later stages report trouble by throwing.
// The project goes straight into a shared_ptr because GetType and NewValue call shared_from_this.
Result<std::shared_ptr<AsnModule>> decodeMetadata(const std::uint8_t* octets, std::size_t size,
                                                  const Coding& coding, std::string& where) {
  where = "decoding the metadata";
  const MetadataSchema schema = createMetadataSchema();
  Value record(metaRecordShape(MetaRecord::Metadata));
  if (Error e = coding.decode(UPER, {octets, size}, record, *schema.metadata)) return {nullptr, e};

  where = "filing the entries";
  auto project = std::make_shared<AsnProjectImpl>(coding);
  // Id 0 is filed before the decoded entries, so references to it find the built-in AsnType type
  // during linking.
  project->types[0] = std::make_shared<TypeEntry>(TypeEntry{0, "AsnType", schema.asnType});
  // Keeps the entries in metadata order, including those whose id a later entry takes over in the
  // map. Such an entry can no longer be found by id, but its type is still linked and gets its
  // shapes.
  std::vector<std::shared_ptr<TypeEntry>> decoded;
  const Value& types = record.Field(0);
  if (!types.IsNil()) {
    for (const Value& e : types.Elements()) {
      auto entry = std::make_shared<TypeEntry>(TypeEntry{e.Field(0).AsInt(), e.Field(1).Str(), e.Field(2).TypeRef()});
      project->types[entry->Id] = entry;  // a later entry with the same id wins
      decoded.push_back(std::move(entry));
    }
  }
  const Value& values = record.Field(1);
  if (!values.IsNil()) {
    // Field 1 is the value's own id and the key of the map; field 0 is the id of its type. As with
    // types, the last entry with an id wins.
    for (const Value& e : values.Elements())
      project->values[e.Field(1).AsInt()] =
          std::make_shared<ValueEntry>(ValueEntry{e.Field(0).AsInt(), e.Field(1).AsInt(), e.Field(2).AsBytes()});
  }

  where = "linking the types";
  // One set serves all entries, so a type shared between them is walked once, and a fault in it is
  // traced from the entry that reached it first. Afterwards the set lists every type reached,
  // which the loop below relies on.
  std::unordered_set<const AsnType*> visited;
  for (const auto& entry : decoded)
    project->linkTypeHierarchy(entry->Type.get(), visited, sprintf("type entry %d %q", entry->Id, entry->Name));
  // Every link is in place: each tag or reference learns the type behind it
  // once, so that the codecs need not follow the chain on every value.
  for (const AsnType* t : visited)
    if (realType(t) != t) const_cast<Descriptor*>(descriptorOf(t))->projectReal = realTypeChain(t);

  where = "building the value shapes";
  std::vector<const AsnType*> roots;
  roots.reserve(decoded.size());
  for (const auto& entry : decoded) roots.push_back(entry->Type.get());
  // NewValue later looks up these shapes instead of building its own.
  project->shapes.buildAll(roots.begin(), roots.end());
  return {std::move(project), {}};
}

Error invalidMetadata(const char* what, const std::string& where) {
  return errorKindf(ErrorKind::InvalidMetadata, "invalid metadata: %v\n%s", what, where);
}

}  // namespace

// Turns exceptions from loading into an InvalidMetadata error, so callers have only the Result to
// check. The second line of the message tells where it happened: the path through the types for a
// link fault, otherwise the stage, such as "while filing the entries".
Result<std::shared_ptr<AsnModule>> loadProject(const std::uint8_t* octets, std::size_t size, const Coding& coding) {
  std::string where;
  try {
    return decodeMetadata(octets, size, coding, where);
  } catch (const LinkFault& f) {
    // Handled ahead of the general case, so that the fault's own path is reported and not just
    // "linking the types".
    return {nullptr, invalidMetadata(f.what(), f.where)};
  } catch (const std::exception& e) {
    return {nullptr, invalidMetadata(e.what(), "while " + where)};
  } catch (...) {
    return {nullptr, invalidMetadata("unknown fault", "while " + where)};
  }
}

// The counterpart of decodeMetadata: it fills the same record and encodes it with the same schema.
// The field positions must agree in both functions: id, name and type for a type entry; type id,
// value id and octets for a value entry. References are not checked here, so one without an entry
// comes to light when the metadata is loaded.
Result<OctetString> writeProject(const std::vector<TypeEntry>& types, const std::vector<ValueEntry>& values,
                                 const Coding& coding) {
  try {
    const MetadataSchema schema = createMetadataSchema();
    Value record(metaRecordShape(MetaRecord::Metadata));
    Value& typeList = record.Field(0);
    typeList.Resize(0);
    for (const TypeEntry& t : types) {
      Value& e = typeList.AppendNew();
      e.Field(0).SetInt(t.Id);
      e.Field(1).SetString(t.Name);
      e.Field(2).SetTypeRef(t.Type);
    }
    Value& valueList = record.Field(1);
    valueList.Resize(0);
    for (const ValueEntry& v : values) {
      Value& e = valueList.AppendNew();
      e.Field(0).SetInt(v.Tid);
      e.Field(1).SetInt(v.Vid);
      e.Field(2).SetBytes(v.Octets);
    }
    return coding.encode(UPER, record, *schema.metadata);
  } catch (const std::exception& e) {
    return {{}, errorf("cannot write metadata: %s", e.what())};
  }
}

}  // namespace tessel
