// Codec selection and the Encode/Decode entry functions, and values of the
// dynamic shapes going through the codec.
#include "runtime/dispatch/dispatch.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "runtime/base/bitbuffer.hpp"
#include "runtime/base/bytebuffer.hpp"
#include "runtime/codec/codec.hpp"
#include "runtime/meta/project.hpp"
#include "runtime/model/shapes.hpp"
#include "tools/roundtrip_types.hpp"

namespace tessel {
namespace {

using Octets = std::vector<std::uint8_t>;

// Copies the span that Array() returns into a vector, so the result has storage of its own and can
// be compared after the buffer is used again.
Octets arrayOf(Buffer& b) {
  auto a = b.Array();
  return Octets(a.begin(), a.end());
}

// A buffer of neither library kind, with any code.
class ForeignBuffer : public Buffer {
 public:
  explicit ForeignBuffer(std::uint8_t code) : code_(code) {}
  std::span<const std::uint8_t> Array() override { return {}; }
  std::uint8_t EncodingRules() const override { return code_; }
  // Counts the calls instead of acting, so a test can tell whether an entry function got as far as
  // flipping the buffer.
  void Flip() override { ++flips; }
  void Clear() override {}
  std::int64_t Remaining() const override { return 0; }
  bool HasRemaining() const override { return false; }
  std::int64_t AbsPosition() const override { return 0; }
  void SetOffset(std::int64_t) override {}
  bool Verbose() const override { return true; }
  void SetVerbose(bool) override {}
  // Keeps the reaper it is given, so ForeignBuffers can check that a refused buffer received none.
  void SetTraceReaper(std::shared_ptr<TraceReaper> r) override { reaper = std::move(r); }
  std::shared_ptr<TraceReaper> Reaper() const override { return reaper; }

  int flips = 0;
  std::shared_ptr<TraceReaper> reaper;

 private:
  std::uint8_t code_;
};

// Runs each code with verbose off and on. BER, CER and DER share one codec, so the name alone does
// not tell these three apart.
TEST(CodecOf, EveryCodeWithACodecGetsItsOwn) {
  const struct {
    std::uint8_t code;
    const char* name;
  } built[] = {{UPER, "unaligned PER"}, {APER, "aligned PER"}, {BER, "BER"}, {CER, "BER"}, {DER, "BER"},
                 {OER, "OER"}, {XER, "XER"}, {JER, "JER"}, {AVN, "AVN"}};
  for (const auto& [code, name] : built) {
    for (bool verbose : {false, true}) {
      auto [buffer, err] = AllocateBuffer(0, code);
      ASSERT_FALSE(err);
      // The flag is set before codecOf, because the codec is expected to come back with the
      // buffer's setting.
      buffer->SetVerbose(verbose);
      auto [call, cerr] = codecOf(*buffer);
      ASSERT_FALSE(cerr) << cerr.Message();
      ASSERT_TRUE(call.codec && call.stack);
      EXPECT_STREQ(call.codec->name(), name);
      EXPECT_EQ(call.codec->verbose, verbose);
      // The codec refers to its stack by plain pointer while call.stack holds the object, so call
      // has to stay in scope as long as the codec is used.
      EXPECT_EQ(call.codec->stack, call.stack.get());
      ASSERT_TRUE(call.stack->reaper);
      // A new stack is empty and its current field is the root of the reaper's tree, so the first
      // traced field hangs below ROOT.
      EXPECT_EQ(call.stack->bitField, &call.stack->reaper->Root());
      EXPECT_EQ(call.stack->reaper->Root().Name, "ROOT");
      EXPECT_EQ(call.stack->Len(), 0);

      // codecOf alone leaves the buffer without a reaper. Only the separate call to
      // setCodecReaperOnBuffer shares the stack's reaper with it.
      EXPECT_FALSE(buffer->Reaper());
      setCodecReaperOnBuffer(*buffer, *call.codec);
      EXPECT_EQ(buffer->Reaper(), call.stack->reaper);
    }
  }
}

TEST(CodecOf, ForeignBuffers) {
  // An unknown code is refused whatever the buffer; a known code needs the
  // buffer kind of its rules. Nothing is flipped or handed a reaper.
  const struct {
    std::uint8_t code;
    const char* message;
  } cases[] = {
      {5, "Unknown encoding rules"},
      {8 + 16, "Unknown encoding rules"},
      {UPER, "unaligned PER needs a bit buffer"},
      {APER, "aligned PER needs a bit buffer"},
      {BER, "BER needs an octet buffer"},
  };
  for (const auto& c : cases) {
    ForeignBuffer buffer(c.code);
    // The value suits BOOLEAN, so an error from the two entry functions can only come from
    // choosing the codec.
    Value v = Value::Bool(true);
    EXPECT_EQ(codecOf(buffer).error.Message(), c.message);
    EXPECT_EQ(EncodeValue(buffer, v, *predefined::BOOLEAN()).Message(), c.message);
    EXPECT_EQ(DecodeValue(buffer, v, *predefined::BOOLEAN()).Message(), c.message);
    // Refusal comes before any flip. This differs from a failure inside the codec, after which the
    // buffer is flipped, as the next test shows.
    EXPECT_EQ(buffer.flips, 0);
    EXPECT_FALSE(buffer.reaper);
  }
}

// Descriptors built in code: SEQUENCE { a OCTET STRING (SIZE (2)), b INTEGER (0..7) }.
TEST(EncodeValue, FlipsAlsoAfterAFailure) {
  auto a = make<OctetStringType>();
  a->SetLmin(2);
  a->SetLmax(2);
  auto b = make<IntegerType>();
  b->SetBmin(BigInt(0));
  b->SetBmax(BigInt(7));
  // Runs once both bounds are in place, since the derived fields depend on them. The range 0..7
  // has eight values, so b takes three bits in PER.
  b->updateDerived();
  auto seq = make<SequenceType>();
  Component ca, cb;
  ca.Name = "a";
  ca.Type = a;
  cb.Name = "b";
  cb.Type = b;
  seq->SetRootComponents({ca, cb});

  Shapes S;
  for (std::uint8_t code : {UPER, APER}) {
    auto [buffer, err] = AllocateBuffer(0, code);
    ASSERT_FALSE(err);
    Error e = EncodeValue(*buffer, roundtrip::partialValue(S, 9), *seq);
    ASSERT_TRUE(e);
    EXPECT_NE(e.Message().find("Integer 9 is out of range"), std::string::npos) << e.Message();
    // The fixed size of a needs no length field, so its two octets come first. Encoding then fails
    // at b, and the flip makes exactly those two octets readable through Array().
    EXPECT_EQ(arrayOf(*buffer), (Octets{0xAB, 0xCD}));

    auto [ok, err2] = AllocateBuffer(0, code);
    ASSERT_FALSE(EncodeValue(*ok, roundtrip::partialValue(S, 7), *seq));
    // With b = 7 the three bits 111 follow and are padded with zeros to a full octet: 1110 0000 is
    // 0xE0.
    EXPECT_EQ(arrayOf(*ok), (Octets{0xAB, 0xCD, 0xE0}));
  }
}

// A file that cannot be opened gives an empty vector and no error, so the caller has to check for
// emptiness.
Octets readFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return Octets(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Loads the type descriptors from the metadata file before each test. A failed ASSERT in SetUp
// keeps the test body from running, so the tests use module_ without checking it.
class DynamicRoundTrip : public testing::Test {
 protected:
  void SetUp() override {
    const Octets meta = readFile(TESSEL_ROUNDTRIP_META);
    ASSERT_FALSE(meta.empty());
    auto [module, err] = LoadProjectMetadata(meta.data(), meta.size());
    ASSERT_FALSE(err) << err.Message();
    module_ = module;
  }
  std::shared_ptr<AsnModule> module_;
};

// Every value decodes into the dynamic shape of its type, and that value
// encodes to the same octets again.
TEST_F(DynamicRoundTrip, EveryTypeInBothVariants) {
  // Declared ahead of the cases built from it, so it is destroyed after them.
  Shapes S;
  for (const roundtrip::Case& c : roundtrip::cases(S)) {
    std::shared_ptr<AsnType> type = module_->GetType(c.id);
    ASSERT_TRUE(type) << c.name;
    for (std::uint8_t code : {UPER, APER}) {
      SCOPED_TRACE(c.name + (code == APER ? " aligned" : " unaligned"));
      auto [out, err] = AllocateBuffer(0, code);
      ASSERT_FALSE(err);
      Error e = EncodeValue(*out, c.value, *type);
      ASSERT_FALSE(e) << e.Message();
      const Octets encoding = arrayOf(*out);

      // The target is made from the type descriptor alone, with nothing taken from the shape of
      // c.value. The final check therefore compares octets and not the two values.
      auto [dyn, derr] = newValueOf(*type);
      ASSERT_FALSE(derr) << derr.Message();
      auto [in, werr] = WrapBuffer(encoding.data(), encoding.size(), code);
      e = DecodeValue(*in, dyn.value, *type);
      ASSERT_FALSE(e) << e.Message();

      auto [again, aerr] = AllocateBuffer(0, code);
      e = EncodeValue(*again, dyn.value, *type);
      ASSERT_FALSE(e) << e.Message();
      EXPECT_EQ(arrayOf(*again), encoding);
    }
  }
}

TEST_F(DynamicRoundTrip, DynamicRecordFieldsByPosition) {
  Shapes S;
  const auto all = roundtrip::cases(S);
  // The list must contain a case named RecordFull, because the result of find_if is dereferenced
  // at once. The reference points into all, which is why that list is a named variable and not a
  // temporary.
  const Value& full = std::find_if(all.begin(), all.end(), [](const auto& c) {
                        return c.name == "RecordFull";
                      })->value;
  std::shared_ptr<AsnType> type = module_->GetType(roundtrip::Record);
  auto [out, err] = AllocateBuffer(0, UPER);
  ASSERT_FALSE(EncodeValue(*out, full, *type));
  const Octets encoding = arrayOf(*out);
  auto [dyn, derr] = newValueOf(*type);
  auto [in, werr] = WrapBuffer(encoding.data(), encoding.size(), UPER);
  ASSERT_FALSE(DecodeValue(*in, dyn.value, *type));
  const Value& v = dyn.value;
  ASSERT_EQ(v.NumFields(), 7u);
  // Fields of a dynamic record are named F0, F1 and so on by position, not after the components.
  // F3 to F6 are reached through Elem().
  EXPECT_EQ(v.Field("F0").AsInt(), 65535);
  EXPECT_EQ(v.Field("F1").Str(), "full");
  EXPECT_EQ(v.Field("F3").Elem()->AsInt(), 7);
  EXPECT_EQ(v.Field("F4").Elem()->Str(), "extra");
  EXPECT_EQ(v.Field("F5").Elem()->AsInt(), 3);
  EXPECT_TRUE(v.Field("F6").Elem()->AsBool());
}

// A number that the host's own field cannot hold is an error that names the
// component, in every rule; it is never stored cut to the field's width.
TEST(CodecIntegers, TooNarrowHostFieldIsAnErrorNamingTheComponent) {
  Component a, n;
  a.Name = "a";
  a.Type = predefined::INTEGER();
  n.Name = "n";
  n.Type = predefined::INTEGER();
  auto seq = make<SequenceType>();
  seq->SetRootComponents({a, n});
  Shapes S;
  Value wide(S.Record("Wide", {{"a", shapes::Int64()}, {"n", shapes::Int64()}}));
  // The first component fits both shapes, so decoding passes it and the error has to name the
  // second.
  wide.Field(0).SetInt(1);
  wide.Field(1).SetInt(300);
  // Same field names as the wide record, but n has eight bits: int8 ends at 127, so 300 cannot be
  // stored.
  const Shape* narrow = S.Record("Narrow", {{"a", shapes::Int64()}, {"n", shapes::Int8()}});
  for (std::uint8_t code : {BER, CER, DER, UPER, APER}) {
    SCOPED_TRACE(rulesName(code));
    auto [out, err] = AllocateBuffer(0, code);
    ASSERT_FALSE(EncodeValue(*out, wide, *seq));
    const Octets encoding = arrayOf(*out);
    Value target(narrow);
    auto [in, werr] = WrapBuffer(encoding.data(), encoding.size(), code);
    Error e = DecodeValue(*in, target, *seq);
    ASSERT_TRUE(e);
    // Components count from 0, so n is component 1. The full message carries this path, while
    // Root() gives the innermost error without it.
    EXPECT_NE(e.Message().find("component 1 \"n\": "), std::string::npos) << e.Message();
    EXPECT_EQ(e.Root().Message(), "INTEGER 300 does not fit a value of shape int8");
  }
}

}  // namespace
}  // namespace tessel
