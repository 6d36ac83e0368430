#include "fuzz/harness.hpp"

#include <exception>

#include "fuzz/schemas.hpp"
#include "runtime/dispatch/dispatch.hpp"
#include "runtime/model/shapes.hpp"

namespace tessel::fuzz {

bool lenientDecodeStrictEncode(const Error& e) {
  // Matched on the encoders' own messages (the text of the innermost cause).
  static const char* const kinds[] = {
      "out of range",
      "is not in the permitted alphabet",
      // Object identifier contents decode to any list of arcs (empty
      // contents to none); only a valid identifier encodes.
      "object identifier ",
      // Octets of a character string that are not UTF-8 decode under BER
      // (contents are kept as they are) but do not encode as characters.
      "invalid UTF-8",
      // A CHOICE whose extension alternative this type does not know
      // decodes as unset (its open type is skipped), and an unset CHOICE
      // has no alternative to encode.
      "Missing component value",
      // An ENUMERATED number that an extensible type does not know decodes
      // under BER as that number (a value from a later version of the
      // type); PER writes the enumerator's position, which such a number
      // does not have.
      "Ordinal() method is not found",
      // JER writes the enumerator's identifier, which such a number does
      // not have either.
      "Invalid ENUMERATED value",
      "invalid ENUMERATED value",  // XER's wording of the same
      // XML has no form for the non-characters U+FFFE and U+FFFF, which
      // other rules carry in a string.
      "cannot be written in XML",
      // A time decoded with its UTC offset may lie, in UTC, outside the
      // years its type can hold; CER and DER write times in UTC.
      "cannot hold the year",
      // A local GeneralizedTime (no Z, no offset) decodes under every rule
      // but names no instant in UTC, which CER and DER write.
      "has no CER or DER form",
  };
  const std::string m = e.Message();
  for (const char* k : kinds)
    if (m.find(k) != std::string::npos) return true;
  return false;
}

void roundTrip(const std::uint8_t* data, std::size_t size, const std::vector<std::uint8_t>& codes) {
  if (size < 1) return;
  const Pick p = pick(data[0], codes);
  const AsnType& type = *p.target->type;
  auto [first, err] = decode(data + 1, size - 1, p.code, type);
  if (err) return;
  auto [once, e1] = encode(first.value, p.code, type);
  if (e1) {
    if (lenientDecodeStrictEncode(e1)) return;
    fail("a decoded value does not encode", p.target->name, p.code, e1.Message());
  }
  auto [second, e2] = decode(once.data(), once.size(), p.code, type);
  if (e2) fail("an encoding does not decode", p.target->name, p.code, e2.Message());
  auto [twice, e3] = encode(second.value, p.code, type);
  if (e3) fail("a re-decoded value does not encode", p.target->name, p.code, e3.Message());
  if (twice != once) fail("decode and encode disagree", p.target->name, p.code);
}

namespace {

struct Outcome {
  std::string error;
  std::int64_t position = 0;
  OwnedValue value;
};

// One quiet decode of the octets: the quick coder first, or the full codec
// alone.
Outcome decodeBoth(const std::uint8_t* data, std::size_t size, std::uint8_t code, const AsnType& type, bool full) {
  Outcome o;
  auto [made, verr] = newValueOf(type);
  auto [buf, werr] = WrapBuffer(data, size, code);
  if (verr || werr) return o;
  o.value = OwnedValue::InArena(std::shared_ptr<Shapes>(std::move(made.shapes)), made.value.shape());
  Error e = DecodeValue(*buf, o.value.value, type, CodingOptions{.quick = !full});
  o.error = e ? e.Message() : "";
  o.position = buf->AbsPosition();
  return o;
}

// One quiet encoding, as its octets and error in text.
std::string encodeBoth(const Value& value, std::uint8_t code, const AsnType& type, bool full) {
  auto [buf, aerr] = AllocateBuffer(0, code);
  if (aerr) return aerr.Message();
  Error e = EncodeValue(*buf, value, type, CodingOptions{.quick = !full});
  std::string out;
  for (std::uint8_t o : buf->Array()) out += std::to_string(o) + " ";
  return out + (e ? e.Message() : "");
}

}  // namespace

void sameAsFullCodec(const std::uint8_t* data, std::size_t size, const std::vector<std::uint8_t>& codes) {
  if (size < 1) return;
  const Pick p = pick(data[0], codes);
  const AsnType& type = *p.target->type;
  const Outcome quick = decodeBoth(data + 1, size - 1, p.code, type, false);
  const Outcome full = decodeBoth(data + 1, size - 1, p.code, type, true);
  // The dynamic values of the fuzzed types always fit: a call that reports
  // a value of the wrong shape met an exception inside the codec.
  if (full.error == "a value of shape " + full.value.value.TypeName() + " does not fit type " + type.ClassName())
    fail("the full codec threw", p.target->name, p.code);
  if (quick.error != full.error || quick.position != full.position)
    fail("the quick coder and the full codec disagree", p.target->name, p.code, quick.error + " | " + full.error);
  // A REAL NOT-A-NUMBER equals no value, itself included: values that
  // compare unequal must at least encode alike.
  const std::string once = encodeBoth(quick.value.value, p.code, type, false);
  if (!(quick.value.value == full.value.value) && once != encodeBoth(full.value.value, p.code, type, true))
    fail("the quick decoder and the full codec disagree on the value", p.target->name, p.code, once);
  if (!quick.error.empty()) return;
  if (once != encodeBoth(quick.value.value, p.code, type, true))
    fail("the quick encoder and the full codec disagree", p.target->name, p.code, once);
}

}  // namespace tessel::fuzz
