// Descriptors of every class written as metadata and loaded back: the loaded
// descriptors equal the written ones field by field, and writing them again
// gives the same octets.
#include <gtest/gtest.h>

#include "runtime/model/descriptors.hpp"
#include "runtime/dispatch/dispatch.hpp"
#include "runtime/meta/project.hpp"

namespace tessel {
namespace {

// Structural comparison of descriptors: the fields that the metadata
// carries, recursively. References compare by RefId and Name only.
class Compare {
 public:
  // Walks both descriptors from the root path "type" and reports success when no difference was
  // recorded. The recorded text is not cleared between calls, so each comparison needs a fresh
  // Compare object, as the temporary in the test provides.
  testing::AssertionResult operator()(const AsnType* a, const AsnType* b) {
    type(a, b, "type");
    if (diff_.empty()) return testing::AssertionSuccess();
    return testing::AssertionFailure() << diff_;
  }

 private:
  // Keeps the first difference and drops later ones, so the message names the earliest place where
  // the walk diverged, such as "type.Bmin: differs". It returns false so that eq can pass the
  // result straight on.
  bool fail(const std::string& path, const std::string& what) {
    if (diff_.empty()) diff_ = path + ": " + what;
    return false;
  }
  // Compares with the == of the type, so lists must agree in order as well as in content. Callers
  // ignore the result where the next step does not depend on it, and test it where a cast or an
  // index relies on the two sides agreeing.
  template <class T>
  bool eq(const T& x, const T& y, const std::string& path) {
    if (x == y) return true;
    return fail(path, "differs");
  }

  // Two null pointers count as equal, which ends the recursion. One null is a difference, recorded
  // here before anything is dereferenced.
  void type(const AsnType* a, const AsnType* b, const std::string& p) {
    if (!a || !b) {
      if (a != b) fail(p, "one side is null");
      return;
    }
    const auto& x = static_cast<const Descriptor&>(*a);
    const auto& y = static_cast<const Descriptor&>(*b);
    // This early return is what makes the static_casts below valid: only x is tested by
    // dynamic_cast, and y is then cast to the same class because the type ids agree.
    if (!eq(x.TypeId(), y.TypeId(), p + ".TypeId")) return;
    // Stands apart from the chain below because a type can carry a constraint and have fields of
    // its own too, as the integer in everyClass does.
    if (auto* cx = dynamic_cast<const ConstrainedType*>(&x))
      constraint(cx->Constraint.get(), static_cast<const ConstrainedType&>(y).Constraint.get(), p + ".Constraint");
    // At most one branch of this chain runs. A class that matches none, such as the one built by
    // simple, is compared by its type id and its constraint alone.
    if (auto* i = dynamic_cast<const IntegerType*>(&x)) {
      auto& j = static_cast<const IntegerType&>(y);
      eq(i->Bmin, j.Bmin, p + ".Bmin");
      eq(i->Bmax, j.Bmax, p + ".Bmax");
      eq(i->Extensible, j.Extensible, p + ".Extensible");
      eq(i->NamedNumbers, j.NamedNumbers, p + ".NamedNumbers");
      eq(i->len, j.len, p + ".len");
    } else if (auto* e = dynamic_cast<const EnumeratedType*>(&x)) {
      auto& f = static_cast<const EnumeratedType&>(y);
      eq(e->RootEnumeration, f.RootEnumeration, p + ".RootEnumeration");
      eq(e->Extensible, f.Extensible, p + ".Extensible");
      eq(e->ExtensionEnumeration, f.ExtensionEnumeration, p + ".ExtensionEnumeration");
      eq(e->range.numBits, f.range.numBits, p + ".numBits");
    } else if (auto* r = dynamic_cast<const RealType*>(&x)) {
      eq(r->OerEncoding, static_cast<const RealType&>(y).OerEncoding, p + ".OerEncoding");
    } else if (auto* s = dynamic_cast<const SizedType*>(&x)) {
      // Bit strings, known-multiplier strings and lists share the size fields compared here. Their
      // own fields are tested inside this branch, since a later else-if would not be reached for
      // them.
      auto& t = static_cast<const SizedType&>(y);
      eq(s->Lmin, t.Lmin, p + ".Lmin");
      eq(s->Lmax, t.Lmax, p + ".Lmax");
      eq(s->Extensible, t.Extensible, p + ".Extensible");
      eq(s->range.numBits, t.range.numBits, p + ".numBits");
      if (auto* b1 = dynamic_cast<const BitStringType*>(s))
        eq(b1->NamedBits, static_cast<const BitStringType&>(y).NamedBits, p + ".NamedBits");
      if (auto* k = dynamic_cast<const KnownMultiplierStringType*>(s))
        eq(k->PermittedAlphabets, static_cast<const KnownMultiplierStringType&>(y).PermittedAlphabets,
           p + ".PermittedAlphabets");
      if (auto* l = dynamic_cast<const ListType*>(s)) {
        eq(l->ComponentName, static_cast<const ListType&>(y).ComponentName, p + ".ComponentName");
        type(l->ComponentType.get(), static_cast<const ListType&>(y).ComponentType.get(), p + ".ComponentType");
      }
    } else if (auto* c = dynamic_cast<const CompositeType*>(&x)) {
      auto& d = static_cast<const CompositeType&>(y);
      eq(c->Extensible, d.Extensible, p + ".Extensible");
      eq(c->bitmapSize, d.bitmapSize, p + ".bitmapSize");
      // The loop runs only when the sizes agree, so one index is in range for both lists. The
      // additions below follow the same pattern.
      if (eq(c->RootComponents.size(), d.RootComponents.size(), p + ".RootComponents"))
        for (std::size_t n = 0; n < c->RootComponents.size(); ++n)
          component(c->RootComponents[n], d.RootComponents[n], p + ".RootComponents[" + std::to_string(n) + "]");
      if (eq(c->ExtensionAdditions.size(), d.ExtensionAdditions.size(), p + ".ExtensionAdditions"))
        for (std::size_t n = 0; n < c->ExtensionAdditions.size(); ++n)
          addition(*c->ExtensionAdditions[n], *d.ExtensionAdditions[n],
                   p + ".ExtensionAdditions[" + std::to_string(n) + "]");
    } else if (auto* h = dynamic_cast<const ChoiceType*>(&x)) {
      auto& k = static_cast<const ChoiceType&>(y);
      eq(h->Extensible, k.Extensible, p + ".Extensible");
      alternatives(h->RootAlternatives, k.RootAlternatives, p + ".RootAlternatives");
      alternatives(h->ExtensionAlternatives, k.ExtensionAlternatives, p + ".ExtensionAlternatives");
    } else if (auto* g = dynamic_cast<const TaggedType*>(&x)) {
      eq(g->TheTag, static_cast<const TaggedType&>(y).TheTag, p + ".TheTag");
      type(g->UnderlyingType.get(), static_cast<const TaggedType&>(y).UnderlyingType.get(), p + ".UnderlyingType");
    } else if (auto* f = dynamic_cast<const ReferencedType*>(&x)) {
      // The walk stops at a reference and does not follow its target. A type may refer to itself,
      // as the SEQUENCE OF in everyClass does through "Self", and following that would never end.
      eq(f->RefId, static_cast<const ReferencedType&>(y).RefId, p + ".RefId");
      eq(f->Name, static_cast<const ReferencedType&>(y).Name, p + ".Name");
    } else if (auto* fx = dynamic_cast<const TableConstraintFixType*>(&x)) {
      auto& fy = static_cast<const TableConstraintFixType&>(y);
      type(fx->ActualType.get(), fy.ActualType.get(), p + ".ActualType");
      rows(fx->Rows, fy.Rows, p + ".Rows");
      links(fx->Links, fy.Links, p + ".Links");
    } else if (auto* ox = dynamic_cast<const TableConstraintOpenType*>(&x)) {
      auto& oy = static_cast<const TableConstraintOpenType&>(y);
      rows(ox->Rows, oy.Rows, p + ".Rows");
      links(ox->Links, oy.Links, p + ".Links");
    } else if (auto* tx = dynamic_cast<const TypeConstraintOpenType*>(&x)) {
      auto& ty = static_cast<const TypeConstraintOpenType&>(y);
      type(tx->ContainingType.get(), ty.ContainingType.get(), p + ".ContainingType");
      type(tx->ContainedType.get(), ty.ContainedType.get(), p + ".ContainedType");
    }
  }

  // The part that root components and single extension additions have in common. An absent default
  // and an empty one are different values for Defval, and component c in everyClass relies on
  // this.
  void base(const ComponentBase& a, const ComponentBase& b, const std::string& p) {
    eq(a.Name, b.Name, p + ".Name");
    eq(a.Optional, b.Optional, p + ".Optional");
    eq(a.Defval, b.Defval, p + ".Defval");
    eq(a.Label, b.Label, p + ".Label");
    eq(a.Comment, b.Comment, p + ".Comment");
    type(a.Type.get(), b.Type.get(), p + ".Type");
  }
  void component(const Component& a, const Component& b, const std::string& p) { base(a, b, p); }
  void addition(const ExtensionAddition& a, const ExtensionAddition& b, const std::string& p) {
    // Both sides have to be of the same kind before either is cast to the group or to the single
    // addition.
    if (!eq(a.isGroup(), b.isGroup(), p + ".isGroup")) return;
    if (!a.isGroup()) {
      auto& x = static_cast<const ExtensionAdditionType&>(a);
      auto& y = static_cast<const ExtensionAdditionType&>(b);
      eq(x.Index, y.Index, p + ".Index");
      base(x, y, p);
      return;
    }
    auto& x = static_cast<const ExtensionAdditionGroup&>(a);
    auto& y = static_cast<const ExtensionAdditionGroup&>(b);
    eq(x.bitmapSize, y.bitmapSize, p + ".bitmapSize");
    // Members go back through addition, so they are compared with their Index like additions
    // outside a group. Their path reads like ".ExtensionAdditions[1][0]".
    if (eq(x.ExtensionAdditionTypes.size(), y.ExtensionAdditionTypes.size(), p + ".members"))
      for (std::size_t n = 0; n < x.ExtensionAdditionTypes.size(); ++n)
        addition(*x.ExtensionAdditionTypes[n], *y.ExtensionAdditionTypes[n], p + "[" + std::to_string(n) + "]");
  }
  void alternatives(const std::vector<Alternative>& a, const std::vector<Alternative>& b, const std::string& p) {
    // Leaves at once on different sizes, because the loop indexes b by the length of a.
    if (!eq(a.size(), b.size(), p + ".size")) return;
    for (std::size_t n = 0; n < a.size(); ++n) {
      const std::string q = p + "[" + std::to_string(n) + "]";
      eq(a[n].Name, b[n].Name, q + ".Name");
      eq(a[n].Label, b[n].Label, q + ".Label");
      eq(a[n].Comment, b[n].Comment, q + ".Comment");
      type(a[n].Type.get(), b[n].Type.get(), q + ".Type");
    }
  }
  // Rows are matched by position, so the same rows in another order count as a difference.
  void rows(const std::vector<TableConstraintRow>& a, const std::vector<TableConstraintRow>& b,
            const std::string& p) {
    if (!eq(a.size(), b.size(), p + ".size")) return;
    for (std::size_t n = 0; n < a.size(); ++n) {
      const std::string q = p + "[" + std::to_string(n) + "]";
      eq(a[n].SelectorValues, b[n].SelectorValues, q + ".SelectorValues");
      eq(a[n].ObjectName, b[n].ObjectName, q + ".ObjectName");
      eq(a[n].FixedValue, b[n].FixedValue, q + ".FixedValue");
      type(a[n].ActualType.get(), b[n].ActualType.get(), q + ".ActualType");
    }
  }
  void links(const std::vector<TableLink>& a, const std::vector<TableLink>& b, const std::string& p) {
    if (!eq(a.size(), b.size(), p + ".size")) return;
    for (std::size_t n = 0; n < a.size(); ++n) {
      eq(a[n].RelativeLevel, b[n].RelativeLevel, p + "[" + std::to_string(n) + "].RelativeLevel");
      eq(a[n].ComponentIndices, b[n].ComponentIndices, p + "[" + std::to_string(n) + "].ComponentIndices");
    }
  }
  // Recurses together with leaf: a leaf may hold a constraint on a component, whose members are
  // leaves again. The recursion ends at leaves where those pointers are null. A missing constraint
  // equals only another missing one.
  void constraint(const Constraint* a, const Constraint* b, const std::string& p) {
    if (!a || !b) {
      if (a != b) fail(p, "one side is null");
      return;
    }
    if (!eq(a->Conjunctions.size(), b->Conjunctions.size(), p + ".Conjunctions")) return;
    // Conjunctions are paired by index, and so are their members. If the member counts differ,
    // that conjunction's leaves are skipped and the loop goes on to the next.
    for (std::size_t n = 0; n < a->Conjunctions.size(); ++n) {
      const auto& x = a->Conjunctions[n];
      const auto& y = b->Conjunctions[n];
      const std::string q = p + ".Conjunctions[" + std::to_string(n) + "]";
      eq(x.Extensible, y.Extensible, q + ".Extensible");
      if (eq(x.Members.size(), y.Members.size(), q + ".Members"))
        for (std::size_t m = 0; m < x.Members.size(); ++m) leaf(x.Members[m], y.Members[m], q + "[" + std::to_string(m) + "]");
    }
  }
  void leaf(const Leaf& a, const Leaf& b, const std::string& p) {
    eq(a.Kind, b.Kind, p + ".Kind");
    eq(a.Lower, b.Lower, p + ".Lower");
    eq(a.Upper, b.Upper, p + ".Upper");
    eq(a.ExcludeLower, b.ExcludeLower, p + ".ExcludeLower");
    eq(a.ExcludeUpper, b.ExcludeUpper, p + ".ExcludeUpper");
    eq(a.Ranges, b.Ranges, p + ".Ranges");
    eq(a.Extensible, b.Extensible, p + ".Extensible");
    eq(a.SingleValue, b.SingleValue, p + ".SingleValue");
    eq(a.ComponentName, b.ComponentName, p + ".ComponentName");
    eq(a.Presence, b.Presence, p + ".Presence");
    constraint(a.ComponentConstraint.get(), b.ComponentConstraint.get(), p + ".ComponentConstraint");
    // Two null pointers need no check. With one null the difference is recorded without
    // dereferencing, and with both set the excluded leaves are compared like any other leaf.
    if (a.Excluded || b.Excluded) {
      if (!a.Excluded || !b.Excluded) fail(p + ".Excluded", "one side is null");
      else leaf(*a.Excluded, *b.Excluded, p + ".Excluded");
    }
  }

  // The first difference as "path: what". Empty means that none has been found so far.
  std::string diff_;
};

// A constraint with a leaf of every kind.
std::shared_ptr<Constraint> everyLeafKind() {
  // Sets only the kind, so each leaf below shows which further fields it fills and the rest keep
  // their defaults.
  auto leaf = [](std::int64_t kind) {
    Leaf l;
    l.Kind = kind;
    return l;
  };
  Leaf range = leaf(0);
  range.Lower = BigInt(-3);
  // The bound is given as text because no 64-bit integer can hold it: it needs 97 bits.
  range.Upper = BigInt("123456789012345678901234567890");
  range.ExcludeUpper = true;
  range.Extensible = true;
  // Has a lower bound only, so an absent upper bound goes through the metadata as well.
  Leaf size = leaf(1);
  size.Lower = BigInt(2);
  size.ExcludeLower = true;
  Leaf alphabet = leaf(2);
  // The second pair runs from a negative number to the largest 64-bit one, to cover both ends of
  // what a range may have to carry.
  alphabet.Ranges = std::vector<std::pair<std::int64_t, std::int64_t>>{{'a', 'z'}, {-1, INT64_MAX}};
  Leaf single = leaf(3);
  single.SingleValue = {0x01, 0x80, 0xFF};
  Leaf inner = leaf(4);
  // A name outside ASCII: five letters, but seven octets in UTF-8, so counting letters instead of
  // octets would cut it short.
  inner.ComponentName = "größe";
  inner.Presence = 2;
  // Nests a whole constraint inside a leaf, so writing, loading and comparing all have to recurse.
  inner.ComponentConstraint = std::make_shared<Constraint>();
  inner.ComponentConstraint->Conjunctions.push_back({false, {size}});
  // Same kind as inner but with nothing except the name, so the presence and the nested constraint
  // are also tested at their defaults.
  Leaf bare = leaf(4);
  bare.ComponentName = "x";
  Leaf except = leaf(5);
  // Holds a copy of range as it is at this point, so later changes to range would not reach it.
  except.Excluded = std::make_shared<Leaf>(range);
  auto c = std::make_shared<Constraint>();
  // The two conjunctions differ in their extensible flag. Together they hold kinds 0 to 7, with 6
  // and 7 carrying the kind alone.
  c->Conjunctions.push_back({true, {range, size, alphabet, single}});
  c->Conjunctions.push_back({false, {inner, bare, except, leaf(6), leaf(7)}});
  return c;
}

// For classes that need no more than their class id. The default null leaves the type without a
// constraint.
TypePtr simple(TypeClass c, std::shared_ptr<Constraint> k = nullptr) {
  auto t = make<SimpleType>(c);
  t->Constraint = std::move(k);
  return t;
}

// Fills in the id and the name but not the target. The id has to match an entry of the metadata: 1
// is the type under test and 2 is "Other".
TypePtr ref(std::int64_t id, std::string name) {
  auto r = make<ReferencedType>();
  r->RefId = id;
  r->Name = std::move(name);
  return r;
}

// Changes the object in place and returns the same pointer. A type used again after this call,
// such as integer in everyClass, therefore carries the constraint there too.
template <class T>
std::shared_ptr<T> constrained(std::shared_ptr<T> t, std::shared_ptr<Constraint> k) {
  t->Constraint = std::move(k);
  return t;
}

// An absent alphabet and an empty list are separate inputs, and everyClass passes both. An absent
// lmax leaves the size without an upper bound.
template <class T>
std::shared_ptr<T> alphabet(std::optional<std::vector<std::int32_t>> a, std::optional<std::int64_t> lmax) {
  auto t = make<T>();
  t->SetLmin(1);
  t->SetLmax(lmax);
  t->SetPermittedAlphabets(std::move(a));
  t->updateDerived();  // as loading does: an absent alphabet becomes the class's own
  return t;
}

// One descriptor of every class 0..34, with the fields the metadata carries.
std::vector<TypePtr> everyClass() {
  const auto k = everyLeafKind();
  // The order of the entries matters: the test requires the type at index n to have type id n. A
  // new class has to be inserted at its own number, and the expected count of 35 changed with it.
  std::vector<TypePtr> all;

  all.push_back(simple(TypeClass::Boolean, k));
  all.push_back(simple(TypeClass::Null));
  auto integer = make<IntegerType>();
  integer->SetBmin(BigInt(-5));
  // This is 2 to the power of 70, past the range of a 64-bit integer, so the bound must be carried
  // as a big number.
  integer->SetBmax(BigInt("1180591620717411303424"));
  integer->SetExtensible(true);
  integer->NamedNumbers = {{"low", -5}, {"zero", 0}};
  all.push_back(constrained(integer, k));
  auto enumerated = make<EnumeratedType>();
  // The values 0, 5, -1 are not in ascending order and one is negative. Compare checks the list in
  // order, so a loader that sorted it would fail here.
  enumerated->SetRootEnumeration({{"a", 0}, {"b", 5}, {"c", -1}});
  enumerated->SetExtensible(true);
  enumerated->SetExtensionEnumeration({{"d", 9}});
  all.push_back(enumerated);
  auto real = make<RealType>();
  real->OerEncoding = 2;
  all.push_back(constrained(real, k));
  auto bits = make<BitStringType>();
  bits->SetLmin(1);
  bits->SetLmax(8);
  bits->SetExtensible(true);
  bits->SetNamedBits({{"first", 0}, {"last", 7}});
  all.push_back(bits);
  auto octets = make<OctetStringType>();
  // Only the upper bound is set, and 70000 is more than 16 bits can hold.
  octets->SetLmax(70000);
  all.push_back(constrained(octets, k));
  all.push_back(make<ObjectIdentifierType>());
  all.push_back(constrained(make<RelativeOidType>(), k));
  all.push_back(alphabet<NumericStringType>(std::nullopt, 10));
  all.push_back(alphabet<PrintableStringType>(std::vector<std::int32_t>{'A', 'B', 'C'}, std::nullopt));
  all.push_back(alphabet<VisibleStringType>(std::vector<std::int32_t>{}, 4));
  all.push_back(constrained(alphabet<IA5StringType>(std::vector<std::int32_t>{0, 127}, 3), k));
  // Listed in the order of their class numbers, 13 to 16, as the position in all has to match.
  for (TypeClass c : {TypeClass::TeletexString, TypeClass::VideotexString, TypeClass::GraphicString,
                      TypeClass::GeneralString})
    all.push_back(simple(c));
  // The highest Unicode code point. It does not fit in 16 bits, so the alphabet entries need a
  // wider type.
  all.push_back(alphabet<UniversalStringType>(std::vector<std::int32_t>{0x10FFFF}, 2));
  all.push_back(alphabet<BMPStringType>(std::nullopt, std::nullopt));
  for (TypeClass c : {TypeClass::UTF8String, TypeClass::CharacterString, TypeClass::ObjectDescriptor})
    all.push_back(simple(c, k));
  all.push_back(make<GeneralizedTimeType>());
  all.push_back(constrained(make<UTCTimeType>(), k));

  auto component = [](std::string name, TypePtr type, bool optional, std::optional<OctetString> defval,
                      std::string label, std::string comment) {
    Component c;
    c.Name = std::move(name);
    c.Type = std::move(type);
    c.Optional = optional;
    c.Defval = std::move(defval);
    c.Label = std::move(label);
    c.Comment = std::move(comment);
    return c;
  };
  // The label is built from the name, as in "label d", so each addition has a different one and a
  // mix-up between them shows.
  auto member = [](std::int64_t index, std::string name, bool optional, std::optional<OctetString> defval) {
    auto m = std::make_shared<ExtensionAdditionType>();
    m->Index = index;
    m->Name = std::move(name);
    m->Type = simple(TypeClass::Boolean);
    m->Optional = optional;
    m->Defval = std::move(defval);
    m->Label = "label " + m->Name;
    return m;
  };
  auto seq = make<SequenceType>();
  // One component each for the three cases: required, optional, and with a default. The default of
  // c is present but empty and must not come back as absent.
  seq->SetRootComponents({component("a", ref(2, "Other"), false, std::nullopt, "", ""),
                          component("b", simple(TypeClass::Boolean), true, std::nullopt, "B", "a comment"),
                          component("c", integer, false, OctetString{}, "", "")});
  seq->SetExtensible(true);
  auto group = std::make_shared<ExtensionAdditionGroup>();
  // The indices go on from the 3 of member d. One member is optional, one required and one has a
  // default. In PER the first and the last of these need a presence bit.
  group->ExtensionAdditionTypes = {member(4, "e", true, std::nullopt), member(5, "f", false, std::nullopt),
                                   member(6, "g", false, OctetString{0x80})};
  // The members were assigned directly to the field, so the derived values are brought up to date
  // by hand before the group is used.
  group->updateDerived();
  // A single addition next to a group takes Compare::addition through both of its paths.
  seq->SetExtensionAdditions({member(3, "d", false, std::nullopt), group});
  all.push_back(constrained(seq, k));
  auto set = make<SetType>();
  set->SetRootComponents({component("only", simple(TypeClass::Null), false, std::nullopt, "", "")});
  all.push_back(set);
  auto seqOf = make<SequenceOfType>();
  seqOf->SetLmin(0);
  seqOf->SetLmax(3);
  seqOf->SetComponentName("item");
  // Entry 1 is whichever type is being tested, so this list has itself as its element type.
  // Loading must be able to resolve a reference to an entry that contains it.
  seqOf->SetComponentType(ref(1, "Self"));
  all.push_back(constrained(seqOf, k));
  auto setOf = make<SetOfType>();
  setOf->SetExtensible(true);
  setOf->SetComponentType(simple(TypeClass::UTF8String));
  all.push_back(setOf);
  auto choice = make<ChoiceType>();
  // The first alternative has a label and no comment, the second a comment and no label, so
  // swapping the two fields would be noticed.
  choice->SetRootAlternatives({{"x", simple(TypeClass::Boolean), "X", ""}, {"y", ref(2, "Other"), "", "why"}});
  choice->SetExtensible(true);
  choice->SetExtensionAlternatives({{"z", simple(TypeClass::Null), "", ""}});
  all.push_back(constrained(choice, k));
  auto implicitTag = make<ImplicitType>();
  // Packs three octets with the first one lowest, which gives 0x48819F. The explicit tag below has
  // a single octet, so both lengths are covered.
  implicitTag->TheTag = 0x9F + 0x81 * 256 + 0x48 * 65536;
  implicitTag->UnderlyingType = octets;
  all.push_back(implicitTag);
  auto explicitTag = make<ExplicitType>();
  explicitTag->TheTag = 0x61;
  explicitTag->UnderlyingType = ref(2, "Other");
  all.push_back(explicitTag);
  all.push_back(ref(2, "Other"));
  // Has two selector values, the second of them empty, and fills the name and the fixed value. The
  // row called plain leaves those two out.
  TableConstraintRow row{{{0x05}, {}}, simple(TypeClass::Boolean), "object-1", OctetString{0x01}};
  TableConstraintRow plain{{{0x06}, {0x00}}, ref(2, "Other"), "", std::nullopt};
  // A negative level with two indices. The other link has level 0 and one index.
  TableLink link{-1, {0, 2}, {}};
  TableLink near{0, {1}, {}};
  auto fix = make<TableConstraintFixType>();
  fix->ActualType = integer;
  fix->Rows = {row, plain};
  fix->Links = {link, near};
  all.push_back(fix);
  auto open = make<TableConstraintOpenType>();
  // The rows are in the opposite order from fix, so the row with absent fields comes first here.
  open->Rows = {plain, row};
  open->Links = {near};
  all.push_back(open);
  auto containing = make<TypeConstraintOpenType>();
  containing->ContainingType = bits;
  containing->ContainedType = ref(1, "Self");
  all.push_back(containing);
  return all;
}

TEST(MetadataRoundTrip, EveryClassLoadsAsWrittenAndWritesBackTheSameOctets) {
  const std::vector<TypePtr> all = everyClass();
  ASSERT_EQ(all.size(), 35u);
  for (std::size_t id = 0; id < all.size(); ++id) {
    SCOPED_TRACE(testing::Message() << "class " << id);
    ASSERT_EQ(all[id]->TypeId(), id);
    // Entry 1 is the type itself, entry 2 what its references name.
    const std::vector<TypeEntry> entries = {{1, "Self", all[id]}, {2, "Other", simple(TypeClass::Boolean)}};
    // The second entry has no octets, so an empty value must survive the trip too.
    const std::vector<ValueEntry> values = {{1, 10, {0xAB}}, {2, 11, {}}};
    auto [octets, err] = writeMetadata(entries, values);
    ASSERT_FALSE(err) << err.Message();
    auto [module, lerr] = LoadProjectMetadata(octets.data(), octets.size());
    ASSERT_FALSE(lerr) << lerr.Message();
    // The project class is needed for its types and values tables, from which the second writing
    // is built.
    auto project = std::dynamic_pointer_cast<AsnProjectImpl>(module);
    ASSERT_TRUE(project);

    // GetType returns a reference that wraps the entry, so the loaded descriptor is one step
    // further in. It is held by plain pointer, and project stays in scope while it is used.
    const AsnType* loaded = static_cast<const ReferencedType&>(*project->GetType(1)).UnderlyingType;
    // Guards the comparison that follows: if loading handed back the written object, Compare would
    // look at one object twice and could not fail.
    EXPECT_NE(loaded, all[id].get());
    EXPECT_TRUE(Compare()(all[id].get(), loaded));

    std::vector<TypeEntry> again;
    // The entries are taken from the loaded project, in the same order as first written. With at()
    // a missing id throws instead of adding an empty entry.
    for (std::int64_t n : {1, 2}) again.push_back({n, project->types.at(n)->Name, project->types.at(n)->Type});
    std::vector<ValueEntry> againValues;
    for (const auto& [vid, v] : project->values) againValues.push_back(*v);
    auto [rewritten, rerr] = writeMetadata(again, againValues);
    ASSERT_FALSE(rerr) << rerr.Message();
    // Complements Compare. A field that is written but lost in loading shows up here even if
    // Compare does not look at it, while a field the writer leaves out gives equal octets and only
    // Compare can find it.
    EXPECT_EQ(rewritten, octets);
  }
}

}  // namespace
}  // namespace tessel
