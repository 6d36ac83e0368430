// XER of the types without components. BOOLEAN and ENUMERATED values are
// empty elements (<true/>, <red/>); INTEGER, REAL, object identifiers and
// times are text trimmed of white space when read; BIT STRING is 0 and 1
// characters and OCTET STRING hex digits, white space between them ignored;
// character strings keep every character, control characters travelling as
// X.680's empty elements (<bel/>). Numbers share their text forms with JER.
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "runtime/base/decimal.hpp"
#include "runtime/model/descriptors.hpp"
#include "runtime/base/format.hpp"
#include "runtime/codec/text.hpp"
#include "runtime/model/tagged.hpp"
#include "runtime/codec/textcodec.hpp"
#include "runtime/model/values.hpp"
#include "runtime/codec/xer/xer_codec.hpp"

namespace tessel {

namespace {

// Goes to the textcodec helpers, which put the codec's name in their messages; errors made in the
// functions below spell out "XerCodec: " themselves.
constexpr const char* kCodec = "XER";

Error badValue(const Value& v, const char* what) { return textcodec::badValue(kCodec, v, what); }
Error badTarget(const Value& v, const char* what) { return textcodec::badTarget(kCodec, v, what); }

// Shared by the signed and unsigned paths of encodeInteger. A failed flush returns before any
// digit is written, so digits never stand without their start tag.
template <class T>
Error writeNumber(XerCodec& c, T n) {
  // The view in text may point into this buffer, so the buffer has to live until write has copied
  // the characters.
  textcodec::NumberBuffer buf;
  const std::string_view text = textcodec::decimal(buf, n);
  if (Error err = c.flushPending()) return err;
  return c.write(text);
}

}  // namespace

// ---------------------------------------------------------------------------
// BOOLEAN and NULL

Error XerCodec::encodeBoolean(const Value& value, const BooleanType&) {
  if (value.kind() != Kind::Bool) return badValue(value, "BOOLEAN");
  // emptyElement first writes the start tag still held back, so true under the type's own name
  // becomes <BOOLEAN><true/></BOOLEAN>.
  return emptyElement(value.AsBool() ? "true" : "false");
}

// Takes three forms: an element inside the current one, plain text, or, in a value list, an
// element whose start tag the caller has already read into startEvent.
Error XerCodec::decodeBoolean(Value& target, const BooleanType&) {
  bool b = false;
  const xml::Event* e = nullptr;
  // With startRead set the value's own start tag is already consumed, and a peek would look past
  // it. e then stays null, so the test below must check startRead before it touches e.
  if (!startRead) {
    if (Error err = reader().skipSpace()) return err;
    if (Error err = reader().peek(e)) return err;
  }
  if (!startRead && e->kind == xml::Kind::Text) {
    // The text form, which some writers use.
    auto t = readTrimmedText();
    // Only the exact lower-case words pass; "TRUE" or "1" is an error.
    if (t.error) return t.error;
    if (t.value != "true" && t.value != "false") return errorf("XerCodec: invalid BOOLEAN value %q", std::string(t.value));
    b = t.value == "true";
  } else {
    // Also taken when the current element is empty: <BOOLEAN/> has an end tag next, and the helper
    // reports that an element is due.
    auto name = readEmptyElementContent();
    if (name.error) return name.error;
    if (name.value != "true" && name.value != "false")
      return errorf("XerCodec: invalid BOOLEAN value element <%s>", name.value);
    b = name.value == "true";
  }
  // The target is touched only after the value has been checked, so invalid input leaves it as it
  // was.
  if (!storeBool(target, b)) return badTarget(target, "a BOOLEAN");
  return {};
}

// Writing nothing leaves the start tag pending, and endElement then closes it as one empty
// element, <NULL/>.
Error XerCodec::encodeNull(const Value&, const NullType&) { return {}; }

// Goes through readText, so a child element is refused there and the end tag stays unread for
// decode to consume.
Error XerCodec::decodeNull(Value& target, const NullType&) {
  auto t = readText();
  if (t.error) return t.error;
  if (!xml::allSpace(t.value)) return Error("XerCodec: a NULL element has content");
  // Only an interface target needs a value to show that a NULL was read; a target of another kind
  // is left unchanged.
  if (target.kind() == Kind::Interface) target.Set(Value::NullValue());
  return {};
}

// ---------------------------------------------------------------------------
// INTEGER and ENUMERATED

Error XerCodec::encodeInteger(const Value& value, const IntegerType&) {
  // Big integers go out through their own decimal conversion, because writeNumber takes only the
  // built-in integer types.
  if (value.IsBig()) {
    if (Error err = flushPending()) return err;
    return write(value.AsBigInt().get_str());
  }
  // Unsigned values keep a path of their own: 18446744073709551615 read as a signed number would
  // come out as -1.
  if (value.kind() == Kind::Uint) return writeNumber(*this, value.AsUint());
  if (value.kind() == Kind::Int) return writeNumber(*this, value.AsInt());
  return badValue(value, "INTEGER");
}

Error XerCodec::decodeInteger(Value& target, const IntegerType& type) {
  const xml::Event* e = nullptr;
  // White space before <one/> would otherwise be peeked as a text event, and the named number
  // would be missed.
  if (Error err = reader().skipSpace()) return err;
  if (Error err = reader().peek(e)) return err;
  // When the type has no named numbers an element is not looked up; it falls through to
  // readTrimmedText, which reports it as unexpected.
  if (e->kind == xml::Kind::Start && !type.NamedNumbers.empty()) {
    // A named number as an empty element (<one/>).
    auto name = readEmptyElementContent();
    if (name.error) return name.error;
    for (const NamedNumber& nn : type.NamedNumbers)
      if (nn.Name == name.value) return storeInteger(target, nn.Number);
    return errorf("XerCodec: invalid INTEGER name <%s>", name.value);
  }
  auto t = readTrimmedText();
  if (t.error) return t.error;
  std::string_view s = t.value;
  // A plus sign is dropped before the digits are parsed: "+5" becomes "5". "+-5" keeps its plus,
  // so it cannot turn into -5, and a lone "+" is kept too, so it is not reported as empty.
  if (s.size() > 1 && s[0] == '+' && s[1] != '-') s.remove_prefix(1);
  // Reached for <INTEGER/> and for an element with nothing but white space, since readText gives
  // an empty view at an end tag.
  if (s.empty()) return Error("XerCodec: empty INTEGER");
  return jer::storeInteger(target, s);
}

Error XerCodec::encodeEnumerated(const Value& value, const EnumeratedType& type) {
  if (value.kind() != Kind::Int && value.kind() != Kind::Uint) return badValue(value, "ENUMERATED");
  const std::int64_t number = value.AsInt();
  // The number must belong to an enumerator of the type, because XER writes the name and has no
  // form for a bare number.
  const NamedNumber* nn = textcodec::enumeratorOf(type, number);
  if (!nn) return errorf("XerCodec: invalid ENUMERATED value %d", number);
  return emptyElement(nn->Name);
}

// Reads the name in the same three forms as decodeBoolean, then resolves it against the type and
// stores it in two attempts.
Error XerCodec::decodeEnumerated(Value& target, const EnumeratedType& type) {
  std::string_view name;
  const xml::Event* e = nullptr;
  // As in decodeBoolean, e is set only when the caller has not read the start tag, and the
  // condition below relies on that order.
  if (!startRead) {
    if (Error err = reader().skipSpace()) return err;
    if (Error err = reader().peek(e)) return err;
  }
  if (!startRead && e->kind == xml::Kind::Text) {
    auto t = readTrimmedText();
    if (t.error) return t.error;
    name = t.value;
  } else {
    auto n = readEmptyElementContent();
    if (n.error) return n.error;
    name = n.value;
  }
  // Filled in by the lookup and handed on to storeEnumerator together with the enumerator found.
  std::int32_t ordinal = 0;
  const NamedNumber* found = textcodec::enumeratorNamed(type, name, ordinal);
  if (!found) return errorf("XerCodec: invalid ENUMERATED name %s", name);
  // This attempt comes first; only a target it does not take goes on to the plain integer store,
  // which needs an Int or Uint target.
  if (textcodec::storeEnumerator(target, *found, ordinal)) return {};
  if (target.kind() != Kind::Int && target.kind() != Kind::Uint) return badTarget(target, "an ENUMERATED");
  return storeInteger(target, found->Number);
}

// ---------------------------------------------------------------------------
// REAL: numbers as JER writes them, the special values as empty elements.

Error XerCodec::encodeReal(const Value& value, const RealType&) {
  // A Decimal is recognised by its named type before the kind is looked at; its infinities have no
  // coefficient and exponent to print, so they leave as elements first.
  if (value.named() == Named::Decimal) {
    const Decimal& d = value.AsDecimal();
    if (d.IsPlusInfinity()) return emptyElement("PLUS-INFINITY");
    if (d.IsMinusInfinity()) return emptyElement("MINUS-INFINITY");
    if (Error err = flushPending()) return err;
    return write(jer::formatDecimalAsScientific(d.Coefficient, d.Exponent));
  }
  if (value.kind() != Kind::Float) return badValue(value, "REAL");
  const double x = value.AsFloat();
  // NaN and the infinities are taken out here, so the formatter below sees finite numbers only.
  // The NaN test also has to precede the sign test, as x > 0 is false for NaN.
  if (std::isnan(x)) return emptyElement("NOT-A-NUMBER");
  if (std::isinf(x)) return emptyElement(x > 0 ? "PLUS-INFINITY" : "MINUS-INFINITY");
  if (Error err = flushPending()) return err;
  return write(jer::formatRealAsScientific(x));
}

// Sorts the input into a RealForm and, for text, the characters themselves, then leaves conversion
// and the choice of target type to storeReal.
Error XerCodec::decodeReal(Value& target, const RealType&) {
  using textcodec::RealForm;
  // Stays Number unless an element or one of the known words says otherwise: "1.5E3" matches none
  // of them and is passed on as text.
  RealForm what = RealForm::Number;
  std::string_view text;
  const xml::Event* e = nullptr;
  if (Error err = reader().skipSpace()) return err;
  if (Error err = reader().peek(e)) return err;
  // For an element, text stays empty and the form alone carries the value; an element name outside
  // the three is an error.
  if (e->kind == xml::Kind::Start) {
    auto name = readEmptyElementContent();
    if (name.error) return name.error;
    if (name.value == "PLUS-INFINITY") what = RealForm::PlusInfinity;
    else if (name.value == "MINUS-INFINITY") what = RealForm::MinusInfinity;
    else if (name.value == "NOT-A-NUMBER") what = RealForm::NaN;
    else return errorf("XerCodec: invalid REAL value element <%s>", name.value);
  } else {
    // The comparisons that follow are exact and mind the case, so "inf" is not taken as infinity
    // here but passed on as the text of a number.
    auto t = readTrimmedText();
    if (t.error) return t.error;
    text = t.value;
    // The texts other writers use for the special values.
    if (text == "INF" || text == "+INF" || text == "Infinity" || text == "POSITIVE_INFINITY")
      what = RealForm::PlusInfinity;
    else if (text == "-INF" || text == "-Infinity" || text == "NEGATIVE_INFINITY")
      what = RealForm::MinusInfinity;
    else if (text == "NaN")
      what = RealForm::NaN;
    else if (text == "-0" || text == "-0.0" || text == "-0E0" || text == "-0.0E0")
      what = RealForm::MinusZero;
    else if (text.empty())
      return Error("XerCodec: empty REAL");
  }
  return textcodec::storeReal(target, what, text, {kCodec, "XerCodec: ", false});
}

// ---------------------------------------------------------------------------
// BIT STRING: every bit, but a type with named bits drops trailing 0 bits
// (the value is a set of named bits, and those bits carry nothing).

Error XerCodec::encodeBitString(const Value& value, const BitStringType& type) {
  if (value.named() != Named::BitString) return badValue(value, "BIT STRING");
  const BitString& bits = value.AsBitString();
  // At most 7 bits of the last octet can be unused, and an empty string has no octet to leave bits
  // unused in. The bit arithmetic below depends on a length that fits the octets.
  if (bits.UnusedBits > 7 || (bits.Bytes.empty() && bits.UnusedBits != 0))
    return errorf("BIT STRING with %d unused bits in %d octets", bits.UnusedBits, bits.Bytes.size());
  std::int64_t n = bits.Length();
  // Walks back from the last bit; bit i is mask 0x80 >> (i % 8) of octet i / 8, the highest bit
  // first. The octet 0xA0 (10100000) shrinks from 8 bits to 3 and is written as 101. The type's
  // least size plays no part here; decodeBitString fills up to it again.
  if (!type.NamedBits.empty())
    while (n > 0 && !(bits.Bytes[static_cast<std::size_t>((n - 1) / 8)] & (0x80 >> ((n - 1) % 8)))) --n;
  // Nothing is flushed for an empty value, so the element is closed as <name/>.
  if (n == 0) return {};
  if (Error err = flushPending()) return err;
  // Each bit becomes one character, so n octets are reserved in one go. The pointer is taken only
  // after that, in case growing the buffer moves its storage.
  auto at = buffer.nextBulkPutIndex(n);
  if (at.error) return at.error;
  std::uint8_t* p = buffer.data() + at.value;
  for (std::int64_t i = 0; i < n; ++i)
    p[i] = (bits.Bytes[static_cast<std::size_t>(i / 8)] & (0x80 >> (i % 8))) ? '1' : '0';
  return {};
}

// Builds the bits in a local BitString from either named elements or 0 and 1 characters, and
// stores it only at the end, so a syntax error leaves the target alone.
Error XerCodec::decodeBitString(Value& target, const BitStringType& type) {
  BitString bits;
  std::int64_t n = 0;
  // Does not grow the octets: both branches must size bits.Bytes from n before the first call.
  auto setBit = [&](std::int64_t i) { bits.Bytes[static_cast<std::size_t>(i / 8)] |= static_cast<std::uint8_t>(0x80 >> (i % 8)); };
  const xml::Event* e = nullptr;
  if (Error err = reader().skipSpace()) return err;
  if (Error err = reader().peek(e)) return err;
  // For a type without named bits an element goes to readText below, which refuses it.
  if (e->kind == xml::Kind::Start && !type.NamedBits.empty()) {
    // The named bits that are set, as empty elements (<read/><write/>).
    std::vector<std::int64_t> set;
    for (;;) {
      auto child = nextChild();
      if (child.error) return child.error;
      // The end tag of the bit string itself is next; nextChild leaves it unread, and decode
      // consumes it.
      if (!child.value) break;
      const NamedNumber* found = nullptr;
      for (const NamedNumber& nn : type.NamedBits)
        if (nn.Name == child.value->name) found = &nn;
      // The upper limit bounds the allocation: the highest accepted number, 65535, gives 65536
      // bits or 8192 octets.
      if (!found || found->Number < 0 || found->Number > 0xFFFF)
        return errorf("XerCodec: no named bit <%s>", child.value->name);
      // A named bit element has to be empty; this consumes its end tag so that the loop can go on
      // to the next one.
      if (Error err = endOfElement()) return err;
      set.push_back(found->Number);
      // The length follows the highest bit named, whatever the order of the elements. Bits 0 and 3
      // give n = 4, one octet 0x90 and 4 unused bits; a bit named twice changes nothing.
      n = std::max(n, found->Number + 1);
    }
    bits.Bytes.assign(static_cast<std::size_t>((n + 7) / 8), 0);
    for (std::int64_t i : set) setBit(i);
  } else {
    auto t = readText();
    if (t.error) return t.error;
    // A first pass counts the characters that are not white space, so the octets can be allocated
    // before any bit is set. "1011 0" gives n = 5 and the octet 0xB0.
    for (char c : t.value)
      if (!xml::isSpace(c)) ++n;
    bits.Bytes.assign(static_cast<std::size_t>((n + 7) / 8), 0);
    std::int64_t i = 0;
    for (char c : t.value) {
      if (xml::isSpace(c)) continue;
      // Characters other than 0 and 1 were counted in the first pass and are refused here.
      if (c == '1') setBit(i);
      else if (c != '0') return Error("XerCodec: invalid BIT STRING character");
      ++i;
    }
  }
  // Trailing 0 bits a type with named bits left out come back up to its
  // least size.
  if (!type.NamedBits.empty() && type.Lmin && n < *type.Lmin && *type.Lmin <= 0xFFFFFF) {
    // The added bits read as 0 without further work: new octets are zeroed, and the spare bits of
    // the old last octet were never set. With 3 bits read and a least size of 8, n becomes 8 in
    // the same octet.
    n = *type.Lmin;
    bits.Bytes.resize(static_cast<std::size_t>((n + 7) / 8), 0);
  }
  // The outer % 8 turns 8 into 0 when the last octet is full: 16 bits leave 0 unused, 13 bits
  // leave 3.
  bits.UnusedBits = static_cast<std::uint8_t>((8 - n % 8) % 8);
  if (!storeBits(target, std::move(bits))) return badTarget(target, "a BIT STRING");
  return {};
}

// ---------------------------------------------------------------------------
// OCTET STRING

Error XerCodec::encodeOctetString(const Value& value, const OctetStringType&) {
  if (value.named() == Named::OctetString) return writeHex(value.AsBytes().data(), value.AsBytes().size());
  // Octets held in another shape are gathered into a local copy, which has to outlive the call to
  // writeHex.
  if (isOctets(value)) {
    const OctetString o = getRawData(value, 0).value_or(OctetString{});
    return writeHex(o.data(), o.size());
  }
  return badValue(value, "OCTET STRING");
}

Error XerCodec::decodeOctetString(Value& target, const OctetStringType&) {
  // The text is not trimmed here, since parseHex deals with white space anywhere in it; an empty
  // element arrives as an empty view.
  auto t = readText();
  if (t.error) return t.error;
  auto octets = jer::parseHex(t.value);
  if (octets.error) return octets.error;
  return jer::storeOctets(target, std::move(octets.value));
}

// ---------------------------------------------------------------------------
// OBJECT IDENTIFIER and RELATIVE-OID: arcs in decimal joined by ".".

Error XerCodec::encodeObjectId(const Value& value, const Descriptor& type) {
  // The two classes share this code, and the class decides only the wording of the error.
  const char* what = type.Class() == TypeClass::RelativeOid ? "RELATIVE-OID" : "OBJECT IDENTIFIER";
  if (value.named() != Named::ObjectId) return badValue(value, what);
  std::string text;
  textcodec::appendArcs(text, value, '.');
  if (Error err = flushPending()) return err;
  return write(text);
}

Error XerCodec::decodeObjectId(Value& target, const Descriptor& type) {
  const char* what = type.Class() == TypeClass::RelativeOid ? "a RELATIVE-OID" : "an OBJECT IDENTIFIER";
  auto t = readText();
  if (t.error) return t.error;
  std::vector<std::uint64_t> arcs;
  std::vector<BigInt> wide;
  // Parsing comes before the check of the target, so malformed text is reported first even when
  // the target is unsuitable too.
  if (Error err = jer::parseOid(t.value, arcs, wide)) return err;
  // storeArcs gives no result that is looked at here, so an unsuitable target has to be turned
  // away before the call.
  if (target.named() != Named::ObjectId && target.kind() != Kind::Interface) return badTarget(target, what);
  textcodec::storeArcs(target, std::move(arcs), std::move(wide));
  return {};
}

// ---------------------------------------------------------------------------
// Character strings: every character kept, control characters as elements.

Error XerCodec::encodeString(const Value& value, const Descriptor& type) {
  if (value.kind() != Kind::String) return badValue(value, type.ClassName());
  // Goes through charData rather than write, because the text may hold markup or control
  // characters that need escaping.
  return charData(value.Str());
}

// Runs its own event loop instead of using readText, because text and control character elements
// may alternate: a<bel/>b arrives as text, start, end, text and gives three characters.
Error XerCodec::decodeString(Value& target, const Descriptor&) {
  std::string* s = nullptr;
  if (target.kind() == Kind::Interface)
    s = &target.Set(Value::Text(std::string())).Str();
  else if (target.kind() == Kind::String)
    s = &target.Str();
  else
    return badTarget(target, "a character string");
  // The loop only appends, so a reused target must lose its old text first. After an error the
  // target holds what was read up to that point.
  s->clear();
  xml::Reader& r = reader();
  for (;;) {
    const xml::Event* e = nullptr;
    if (Error err = r.peek(e)) return err;
    // Seen by peek and left unread, as decode consumes the end tag; for an empty element this is
    // the first event and the string stays empty.
    if (e->kind == xml::Kind::End) return {};
    if (e->kind == xml::Kind::Eof) return r.fail("unexpected end of XML document", e->begin);
    xml::Event ev;
    if (Error err = r.next(ev)) return err;
    if (ev.kind == xml::Kind::Text) {
      // A document is UTF-8 of XML characters: text that is not is refused,
      // never passed on.
      const auto* p = reinterpret_cast<const unsigned char*>(ev.text.data());
      const std::size_t n = ev.text.size();
      for (std::size_t i = 0; i < n;) {
        // ASCII octets are stepped over one at a time; anything higher must begin a complete
        // sequence within this text event.
        if (p[i] < 0x80) {
          ++i;
          continue;
        }
        const std::size_t k = jer::utf8SequenceLength(p + i, n - i);
        if (!k) return r.fail("invalid UTF-8", ev.begin);
        // The two code points are the octets EF BF BE and EF BF BF, valid as UTF-8 but outside
        // XML's character range.
        if (k == 3 && p[i] == 0xEF && p[i + 1] == 0xBF && p[i + 2] >= 0xBE)
          return r.fail("U+FFFE and U+FFFF are not XML characters", ev.begin);
        i += k;
      }
      s->append(ev.text);
      continue;
    }
    const int c = xml::controlCharacter(ev.name);
    // A negative result means the name is not that of a control character; <bel/> gives 7.
    if (c < 0) return errorf("XerCodec: element <%s> in a character string at XML offset %d", ev.name, ev.begin);
    xml::Event end;
    // The end tag must follow at once: white space is not skipped, so <bel> </bel> is an error.
    if (Error err = r.next(end)) return err;
    if (end.kind != xml::Kind::End) return r.fail("a control character element has content", end.begin);
    *s += static_cast<char>(c);
  }
}

// ---------------------------------------------------------------------------
// UTCTime and GeneralizedTime

Error XerCodec::encodeTime(const Value& value, const Descriptor& type) {
  auto text = textcodec::timeText(kCodec, value, type);
  if (text.error) return text.error;
  return charData(text.value);
}

Error XerCodec::decodeTime(Value& target, const Descriptor& type) {
  // Trimming comes first, so white space around the time never reaches parseTime, which also gets
  // the type to tell the two time classes apart.
  auto t = readTrimmedText();
  if (t.error) return t.error;
  auto v = parseTime(t.value, type);
  if (v.error) return v.error;
  return textcodec::storeParsedTime(kCodec, target, v.value);
}

// The extern template declaration in the header keeps other units from instantiating these
// members, so without this line their symbols would be undefined at link time.
template class CodecFamilies<XerCodec>;

}  // namespace tessel
