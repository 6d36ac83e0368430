// What only one rule family does, through the plug-in as a host uses it:
// CER's segments, hostile tag-length-value input, every XER document parsed
// by a real XML parser, and metadata that is not metadata. What every rule
// shares is in rules_table_test.cpp.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "plugin/roundtrip_fixture.hpp"
#include "tessel/plugin.hpp"
#include "tools/roundtrip_types.hpp"

namespace {

using plugintest::Octets;
using plugintest::PluginRoundTrip;
using tessel::Error;
using tessel::Value;

class BerRoundTrip : public plugintest::PluginRoundTrip {};
class XerRoundTrip : public plugintest::PluginRoundTrip {};

TEST_F(BerRoundTrip, CerSegmentsALongOctetString) {
  const Value v = Value::Bytes(Octets(2500, 0x5A));
  const Octets cer = encode(v, roundtrip::Octets, tessel::CER);
  ASSERT_GE(cer.size(), 6u);
  EXPECT_EQ((Octets{cer[0], cer[1], cer[2], cer[3], cer[4], cer[5]}),
            (Octets{0x24, 0x80, 0x04, 0x82, 0x03, 0xE8}));
  EXPECT_EQ(cer.size(), 2 + 3 * 4 + 2500 + 2u);
  // Any of the three codes reads every form.
  for (std::uint8_t code : {tessel::BER, tessel::DER}) {
    Value target(tessel::shapes::OctetString());
    Error e = decode(cer, roundtrip::Octets, code, target);
    ASSERT_FALSE(e) << e.Message();
    EXPECT_EQ(target, v);
  }
}

TEST_F(BerRoundTrip, HostileInputIsAnError) {
  Octets nested;
  for (int i = 0; i < 10000; ++i) {
    nested.push_back(0x24);
    nested.push_back(0x80);
  }
  const Octets cases[] = {
      nested,
      {0x04, 0x88, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},  // a length far past the input
      {0x04, 0xFF},
      {0x01, 0x01},
      {},
  };
  // The three codes share the reader; each must refuse every input.
  for (std::uint8_t code : {tessel::BER, tessel::CER, tessel::DER}) {
    for (const Octets& input : cases) {
      Value target(tessel::shapes::OctetString());
      EXPECT_TRUE(decode(input, roundtrip::Octets, code, target)) << int(code) << ": " << input.size() << " octets";
    }
  }
}

// Every document tessel writes is well-formed XML 1.0 to a real parser.
TEST_F(XerRoundTrip, DocumentsParseWithAnXmlParser) {
  if (std::system("python3 -c 'import xml.etree.ElementTree' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "python3 with xml.etree is not installed";
  const auto document = [&](const Value& v, std::int64_t id) {
    const Octets o = encode(v, id, tessel::XER);
    return std::string(o.begin(), o.end());
  };
  tessel::Shapes S;
  const auto dir = std::filesystem::temp_directory_path() / ("tessel-xer-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::size_t n = 0;
  for (const roundtrip::Case& c : roundtrip::cases(S)) {
    std::ofstream(dir / (c.name + ".xml"), std::ios::binary) << document(c.value, c.id);
    ++n;
  }
  // Text that needs every escape: markup characters, CR, control characters.
  std::ofstream(dir / "Escapes.xml", std::ios::binary)
      << document(Value::Text(std::string("a<b>&c\r\n\"'\x01\x1f\x7f\xC3\xA9", 15)), roundtrip::Utf8);
  const std::string script =
      "import sys, glob, xml.etree.ElementTree as ET\n"
      "for f in sorted(glob.glob(sys.argv[1] + '/*.xml')):\n"
      "    ET.parse(f)\n"
      "r = ET.parse(sys.argv[1] + '/Escapes.xml').getroot()\n"
      "assert [c.tag for c in r] == ['soh', 'is1'], [c.tag for c in r]\n"
      "assert r.text == 'a<b>&c\\r\\n\"\\'', repr(r.text)\n";
  std::ofstream(dir / "check.py") << script;
  const std::string cmd = "python3 " + (dir / "check.py").string() + " " + dir.string();
  EXPECT_EQ(std::system(cmd.c_str()), 0) << "a document is not well-formed XML; see " << dir;
  std::filesystem::remove_all(dir);
  EXPECT_GT(n, 0u);
}

TEST_F(PluginRoundTrip, MetadataThatIsNotMetadataIsAnError) {
  const Octets junk = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  std::shared_ptr<tessel::AsnModule> bad;
  EXPECT_TRUE(plugin_.LoadMeta(junk.data(), junk.size(), &bad));
  EXPECT_TRUE(plugin_.LoadMeta(nullptr, 0, &bad));
  EXPECT_EQ(plugin_.LoadMeta(nullptr, 3, &bad).Message(), "nil metadata");
}

}  // namespace

// Octets after the metadata are left alone: the command keeps the names of a
// project's values there, and every loader must still read the project.
TEST_F(PluginRoundTrip, OctetsAfterTheMetadataAreLeftAlone) {
  std::ifstream in(TESSEL_ROUNDTRIP_META, std::ios::binary);
  Octets meta((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t types = module_->TypeEntries().size();
  const Octets trailer = {0x00, 0x54, 0x4E, 0x41, 0x4D, 0x45, 0x53, 0xFF, 0x01};
  meta.insert(meta.end(), trailer.begin(), trailer.end());
  std::shared_ptr<tessel::AsnModule> loaded;
  const Error e = plugin_.LoadMeta(meta.data(), meta.size(), &loaded);
  ASSERT_FALSE(e) << e.Message();
  EXPECT_EQ(loaded->TypeEntries().size(), types);
}
