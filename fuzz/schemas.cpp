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
//
// Then top-level types of two real modules, loaded from their compiled
// metadata (TESSEL_FUZZ_SCHEMAS): X.509 certificates and revocation lists
// (RFC 5280: DER, open types through information object sets) and LTE RRC
// messages (Rel-14: some 1800 types, deep extension additions, PER).
#include "fuzz/schemas.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>

#include "runtime/dispatch/dispatch.hpp"
#include "runtime/meta/builders.hpp"
#include "runtime/model/descriptors.hpp"
#include "tool/example_project.hpp"

namespace tessel::fuzz {
namespace {

using namespace builders;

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

}  // namespace

std::vector<TypeEntry> nastyTypes() {
  Entries b;
  {
    auto s = make<SequenceType>();
    s->RootComponents = {comp("a", b.ref(Chain, "Chain"), true)};
    b.add(Chain, "Chain", done(s));
  }
  {
    auto c = make<ChoiceType>();
    c->RootAlternatives = {alt("leaf", implicitTag(0, integer(std::nullopt, std::nullopt))),
                           alt("node", explicitTag(1, b.ref(Nest, "Nest")))};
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
      Alternative a = alt("a" + std::to_string(i), implicitTag(i, kind(i)));
      (i < 250 ? c->RootAlternatives : c->ExtensionAlternatives).push_back(std::move(a));
    }
    c->Extensible = true;
    b.add(Wide, "Wide", done(c));
  }
  {
    auto s = make<SequenceType>();
    s->RootComponents = {comp("id", implicitTag(0, integer(std::nullopt, std::nullopt))),
                         comp("flag", implicitTag(1, simple(TypeClass::Boolean)), true)};
    s->Extensible = true;
    std::int64_t index = 2;
    int tag = 2;
    for (int i = 0; i < 40; ++i) {
      if (i % 3 == 2) {
        s->ExtensionAdditions.push_back(
            group({addition("g" + std::to_string(i) + "a", implicitTag(tag, integer(BigInt(0), BigInt(1000))),
                            index),
                   addition("g" + std::to_string(i) + "b", implicitTag(tag + 1, sized<OctetStringType>(0, 4)),
                            index + 1, true)}));
        index += 2;
        tag += 2;
      } else {
        TypePtr t = i % 2 ? implicitTag(tag, simple(TypeClass::Boolean))
                          : implicitTag(tag, simple(TypeClass::UTF8String));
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
        comp("list", implicitTag(0, listOf<SequenceOfType>(integer(BigInt(0), BigInt(255)), 2, 5))),
        comp("set",
             implicitTag(1, listOf<SetOfType>(sized<OctetStringType>(std::nullopt, std::nullopt), 0, 2))),
        comp("fixed", implicitTag(2, sized<OctetStringType>(3, 3))),
        comp("bits", implicitTag(3, sized<BitStringType>(0, 70000))),
        comp("name", implicitTag(4, sized<IA5StringType>(1, 10, true))),
        comp("digits", implicitTag(5, sized<NumericStringType>(4, 4))),
        comp("wide", implicitTag(6, sized<BMPStringType>(std::nullopt, std::nullopt))),
        comp("huge", implicitTag(7, sized<UniversalStringType>(0, 2))),
        comp("big", implicitTag(8, listOf<SequenceOfType>(simple(TypeClass::Null), 0, 70000))),
    };
    b.add(Sizes, "Sizes", done(s));
  }
  {
    auto e = enumerated({{"red", 0}, {"green", 1}, {"blue", 2}}, std::vector<NamedNumber>{{"violet", 10}});
    auto s = make<SequenceType>();
    s->RootComponents = {
        comp("small", implicitTag(0, integer(BigInt(-5), BigInt(5)))),
        comp("word", implicitTag(1, integer(BigInt(0), BigInt("18446744073709551615")))),
        comp("ext", implicitTag(2, integer(BigInt(0), BigInt(100), true))),
        comp("free", implicitTag(3, integer(std::nullopt, std::nullopt))),
        comp("semi", implicitTag(4, integer(BigInt(1), std::nullopt))),
        comp("neg", implicitTag(5, integer(std::nullopt, BigInt(-1)))),
        comp("colour", implicitTag(6, e)),
    };
    b.add(Numbers, "Numbers", done(s));
  }
  {
    auto s = make<SequenceType>();
    s->RootComponents = {
        comp("r", implicitTag(0, done(make<RealType>()))),
        comp("o", implicitTag(1, done(make<ObjectIdentifierType>()))),
        comp("ro", implicitTag(2, done(make<RelativeOidType>()))),
        comp("u", implicitTag(3, done(make<UTCTimeType>()))),
        comp("g", implicitTag(4, done(make<GeneralizedTimeType>()))),
        comp("b", implicitTag(5, simple(TypeClass::Boolean))),
        comp("n", implicitTag(6, simple(TypeClass::Null))),
        comp("d", implicitTag(7, simple(TypeClass::ObjectDescriptor)), true),
    };
    b.add(Kinds, "Kinds", done(s));
  }
  {
    auto s = make<SetType>();
    s->RootComponents = {comp("z", implicitTag(2, integer(std::nullopt, std::nullopt))),
                         comp("a", implicitTag(0, simple(TypeClass::Boolean))),
                         comp("m", implicitTag(1, simple(TypeClass::UTF8String)), true),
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

namespace {

[[noreturn]] void cannotLoad(const std::string& what, const std::string& why) {
  std::fprintf(stderr, "fuzz schemas: cannot load %s: %s\n", what.c_str(), why.c_str());
  std::abort();
}

std::shared_ptr<AsnModule> load(const OctetString& octets, const std::string& what) {
  auto [module, err] = LoadProjectMetadata(octets.data(), octets.size());
  if (err) cannotLoad(what, err.Message());
  return module;
}

std::shared_ptr<AsnModule> loadFile(const std::string& file) {
  const std::string path = std::string(TESSEL_FUZZ_SCHEMAS) + "/" + file;
  std::ifstream in(path, std::ios::binary);
  if (!in) cannotLoad(path, "no such file");
  return load(OctetString((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), path);
}

// The entry of a loaded project by name.
Target entryOf(const std::shared_ptr<AsnModule>& module, const std::string& name) {
  for (const auto& [id, entry] : static_cast<const AsnProjectImpl&>(*module).types)
    if (entry->Name == name) return {name, module->GetType(id), false, module, id};
  cannotLoad(name, "no such type");
}

}  // namespace

const std::vector<Target>& targets() {
  // Built once and never changed; the entries and projects keep every
  // descriptor alive.
  static const std::vector<Target> all = [] {
    std::vector<Target> out;
    std::vector<TypeEntry> builtIn = example::types();
    for (const TypeEntry& e : builtIn) out.push_back({e.Name, e.Type, e.Name == "Message", nullptr, 0});
    for (const TypeEntry& e : nastyTypes()) {
      out.push_back({e.Name, e.Type, false, nullptr, 0});
      builtIn.push_back(e);
    }
    auto [octets, err] = writeMetadata(builtIn, {});
    if (err) cannotLoad("the built-in types", err.Message());
    const auto project = load(octets, "the built-in types");
    for (std::size_t i = 0; i < builtIn.size(); ++i) {
      out[i].module = project;
      out[i].id = builtIn[i].Id;
    }
    const auto pkix = loadFile("rfc5280.meta");
    for (const char* name : {"Certificate", "CertificateList"}) out.push_back(entryOf(pkix, name));
    const auto rrc = loadFile("rrc_14_4_0.meta");
    for (const char* name : {"DL-DCCH-Message", "UL-DCCH-Message", "BCCH-DL-SCH-Message", "PCCH-Message"})
      out.push_back(entryOf(rrc, name));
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
