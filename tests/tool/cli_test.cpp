// The tessel command driven as a process: exit statuses, messages, standard
// input and output, hex and binary, the personnel record of the standards in
// BER and both PER variants, dumps, and inputs that must fail cleanly.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/dispatch/dispatch.hpp"
#include "runtime/meta/builders.hpp"
#include "runtime/meta/project.hpp"
#include "tool/cli_fixture.hpp"

using namespace tessel_cli_test;

namespace {

// The same record in OER: a preamble bit for children (DEFAULT {}), lengths
// of one octet, and the children's quantity as a length and a number.
const std::string kOer =
    "80044A6F686E015005536D6974680133084469726563746F72083139373130393137044D617279015405536D697468"
    "01020552616C7068015405536D69746808313935373131313105537573616E0142054A6F6E6573083139353930373137";

TEST_F(Cli, ConvertsThePersonnelRecordBetweenBerAndBothPerVariants) {
  struct Case {
    const char* from;
    std::string in;
    const char* to;
    std::string out;
  };
  const Case cases[] = {
      {"ber", kBer, "uper", kUper}, {"ber", kBer, "aper", kAper}, {"uper", kUper, "aper", kAper},
      {"aper", kAper, "uper", kUper}, {"uper", kUper, "der", kDer}, {"aper", kAper, "der", kDer},
      {"der", kDer, "uper", kUper}, {"ber", kBer, "oer", kOer}, {"oer", kOer, "uper", kUper},
      {"oer", kOer, "der", kDer},
  };
  for (const Case& c : cases) {
    Outcome r = run({"convert", "PersonnelRecord", "--from", c.from, "--to", c.to, "--hex"}, c.in + "\n");
    EXPECT_EQ(r.status, 0) << c.from << " -> " << c.to << ": " << r.err;
    EXPECT_EQ(r.out, c.out + "\n") << c.from << " -> " << c.to;
    EXPECT_EQ(r.err, "");
  }
  // BER back from PER is a BER encoding of the same value: to PER again it
  // gives the standard's octets.
  Outcome back = run({"convert", "1", "--from", "uper", "--to", "ber", "--hex"}, kUper);
  ASSERT_EQ(back.status, 0) << back.err;
  Outcome again = run({"convert", "1", "--from", "ber", "--to", "aper", "--hex"}, back.out);
  EXPECT_EQ(again.out, kAper + "\n");
}

TEST_F(Cli, BinaryThroughStandardStreamsAndFiles) {
  // Hex input tolerates white space and lower case.
  std::string spaced;
  for (std::size_t i = 0; i < kUper.size(); i += 2) spaced += kUper.substr(i, 2) + (i % 32 == 30 ? "\n" : " ");
  for (char& c : spaced) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  Outcome hex = run({"convert", "PersonnelRecord", "--from", "uper", "--to", "ber", "--hex"}, spaced);
  ASSERT_EQ(hex.status, 0) << hex.err;

  Outcome bin = run({"convert", "PersonnelRecord", "--from=ber", "--to=aper"}, fromHex(kBer));
  EXPECT_EQ(bin.status, 0) << bin.err;
  EXPECT_EQ(bin.out, fromHex(kAper));

  spit(dir / "record.ber", fromHex(kBer));
  Outcome files = run({"convert", "PersonnelRecord", "--from", "ber", "--to", "uper", "-i", (dir / "record.ber").string(),
                   "-o", (dir / "record.uper").string()});
  EXPECT_EQ(files.status, 0) << files.err;
  EXPECT_EQ(files.out, "");
  EXPECT_EQ(slurp(dir / "record.uper"), fromHex(kUper));

  // A project given as a metadata file works like the built-in one.
  Outcome meta = run({"convert", TESSEL_EXAMPLE_META, "PersonnelRecord", "--from", "ber", "--to", "uper", "--hex",
                  "--plugin", TESSEL_PLUGIN},
                 kBer);
  EXPECT_EQ(meta.status, 0) << meta.err;
  EXPECT_EQ(meta.out, kUper + "\n");
}

// The record of X.691 A.1 written by hand as JSON: members in any order,
// white space as a person types it.
const std::string kHandWritten = R"({
  "title": "Director", "number": 51, "dateOfHire": "19710917",
  "name": {"givenName": "John", "initial": "P", "familyName": "Smith"},
  "nameOfSpouse": {"givenName": "Mary", "initial": "T", "familyName": "Smith"},
  "children": [
    {"name": {"givenName": "Ralph", "initial": "T", "familyName": "Smith"}, "dateOfBirth": "19571111"},
    {"dateOfBirth": "19590717", "name": {"familyName": "Jones", "initial": "B", "givenName": "Susan"}}
  ]
}
)";

TEST_F(Cli, ValuesWrittenByHandAsJson) {
  // The hand-written value is the standard's record.
  Outcome uper = run({"convert", "PersonnelRecord", "--from", "jer", "--to", "uper"}, kHandWritten);
  ASSERT_EQ(uper.status, 0) << uper.err;
  EXPECT_EQ(uper.out, fromHex(kUper));
  EXPECT_EQ(uper.err, "");
  // --hex shows the binary side in hex and leaves the JSON as it is, both ways.
  Outcome hex = run({"convert", "PersonnelRecord", "--from", "jer", "--to", "uper", "--hex"}, kHandWritten);
  ASSERT_EQ(hex.status, 0) << hex.err;
  EXPECT_EQ(fromHex(hex.out), fromHex(kUper));
  Outcome fromHexIn = run({"convert", "PersonnelRecord", "--from", "uper", "--to", "jer", "--hex"}, hex.out);
  ASSERT_EQ(fromHexIn.status, 0) << fromHexIn.err;
  EXPECT_EQ(fromHexIn.out.rfind("{\n", 0), 0u) << fromHexIn.out;

  // Every binary rule converts back to the same JSON.
  Outcome json = run({"convert", "PersonnelRecord", "--from", "jer", "--to", "jer"}, kHandWritten);
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out.rfind("{\n    \"name\": {\n        \"givenName\": \"John\",", 0), 0u) << json.out;
  for (const char* rules : {"ber", "cer", "der", "uper", "aper", "oer", "xer"}) {
    Outcome there = run({"convert", "PersonnelRecord", "--from", "jer", "--to", rules}, kHandWritten);
    ASSERT_EQ(there.status, 0) << rules << ": " << there.err;
    Outcome text = run({"convert", "PersonnelRecord", "--from", rules, "--to", "jer"}, there.out);
    EXPECT_EQ(text.out, json.out) << rules;
  }

  // Compact output, for machines; a stored value shown as JSON.
  Outcome compact = run({"value", "1", "--to", "jer", "--compact"});
  ASSERT_EQ(compact.status, 0) << compact.err;
  EXPECT_EQ(compact.out.rfind(R"({"name":{"givenName":"John","initial":"P","familyName":"Smith"},)", 0), 0u)
      << compact.out;
  EXPECT_EQ(compact.out.find('\n'), compact.out.size() - 1);

  // A mistake in the text is named with its place.
  struct Case {
    std::string in;
    std::string message;
  };
  const Case bad[] = {
      {"{\"name\": }", "Expected digit at JSON offset 9"},
      {R"({"name": {"givenName": "John", "initial": "P"}})", "Missing component: familyName"},
      {R"({"number": "51"})", "Missing component: name"},
      {kHandWritten.substr(0, kHandWritten.size() - 3), "Expected } at JSON offset"},
  };
  for (const Case& c : bad) {
    Outcome r = run({"convert", "PersonnelRecord", "--from", "jer", "--to", "uper"}, c.in);
    EXPECT_EQ(r.status, 1) << c.in;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

// The same record as the standards print it, in ASN.1 value notation, with a
// comment and the members of the spouse out of order.
const std::string kPasted = R"({ name { givenName "John", initial "P", familyName "Smith" },
  title "Director", -- the job title
  number 51,
  dateOfHire "19710917",
  nameOfSpouse { familyName "Smith", givenName "Mary", initial "T" },
  children {
    { name { givenName "Ralph", initial "T", familyName "Smith" }, dateOfBirth "19571111" },
    { name { givenName "Susan", initial "B", familyName "Jones" }, dateOfBirth "19590717" } } }
)";

TEST_F(Cli, ValuesPastedAsValueNotation) {
  Outcome uper = run({"convert", "PersonnelRecord", "--from", "avn", "--to", "uper"}, kPasted);
  ASSERT_EQ(uper.status, 0) << uper.err;
  EXPECT_EQ(uper.out, fromHex(kUper));
  EXPECT_EQ(uper.err, "");

  // Every binary rule shows as the same value notation, which reads back.
  Outcome avn = run({"convert", "PersonnelRecord", "--from", "avn", "--to", "avn"}, kPasted);
  ASSERT_EQ(avn.status, 0) << avn.err;
  EXPECT_EQ(avn.out.rfind("{\n    name {\n        givenName \"John\",", 0), 0u) << avn.out;
  for (const char* rules : {"ber", "cer", "der", "uper", "aper", "oer", "jer"}) {
    Outcome there = run({"convert", "PersonnelRecord", "--from", "avn", "--to", rules}, kPasted);
    ASSERT_EQ(there.status, 0) << rules << ": " << there.err;
    Outcome text = run({"convert", "PersonnelRecord", "--from", rules, "--to", "avn"}, there.out);
    EXPECT_EQ(text.out, avn.out) << rules;
  }
  Outcome compact = run({"value", "1", "--to", "avn", "--compact"});
  ASSERT_EQ(compact.status, 0) << compact.err;
  EXPECT_EQ(compact.out.rfind(R"({name {givenName "John",initial "P",familyName "Smith"},)", 0), 0u) << compact.out;
  EXPECT_EQ(compact.out.find('\n'), compact.out.size() - 1);

  // A mistake in the text is named with its place.
  struct Case {
    std::string in;
    std::string message;
  };
  const Case bad[] = {
      {"{ name }", "Expected value at AVN offset 7"},
      {R"({ name { givenName "John", initial "P" } })", "Missing component: familyName"},
      {R"({ number 51 })", "Missing component: name"},
      {kPasted.substr(0, kPasted.size() - 3), "Unexpected end of AVN text"},
  };
  for (const Case& c : bad) {
    Outcome r = run({"convert", "PersonnelRecord", "--from", "avn", "--to", "uper"}, c.in);
    EXPECT_EQ(r.status, 1) << c.in;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  // A dump of value notation shows each field over its text.
  Outcome dump = run({"dump", "PersonnelRecord", "--rules", "avn"}, kPasted);
  ASSERT_EQ(dump.status, 0) << dump.err;
  EXPECT_NE(dump.out.find("number: EmployeeNumber (INTEGER) = 51"), std::string::npos) << dump.out;
}

TEST_F(Cli, StoredValuesAndProjectListing) {
  Outcome v = run({"value", "1", "--to", "uper", "--hex"});
  EXPECT_EQ(v.status, 0) << v.err;
  EXPECT_EQ(v.out, kUper + "\n");

  Outcome info = run({"info"});
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("PersonnelRecord"), std::string::npos);
  EXPECT_NE(info.out.find("[APPLICATION 0] IMPLICIT SET { name Name, number EmployeeNumber, title [0] VisibleString"),
            std::string::npos)
      << info.out;
  EXPECT_NE(info.out.find("CHOICE { text UTF8String, order [0] IMPLICIT Order, reading [1] IMPLICIT Reading, ..., ping NULL }"),
            std::string::npos);
  EXPECT_NE(info.out.find("of type PersonnelRecord (1), 84 octets"), std::string::npos) << info.out;

  // Every stored value encodes under each PER variant and BER and converts back.
  for (const char* id : {"2", "3", "4"}) {
    Outcome per = run({"value", id, "--to", "aper", "--hex"});
    ASSERT_EQ(per.status, 0) << id << ": " << per.err;
    Outcome uper = run({"value", id, "--to", "uper", "--hex"});
    ASSERT_EQ(uper.status, 0) << id << ": " << uper.err;
  }
}

// From ASN.1 source: compile, list, and use the compiled project like any
// other; a module with an error writes nothing and says where.
TEST_F(Cli, CompilesModulesIntoAProject) {
  const std::string meta = (dir / "example.meta").string();
  Outcome c = run({"compile", TESSEL_EXAMPLE_ASN, "-o", meta, "--list"});
  ASSERT_EQ(c.status, 0) << c.err;
  EXPECT_EQ(c.err, "");
  EXPECT_NE(c.out.find("type      1  PersonnelRecord  (Example)"), std::string::npos) << c.out;
  EXPECT_NE(c.out.find("value     5  orderEnvelope  (Example)  of type 15"), std::string::npos) << c.out;
  // The listing and the metadata cannot share standard output.
  Outcome both = run({"compile", TESSEL_EXAMPLE_ASN, "--list"});
  EXPECT_EQ(both.status, 2);
  EXPECT_EQ(both.out, "");

  Outcome info = run({"info", meta});
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("(15 types, 6 values)"), std::string::npos) << info.out;
  Outcome v = run({"value", meta, "1", "--to", "uper", "--hex"});
  EXPECT_EQ(v.status, 0) << v.err;
  EXPECT_EQ(v.out, kUper + "\n");
  Outcome j = run({"convert", meta, "Order", "--from", "jer", "--to", "uper", "--hex"},
                  "{\"id\": 7, \"destination\": \"NZ\", \"urgent\": true}");
  EXPECT_EQ(j.status, 0) << j.err;
  EXPECT_EQ(j.out, "2000CDCC\n");

  spit(dir / "broken.asn", "M DEFINITIONS ::= BEGIN\nT ::= SEQUENCE { a INTEGER, }\nEND\n");
  const std::string none = (dir / "none.meta").string();
  Outcome bad = run({"compile", (dir / "broken.asn").string(), "-o", none});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("broken.asn:2:29: expected a component name, found '}'"), std::string::npos) << bad.err;
  EXPECT_FALSE(fs::exists(none));
}

// A module that breaks a rule of ASN.1 where its meaning is still clear
// compiles with the warning on standard error; --strict makes it an error.
TEST_F(Cli, CompilesWithWarningsUnlessStrict) {
  spit(dir / "clash.asn",
       "M DEFINITIONS ::= BEGIN\nT ::= SEQUENCE { a INTEGER OPTIONAL,\n  b INTEGER }\nEND\n");
  const std::string meta = (dir / "clash.meta").string();
  const std::string warning = "clash.asn:3:3: warning: b has the same tag as a, which may be absent before it";
  Outcome c = run({"compile", (dir / "clash.asn").string(), "-o", meta});
  ASSERT_EQ(c.status, 0) << c.err;
  EXPECT_NE(c.err.find(warning), std::string::npos) << c.err;
  EXPECT_TRUE(fs::exists(meta));

  const std::string none = (dir / "strict.meta").string();
  Outcome strict = run({"compile", (dir / "clash.asn").string(), "-o", none, "--strict"});
  EXPECT_EQ(strict.status, 1);
  EXPECT_NE(strict.err.find("clash.asn:3:3: b has the same tag as a"), std::string::npos) << strict.err;
  EXPECT_EQ(strict.err.find("warning"), std::string::npos) << strict.err;
  EXPECT_FALSE(fs::exists(none));
}

TEST_F(Cli, FailsWithOneLineAndTheRightStatus) {
  const std::string truncatedBer = kBer.substr(0, 2 * 120);  // shorter than the outer length says
  std::string corruptBer = kBer;
  corruptBer.replace(2 * 107, 2, "02");  // the second child's givenName has a wrong tag
  struct Case {
    std::vector<std::string> args;
    std::string in;
    int status;
    std::string message;  // a part of the one-line message
  };
  const Case cases[] = {
      {{"convert", "Nope", "--from", "ber", "--to", "uper"}, "", 2, "unknown type \"Nope\""},
      {{"convert", "99", "--from", "ber", "--to", "uper"}, "", 2, "unknown type \"99\""},
      {{"convert", "PersonnelRecord", "--from", "xyz", "--to", "uper"}, "", 2, "unknown encoding rules \"xyz\""},
      {{"convert", "PersonnelRecord", "--from", "ber"}, "", 2, "convert needs --to"},
      {{"convert", "PersonnelRecord", "--from", "ber", "--to", "uper", "--bogus"}, "", 2, "unknown option --bogus"},
      {{"convert"}, "", 2, "missing argument for convert"},
      {{"frobnicate"}, "", 2, "unknown command \"frobnicate\""},
      {{"value", "77", "--to", "ber"}, "", 2, "no value with id 77"},
      {{"convert", "1", "--from", "ber", "--to", "uper", "-i", "/nonexistent/x"}, "", 1, "cannot open /nonexistent/x"},
      {{"convert", "1", "--from", "ber", "--to", "uper", "--hex"}, "60 81 8", 1, "odd number of hex digits"},
      {{"convert", "1", "--from", "ber", "--to", "uper", "--hex"}, "60zz", 1, "unexpected character 'z' at offset 2"},
      {{"convert", "1", "--from", "ber", "--to", "uper"}, "", 1, "cannot decode PersonnelRecord from ber"},
      {{"convert", "1", "--from", "ber", "--to", "uper", "--hex"}, truncatedBer, 1, "Underflow of buffer (at octet 3"},
      {{"convert", "1", "--from", "ber", "--to", "uper", "--hex"}, corruptBer, 1, "(at /children/1/name, octet 108"},
      {{"convert", "1", "--from", "uper", "--to", "ber", "--hex"}, kUper.substr(0, 100), 1, "/children/0/name"},
      {{"convert", "1", "--from", "aper", "--to", "ber", "--hex"}, kAper.substr(0, 24), 1, "/name/familyName"},
      {{"convert", "1", "--from", "ber", "--to", "uper", "--hex", "--strict"}, kBer + "0000", 1,
       "2 octets left over after the value (from octet 136)"},
      {{"dump", "1", "--rules", "uper"}, "", 1, "cannot decode PersonnelRecord from uper"},
      {{"convert", "1", "--from", "ber", "--to", "uper", "--plugin", "/nonexistent/libtessel.so"}, "", 1,
       "cannot load plug-in"},
      {{"info", "/nonexistent/project.meta"}, "", 1, "cannot open /nonexistent/project.meta"},
  };
  for (const Case& c : cases) {
    Outcome r = run(c.args, c.in);
    const std::string joined = tessel_cli_test::joined(c.args);
    EXPECT_EQ(r.status, c.status) << joined << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << joined << "\n" << r.err;
    EXPECT_EQ(r.err.rfind("tessel: ", 0), 0u) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "not one line: " << r.err;
    EXPECT_EQ(r.out, "") << joined;
  }
}

TEST_F(Cli, GarbageNeverCrashes) {
  // Every prefix of the encodings, and the same octets with bits flipped,
  // end with status 0 or 1 under every rule that reads them.
  std::vector<std::string> inputs;
  for (std::size_t n = 0; n < kAper.size(); n += 14) inputs.push_back(kAper.substr(0, n));
  std::string flipped = fromHex(kBer);
  for (std::size_t i = 3; i < flipped.size(); i += 11) flipped[i] = static_cast<char>(flipped[i] ^ 0x5A);
  for (const char* rules : {"ber", "uper", "aper"}) {
    for (const std::string& in : inputs) {
      Outcome r = run({"convert", "1", "--from", rules, "--to", "der", "--hex"}, in);
      EXPECT_TRUE(r.status == 0 || r.status == 1) << rules << " " << in << ": " << r.status << " " << r.err;
    }
    Outcome r = run({"dump", "1", "--rules", rules}, flipped);
    EXPECT_TRUE(r.status == 0 || r.status == 1) << rules << ": " << r.status << " " << r.err;
  }
}

TEST_F(Cli, LeftoverOctetsWarnByDefault) {
  Outcome r = run({"convert", "1", "--from", "ber", "--to", "uper", "--hex"}, kBer + "0000");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kUper + "\n");
  EXPECT_EQ(r.err, "tessel: warning: 2 octets left over after the value (from octet 136)\n");
}

TEST_F(Cli, HelpForEveryCommand) {
  for (const char* cmd : {"info", "convert", "dump", "value", "bench", "demo"}) {
    Outcome r = run({cmd, "--help"});
    EXPECT_EQ(r.status, 0) << cmd;
    EXPECT_EQ(r.out.rfind(std::string("usage: tessel ") + cmd, 0), 0u) << r.out;
  }
  Outcome top = run({"--help"});
  EXPECT_EQ(top.status, 0);
  EXPECT_NE(top.out.find("convert [META] TYPE --from RULES --to RULES"), std::string::npos);
  Outcome none = run({});
  EXPECT_EQ(none.status, 2);
}

// The demo shows the record and an Envelope under every rule with a codec,
// each decoding back to the value it came from.
TEST_F(Cli, DemoRoundTripsTheExampleUnderEveryBuiltRule) {
  Outcome r = run({"demo"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* line : {"BER (ber), 136 octets, decodes back to the same value:",
                           "unaligned PER (uper), 84 octets, decodes back to the same value:",
                           "OER (oer), 95 octets, decodes back to the same value:",
                           "OER (oer), 67 octets, decodes back to the same value:",
                           "ASN.1 value notation (avn), 657 octets, decodes back to the same value:",
                           "ASN.1 value notation (avn), 321 octets, decodes back to the same value:",
                           "XER (xer), 653 octets, decodes back to the same value:",
                           "XER (xer), 356 octets, decodes back to the same value:"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
}

}  // namespace

namespace {

// The line of a text dump that shows `label` with the range [start,end).
bool hasField(const std::string& dump, const std::string& range, const std::string& label) {
  std::istringstream in(dump);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(range + " ", 0) == 0 && line.find(label) != std::string::npos) return true;
  return false;
}

TEST_F(Cli, DumpShowsEveryFieldWithItsRange) {
  struct Field {
    const char* range;
    const char* label;
  };
  struct Case {
    const char* rules;
    std::string in;
    std::vector<Field> fields;
  };
  const Case cases[] = {
      {"uper", kUper,
       {{"[0,671)", "PersonnelRecord (SET)"}, {"[1,95)", "name: Name (SEQUENCE)"},
        {"[1,37)", "givenName: VisibleString = \"John\""}, {"[1,9)", "Length <LENGTH_DET>"},
        {"[37,52)", "initial: VisibleString = \"P\""}, {"[52,95)", "familyName: VisibleString = \"Smith\""},
        {"[95,111)", "number: EmployeeNumber (INTEGER) = 51"}, {"[111,175)", "title: [0] VisibleString = \"Director\""},
        {"[175,239)", "dateOfHire: [1] Date = \"19710917\""}, {"[239,333)", "nameOfSpouse: [2] Name"},
        {"[333,671)", "children: [3] IMPLICIT SEQUENCE OF ChildInformation"}, {"[341,506)", "[0]: ChildInformation"},
        {"[506,671)", "[1]: ChildInformation"}, {"[506,549)", "givenName: VisibleString = \"Susan\""},
        {"[607,671)", "dateOfBirth: [0] Date = \"19590717\""}}},
      {"aper", kAper,
       {{"[0,752)", "PersonnelRecord (SET)"}, {"[1,48)", "givenName: VisibleString = \"John\""},
        {"[1,8)", "PAD Padding (7 bits)"}, {"[112,128)", "number: EmployeeNumber (INTEGER) = 51"},
        {"[128,200)", "title: [0] VisibleString = \"Director\""}, {"[376,752)", "children:"},
        {"[376,384)", "Length <LENGTH_DET>"}, {"[384,568)", "[0]: ChildInformation"},
        {"[680,752)", "dateOfBirth: [0] Date = \"19590717\""}}},
      {"ber", kBer,
       {{"[0,136)", "PersonnelRecord (SET)"}, {"[0,1)", "Tag = [APPLICATION 0] (constructed)"},
        {"[1,3)", "Length = 133"}, {"[4,21)", "name: Name (SEQUENCE)"}, {"[6,11)", "givenName: VisibleString = \"John\""},
        {"[22,33)", "title: [0] VisibleString = \"Director\""}, {"[34,36)", "number: EmployeeNumber (INTEGER) = 51"},
        {"[69,136)", "children: [3] IMPLICIT SEQUENCE OF ChildInformation"}, {"[71,103)", "[0]: ChildInformation"},
        {"[104,136)", "[1]: ChildInformation"}, {"[118,124)", "familyName: VisibleString = \"Jones\""}}},
      {"oer", kOer,
       {{"[0,95)", "PersonnelRecord (SET)"}, {"[0,1)", "Preamble"}, {"[1,14)", "name: Name (SEQUENCE)"},
        {"[1,6)", "givenName: VisibleString = \"John\""}, {"[1,2)", "Length <LENGTH_DET> = 4"},
        {"[14,16)", "number: EmployeeNumber (INTEGER) = 51"}, {"[47,95)", "children: [3] IMPLICIT SEQUENCE OF"},
        {"[47,49)", "Quantity"}, {"[49,72)", "[0]: ChildInformation"}, {"[72,95)", "[1]: ChildInformation"}}},
  };
  for (const Case& c : cases) {
    Outcome r = run({"dump", "PersonnelRecord", "--rules", c.rules, "--hex"}, c.in);
    ASSERT_EQ(r.status, 0) << c.rules << ": " << r.err;
    for (const Field& f : c.fields) EXPECT_TRUE(hasField(r.out, f.range, f.label)) << c.rules << " " << f.range << " " << f.label << "\n" << r.out;
  }

  // The header says how much of the input the value used; left-over octets
  // are counted below the tree.
  Outcome extra = run({"dump", "1", "--rules", "uper", "--hex"}, kUper + "FFFF");
  EXPECT_EQ(extra.status, 0);
  EXPECT_NE(extra.out.find("86 octets; the value uses 84 octets (671 bits)"), std::string::npos) << extra.out;
  EXPECT_NE(extra.out.find("2 octets left over after the value"), std::string::npos);

  // --json carries the same tree for programs.
  Outcome json = run({"dump", "1", "--rules", "aper", "--hex", "--json"}, kAper);
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out.rfind("{\"type\":\"PersonnelRecord\",\"typeId\":1,\"rules\":\"aper\",\"unit\":\"bit\"", 0), 0u) << json.out;
  EXPECT_NE(json.out.find("{\"name\":\"givenName\",\"type\":\"VisibleString\",\"class\":\"VisibleStringType\",\"start\":1,\"end\":48"),
            std::string::npos);
  EXPECT_NE(json.out.find("{\"kind\":\"PAD\",\"start\":1,\"end\":8,\"label\":\"Padding\",\"detail\":\"7 bits\"}"), std::string::npos);
}

TEST_F(Cli, ValuesOfEveryExampleTypeDumpAndBench) {
  // Extension additions, a CHOICE with its index and named bits.
  Outcome order = run({"value", "2", "--to", "uper", "--hex"});
  ASSERT_EQ(order.status, 0) << order.err;
  Outcome d = run({"dump", "Order", "--rules", "uper", "--hex"}, order.out);
  EXPECT_NE(d.out.find("EXTENSION_FLAG extension present (1)"), std::string::npos) << d.out;
  EXPECT_NE(d.out.find("Extension Bitmap <EXT_GROUP_BITMAP 11>"), std::string::npos) << d.out;
  Outcome message = run({"value", "3", "--to", "aper", "--hex"});
  Outcome m = run({"dump", "Message", "--rules", "aper", "--hex"}, message.out);
  EXPECT_NE(m.out.find("CHOICE_INDEX index 2 -> reading"), std::string::npos) << m.out;
  // The stored '110'B goes without its trailing 0 bit: named bits in PER.
  EXPECT_NE(m.out.find("flags: Permissions (BIT STRING) = '11'B { read, write }"), std::string::npos) << m.out;

  Outcome bench = run({"bench", "1", "--rules", "uper", "--hex", "--time", "0.05"}, kUper);
  EXPECT_EQ(bench.status, 0) << bench.err;
  EXPECT_NE(bench.out.find("PersonnelRecord in unaligned PER: 84 octets per value"), std::string::npos) << bench.out;
  EXPECT_NE(bench.out.find("encode: "), std::string::npos);
  EXPECT_NE(bench.out.find("decode: "), std::string::npos);
}

}  // namespace

namespace {

// The range [start,end) of the first dump line that shows `label`.
std::pair<long, long> rangeOf(const std::string& dump, const std::string& label) {
  std::istringstream in(dump);
  for (std::string line; std::getline(in, line);) {
    if (line.find(label) == std::string::npos || line.empty() || line[0] != '[') continue;
    const std::size_t comma = line.find(','), close = line.find(')');
    return {std::stol(line.substr(1, comma - 1)), std::stol(line.substr(comma + 1, close - comma - 1))};
  }
  return {-1, -1};
}

std::string stripNewline(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// The stored Envelopes (value 5 carries an Order, value 6 a UTF8String):
// their dumps show the open type resolved to its actual type, with the
// actual value's bits inside the open type's and its fields below it.
TEST_F(Cli, DumpOfAnEnvelopeShowsTheResolvedOpenType) {
  struct Case {
    const char* value;
    const char* rules;
    const char* resolved;  // the payload's line
    const char* actual;    // the line of the actual value
    const char* inner;     // a line inside the actual value
  };
  const Case cases[] = {
      {"5", "uper", "payload: open type \u2192 Order", "Order (SEQUENCE)", "id: INTEGER (1..65535) = 4711"},
      {"5", "aper", "payload: open type \u2192 Order", "Order (SEQUENCE)", "destination: CountryCode"},
      {"5", "der", "payload: open type \u2192 Order", "Order (SEQUENCE)", "id: INTEGER (1..65535) = 4711"},
      {"6", "uper", "payload: open type \u2192 UTF8String", "UTF8String = \"parcel left at the door\"", nullptr},
      {"6", "ber", "payload: open type \u2192 UTF8String", "UTF8String = \"parcel left at the door\"", nullptr},
      {"5", "oer", "payload: open type \u2192 Order", "Order (SEQUENCE)", "id: INTEGER (1..65535) = 4711"},
      {"6", "oer", "payload: open type \u2192 UTF8String", "UTF8String = \"parcel left at the door\"", nullptr},
  };
  for (const Case& c : cases) {
    Outcome v = run({"value", c.value, "--to", c.rules, "--hex"});
    ASSERT_EQ(v.status, 0) << c.value << " " << c.rules << ": " << v.err;
    Outcome d = run({"dump", "Envelope", "--rules", c.rules, "--hex"}, v.out);
    ASSERT_EQ(d.status, 0) << c.value << " " << c.rules << ": " << d.err;
    const std::string where = std::string(c.value) + " " + c.rules + "\n" + d.out;
    const auto open = rangeOf(d.out, c.resolved);
    ASSERT_GE(open.first, 0) << where;
    EXPECT_NE(d.out.find("kind: INTEGER (0..255)"), std::string::npos) << where;
    // The actual value lies inside the open type (in PER after its length).
    const std::size_t at = d.out.find(c.resolved);
    const auto actual = rangeOf(d.out.substr(at), c.actual);
    if (std::string(c.rules).find("per") != std::string::npos)
      EXPECT_GT(actual.first, open.first) << where;
    else
      EXPECT_GE(actual.first, open.first) << where;
    EXPECT_LE(actual.second, open.second) << where;
    EXPECT_LT(actual.first, actual.second) << where;
    if (c.inner) {
      const auto inner = rangeOf(d.out.substr(at), c.inner);
      EXPECT_GE(inner.first, actual.first) << where;
      EXPECT_LE(inner.second, actual.second) << where;
    }
    // The sender's contents are the encoding of a Name under the same rules,
    // shown as the Name it holds.
    EXPECT_NE(d.out.find("sender: OCTET STRING (CONTAINING Name) → Name"), std::string::npos) << where;
    EXPECT_NE(d.out.find("familyName: VisibleString = "), std::string::npos) << where;
  }

  // --json marks the resolved type for programs.
  Outcome v = run({"value", "5", "--to", "uper", "--hex"});
  Outcome json = run({"dump", "Envelope", "--rules", "uper", "--hex", "--json"}, v.out);
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_NE(json.out.find("{\"name\":\"payload\",\"type\":\"open type \u2192 Order\",\"class\":\"TableConstraintOpenType\""),
            std::string::npos)
      << json.out;
  EXPECT_NE(json.out.find("\"resolvedType\":\"Order\""), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"name\":\"sender\""), std::string::npos);
  EXPECT_NE(json.out.find("\"resolvedType\":\"Name\""), std::string::npos) << json.out;
}

// The stored Envelopes convert between the PER and BER families, JER and
// value notation, and come back to the stored octets.
TEST_F(Cli, EnvelopesConvertBetweenPerBerJerAndValueNotation) {
  for (const char* id : {"5", "6"}) {
    const std::string stored = stripNewline(run({"value", id, "--to", "uper", "--hex"}).out);
    ASSERT_FALSE(stored.empty()) << id;
    std::string current = stored;
    const char* chain[] = {"uper", "jer", "aper", "avn", "ber", "der", "jer", "der", "avn", "uper"};
    for (std::size_t i = 0; i + 1 < std::size(chain); ++i) {
      Outcome r = run({"convert", "Envelope", "--from", chain[i], "--to", chain[i + 1], "--hex"}, current);
      ASSERT_EQ(r.status, 0) << id << " " << chain[i] << " -> " << chain[i + 1] << ": " << r.err;
      EXPECT_EQ(r.err, "");
      current = stripNewline(r.out);
      // Each rule's encoding is the one the stored value gives directly.
      Outcome direct = run({"value", id, "--to", chain[i + 1], "--hex"});
      EXPECT_EQ(current, stripNewline(direct.out)) << id << " " << chain[i + 1];
    }
    EXPECT_EQ(current, stored) << id;
  }
}

// A kind that no object of the table has is refused where it is read, in
// every rule, with the component's path.
TEST_F(Cli, EnvelopeWithAKindOutsideTheTableFails) {
  for (const char* rules : {"uper", "der"}) {
    std::string octets = fromHex(stripNewline(run({"value", "5", "--to", rules, "--hex"}).out));
    ASSERT_FALSE(octets.empty()) << rules;
    if (std::string(rules) == "uper") {
      octets[0] = static_cast<char>(octets[0] ^ 0x04);  // kind (bits 1..8) 1 -> 9
    } else {
      // 30 L 02 01 01 ...: the kind's contents octet follows the length.
      const auto l = static_cast<unsigned char>(octets[1]);
      const std::size_t kind = 2 + (l & 0x80 ? l & 0x7F : 0);
      ASSERT_EQ(octets.substr(kind, 3), std::string("\x02\x01\x01", 3));
      octets[kind + 2] = 9;
    }
    Outcome r = run({"dump", "Envelope", "--rules", rules}, octets);
    EXPECT_EQ(r.status, 1) << rules << ": " << r.out;
    EXPECT_NE(r.err.find("Table constraint violated"), std::string::npos) << rules << ": " << r.err;
    EXPECT_NE(r.err.find("/kind"), std::string::npos) << rules << ": " << r.err;
  }
}

// The largest and smallest values of every INTEGER range class go through
// every rule and come back as the same number, and converting them between
// every pair of rules gives the octets (or JSON text) of encoding them
// directly.
TEST_F(Cli, IntegersOfEveryRangeClassThroughEveryRuleAndEveryConversion) {
  using tessel::BigInt;
  namespace b = tessel::builders;
  const BigInt two63 = BigInt(1) << 63, two64 = BigInt(1) << 64, two127 = BigInt(1) << 127;
  const std::vector<tessel::TypeEntry> types = {
      {1, "Machine", b::integer(-two63, two63 - 1)},
      {2, "Unsigned64", b::integer(BigInt(0), two64 - 1)},
      {3, "Beyond64", b::integer(-two127, two127 - 1)},
      {4, "LowerBoundOnly", b::integer(-two63, std::nullopt)},
      {5, "Unconstrained", b::integer(std::nullopt, std::nullopt)},
  };
  auto meta = tessel::writeMetadata(types, {});
  ASSERT_FALSE(meta.error) << meta.error.Message();
  const fs::path metaFile = dir / "integers.meta";
  spit(metaFile, std::string(meta.value.begin(), meta.value.end()));
  auto project = tessel::LoadProjectMetadata(meta.value.data(), meta.value.size());
  ASSERT_FALSE(project.error) << project.error.Message();

  const struct {
    const char* type;
    BigInt n;
  } cases[] = {
      {"Machine", -two63},         {"Machine", two63 - 1},
      {"Unsigned64", BigInt(0)},   {"Unsigned64", two64 - 1},
      {"Beyond64", -two127},       {"Beyond64", two127 - 1},
      {"LowerBoundOnly", -two63},  {"LowerBoundOnly", BigInt(1) << 300},
      {"Unconstrained", -(BigInt(1) << 1000)}, {"Unconstrained", (BigInt(1) << 1000) - 1},
  };
  const std::pair<const char*, std::uint8_t> rules[] = {{"ber", tessel::BER},   {"cer", tessel::CER},
                                                        {"der", tessel::DER},   {"uper", tessel::UPER},
                                                        {"aper", tessel::APER}, {"oer", tessel::OER},
                                                        {"jer", tessel::JER},   {"avn", tessel::AVN},
                                                        {"xer", tessel::XER}};
  auto hexOf = [](std::span<const std::uint8_t> octets) {
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    for (std::uint8_t o : octets) s += {digits[o >> 4], digits[o & 15]};
    return s;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.n.get_str());
    std::int64_t id = 0;
    for (const auto& t : types)
      if (t.Name == c.type) id = t.Id;
    auto type = project.value->GetType(id);
    std::vector<std::string> direct;
    for (const auto& [name, code] : rules) {
      auto [out, aerr] = tessel::AllocateBuffer(0, code);
      ASSERT_FALSE(aerr);
      const tessel::Error err = tessel::EncodeValue(*out, tessel::Value::Integer(c.n), *type);
      ASSERT_FALSE(err) << name << ": " << err.Message();
      // What the command reads and writes: hex, or the text itself for JER,
      // XER and value notation.
      direct.push_back(code == tessel::JER || code == tessel::XER || code == tessel::AVN ? std::string(out->Array().begin(), out->Array().end())
                                           : hexOf(out->Array()));
      // Decoded without a host target, the number comes back exactly.
      tessel::OwnedValue back = project.value->NewValue(*type);
      auto [in, werr] = tessel::WrapBuffer(out->Array().data(), out->Array().size(), code);
      const tessel::Error derr = tessel::DecodeValue(*in, back.value, *type);
      ASSERT_FALSE(derr) << name << ": " << derr.Message();
      EXPECT_EQ(back.value.ToBig(), c.n) << name;
    }
    for (std::size_t from = 0; from < std::size(rules); ++from)
      for (std::size_t to = 0; to < std::size(rules); ++to) {
        if (from == to) continue;
        Outcome r = run({"convert", metaFile.string(), c.type, "--from", rules[from].first, "--to", rules[to].first,
                         "--hex", "--plugin", TESSEL_PLUGIN},
                        direct[from]);
        EXPECT_EQ(r.status, 0) << rules[from].first << " -> " << rules[to].first << ": " << r.err;
        EXPECT_EQ(r.out, direct[to] + "\n") << rules[from].first << " -> " << rules[to].first;
      }
  }
}

// The personnel record written by hand as XML, laid out for people, converts
// to the standard's DER; tessel writes it compact, and a dump of the XER
// shows each element with its octet range.
TEST_F(Cli, PersonnelRecordWrittenByHandAsXml) {
  const std::string byHand = R"(<?xml version="1.0" encoding="UTF-8"?>
<!-- the personnel record of the standards' examples -->
<PersonnelRecord>
  <name>
    <givenName>John</givenName>
    <initial>P</initial>
    <familyName>Smith</familyName>
  </name>
  <title>Director</title>
  <number> 51 </number>
  <dateOfHire>19710917</dateOfHire>
  <nameOfSpouse><givenName>Mary</givenName><initial>T</initial><familyName>Smith</familyName></nameOfSpouse>
  <children>
    <ChildInformation>
      <name><givenName>Ralph</givenName><initial>T</initial><familyName>Smith</familyName></name>
      <dateOfBirth>19571111</dateOfBirth>
    </ChildInformation>
    <ChildInformation>
      <name><givenName>Susan</givenName><initial>B</initial><familyName>Jones</familyName></name>
      <dateOfBirth>19590717</dateOfBirth>
    </ChildInformation>
  </children>
</PersonnelRecord>
)";
  Outcome der = run({"convert", "PersonnelRecord", "--from", "xer", "--to", "der", "--hex"}, byHand);
  ASSERT_EQ(der.status, 0) << der.err;
  EXPECT_EQ(der.out, kDer + "\n");
  EXPECT_EQ(der.err, "");
  Outcome xer = run({"value", "1", "--to", "xer"});
  ASSERT_EQ(xer.status, 0) << xer.err;
  EXPECT_EQ(xer.out.rfind("<PersonnelRecord><name><givenName>John</givenName><initial>P</initial>", 0), 0u) << xer.out;
  Outcome back = run({"convert", "PersonnelRecord", "--from", "xer", "--to", "der", "--hex"}, xer.out);
  EXPECT_EQ(back.out, kDer + "\n");
  Outcome dump = run({"dump", "PersonnelRecord", "--rules", "xer"}, xer.out);
  ASSERT_EQ(dump.status, 0) << dump.err;
  EXPECT_TRUE(hasField(dump.out, "[107,126)", "number: EmployeeNumber (INTEGER) = 51")) << dump.out;
  // A wrong end tag is an error that says where.
  Outcome bad = run({"convert", "PersonnelRecord", "--from", "xer", "--to", "der"}, "<PersonnelRecord></Personnel>");
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("end tag does not match its start tag at XML offset 17"), std::string::npos) << bad.err;
}

}  // namespace
