// The quick coders against the full codec: a quiet decode of a whole value
// (which tries the quick decoder first) must end exactly as the full codec
// alone ends, on valid encodings and on every cut and every flipped bit of
// them, into fresh targets and into targets that hold an earlier value; and
// every value so decoded must encode (or fail to) exactly as with the full
// codec, octet for octet.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "runtime/builders.hpp"
#include "runtime/codec.hpp"
#include "runtime/descriptors.hpp"
#include "runtime/per/per_codec.hpp"
#include "runtime/project.hpp"
#include "runtime/shapes.hpp"
#include "runtime/stack.hpp"

namespace tessel {
namespace {

// What a call reports for a host value the type cannot take.
Error shapeMismatch(const Value& value, const AsnType& type) {
  return Error("a value of shape " + value.TypeName() + " does not fit type " + type.ClassName());
}

struct Outcome {
  std::string error;  // "" on success
  std::int64_t position = 0;
  Value value;
};

// One quiet decode of octets into a copy of start: the way of a call
// (decodeWith, the quick decoder first) or the full codec alone.
Outcome decodeOnce(const OctetString& octets, std::int64_t bits, bool aligned, const AsnType& type,
                   const Value& start, bool full) {
  BitBuffer buf(octets, aligned ? APER : UPER, aligned);
  buf.Limit = bits;
  TraceStack stack(nullptr);
  PerCodec codec(buf, &stack, false);
  Outcome o;
  o.value = start;
  Error e;
  if (full) {
    try {
      e = codec.decode(o.value, &type);
    } catch (const std::exception&) {
      e = shapeMismatch(o.value, type);
    }
  } else {
    e = decodeWith(codec, o.value, type);
  }
  o.error = e ? e.Message() : "";
  o.position = buf.Position;
  return o;
}

// One quiet encode of value: the way of a call or the full codec alone. The
// written octets, their bit count and the error message.
std::string encodeBoth(const Value& value, bool aligned, const AsnType& type, bool full) {
  BitBuffer buf(0, aligned ? APER : UPER, aligned);
  TraceStack stack(nullptr);
  PerCodec codec(buf, &stack, false);
  Error e;
  if (full) {
    try {
      e = codec.encode(value, &type);
    } catch (const std::exception&) {
      e = shapeMismatch(value, type);
    }
  } else {
    e = encodeWith(codec, value, type);
  }
  buf.Flip();
  std::string out = std::to_string(buf.Limit) + ":";
  for (std::uint8_t o : buf.Array()) out += std::to_string(o) + " ";
  return out + (e ? e.Message() : "");
}

OctetString encodeOnce(const Value& v, bool aligned, const AsnType& type) {
  auto [buf, err] = AllocateBuffer(0, aligned ? APER : UPER);
  EXPECT_FALSE(err);
  Error e = EncodeValue(*buf, v, type);
  EXPECT_FALSE(e) << e.Message();
  auto a = buf->Array();
  return OctetString(a.begin(), a.end());
}

// Every cut of the encoding (at each bit) and every single flipped bit, each
// decoded both ways into each start value; the two must agree.
void expectSameAsFullCodec(const AsnType& type, const Value& value, const std::vector<Value>& starts) {
  for (bool aligned : {false, true}) {
    SCOPED_TRACE(aligned ? "aligned" : "unaligned");
    const OctetString good = encodeOnce(value, aligned, type);
    const auto bits = static_cast<std::int64_t>(8 * good.size());
    int decoded = 0, refused = 0;
    auto check = [&](const OctetString& octets, std::int64_t limit, const std::string& what) {
      for (const Value& start : starts) {
        const Outcome quick = decodeOnce(octets, limit, aligned, type, start, false);
        const Outcome full = decodeOnce(octets, limit, aligned, type, start, true);
        ASSERT_EQ(quick.error, full.error) << what;
        ASSERT_EQ(quick.position, full.position) << what;
        ASSERT_TRUE(quick.value == full.value) << what;
        if (quick.error.empty()) {
          ASSERT_EQ(encodeBoth(quick.value, aligned, type, false), encodeBoth(quick.value, aligned, type, true))
              << what << ", encoded again";
        }
        (quick.error.empty() ? decoded : refused)++;
      }
    };
    for (std::int64_t cut = 0; cut <= bits; ++cut) check(good, cut, "cut at bit " + std::to_string(cut));
    for (std::int64_t i = 0; i < bits; ++i) {
      OctetString bad = good;
      bad[static_cast<std::size_t>(i >> 3)] ^= static_cast<std::uint8_t>(0x80 >> (i & 7));
      check(bad, bits, "bit " + std::to_string(i) + " flipped");
    }
    // Both kinds of outcome were compared.
    EXPECT_GT(decoded, 0);
    EXPECT_GT(refused, 0);
  }
}

OctetString readData(const std::string& name) {
  std::ifstream in(std::string(TESSEL_RECORD_DATA) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << "cannot read " << name;
  return OctetString(std::istreambuf_iterator<char>(in), {});
}

TEST(PerQuickDecoder, RecordEndsAsWithTheFullCodec) {
  const OctetString meta = readData("record.meta");
  auto [module, err] = LoadProjectMetadata(meta.data(), meta.size());
  ASSERT_FALSE(err) << err.Message();
  const TypePtr type = module->GetType(3);  // Record
  OwnedValue value = module->NewValue(*type);
  const OctetString der = readData("record.der");
  auto [in, werr] = WrapBuffer(der.data(), der.size(), DER);
  ASSERT_FALSE(werr);
  ASSERT_FALSE(DecodeValue(*in, value.value, *type));
  // A fresh target, and one that holds the whole value already (absent
  // OPTIONAL components keep what a target held).
  const OwnedValue fresh = module->NewValue(*type);
  expectSameAsFullCodec(*type, value.value, {fresh.value, value.value});
}

// Values the encoders refuse, each found at another depth of the Record:
// the quick encoder's first bits are gone and the full codec's message and
// octets are what the call leaves.
TEST(PerQuickEncoder, RefusedValuesEndAsWithTheFullCodec) {
  const OctetString meta = readData("record.meta");
  auto [module, err] = LoadProjectMetadata(meta.data(), meta.size());
  ASSERT_FALSE(err) << err.Message();
  const TypePtr type = module->GetType(3);  // Record
  OwnedValue good = module->NewValue(*type);
  const OctetString der = readData("record.der");
  auto [in, werr] = WrapBuffer(der.data(), der.size(), DER);
  ASSERT_FALSE(werr);
  ASSERT_FALSE(DecodeValue(*in, good.value, *type));
  // Fields: 0 id, 1 delta, 5 name, 9 color, 11 oid, 12 shapes, 13 tags, 14 version.
  const std::vector<std::pair<const char*, std::function<void(Value&)>>> breaks = {
      {"id out of range", [](Value& v) { v.Field(0).SetInt(70000); }},
      {"name too long", [](Value& v) { v.Field(5).SetString(std::string(33, 'x')); }},
      {"name not IA5", [](Value& v) { v.Field(5).SetString("\xC3\xA9"); }},
      {"color unknown", [](Value& v) { v.Field(9).Elem()->SetEnum(5, -1); }},
      {"five shapes", [](Value& v) { v.Field(12).AppendNew().Choose(0).SetInt(1); }},
      {"choice index 9", [](Value& v) { v.Field(12).At(1).Field(0).SetUint(9); }},
      {"circle out of range", [](Value& v) { v.Field(12).At(0).Choose(0).SetInt(1001); }},
      {"poly too short", [](Value& v) { v.Field(12).At(3).Chosen()->Resize(2); }},
      {"tag too long", [](Value& v) { v.Field(13).Elem()->At(1).SetString("123456789"); }},
      {"no oid", [](Value& v) { v.Field(11) = Value(); }},
      {"version out of range", [](Value& v) { v.Field(14).Elem()->SetInt(256); }},
      {"a text for a number", [](Value& v) { v.Field(1) = Value::Text("x"); }},
  };
  for (const auto& [what, change] : breaks) {
    OwnedValue bad = good;
    change(bad.value);
    for (bool aligned : {false, true}) {
      const std::string quick = encodeBoth(bad.value, aligned, *type, false);
      EXPECT_EQ(quick, encodeBoth(bad.value, aligned, *type, true)) << what;
      EXPECT_EQ(quick.back() == ' ', false) << what << " encoded: " << quick;
    }
  }
}

// Targets the quick decoder hands on (pointers, interfaces), a table of
// alternatives, an extensible INTEGER beyond its root, a list of empty
// elements and a value nested deeper than the decoder allows.
TEST(PerQuickDecoder, HandedOnAndRareFormsEndAsWithTheFullCodec) {
  using namespace builders;
  auto small = integer(BigInt(0), BigInt(7), true);
  auto leaf = choice({{"n", small}, {"t", chars<IA5StringType>(1, 4)}, {"z", simple(TypeClass::Null)}},
                     Alternatives{{"b", simple(TypeClass::Boolean)}});
  auto rec = composite<SequenceType>(
      {comp("a", small), comp("b", listOf(leaf, 0, 3), true), comp("c", listOf(simple(TypeClass::Null), 0, 70000))},
      true, {addition("d", enumerated({{"x", 0}, {"y", 1}}, std::vector<NamedNumber>{{"w", 9}}), 3, true)});
  auto [made, verr] = newValueOf(*rec);
  ASSERT_FALSE(verr);
  Value v = made.value;
  v.Field(0).SetInt(100);  // beyond the root range: the extended form
  Value& list = v.Field(1).New();
  list.AppendNew().Choose(1).SetString("ab");
  list.AppendNew().Choose(3).SetBool(true);
  list.AppendNew().Choose(2);
  Value& nulls = v.Field(2);
  nulls.Resize(0);
  for (int i = 0; i < 20; ++i) nulls.AppendNew();
  v.Field(3).New().SetEnum(9, 2);
  expectSameAsFullCodec(*rec, v, {made.value, v});
}

TEST(PerQuickDecoder, DepthLimitIsTheFullCodecs) {
  // Tree ::= SEQUENCE { sub Tree OPTIONAL }, nested past the limit: one
  // presence bit per level.
  builders::Entries entries;
  auto tree = builders::composite<SequenceType>({builders::comp("sub", entries.ref(1, "Tree"), true)});
  entries.add(1, "Tree", tree);
  const std::vector<TypeEntry> linked = entries.finish();
  auto [made, verr] = newValueOf(*tree);
  ASSERT_FALSE(verr);
  const OctetString deep(kMaxNestingDepth / 8 + 2, 0xFF);
  const Outcome quick = decodeOnce(deep, 8 * deep.size(), false, *tree, made.value, false);
  const Outcome full = decodeOnce(deep, 8 * deep.size(), false, *tree, made.value, true);
  EXPECT_NE(quick.error.find("nesting deeper than"), std::string::npos) << quick.error;
  EXPECT_EQ(quick.error, full.error);
}

}  // namespace
}  // namespace tessel
