// The hostile schemas, built as descriptors in code.
//
//   Chain     ::= SEQUENCE { a Chain OPTIONAL }
//   Nest      ::= CHOICE { leaf [0] INTEGER, node [1] Nest }
//   Bush      ::= SEQUENCE { kids SEQUENCE (SIZE (0..3)) OF Bush, tag INTEGER (0..7) OPTIONAL }
//   Wide      ::= CHOICE { a0 [0] INTEGER, ... a249 [249] ..., ..., a250 [250] ..., a299 [299] ... }
//   Grown     ::= SEQUENCE { id INTEGER, ..., 40 additions: single ones and [[ ]] groups }
//   Sizes     ::= SEQUENCE { list SEQUENCE (SIZE (2..5)) OF INTEGER (0..255), set SET (SIZE (0..2)) OF
//                 OCTET STRING, fixed OCTET STRING (SIZE (3)), bits BIT STRING (SIZE (0..70000)),
//                 name IA5String (SIZE (1..10, ...)), digits NumericString (SIZE (4)),
//                 wide BMPString, huge UniversalString (SIZE (0..2)), big SEQUENCE (SIZE (0..70000)) OF NULL }
//   Numbers   ::= SEQUENCE { small INTEGER (-5..5), word INTEGER (0..18446744073709551615),
//                 ext INTEGER (0..100, ...), free INTEGER, semi INTEGER (1..MAX), neg INTEGER (MIN..-1),
//                 colour ENUMERATED { red, green, blue, ..., violet(10) } }
//   Kinds     ::= SEQUENCE { r REAL, o OBJECT IDENTIFIER, ro RELATIVE-OID, u UTCTime,
//                 g GeneralizedTime, b BOOLEAN, n NULL, d ObjectDescriptor }
//   Canon     ::= SET { z [2] INTEGER, a [0] BOOLEAN, m [1] UTF8String OPTIONAL, s VisibleString }
//   and a few of the simple types on their own.
#include "fuzz/schemas.hpp"

#include <map>
#include <optional>
#include <type_traits>

#include "runtime/descriptors.hpp"
#include "tool/example_project.hpp"

namespace tessel::fuzz {
namespace {

template <class T>
std::shared_ptr<T> done(std::shared_ptr<T> t) {
  updateDerivedFields(*t);
  return t;
}

TypePtr simple(TypeClass c) { return done(make<SimpleType>(c)); }

TypePtr integer(std::optional<BigInt> lo, std::optional<BigInt> hi, bool ext = false) {
  auto t = make<IntegerType>();
  t->Bmin = std::move(lo);
  t->Bmax = std::move(hi);
  t->Extensible = ext;
  return done(t);
}

template <class T>
std::shared_ptr<T> sized(std::optional<std::int64_t> lo, std::optional<std::int64_t> hi,
                         bool ext = false) {
  auto t = make<T>();
  t->Lmin = lo;
  t->Lmax = hi;
  t->Extensible = ext;
  return done(t);
}

template <class L>
TypePtr listOf(TypePtr elem, std::optional<std::int64_t> lo, std::optional<std::int64_t> hi) {
  auto l = make<L>();
  l->ComponentType = std::move(elem);
  l->Lmin = lo;
  l->Lmax = hi;
  return done(l);
}

Component comp(std::string name, TypePtr type, bool optional = false) {
  Component c;
  c.Name = std::move(name);
  c.Type = std::move(type);
  c.Optional = optional;
  return c;
}

std::shared_ptr<ExtensionAdditionType> addition(std::string name, TypePtr type, std::int64_t index,
                                                bool optional) {
  auto a = std::make_shared<ExtensionAdditionType>();
  a->Name = std::move(name);
  a->Type = std::move(type);
  a->Index = index;
  a->Optional = optional;
  return a;
}

Alternative alt(std::string name, TypePtr type) {
  Alternative a;
  a.Name = std::move(name);
  a.Type = std::move(type);
  return a;
}

template <class T>
TypePtr tagged(std::int64_t number, TypePtr under) {
  auto t = make<T>();
  const bool constructed = std::is_same_v<T, ExplicitType>;
  t->TheTag = composeTag(TAG_CONTEXT, constructed ? TAG_CONSTRUCTED : TAG_PRIMITIVE, number);
  t->UnderlyingType = std::move(under);
  return t;
}
TypePtr ctx(std::int64_t number, TypePtr under) { return tagged<ImplicitType>(number, std::move(under)); }
// CHOICE and open types can only be tagged explicitly.
TypePtr ctxExplicit(std::int64_t number, TypePtr under) {
  return tagged<ExplicitType>(number, std::move(under));
}

// Ids of the hostile types; far above the example project's.
enum : std::int64_t {
  Chain = 1001,
  Nest,
  Bush,
  Wide,
  Grown,
  Sizes,
  Numbers,
  Kinds,
  Canon,
  Uncon,
  Real,
  Oid,
  GenTime,
  BigList,
};

class Builder {
 public:
  TypePtr ref(std::int64_t id, const std::string& name) {
    auto r = make<ReferencedType>();
    r->RefId = id;
    r->Name = name;
    refs_.push_back(r);
    return r;
  }
  void add(std::int64_t id, std::string name, TypePtr t) {
    entries_.push_back({id, std::move(name), std::move(t)});
  }
  std::vector<TypeEntry> finish() {
    std::map<std::int64_t, AsnType*> byId;
    for (const TypeEntry& e : entries_) byId[e.Id] = e.Type.get();
    for (auto& r : refs_) r->UnderlyingType = byId.at(r->RefId);
    return std::move(entries_);
  }

 private:
  std::vector<std::shared_ptr<ReferencedType>> refs_;
  std::vector<TypeEntry> entries_;
};

}  // namespace

std::vector<TypeEntry> nastyTypes() {
  Builder b;
  {
    auto s = make<SequenceType>();
    s->RootComponents = {comp("a", b.ref(Chain, "Chain"), true)};
    b.add(Chain, "Chain", done(s));
  }
  {
    auto c = make<ChoiceType>();
    c->RootAlternatives = {alt("leaf", ctx(0, integer(std::nullopt, std::nullopt))),
                           alt("node", ctxExplicit(1, b.ref(Nest, "Nest")))};
    b.add(Nest, "Nest", done(c));
  }
  {
    auto s = make<SequenceType>();
    s->RootComponents = {comp("kids", listOf<SequenceOfType>(b.ref(Bush, "Bush"), 0, 3)),
                         comp("tag", integer(BigInt(0), BigInt(7)), true)};
    b.add(Bush, "Bush", done(s));
  }
  {
    // Alternatives of a few kinds, each with a tag of its own.
    auto kind = [](int i) -> TypePtr {
      switch (i % 4) {
        case 0: return integer(std::nullopt, std::nullopt);
        case 1: return sized<OctetStringType>(std::nullopt, std::nullopt);
        case 2: return simple(TypeClass::Null);
        default: return integer(BigInt(0), BigInt(i));
      }
    };
    auto c = make<ChoiceType>();
    for (int i = 0; i < 300; ++i) {
      Alternative a = alt("a" + std::to_string(i), ctx(i, kind(i)));
      (i < 250 ? c->RootAlternatives : c->ExtensionAlternatives).push_back(std::move(a));
    }
    c->Extensible = true;
    b.add(Wide, "Wide", done(c));
  }
  {
    auto s = make<SequenceType>();
    s->RootComponents = {comp("id", ctx(0, integer(std::nullopt, std::nullopt))),
                         comp("flag", ctx(1, simple(TypeClass::Boolean)), true)};
    s->Extensible = true;
    std::int64_t index = 2;
    int tag = 2;
    for (int i = 0; i < 40; ++i) {
      if (i % 3 == 2) {
        auto g = std::make_shared<ExtensionAdditionGroup>();
        g->ExtensionAdditionTypes = {
            addition("g" + std::to_string(i) + "a", ctx(tag, integer(BigInt(0), BigInt(1000))), index, false),
            addition("g" + std::to_string(i) + "b", ctx(tag + 1, sized<OctetStringType>(0, 4)),
                     index + 1, true)};
        g->updateDerived();
        s->ExtensionAdditions.push_back(g);
        index += 2;
        tag += 2;
      } else {
        TypePtr t = i % 2 ? ctx(tag, simple(TypeClass::Boolean))
                          : ctx(tag, simple(TypeClass::UTF8String));
        s->ExtensionAdditions.push_back(addition("e" + std::to_string(i), t, index, true));
        ++index;
        ++tag;
      }
    }
    b.add(Grown, "Grown", done(s));
  }
  {
    auto s = make<SequenceType>();
    s->RootComponents = {
        comp("list", ctx(0, listOf<SequenceOfType>(integer(BigInt(0), BigInt(255)), 2, 5))),
        comp("set", ctx(1, listOf<SetOfType>(sized<OctetStringType>(std::nullopt, std::nullopt), 0, 2))),
        comp("fixed", ctx(2, sized<OctetStringType>(3, 3))),
        comp("bits", ctx(3, sized<BitStringType>(0, 70000))),
        comp("name", ctx(4, sized<IA5StringType>(1, 10, true))),
        comp("digits", ctx(5, sized<NumericStringType>(4, 4))),
        comp("wide", ctx(6, sized<BMPStringType>(std::nullopt, std::nullopt))),
        comp("huge", ctx(7, sized<UniversalStringType>(0, 2))),
        comp("big", ctx(8, listOf<SequenceOfType>(simple(TypeClass::Null), 0, 70000))),
    };
    b.add(Sizes, "Sizes", done(s));
  }
  {
    auto e = make<EnumeratedType>();
    e->RootEnumeration = {{"red", 0}, {"green", 1}, {"blue", 2}};
    e->Extensible = true;
    e->ExtensionEnumeration = {{"violet", 10}};
    auto s = make<SequenceType>();
    s->RootComponents = {
        comp("small", ctx(0, integer(BigInt(-5), BigInt(5)))),
        comp("word", ctx(1, integer(BigInt(0), BigInt("18446744073709551615")))),
        comp("ext", ctx(2, integer(BigInt(0), BigInt(100), true))),
        comp("free", ctx(3, integer(std::nullopt, std::nullopt))),
        comp("semi", ctx(4, integer(BigInt(1), std::nullopt))),
        comp("neg", ctx(5, integer(std::nullopt, BigInt(-1)))),
        comp("colour", ctx(6, done(e))),
    };
    b.add(Numbers, "Numbers", done(s));
  }
  {
    auto s = make<SequenceType>();
    s->RootComponents = {
        comp("r", ctx(0, done(make<RealType>()))),
        comp("o", ctx(1, done(make<ObjectIdentifierType>()))),
        comp("ro", ctx(2, done(make<RelativeOidType>()))),
        comp("u", ctx(3, done(make<UTCTimeType>()))),
        comp("g", ctx(4, done(make<GeneralizedTimeType>()))),
        comp("b", ctx(5, simple(TypeClass::Boolean))),
        comp("n", ctx(6, simple(TypeClass::Null))),
        comp("d", ctx(7, simple(TypeClass::ObjectDescriptor)), true),
    };
    b.add(Kinds, "Kinds", done(s));
  }
  {
    auto s = make<SetType>();
    s->RootComponents = {comp("z", ctx(2, integer(std::nullopt, std::nullopt))),
                         comp("a", ctx(0, simple(TypeClass::Boolean))),
                         comp("m", ctx(1, simple(TypeClass::UTF8String)), true),
                         comp("s", sized<VisibleStringType>(std::nullopt, std::nullopt))};
    b.add(Canon, "Canon", done(s));
  }
  b.add(Uncon, "Uncon", integer(std::nullopt, std::nullopt));
  b.add(Real, "Real", done(make<RealType>()));
  b.add(Oid, "Oid", done(make<ObjectIdentifierType>()));
  b.add(GenTime, "GenTime", done(make<GeneralizedTimeType>()));
  b.add(BigList, "BigList", listOf<SequenceOfType>(sized<OctetStringType>(std::nullopt, std::nullopt),
                                                   std::nullopt, std::nullopt));
  return b.finish();
}

const std::vector<Target>& targets() {
  // Built once and never changed; the entries keep every descriptor alive.
  static const std::vector<Target> all = [] {
    std::vector<Target> out;
    for (const TypeEntry& e : example::types()) out.push_back({e.Name, e.Type, e.Name == "Message"});
    for (const TypeEntry& e : nastyTypes()) out.push_back({e.Name, e.Type, false});
    return out;
  }();
  return all;
}

Pick pick(std::uint8_t selector, const std::vector<std::uint8_t>& codes) {
  const auto& all = targets();
  const std::size_t n = all.size() * codes.size();
  const std::size_t i = selector % n;
  return {&all[i / codes.size()], codes[i % codes.size()]};
}

std::uint8_t selectorOf(std::size_t t, std::size_t c, std::size_t numCodes) {
  return static_cast<std::uint8_t>(t * numCodes + c);
}

}  // namespace tessel::fuzz
