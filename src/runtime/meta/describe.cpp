/*
 * Turns a descriptor tree into a tree of TypeInfo records. describeType starts a fresh Describer,
 * whose describe() allocates a node and bounds the depth while fill() copies the fields of one
 * class and calls describe() again for nested types. Both recurse through each other and share the
 * depth counter. References are the leaves that let recursive types end, since only their id and
 * name are copied.
 */
#include "runtime/meta/factory.hpp"
#include "runtime/meta/describe.hpp"

#include "runtime/model/descriptors.hpp"

namespace tessel {
namespace {

std::optional<BigInt> bigOf(const std::optional<std::int64_t>& v) {
  if (!v) return std::nullopt;
  return BigInt(static_cast<long>(*v));
}

// The alphabet the class installs when none is given.
bool isDefaultAlphabet(const KnownMultiplierStringType& s) {
  // The default comes from a fresh descriptor of the same class, once updateDerivedFields has run
  // on it, so this follows whatever that function installs and no second table of defaults is
  // needed. The class of `s` must have a case in createAsnTypeById.
  auto fresh = createAsnTypeById(static_cast<std::uint8_t>(classOf(s)));
  updateDerivedFields(*fresh);
  return static_cast<const KnownMultiplierStringType&>(*fresh).PermittedAlphabets == s.PermittedAlphabets;
}

class Describer {
 public:
  TypeInfoPtr describe(const AsnType* t) {
    if (!t) return nullptr;
    auto out = std::make_shared<TypeInfo>();
    // The root is at depth 1, so level 1000 is still filled in and level 1001 comes back as an
    // empty node, not as null. The counter is lowered on both ways out, so siblings start from the
    // same depth.
    if (++depth_ > kMaxDescribeDepth) {
      --depth_;
      return out;
    }
    fill(*out, *t);
    --depth_;
    return out;
  }

 private:
  int depth_ = 0;

  // Shared by both table constraint classes. The actual type of a row is described in full and
  // counts toward the depth limit; a row without one gets a null description.
  void rows(TypeInfo& out, const std::vector<TableConstraintRow>& rows, const std::vector<TableLink>& links) {
    for (const TableConstraintRow& r : rows)
      out.Rows.push_back({r.SelectorValues, describe(r.ActualType.get()), r.ObjectName, r.FixedValue});
    for (const TableLink& l : links) out.Links.push_back({l.RelativeLevel, l.ComponentIndices});
  }

  void fill(TypeInfo& out, const AsnType& t) {
    const TypeClass k = classOf(t);
    out.Class = static_cast<int>(k);
    // Set before the switch because a constraint can sit on several classes; a descriptor that is
    // not a ConstrainedType keeps the default.
    if (const auto* c = dynamic_cast<const ConstrainedType*>(&t)) out.Constrained = c->Constraint != nullptr;
    switch (k) {
      case TypeClass::Integer: {
        const auto& x = static_cast<const IntegerType&>(t);
        out.Lower = x.Bmin;
        out.Upper = x.Bmax;
        out.Extensible = x.Extensible;
        out.Named = x.NamedNumbers;
        return;
      }
      case TypeClass::Enumerated: {
        const auto& x = static_cast<const EnumeratedType&>(t);
        out.Named = x.RootEnumeration;
        out.Extensible = x.Extensible;
        out.ExtNamed = x.ExtensionEnumeration;
        return;
      }
      case TypeClass::BitString:
      case TypeClass::OctetString:
      case TypeClass::NumericString:
      case TypeClass::PrintableString:
      case TypeClass::VisibleString:
      case TypeClass::IA5String:
      case TypeClass::UniversalString:
      case TypeClass::BMPString:
      case TypeClass::SequenceOf:
      case TypeClass::SetOf: {
        // All the classes listed above share the SizedType base, so the size bounds are read once
        // and the extras of single classes follow.
        const auto& x = static_cast<const SizedType&>(t);
        out.Lower = bigOf(x.Lmin);
        out.Upper = bigOf(x.Lmax);
        out.Extensible = x.Extensible;
        if (k == TypeClass::BitString) out.Named = static_cast<const BitStringType&>(t).NamedBits;
        if (k == TypeClass::SequenceOf || k == TypeClass::SetOf)
          out.Elem = describe(static_cast<const ListType&>(t).ComponentType.get());
        // An alphabet equal to the default is left out, so a type that spells out the full default
        // set looks the same as one with no FROM constraint.
        if (const auto* s = dynamic_cast<const KnownMultiplierStringType*>(&t);
            s && s->PermittedAlphabets && !s->PermittedAlphabets->empty() && !isDefaultAlphabet(*s))
          out.Alphabet = std::vector<std::int64_t>(s->PermittedAlphabets->begin(), s->PermittedAlphabets->end());
        return;
      }
      case TypeClass::Sequence:
      case TypeClass::Set: {
        const auto& x = static_cast<const CompositeType&>(t);
        for (const Component& c : x.RootComponents)
          out.Members.push_back({c.Name, describe(c.Type.get()), c.Optional, c.Defval.has_value(), false, -1});
        out.Extensible = x.Extensible;
        // Groups are numbered from 0 and additions outside a group carry -1. For a, [[b, c]],
        // [[d]] the numbers are a -1, b and c 0, d 1. A group with no members still uses up a
        // number.
        int group = 0;
        for (const auto& a : x.ExtensionAdditions) {
          if (!a->isGroup()) {
            const auto& e = static_cast<const ExtensionAdditionType&>(*a);
            out.Members.push_back({e.Name, describe(e.Type.get()), e.Optional, e.Defval.has_value(), true, -1});
            continue;
          }
          for (const auto& e : static_cast<const ExtensionAdditionGroup&>(*a).ExtensionAdditionTypes)
            out.Members.push_back({e->Name, describe(e->Type.get()), e->Optional, e->Defval.has_value(), true, group});
          ++group;
        }
        return;
      }
      case TypeClass::Choice: {
        const auto& x = static_cast<const ChoiceType&>(t);
        for (const Alternative& a : x.RootAlternatives) out.Members.push_back({a.Name, describe(a.Type.get())});
        out.Extensible = x.Extensible;
        // Extension alternatives follow the root ones in the same list; only the flag set below
        // tells them apart.
        for (const Alternative& a : x.ExtensionAlternatives) {
          out.Members.push_back({a.Name, describe(a.Type.get())});
          out.Members.back().Extension = true;
        }
        return;
      }
      case TypeClass::Implicit:
      case TypeClass::Explicit: {
        const auto& x = static_cast<const TaggedType&>(t);
        out.Tag = x.TheTag;
        out.Elem = describe(x.UnderlyingType.get());
        return;
      }
      case TypeClass::Reference: {
        const auto& x = static_cast<const ReferencedType&>(t);
        // UnderlyingType is left alone here, so a reference can be described before it is linked.
        out.RefId = x.RefId;
        out.RefName = x.Name;
        return;
      }
      case TypeClass::TableConstraintFix: {
        const auto& x = static_cast<const TableConstraintFixType&>(t);
        out.Elem = describe(x.ActualType.get());
        rows(out, x.Rows, x.Links);
        return;
      }
      case TypeClass::TableConstraintOpen: {
        const auto& x = static_cast<const TableConstraintOpenType&>(t);
        rows(out, x.Rows, x.Links);
        return;
      }
      case TypeClass::TypeConstraintOpen: {
        const auto& x = static_cast<const TypeConstraintOpenType&>(t);
        out.Elem = describe(x.ContainingType.get());
        out.Contained = describe(x.ContainedType.get());
        return;
      }
      // The remaining classes have nothing to report beyond the class number and the constraint
      // flag.
      default: return;
    }
  }
};

}  // namespace

TypeInfoPtr describeType(const AsnType* type) { return Describer().describe(type); }

}  // namespace tessel
