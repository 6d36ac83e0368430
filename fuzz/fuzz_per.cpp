// Unaligned and aligned PER decoding of arbitrary octets into every fuzzed
// type. The first octet picks the type and the variant; see harness.hpp.
// Besides the round trip, a quiet decode (the quick decoder first) must end
// as the full codec alone ends: the same error or the same value, at the
// same position.
#include <exception>

#include "fuzz/harness.hpp"
#include "fuzz/schemas.hpp"
#include "runtime/bitbuffer.hpp"
#include "runtime/per/per_codec.hpp"
#include "runtime/shapes.hpp"
#include "runtime/stack.hpp"

namespace {

struct Outcome {
  std::string error;
  std::int64_t position = 0;
  tessel::OwnedValue value;
};

Outcome decodePer(const std::uint8_t* data, std::size_t size, std::uint8_t code, const tessel::AsnType& type,
                  bool full) {
  using namespace tessel;
  Outcome o;
  auto [made, verr] = newValueOf(type);
  if (verr) return o;
  o.value = OwnedValue::InArena(std::shared_ptr<Shapes>(std::move(made.shapes)), made.value.shape());
  BitBuffer buf(const_cast<std::uint8_t*>(data), size, code, code == APER);
  TraceStack stack(nullptr);
  PerCodec codec(buf, &stack, false);
  Error e;
  if (full) {
    try {
      e = codec.decode(o.value.value, &type);
    } catch (const std::exception&) {
      e = Error("exception");
    }
  } else {
    e = decodeWith(codec, o.value.value, type);
  }
  o.error = e ? e.Message() : "";
  o.position = buf.Position;
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<std::uint8_t> codes = {tessel::UPER, tessel::APER};
  tessel::fuzz::roundTrip(data, size, codes);
  if (size < 1) return 0;
  const tessel::fuzz::Pick p = tessel::fuzz::pick(data[0], codes);
  const Outcome quick = decodePer(data + 1, size - 1, p.code, *p.target->type, false);
  const Outcome full = decodePer(data + 1, size - 1, p.code, *p.target->type, true);
  // A shape mismatch is reported as such by a call, and as an exception here.
  if (full.error == "exception") return 0;
  if (quick.error != full.error || quick.position != full.position || !(quick.value.value == full.value.value))
    tessel::fuzz::fail("the quick decoder and the full codec disagree", p.target->name, p.code,
                       quick.error + " | " + full.error);
  return 0;
}
