// Differential check across the rules: a value decoded under one rule is
// encoded under every other rule the library has and decoded back, and must
// still be the same value. Values are compared by their DER encodings, which
// are canonical (the trailing zero bits of a BIT STRING with named bits, for
// one, do not count, and PER keeps them); when the value has none (DER
// refuses it as the source rules would not), by their encodings under the
// source rules. JER, OER, XER and value notation take part as rules the
// value passes through; their own decoders are fuzzed by fuzz_jer, fuzz_oer,
// fuzz_xer and fuzz_avn. Every input runs twice, once with the quick coders
// of PER and the BER family and once with the full codecs alone, and both
// ways must give the same reference encoding.
#include "fuzz/harness.hpp"
#include "fuzz/schemas.hpp"

namespace tessel::fuzz {
namespace {

// The rules a source is picked among: the selector octet of the corpus
// indexes them, so their list stays as it is.
const std::vector<std::uint8_t>& allCodes() {
  static const std::vector<std::uint8_t> codes = {BER, CER, DER, UPER, APER};
  return codes;
}
// The rules a decoded value passes through.
const std::vector<std::uint8_t>& otherCodes() {
  static const std::vector<std::uint8_t> codes = {BER, CER, DER, UPER, APER, OER, XER, JER, AVN};
  return codes;
}

// The reference encoding of the value decoded from the input: DER, or the
// source rules where DER cannot write it; nothing when the input does not
// decode or the value cannot be written again.
Octets differential(const std::uint8_t* data, std::size_t size, const CodingOptions& options) {
  if (size < 1) return {};
  const Pick p = pick(data[0], allCodes());
  const AsnType& type = *p.target->type;
  auto [value, err] = decode(data + 1, size - 1, p.code, type, options);
  if (err) return {};
  auto [own, rerr] = encode(value.value, p.code, type, options);
  // A lenient decode that its own rules cannot write again: fuzz_ber and
  // fuzz_per check that class; there is no reference to compare against.
  if (rerr) return {};
  auto [der, derr] = encode(value.value, DER, type, options);
  const bool byDer = !derr;
  const Octets& reference = byDer ? der : own;
  for (std::uint8_t other : otherCodes()) {
    if (other == p.code) continue;
    // BER and OER cannot carry such a type's values faithfully by design
    // (see Target::sameTags); the BER family is still fuzzed for it as a
    // source, and OER by fuzz_oer.
    if (p.target->sameTags && (other <= DER || other == OER)) continue;
    auto [octets, e1] = encode(value.value, other, type, options);
    if (e1) {
      if (lenientDecodeStrictEncode(e1)) continue;
      // Rules count nesting differently (an EXPLICIT tag is a level of its
      // own under BER): a value near the limit under one may pass it under
      // another, which is refused, not a fault.
      if (e1.Is(ErrorKind::DepthLimit)) continue;
      fail("a decoded value does not encode under other rules", p.target->name, other, e1.Message());
    }
    auto [back, e2] = decode(octets.data(), octets.size(), other, type, options);
    if (e2) fail("an encoding does not decode", p.target->name, other, e2.Message());
    const std::uint8_t compareBy = byDer ? std::uint8_t{DER} : p.code;
    auto [again, e3] = encode(back.value, compareBy, type, options);
    if (e3) fail("a value through other rules does not encode", p.target->name, compareBy, e3.Message());
    if (again != reference)
      fail("a value changes through other rules", p.target->name, other,
           std::string("decoded under ") + rulesName(p.code));
  }
  return reference;
}

void bothWays(const std::uint8_t* data, std::size_t size) {
  const Octets quick = differential(data, size, CodingOptions{.quick = true});
  const Octets full = differential(data, size, CodingOptions{.quick = false});
  if (quick != full) {
    const Pick p = pick(data[0], allCodes());
    fail("the quick coders and the full codecs give other values", p.target->name, p.code);
  }
}

}  // namespace
}  // namespace tessel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tessel::fuzz::bothWays(data, size);
  return 0;
}
