// Compares two descriptor graphs for what decides their encodings: classes,
// tags, bounds, named bits and enumerators, components with their presence
// and default octets, alternatives in their order, extension markers and
// additions. References are followed on both sides (the two graphs may
// name different types, or inline what the other names), so graphs that
// give the same encodings of the same values compare equal.
#pragma once

#include <set>
#include <string>
#include <utility>

#include "runtime/meta/factory.hpp"
#include "runtime/model/descriptors.hpp"

namespace tessel::compare {

// Walks two descriptor graphs in step and returns text naming the first place where they part, or
// an empty string. diff strips references, checks the classes and then compares what that class
// contributes. It calls itself for nested types, going through component for the members of
// SEQUENCE and SET, and the first non-empty result is handed straight up to compare. The path
// grows on the way down, so a message can begin "Person.children[].name". One object can serve
// many compare calls, which then share the record of visited pairs.
class SameEncodings {
 public:
  // "" when equal, else the path to the first difference and what differs.
  std::string compare(const AsnType* a, const AsnType* b, const std::string& path = "") {
    return diff(a, b, path, 0);
  }

 private:
  // Pairs already entered, kept for the life of the object and never cleared between compare
  // calls. Raw addresses are the keys, so both graphs must stay alive while the object is in use:
  // a new descriptor at a freed address would pass for one already visited.
  std::set<std::pair<const AsnType*, const AsnType*>> seen_;

  static const AsnType* skipRefs(const AsnType* t) {
    // The limit of 100 steps ends the loop on references that lead back to themselves. A chain
    // that ends in null yields null, which diff handles.
    for (int i = 0; t && i < 100 && classOf(*t) == TypeClass::Reference; ++i)
      t = static_cast<const ReferencedType*>(t)->UnderlyingType;
    return t;
  }
  template <class T>
  static std::string optText(const std::optional<T>& v) {
    // An absent bound prints as "-", so an INTEGER with only a lower bound of 0 reads "(0..-)".
    if (!v) return "-";
    if constexpr (std::is_same_v<T, BigInt>) return v->get_str();
    else return std::to_string(*v);
  }
  static std::string namesText(const std::vector<NamedNumber>& l) {
    std::string s;
    for (const auto& n : l) s += n.Name + "(" + std::to_string(n.Number) + ") ";
    return s;
  }
  static std::vector<std::int32_t> alphabetOf(const KnownMultiplierStringType& s) {
    // Without an alphabet of its own, a string type gets the one that updateDerivedFields gives a
    // fresh type of the same class. A type that spells out its default alphabet thus equals one
    // that leaves it unsaid.
    if (s.PermittedAlphabets && !s.PermittedAlphabets->empty()) return *s.PermittedAlphabets;
    auto fresh = createAsnTypeById(static_cast<std::uint8_t>(classOf(s)));
    updateDerivedFields(*fresh);
    const auto& f = static_cast<const KnownMultiplierStringType&>(*fresh);
    return f.PermittedAlphabets.value_or(std::vector<std::int32_t>{});
  }

  std::string component(const ComponentBase& x, const ComponentBase& y, const std::string& path, int depth) {
    // Names are checked first, so components that are swapped or shifted are reported by name and
    // not as a type difference further down.
    if (x.Name != y.Name) return path + ": component " + x.Name + " vs " + y.Name;
    if (x.Optional != y.Optional) return path + "." + x.Name + ": OPTIONAL differs";
    if (x.Defval != y.Defval) return path + "." + x.Name + ": DEFAULT octets differ";
    return diff(x.Type.get(), y.Type.get(), path + "." + x.Name, depth + 1);
  }

  std::string diff(const AsnType* a, const AsnType* b, const std::string& path, int depth) {
    a = skipRefs(a);
    b = skipRefs(b);
    // Two absent types count as equal. Callers rely on this and pass optional parts, such as a
    // contained type, without testing them.
    if (!a || !b) return a == b ? "" : path + ": one side missing";
    // The pair is recorded before its parts are compared, which is what ends the walk on recursive
    // types. Meeting it again gives "", as its difference, if any, belongs to the first visit.
    if (depth > 200 || !seen_.insert({a, b}).second) return "";
    const TypeClass k = classOf(*a);
    if (k != classOf(*b))
      return path + ": class " + std::to_string(int(k)) + " vs " + std::to_string(int(classOf(*b)));
    switch (k) {
      case TypeClass::Implicit:
      case TypeClass::Explicit: {
        const auto& x = static_cast<const TaggedType&>(*a);
        const auto& y = static_cast<const TaggedType&>(*b);
        // Bit 0x20, the constructed bit in a BER identifier octet, is ignored for implicit tags:
        // 0xA1 and 0x81 both mask to 0x81. Explicit tags must agree in every bit.
        const std::int64_t mask = k == TypeClass::Implicit ? ~std::int64_t(0x20) : ~std::int64_t(0);
        if ((x.TheTag & mask) != (y.TheTag & mask)) return path + ": tag differs";
        return diff(x.UnderlyingType.get(), y.UnderlyingType.get(), path, depth + 1);
      }
      case TypeClass::Integer: {
        const auto& x = static_cast<const IntegerType&>(*a);
        const auto& y = static_cast<const IntegerType&>(*b);
        // An absent bound differs from a bound of 0 here, unlike the lower size bound below.
        if (x.Bmin != y.Bmin || x.Bmax != y.Bmax || x.Extensible != y.Extensible)
          return path + ": INTEGER (" + optText(x.Bmin) + ".." + optText(x.Bmax) + (x.Extensible ? ",..." : "") +
                 ") vs (" + optText(y.Bmin) + ".." + optText(y.Bmax) + (y.Extensible ? ",..." : "") + ")";
        return "";
      }
      case TypeClass::Enumerated: {
        const auto& x = static_cast<const EnumeratedType&>(*a);
        const auto& y = static_cast<const EnumeratedType&>(*b);
        // The lists are compared in order, so the same enumerators listed in another order count
        // as a difference.
        if (x.RootEnumeration != y.RootEnumeration || x.ExtensionEnumeration != y.ExtensionEnumeration ||
            x.Extensible != y.Extensible)
          return path + ": ENUMERATED " + namesText(x.RootEnumeration) + "/ " + namesText(x.ExtensionEnumeration) +
                 "vs " + namesText(y.RootEnumeration) + "/ " + namesText(y.ExtensionEnumeration);
        return "";
      }
      case TypeClass::BitString:
      case TypeClass::OctetString:
      case TypeClass::NumericString:
      case TypeClass::PrintableString:
      case TypeClass::VisibleString:
      case TypeClass::IA5String:
      case TypeClass::BMPString:
      case TypeClass::UniversalString:
      case TypeClass::SequenceOf:
      case TypeClass::SetOf: {
        const auto& x = static_cast<const SizedType&>(*a);
        const auto& y = static_cast<const SizedType&>(*b);
        // A missing lower bound means 0, so (-..8) equals (0..8). A missing upper bound equals
        // only another missing one.
        if (x.Lmin.value_or(0) != y.Lmin.value_or(0) || x.Lmax != y.Lmax || x.Extensible != y.Extensible)
          return path + ": SIZE (" + optText(x.Lmin) + ".." + optText(x.Lmax) + (x.Extensible ? ",..." : "") +
                 ") vs (" + optText(y.Lmin) + ".." + optText(y.Lmax) + (y.Extensible ? ",..." : "") + ")";
        if (k == TypeClass::BitString) {
          const auto& xb = static_cast<const BitStringType&>(*a);
          const auto& yb = static_cast<const BitStringType&>(*b);
          // Only the presence of a named bit list matters, since it decides how trailing zero bits
          // are treated. The names and positions do not change the octets: {a(0)} equals {b(3)}.
          if (xb.NamedBits.empty() != yb.NamedBits.empty()) return path + ": named bits differ";
        }
        // Lists return here and so never reach the cast to a string type below.
        if (k == TypeClass::SequenceOf || k == TypeClass::SetOf)
          return diff(static_cast<const ListType&>(*a).ComponentType.get(),
                      static_cast<const ListType&>(*b).ComponentType.get(), path + "[]", depth + 1);
        if (k != TypeClass::BitString && k != TypeClass::OctetString &&
            alphabetOf(static_cast<const KnownMultiplierStringType&>(*a)) !=
                alphabetOf(static_cast<const KnownMultiplierStringType&>(*b)))
          return path + ": permitted alphabet differs";
        return "";
      }
      case TypeClass::Sequence:
      case TypeClass::Set: {
        const auto& x = static_cast<const CompositeType&>(*a);
        const auto& y = static_cast<const CompositeType&>(*b);
        // Equal sizes are established before the loop, which indexes both lists with one counter.
        if (x.RootComponents.size() != y.RootComponents.size())
          return path + ": " + std::to_string(x.RootComponents.size()) + " vs " +
                 std::to_string(y.RootComponents.size()) + " root components";
        if (x.Extensible != y.Extensible) return path + ": extension marker differs";
        for (std::size_t i = 0; i < x.RootComponents.size(); ++i)
          if (auto d = component(x.RootComponents[i], y.RootComponents[i], path, depth); !d.empty()) return d;
        if (x.ExtensionAdditions.size() != y.ExtensionAdditions.size() ||
            x.extensionComponents.size() != y.extensionComponents.size())
          return path + ": extension additions differ in number";
        // A group of one component and a plain addition hold the same component but are encoded
        // differently, so the kind of each addition is compared too.
        for (std::size_t i = 0; i < x.ExtensionAdditions.size(); ++i)
          if (x.ExtensionAdditions[i]->isGroup() != y.ExtensionAdditions[i]->isGroup())
            return path + ": addition " + std::to_string(i) + " is a group on one side only";
        for (std::size_t i = 0; i < x.extensionComponents.size(); ++i) {
          // Counts and group flags alone would let [[a, b]], [[c]] pass for [[a]], [[b, c]]: both
          // have two groups and the components a, b, c.
          if (x.extensionComponents[i]->Index != y.extensionComponents[i]->Index)
            return path + ": addition index differs";
          if (auto d = component(*x.extensionComponents[i], *y.extensionComponents[i], path, depth); !d.empty())
            return d;
        }
        return "";
      }
      case TypeClass::Choice: {
        const auto& x = static_cast<const ChoiceType&>(*a);
        const auto& y = static_cast<const ChoiceType&>(*b);
        if (x.Extensible != y.Extensible) return path + ": extension marker differs";
        // Part 0 is the root and part 1 the extension. Keeping them apart stops an alternative
        // that moved across the marker from matching.
        for (int part = 0; part < 2; ++part) {
          const auto& xl = part ? x.ExtensionAlternatives : x.RootAlternatives;
          const auto& yl = part ? y.ExtensionAlternatives : y.RootAlternatives;
          if (xl.size() != yl.size()) return path + ": alternatives differ in number";
          for (std::size_t i = 0; i < xl.size(); ++i) {
            if (xl[i].Name != yl[i].Name) return path + ": alternative " + xl[i].Name + " vs " + yl[i].Name;
            if (auto d = diff(xl[i].Type.get(), yl[i].Type.get(), path + "." + xl[i].Name, depth + 1); !d.empty())
              return d;
          }
        }
        return "";
      }
      case TypeClass::TypeConstraintOpen: {
        const auto& x = static_cast<const TypeConstraintOpenType&>(*a);
        const auto& y = static_cast<const TypeConstraintOpenType&>(*b);
        // Both the outer type and the type carried inside it must agree; the suffix in the path
        // tells which one differed.
        if (auto d = diff(x.ContainingType.get(), y.ContainingType.get(), path, depth + 1); !d.empty()) return d;
        return diff(x.ContainedType.get(), y.ContainedType.get(), path + "(CONTAINING)", depth + 1);
      }
      case TypeClass::TableConstraintFix:
        // Only the actual type is compared; the table constraint itself does not enter the result.
        return diff(static_cast<const TableConstraintFixType&>(*a).ActualType.get(),
                    static_cast<const TableConstraintFixType&>(*b).ActualType.get(), path, depth + 1);
      // For classes without a case, an equal class is the whole comparison. A class with bounds or
      // parts that affect its encoding needs its own case, or differences in them go unreported.
      default: return "";
    }
  }
};

}  // namespace tessel::compare
