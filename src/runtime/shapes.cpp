// Dynamic value shapes: the shape of a type built from its descriptor.
#include "runtime/shapes.hpp"

#include "runtime/values.hpp"

#include <string>
#include <vector>

#include "runtime/descriptors.hpp"
#include "runtime/format.hpp"

namespace tessel {

namespace {

std::string numbered(char prefix, std::size_t i) { return prefix + std::to_string(i); }

// Marks a descriptor as being built for as long as it is in scope.
class OpenGuard {
 public:
  OpenGuard(typeGraph& g, const AsnType* t) : g_(g), t_(t) { g_.enter(t_); }
  ~OpenGuard() { g_.leave(t_); }
  OpenGuard(const OpenGuard&) = delete;
  OpenGuard& operator=(const OpenGuard&) = delete;

 private:
  typeGraph& g_;
  const AsnType* t_;
};

}  // namespace

bool typeGraph::isCyclic(const AsnType* type) const {
  auto it = openCount.find(type);
  return it != openCount.end() && it->second > depthLimit;
}

void typeGraph::leave(const AsnType* type) {
  auto it = openCount.find(type);
  if (it == openCount.end()) return;
  if (--it->second <= 0) openCount.erase(it);
}

bool typeGraph::admit(const AsnType* type) {
  if (budget < 1) return false;
  --budget;
  return !isCyclic(type);
}

const Shape* typeGraph::build(const AsnType* type) {
  const Descriptor* d = descriptorOf(type);
  if (!d) return nullptr;
  switch (d->Class()) {
    case TypeClass::Boolean: return shapes::Bool();
    case TypeClass::Null: return shapes::Null();
    case TypeClass::Integer: return shapes::Int64();
    // A 64-bit integer that can also carry the enumerator's position, so
    // that a decoded value can be encoded again.
    case TypeClass::Enumerated: return shapes::Enumerated();
    case TypeClass::Real: return shapes::Float64();
    case TypeClass::BitString: return shapes::BitString();
    case TypeClass::OctetString: return shapes::OctetString();
    case TypeClass::TypeConstraintOpen: {
      // The contained value itself, so that a value converted to other
      // rules has its contents encoded under those rules too. A contained
      // type held as octets anyway (and the placeholder) keeps the octets.
      const auto& c = static_cast<const TypeConstraintOpenType&>(*d);
      const Shape* inner = c.ContainedType ? build(c.ContainedType.get()) : nullptr;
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
      return real && real != type ? build(real) : nullptr;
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

const Shape* typeGraph::buildComposite(const CompositeType& type) {
  if (!admit(&type)) return placeholder();
  OpenGuard open(*this, &type);
  std::vector<Field> fields;
  fields.reserve(type.RootComponents.size() + type.extensionComponents.size());
  for (const Component& c : type.RootComponents) {
    const Shape* s = build(c.Type.get());
    if (!s) return nullptr;
    if (c.Optional || c.Defval) s = arena_.PointerTo(s);
    fields.push_back({numbered('F', fields.size()), s});
  }
  for (const auto& e : type.extensionComponents) {
    const Shape* s = e ? build(e->Type.get()) : nullptr;
    if (!s) return nullptr;
    fields.push_back({numbered('F', fields.size()), arena_.PointerTo(s)});
  }
  return arena_.Record("struct", std::move(fields));
}

const Shape* typeGraph::buildChoice(const ChoiceType& type) {
  if (!admit(&type)) return placeholder();
  OpenGuard open(*this, &type);
  std::vector<Field> alternatives;
  alternatives.reserve(type.numAlternatives());
  for (std::size_t k = 0; k < type.numAlternatives(); ++k) {
    const Shape* s = build(type.alternative(k)->Type.get());
    if (!s) return nullptr;
    alternatives.push_back({numbered('A', k), arena_.PointerTo(s)});
  }
  return arena_.Choice("choice", alternatives);
}

const Shape* typeGraph::buildList(const ListType& type) {
  if (!admit(&type)) return placeholder();
  OpenGuard open(*this, &type);
  const Shape* elem = build(type.ComponentType.get());
  return elem ? arena_.SliceOf(elem) : nullptr;
}

const Shape* typeGraph::buildTableOpen(const TableConstraintOpenType& type) {
  // No cycle check: an open type's rows are reached only through a value
  // that selects them, and the budget bounds the work all the same.
  if (budget < 1) return placeholder();
  --budget;
  std::vector<Field> fields;
  fields.reserve(type.Rows.size() + 1);
  for (std::size_t i = 0; i < type.Rows.size(); ++i) {
    const Shape* s = build(type.Rows[i].ActualType.get());
    if (!s) return nullptr;
    fields.push_back({numbered('R', i), arena_.PointerTo(s)});
  }
  fields.push_back({"_RawData", arena_.PointerTo(shapes::OctetString())});
  return arena_.Record("open type", std::move(fields));
}

Result<DynamicValue> build(const AsnType* type) {
  auto arena = std::make_unique<Shapes>();
  typeGraph graph(*arena);
  const Shape* shape = graph.build(type);
  if (!shape) {
    const Descriptor* d = descriptorOf(type);
    return {{}, errorf("no value shape for %s", d ? d->ClassName() : "an absent type")};
  }
  DynamicValue v{std::move(arena), Value(shape)};
  return {std::move(v), {}};
}

Result<DynamicValue> newValueOf(const AsnType& type) { return build(&type); }

}  // namespace tessel
