// Open types and contents-constrained strings against encodings made by an
// independent implementation (tests/fixtures/open). The module's types are
// built here as descriptors and every vector's value as a host value; each
// of aligned PER, unaligned PER, BER and DER must write the recorded octets
// through the Encode entry path and read them back to the same value.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "runtime/dispatch/dispatch.hpp"
#include "runtime/model/descriptors.hpp"
#include "runtime/codec/peer_vectors_util.hpp"

namespace tessel {
namespace {

using namespace peertest;

// The columns of OpenTypes.vectors after type and value, in file order.
struct Column {
  std::uint8_t rules;
  const char* name;
};
constexpr Column kColumns[] = {{APER, "aligned PER"}, {UPER, "unaligned PER"}, {BER, "BER"}, {DER, "DER"}};

bool isBer(std::uint8_t rules) { return rules <= DER; }

// The unaligned-PER encoding of an unconstrained INTEGER in 0..127: the
// selector (and fixed value) of the object with that id.
OctetString idOctets(std::uint8_t id) { return {0x01, id}; }

// The OpenTypes module: the ITEM objects with ids 1..5 and the types that
// use them. The automatic tags make id [0] IMPLICIT and the open type
// [1] EXPLICIT.
struct Module {
  Shapes shapes;
  TypePtr message, extMessage, octetPoint, bitInteger;
  const Shape* pointShape = nullptr;
  const Shape* openShape = nullptr;
  const Shape* messageShape = nullptr;
  std::size_t rows = 0;

  Module() {
    auto point = composite<SequenceType>(
        {comp("x", tagged<ImplicitType>(TAG_CONTEXT, 0, integer(0, 255))),
         comp("y", tagged<ImplicitType>(TAG_CONTEXT, 1, integer(0, 255)), true)});
    const TypePtr actual[] = {integer(), simple(TypeClass::Boolean), point,
                              chars<VisibleStringType>(1, 8), simple(TypeClass::Null)};

    std::vector<TableConstraintRow> table;
    for (std::uint8_t id = 1; id <= 5; ++id) {
      TableConstraintRow r;
      r.SelectorValues = {idOctets(id)};
      r.ActualType = actual[id - 1];
      r.ObjectName = "item" + std::to_string(id);
      r.FixedValue = idOctets(id);
      table.push_back(std::move(r));
    }
    rows = table.size();

    // id ITEM.&id ({Items}): one of the ids of the set. Without a link every
    // row applies, so the permitted values are all the rows' fixed values.
    auto id = make<TableConstraintFixType>();
    id->ActualType = integer();
    id->Rows = table;
    // value ITEM.&Type ({Items}{@id}): the object whose id equals the
    // record's component 0.
    auto open = make<TableConstraintOpenType>();
    open->Rows = table;
    TableLink link;
    link.RelativeLevel = 0;
    link.ComponentIndices = {0};
    open->Links = {link};
    done(open);
    message = composite<SequenceType>({comp("id", tagged<ImplicitType>(TAG_CONTEXT, 0, done(id))),
                                       comp("value", tagged<ExplicitType>(TAG_CONTEXT, 1, open))});
    // id ITEM.&id ({ExtItems}): the set is extensible, so any INTEGER is an
    // id; an id of no known object leaves the open type raw.
    extMessage = composite<SequenceType>({comp("id", tagged<ImplicitType>(TAG_CONTEXT, 0, integer())),
                                          comp("value", tagged<ExplicitType>(TAG_CONTEXT, 1, open))});

    auto octets = make<TypeConstraintOpenType>();
    octets->ContainingType = done(make<OctetStringType>());
    octets->ContainedType = point;
    octetPoint = done(octets);
    auto bits = make<TypeConstraintOpenType>();
    bits->ContainingType = done(make<BitStringType>());
    bits->ContainedType = integer();
    bitInteger = done(bits);

    pointShape = shapes.Record("Point", {{"x", shapes::Int64()}, {"y", shapes.PointerTo(shapes::Int64())}});
    openShape = shapes.Record("Items.Type", {{"R0", shapes.PointerTo(shapes::Int64())},
                                            {"R1", shapes.PointerTo(shapes::Bool())},
                                            {"R2", shapes.PointerTo(pointShape)},
                                            {"R3", shapes.PointerTo(shapes::String())},
                                            {"R4", shapes.PointerTo(shapes::Null())},
                                            {"_RawData", shapes.PointerTo(shapes::OctetString())}});
    messageShape = shapes.Record("Message", {{"id", shapes::Int64()}, {"value", openShape}});
  }

  Value point(std::int64_t x, std::optional<std::int64_t> y) const {
    Value v(pointShape);
    v.Field(0).SetInt(x);
    if (y) v.Field(1).New().SetInt(*y);
    return v;
  }
  // A Message whose open type holds v in the field of object id.
  Value msg(std::int64_t id, Value v) const {
    Value m(messageShape);
    m.Field(0).SetInt(id);
    m.Field(1).Field(static_cast<std::size_t>(id - 1)).Set(std::move(v));
    return m;
  }
  // A Message with an id of no object and the open type's encoding kept raw.
  Value unknown(std::int64_t id, const std::string& rawHex) const {
    Value m(messageShape);
    m.Field(0).SetInt(id);
    m.Field(1).Field(rows).Set(Value::Bytes(fromHex(rawHex)));
    return m;
  }
};

// What one vector line encodes, under PER and under BER (they differ only
// where the value is an encoding kept raw).
struct Case {
  TypePtr type;
  Value per, ber;
};

std::map<std::string, Case> catalog(const Module& m) {
  std::map<std::string, Case> out;
  auto add = [&](const std::string& type, const std::string& text, TypePtr t, Value v) {
    Value copy = v;
    out.emplace(type + "\t" + text, Case{std::move(t), std::move(v), std::move(copy)});
  };
  add("Message", "{ id 1, value INTEGER: 5 }", m.message, m.msg(1, Value::Int(5)));
  add("Message", "{ id 1, value INTEGER: -300 }", m.message, m.msg(1, Value::Int(-300)));
  add("Message", "{ id 2, value BOOLEAN: TRUE }", m.message, m.msg(2, Value::Bool(true)));
  add("Message", "{ id 3, value Point: { x 10, y 20 } }", m.message, m.msg(3, m.point(10, 20)));
  add("Message", "{ id 3, value Point: { x 255 } }", m.message, m.msg(3, m.point(255, std::nullopt)));
  add("Message", "{ id 4, value Name: \"Hi\" }", m.message, m.msg(4, Value::Text("Hi")));
  add("Message", "{ id 5, value NULL: NULL }", m.message, m.msg(5, Value::NullValue()));
  add("ExtMessage", "{ id 4, value Name: \"abcdefgh\" }", m.extMessage, m.msg(4, Value::Text("abcdefgh")));
  out.emplace("ExtMessage\t{ id 9, value OCTET STRING: '4142'H }",
              Case{m.extMessage, m.unknown(9, "024142"), m.unknown(9, "04024142")});
  add("OctetPoint", "{ x 1, y 2 }", m.octetPoint, m.point(1, 2));
  add("OctetPoint", "{ x 200 }", m.octetPoint, m.point(200, std::nullopt));
  add("BitInteger", "5", m.bitInteger, Value::Int(5));
  add("BitInteger", "300", m.bitInteger, Value::Int(300));
  add("BitInteger", "-1", m.bitInteger, Value::Int(-1));
  return out;
}

TEST(OpenTypePeerVectors, EveryRuleWritesTheRecordedOctetsAndReadsThemBack) {
  const Module m;
  const auto cases = catalog(m);
  const auto lines = readVectorLines(fixtureDir("open") / "OpenTypes.vectors", 6);
  ASSERT_FALSE(lines.empty());
  std::map<std::string, bool> used;
  for (const auto& line : lines) {
    const std::string key = line.fields[0] + "\t" + line.fields[1];
    auto it = cases.find(key);
    if (it == cases.end()) {
      ADD_FAILURE() << "OpenTypes.vectors:" << line.line << ": no case for " << key;
      continue;
    }
    used[key] = true;
    const Case& c = it->second;
    for (std::size_t col = 0; col < std::size(kColumns); ++col) {
      const Column& rule = kColumns[col];
      const std::string& want = line.fields[2 + col];
      const Value& value = isBer(rule.rules) ? c.ber : c.per;
      SCOPED_TRACE("OpenTypes.vectors:" + std::to_string(line.line) + " " + line.fields[0] + " " +
                   line.fields[1] + " under " + rule.name);

      auto [out, allocErr] = AllocateBuffer(0, rule.rules);
      ASSERT_FALSE(allocErr) << allocErr.Message();
      Error err = EncodeValue(*out, value, *c.type);
      EXPECT_FALSE(err) << err.Message();
      if (!err) {
        EXPECT_EQ(hexOf(out->Array()), want);
      }

      const OctetString octets = fromHex(want);
      auto [in, wrapErr] = WrapBuffer(octets.data(), octets.size(), rule.rules);
      ASSERT_FALSE(wrapErr) << wrapErr.Message();
      Value decoded(value.shape());
      err = DecodeValue(*in, decoded, *c.type);
      EXPECT_FALSE(err) << err.Message();
      if (!err) {
        EXPECT_TRUE(decoded == value) << "decoding does not give the value back";
      }
    }
  }
  for (const auto& [key, c] : cases)
    EXPECT_TRUE(used.count(key)) << "no vector for " << key;
}

}  // namespace
}  // namespace tessel
