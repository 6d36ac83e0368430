// The project of the round-trip tests: the ids of its types (meta_gen writes
// their metadata at build time) and a host value of every type, made with the
// public value API only so that plug-in tests can use them too.
//
//   Bool        BOOLEAN
//   Null        NULL
//   IntRange    INTEGER (0..255)
//   IntSemi     INTEGER (-5..MAX)
//   IntFree     INTEGER
//   IntExt      INTEGER (0..100, ...)
//   Colour      ENUMERATED { red(0), green(1), blue(2), ..., violet(10), black(20) }
//   Real        REAL
//   BitsFixed   BIT STRING (SIZE (12))
//   BitsFree    BIT STRING
//   Octets      OCTET STRING
//   Oid         OBJECT IDENTIFIER
//   RelOid      RELATIVE-OID
//   Numeric .. Bmp   the character string types (unconstrained)
//   GenTime     GeneralizedTime
//   UtcTime     UTCTime
//   Record      SEQUENCE { id INTEGER (0..65535), name UTF8String,
//                          flag BOOLEAN OPTIONAL, count INTEGER DEFAULT 5, ...,
//                          extra IA5String, [[ g1 INTEGER (0..3) OPTIONAL, g2 BOOLEAN ]] }
//   Pair        SET { a INTEGER, b BOOLEAN OPTIONAL }
//   Pick        CHOICE { n NULL, i INTEGER (0..7), s OCTET STRING, ..., e VisibleString }
//   Names       SEQUENCE OF UTF8String
//   Flags       SET SIZE (2) OF BOOLEAN
//   Implicit    [APPLICATION 3] IMPLICIT OCTET STRING
//   Explicit    [1] EXPLICIT BOOLEAN
//   RecordRef   Record (a reference to the named type)
//   Node        SEQUENCE { value INTEGER, next Node OPTIONAL }
//   Partial     SEQUENCE { a OCTET STRING (SIZE (2)), b INTEGER (0..7) }
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tessel/value.hpp"

namespace roundtrip {

enum Id : std::int64_t {
  Bool = 1, Null, IntRange, IntSemi, IntFree, IntExt, Colour, Real, BitsFixed, BitsFree,
  Octets, Oid, RelOid, Numeric, Printable, Visible, Ia5, Teletex, Videotex, Graphic,
  General, Utf8, CharString, ObjDescriptor, Universal, Bmp, GenTime, UtcTime, Record, Pair,
  Pick, Names, Flags, Implicit, Explicit, RecordRef, Node, Partial,
};

// The default of Record.count (INTEGER 5 in unaligned PER).
inline const std::vector<std::uint8_t>& countDefault() {
  static const std::vector<std::uint8_t> d = {0x01, 0x05};
  return d;
}

struct Case {
  std::int64_t id;
  std::string name;
  tessel::Value value;
};

// The host shape of Record.
inline const tessel::Shape* recordShape(tessel::Shapes& S) {
  using namespace tessel;
  return S.Record("Record", {
      {"id", shapes::Int64()},
      {"name", shapes::String()},
      {"flag", S.PointerTo(shapes::Bool())},
      {"count", S.PointerTo(shapes::Int64())},
      {"extra", S.PointerTo(shapes::String())},  // extension addition, index 4
      {"g1", S.PointerTo(shapes::Int64())},      // group member, index 5
      {"g2", S.PointerTo(shapes::Bool())},       // group member, index 6
  });
}

// A value of Partial: a fits, b does not, so encoding fails after a.
inline tessel::Value partialValue(tessel::Shapes& S, std::int64_t b) {
  using namespace tessel;
  Value v(S.Record("Partial", {{"a", shapes::OctetString()}, {"b", shapes::Int64()}}));
  v.Field("a").SetBytes({0xAB, 0xCD});
  v.Field("b").SetInt(b);
  return v;
}

// Host values of every type but Partial; several per type where the encoding takes
// different paths. Shapes are owned by S.
inline std::vector<Case> cases(tessel::Shapes& S) {
  using namespace tessel;
  std::vector<Case> out;
  auto add = [&](std::int64_t id, std::string name, Value v) {
    out.push_back({id, std::move(name), std::move(v)});
  };

  add(Bool, "Bool", Value::Bool(true));
  add(Null, "Null", Value::NullValue());
  add(IntRange, "IntRange", Value::Int(200));
  add(IntSemi, "IntSemi", Value::Int(-5));
  add(IntSemi, "IntSemiLarge", Value::Int(1000000));
  add(IntFree, "IntFree", Value::Int(-123456789));
  add(IntExt, "IntExtRoot", Value::Int(42));
  add(IntExt, "IntExtOutside", Value::Int(1000));
  add(Colour, "ColourRoot", Value::Enum(2, 2));
  add(Colour, "ColourExtension", Value::Enum(20, 4));
  add(Real, "Real", Value::Float(-3.25));
  add(Real, "RealZero", Value::Float(0));
  {
    BitString b;
    b.Bytes = {0xA5, 0xC0};
    b.UnusedBits = 4;
    add(BitsFixed, "BitsFixed", Value::Bits(b));
    b.Bytes = {0x98};
    b.UnusedBits = 3;
    add(BitsFree, "BitsFree", Value::Bits(b));
  }
  add(Octets, "Octets", Value::Bytes({0x00, 0x01, 0xFE, 0xFF}));
  add(Octets, "OctetsEmpty", Value::Bytes({}));
  add(Octets, "OctetsLong", Value::Bytes(OctetString(20000, 0x5A)));  // fragmented
  add(Oid, "Oid", Value::Oid({1, 2, 840, 113549, 1}));
  add(RelOid, "RelOid", Value::Oid({5, 300, 70000}));
  add(Numeric, "Numeric", Value::Text("0123 456789"));
  add(Printable, "Printable", Value::Text("Hello, World (1+1=2)?"));
  add(Visible, "Visible", Value::Text("visible ~text~"));
  add(Ia5, "Ia5", Value::Text("tab\there\n"));
  add(Teletex, "Teletex", Value::Text("teletex"));
  add(Videotex, "Videotex", Value::Text("videotex"));
  add(Graphic, "Graphic", Value::Text("graphic"));
  add(General, "General", Value::Text("general"));
  add(Utf8, "Utf8", Value::Text("h\xC3\xA9llo \xE2\x9C\x93"));
  add(CharString, "CharString", Value::Text("character string"));
  add(ObjDescriptor, "ObjDescriptor", Value::Text("an object"));
  add(Universal, "Universal", Value::Text("grin \xF0\x9F\x98\x80"));
  add(Bmp, "Bmp", Value::Text("\xCE\xA9mega"));
  add(GenTime, "GenTime", Value::OfTime(Time::FromCivil(2024, 2, 29, 13, 45, 7, 500000000)));
  add(UtcTime, "UtcTime", Value::OfTime(Time::FromCivil(1999, 12, 31, 23, 59, 58)));

  const Shape* rec = recordShape(S);
  {
    Value v(rec);
    v.Field("id").SetInt(65535);
    v.Field("name").SetString("full");
    v.Field("flag").New().SetBool(false);
    v.Field("count").New().SetInt(7);
    v.Field("extra").New().SetString("extra");
    v.Field("g1").New().SetInt(3);
    v.Field("g2").New().SetBool(true);
    add(Record, "RecordFull", v);
    add(RecordRef, "RecordRef", v);
  }
  {
    // count equal to its default is left out and restored by the decoder;
    // no extension addition is present.
    Value v(rec);
    v.Field("id").SetInt(0);
    v.Field("name").SetString("");
    v.Field("count").New().SetInt(5);
    add(Record, "RecordMinimal", v);
  }
  {
    // Only the group is present, with its optional member absent.
    Value v(rec);
    v.Field("id").SetInt(9);
    v.Field("name").SetString("group");
    v.Field("count").New().SetInt(5);
    v.Field("g2").New().SetBool(false);
    add(Record, "RecordGroupOnly", v);
  }
  {
    const Shape* pair = S.Record("Pair", {{"a", shapes::Int64()}, {"b", S.PointerTo(shapes::Bool())}});
    Value v(pair);
    v.Field("a").SetInt(-1);
    v.Field("b").New().SetBool(true);
    add(Pair, "Pair", v);
  }
  {
    const Shape* pick = S.Choice("Pick", {{"n", shapes::Null()},
                                          {"i", shapes::Int64()},
                                          {"s", shapes::OctetString()},
                                          {"e", shapes::String()}});
    Value v(pick);
    v.Choose("i").SetInt(5);
    add(Pick, "PickRoot", v);
    v.Choose("n");
    add(Pick, "PickNull", v);
    v.Choose("e").SetString("ext");
    add(Pick, "PickExtension", v);
  }
  {
    Value v(S.SliceOf(shapes::String()));
    for (const char* s : {"alpha", "", "gamma"}) v.AppendNew().SetString(s);
    add(Names, "Names", v);
    Value empty(S.SliceOf(shapes::String()));
    empty.SetNonNil();
    add(Names, "NamesEmpty", empty);
  }
  {
    Value v(S.SliceOf(shapes::Bool()));
    v.AppendNew().SetBool(true);
    v.AppendNew().SetBool(false);
    add(Flags, "Flags", v);
  }
  add(Implicit, "Implicit", Value::Bytes({0xCA, 0xFE}));
  add(Explicit, "Explicit", Value::Bool(false));
  {
    Shape* node = S.Record("Node");
    node->fields = {{"value", shapes::Int64()}, {"next", S.PointerTo(node)}};
    Value v(node);
    Value* at = &v;
    for (int i = 1; i <= 3; ++i) {
      at->Field("value").SetInt(i * 100);
      if (i < 3) at = &at->Field("next").New();
    }
    add(Node, "Node", v);
  }
  return out;
}

}  // namespace roundtrip
