// XER through the plug-in as a host uses it: every type of the round-trip
// project encoded and decoded back, documents of known layout, every
// document parsed by a real XML parser, and the bit fields of a verbose call.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "plugin/roundtrip_fixture.hpp"
#include "tessel/plugin.hpp"
#include "tools/roundtrip_types.hpp"

namespace {

using plugintest::Octets;
using tessel::Buffer;
using tessel::Error;
using tessel::Value;

// Writes values as XML documents through the plug-in and checks them by decoding, by literal
// comparison and with Python's XML parser. The helper document() encodes into a fresh buffer
// without touching the compact setting, and the tests rely on the default being compact. The
// parser test works through files in a temporary directory, while the verbose test reads element
// spans from the reapers of its own buffers.
class XerRoundTrip : public plugintest::PluginRoundTrip {
 protected:
  std::string document(const Value& v, std::int64_t id) {
    std::unique_ptr<Buffer> b;
    EXPECT_FALSE(plugin_.Allocate(0, tessel::XER, &b));
    auto t = type(id);
    Error e = plugin_.Encode(b.get(), &v, t.get());
    EXPECT_FALSE(e) << e.Message();
    auto a = b->Array();
    return std::string(a.begin(), a.end());
  }
};

TEST_F(XerRoundTrip, EveryType) {
  tessel::Shapes S;
  for (const roundtrip::Case& c : roundtrip::cases(S)) {
    SCOPED_TRACE(c.name);
    const std::string xml = document(c.value, c.id);
    // Looks for a newline directly after a tag, so one inside character data does not count
    // against the layout.
    EXPECT_EQ(xml.find(">\n"), std::string::npos) << xml;  // compact: no white space between elements
    Value target(c.value.shape());
    std::int64_t remaining = -1;
    Error e = decode(Octets(xml.begin(), xml.end()), c.id, tessel::XER, target, &remaining);
    // The document is cut to 400 characters to keep failure messages short; substr accepts shorter
    // strings as they are.
    ASSERT_FALSE(e) << e.Message() << "\n" << xml.substr(0, 400);
    EXPECT_EQ(target, c.value) << xml.substr(0, 400);
    EXPECT_EQ(remaining, 0);
  }
}

TEST_F(XerRoundTrip, DocumentsOfKnownLayout) {
  tessel::Shapes S;
  for (const roundtrip::Case& c : roundtrip::cases(S)) {
    // The root element carries the type's name, not the case's: ColourExtension gives Colour and
    // PickNull gives Pick. BOOLEAN values are empty elements inside their component's element.
    const char* want = nullptr;
    if (c.name == "RecordFull")
      want = "<Record><id>65535</id><name>full</name><flag><false/></flag><count>7</count><extra>extra</extra>"
             "<g1>3</g1><g2><true/></g2></Record>";
    else if (c.name == "RecordMinimal") want = "<Record><id>0</id><name></name></Record>";
    else if (c.name == "BitsFixed") want = "<BitsFixed>101001011100</BitsFixed>";
    else if (c.name == "BitsFree") want = "<BitsFree>10011</BitsFree>";
    else if (c.name == "ColourExtension") want = "<Colour><black/></Colour>";
    else if (c.name == "PickNull") want = "<Pick><n/></Pick>";
    else if (c.name == "Real") want = "<Real>-3.25E0</Real>";
    if (want) {
      EXPECT_EQ(document(c.value, c.id), want) << c.name;
    }
  }
}

// Every document tessel writes is well-formed XML 1.0 to a real parser.
TEST_F(XerRoundTrip, DocumentsParseWithAnXmlParser) {
  // Probes for the interpreter and the module together; a nonzero status skips the test instead of
  // failing it.
  if (std::system("python3 -c 'import xml.etree.ElementTree' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "python3 with xml.etree is not installed";
  tessel::Shapes S;
  // The process id keeps test processes running at the same time out of each other's files.
  const auto dir = std::filesystem::temp_directory_path() / ("tessel-xer-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::size_t n = 0;
  for (const roundtrip::Case& c : roundtrip::cases(S)) {
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // parser runs. Names become file names and must differ, or one document would overwrite
    // another.
    std::ofstream(dir / (c.name + ".xml"), std::ios::binary) << document(c.value, c.id);
    ++n;
  }
  // Text that needs every escape: markup characters, CR, control characters.
  std::ofstream(dir / "Escapes.xml", std::ios::binary)
      << document(Value::Text(std::string("a<b>&c\r\n\"'\x01\x1f\x7f\xC3\xA9", 15)), roundtrip::Utf8);
  // An XML parser turns a raw CR LF into a single LF, so finding \r in r.text shows that the CR
  // was written as a character reference. The control characters 01 and 1F come back as the child
  // elements soh and is1, and r.text is only the text ahead of the first child.
  const std::string script =
      "import sys, glob, xml.etree.ElementTree as ET\n"
      "for f in sorted(glob.glob(sys.argv[1] + '/*.xml')):\n"
      "    ET.parse(f)\n"
      "r = ET.parse(sys.argv[1] + '/Escapes.xml').getroot()\n"
      "assert [c.tag for c in r] == ['soh', 'is1'], [c.tag for c in r]\n"
      "assert r.text == 'a<b>&c\\r\\n\"\\'', repr(r.text)\n";
  std::ofstream(dir / "check.py") << script;
  const std::string cmd = "python3 " + (dir / "check.py").string() + " " + dir.string();
  // Python exits with a nonzero status on a parse error as well as on a failed assert, so 0 covers
  // both.
  EXPECT_EQ(std::system(cmd.c_str()), 0) << "a document is not well-formed XML; see " << dir;
  std::filesystem::remove_all(dir);
  // Escapes.xml is not counted, so an empty list of cases cannot pass on that file alone.
  EXPECT_GT(n, 0u);
}

TEST_F(XerRoundTrip, VerboseDecodingSpansEachElement) {
  tessel::Shapes S;
  // The blank after the opening tag is inside the record's span but in no component's: the id
  // element starts at 9, not 8, and its span is [9,19).
  const std::string xml = "<Record> <id>9</id><name>group</name><g2><false/></g2></Record>";
  const Octets octets(xml.begin(), xml.end());
  std::unique_ptr<Buffer> in;
  ASSERT_FALSE(plugin_.Wrap(octets.data(), octets.size(), tessel::XER, &in));
  in->SetVerbose(true);
  Value target(roundtrip::recordShape(S));
  auto t = type(roundtrip::Record);
  ASSERT_FALSE(plugin_.Decode(in.get(), &target, t.get()));
  auto reaper = in->Reaper();
  ASSERT_TRUE(reaper);
  const tessel::BitField& root = reaper->Root();
  ASSERT_EQ(root.SubFields.size(), 1u);
  // The record is the root's direct child here, so no walk down through single children is needed.
  const tessel::BitField& record = *root.SubFields[0];
  EXPECT_EQ(record.Start, 0);
  EXPECT_EQ(record.End, static_cast<std::int64_t>(xml.size()));
  std::string seen;
  // Spans take in the start and end tags, not just the content between them.
  for (const auto& f : record.SubFields) seen += f->Name + "[" + xml.substr(f->Start, f->End - f->Start) + "] ";
  EXPECT_EQ(seen, "id[<id>9</id>] name[<name>group</name>] g2[<g2><false/></g2>] ");

  std::unique_ptr<Buffer> out;
  ASSERT_FALSE(plugin_.Allocate(0, tessel::XER, &out));
  out->SetVerbose(true);
  ASSERT_FALSE(plugin_.Encode(out.get(), &target, t.get()));
  auto a = out->Array();
  const std::string written(a.begin(), a.end());
  // The blank of the input is gone, since only the decoded value is written, and the id element
  // moves to [8,18).
  EXPECT_EQ(written, "<Record><id>9</id><name>group</name><g2><false/></g2></Record>");
  seen.clear();
  // The buffer keeps the reaper until its next call, so the fields stay valid throughout the loop.
  for (const auto& f : out->Reaper()->Root().SubFields[0]->SubFields)
    seen += f->Name + "[" + written.substr(f->Start, f->End - f->Start) + "] ";
  EXPECT_EQ(seen, "id[<id>9</id>] name[<name>group</name>] g2[<g2><false/></g2>] ");
}

}  // namespace
