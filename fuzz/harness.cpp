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

Outcome decodeOutcome(const std::uint8_t* data, std::size_t size, std::uint8_t code, const AsnType& type,
                      const CodingOptions& options, bool verbose) {
  Outcome o;
  auto [made, verr] = newValueOf(type);
  auto [buf, werr] = WrapBuffer(data, size, code);
  if (verr || werr) return o;
  o.value = OwnedValue::InArena(std::shared_ptr<Shapes>(std::move(made.shapes)), made.value.shape());
  buf->SetVerbose(verbose);
  Error e = DecodeValue(*buf, o.value.value, type, options);
  o.error = e ? e.Message() : "";
  o.position = buf->AbsPosition();
  if (verbose) o.reaper = buf->Reaper();
  return o;
}

std::string encodingText(const Value& value, std::uint8_t code, const AsnType& type, const CodingOptions& options) {
  auto [buf, aerr] = AllocateBuffer(0, code);
  if (aerr) return aerr.Message();
  Error e = EncodeValue(*buf, value, type, options);
  std::string out;
  for (std::uint8_t o : buf->Array()) out += std::to_string(o) + " ";
  return out + (e ? e.Message() : "");
}

std::string difference(const Outcome& a, const Outcome& b, std::uint8_t code, const AsnType& type) {
  if (a.error != b.error || a.position != b.position)
    return a.error + " at " + std::to_string(a.position) + " | " + b.error + " at " + std::to_string(b.position);
  if (a.value.value == b.value.value) return "";
  const std::string one = encodingText(a.value.value, code, type, {});
  const std::string other = encodingText(b.value.value, code, type, {});
  return one == other ? "" : "values " + one + " | " + other;
}

void sameAsFullCodec(const std::uint8_t* data, std::size_t size, const std::vector<std::uint8_t>& codes) {
  if (size < 1) return;
  const Pick p = pick(data[0], codes);
  const AsnType& type = *p.target->type;
  const Outcome quick = decodeOutcome(data + 1, size - 1, p.code, type, CodingOptions{.quick = true});
  const Outcome full = decodeOutcome(data + 1, size - 1, p.code, type, CodingOptions{.quick = false});
  // The dynamic values of the fuzzed types always fit: a call that reports
  // a value of the wrong shape met an exception inside the codec.
  if (full.error == "a value of shape " + full.value.value.TypeName() + " does not fit type " + type.ClassName())
    fail("the full codec threw", p.target->name, p.code);
  const std::string diff = difference(quick, full, p.code, type);
  if (!diff.empty()) fail("the quick coder and the full codec disagree", p.target->name, p.code, diff);
  if (!quick.error.empty()) return;
  const std::string once = encodingText(quick.value.value, p.code, type, CodingOptions{.quick = true});
  if (once != encodingText(quick.value.value, p.code, type, CodingOptions{.quick = false}))
    fail("the quick encoder and the full codec disagree", p.target->name, p.code, once);
}

}  // namespace tessel::fuzz
