// JER of the types without components: BOOLEAN and NULL as literals, INTEGER
// as an exact number, ENUMERATED by identifier, REAL as a number or one of
// the strings "INF", "-INF", "NaN" and "-0", BIT STRING and OCTET STRING as
// hex, object identifiers as dotted arcs, character strings and times as
// strings.
//
// Numbers are written and read with the locale-independent conversions of
// <charconv>; integers are read by the target's width and signedness, and
// one that does not fit is refused rather than cut.
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "runtime/base/bitmasks.hpp"
#include "runtime/base/decimal.hpp"
#include "runtime/model/descriptors.hpp"
#include "runtime/base/format.hpp"
#include "runtime/codec/jer/jer_codec.hpp"
#include "runtime/codec/text.hpp"
#include "runtime/codec/textcodec.hpp"
#include "runtime/model/values.hpp"

namespace tessel {

namespace {

// Tells the helpers shared through textcodec which codec is calling.
constexpr const char* kCodec = "JER";

// badValue answers a value that cannot be encoded as the type, badTarget a decoding target that
// cannot hold the result.
Error badValue(const Value& v, const char* what) { return textcodec::badValue(kCodec, v, what); }
Error badTarget(const Value& v, const char* what) { return textcodec::badTarget(kCodec, v, what); }

// The number is written while buf is still alive, so a result that points into the buffer stays
// valid for the call.
template <class T>
Error writeNumber(JerCodec& c, T n) {
  textcodec::NumberBuffer buf;
  return c.write(textcodec::decimal(buf, n));
}

}  // namespace

// ---------------------------------------------------------------------------
// BOOLEAN and NULL

Error JerCodec::encodeBoolean(const Value& value, const BooleanType&) {
  // The kind is checked before AsBool is called; a number is refused, not read as true or false.
  if (value.kind() != Kind::Bool) return badValue(value, "BOOLEAN");
  return value.AsBool() ? write("true") : write("false");
}

// Two node types are acceptable here, so current is tested directly instead of through require,
// which takes just one. The node type itself is the value; there is no text to parse.
Error JerCodec::decodeBoolean(Value& target, const BooleanType&) {
  if (current->type != json::Type::True && current->type != json::Type::False)
    return Error("Expected JSON boolean");
  if (!storeBool(target, current->type == json::Type::True)) return badTarget(target, "a BOOLEAN");
  return {};
}

Error JerCodec::encodeNull(const Value&, const NullType&) { return write("null"); }

// A target of kind Interface is set to the null value. Any other target is left untouched, as a
// NULL carries nothing to store.
Error JerCodec::decodeNull(Value& target, const NullType&) {
  if (current->type != json::Type::Null) return Error("Expected JSON null");
  if (target.kind() == Kind::Interface) target.Set(Value::NullValue());
  return {};
}

// ---------------------------------------------------------------------------
// INTEGER and ENUMERATED

Error JerCodec::encodeInteger(const Value& value, const IntegerType&) {
  // Big integers are taken first and written from their own decimal text. Unsigned values go
  // through AsUint, so 18446744073709551615 is written in full although it is beyond the signed
  // 64-bit range. The kind of the value alone decides; the type's parameter is not used.
  if (value.IsBig()) return write(value.AsBigInt().get_str());
  if (value.kind() == Kind::Uint) return writeNumber(*this, value.AsUint());
  if (value.kind() == Kind::Int) return writeNumber(*this, value.AsInt());
  return badValue(value, "INTEGER");
}

// The number's text from the tree goes to the store step without passing through a double, so
// 9007199254740993 keeps its last digit.
Error JerCodec::decodeInteger(Value& target, const IntegerType&) {
  auto node = require(json::Type::Number, "Expected JSON number");
  if (node.error) return node.error;
  return jer::storeInteger(target, node.value->text);
}

// The number is looked up among the type's enumerators and the name found is written. A number
// without an enumerator has no JSON form and is an error, so a type that lacks 5 gives "Invalid
// ENUMERATED value: 5".
Error JerCodec::encodeEnumerated(const Value& value, const EnumeratedType& type) {
  if (value.kind() != Kind::Int && value.kind() != Kind::Uint) return badValue(value, "ENUMERATED");
  const std::int64_t number = value.AsInt();
  const NamedNumber* nn = textcodec::enumeratorOf(type, number);
  if (!nn) return errorf("Invalid ENUMERATED value: %d", number);
  return writeQuoted(nn->Name);
}

// The name leads to the enumerator and its ordinal, and storeEnumerator is tried first with both.
// If it declines, a plain integer target still gets the enumerator's number.
Error JerCodec::decodeEnumerated(Value& target, const EnumeratedType& type) {
  auto node = require(json::Type::String, "Expected JSON string");
  if (node.error) return node.error;
  const std::string_view name = node.value->text;
  std::int32_t ordinal = 0;
  const NamedNumber* found = textcodec::enumeratorNamed(type, name, ordinal);
  if (!found) return errorf("Invalid ENUMERATED name: %s", name);
  if (textcodec::storeEnumerator(target, *found, ordinal)) return {};
  if (target.kind() != Kind::Int && target.kind() != Kind::Uint) return badTarget(target, "an ENUMERATED");
  textcodec::NumberBuffer buf;
  // Passing the number as decimal text sends it through the same store step as decodeInteger, so
  // both treat the target's width alike.
  return jer::storeInteger(target, textcodec::decimal(buf, found->Number));
}

// ---------------------------------------------------------------------------
// REAL

Error JerCodec::encodeReal(const Value& value, const RealType&) {
  // A Decimal is recognised by named(), so it is handled before the test for Kind::Float, which
  // would otherwise decide on it. The special strings are written with their quotation marks
  // already in the literal.
  if (value.named() == Named::Decimal) {
    const Decimal& d = value.AsDecimal();
    if (d.IsPlusInfinity()) return write("\"INF\"");
    if (d.IsMinusInfinity()) return write("\"-INF\"");
    return write(jer::formatDecimalAsScientific(d.Coefficient, d.Exponent));
  }
  if (value.kind() != Kind::Float) return badValue(value, "REAL");
  const double x = value.AsFloat();
  if (std::isnan(x)) return write("\"NaN\"");
  if (std::isinf(x)) return write(x > 0 ? "\"INF\"" : "\"-INF\"");
  // -0.0 == 0 is true, so only signbit tells the two zeros apart. Positive zero goes on to the
  // ordinary number format.
  if (x == 0 && std::signbit(x)) return write("\"-0\"");
  return write(jer::formatRealAsScientific(x));
}

Error JerCodec::decodeReal(Value& target, const RealType&) {
  // The special values travel as strings; every other value as a number.
  using textcodec::RealForm;
  // Number stays in force unless a string names a special value. A number in quotes, such as
  // "1.5", is refused with "Invalid REAL value: 1.5".
  RealForm what = RealForm::Number;
  if (current->type == json::Type::String) {
    const std::string_view s = current->text;
    if (s == "INF") what = RealForm::PlusInfinity;
    else if (s == "-INF") what = RealForm::MinusInfinity;
    else if (s == "NaN") what = RealForm::NaN;
    else if (s == "-0") what = RealForm::MinusZero;
    else return errorf("Invalid REAL value: %s", s);
  } else if (current->type != json::Type::Number) {
    return Error("Expected JSON number or string");
  }
  return textcodec::storeReal(target, what, current->text, {kCodec, "", false});
}

// ---------------------------------------------------------------------------
// BIT STRING

namespace {

// Decides the JSON form: a bare hex string when the size is fixed, else an object with value and
// length. Encoding and decoding both ask here, and they must agree or one could not read the
// other's text. SIZE(8) is fixed; SIZE(1..8) and an extensible SIZE(8,...) are not.
bool fixedSize(const BitStringType& type) {
  return type.Lmin && type.Lmax && *type.Lmin == *type.Lmax && !type.Extensible;
}

}  // namespace

Error JerCodec::encodeBitString(const Value& value, const BitStringType& type) {
  if (value.named() != Named::BitString) return badValue(value, "BIT STRING");
  const BitString& bits = value.AsBitString();
  // Keeps the index 8 - UnusedBits below within 1 to 8. Unused bits without any octet are refused
  // as well, since they would make the length negative.
  if (bits.UnusedBits > 7 || (bits.Bytes.empty() && bits.UnusedBits != 0))
    return errorf("BIT STRING with %d unused bits in %d octets", bits.UnusedBits, bits.Bytes.size());
  const std::int64_t n = bits.Length();
  const bool fixed = fixedSize(type);
  // The fixed form writes no length, so a reader takes it from the type; a value of another length
  // would be read back wrongly.
  if (fixed && n != *type.Lmin)
    return errorf("BIT STRING of %d bits for a type of fixed size %d", n, *type.Lmin);
  // The hex of the bits, the unused bits of the last octet written as zero.
  auto hex = [&]() -> Error {
    // The octets before the last are written as they are, and the last one through the mask.
    // Octets 12 and 3F with 4 unused bits give "1230", with a length of 12. Without octets the
    // result is an empty string.
    const std::size_t k = bits.Bytes.size();
    if (Error err = writeChar('"')) return err;
    if (k > 1)
      if (Error err = writeHex(bits.Bytes.data(), k - 1, false)) return err;
    if (k > 0) {
      const std::uint8_t last = bits.Bytes[k - 1] & SECOND_MASK[8 - bits.UnusedBits];
      if (Error err = writeHex(&last, 1, false)) return err;
    }
    return writeChar('"');
  };
  if (fixed) return hex();
  if (Error err = beginObject()) return err;
  if (Error err = writeMemberName("value", true)) return err;
  if (Error err = hex()) return err;
  if (Error err = writeMemberName("length", false)) return err;
  if (Error err = writeNumber(*this, n)) return err;
  return endObject(false);
}

// Gathers the hex text and the bit count, from the type or from the object, and hands both to one
// parser. hex is a view into the tree, so nothing is copied before that.
Error JerCodec::decodeBitString(Value& target, const BitStringType& type) {
  std::string_view hex;
  std::int64_t n = 0;
  if (fixedSize(type)) {
    auto node = require(json::Type::String, "Expected JSON string");
    if (node.error) return node.error;
    hex = node.value->text;
    n = *type.Lmin;
  } else {
    auto node = require(json::Type::Object, "Expected JSON object");
    if (node.error) return node.error;
    // Both members are found by name, so either may come first, and other members of the object
    // are ignored.
    const json::Node* v = doc->member(*node.value, "value");
    if (!v) return Error("Expected 'value' in BIT STRING object");
    const json::Node* len = doc->member(*node.value, "length");
    if (!len) return Error("Expected 'length' in BIT STRING object");
    if (v->type != json::Type::String) return Error("Expected JSON string for BIT STRING value");
    if (len->type != json::Type::Number) return Error("Expected JSON number for BIT STRING length");
    hex = v->text;
    auto parsed = jer::parseInt64(len->text);
    if (parsed.error) return parsed.error;
    n = parsed.value;
  }
  auto bits = jer::parseBitString(hex, n);
  if (bits.error) return bits.error;
  if (!storeBits(target, std::move(bits.value))) return badTarget(target, "a BIT STRING");
  return {};
}

// ---------------------------------------------------------------------------
// OCTET STRING

Result<OctetString> JerCodec::decodeHexString() {
  // The open type decoders use this too, for values kept as octets. On error the octets are empty,
  // so callers test error before they use the value.
  auto node = require(json::Type::String, "Expected JSON string");
  if (node.error) return {{}, node.error};
  return jer::parseHex(node.value->text);
}

Error JerCodec::encodeOctetString(const Value& value, const OctetStringType&) {
  // An OctetString is written directly. Other values that count as octets go through getRawData,
  // and when it yields nothing an empty string is written. The temporary it returns lives until
  // encodeOctets is done, so the span stays valid.
  if (value.named() == Named::OctetString) return encodeOctets(value.AsBytes());
  if (isOctets(value)) return encodeOctets(getRawData(value, 0).value_or(OctetString{}));
  return badValue(value, "OCTET STRING");
}

Error JerCodec::decodeOctetString(Value& target, const OctetStringType&) {
  auto octets = decodeHexString();
  if (octets.error) return octets.error;
  return jer::storeOctets(target, std::move(octets.value));
}

// ---------------------------------------------------------------------------
// OBJECT IDENTIFIER and RELATIVE-OID: arcs in decimal joined by ".".

Error JerCodec::encodeObjectId(const Value& value, const Descriptor& type) {
  // Serves both object identifier classes, which share one form, such as "1.2.840"; the class
  // changes just the wording of the error.
  const char* what = type.Class() == TypeClass::RelativeOid ? "RELATIVE-OID" : "OBJECT IDENTIFIER";
  if (value.named() != Named::ObjectId) return badValue(value, what);
  // The quotation marks are added by hand: digits and dots need no escaping, so writeQuoted has
  // nothing to do here.
  std::string text = "\"";
  textcodec::appendArcs(text, value, '.');
  text += '"';
  return write(text);
}

Error JerCodec::decodeObjectId(Value& target, const Descriptor& type) {
  const char* what = type.Class() == TypeClass::RelativeOid ? "a RELATIVE-OID" : "an OBJECT IDENTIFIER";
  auto node = require(json::Type::String, "Expected JSON string");
  if (node.error) return node.error;
  std::vector<std::uint64_t> arcs;
  std::vector<BigInt> wide;
  if (Error err = jer::parseOid(node.value->text, arcs, wide)) return err;
  // The target is tested after the text is parsed, so a malformed text is reported ahead of an
  // unsuitable target. A target of kind Interface is accepted as well.
  if (target.named() != Named::ObjectId && target.kind() != Kind::Interface) return badTarget(target, what);
  textcodec::storeArcs(target, std::move(arcs), std::move(wide));
  return {};
}

// ---------------------------------------------------------------------------
// Character strings: the text as a JSON string.

Error JerCodec::encodeString(const Value& value, const Descriptor& type) {
  if (value.kind() != Kind::String) return badValue(value, type.ClassName());
  // writeQuoted refuses invalid UTF-8, so such a value ends in an error. The type serves only to
  // name the class when the kind is wrong.
  return writeQuoted(value.Str());
}

Error JerCodec::decodeString(Value& target, const Descriptor&) {
  auto node = require(json::Type::String, "Expected JSON string");
  if (node.error) return node.error;
  // The reader has already resolved the escapes and checked the UTF-8, so the node's text is
  // stored as it stands.
  if (!storeCharacters(target, node.value->text)) return badTarget(target, "a character string");
  return {};
}

// ---------------------------------------------------------------------------
// UTCTime and GeneralizedTime: their texts as strings.

Error JerCodec::encodeTime(const Value& value, const Descriptor& type) {
  // The type goes along because one function serves both time classes, and their texts differ. An
  // error from timeText ends the call before anything is written.
  auto text = textcodec::timeText(kCodec, value, type);
  if (text.error) return text.error;
  return writeQuoted(text.value);
}

// The text is parsed under the rules of type first, and the target is touched only once that has
// succeeded.
Error JerCodec::decodeTime(Value& target, const Descriptor& type) {
  auto node = require(json::Type::String, "Expected JSON string");
  if (node.error) return node.error;
  auto t = parseTime(node.value->text, type);
  if (t.error) return t.error;
  return textcodec::storeParsedTime(kCodec, target, t.value);
}

// Matches the extern template declaration in jer_codec.hpp, which keeps other sources from making
// this instantiation themselves. Without this line the members they rely on would be missing at
// link time.
template class CodecFamilies<JerCodec>;

}  // namespace tessel
