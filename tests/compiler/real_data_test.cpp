// Real encodings through compiled metadata: every CA certificate of the
// machine as RFC 5280's Certificate under DER, an LDAP message under BER and
// LTE RRC messages under unaligned PER (the encodings the codec tests hold
// against an independent reader's metadata). Each decodes and encodes again
// to the identical octets.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "compiler/compiler.hpp"
#include "compiler/schema_sources.hpp"
#include "runtime/codec/certificates.hpp"
#include "runtime/dispatch/dispatch.hpp"
#include "runtime/codec/peer_vectors_util.hpp"
#include "runtime/meta/project.hpp"

namespace tessel {
namespace {

namespace fs = std::filesystem;
using peertest::fromHex;
using peertest::hexOf;

struct Compiled {
  std::shared_ptr<AsnModule> module;
  std::shared_ptr<AsnType> type(const std::string& name) const {
    for (const auto& [id, entry] : static_cast<const AsnProjectImpl&>(*module).types)
      if (entry->Name == name) return module->GetType(id);
    ADD_FAILURE() << "no type " << name;
    return nullptr;
  }
};

// Compiles a module of the shared schema folder with the modules it imports
// and loads its metadata; nothing where the folder is missing.
std::optional<Compiled> compileSchema(const std::string& file, const schemas::Index& index) {
  const fs::path path = schemas::root() / file;
  if (!fs::exists(path)) return std::nullopt;
  auto [octets, err] = compiler::compileToMetadata(index.sourcesFor(path));
  EXPECT_FALSE(err) << err.Message();
  if (err) return Compiled{};
  auto [module, lerr] = LoadProjectMetadata(octets.data(), octets.size());
  EXPECT_FALSE(lerr) << lerr.Message();
  return Compiled{module};
}

std::string transcode(const Compiled& p, const AsnType& type, const OctetString& octets, std::uint8_t from,
                      std::uint8_t to) {
  OwnedValue value = p.module->NewValue(type);
  auto [in, werr] = WrapBuffer(octets.data(), octets.size(), from);
  if (werr) return "ERR: " + werr.Message();
  if (Error err = DecodeValue(*in, value.value, type)) return "ERR: decode: " + err.Message();
  auto [out, aerr] = AllocateBuffer(0, to);
  if (aerr) return "ERR: " + aerr.Message();
  if (Error err = EncodeValue(*out, value.value, type)) return "ERR: encode: " + err.Message();
  return hexOf(out->Array());
}

std::string reencode(const Compiled& p, const AsnType& type, const OctetString& octets, std::uint8_t rules) {
  return transcode(p, type, octets, rules, rules);
}

TEST(CompiledRealData, EveryCaCertificateOfTheMachineInDer) {
  const std::vector<fs::path> files = peertest::certificateFiles();
  if (files.empty())
    GTEST_SKIP() << "no certificates under " << peertest::kCertificateDir << " (Debian package ca-certificates)";
  auto pkix = compileSchema("ietf/rfc5280.asn", schemas::Index());
  if (!pkix) GTEST_SKIP() << "no schema folder at " << TESSEL_SCHEMAS_DIR;
  ASSERT_TRUE(pkix->module);
  auto type = pkix->type("Certificate");
  ASSERT_TRUE(type);
  int checked = 0;
  for (const fs::path& file : files) {
    for (const OctetString& der : peertest::certificatesIn(file)) {
      ++checked;
      const std::string got = reencode(*pkix, *type, der, DER);
      EXPECT_TRUE(got == hexOf(der)) << file.filename().string() << ": "
                                     << (got.rfind("ERR: ", 0) == 0 ? got : "encoded to other octets");
    }
  }
  EXPECT_GT(checked, 0) << "the .crt files under " << peertest::kCertificateDir << " hold no PEM certificate";
}

TEST(CompiledRealData, LdapAndLteRrcMessages) {
  const schemas::Index index;
  auto ldap = compileSchema("ietf/rfc4511.asn", index);
  auto rrc = compileSchema("3gpp/rrc_14_4_0.asn", index);
  if (!ldap || !rrc) GTEST_SKIP() << "no schema folder at " << TESSEL_SCHEMAS_DIR;
  ASSERT_TRUE(ldap->module && rrc->module);
  const struct {
    const Compiled& project;
    const char* type;
    std::uint8_t rules;
    const char* hex;
  } cases[] = {
      // messageID 2, searchResDone { resultCode sizeLimitExceeded (32), "", "" }
      {*ldap, "LDAPMessage", BER, "300C02010265070A012004000400"},
      {*rrc, "BCCH-BCH-Message", UPER, "B4F220"},
      {*rrc, "UL-CCCH-Message", UPER, "501234567896"},
      {*rrc, "DL-DCCH-Message", UPER, "2A3200C4E824189E860E76"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    auto type = c.project.type(c.type);
    ASSERT_TRUE(type);
    EXPECT_EQ(reencode(c.project, *type, fromHex(c.hex), c.rules), c.hex);
  }
}

// TCAP messages of an application's own operations: the TCMessage of the
// Q.773 modules instantiated with them (tcap_operations.asn of the fixtures).
// The argument of an invoke and the result of a returnResult take the types
// that their operation codes pick, and read back from value notation.
TEST(CompiledRealData, TcapMessagesOfAnApplicationsOperations) {
  const fs::path tcap = schemas::root() / "itu" / "TCAPMessages.asn";
  if (!fs::exists(tcap)) GTEST_SKIP() << "no schema folder at " << TESSEL_SCHEMAS_DIR;
  std::vector<compiler::Source> sources = schemas::Index().sourcesFor(tcap);
  const fs::path own = fs::path(TESSEL_FIXTURES) / "compiler" / "tcap_operations.asn";
  sources.push_back({own.string(), schemas::readFile(own)});
  auto [octets, err] = compiler::compileToMetadata(sources);
  ASSERT_FALSE(err) << err.Message();
  auto [module, lerr] = LoadProjectMetadata(octets.data(), octets.size());
  ASSERT_FALSE(lerr) << lerr.Message();
  const Compiled project{module};
  auto type = project.type("Message");
  ASSERT_TRUE(type);
  const struct {
    const char* ber;
    const char* shown;  // a part of the value in value notation
  } cases[] = {
      // begin { otid, components { invoke { invokeId 1, opcode local:2, argument TRUE } } }
      {"62134804010203046C0BA1090201010201020101FF", "argument TRUE"},
      // end { dtid, components { returnResult { invokeId 1, result { opcode local:1, result 5 } } } }
      {"64154904AABBCCDD6C0DA20B0201013006020101020105", "result 5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ber);
    EXPECT_EQ(reencode(project, *type, fromHex(c.ber), BER), c.ber);
    const std::string avn = transcode(project, *type, fromHex(c.ber), BER, AVN);
    const OctetString text = fromHex(avn);
    const std::string shown(text.begin(), text.end());
    EXPECT_NE(shown.find(c.shown), std::string::npos) << shown;
    EXPECT_EQ(transcode(project, *type, text, AVN, BER), c.ber);
  }
}

// Values the peers encoded for types of the published modules decode with
// the compiled metadata and encode again to the same octets.
TEST(CompiledRealData, PeerEncodingsOfPublishedModules) {
  if (!fs::is_directory(TESSEL_SCHEMAS_DIR)) GTEST_SKIP() << "no schema folder at " << TESSEL_SCHEMAS_DIR;
  const auto lines = peertest::readVectorLines(fs::path(TESSEL_FIXTURES) / "compiler" / "RealModules.vectors", 5);
  ASSERT_FALSE(lines.empty());
  const schemas::Index index;
  std::map<std::string, std::optional<Compiled>> projects;
  const std::map<std::string, std::uint8_t> rules = {{"ber", BER}, {"der", DER}, {"uper", UPER}, {"aper", APER}};
  for (const auto& l : lines) {
    SCOPED_TRACE(l.fields[0] + " " + l.fields[1] + " " + l.fields[3] + " (line " + std::to_string(l.line) + ")");
    auto& p = projects[l.fields[0]];
    if (!p) p = compileSchema(l.fields[0], index);
    ASSERT_TRUE(p && p->module);
    auto type = p->type(l.fields[1]);
    ASSERT_TRUE(type);
    EXPECT_EQ(reencode(*p, *type, fromHex(l.fields[4]), rules.at(l.fields[3])), l.fields[4]);
  }
}

// EXTERNAL, EMBEDDED PDV and INSTANCE OF: each peer encoding of a value
// decodes and encodes to the peers' encoding of the same value under every
// rule (the open type of INSTANCE OF resolved through its object set).
TEST(CompiledRealData, PeerEncodingsOfTheAssociatedTypes) {
  const fs::path dir = fs::path(TESSEL_FIXTURES) / "compiler";
  std::ifstream in(dir / "associated_types.asn");
  std::stringstream text;
  text << in.rdbuf();
  auto [octets, err] = compiler::compileToMetadata({{"associated_types.asn", text.str()}});
  ASSERT_FALSE(err) << err.Message();
  auto [module, lerr] = LoadProjectMetadata(octets.data(), octets.size());
  ASSERT_FALSE(lerr) << lerr.Message();
  const Compiled project{module};
  const auto lines = peertest::readVectorLines(dir / "AssociatedTypes.vectors", 4);
  ASSERT_FALSE(lines.empty());
  const std::map<std::string, std::uint8_t> rules = {{"ber", BER}, {"der", DER}, {"uper", UPER}, {"aper", APER}};
  // type and value -> rule -> hex
  std::map<std::pair<std::string, std::string>, std::map<std::string, std::string>> byValue;
  for (const auto& l : lines) byValue[{l.fields[0], l.fields[1]}][l.fields[2]] = l.fields[3];
  for (const auto& [key, encodings] : byValue) {
    auto type = project.type(key.first);
    ASSERT_TRUE(type);
    for (const auto& [from, hex] : encodings)
      for (const auto& [to, want] : encodings) {
        SCOPED_TRACE(key.first + " " + key.second + " " + from + " to " + to);
        EXPECT_EQ(transcode(project, *type, fromHex(hex), rules.at(from), rules.at(to)), want);
      }
  }
}

}  // namespace
}  // namespace tessel
