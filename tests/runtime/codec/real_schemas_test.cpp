// Real schemas and real encodings, decoded without a host target (the
// values the loaded project makes for its types) and encoded again to the
// same octets: LDAP (RFC 4511) under BER, LTE RRC (Rel-14, some 1800 types)
// under unaligned PER, and every CA certificate on the machine (RFC 5280)
// under DER. The metadata files in tests/fixtures/schemas were made by an
// independent ASN.1 reader; the RRC encodings were written by two
// independent PER implementations that agree on them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "runtime/codec/certificates.hpp"
#include "runtime/dispatch/dispatch.hpp"
#include "runtime/codec/peer_vectors_util.hpp"
#include "runtime/meta/project.hpp"

namespace tessel {
namespace {

namespace fs = std::filesystem;
using peertest::fromHex;
using peertest::hexOf;

struct Project {
  std::shared_ptr<AsnModule> module;
  std::shared_ptr<AsnType> type(const std::string& name) const {
    for (const auto& [id, entry] : static_cast<const AsnProjectImpl&>(*module).types)
      if (entry->Name == name) return module->GetType(id);
    ADD_FAILURE() << "no type " << name;
    return nullptr;
  }
};

Project load(const std::string& file) {
  std::ifstream in(peertest::fixtureDir("schemas") / file, std::ios::binary);
  const OctetString meta((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto [module, err] = LoadProjectMetadata(meta.data(), meta.size());
  EXPECT_FALSE(err) << file << ": " << err.Message();
  return {module};
}

// Decodes octets as a value of type in a value the project makes, and
// encodes that value again under the same rules. An error is returned as
// "ERR: message".
std::string reencode(const Project& p, const AsnType& type, const OctetString& octets, std::uint8_t rules) {
  OwnedValue value = p.module->NewValue(type);
  if (!value.value.IsValid()) return "ERR: no value for the type";
  auto [in, werr] = WrapBuffer(octets.data(), octets.size(), rules);
  if (werr) return "ERR: " + werr.Message();
  if (Error err = DecodeValue(*in, value.value, type)) return "ERR: decode: " + err.Message();
  auto [out, aerr] = AllocateBuffer(0, rules);
  if (aerr) return "ERR: " + aerr.Message();
  if (Error err = EncodeValue(*out, value.value, type)) return "ERR: encode: " + err.Message();
  return hexOf(out->Array());
}

TEST(RealSchemas, LdapMessageWithSearchResultDone) {
  const Project ldap = load("rfc4511.meta");
  ASSERT_TRUE(ldap.module);
  auto type = ldap.type("LDAPMessage");
  ASSERT_TRUE(type);
  // messageID 2, searchResDone { resultCode sizeLimitExceeded (32), "", "" }
  const std::string hex = "300C02010265070A012004000400";
  EXPECT_EQ(reencode(ldap, *type, fromHex(hex), BER), hex);
}

TEST(RealSchemas, LteRrcMessagesInUnalignedPer) {
  const Project rrc = load("rrc_14_4_0.meta");
  ASSERT_TRUE(rrc.module);
  const struct {
    const char* type;
    const char* hex;
    const char* value;  // for the reader
  } cases[] = {
      {"BCCH-BCH-Message", "B4F220",
       "MIB: n100, phich extended/half, SFN '3C'H, schedulingInfoSIB1-BR-r13 17, spare 0"},
      {"UL-CCCH-Message", "501234567896",
       "rrcConnectionRequest-r8: randomValue '0123456789'H, mo-Signalling, spare '0'B"},
      {"DL-DCCH-Message", "2A3200C4E824189E860E76",
       "rrcConnectionRelease-r8 (transaction 1): other, redirected to EUTRA 1575, idle mode priorities "
       "1575/5 and 3100/7, t320 min30"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + ": " + c.value);
    auto type = rrc.type(c.type);
    ASSERT_TRUE(type);
    EXPECT_EQ(reencode(rrc, *type, fromHex(c.hex), UPER), c.hex);
  }
}

// Every CA certificate of the machine decodes and encodes again under DER to
// the identical octets. They carry serial numbers beyond 64 bits, BMPString
// and UniversalString names, both time types and many object identifiers.
TEST(RealSchemas, EveryCaCertificateOfTheMachineInDer) {
  const fs::path dir = peertest::kCertificateDir;
  const std::vector<fs::path> files = peertest::certificateFiles();
  if (files.empty()) GTEST_SKIP() << "no certificates under " << dir << " (Debian package ca-certificates)";

  const Project pkix = load("rfc5280.meta");
  ASSERT_TRUE(pkix.module);
  auto type = pkix.type("Certificate");
  ASSERT_TRUE(type);
  int checked = 0;
  for (const fs::path& file : files) {
    for (const OctetString& der : peertest::certificatesIn(file)) {
      ++checked;
      const std::string want = hexOf(der);
      const std::string got = reencode(pkix, *type, der, DER);
      EXPECT_TRUE(got == want) << file.filename().string() << ": "
                               << (got.rfind("ERR: ", 0) == 0 ? got : "encoded to other octets");
    }
  }
  EXPECT_GT(checked, 0) << "the .crt files under " << dir << " hold no PEM certificate";
}

}  // namespace
}  // namespace tessel
