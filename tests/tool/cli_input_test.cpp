// The command's input and output besides one binary value: hex and base64
// on either side, PEM, advice for input of another form, many values with
// --each, value assignments of value notation, value names and the
// structure of a type, files that are not metadata, and the version.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tool/cli_fixture.hpp"

using namespace tessel_cli_test;

namespace {

// The 136 octets of kDer as 184 characters without line breaks: 45 full groups of three octets and
// one octet over, hence the "==" at the end. It serves as input and as expected output, so it must
// match what the command writes character for character.
const std::string kDerBase64 =
    "YIGFYRAaBEpvaG4aAVAaBVNtaXRoQgEzoAoaCERpcmVjdG9yoQpDCDE5NzEwOTE3ohJhEBoETWFyeRoBVBoFU21pdGijQjEfYREaBVJhbHBoGgFU"
    "GgVTbWl0aKAKQwgxOTU3MTExMTEfYREaBVN1c2FuGgFCGgVKb25lc6AKQwgxOTU5MDcxNw==";

// The DER record as PEM: base64 in lines of 64 characters.
std::string pem(const std::string& label, const std::string& base64) {
  std::string s = "-----BEGIN " + label + "-----\n";
  // substr stops at the end of the string, so the last line may be shorter: the 184 characters of
  // kDerBase64 give lines of 64, 64 and 56.
  for (std::size_t i = 0; i < base64.size(); i += 64) s += base64.substr(i, 64) + "\n";
  return s + "-----END " + label + "-----\n";
}

std::size_t count(const std::string& s, const std::string& what) {
  std::size_t n = 0;
  // The search goes on one character after each hit, so overlapping matches would count
  // separately. The patterns used in these tests cannot overlap themselves.
  for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

TEST_F(Cli, HexAndBase64OnEitherSide) {
  // The file feeds the cases that read with -i; the others get their input on standard input, so
  // both ways in are covered.
  spit(dir / "record.ber", fromHex(kBer));
  const std::string ber = (dir / "record.ber").string();
  struct Case {
    std::vector<std::string> args;
    std::string in, out;
  };
  // Hex and base64 output end with a newline, binary output is the bare octets, as the second case
  // shows. --in-... and --out-... set one side, plain --base64 or --hex sets both. The base64
  // input is tried with and without a newline at its end. The "value" cases need no input because
  // value 1 is built in.
  const Case cases[] = {
      {{"convert", "PersonnelRecord", "--from", "ber", "--to", "uper", "-i", ber, "--out-hex"}, "", kUper + "\n"},
      {{"convert", "PersonnelRecord", "--from", "ber", "--to", "uper", "--in-hex"}, kBer, fromHex(kUper)},
      {{"convert", "PersonnelRecord", "--from", "ber", "--to", "der", "-i", ber, "--out-base64"}, "", kDerBase64 + "\n"},
      {{"convert", "PersonnelRecord", "--from", "der", "--to", "uper", "--in-base64", "--out-hex"}, kDerBase64,
       kUper + "\n"},
      {{"convert", "PersonnelRecord", "--from", "der", "--to", "der", "--base64"}, kDerBase64 + "\n", kDerBase64 + "\n"},
      {{"value", "1", "--to", "der", "--base64"}, "", kDerBase64 + "\n"},
      {{"value", "1", "--to", "uper", "--out-hex"}, "", kUper + "\n"},
  };
  for (const Case& c : cases) {
    Outcome r = run(c.args, c.in);
    // The local name hides the fixture's function, hence the qualified call.
    const std::string joined = tessel_cli_test::joined(c.args);
    EXPECT_EQ(r.status, 0) << joined << r.err;
    EXPECT_EQ(r.out, c.out) << joined;
    EXPECT_EQ(r.err, "") << joined;
  }
  // A text side stays text whatever the options say of the other.
  Outcome jer = run({"convert", "PersonnelRecord", "--from", "der", "--to", "jer", "--base64"}, kDerBase64);
  ASSERT_EQ(jer.status, 0) << jer.err;
  // rfind with position 0 can only match at the start, so this is a prefix test: the output has to
  // open as JSON text, not as base64.
  EXPECT_EQ(jer.out.rfind("{\n", 0), 0u) << jer.out;
  // A dump reads base64 too.
  Outcome dump = run({"dump", "PersonnelRecord", "--rules", "der", "--in-base64"}, kDerBase64);
  EXPECT_EQ(dump.status, 0) << dump.err;
  EXPECT_NE(dump.out.find("number: EmployeeNumber (INTEGER) = 51"), std::string::npos) << dump.out;
  // One side cannot be both.
  Outcome both = run({"convert", "PersonnelRecord", "--from", "der", "--to", "uper", "--hex", "--out-base64"}, kDer);
  // Status 2 stands for a command line that makes no sense, while input that cannot be converted
  // ends with 1.
  EXPECT_EQ(both.status, 2);
  EXPECT_NE(both.err.find("either hex or base64"), std::string::npos) << both.err;
}

TEST_F(Cli, Base64OfEveryLengthAndItsMistakes) {
  // An OCTET STRING has a DER encoding of any length from two octets up, so contents of 0 to 3
  // octets reach each remainder of the base64 groups of three.
  spit(dir / "o.asn", "M DEFINITIONS ::= BEGIN O ::= OCTET STRING END\n");
  const std::string meta = (dir / "o.meta").string();
  ASSERT_EQ(run({"compile", (dir / "o.asn").string(), "-o", meta}).status, 0);
  struct Case {
    std::string base64, hex;  // hex "" for a mistake, then the message
    std::string message;      // or the base64 written back
  };
  // Worked through for "BAA=": the digits 1, 0, 0 give the bits 000001 000000 000000, of which the
  // first 16 are the octets 04 00. In "BAFhY" the fifth character adds only six bits, too few for
  // an octet. Offsets in the messages count from 0, and a line break between groups is skipped.
  const Case cases[] = {
      {"BAA=", "0400", "BAA="},          {"BAA", "0400", "BAA="},  // padding optional
      {"BAFh", "040161", "BAFh"},        {"BAJh\nYg==", "04026162", "BAJhYg=="},
      {"BANhYmM=", "0403616263", "BANhYmM="}, {"BAFhY", "", "its length is not that of whole octets"},
      {"BA=h", "", "unexpected character 'h' at offset 3"}, {"B*AA", "", "unexpected character '*' at offset 1"},
      {"BA====", "", "wrong padding"},
  };
  for (const Case& c : cases) {
    Outcome r = run({"convert", meta, "O", "--from", "der", "--to", "der", "--in-base64", "--out-hex"}, c.base64);
    if (c.hex.empty()) {
      EXPECT_EQ(r.status, 1) << c.base64;
      EXPECT_NE(r.err.find("invalid base64 input: " + c.message), std::string::npos) << c.base64 << ": " << r.err;
    } else {
      EXPECT_EQ(r.status, 0) << c.base64 << ": " << r.err;
      EXPECT_EQ(r.out, c.hex + "\n") << c.base64;
      // The way back starts from hex, so the output always has its padding and stands on one line,
      // even where the first input had no padding or was broken over two lines.
      Outcome back = run({"convert", meta, "O", "--from", "der", "--to", "der", "--in-hex", "--out-base64"}, c.hex);
      EXPECT_EQ(back.out, c.message + "\n") << c.hex;
    }
  }
}

TEST_F(Cli, PemBlocksForTheBerFamily) {
  // Text around the blocks is skipped, as in a bundle of certificates.
  const std::string one = "subject=John\n" + pem("RECORD", kDerBase64);
  // The block holds DER octets, yet it has to be read under all three rules, and without a
  // warning.
  for (const char* rules : {"der", "ber", "cer"}) {
    Outcome r = run({"convert", "PersonnelRecord", "--from", rules, "--to", "uper", "--out-hex"}, one);
    EXPECT_EQ(r.status, 0) << rules << ": " << r.err;
    EXPECT_EQ(r.out, kUper + "\n") << rules;
    EXPECT_EQ(r.err, "") << rules;
  }
  Outcome dump = run({"dump", "PersonnelRecord", "--rules", "der"}, one);
  EXPECT_EQ(dump.status, 0) << dump.err;
  // The size is that of the decoded block, not of the PEM text: 3 octets of tag and length (60 81
  // 85) and the 133 octets they announce.
  EXPECT_NE(dump.out.find("PersonnelRecord in DER: 136 octets; the value uses 136 octets"), std::string::npos)
      << dump.out;

  // More blocks than one value: left over, as octets after a value are.
  const std::string two = one + pem("RECORD", kDerBase64);
  Outcome warned = run({"convert", "PersonnelRecord", "--from", "der", "--to", "uper", "--out-hex"}, two);
  EXPECT_EQ(warned.status, 0);
  EXPECT_EQ(warned.out, kUper + "\n");
  EXPECT_EQ(warned.err, "tessel: warning: 1 more PEM block after the first left over (see --each)\n");
  // What is a warning with status 0 above becomes a failure under --strict.
  EXPECT_EQ(run({"convert", "PersonnelRecord", "--from", "der", "--to", "uper", "--strict"}, two).status, 1);

  struct Bad {
    std::string in, message;
  };
  // In order: a block whose end never comes, an END label that differs from the BEGIN label, and a
  // character outside the base64 alphabet within a block.
  const Bad bad[] = {
      {"-----BEGIN RECORD-----\n" + kDerBase64 + "\n", "PEM block \"RECORD\" of line 1 has no END line"},
      {"-----BEGIN RECORD-----\n" + kDerBase64 + "\n-----END KEY-----\n", "ends as \"KEY\""},
      {"-----BEGIN RECORD-----\nYIG*\n-----END RECORD-----\n", "unexpected character '*'"},
  };
  for (const Bad& b : bad) {
    Outcome r = run({"convert", "PersonnelRecord", "--from", "der", "--to", "uper"}, b.in);
    EXPECT_EQ(r.status, 1) << b.in;
    EXPECT_NE(r.err.find(b.message), std::string::npos) << r.err;
  }
}

TEST_F(Cli, InputOfAnotherFormIsNamed) {
  struct Case {
    const char* rules;
    std::string in, advice;
  };
  // Each input is text given to rules that expect something else. Decoding has to fail first; the
  // advice is then added to the error. The PEM case uses OER because the BER family would simply
  // read the block.
  const Case cases[] = {
      {"ber", kBer + "\n", "the input looks like hex text: read it with --in-hex"},
      {"uper", kUper, "the input looks like hex text: read it with --in-hex"},
      {"der", kDerBase64, "the input looks like base64 text: read it with --in-base64"},
      {"ber", "{\"name\": {}}", "the input looks like JSON: read it with --from jer"},
      {"der", "<PersonnelRecord/>", "the input looks like XML: read it with --from xer"},
      {"oer", pem("RECORD", kDerBase64), "the input is PEM text, which only the BER family (ber, cer, der) reads"},
  };
  for (const Case& c : cases) {
    Outcome r = run({"convert", "PersonnelRecord", "--from", c.rules, "--to", "der"}, c.in);
    EXPECT_EQ(r.status, 1) << c.rules << " " << c.in;
    // The "; " before and the newline after pin the advice to the end of the error line.
    EXPECT_NE(r.err.find("; " + c.advice + "\n"), std::string::npos) << r.err;
  }
  // Binary octets that fail get no advice.
  Outcome r = run({"convert", "PersonnelRecord", "--from", "ber", "--to", "der"}, fromHex(kBer).substr(0, 50));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.find("looks like"), std::string::npos) << r.err;
}

// Every certificate of the system's bundle, read from its PEM text and
// written as DER, is the octets of its block: DER read and written again.
TEST_F(Cli, CertificatesOfTheSystemConvertOneByOne) {
  const fs::path bundle = "/etc/ssl/certs/ca-certificates.crt";
  const fs::path schema = fs::path(TESSEL_SCHEMAS_DIR) / "ietf/rfc5280.asn";
  // The bundle is found at this path on some systems only, so its absence skips the test instead
  // of failing it.
  if (!fs::exists(bundle) || !fs::exists(schema)) GTEST_SKIP() << "no " << bundle << " or " << schema;
  const std::string meta = (dir / "pkix.meta").string();
  ASSERT_EQ(run({"compile", schema.string(), "-o", meta}).status, 0);
  const std::string text = slurp(bundle);
  const std::size_t n = count(text, "-----BEGIN CERTIFICATE-----");
  // Without at least one certificate the comparisons below would hold for empty output and prove
  // nothing.
  ASSERT_GT(n, 0u);

  const std::string der = (dir / "all.der").string();
  Outcome each = run({"convert", meta, "Certificate", "--from", "der", "--to", "der", "--each", "-i", bundle.string(),
                      "-o", der});
  ASSERT_EQ(each.status, 0) << each.err;
  // The whole of standard error is compared, so a warning about any certificate fails the test
  // too.
  EXPECT_EQ(each.err, "tessel: " + std::to_string(n) + " values converted\n");
  // The blocks' own octets, one after another.
  Outcome blocks = run({"convert", meta, "Certificate", "--from", "der", "--to", "der", "--each", "-i", der,
                        "--out-base64"});
  ASSERT_EQ(blocks.status, 0) << blocks.err;
  std::string fromBundle;
  std::istringstream lines(text);
  bool inside = false;
  // Rebuilds the same lines from the bundle: the body lines of a block are joined and its END line
  // closes them with a newline. Text outside the blocks is ignored. The comma keeps both actions
  // of the END branch in one statement. Comparing base64 text spares the test a decoder of its
  // own.
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("-----BEGIN", 0) == 0) inside = true;
    else if (line.rfind("-----END", 0) == 0) inside = false, fromBundle += "\n";
    else if (inside) fromBundle += line;
  }
  EXPECT_EQ(blocks.out, fromBundle);
  // As JSON lines and back.
  Outcome json = run({"convert", meta, "Certificate", "--from", "der", "--to", "jer", "--each", "-i", der});
  ASSERT_EQ(json.status, 0) << json.err;
  // One newline per certificate shows that each JSON value stays on a single line, which --each
  // needs to read them back.
  EXPECT_EQ(count(json.out, "\n"), n);
  Outcome back = run({"convert", meta, "Certificate", "--from", "jer", "--to", "der", "--each"}, json.out);
  EXPECT_EQ(back.status, 0) << back.err;
  EXPECT_EQ(back.out, slurp(der));
}

TEST_F(Cli, EachConvertsEveryValueAndGoesOnAfterAFailure) {
  std::string corrupt = kBer;
  // Two hex digits per octet, so this changes octet 107, the 1A tag in front of "Susan". The name
  // sits deep in the second child, and no length changes, so the start of the next value can still
  // be found.
  corrupt.replace(2 * 107, 2, "02");  // a wrong tag inside: the outer length still holds
  struct Case {
    std::vector<std::string> args;
    std::string in, out;
    int status;
    // Each entry only has to occur somewhere in the text; standard output, in contrast, is
    // compared as a whole.
    std::vector<std::string> messages;  // parts of standard error
  };
  const std::vector<std::string> der = {"convert", "PersonnelRecord", "--from", "ber", "--to", "der", "--each"};
  // Takes the arguments by value, so the shared list der stays as it is for the other cases.
  auto with = [](std::vector<std::string> args, std::initializer_list<std::string> more) {
    args.insert(args.end(), more);
    return args;
  };
  const Case cases[] = {
      {der, fromHex(kBer + kBer + kBer), fromHex(kDer + kDer + kDer), 0, {"tessel: 3 values converted\n"}},
      {der, fromHex(kBer + corrupt + kBer), fromHex(kDer + kDer), 1,
       {"tessel: value 2 (octet 136): cannot decode PersonnelRecord from ber",
        "tessel: 2 of 3 values converted, 1 failed\n"}},
      // A BER value cut short: nothing tells where a next one would start.
      {der, fromHex(kBer + kBer.substr(0, 100)), fromHex(kDer), 1,
       {"tessel: value 2 (octet 136): cannot decode", "the 50 octets from octet 136 are not converted"}},
      // PER has no lengths of its own to go on by.
      {{"convert", "PersonnelRecord", "--from", "uper", "--to", "uper", "--each"},
       fromHex(kUper + "FF" + kUper), fromHex(kUper), 1, {"the 85 octets from octet 84 are not converted"}},
      // Hex lines, blank lines skipped, a bad line reported by its number.
      {with(der, {"--in-hex", "--out-hex"}), kBer + "\n\n" + kBer.substr(1) + "\n" + kBer + "\n",
       kDer + "\n" + kDer + "\n", 1, {"tessel: value 2 (line 3): invalid hex input: odd number of hex digits"}},
      {with(der, {"--hex", "--strict"}), kBer + "00\n", "", 1, {"value 1 (line 1): 1 octet left over"}},
      {with(der, {"--hex"}), kBer + "00\n", kDer + "\n", 0, {"tessel: warning: line 1: 1 octet left over"}},
  };
  for (const Case& c : cases) {
    Outcome r = run(c.args, c.in);
    const std::string joined = tessel_cli_test::joined(c.args);
    EXPECT_EQ(r.status, c.status) << joined << "\n" << r.err;
    EXPECT_EQ(r.out, c.out) << joined << "\n" << r.err;
    for (const std::string& m : c.messages) EXPECT_NE(r.err.find(m), std::string::npos) << m << "\n" << r.err;
    // run() sends standard error to a file, so the progress line, which returns to the start of
    // its line with a carriage return, must not appear.
    EXPECT_EQ(r.err.find('\r'), std::string::npos) << "a progress line off a terminal: " << r.err;
  }

  // Text rules: one value a line, written one a line whatever --compact says.
  Outcome json = run({"value", "1", "--to", "jer", "--compact"});
  Outcome avn = run({"convert", "PersonnelRecord", "--from", "jer", "--to", "avn", "--each"},
                    json.out + "\n{\"name\": 5}\n" + json.out);
  EXPECT_EQ(avn.status, 1);
  // Two lines for three inputs: the value after the bad one is converted as well.
  EXPECT_EQ(count(avn.out, "\n"), 2u) << avn.out;
  EXPECT_EQ(avn.out.rfind("{name {givenName \"John\",", 0), 0u) << avn.out;
  EXPECT_NE(avn.err.find("value 2 (line 3): cannot decode PersonnelRecord from jer"), std::string::npos) << avn.err;
  // ... which reads back, assignments and all.
  Outcome back = run({"convert", "PersonnelRecord", "--from", "avn", "--to", "der", "--each", "--out-hex"},
                     "johnSmith PersonnelRecord ::= " + avn.out);
  EXPECT_EQ(back.status, 0) << back.err;
  EXPECT_EQ(back.out, kDer + "\n" + kDer + "\n");
}

TEST_F(Cli, EachCountsLongInputsOnATerminalOnly) {
  std::string many;
  // 1500 records of 136 octets. The progress line shows up at 1000 values, which is 66.7 percent
  // of the input and is cut to 66.
  for (int i = 0; i < 1500; ++i) many += fromHex(kBer);
  spit(dir / "many.ber", many);
  // With -o the converted octets go to a file, so the terminal shows messages only.
  const std::string cmd = shellQuote(TESSEL_CLI) + " convert PersonnelRecord --from ber --to der --each -i " +
                          shellQuote((dir / "many.ber").string()) + " -o " + shellQuote((dir / "out").string());
  // script gives the command a terminal and copies what it shows.
  if (std::system("script --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1)";
  // The option -e makes script end with the command's own status, -q drops its start and end
  // notes, and /dev/null takes the transcript. On the terminal both output streams are one, so the
  // messages are looked for in tty.out.
  Outcome tty = system("script -qec " + shellQuote(cmd) + " /dev/null >" + shellQuote((dir / "stdout").string()) +
                       " 2>" + shellQuote((dir / "stderr").string()) + " </dev/null");
  EXPECT_EQ(tty.status, 0) << tty.err;
  EXPECT_NE(tty.out.find("\r\033[Ktessel: 1000 values, 66% of the input"), std::string::npos) << tty.out;
  EXPECT_NE(tty.out.find("\r\033[Ktessel: 1500 values converted"), std::string::npos) << tty.out;
  Outcome file = system(cmd + " 2>" + shellQuote((dir / "stderr").string()));
  // The same command with standard error in a file: equality, not a search, proves that no
  // progress was written.
  EXPECT_EQ(file.err, "tessel: 1500 values converted\n");
}

TEST_F(Cli, ValueAssignmentsOfValueNotation) {
  const std::string john = slurp(TESSEL_EXAMPLES "/values/john.asn1");
  // Guards the next line as well: if "::=" were missing, find would return npos, and npos + 3
  // wraps around to 2.
  ASSERT_NE(john.find("johnSmith PersonnelRecord ::="), std::string::npos);
  const std::string value = john.substr(john.find("::=") + 3);
  const std::string meta = (dir / "example.meta").string();
  ASSERT_EQ(run({"compile", TESSEL_EXAMPLE_ASN, "-o", meta}).status, 0);
  struct Case {
    std::vector<std::string> args;
    std::string in;
  };
  const std::vector<std::string> tail = {"--from", "avn", "--to", "uper", "--out-hex"};
  // The positional arguments go between "convert" and the common options, so a case shows just
  // what it varies: metadata file, type, both or neither.
  auto args = [&](std::initializer_list<std::string> head) {
    std::vector<std::string> a = {"convert"};
    a.insert(a.end(), head);
    a.insert(a.end(), tail.begin(), tail.end());
    return a;
  };
  // All of these have to give the same octets. The type may come from the command line, by name or
  // by number, or from the assignment itself, which may have comments between its parts and a
  // module name before the type.
  const Case good[] = {
      {args({"PersonnelRecord"}), john},  // the file as pasted, comments and all
      {args({}), john},                   // the assignment names the type
      {args({meta}), john},               // ... of the project given
      {args({meta, "PersonnelRecord"}), john},
      {args({"1"}), "/* a record */ johnSmith -- of the standards --\n  Example.PersonnelRecord ::=" + value},
      {args({"PersonnelRecord"}), value},  // a plain value as before
  };
  for (const Case& c : good) {
    Outcome r = run(c.args, c.in);
    EXPECT_EQ(r.status, 0) << c.args.size() << ": " << r.err;
    EXPECT_EQ(r.out, kUper + "\n");
  }
  // A mistake in the value is at its offset in the text as given.
  Outcome offset = run(args({"PersonnelRecord"}), "johnSmith PersonnelRecord ::= { name }");
  EXPECT_NE(offset.err.find("Expected value at AVN offset 37"), std::string::npos) << offset.err;

  struct Bad {
    std::vector<std::string> args;
    std::string in;
    int status;
    std::string message;
  };
  // Status 1 is for a value whose own type contradicts the one asked for, status 2 for a call that
  // leads to no usable type.
  const Bad bad[] = {
      {args({"Order"}), john, 1, "the value johnSmith is of type PersonnelRecord, not Order"},
      {args({}), "x Nope ::= 5", 2, "unknown type \"Nope\""},
      {args({}), value, 2, "convert needs TYPE, or value notation that names it"},
      {{"dump", "Order", "--rules", "avn"}, john, 1, "is of type PersonnelRecord, not Order"},
  };
  for (const Bad& b : bad) {
    Outcome r = run(b.args, b.in);
    EXPECT_EQ(r.status, b.status) << b.message << ": " << r.err;
    EXPECT_NE(r.err.find(b.message), std::string::npos) << r.err;
  }
}

TEST_F(Cli, ValueNamesAndTheStructureOfAType) {
  const std::string meta = (dir / "example.meta").string();
  ASSERT_EQ(run({"compile", TESSEL_EXAMPLE_ASN, "-o", meta}).status, 0);
  // The built-in project and the compiled example name their values alike.
  Outcome builtIn = run({"info"});
  Outcome compiled = run({"info", meta});
  ASSERT_EQ(compiled.status, 0) << compiled.err;
  // Only the part from "Values:" on is compared, so the text before it may differ between the two
  // projects.
  const std::string values = builtIn.out.substr(builtIn.out.find("\nValues:"));
  EXPECT_EQ(values, compiled.out.substr(compiled.out.find("\nValues:")));
  // The first number is that of the value, the one in brackets that of its type. They are counted
  // separately, as textEnvelope (6) of type 15 shows.
  EXPECT_NE(values.find("  1  johnSmith      of type PersonnelRecord (1), 84 octets"), std::string::npos) << values;
  EXPECT_NE(values.find("  6  textEnvelope   of type Envelope (15)"), std::string::npos) << values;

  // By name in the built-in project, by name in a given metadata file, and by number: all three
  // have to reach the same record.
  for (const std::vector<std::string>& v : {std::vector<std::string>{"value", "johnSmith"},
                                            std::vector<std::string>{"value", meta, "johnSmith"},
                                            std::vector<std::string>{"value", "1"}}) {
    std::vector<std::string> args = v;
    args.insert(args.end(), {"--to", "uper", "--hex"});
    Outcome r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kUper + "\n");
  }
  Outcome unknown = run({"value", "janeDoe", "--to", "der"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_NE(unknown.err.find("no value named \"janeDoe\""), std::string::npos) << unknown.err;

  // A type's structure: components with their tags, constraints, OPTIONAL
  // and DEFAULT, the extension marker and groups, what references stand for.
  Outcome order = run({"info", meta, "Order"});
  ASSERT_EQ(order.status, 0) << order.err;
  // Compared as a whole, so order, padding and commas count. The names are padded to the longest,
  // "destination". The double brackets enclose additions that belong to one group, while note is
  // an addition of its own. A default is marked as DEFAULT without its value.
  EXPECT_EQ(order.out,
            "Order ::= SEQUENCE {  -- type 6\n"
            "  id           INTEGER (1..65535) (constrained),\n"
            "  destination  CountryCode,  -- PrintableString (FROM (\"A\"..\"Z\") ^ SIZE (2)) (constrained)\n"
            "  quantity     INTEGER (1..1000) (constrained) DEFAULT,\n"
            "  urgent       BOOLEAN OPTIONAL,\n"
            "  ...,\n"
            "  note         UTF8String OPTIONAL,\n"
            "  [[\n"
            "  carrier      VisibleString (SIZE (1..32)) (constrained),\n"
            "  tracking     OCTET STRING (SIZE (4..16)) (constrained) OPTIONAL\n"
            "  ]]\n"
            "}\n"
            "\n"
            "Values of the type:\n"
            "  2  sampleOrder\n");
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> lines;
  };
  // These look for single lines. A newline is added to each before the search, so the end of a
  // line is pinned while its beginning may be left out. Types are given by name or, as with 7, by
  // number.
  const Case cases[] = {
      {{"info", "PersonnelRecord"},  // one argument that is no file: a type of the built-in project
       {"PersonnelRecord ::= [APPLICATION 0] IMPLICIT SET {  -- type 1",
        "  number        EmployeeNumber,  -- [APPLICATION 2] IMPLICIT INTEGER",
        "  children      [3] IMPLICIT SEQUENCE OF ChildInformation DEFAULT"}},
      {{"info", meta, "7"},
       {"Message ::= CHOICE {  -- type 7", "  order    [0] IMPLICIT Order,    -- SEQUENCE {...}", "  ...,",
        "  ping     NULL"}},
      {{"info", "Envelope"}, {"  payload  OPEN TYPE ({order Order | reading Reading | text UTF8String | ping NULL}{@kind}),"}},
      {{"info", "CountryCode"}, {"CountryCode ::= PrintableString (FROM (\"A\"..\"Z\") ^ SIZE (2))  -- type 10"}},
  };
  for (const Case& c : cases) {
    Outcome r = run(c.args);
    EXPECT_EQ(r.status, 0) << c.args[1] << ": " << r.err;
    for (const std::string& line : c.lines) EXPECT_NE(r.out.find(line + "\n"), std::string::npos) << line << "\n" << r.out;
  }
  // Composites written in place are blocks of their own, also as elements.
  spit(dir / "nested.asn",
       "M DEFINITIONS AUTOMATIC TAGS ::= BEGIN\n"
       "L ::= SEQUENCE (SIZE (1..3)) OF SEQUENCE { a INTEGER, b SEQUENCE { x INTEGER (0..7) } OPTIONAL }\nEND\n");
  const std::string nested = (dir / "nested.meta").string();
  ASSERT_EQ(run({"compile", (dir / "nested.asn").string(), "-o", nested}).status, 0);
  // The numbers [0] and [1] come from AUTOMATIC TAGS, not from the schema text, and start again at
  // [0] in the inner SEQUENCE. OPTIONAL follows the closing brace of the block it belongs to.
  EXPECT_EQ(run({"info", nested, "L"}).out,
            "L ::= SEQUENCE (SIZE (1..3)) OF SEQUENCE {  -- type 1\n"
            "  a  [0] IMPLICIT INTEGER,\n"
            "  b  [1] IMPLICIT SEQUENCE {\n"
            "    x  [0] IMPLICIT INTEGER (0..7) (constrained)\n"
            "  } OPTIONAL\n"
            "}\n");
  // A single argument that names neither a type nor a file is reported as a file that cannot be
  // opened, with status 1 and not 2.
  Outcome none = run({"info", "Nothing"});
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.err.find("cannot open Nothing"), std::string::npos) << none.err;
}

TEST_F(Cli, FilesThatAreNotMetadataAreNamed) {
  spit(dir / "module.asn", slurp(TESSEL_EXAMPLE_ASN));
  spit(dir / "certs.pem", pem("CERTIFICATE", kDerBase64));
  spit(dir / "record.ber", fromHex(kBer));
  spit(dir / "zeros", std::string(300, '\0'));  // reads as a project of nothing
  struct Case {
    std::string file, message;
  };
  // The first message stops at the open bracket because the path in it depends on the test's
  // folder. The others end with the newline, so nothing may follow them.
  const Case cases[] = {
      {"module.asn", "module.asn is not tessel metadata but ASN.1 source, it seems: compile it first (tessel compile "},
      {"certs.pem", "certs.pem is PEM text (CERTIFICATE), not tessel metadata\n"},
      {"record.ber", "record.ber is not tessel metadata (what tessel compile writes)\n"},
      {"zeros", "zeros is not tessel metadata (what tessel compile writes)\n"},
  };
  for (const Case& c : cases) {
    const std::string path = (dir / c.file).string();
    // Two commands that load metadata have to give the same explanation.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"info", path}, std::vector<std::string>{"value", path, "1", "--to", "der"}}) {
      Outcome r = run(args);
      EXPECT_EQ(r.status, 1) << c.file;
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
      // A text with "decode *" in it must not reach the user in place of the explanation.
      EXPECT_EQ(r.err.find("decode *"), std::string::npos) << r.err;
    }
  }
}

// Input made to be slow or deep ends soon, with status 0 or 1: long runs of
// comment starts before an assignment, nested BER lengths after a value
// that fails, PEM that never ends, base64 that is nothing else.
TEST_F(Cli, InputMadeToBeSlowOrDeepEndsSoon) {
  std::string nested;
  // A SEQUENCE tag with the indefinite length form, 200000 deep and never closed. A reader that
  // recursed once per level without a limit could run out of stack here.
  for (int i = 0; i < 200000; ++i) nested += "\x30\x80";
  std::string begins;
  // None of the blocks has an END line; searching the whole rest of the text anew for each would
  // take time that grows with the square of their number.
  for (int i = 0; i < 50000; ++i) begins += "-----BEGIN X-----\n";
  struct Case {
    std::vector<std::string> args;
    std::string in;
  };
  // The lengths are powers of two, up to 2097152 characters. In the BER case 05 00 is a complete
  // value of the wrong type, so it fails and --each goes on to look for the end of the nested
  // part. In the last case the run of A divides evenly into groups of four, which leaves the "="
  // as padding for nothing.
  const Case cases[] = {
      {{"convert", "1", "--from", "avn", "--to", "der"}, std::string(1 << 21, '-')},
      {{"convert", "1", "--from", "avn", "--to", "der", "--each"}, std::string(1 << 20, '-') + "\n" + std::string(1 << 20, '/')},
      {{"convert", "1", "--from", "avn", "--to", "der"}, "x " + std::string(1 << 20, 'A') + " ::= {}"},
      {{"convert", "1", "--from", "ber", "--to", "der", "--each"}, fromHex("0500") + nested},
      {{"convert", "1", "--from", "der", "--to", "der", "--each"}, begins},
      {{"convert", "1", "--from", "der", "--to", "der", "--in-base64"}, std::string(1 << 21, 'A') + "="},
  };
  for (const Case& c : cases) {
    // Built by hand and not through run(), as timeout has to stand in front of the command. The
    // input goes through a file, so its size does not meet the limit on a command line.
    std::string cmd = "timeout 60 " + shellQuote(TESSEL_CLI);
    for (const std::string& a : c.args) cmd += " " + shellQuote(a);
    spit(dir / "stdin", c.in);
    Outcome r = system(cmd + " <" + shellQuote((dir / "stdin").string()) + " >/dev/null 2>" +
                       shellQuote((dir / "stderr").string()));
    // A run stopped after 60 seconds ends with timeout's status 124 and a crash with 128 or more,
    // so allowing just 0 and 1 catches both. Whether the input is accepted does not matter here.
    // The message is cut to 300 characters because the error could quote long input.
    EXPECT_TRUE(r.status == 0 || r.status == 1) << c.args.back() << ": " << r.status << " " << r.err.substr(0, 300);
  }
}

TEST_F(Cli, Version) {
  Outcome r = run({"--version"});
  EXPECT_EQ(r.status, 0);
  // The whole output is this one line, with the version the tests were built with.
  EXPECT_EQ(r.out, std::string("tessel ") + TESSEL_VERSION + "\n");
}

}  // namespace
