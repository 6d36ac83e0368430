// Writes the metadata of the round-trip project (tools/roundtrip_types.hpp):
// descriptors of every PER-codable class, built in code and written with the
// library's own metadata writer. Run at build time; the plug-in tests load
// the file through LoadMeta.
//
// Usage: meta_gen OUTPUT
#include <cstdio>
#include <fstream>
#include <iostream>

#include "runtime/descriptors.hpp"
#include "runtime/project.hpp"
#include "tools/roundtrip_types.hpp"

using namespace tessel;

namespace {

TypePtr simple(TypeClass c) {
  TypePtr t = createAsnTypeById(static_cast<std::uint8_t>(c));
  updateDerivedFields(*t);
  return t;
}

TypePtr integer(std::optional<BigInt> lo, std::optional<BigInt> hi, bool extensible = false) {
  auto t = make<IntegerType>();
  t->SetBmin(std::move(lo));
  t->SetBmax(std::move(hi));
  t->SetExtensible(extensible);
  t->updateDerived();
  return t;
}

template <class T>
std::shared_ptr<T> sized(std::optional<std::int64_t> lo, std::optional<std::int64_t> hi) {
  auto t = make<T>();
  t->SetLmin(lo);
  t->SetLmax(hi);
  t->updateDerived();
  return t;
}

TypePtr reference(std::int64_t id, std::string name) {
  auto r = make<ReferencedType>();
  r->RefId = id;
  r->Name = std::move(name);
  return r;
}

Component component(std::string name, TypePtr type, bool optional = false,
                    std::optional<OctetString> defval = std::nullopt) {
  Component c;
  c.Name = std::move(name);
  c.Type = std::move(type);
  c.Optional = optional;
  c.Defval = std::move(defval);
  return c;
}

std::shared_ptr<ExtensionAdditionType> addition(std::int64_t index, std::string name, TypePtr type,
                                                bool optional = false) {
  auto a = std::make_shared<ExtensionAdditionType>();
  a->Index = index;
  a->Name = std::move(name);
  a->Type = std::move(type);
  a->Optional = optional;
  return a;
}

Alternative alternative(std::string name, TypePtr type) {
  Alternative a;
  a.Name = std::move(name);
  a.Type = std::move(type);
  return a;
}

std::vector<TypeEntry> project() {
  using namespace roundtrip;
  std::vector<TypeEntry> types;
  auto add = [&](std::int64_t id, std::string name, TypePtr t) {
    types.push_back({id, std::move(name), std::move(t)});
  };

  add(Bool, "Bool", simple(TypeClass::Boolean));
  add(roundtrip::Null, "Null", simple(TypeClass::Null));
  add(IntRange, "IntRange", integer(BigInt(0), BigInt(255)));
  add(IntSemi, "IntSemi", integer(BigInt(-5), std::nullopt));
  add(IntFree, "IntFree", integer(std::nullopt, std::nullopt));
  add(IntExt, "IntExt", integer(BigInt(0), BigInt(100), true));
  {
    auto e = make<EnumeratedType>();
    e->SetRootEnumeration({{"red", 0}, {"green", 1}, {"blue", 2}});
    e->SetExtensible(true);
    e->SetExtensionEnumeration({{"violet", 10}, {"black", 20}});
    e->updateDerived();
    add(Colour, "Colour", e);
  }
  add(roundtrip::Real, "Real", simple(TypeClass::Real));
  add(BitsFixed, "BitsFixed", sized<BitStringType>(12, 12));
  add(BitsFree, "BitsFree", sized<BitStringType>(std::nullopt, std::nullopt));
  add(Octets, "Octets", sized<OctetStringType>(std::nullopt, std::nullopt));
  add(Oid, "Oid", simple(TypeClass::ObjectIdentifier));
  add(RelOid, "RelOid", simple(TypeClass::RelativeOid));
  add(Numeric, "Numeric", simple(TypeClass::NumericString));
  add(Printable, "Printable", simple(TypeClass::PrintableString));
  add(Visible, "Visible", simple(TypeClass::VisibleString));
  add(Ia5, "Ia5", simple(TypeClass::IA5String));
  add(Teletex, "Teletex", simple(TypeClass::TeletexString));
  add(Videotex, "Videotex", simple(TypeClass::VideotexString));
  add(Graphic, "Graphic", simple(TypeClass::GraphicString));
  add(General, "General", simple(TypeClass::GeneralString));
  add(Utf8, "Utf8", simple(TypeClass::UTF8String));
  add(CharString, "CharString", simple(TypeClass::CharacterString));
  add(ObjDescriptor, "ObjDescriptor", simple(TypeClass::ObjectDescriptor));
  add(Universal, "Universal", simple(TypeClass::UniversalString));
  add(Bmp, "Bmp", simple(TypeClass::BMPString));
  add(GenTime, "GenTime", simple(TypeClass::GeneralizedTime));
  add(UtcTime, "UtcTime", simple(TypeClass::UTCTime));
  {
    auto s = make<SequenceType>();
    s->SetRootComponents({
        component("id", integer(BigInt(0), BigInt(65535))),
        component("name", simple(TypeClass::UTF8String)),
        component("flag", simple(TypeClass::Boolean), true),
        component("count", integer(std::nullopt, std::nullopt), false, countDefault()),
    });
    s->SetExtensible(true);
    auto group = std::make_shared<ExtensionAdditionGroup>();
    group->ExtensionAdditionTypes = {addition(5, "g1", integer(BigInt(0), BigInt(3)), true),
                                     addition(6, "g2", simple(TypeClass::Boolean))};
    group->updateDerived();
    s->SetExtensionAdditions({addition(4, "extra", simple(TypeClass::IA5String)), group});
    add(Record, "Record", s);
  }
  {
    auto s = make<SetType>();
    s->SetRootComponents({component("a", integer(std::nullopt, std::nullopt)),
                          component("b", simple(TypeClass::Boolean), true)});
    add(Pair, "Pair", s);
  }
  {
    auto c = make<ChoiceType>();
    c->SetRootAlternatives({alternative("n", simple(TypeClass::Null)),
                            alternative("i", integer(BigInt(0), BigInt(7))),
                            alternative("s", simple(TypeClass::OctetString))});
    c->SetExtensible(true);
    c->SetExtensionAlternatives({alternative("e", simple(TypeClass::VisibleString))});
    c->updateDerived();
    add(Pick, "Pick", c);
  }
  {
    auto l = sized<SequenceOfType>(std::nullopt, std::nullopt);
    l->SetComponentType(simple(TypeClass::UTF8String));
    add(Names, "Names", l);
  }
  {
    auto l = sized<SetOfType>(2, 2);
    l->SetComponentType(simple(TypeClass::Boolean));
    add(Flags, "Flags", l);
  }
  {
    auto t = make<ImplicitType>();
    t->TheTag = composeTag(TAG_APPLICATION, TAG_PRIMITIVE, 3);
    t->UnderlyingType = simple(TypeClass::OctetString);
    add(Implicit, "Implicit", t);
  }
  {
    auto t = make<ExplicitType>();
    t->TheTag = composeTag(TAG_CONTEXT, TAG_CONSTRUCTED, 1);
    t->UnderlyingType = simple(TypeClass::Boolean);
    add(Explicit, "Explicit", t);
  }
  add(RecordRef, "RecordRef", reference(Record, "Record"));
  {
    auto s = make<SequenceType>();
    s->SetRootComponents({component("value", integer(std::nullopt, std::nullopt)),
                          component("next", reference(Node, "Node"), true)});
    add(Node, "Node", s);
  }
  {
    auto s = make<SequenceType>();
    s->SetRootComponents({component("a", sized<OctetStringType>(2, 2)),
                          component("b", integer(BigInt(0), BigInt(7)))});
    add(Partial, "Partial", s);
  }
  return types;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: meta_gen OUTPUT\n";
    return 2;
  }
  auto [octets, err] = writeMetadata(project(), {});
  if (err) {
    std::cerr << "meta_gen: " << err.Message() << "\n";
    return 1;
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(octets.data()), static_cast<std::streamsize>(octets.size()));
  out.close();
  if (!out) {
    std::cerr << "meta_gen: cannot write " << argv[1] << "\n";
    return 1;
  }
  return 0;
}
