// The nine encoding rules through the plug-in as a host uses them: a table of
// what each rule does differently (kRules), one of known encodings, and the
// tests that run under every rule with them: every type of the round-trip
// project encoded and decoded back, what decoding leaves in the buffer,
// encodings of known layout, verbose calls, missing arguments and encodings
// cut short. Where only some rules do a thing (two values read one after
// another, refusing a number out of range, spans of a verbose call), its
// suite runs under those the table names. What only one rule does is in
// rule_specific_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "plugin/roundtrip_fixture.hpp"
#include "tessel/plugin.hpp"
#include "tools/roundtrip_types.hpp"

namespace {

using plugintest::Octets;
using tessel::Buffer;
using tessel::Error;
using tessel::Value;

// A verbose decoding of a Record and the verbose encoding of the value it
// gives: both must span each component the same way.
struct Spans {
  // The text read; null: the rule's own encoding of RecordFull (octets, whose
  // spans are shown as bounds).
  const char* input;
  const char* written;  // the compact text written back; null: the input again
  int depth;            // fields from the root down to the record's
  const char* seen;     // each component of the record with what it spans
};

struct Rules {
  std::uint8_t code;
  const char* name;
  // PER: a bit buffer, counted in bits. Decoding leaves at most the padding
  // of the last octet (all of the one octet of an empty encoding).
  bool bits = false;
  // Text rules: what a compact text never holds (XER is always compact, JER
  // and value notation are tried indented and compact). Null for the rules
  // that write octets. Texts are shown, and given below, as text; octets as hex.
  const char* compactBreak = nullptr;
  bool indents = false;  // the buffer's compact switch changes the text
  // SET OF elements come back in the order of their encodings.
  bool sortsSetOf = false;
  // Round-trip cases the rule cannot bring back.
  std::vector<std::string> cannotTake = {};
  // A second value written after the first in one buffer is read next.
  bool readsInARow = true;
  // A number cut short is still a number, so a cut bare number may read.
  bool cutNumbersRead = false;
  // What a failed encoding leaves, as hex, when the rule refuses a number out
  // of its range (Partial.b = 9); null where the rule writes it as it is.
  const char* partial = nullptr;
  // The events of a verbose encoding of BOOLEAN reach the BOOLEAN itself, not
  // only the entry that refers to it.
  bool tracesBoolean = true;
  std::optional<Spans> spans = std::nullopt;

  bool text() const { return compactBreak != nullptr; }
  // The buffer settings every value is written with.
  std::vector<std::optional<bool>> layouts() const {
    if (indents) return {false, true};
    return {std::nullopt};
  }
  // The setting a single text is written with: compact where the rule
  // indents, the buffer's own otherwise.
  std::optional<bool> compact() const {
    if (indents) return true;
    return std::nullopt;
  }
};

void PrintTo(const Rules& r, std::ostream* os) { *os << r.name; }

// The project's types are untagged: Record's group member g2 and its root
// component flag are both BOOLEANs, so under the tag-length-value rules an
// element of g2 alone is read as flag. That value cannot come back.
const std::vector<std::string> kTaggedCannotTake = {"RecordGroupOnly"};

const Rules kRules[] = {
    {.code = tessel::BER, .name = "BER", .cannotTake = kTaggedCannotTake, .tracesBoolean = false},
    {.code = tessel::CER, .name = "CER", .sortsSetOf = true, .cannotTake = kTaggedCannotTake,
     .tracesBoolean = false},
    {.code = tessel::DER, .name = "DER", .sortsSetOf = true, .cannotTake = kTaggedCannotTake,
     .tracesBoolean = false},
    {.code = tessel::UPER, .name = "UPER", .bits = true, .partial = "AB CD"},
    {.code = tessel::APER, .name = "APER", .bits = true, .partial = "AB CD"},
    {.code = tessel::OER,
     .name = "OER",
     .sortsSetOf = true,
     .partial = "AB CD",
     .spans = Spans{nullptr, nullptr, 2,
                    "Preamble[0,1) id[1,3) name[3,8) flag[8,9) count[9,11) Length[11,12) "
                    "Extension Bitmap[12,14) Length[14,15) extra[15,21) Length[21,22) g1[23,24) g2[24,25) "}},
    {.code = tessel::XER,
     .name = "XER",
     .compactBreak = ">\n",  // text content may hold a line break, markup not
     .tracesBoolean = false,
     .spans = Spans{"<Record> <id>9</id><name>group</name><g2><false/></g2></Record>",
                    "<Record><id>9</id><name>group</name><g2><false/></g2></Record>", 1,
                    "id[<id>9</id>] name[<name>group</name>] g2[<g2><false/></g2>] "}},
    {.code = tessel::JER,
     .name = "JER",
     .compactBreak = "\n",
     .indents = true,
     .readsInARow = false,
     .cutNumbersRead = true,
     .spans = Spans{R"({"id": 9, "name": "group", "g2": false})", R"({"id":9,"name":"group","g2":false})", 2,
                    "id[9] name[\"group\"] g2[false] "}},
    {.code = tessel::AVN,
     .name = "AVN",
     .compactBreak = "\n",
     .indents = true,
     .readsInARow = false,
     .cutNumbersRead = true,
     .spans = Spans{"{ id 9, -- a comment\n name \"group\", g2 FALSE }", R"({id 9,name "group",g2 FALSE})", 2,
                    "id[9] name[\"group\"] g2[FALSE] "}},
};

std::string hex(const Octets& octets) {
  static const char* digits = "0123456789ABCDEF";
  std::string s;
  for (std::uint8_t o : octets) {
    if (!s.empty()) s += ' ';
    s += digits[o >> 4];
    s += digits[o & 15];
  }
  return s;
}

// An encoding as the table gives it: text for the text rules, hex otherwise.
std::string render(const Octets& octets, const Rules& r) {
  return r.text() ? std::string(octets.begin(), octets.end()) : hex(octets);
}

// The beginning of an encoding, for the message of a failed check.
std::string shown(const Octets& octets, const Rules& r) {
  const std::string s = render(octets, r);
  return s.size() > 400 ? s.substr(0, 400) + "..." : s;
}

// The round-trip case called `name`.
roundtrip::Case caseNamed(tessel::Shapes& S, const std::string& name) {
  for (roundtrip::Case& c : roundtrip::cases(S))
    if (c.name == name) return std::move(c);
  ADD_FAILURE() << "no round-trip case " << name;
  return {roundtrip::Null, name, Value::NullValue()};
}

// The known encodings: one row for the rules that write a value the same way.
// Octets are given as hex, texts (compact) as text.
struct Known {
  std::vector<std::uint8_t> rules;
  roundtrip::Case c;
  std::string want;
};

std::vector<Known> knownEncodings(tessel::Shapes& S) {
  using namespace tessel;
  const auto of = [&](const std::string& name) { return caseNamed(S, name); };
  return {
      // PER: an empty encoding is one zero octet.
      {{UPER, APER}, {roundtrip::Null, "Null", Value::NullValue()}, "00"},
      {{UPER, APER}, {roundtrip::Bool, "Bool", Value::Bool(true)}, "80"},
      {{UPER, APER}, {roundtrip::IntRange, "IntRange 5", Value::Int(5)}, "05"},
      {{UPER, APER}, {roundtrip::IntExt, "IntExt 11", Value::Int(11)}, "0B"},  // 0 0001011
      // 1, then length 1 and 101 as an unconstrained number, padded
      {{UPER}, {roundtrip::IntExt, "IntExt 101", Value::Int(101)}, "80 B2 80"},
      {{UPER, APER}, {roundtrip::Partial, "Partial", roundtrip::partialValue(S, 7)}, "AB CD E0"},

      {{BER, CER, DER}, {roundtrip::Bool, "Bool", Value::Bool(true)}, "01 01 FF"},
      {{BER, CER, DER}, {roundtrip::IntFree, "IntFree -129", Value::Int(-129)}, "02 02 FF 7F"},
      {{BER, DER}, {roundtrip::Explicit, "Explicit", Value::Bool(true)}, "A1 03 01 01 FF"},
      {{CER}, {roundtrip::Explicit, "Explicit", Value::Bool(true)}, "A1 80 01 01 FF 00 00"},
      {{BER, CER, DER}, {roundtrip::Implicit, "Implicit", Value::Bytes({1, 2})}, "43 02 01 02"},

      {{OER}, of("Null"), ""},  // no octets at all
      {{OER}, of("Bool"), "FF"},
      {{OER}, of("IntExtOutside"), "02 03 E8"},
      {{OER}, of("Pair"), "80 FF 01 FF"},  // SET: BOOLEAN b before INTEGER a
      {{OER}, of("PickNull"), "05"},       // the universal tag of NULL
      {{OER}, of("PickRoot"), "02 05"},
      {{OER}, of("PickExtension"), "1A 04 03 65 78 74"},
      {{OER}, of("Flags"), "01 02 00 FF"},  // SET OF: FALSE before TRUE

      {{XER},
       of("RecordFull"),
       "<Record><id>65535</id><name>full</name><flag><false/></flag><count>7</count><extra>extra</extra>"
       "<g1>3</g1><g2><true/></g2></Record>"},
      {{XER}, of("RecordMinimal"), "<Record><id>0</id><name></name></Record>"},
      {{XER}, of("BitsFixed"), "<BitsFixed>101001011100</BitsFixed>"},
      {{XER}, of("BitsFree"), "<BitsFree>10011</BitsFree>"},
      {{XER}, of("ColourExtension"), "<Colour><black/></Colour>"},
      {{XER}, of("PickNull"), "<Pick><n/></Pick>"},
      {{XER}, of("Real"), "<Real>-3.25E0</Real>"},

      {{JER},
       of("RecordFull"),
       R"({"id":65535,"name":"full","flag":false,"count":7,"extra":"extra","g1":3,"g2":true})"},
      {{JER}, of("RecordMinimal"), R"({"id":0,"name":""})"},
      {{JER}, of("BitsFixed"), R"("A5C0")"},
      {{JER}, of("BitsFree"), R"({"value":"98","length":5})"},
      {{JER}, of("ColourExtension"), R"("black")"},
      {{JER}, of("PickNull"), R"({"n":null})"},
      {{JER}, of("Node"), R"({"value":100,"next":{"value":200,"next":{"value":300}}})"},
      {{JER}, of("Real"), "-3.25E0"},

      {{AVN}, of("RecordFull"), R"({id 65535,name "full",flag FALSE,count 7,extra "extra",g1 3,g2 TRUE})"},
      {{AVN}, of("RecordMinimal"), R"({id 0,name ""})"},
      {{AVN}, of("ColourExtension"), "black"},
      {{AVN}, of("PickNull"), "n : NULL"},
      {{AVN}, of("Node"), "{value 100,next {value 200,next {value 300}}}"},
      {{AVN}, of("Real"), "-3.25E0"},
  };
}

class RoundTrip : public plugintest::PluginRoundTrip, public testing::WithParamInterface<Rules> {
 protected:
  const Rules& rules() { return GetParam(); }
  Octets write(const Value& v, std::int64_t id, std::optional<bool> compact, Error* err = nullptr) {
    return encode(v, id, rules().code, err, compact);
  }
};

// The suites of what only some rules do: each runs under the rules that the
// table says do it.
class RoundTripInARow : public RoundTrip {};
class RoundTripOutOfRange : public RoundTrip {};
class RoundTripSpans : public RoundTrip {};

TEST_P(RoundTrip, EveryType) {
  const Rules& r = rules();
  tessel::Shapes S;
  for (const roundtrip::Case& c : roundtrip::cases(S)) {
    if (std::find(r.cannotTake.begin(), r.cannotTake.end(), c.name) != r.cannotTake.end()) continue;
    for (std::optional<bool> compact : r.layouts()) {
      SCOPED_TRACE(c.name + (!compact ? "" : *compact ? " compact" : " indented"));
      const Octets encoding = write(c.value, c.id, compact);
      if (r.text() && compact.value_or(true)) {
        EXPECT_EQ(render(encoding, r).find(r.compactBreak), std::string::npos) << shown(encoding, r);
      }
      Value target(c.value.shape());
      std::int64_t remaining = -1;
      Error e = decode(encoding, c.id, r.code, target, &remaining);
      ASSERT_FALSE(e) << e.Message() << "\n" << shown(encoding, r);
      Value want = c.value;
      if (r.sortsSetOf && c.id == roundtrip::Flags) {
        // FALSE before TRUE, in the order of their encodings.
        want.At(0).SetBool(false);
        want.At(1).SetBool(true);
      }
      EXPECT_EQ(target, want) << shown(encoding, r);
      if (r.bits) {
        EXPECT_LE(remaining, 8);
        if (encoding != Octets{0}) {
          EXPECT_LT(remaining, 8);
        }
      } else {
        EXPECT_EQ(remaining, 0);
      }
      // Written again, the decoded value gives the same encoding.
      EXPECT_EQ(render(write(target, c.id, compact), r), render(encoding, r));
    }
  }
}

TEST_P(RoundTrip, EncodingsOfKnownLayout) {
  const Rules& r = rules();
  tessel::Shapes S;
  for (const Known& k : knownEncodings(S)) {
    if (std::find(k.rules.begin(), k.rules.end(), r.code) == k.rules.end()) continue;
    EXPECT_EQ(render(write(k.c.value, k.c.id, r.compact()), r), k.want) << k.c.name;
  }
}

TEST_P(RoundTripInARow, DecodesInARowReadOnFromOneBuffer) {
  const Rules& r = rules();
  Octets both = write(Value::Bytes({1, 2}), roundtrip::Octets, r.compact());
  const Octets second = write(Value::Bytes({3}), roundtrip::Octets, r.compact());
  both.insert(both.end(), second.begin(), second.end());

  std::unique_ptr<Buffer> in;
  ASSERT_FALSE(plugin_.Wrap(both.data(), both.size(), r.code, &in));
  auto t = type(roundtrip::Octets);
  Value first(tessel::shapes::OctetString()), next(tessel::shapes::OctetString());
  Error e = plugin_.Decode(in.get(), &first, t.get());
  ASSERT_FALSE(e) << e.Message();
  e = plugin_.Decode(in.get(), &next, t.get());
  ASSERT_FALSE(e) << e.Message();
  EXPECT_EQ(first.AsBytes(), (Octets{1, 2}));
  EXPECT_EQ(next.AsBytes(), (Octets{3}));
  EXPECT_FALSE(in->HasRemaining());
}

TEST_P(RoundTripOutOfRange, FailingEncodeLeavesThePartialEncodingReadable) {
  const Rules& r = rules();
  tessel::Shapes S;
  Error e;
  const Octets partial = write(roundtrip::partialValue(S, 9), roundtrip::Partial, r.compact(), &e);
  EXPECT_EQ(e.Message(), "Integer 9 is out of range: (0..7)");
  EXPECT_EQ(hex(partial), r.partial);
}

TEST_P(RoundTrip, VerboseCallsLeaveTheirEventsWithTheBuffer) {
  const Rules& r = rules();
  auto t = type(roundtrip::Bool);
  const Value v = Value::Bool(true);
  for (bool verbose : {false, true}) {
    SCOPED_TRACE(verbose ? "verbose" : "quiet");
    std::unique_ptr<Buffer> b;
    ASSERT_FALSE(plugin_.Allocate(0, r.code, &b));
    b->SetVerbose(verbose);
    ASSERT_FALSE(plugin_.Encode(b.get(), &v, t.get()));
    auto reaper = b->Reaper();
    ASSERT_TRUE(reaper);  // every call leaves its reaper, verbose or not
    if (!verbose) {
      EXPECT_EQ(reaper->Size(), 0u);
      continue;
    }
    // The encoding's end, in the buffer's unit: what the flipped buffer holds.
    const std::int64_t end = b->Remaining();
    std::vector<std::string> texts;
    bool begins = false, ends = false;
    for (const auto& ev : reaper->Events()) {
      texts.push_back(ev.String());
      begins |= ev.Kind == tessel::TraceKind::FIELD_BEGIN && ev.StartBit == 0;
      ends |= ev.Kind == tessel::TraceKind::FIELD_END && ev.EndBit == end;
    }
    EXPECT_TRUE(begins && ends) << testing::PrintToString(texts);
    if (r.tracesBoolean) {
      const std::string at = std::to_string(end);
      EXPECT_NE(std::find(texts.begin(), texts.end(), "FIELD_BEGIN [0,0) BooleanType"), texts.end());
      EXPECT_NE(std::find(texts.begin(), texts.end(), "FIELD_END [" + at + "," + at + ") BooleanType"),
                texts.end());
    }
    EXPECT_EQ(reaper->OpenCount(), 0u);
    EXPECT_FALSE(reaper->Root().SubFields.empty());

    // The next call replaces the reaper.
    b->Clear();
    ASSERT_FALSE(plugin_.Encode(b.get(), &v, t.get()));
    EXPECT_NE(b->Reaper(), reaper);
  }
}

// What each component of the record under `root` spans: the text itself for
// the text rules, its bounds otherwise. The record's own field must span the
// whole of `encoding`.
std::string spanned(const tessel::BitField& root, int depth, const Octets& encoding, const Rules& r) {
  const tessel::BitField* at = &root;
  for (int i = 0; i < depth; ++i) {
    EXPECT_EQ(at->SubFields.size(), 1u) << at->Name;
    if (at->SubFields.size() != 1) return "";
    at = at->SubFields[0].get();
  }
  EXPECT_EQ(at->Start, 0);
  EXPECT_EQ(at->End, static_cast<std::int64_t>(encoding.size()));
  std::string seen;
  for (const auto& f : at->SubFields) {
    if (r.text())
      seen += f->Name + "[" + std::string(encoding.begin() + f->Start, encoding.begin() + f->End) + "] ";
    else
      seen += f->Name + "[" + std::to_string(f->Start) + "," + std::to_string(f->End) + ") ";
  }
  return seen;
}

TEST_P(RoundTripSpans, VerboseDecodingSpansEachComponent) {
  const Rules& r = rules();
  const Spans& sp = *r.spans;
  tessel::Shapes S;
  Octets input;
  if (sp.input) {
    input.assign(sp.input, sp.input + std::char_traits<char>::length(sp.input));
  } else {
    const roundtrip::Case full = caseNamed(S, "RecordFull");
    input = write(full.value, full.id, r.compact());
  }
  ASSERT_FALSE(input.empty());
  auto t = type(roundtrip::Record);

  std::unique_ptr<Buffer> in;
  ASSERT_FALSE(plugin_.Wrap(input.data(), input.size(), r.code, &in));
  in->SetVerbose(true);
  Value target(roundtrip::recordShape(S));
  Error e = plugin_.Decode(in.get(), &target, t.get());
  ASSERT_FALSE(e) << e.Message();
  ASSERT_TRUE(in->Reaper());
  EXPECT_EQ(spanned(in->Reaper()->Root(), sp.depth, input, r), sp.seen);

  // Encoding verbosely spans the values it writes the same way.
  std::unique_ptr<Buffer> out;
  ASSERT_FALSE(plugin_.Allocate(0, r.code, &out));
  out->SetVerbose(true);
  if (r.compact()) out->SetCompact(*r.compact());
  ASSERT_FALSE(plugin_.Encode(out.get(), &target, t.get()));
  auto a = out->Array();
  const Octets written(a.begin(), a.end());
  EXPECT_EQ(render(written, r), sp.written ? std::string(sp.written) : render(input, r));
  EXPECT_EQ(spanned(out->Reaper()->Root(), sp.depth, written, r), sp.seen);
}

TEST_P(RoundTrip, MissingArguments) {
  auto t = type(roundtrip::Bool);
  Value v = Value::Bool(true);
  std::unique_ptr<Buffer> b;
  ASSERT_FALSE(plugin_.Allocate(0, rules().code, &b));
  EXPECT_EQ(plugin_.Encode(nullptr, &v, t.get()).Message(), "nil buffer");
  EXPECT_EQ(plugin_.Encode(b.get(), nullptr, t.get()).Message(), "nil value");
  EXPECT_EQ(plugin_.Encode(b.get(), &v, nullptr).Message(), "nil type");
  EXPECT_EQ(plugin_.Decode(nullptr, &v, t.get()).Message(), "nil buffer");
  EXPECT_EQ(plugin_.Decode(b.get(), nullptr, t.get()).Message(), "nil value");
  EXPECT_EQ(plugin_.Decode(b.get(), &v, nullptr).Message(), "nil type");
}

// The first half of an encoding does not decode.
TEST_P(RoundTrip, EncodingCutShortIsAnError) {
  const Rules& r = rules();
  tessel::Shapes S;
  for (const roundtrip::Case& c : roundtrip::cases(S)) {
    const Octets whole = write(c.value, c.id, r.compact());
    if (whole.size() < 2) continue;
    if (r.cutNumbersRead && (whole[0] == '-' || std::isdigit(whole[0]))) continue;
    const Octets cut(whole.begin(), whole.begin() + whole.size() / 2);
    Value target(c.value.shape());
    EXPECT_TRUE(decode(cut, c.id, r.code, target)) << c.name << ": " << shown(cut, r);
  }
}

std::vector<Rules> rulesWhere(bool (*does)(const Rules&)) {
  std::vector<Rules> out;
  for (const Rules& r : kRules)
    if (does(r)) out.push_back(r);
  return out;
}

std::string nameOf(const testing::TestParamInfo<Rules>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Rules, RoundTrip, testing::ValuesIn(kRules), nameOf);
INSTANTIATE_TEST_SUITE_P(Rules, RoundTripInARow,
                         testing::ValuesIn(rulesWhere([](const Rules& r) { return r.readsInARow; })), nameOf);
INSTANTIATE_TEST_SUITE_P(Rules, RoundTripOutOfRange,
                         testing::ValuesIn(rulesWhere([](const Rules& r) { return r.partial != nullptr; })), nameOf);
INSTANTIATE_TEST_SUITE_P(Rules, RoundTripSpans,
                         testing::ValuesIn(rulesWhere([](const Rules& r) { return r.spans.has_value(); })), nameOf);

}  // namespace
