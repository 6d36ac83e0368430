// Open types, table-fixed fields and Wrapper values under every octet and bit
// rule: BER, CER, DER, unaligned PER, aligned PER and OER. The same cases run
// under each rule; a capture made under one rule must come back byte for
// byte, and a capture written under other rules must give what encoding the
// value itself under those rules gives.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "runtime/dispatch/dispatch.hpp"
#include "runtime/model/descriptors.hpp"
#include "runtime/codec/peer_vectors_util.hpp"
#include "runtime/model/wrapper.hpp"

namespace tessel {
namespace {

using namespace peertest;

struct Rule {
  std::uint8_t code;
  const char* name;
};
constexpr Rule kRules[] = {{BER, "BER"}, {CER, "CER"}, {DER, "DER"}, {UPER, "unaligned PER"}, {APER, "aligned PER"},
                           {OER, "OER"}};

bool isBer(std::uint8_t code) { return code <= DER; }

// The encoding of value under the rules as hex, or "ERR: <message>".
std::string encodeHex(const Value& value, const AsnType& type, std::uint8_t rules) {
  auto [buf, err] = AllocateBuffer(0, rules);
  if (err) return "ERR: " + err.Message();
  if (Error e = EncodeValue(*buf, value, type)) return "ERR: " + e.Message();
  return hexOf(buf->Array());
}

Error decodeHex(const std::string& hex, std::uint8_t rules, Value& target, const AsnType& type) {
  const OctetString octets = fromHex(hex);
  auto [buf, err] = WrapBuffer(octets.data(), octets.size(), rules);
  if (err) return err;
  return DecodeValue(*buf, target, type);
}

OctetString idOctets(std::uint8_t id) { return {0x01, id}; }

// Message ::= SEQUENCE { id [0] ..., value [1] EXPLICIT <open type> }, the
// open type chosen by id among the objects 1 (INTEGER) and 2 (BOOLEAN). With
// fixedId, id must be the id of one of the objects; without, any INTEGER.
struct Message {
  Shapes shapes;
  TypePtr type;
  const Shape* shape = nullptr;
  static constexpr std::size_t kRows = 2;

  explicit Message(bool fixedId) {
    std::vector<TableConstraintRow> table;
    const TypePtr actual[] = {integer(), simple(TypeClass::Boolean)};
    for (std::uint8_t id = 1; id <= kRows; ++id) {
      TableConstraintRow r;
      r.SelectorValues = {idOctets(id)};
      r.ActualType = actual[id - 1];
      r.FixedValue = idOctets(id);
      table.push_back(std::move(r));
    }
    TypePtr id = integer();
    if (fixedId) {
      auto fix = make<TableConstraintFixType>();
      fix->ActualType = integer();
      fix->Rows = table;
      id = done(fix);
    }
    auto open = make<TableConstraintOpenType>();
    open->Rows = table;
    TableLink link;
    link.ComponentIndices = {0};
    open->Links = {link};
    type = composite<SequenceType>({comp("id", tagged<ImplicitType>(TAG_CONTEXT, 0, id)),
                                    comp("value", tagged<ExplicitType>(TAG_CONTEXT, 1, done(open)))});
    const Shape* openShape = shapes.Record("Object.Type", {{"R0", shapes.PointerTo(shapes::Int64())},
                                                           {"R1", shapes.PointerTo(shapes::Bool())},
                                                           {"_RawData", shapes.PointerTo(shapes::OctetString())}});
    shape = shapes.Record("Message", {{"id", shapes::Int64()}, {"value", openShape}});
  }

  Value withRaw(std::int64_t id, const std::string& rawHex) const {
    Value m(shape);
    m.Field(0).SetInt(id);
    m.Field(1).Field(kRows).Set(Value::Bytes(fromHex(rawHex)));
    return m;
  }
  Value withInteger(std::int64_t id, std::int64_t n) const {
    Value m(shape);
    m.Field(0).SetInt(id);
    m.Field(1).Field(0).Set(Value::Int(n));
    return m;
  }
};

// ---------------------------------------------------------------------------
// An id that names no object: the open type's encoding is kept as it came
// (the complete element under BER, the contents under PER and OER, whose
// encodings of this Message agree) and written back.

TEST(OpenTypeRules, UnknownObjectKeepsItsOctetsAndWritesThemBack) {
  const Message m(false);
  const struct {
    const char* name;
    std::string perRaw, berRaw;
    std::string per, ber, cer;  // the whole Message; DER writes the BER form
  } cases[] = {
      {"OCTET STRING '4142'H", "024142", "04024142", "010903024142", "3009800109A10404024142",
       "3080800109A1800402414200000000"},
      {"SEQUENCE { INTEGER 5 }", "0105", "3003020105", "0109020105", "300A800109A1053003020105",
       "3080800109A180300302010500000000"},
  };
  for (const auto& c : cases) {
    for (const Rule& rule : kRules) {
      SCOPED_TRACE(std::string(rule.name) + ", unknown object holding " + c.name);
      const std::string& raw = isBer(rule.code) ? c.berRaw : c.perRaw;
      const std::string& want = !isBer(rule.code) ? c.per : rule.code == CER ? c.cer : c.ber;
      EXPECT_EQ(encodeHex(m.withRaw(9, raw), *m.type, rule.code), want);

      Value got(m.shape);
      Error err = decodeHex(want, rule.code, got, *m.type);
      ASSERT_FALSE(err) << err.Message();
      EXPECT_TRUE(got == m.withRaw(9, raw)) << "the raw octets are not kept at field "
                                            << Message::kRows << " of the open-type record";
      EXPECT_EQ(encodeHex(got, *m.type, rule.code), want) << "the kept octets are not written back";
    }
  }
}

// ---------------------------------------------------------------------------
// A table-fixed field whose value is no id of the set is refused both ways.

TEST(OpenTypeRules, IdOutsideTheObjectSetIsRefused) {
  const Message strict(true), loose(false);
  const std::string violated =
      "Table constraint violated: value does not belong to the object set field value collection";
  for (const Rule& rule : kRules) {
    SCOPED_TRACE(rule.name);
    EXPECT_EQ(encodeHex(strict.withInteger(1, 5), *strict.type, rule.code),
              encodeHex(loose.withInteger(1, 5), *loose.type, rule.code))
        << "an id of the set must pass";

    const std::string bad = encodeHex(strict.withRaw(7, isBer(rule.code) ? "020105" : "0105"), *strict.type, rule.code);
    EXPECT_NE(bad.find(violated), std::string::npos) << "encoding id 7 gave " << bad;

    // The same record written without the check, then read with it.
    const std::string octets = encodeHex(loose.withRaw(7, isBer(rule.code) ? "020105" : "0105"), *loose.type, rule.code);
    ASSERT_EQ(octets.rfind("ERR", 0), std::string::npos) << octets;
    Value target(strict.shape);
    Error err = decodeHex(octets, rule.code, target, *strict.type);
    EXPECT_TRUE(err.Is(ErrorKind::TableConstraintViolated)) << "decoding id 7 gave \"" << err.Message() << "\"";
    EXPECT_NE(err.Message().find(violated), std::string::npos) << err.Message();
  }
}

// ---------------------------------------------------------------------------
// Wrapper values: a value decoded into a Wrapper under one rule, then written
// again.

struct WrapperCase {
  std::string name;
  TypePtr type;
  Value value;           // the value itself, to encode
  const Shape* capture;  // shapes::Wrapper(), or a record with a Wrapper field
  int wrapperField;      // -1: the capture is the Wrapper itself
};

class WrapperCases {
 public:
  WrapperCases() {
    const TypePtr int3 = integer(0, 7);
    const TypePtr boolean = simple(TypeClass::Boolean);

    add("INTEGER (0..7)", int3, Value::Int(5));
    add("BOOLEAN", boolean, Value::Bool(true));

    auto pair = composite<SequenceType>({comp("a", int3), comp("b", boolean, true)});
    const Shape* pairShape = s_.Record("Pair", {{"a", shapes::Int64()}, {"b", s_.PointerTo(shapes::Bool())}});
    Value both(pairShape);
    both.Field(0).SetInt(3);
    both.Field(1).New().SetBool(true);
    add("SEQUENCE { a, b OPTIONAL present }", pair, both);
    Value first(pairShape);
    first.Field(0).SetInt(6);
    add("SEQUENCE { a, b OPTIONAL absent }", pair, first);

    auto alt = choice({{"x", int3}, {"y", boolean}});
    const Shape* altShape = s_.Choice("Alt", {{"x", shapes::Int64()}, {"y", shapes::Bool()}});
    Value chosen(altShape);
    chosen.Choose(1).SetBool(true);
    add("CHOICE { x, y }", alt, chosen);

    auto containing = make<TypeConstraintOpenType>();
    containing->ContainingType = done(make<OctetStringType>());
    containing->ContainedType = integer();
    done(containing);
    add("OCTET STRING (CONTAINING INTEGER)", containing, Value::Int(5));
    add("[2] IMPLICIT OCTET STRING (CONTAINING INTEGER)", tagged<ImplicitType>(TAG_CONTEXT, 2, containing),
        Value::Int(300));

    // A Wrapper in the middle of a record: in PER the capture starts at bit
    // 3; under aligned PER INTEGER (0..1000) is preceded by padding.
    addMiddle("SEQUENCE { a, mid INTEGER (0..1000) as Wrapper, c }", integer(0, 1000), shapes::Int64(),
              [](Value& v) { v.SetInt(1000); });
    addMiddle("SEQUENCE { a, mid CHOICE as Wrapper, c }", alt, altShape,
              [](Value& v) { v.Choose(0).SetInt(4); });
  }
  const std::vector<WrapperCase>& all() const { return cases_; }

 private:
  void add(std::string name, TypePtr type, Value v) {
    cases_.push_back({std::move(name), std::move(type), std::move(v), shapes::Wrapper(), -1});
  }
  template <class F>
  void addMiddle(std::string name, TypePtr mid, const Shape* midShape, F fill) {
    auto type = composite<SequenceType>(
        {comp("a", integer(0, 7)), comp("mid", std::move(mid)), comp("c", simple(TypeClass::Boolean))});
    Value v(s_.Record("Outer", {{"a", shapes::Int64()}, {"mid", midShape}, {"c", shapes::Bool()}}));
    v.Field(0).SetInt(5);
    fill(v.Field(1));
    v.Field(2).SetBool(true);
    const Shape* capture =
        s_.Record("OuterCapture", {{"a", shapes::Int64()}, {"mid", shapes::Wrapper()}, {"c", shapes::Bool()}});
    cases_.push_back({std::move(name), std::move(type), std::move(v), capture, 1});
  }

  Shapes s_;
  std::vector<WrapperCase> cases_;
};

// Decodes the encoding of c.value under rule into c's capture shape and
// checks the Wrapper's recorded rules and octets.
Value capture(const WrapperCase& c, const std::string& octets, std::uint8_t rule) {
  Value got(c.capture);
  Error err = decodeHex(octets, rule, got, *c.type);
  EXPECT_FALSE(err) << "capturing: " << err.Message();
  const Value& w = c.wrapperField < 0 ? got : got.Field(static_cast<std::size_t>(c.wrapperField));
  EXPECT_EQ(wrapperRulesGet(w).value_or(255), rule) << "Rules of the capture";
  const OctetString* raw = wrapperRawBytes(w);
  EXPECT_TRUE(raw && !raw->empty()) << "the capture holds no octets";
  return got;
}

TEST(OpenTypeRules, WrapperWritesBackWhatItCaptured) {
  const WrapperCases cases;
  for (const WrapperCase& c : cases.all()) {
    for (const Rule& rule : kRules) {
      SCOPED_TRACE(std::string(rule.name) + ", " + c.name);
      const std::string octets = encodeHex(c.value, *c.type, rule.code);
      ASSERT_EQ(octets.rfind("ERR", 0), std::string::npos) << octets;
      const Value got = capture(c, octets, rule.code);
      EXPECT_EQ(encodeHex(got, *c.type, rule.code), octets);
    }
  }
}

// A capture written under rules of the other family (BER family <-> PER, and
// between the two PER variants) is converted through its value: the result is
// the encoding of the value under the rules written. Rules 0 also stands for
// "not recorded", so a PER codec need not convert a capture marked BER.
TEST(OpenTypeRules, WrapperCapturedUnderOtherRulesIsConverted) {
  const WrapperCases cases;
  for (const WrapperCase& c : cases.all()) {
    for (const Rule& from : kRules) {
      const std::string octets = encodeHex(c.value, *c.type, from.code);
      ASSERT_EQ(octets.rfind("ERR", 0), std::string::npos) << from.name << ", " << c.name << ": " << octets;
      for (const Rule& to : kRules) {
        if (from.code == to.code || (isBer(from.code) && isBer(to.code))) continue;
        if (from.code == BER && !isBer(to.code)) continue;
        SCOPED_TRACE(std::string("captured under ") + from.name + ", written under " + to.name + ", " + c.name);
        const Value got = capture(c, octets, from.code);
        EXPECT_EQ(encodeHex(got, *c.type, to.code), encodeHex(c.value, *c.type, to.code));
      }
    }
  }
}

}  // namespace
}  // namespace tessel
