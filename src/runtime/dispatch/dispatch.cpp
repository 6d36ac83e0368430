#include "runtime/dispatch/dispatch.hpp"

#include <stdexcept>
#include <typeinfo>
#include <variant>

#include "runtime/codec/avn/avn_codec.hpp"
#include "runtime/codec/ber/ber_codec.hpp"
#include "runtime/base/bitbuffer.hpp"
#include "runtime/base/bytebuffer.hpp"
#include "runtime/codec/codec.hpp"
#include "runtime/base/format.hpp"
#include "runtime/base/rules.hpp"
#include "runtime/codec/jer/jer_codec.hpp"
#include "runtime/codec/oer/oer_codec.hpp"
#include "runtime/codec/per/per_codec.hpp"
#include "runtime/base/stack.hpp"
#include "runtime/codec/xer/xer_codec.hpp"

namespace tessel {

namespace {

Error unknownRules() { return Error("Unknown encoding rules", ErrorKind::UnknownRules); }

bool isBitCode(std::uint8_t rules) { return rules == UPER || rules == APER; }

// Flips a buffer when it goes out of scope, so that an encoding that ends in
// an exception still leaves the buffer readable.
class FlipOnExit {
 public:
  explicit FlipOnExit(Buffer& b) : b_(b) {}
  ~FlipOnExit() { b_.Flip(); }
  FlipOnExit(const FlipOnExit&) = delete;
  FlipOnExit& operator=(const FlipOnExit&) = delete;

 private:
  Buffer& b_;
};

}  // namespace

CallCodec::CallCodec() = default;
CallCodec::CallCodec(CallCodec&&) noexcept = default;
CallCodec& CallCodec::operator=(CallCodec&&) noexcept = default;
CallCodec::~CallCodec() = default;

Result<std::unique_ptr<Buffer>> AllocateBuffer(std::int64_t capacity, std::uint8_t rules) {
  if (!IsRulesCode(rules)) return {nullptr, unknownRules()};
  // A host that names no capacity (0) gets room for a typical message, so
  // that an encoding does not grow its storage a few octets at a time; a
  // negative capacity asks for none.
  if (capacity == 0) capacity = kDefaultBufferOctets;
  if (isBitCode(rules)) return {std::make_unique<BitBuffer>(capacity, rules, rules == APER), {}};
  return {std::make_unique<ByteBuffer>(capacity, rules), {}};
}

Result<std::unique_ptr<Buffer>> WrapBuffer(const std::uint8_t* octets, std::size_t size,
                                           std::uint8_t rules) {
  if (!IsRulesCode(rules)) return {nullptr, unknownRules()};
  // The buffer reads the host's octets in place. It writes to them only when
  // the host itself writes to or clears the buffer.
  auto* storage = const_cast<std::uint8_t*>(octets);
  if (isBitCode(rules)) return {std::make_unique<BitBuffer>(storage, size, rules, rules == APER), {}};
  return {std::make_unique<ByteBuffer>(storage, size, rules), {}};
}

namespace {

// The library's own buffer behind a Buffer, or nullptr. The type_info test
// costs a pointer comparison for the library's classes.
BitBuffer* ownBitBuffer(Buffer& b) { return typeid(b) == typeid(BitBuffer) ? static_cast<BitBuffer*>(&b) : nullptr; }
ByteBuffer* ownByteBuffer(Buffer& b) { return typeid(b) == typeid(ByteBuffer) ? static_cast<ByteBuffer*>(&b) : nullptr; }

// Runs f with the codec of the buffer's rules, made on this stack frame
// together with the call's trace stack. A verbose call gets a fresh reaper,
// which the buffer keeps; a quiet call records nothing and needs none (the
// buffer makes an empty one if the host asks). Fails as codecOf does.
template <class F>
Error withCodec(Buffer& buffer, const CodingOptions& options, F&& f) {
  const std::uint8_t rules = buffer.EncodingRules();
  if (!IsRulesCode(rules)) return unknownRules();
  auto run = [&](auto& buf, auto& codec, TraceStack& stack) {
    if (stack.reaper)
      buffer.SetTraceReaper(stack.reaper);
    else
      buf.endQuietCall();
    codec.quick = options.quick;
    return f(static_cast<Codec&>(codec));
  };
  auto reaperFor = [](bool verbose) { return verbose ? std::make_shared<TraceReaper>() : nullptr; };
  if (isBitCode(rules)) {
    BitBuffer* bits = ownBitBuffer(buffer);
    if (!bits) return errorf("%s needs a bit buffer", rulesName(rules));
    TraceStack stack(reaperFor(bits->Verbose()));
    PerCodec codec(*bits, &stack, bits->Verbose(), codings(options));
    return run(*bits, codec, stack);
  }
  ByteBuffer* bytes = ownByteBuffer(buffer);
  if (!bytes) return errorf("%s needs an octet buffer", rulesName(rules));
  if (rules == BER || rules == CER || rules == DER) {
    TraceStack stack(reaperFor(bytes->Verbose()));
    BerCodec codec(*bytes, &stack, bytes->Verbose(), codings(options));
    return run(*bytes, codec, stack);
  }
  if (rules == JER) {
    TraceStack stack(reaperFor(bytes->Verbose()));
    JerCodec codec(*bytes, &stack, bytes->Verbose(), codings(options));
    return run(*bytes, codec, stack);
  }
  if (rules == OER) {
    TraceStack stack(reaperFor(bytes->Verbose()));
    OerCodec codec(*bytes, &stack, bytes->Verbose(), codings(options));
    return run(*bytes, codec, stack);
  }
  if (rules == XER) {
    TraceStack stack(reaperFor(bytes->Verbose()));
    XerCodec codec(*bytes, &stack, bytes->Verbose(), codings(options));
    return run(*bytes, codec, stack);
  }
  if (rules == AVN) {
    TraceStack stack(reaperFor(bytes->Verbose()));
    AvnCodec codec(*bytes, &stack, bytes->Verbose(), codings(options));
    return run(*bytes, codec, stack);
  }
  return errorf("no codec for %s is built yet", rulesName(rules));
}

}  // namespace

Result<CallCodec> codecOf(Buffer& buffer) {
  const std::uint8_t rules = buffer.EncodingRules();
  if (!IsRulesCode(rules)) return {{}, unknownRules()};
  auto* bits = ownBitBuffer(buffer);
  auto* bytes = ownByteBuffer(buffer);
  const bool verbose = (bits || bytes) && buffer.Verbose();

  CallCodec c;
  c.stack = std::make_unique<TraceStack>();
  if (isBitCode(rules)) {
    if (!bits) return {{}, errorf("%s needs a bit buffer", rulesName(rules))};
    c.codec = std::make_unique<PerCodec>(*bits, c.stack.get(), verbose, codings());
    return {std::move(c), {}};
  }
  if (!bytes) return {{}, errorf("%s needs an octet buffer", rulesName(rules))};
  if (rules == BER || rules == CER || rules == DER) {
    c.codec = std::make_unique<BerCodec>(*bytes, c.stack.get(), verbose, codings());
    return {std::move(c), {}};
  }
  if (rules == JER) {
    c.codec = std::make_unique<JerCodec>(*bytes, c.stack.get(), verbose, codings());
    return {std::move(c), {}};
  }
  if (rules == OER) {
    c.codec = std::make_unique<OerCodec>(*bytes, c.stack.get(), verbose, codings());
    return {std::move(c), {}};
  }
  if (rules == XER) {
    c.codec = std::make_unique<XerCodec>(*bytes, c.stack.get(), verbose, codings());
    return {std::move(c), {}};
  }
  if (rules == AVN) {
    c.codec = std::make_unique<AvnCodec>(*bytes, c.stack.get(), verbose, codings());
    return {std::move(c), {}};
  }
  return {{}, errorf("no codec for %s is built yet", rulesName(rules))};
}

void setCodecReaperOnBuffer(Buffer& buffer, const Codec& codec) {
  if (!codec.stack) return;
  if (ownBitBuffer(buffer) || ownByteBuffer(buffer))
    buffer.SetTraceReaper(codec.stack->reaper);
}

// A host value whose shape its type cannot take is the host's mistake; it is
// reported as an error rather than escaping as an exception.
static Error shapeMismatch(const Value& value, const AsnType& type) {
  return errorf("a value of shape %s does not fit type %s", value.TypeName(), type.ClassName());
}

Error encodeWith(Codec& codec, const Value& value, const AsnType& type) {
  try {
    return codec.encodeRoot(value, &type);
  } catch (const std::bad_variant_access&) {
    return shapeMismatch(value, type);
  } catch (const std::out_of_range&) {
    return shapeMismatch(value, type);
  }
}

Error decodeWith(Codec& codec, Value& target, const AsnType& type) {
  try {
    return codec.decodeRoot(target, &type);
  } catch (const std::bad_variant_access&) {
    return shapeMismatch(target, type);
  } catch (const std::out_of_range&) {
    return shapeMismatch(target, type);
  }
}

Error EncodeValue(Buffer& buffer, const Value& value, const AsnType& type, const CodingOptions& options) {
  return withCodec(buffer, options, [&](Codec& codec) -> Error {
    FlipOnExit flip(buffer);
    // A type the host implemented itself has nothing the codecs can code.
    if (!nativeDescriptor(&type)) return Error();
    return encodeWith(codec, value, type);
  });
}

Error DecodeValue(Buffer& buffer, Value& target, const AsnType& type, const CodingOptions& options) {
  return withCodec(buffer, options, [&](Codec& codec) -> Error {
    if (!nativeDescriptor(&type)) return Error();
    return decodeWith(codec, target, type);
  });
}

// ---------------------------------------------------------------------------
// Whole values under any rules, for the floors below

namespace {

// The room on the stack in which a value is encoded to be compared (it grows
// onto the heap for larger values).
constexpr std::size_t kCompareOctets = 64;

class Codecs final : public Coding {
 public:
  explicit Codecs(CodingOptions options) : options_(options) {}

  Result<OctetString> encode(std::uint8_t rules, const Value& value, const AsnType& type) const override {
    Result<std::unique_ptr<Buffer>> buf = AllocateBuffer(kCompareOctets, rules);
    if (buf.error) return {{}, buf.error};
    if (Error err = EncodeValue(*buf.value, value, type, options_)) return {{}, err};
    std::span<const std::uint8_t> a = buf.value->Array();
    return {OctetString(a.begin(), a.end()), {}};
  }

  bool encodesAs(std::uint8_t rules, const Value& value, const AsnType& type,
                 std::span<const std::uint8_t> expected) const override {
    if (!isBitCode(rules)) {
      Result<OctetString> r = encode(rules, value, type);
      return !r.error && std::equal(r.value.begin(), r.value.end(), expected.begin(), expected.end());
    }
    std::uint8_t room[kCompareOctets] = {};
    BitBuffer buffer(room, sizeof room, rules, rules == APER);
    buffer.Limit = 0;
    buffer.AutoExpand = true;
    TraceStack stack(nullptr);
    PerCodec codec(buffer, &stack, false, *this);
    codec.quick = options_.quick;
    if (encodeWith(codec, value, type)) return false;
    buffer.Flip();
    const std::span<const std::uint8_t> octets = buffer.Array();
    return std::equal(octets.begin(), octets.end(), expected.begin(), expected.end());
  }

  Error decode(std::uint8_t rules, std::span<const std::uint8_t> octets, Value& target,
               const AsnType& type) const override {
    if (!IsRulesCode(rules)) return unknownRules();
    auto* data = const_cast<std::uint8_t*>(octets.data());
    if (isBitCode(rules)) {
      BitBuffer buffer(data, octets.size(), rules, rules == APER);
      TraceStack stack(nullptr);
      PerCodec codec(buffer, &stack, false, *this);
      codec.quick = options_.quick;
      return decodeWith(codec, target, type);
    }
    Result<std::unique_ptr<Buffer>> buf = WrapBuffer(octets.data(), octets.size(), rules);
    if (buf.error) return buf.error;
    return DecodeValue(*buf.value, target, type, options_);
  }

  Error decodeContents(std::uint8_t rules, std::span<const std::uint8_t> octets, Value& target,
                       const AsnType& type) const override {
    if (rules != BER && rules != CER && rules != DER) return decode(rules, octets, target, type);
    ByteBuffer buffer(const_cast<std::uint8_t*>(octets.data()), octets.size(), rules);
    TraceStack stack(nullptr);
    BerCodec codec(buffer, &stack, false, *this);
    // The identifier the capture left out is the one the type gives.
    codec.lastTag = type.Tag(target);
    try {
      return codec._decode(target, &type);
    } catch (const std::bad_variant_access&) {
      return shapeMismatch(target, type);
    } catch (const std::out_of_range&) {
      return shapeMismatch(target, type);
    }
  }

 private:
  CodingOptions options_;
};

}  // namespace

const Coding& codings(const CodingOptions& options) {
  static const Codecs quick(CodingOptions{true});
  static const Codecs full(CodingOptions{false});
  return options.quick ? quick : full;
}

Result<std::shared_ptr<AsnModule>> LoadProjectMetadata(const std::uint8_t* octets, std::size_t size) {
  return loadProject(octets, size, codings());
}

Result<OctetString> writeMetadata(const std::vector<TypeEntry>& types, const std::vector<ValueEntry>& values) {
  return writeProject(types, values, codings());
}

}  // namespace tessel
