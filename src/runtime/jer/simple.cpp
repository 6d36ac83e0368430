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

#include "runtime/decimal.hpp"
#include "runtime/descriptors.hpp"
#include "runtime/format.hpp"
#include "runtime/jer/jer_codec.hpp"
#include "runtime/jer/text.hpp"
#include "runtime/values.hpp"

namespace tessel {

namespace {

// Returned by the encoders when no branch takes the value's kind or named shape. Each of them
// finds this out before its first write, so the output holds nothing of the refused value.
Error badValue(const Value& v, const char* what) {
  return errorf("JER codec cannot encode a value of shape %s as %s", v.TypeName(), what);
}
// The decoders' counterpart. It is reached only after the JSON itself has been accepted, so a
// malformed text is reported ahead of an unsuitable target, and the target is still as it was.
Error badTarget(const Value& v, const char* what) {
  return errorf("JER codec cannot decode %s into a value of shape %s", what, v.TypeName());
}

// T is a 64-bit integer type here. The longest texts, "-9223372036854775808" and
// "18446744073709551615", have 20 characters, so 24 always suffice and the error code of to_chars
// needs no test. No terminator is written; the length comes from r.ptr.
template <class T>
Error writeNumber(JerCodec& c, T n) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, n);
  return c.write(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

}  // namespace

// ---------------------------------------------------------------------------
// BOOLEAN and NULL

Error JerCodec::encodeBoolean(const Value& value, const BooleanType&) {
  if (value.kind() != Kind::Bool) return badValue(value, "BOOLEAN");
  return value.AsBool() ? write("true") : write("false");
}

// An Interface target receives a new Bool value, while a Bool target is set in place; no other
// kind is converted.
Error JerCodec::decodeBoolean(Value& target, const BooleanType&) {
  if (current->type != json::Type::True && current->type != json::Type::False)
    return Error("Expected JSON boolean");
  const bool b = current->type == json::Type::True;
  if (target.kind() == Kind::Interface)
    target.Set(Value::Bool(b));
  else if (target.kind() == Kind::Bool)
    target.SetBool(b);
  else
    return badTarget(target, "a BOOLEAN");
  return {};
}

Error JerCodec::encodeNull(const Value&, const NullType&) { return write("null"); }

Error JerCodec::decodeNull(Value& target, const NullType&) {
  if (current->type != json::Type::Null) return Error("Expected JSON null");
  // Only an Interface needs to be told that it holds NULL. Any other target is accepted and left
  // unchanged, since the literal carries no further information.
  if (target.kind() == Kind::Interface) target.Set(Value::NullValue());
  return {};
}

// ---------------------------------------------------------------------------
// INTEGER and ENUMERATED

Error JerCodec::encodeInteger(const Value& value, const IntegerType&) {
  // Asked first, so that a big integer is written from its own decimal digits and never passes
  // through the 64-bit accessors below.
  if (value.IsBig()) return write(value.AsBigInt().get_str());
  if (value.kind() == Kind::Uint) return writeNumber(*this, value.AsUint());
  if (value.kind() == Kind::Int) return writeNumber(*this, value.AsInt());
  return badValue(value, "INTEGER");
}

Error JerCodec::decodeInteger(Value& target, const IntegerType&) {
  auto node = require(json::Type::Number, "Expected JSON number");
  if (node.error) return node.error;
  // The digits are handed on as text, not as a double, which would lose precision:
  // 9007199254740993 (2^53 + 1) would come out as 9007199254740992.
  return jer::storeInteger(target, node.value->text);
}

namespace {

// Searches the root list before the extension list and returns the first match. The pointer refers
// into the type's own list, so it must not outlive the type or a change to that list.
const NamedNumber* enumeratorOf(const EnumeratedType& type, std::int64_t number) {
  for (const auto* list : {&type.RootEnumeration, &type.ExtensionEnumeration})
    for (const NamedNumber& nn : *list)
      if (nn.Number == number) return &nn;
  return nullptr;
}

}  // namespace

Error JerCodec::encodeEnumerated(const Value& value, const EnumeratedType& type) {
  if (value.kind() != Kind::Int && value.kind() != Kind::Uint) return badValue(value, "ENUMERATED");
  const std::int64_t number = value.AsInt();
  const NamedNumber* nn = enumeratorOf(type, number);
  // JER carries the identifier and not the number, so a number without a name cannot be written,
  // whether or not the type has extensions.
  if (!nn) return errorf("Invalid ENUMERATED value: %d", number);
  return writeQuoted(nn->Name);
}

Error JerCodec::decodeEnumerated(Value& target, const EnumeratedType& type) {
  auto node = require(json::Type::String, "Expected JSON string");
  if (node.error) return node.error;
  const std::string_view name = node.value->text;
  // Counts positions through both lists as one sequence, root first. With root names a, b, c and
  // the extension d, the name d is reached after three increments and gets ordinal 3.
  std::int32_t ordinal = 0;
  const NamedNumber* found = nullptr;
  for (const auto* list : {&type.RootEnumeration, &type.ExtensionEnumeration}) {
    for (const NamedNumber& nn : *list) {
      if (nn.Name == name) {
        found = &nn;
        break;
      }
      ++ordinal;
    }
    // The inner break leaves only one list. Without this second one the extension list would still
    // be walked and the ordinal would keep growing: b above, found at 1, would end at 2.
    if (found) break;
  }
  if (!found) return errorf("Invalid ENUMERATED name: %s", name);
  // The named test stands before the plain integer kinds so that an Enumerated target gets its
  // ordinal as well as its number. A plain integer target keeps the number alone.
  if (target.kind() == Kind::Interface) {
    target.Set(Value::Enum(found->Number, ordinal));
  } else if (target.named() == Named::Enumerated) {
    target.SetEnum(found->Number, ordinal);
  } else if (target.kind() == Kind::Int || target.kind() == Kind::Uint) {
    // The number is turned back into text so that it takes the same path into the target as a
    // decoded INTEGER, with the same handling of width and sign.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, found->Number);
    return jer::storeInteger(target, std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
  } else {
    return badTarget(target, "an ENUMERATED");
  }
  return {};
}

// ---------------------------------------------------------------------------
// REAL

Error JerCodec::encodeReal(const Value& value, const RealType&) {
  // Decimals are settled before the float branch, so their coefficient and exponent reach the text
  // without passing through a double. They have no branch for NaN or negative zero, which only
  // floats can produce here.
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
  // -0.0 compares equal to 0, so only the sign bit tells the two apart. Positive zero goes on to
  // the number formatter.
  if (x == 0 && std::signbit(x)) return write("\"-0\"");
  return write(jer::formatRealAsScientific(x));
}

Error JerCodec::decodeReal(Value& target, const RealType&) {
  // The special values travel as strings; every other value as a number.
  enum { Number, PlusInf, MinusInf, NaN, MinusZero } what = Number;
  // The four strings are matched exactly, case included. A number in quotes, such as "1.5", is
  // refused, and so is "+INF".
  if (current->type == json::Type::String) {
    const std::string_view s = current->text;
    if (s == "INF") what = PlusInf;
    else if (s == "-INF") what = MinusInf;
    else if (s == "NaN") what = NaN;
    else if (s == "-0") what = MinusZero;
    else return errorf("Invalid REAL value: %s", s);
  } else if (current->type != json::Type::Number) {
    return Error("Expected JSON number or string");
  }
  // Handled apart from the floats so that a text like 0.1, which no double holds exactly, reaches
  // the decimal parser unchanged.
  if (target.named() == Named::Decimal) {
    switch (what) {
      case PlusInf: target.AsDecimal() = Decimal::PlusInfinity(); return {};
      case MinusInf: target.AsDecimal() = Decimal::MinusInfinity(); return {};
      case NaN: return Error("a decimal REAL cannot hold NaN");
      case MinusZero: target.AsDecimal() = Decimal{}; return {};  // decimals have one zero
      case Number: break;
    }
    // A decimal keeps every digit it is given: their number is bounded.
    if (current->text.size() > jer::kMaxIntegerDigits)
      return errorf("decimal REAL of %d characters is longer than %d", current->text.size(), jer::kMaxIntegerDigits);
    // At most kMaxIntegerDigits characters arrive here, with sign, point and exponent counted in.
    // The target is assigned only once parsing has succeeded, so a failure leaves its old value.
    auto d = parseDecimal(current->text);
    if (d.error) return d.error;
    target.AsDecimal() = std::move(d.value);
    return {};
  }
  double x = 0;
  switch (what) {
    case PlusInf: x = std::numeric_limits<double>::infinity(); break;
    case MinusInf: x = -std::numeric_limits<double>::infinity(); break;
    case NaN: x = std::numeric_limits<double>::quiet_NaN(); break;
    case MinusZero: x = -0.0; break;
    case Number: {
      auto r = jer::parseFloat(current->text);
      if (r.error) return r.error;
      x = r.value;
    }
  }
  if (target.kind() == Kind::Interface) {
    target.Set(Value::Float(x));
    return {};
  }
  if (target.kind() != Kind::Float) return badTarget(target, "a REAL");
  // Catches finite numbers that would turn into infinity when narrowed: 1e39 fits a double but
  // exceeds the largest 32-bit float, about 3.4e38. An infinity that was itself decoded passes,
  // because isfinite is false for it. Mere loss of digits is not an error.
  if (target.shape()->bits == 32 && std::isfinite(x) &&
      std::isinf(static_cast<float>(x)))
    return errorf("REAL %s is out of the range of a 32-bit float", current->text);
  target.SetFloat(x);
  return {};
}

// ---------------------------------------------------------------------------
// BIT STRING

namespace {

// Decides between the two JSON forms, a bare hex string or an object with "value" and "length".
// Encoder and decoder must both ask it, or one would not read what the other writes. An extensible
// size does not count as fixed, since a value may then have another length.
bool fixedSize(const BitStringType& type) {
  return type.Lmin && type.Lmax && *type.Lmin == *type.Lmax && !type.Extensible;
}

}  // namespace

Error JerCodec::encodeBitString(const Value& value, const BitStringType& type) {
  if (value.named() != Named::BitString) return badValue(value, "BIT STRING");
  const BitString& bits = value.AsBitString();
  // Also guards the mask lookup below: with at most 7 unused bits the index 8 - UnusedBits stays
  // at 1 or more. An empty string has no octet that could hold unused bits.
  if (bits.UnusedBits > 7 || (bits.Bytes.empty() && bits.UnusedBits != 0))
    return errorf("BIT STRING with %d unused bits in %d octets", bits.UnusedBits, bits.Bytes.size());
  const std::int64_t n = bits.Length();
  const bool fixed = fixedSize(type);
  if (fixed && n != *type.Lmin)
    return errorf("BIT STRING of %d bits for a type of fixed size %d", n, *type.Lmin);
  // The hex of the bits, the unused bits of the last octet written as zero.
  auto hex = [&]() -> Error {
    const std::size_t k = bits.Bytes.size();
    if (Error err = writeChar('"')) return err;
    if (k > 1)
      if (Error err = writeHex(bits.Bytes.data(), k - 1, false)) return err;
    if (k > 0) {
      // The octets 0x12 0x34 with 4 unused bits make 12 bits. The last octet is masked to its
      // upper 4 bits, giving 0x30, and the text is "1230". The value itself is not changed, as the
      // mask works on a copy.
      const std::uint8_t last = bits.Bytes[k - 1] & SECOND_MASK[8 - bits.UnusedBits];
      if (Error err = writeHex(&last, 1, false)) return err;
    }
    return writeChar('"');
  };
  if (fixed) return hex();
  // Without a fixed size the hex alone would be ambiguous: "1230" could stand for 12 bits or for
  // 16. The length member, 12 in that example, settles it.
  if (Error err = beginObject()) return err;
  if (Error err = writeMemberName("value", true)) return err;
  if (Error err = hex()) return err;
  if (Error err = writeMemberName("length", false)) return err;
  if (Error err = writeNumber(*this, n)) return err;
  return endObject(false);
}

Error JerCodec::decodeBitString(Value& target, const BitStringType& type) {
  std::string_view hex;
  std::int64_t n = 0;
  if (fixedSize(type)) {
    auto node = require(json::Type::String, "Expected JSON string");
    if (node.error) return node.error;
    hex = node.value->text;
    // The bare string says nothing about its number of bits, so the count comes from the type.
    // fixedSize has already established that Lmin is present.
    n = *type.Lmin;
  } else {
    auto node = require(json::Type::Object, "Expected JSON object");
    if (node.error) return node.error;
    // Both members are looked up by name, so their order in the object does not matter. Each must
    // be present before either one's JSON type is examined.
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
  // Parsed into a local value first, so neither bad hex nor a bad length disturbs the target.
  auto bits = jer::parseBitString(hex, n);
  if (bits.error) return bits.error;
  if (target.named() == Named::BitString)
    target.AsBitString() = std::move(bits.value);
  else if (target.kind() == Kind::Interface)
    target.Set(Value::Bits(std::move(bits.value)));
  else
    return badTarget(target, "a BIT STRING");
  return {};
}

// ---------------------------------------------------------------------------
// OCTET STRING

Result<OctetString> JerCodec::decodeHexString() {
  // Shared by OCTET STRING, open types without a known actual type, and CONTAINING values kept as
  // octets, so all of them accept the same hex.
  auto node = require(json::Type::String, "Expected JSON string");
  if (node.error) return {{}, node.error};
  return jer::parseHex(node.value->text);
}

Error JerCodec::encodeOctetString(const Value& value, const OctetStringType&) {
  if (value.named() == Named::OctetString) return encodeOctets(value.AsBytes());
  // Other shapes that hold octets are read through their raw data. If there is none, the value is
  // encoded as an empty octet string.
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

namespace {

Error encodeArcs(JerCodec& c, const Value& value, const char* what) {
  if (value.named() != Named::ObjectId) return badValue(value, what);
  // Arcs beyond 64 bits are kept as big integers, for example the UUID arc under 2.25, and need
  // their own loop because to_chars cannot take them.
  if (value.HasWideArcs()) {
    std::string text = "\"";
    for (const BigInt& a : value.BigArcs()) {
      // The text starts with the opening quote, so a size of 1 means that no arc has been added
      // yet and no point is due.
      if (text.size() > 1) text += '.';
      text += a.get_str();
    }
    return c.write(text + '"');
  }
  std::string text;
  // Two quotes and a guess of four characters per arc, point included. For 1.2.840.113549 that is
  // 18, enough for the 16 needed; longer arcs merely make the string grow.
  text.reserve(2 + 4 * value.Arcs().size());
  text += '"';
  char buf[24];
  for (std::size_t i = 0; i < value.Arcs().size(); ++i) {
    if (i) text += '.';
    auto r = std::to_chars(buf, buf + sizeof buf, value.Arcs()[i]);
    text.append(buf, r.ptr);
  }
  text += '"';
  // Digits, points and the quotes added above need no escaping, so the text goes out through write
  // and not writeQuoted.
  return c.write(text);
}

Error decodeArcs(JerCodec& c, Value& target, const char* what) {
  auto node = c.require(json::Type::String, "Expected JSON string");
  if (node.error) return node.error;
  std::vector<std::uint64_t> arcs;
  std::vector<BigInt> wide;
  if (Error err = jer::parseOid(node.value->text, arcs, wide)) return err;
  if (target.named() != Named::ObjectId && target.kind() != Kind::Interface) return badTarget(target, what);
  // An Interface is first given an empty ObjectId value, and the arcs are then stored in that new
  // value through the returned reference. RELATIVE-OID uses the same shape, so the decoded value
  // does not show which of the two types it came from.
  Value& oid = target.kind() == Kind::Interface ? target.Set(Value(shapes::ObjectId())) : target;
  // One list alone is stored: if any entry is in wide, it must hold the whole identifier, because
  // arcs is then ignored.
  if (wide.empty())
    oid.SetArcs(std::move(arcs));
  else
    oid.SetBigArcs(std::move(wide));  // arcs beyond 64 bits kept exactly
  return {};
}

}  // namespace

Error JerCodec::encodeObjectIdentifier(const Value& value, const ObjectIdentifierType&) {
  return encodeArcs(*this, value, "OBJECT IDENTIFIER");
}
Error JerCodec::decodeObjectIdentifier(Value& target, const ObjectIdentifierType&) {
  return decodeArcs(*this, target, "an OBJECT IDENTIFIER");
}
Error JerCodec::encodeRelativeOid(const Value& value, const RelativeOidType&) {
  return encodeArcs(*this, value, "RELATIVE-OID");
}
Error JerCodec::decodeRelativeOid(Value& target, const RelativeOidType&) {
  return decodeArcs(*this, target, "a RELATIVE-OID");
}

// ---------------------------------------------------------------------------
// Character strings: the text as a JSON string.

Error JerCodec::encodeText(const Value& value, const AsnType& type) {
  // The type serves only to name itself in the error; the text is written alike for every
  // character string type.
  if (value.kind() != Kind::String) return badValue(value, type.ClassName());
  return writeQuoted(value.Str());
}

Error JerCodec::decodeText(Value& target) {
  // The node's text is copied into the target in both branches, so the decoded string does not
  // depend on the parsed document.
  auto node = require(json::Type::String, "Expected JSON string");
  if (node.error) return node.error;
  if (target.kind() == Kind::Interface)
    target.Set(Value::Text(std::string(node.value->text)));
  else if (target.kind() == Kind::String)
    target.Str().assign(node.value->text);
  else
    return badTarget(target, "a character string");
  return {};
}

// Defines the encode and decode methods of one string type, both forwarding to the shared text
// functions. Only the encoder passes its type on, for the error message.
#define TESSEL_JER_STRING(Short, Cls)                                  \
  Error JerCodec::encode##Short(const Value& value, const Cls& type) { \
    return encodeText(value, type);                                    \
  }                                                                    \
  Error JerCodec::decode##Short(Value& target, const Cls&) { return decodeText(target); }
TESSEL_JER_STRING(NumericString, NumericStringType)
TESSEL_JER_STRING(PrintableString, PrintableStringType)
TESSEL_JER_STRING(VisibleString, VisibleStringType)
TESSEL_JER_STRING(IA5String, IA5StringType)
TESSEL_JER_STRING(TeletexString, TeletexStringType)
TESSEL_JER_STRING(VideotexString, VideotexStringType)
TESSEL_JER_STRING(GraphicString, GraphicStringType)
TESSEL_JER_STRING(GeneralString, GeneralStringType)
TESSEL_JER_STRING(UniversalString, UniversalStringType)
TESSEL_JER_STRING(BMPString, BMPStringType)
TESSEL_JER_STRING(UTF8String, UTF8StringType)
TESSEL_JER_STRING(CharacterString, CharacterStringType)
TESSEL_JER_STRING(ObjectDescriptor, ObjectDescriptorType)
#undef TESSEL_JER_STRING

// ---------------------------------------------------------------------------
// UTCTime and GeneralizedTime: their texts as strings.

namespace {

// The format argument turns the time into text and may fail. Its error is returned before anything
// is written, so no half-finished string is left in the output.
template <class Format>
Error encodeTime(JerCodec& c, const Value& value, const char* what, Format format) {
  if (value.named() != Named::Time) return badValue(value, what);
  auto text = format(value.AsTime());
  if (text.error) return text.error;
  return c.writeQuoted(text.value);
}

// The parse argument decides which time syntax is accepted. The target is touched only after it
// succeeds.
template <class Parse>
Error decodeTime(JerCodec& c, Value& target, Parse parse) {
  auto node = c.require(json::Type::String, "Expected JSON string");
  if (node.error) return node.error;
  auto t = parse(node.value->text);
  if (t.error) return t.error;
  if (target.named() == Named::Time)
    target.AsTime() = t.value;
  else if (target.kind() == Kind::Interface)
    target.Set(Value::OfTime(t.value));
  else
    return badTarget(target, "a time");
  return {};
}

}  // namespace

// UTCTime and GeneralizedTime share the value shape Time and differ here only in the converter
// passed along. The type given to the call therefore chooses the text form, not the value.
Error JerCodec::encodeUTCTime(const Value& value, const UTCTimeType&) {
  return encodeTime(*this, value, "UTCTime", UTCTimeType::encodeUTCTime);
}
Error JerCodec::decodeUTCTime(Value& target, const UTCTimeType&) {
  return decodeTime(*this, target, UTCTimeType::decodeUTCTime);
}
Error JerCodec::encodeGeneralizedTime(const Value& value, const GeneralizedTimeType&) {
  return encodeTime(*this, value, "GeneralizedTime", GeneralizedTimeType::encodeGeneralizedTime);
}
Error JerCodec::decodeGeneralizedTime(Value& target, const GeneralizedTimeType&) {
  return decodeTime(*this, target, GeneralizedTimeType::decodeGeneralizedTime);
}

}  // namespace tessel
