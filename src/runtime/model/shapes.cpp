// Dynamic value shapes: the shape of a type built from its descriptor.
#include "runtime/model/shapes.hpp"

#include <string>
#include <vector>

#include "runtime/model/descriptors.hpp"
#include "runtime/base/format.hpp"
#include "runtime/model/values.hpp"

namespace tessel {

namespace {

std::string numbered(char prefix, std::size_t i) { return prefix + std::to_string(i); }

}  // namespace

// Counts one more level of structured nesting, or records the depth error and returns false. A
// failed call leaves depth_ unchanged, so only a successful one may be paired with leave().
bool typeGraph::enter(const AsnType& type) {
  if (depth_ >= kMaxShapeDepth) {
    // The first error is kept. It is worded here because path_ still holds the nearest reference
    // name, which is restored as the calls unwind.
    if (!error_)
      error_ = errorf("the types of %s nest deeper than %d levels", path_.empty() ? type.ClassName() : path_,
                      kMaxShapeDepth);
    return false;
  }
  ++depth_;
  return true;
}

// Picks a shape by the descriptor's class. Scalars use the common predefined shapes, while
// structured types go to the build functions below, which recurse back into this one for their
// parts.
const Shape* typeGraph::build(const AsnType* type) {
  if (!type) return nullptr;
  // Only a call outside any structured type clears the old error; nested calls must keep it so
  // that it reaches the outermost caller.
  if (depth_ == 0) error_ = Error();
  const Descriptor* d = descriptorOf(type);
  switch (d->Class()) {
    case TypeClass::Boolean: return shapes::Bool();
    case TypeClass::Null: return shapes::Null();
    // 64-bit numbers, and BigInts for the numbers beyond.
    case TypeClass::Integer: return shapes::Integer();
    // A 64-bit integer that can also carry the enumerator's position, so
    // that a decoded value can be encoded again.
    case TypeClass::Enumerated: return shapes::Enumerated();
    case TypeClass::Real: return shapes::Float64();
    case TypeClass::BitString: return shapes::BitString();
    case TypeClass::OctetString: return shapes::OctetString();
    case TypeClass::TypeConstraintOpen: {
      // The contained value itself, so that a value converted to other
      // rules has its contents encoded under those rules too. A contained
      // type held as octets anyway keeps the octets, and so does a type
      // that contains itself.
      const auto& c = static_cast<const TypeConstraintOpenType&>(*d);
      // Without a contained type, enter() is not called and the octets shape is the answer; a null
      // result here means the depth limit was hit.
      if (!c.ContainedType || !enter(c)) return error_ ? nullptr : shapes::OctetString();
      // The octets shape stands in while the contained type is built. If that type leads back
      // here, try_emplace finds the entry, fresh is false and the inner use becomes plain octets,
      // which ends the recursion.
      auto [it, fresh] = built_.try_emplace(&c, shapes::OctetString());
      const Shape* inner = fresh ? build(c.ContainedType.get()) : it->second;
      leave();
      if (error_) return nullptr;
      if (fresh) built_.erase(&c);
      return inner && !isOctetsShape(inner) ? inner : shapes::OctetString();
    }
    case TypeClass::ObjectIdentifier:
    case TypeClass::RelativeOid: return shapes::ObjectId();
    case TypeClass::NumericString:
    case TypeClass::PrintableString:
    case TypeClass::VisibleString:
    case TypeClass::IA5String:
    case TypeClass::TeletexString:
    case TypeClass::VideotexString:
    case TypeClass::GraphicString:
    case TypeClass::GeneralString:
    case TypeClass::UniversalString:
    case TypeClass::BMPString:
    case TypeClass::UTF8String:
    case TypeClass::CharacterString:
    case TypeClass::ObjectDescriptor: return shapes::String();
    case TypeClass::GeneralizedTime:
    case TypeClass::UTCTime: return shapes::Time();
    case TypeClass::Implicit:
    case TypeClass::Explicit:
    case TypeClass::Reference: {
      // realType stops at broken links and at chains of references that
      // loop without reaching a type of their own.
      const AsnType* real = realType(type);
      // Equality would mean no progress was made, and building the same type again would recurse
      // without end.
      if (!real || real == type) return nullptr;
      std::string outer;
      if (d->Class() == TypeClass::Reference) {
        // The outer name is put back after the build, so that a sibling built later is not
        // reported under this reference's name.
        outer = std::move(path_);
        path_ = static_cast<const ReferencedType*>(d)->Name;
      }
      const Shape* s = build(real);
      if (d->Class() == TypeClass::Reference) path_ = std::move(outer);
      return s;
    }
    case TypeClass::TableConstraintFix:
      return build(static_cast<const TableConstraintFixType*>(d)->ActualType.get());
    case TypeClass::Sequence:
    case TypeClass::Set: return buildComposite(*static_cast<const CompositeType*>(d));
    case TypeClass::SequenceOf:
    case TypeClass::SetOf: return buildList(*static_cast<const ListType*>(d));
    case TypeClass::Choice: return buildChoice(*static_cast<const ChoiceType*>(d));
    case TypeClass::TableConstraintOpen:
      return buildTableOpen(*static_cast<const TableConstraintOpenType*>(d));
    case TypeClass::AsnTypeType:
    case TypeClass::ExtensionType:
    case TypeClass::ConstraintType: return nullptr;
  }
  return nullptr;
}

// Builds a record with one field per component, root components first and extensions after them,
// numbered in one run: two root components and one extension give F0, F1 and F2.
const Shape* typeGraph::buildComposite(const CompositeType& type) {
  // This also finds a record still under construction, and it comes before enter(), so a recursive
  // use adds no depth.
  if (const Shape* s = find(&type)) return s;
  if (!enter(type)) return nullptr;
  Shape* record = arena_.Record("struct");
  built_[&type] = record;
  std::vector<Field> fields;
  fields.reserve(type.RootComponents.size() + type.extensionComponents.size());
  const Shape* failed = nullptr;
  for (const Component& c : type.RootComponents) {
    const Shape* s = build(c.Type.get());
    if (!s) {
      failed = record;
      break;
    }
    // A pointer lets the field be null, which tells an absent component from one holding a zero
    // value. Extension components below get one regardless.
    if (c.Optional || c.Defval) s = arena_.PointerTo(s);
    fields.push_back({numbered('F', fields.size()), s});
  }
  for (std::size_t j = 0; !failed && j < type.extensionComponents.size(); ++j) {
    const auto& e = type.extensionComponents[j];
    const Shape* s = e ? build(e->Type.get()) : nullptr;
    if (!s) {
      failed = record;
      break;
    }
    fields.push_back({numbered('F', fields.size()), arena_.PointerTo(s)});
  }
  leave();
  if (failed) {
    // A record without its fields must not stay registered, or later lookups would take it for a
    // finished shape.
    built_.erase(&type);
    return nullptr;
  }
  // Fields are set last, in place: recursive uses already hold this record's address and see them
  // from here on.
  record->fields = std::move(fields);
  return record;
}

// Builds the two-level record that chosenAlternative reads: an unsigned index, then a struct with
// one pointer per alternative. Field Ak belongs to index k, so the order must follow
// type.alternative().
const Shape* typeGraph::buildChoice(const ChoiceType& type) {
  if (const Shape* s = find(&type)) return s;
  if (!enter(type)) return nullptr;
  Shape* inner = arena_.Record("choice.Value");
  Shape* outer = arena_.Record("choice", {{"Choice", shapes::Uint()}, {"Value", inner}});
  built_[&type] = outer;
  std::vector<Field> alternatives;
  alternatives.reserve(type.numAlternatives());
  bool failed = false;
  for (std::size_t k = 0; k < type.numAlternatives(); ++k) {
    const Shape* s = build(type.alternative(k)->Type.get());
    if (!s) {
      failed = true;
      break;
    }
    alternatives.push_back({numbered('A', k), arena_.PointerTo(s)});
  }
  leave();
  if (failed) {
    built_.erase(&type);
    return nullptr;
  }
  // The outer record already points to inner, so filling inner completes both.
  inner->fields = std::move(alternatives);
  return outer;
}

const Shape* typeGraph::buildList(const ListType& type) {
  if (const Shape* s = find(&type)) return s;
  if (!enter(type)) return nullptr;
  Shape list;
  list.kind = Kind::Slice;
  Shape* slice = arena_.Add(std::move(list));
  // Registered before the element is built, so a list whose elements contain the same list type
  // finds this slice.
  built_[&type] = slice;
  const Shape* elem = build(type.ComponentType.get());
  leave();
  if (!elem) {
    built_.erase(&type);
    return nullptr;
  }
  slice->elem = elem;
  slice->name = "[]" + elem->name;
  return slice;
}

// Builds a record with a pointer field per table row, followed by the raw octets. With three rows
// the fields are R0, R1, R2 and _RawData, so the raw field's index equals the number of rows.
const Shape* typeGraph::buildTableOpen(const TableConstraintOpenType& type) {
  if (const Shape* s = find(&type)) return s;
  if (!enter(type)) return nullptr;
  Shape* record = arena_.Record("open type");
  built_[&type] = record;
  std::vector<Field> fields;
  fields.reserve(type.Rows.size() + 1);
  bool failed = false;
  for (std::size_t i = 0; i < type.Rows.size(); ++i) {
    const Shape* s = build(type.Rows[i].ActualType.get());
    if (!s) {
      failed = true;
      break;
    }
    fields.push_back({numbered('R', i), arena_.PointerTo(s)});
  }
  leave();
  if (failed) {
    built_.erase(&type);
    return nullptr;
  }
  fields.push_back({"_RawData", arena_.PointerTo(shapes::OctetString())});
  record->fields = std::move(fields);
  return record;
}

// Only finished structured shapes are in built_ once the outermost builds have returned, so this
// must not run in the middle of one.
void typeGraph::publish() {
  for (const auto& [type, shape] : built_) const_cast<Descriptor*>(descriptorOf(type))->projectShape = shape;
}

// Tags and references are resolved first because shapes are registered under the structured
// descriptor itself; a scalar type therefore yields nullptr.
const Shape* ProjectShapes::find(const AsnType* type) const {
  const AsnType* real = realType(type);
  return real ? graph_.find(real) : nullptr;
}

Result<DynamicValue> build(const AsnType* type, bool shared) {
  if (!type) return {{}, errorf("no value shape for %s", "an absent type")};
  // The loaded project's shape, when the type has one.
  if (const AsnType* real = shared ? realType(type) : nullptr)
    if (const Shape* shared = descriptorOf(real)->projectShape) return {DynamicValue{nullptr, Value(shared)}, {}};
  // The arena lives on the heap, so the shape pointers into it stay valid when its ownership moves
  // into the result.
  auto arena = std::make_unique<Shapes>();
  typeGraph graph(*arena);
  const Shape* shape = graph.build(type);
  if (!shape) {
    // The depth error says more than the general message, which covers types that simply have no
    // shape.
    if (graph.error()) return {{}, graph.error()};
    return {{}, errorf("no value shape for %s", descriptorOf(type)->ClassName())};
  }
  DynamicValue v{std::move(arena), Value(shape)};
  return {std::move(v), {}};
}

Result<DynamicValue> newValueOf(const AsnType& type) { return build(&type); }

}  // namespace tessel
