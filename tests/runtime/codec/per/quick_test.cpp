// The quick PER coders against the full codec, in both variants (see
// quick_util.hpp): the Record, forms and targets the quick decoder hands on,
// the depth limit, and values the encoders refuse.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "runtime/base/bitbuffer.hpp"
#include "runtime/meta/builders.hpp"
#include "runtime/dispatch/dispatch.hpp"
#include "runtime/model/descriptors.hpp"
#include "runtime/codec/per/per_codec.hpp"
#include "runtime/codec/quick_util.hpp"
#include "runtime/model/shapes.hpp"
#include "runtime/base/stack.hpp"

namespace tessel {
namespace {

using quicktest::Outcome;

std::uint8_t rulesOf(bool aligned) { return aligned ? APER : UPER; }

Outcome decodePer(const OctetString& octets, std::int64_t bits, bool aligned, const AsnType& type,
                  const Value& start, bool full) {
  BitBuffer buf(octets, rulesOf(aligned), aligned);
  buf.Limit = bits;
  TraceStack stack(nullptr);
  PerCodec codec(buf, &stack, false, codings());
  return quicktest::decodeWithCodec(codec, buf, type, start, full);
}

// The written bits and octets and the error, as text.
std::string encodePer(const Value& value, bool aligned, const AsnType& type, bool full) {
  BitBuffer buf(0, rulesOf(aligned), aligned);
  TraceStack stack(nullptr);
  PerCodec codec(buf, &stack, false, codings());
  codec.quick = !full;
  const Error e = encodeWith(codec, value, type);
  buf.Flip();
  std::string out = std::to_string(buf.Limit) + ":";
  for (std::uint8_t o : buf.Array()) out += std::to_string(o) + " ";
  return out + (e ? e.Message() : "");
}

OctetString encodeGood(const Value& v, bool aligned, const AsnType& type) {
  auto [buf, err] = AllocateBuffer(0, rulesOf(aligned));
  EXPECT_FALSE(err);
  Error e = EncodeValue(*buf, v, type);
  EXPECT_FALSE(e) << e.Message();
  auto a = buf->Array();
  return OctetString(a.begin(), a.end());
}

void expectSameAsFullCodec(const AsnType& type, const Value& value, const std::vector<Value>& starts) {
  for (bool aligned : {false, true}) {
    SCOPED_TRACE(aligned ? "aligned" : "unaligned");
    quicktest::expectSameAsFullCodec(
        encodeGood(value, aligned, type), 8,
        [&](const OctetString& o, std::int64_t limit, const Value& start, bool full) {
          return decodePer(o, limit, aligned, type, start, full);
        },
        [&](const Value& v, bool full) { return encodePer(v, aligned, type, full); }, starts);
  }
}

TEST(PerQuickCoders, RecordEndsAsWithTheFullCodec) {
  const quicktest::RecordCase r = quicktest::recordCase();
  ASSERT_TRUE(r.type);
  // A fresh target, and one that holds the whole value already (absent
  // OPTIONAL components keep what a target held).
  const OwnedValue fresh = r.module->NewValue(*r.type);
  expectSameAsFullCodec(*r.type, r.value.value, {fresh.value, r.value.value});
}

// Targets the quick decoder hands on (pointers, interfaces), a table of
// alternatives, an extensible INTEGER beyond its root and one with a lower
// bound only, a list of empty elements and a string with an alphabet.
TEST(PerQuickCoders, HandedOnAndRareFormsEndAsWithTheFullCodec) {
  using namespace builders;
  auto small = integer(BigInt(0), BigInt(7), true);
  auto leaf = choice({{"n", small}, {"t", chars<IA5StringType>(1, 4)}, {"z", simple(TypeClass::Null)}},
                     Alternatives{{"b", simple(TypeClass::Boolean)}});
  auto rec = composite<SequenceType>(
      {comp("a", small), comp("b", listOf(leaf, 0, 3), true), comp("c", listOf(simple(TypeClass::Null), 0, 70000)),
       comp("e", chars<PrintableStringType>(1, 8)), comp("f", integer(BigInt(-10), std::nullopt))},
      true, {addition("d", enumerated({{"x", 0}, {"y", 1}}, std::vector<NamedNumber>{{"w", 9}}), 5, true)});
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
  v.Field(3).SetString("Ab 1");
  v.Field(4).SetInt(100000);  // a lower bound only: a length and the offset
  v.Field(5).New().SetEnum(9, 2);
  expectSameAsFullCodec(*rec, v, {made.value, v});
  // A character outside the alphabet: refused alike.
  v.Field(3).SetString("a@b");
  for (bool aligned : {false, true}) {
    const std::string quick = encodePer(v, aligned, *rec, false);
    EXPECT_EQ(quick, encodePer(v, aligned, *rec, true));
    EXPECT_NE(quick.find("permitted alphabet"), std::string::npos) << quick;
  }
}

// More presence bits than one read of the bit buffer takes, in the preamble
// and in the extension bitmap.
TEST(PerQuickCoders, ManyOptionalComponentsEndAsWithTheFullCodec) {
  using namespace builders;
  std::vector<Component> root;
  std::vector<std::shared_ptr<ExtensionAddition>> additions;
  for (int i = 0; i < 60; ++i) {
    root.push_back(comp("r" + std::to_string(i), simple(TypeClass::Boolean), true));
    additions.push_back(addition("x" + std::to_string(i), simple(TypeClass::Boolean), 60 + i, true));
  }
  auto rec = composite<SequenceType>(std::move(root), true, std::move(additions));
  auto [made, verr] = newValueOf(*rec);
  ASSERT_FALSE(verr);
  Value v = made.value;
  for (int i = 0; i < 60; i += 3) v.Field(static_cast<std::size_t>(i)).New().SetBool(i % 2 == 0);
  v.Field(61).New().SetBool(true);
  v.Field(119).New().SetBool(false);
  expectSameAsFullCodec(*rec, v, {made.value, v});
}

TEST(PerQuickCoders, DepthLimitIsTheFullCodecs) {
  // Tree ::= SEQUENCE { sub Tree OPTIONAL }, nested past the limit: one
  // presence bit per level.
  builders::Entries entries;
  auto tree = builders::composite<SequenceType>({builders::comp("sub", entries.ref(1, "Tree"), true)});
  entries.add(1, "Tree", tree);
  const std::vector<TypeEntry> linked = entries.finish();
  auto [made, verr] = newValueOf(*tree);
  ASSERT_FALSE(verr);
  const OctetString deep(kMaxNestingDepth / 8 + 2, 0xFF);
  const Outcome quick = decodePer(deep, 8 * deep.size(), false, *tree, made.value, false);
  const Outcome full = decodePer(deep, 8 * deep.size(), false, *tree, made.value, true);
  EXPECT_NE(quick.error.find("nesting deeper than"), std::string::npos) << quick.error;
  EXPECT_EQ(quick.error, full.error);
}

// Values the encoders refuse, each found at another depth of the Record:
// the call leaves the full codec's message and octets.
TEST(PerQuickCoders, RefusedValuesEndAsWithTheFullCodec) {
  const quicktest::RecordCase r = quicktest::recordCase();
  ASSERT_TRUE(r.type);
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
    OwnedValue bad = r.value;
    change(bad.value);
    for (bool aligned : {false, true}) {
      const std::string quick = encodePer(bad.value, aligned, *r.type, false);
      EXPECT_EQ(quick, encodePer(bad.value, aligned, *r.type, true)) << what;
      EXPECT_NE(quick.back(), ' ') << what << " encoded: " << quick;
    }
  }
}

}  // namespace
}  // namespace tessel
