// What the tests of the text codecs (JER, XER, value notation) share: a codec
// run over a text in either direction, the types and values their tables are
// made of, and the record of mandatory, OPTIONAL, DEFAULT and extension
// components they all code.
#pragma once

#include <optional>
#include <string>

#include "runtime/dispatch/dispatch.hpp"
#include "runtime/meta/builders.hpp"
#include "runtime/base/bytebuffer.hpp"
#include "runtime/base/decimal.hpp"
#include "runtime/model/descriptors.hpp"
#include "runtime/base/stack.hpp"
#include "tessel/asn_type.hpp"
#include "tessel/error.hpp"
#include "tessel/value.hpp"

namespace tessel::texttest {

// The text codec C writes for value under rules, or "ERR: <message>"; the
// compact layout set when given.
template <class C>
std::string encodeText(const Value& value, const AsnType& type, std::uint8_t rules,
                       std::optional<bool> compact = std::nullopt) {
  ByteBuffer buf(0, rules);
  if (compact) buf.SetCompact(*compact);
  TraceStack stack;
  C codec(buf, &stack, false, codings());
  Error err = codec.encode(value, &type);
  if (err) return "ERR: " + err.Message();
  return std::string(reinterpret_cast<const char*>(buf.data()), static_cast<std::size_t>(buf.Position));
}

// Decodes text with codec C into target, on the given stack or one of its own.
template <class C>
Error decodeTextInto(const std::string& text, const AsnType& type, std::uint8_t rules, Value& target,
                     TraceStack* stack = nullptr, bool verbose = false) {
  ByteBuffer buf(OctetString(text.begin(), text.end()), rules);
  TraceStack own;
  C codec(buf, stack ? stack : &own, verbose, codings());
  return codec.decode(target, &type);
}

// Decodes text into a fresh value of shape; the error goes to *err when given.
template <class C>
Value decodeText(const std::string& text, const AsnType& type, std::uint8_t rules, const Shape* shape,
                 Error* err = nullptr) {
  Value target(shape);
  Error e = decodeTextInto<C>(text, type, rules, target);
  if (err) *err = e;
  return target;
}

// The message of decoding text, "" when it decodes.
template <class C>
std::string decodeError(const std::string& text, const AsnType& type, std::uint8_t rules, const Shape* shape) {
  Error err;
  decodeText<C>(text, type, rules, shape, &err);
  return err.Message();
}

// The types the tables are made of.
inline TypePtr INT() { return predefined::INTEGER(); }
inline TypePtr BOOL() { return predefined::BOOLEAN(); }
inline TypePtr UTF8() { return predefined::UTF8String(); }
inline TypePtr OCTETS() { return make<OctetStringType>(); }
inline TypePtr BITS(std::optional<std::int64_t> lo = std::nullopt, std::optional<std::int64_t> hi = std::nullopt,
                    bool ext = false) {
  return builders::sized<BitStringType>(lo, hi, ext);
}

// Values of a given shape.
inline Value real(double x, const Shape* shape = shapes::Float64()) {
  Value v(shape);
  v.SetFloat(x);
  return v;
}
inline Value decimal(const char* c, std::int32_t e) { return Value::OfDecimal(Decimal{BigInt(c), e}); }
inline Value bits(OctetString b, std::uint8_t unused) { return Value::Bits(BitString{std::move(b), unused}); }
inline Value typed(const Shape* shape, std::int64_t n) {
  Value v(shape);
  v.SetInt(n);
  return v;
}

// A record of the peers' kind: mandatory, OPTIONAL and DEFAULT components,
// an extension addition and a group.
//   R ::= SEQUENCE { id INTEGER, name UTF8String OPTIONAL, count INTEGER DEFAULT 5,
//                    ..., extra BOOLEAN, [[ g1 INTEGER OPTIONAL, g2 BOOLEAN ]] }
struct RecordFixture {
  Shapes S;
  std::shared_ptr<SequenceType> type = builders::composite<SequenceType>(
      {builders::comp("id", INT()), builders::comp("name", UTF8(), true),
       builders::comp("count", INT(), false, OctetString{0x01, 0x05})},
      true,
      {builders::addition("extra", BOOL(), 3),
       builders::group({builders::addition("g1", INT(), 4, true), builders::addition("g2", BOOL(), 5)})});
  const Shape* shape = S.Record("R", {{"id", shapes::Int64()},
                                      {"name", S.PointerTo(shapes::String())},
                                      {"count", S.PointerTo(shapes::Int64())},
                                      {"extra", S.PointerTo(shapes::Bool())},
                                      {"g1", S.PointerTo(shapes::Int64())},
                                      {"g2", S.PointerTo(shapes::Bool())}});
  Value make(std::int64_t id) {
    Value v(shape);
    v.Field(0).SetInt(id);
    return v;
  }
};

}  // namespace tessel::texttest
