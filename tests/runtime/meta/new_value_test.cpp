/*
 * Takes a descriptor through the metadata writer and the loader, then encodes and decodes values
 * in unaligned PER with the loaded type. Both values come from the module's NewValue, so the test
 * needs no shape of its own, and the type from GetType(1) drives both codec calls.
 */
#include <gtest/gtest.h>

#include "runtime/dispatch/dispatch.hpp"
#include "runtime/model/descriptors.hpp"
#include "runtime/meta/project.hpp"

namespace tessel {
namespace {

// A host that declares no shapes asks the module for a value of the type's
// shape, fills it and round-trips it.
TEST(ModuleNewValue, ShapedForTheTypeAndDecodable) {
  auto seq = make<SequenceType>();
  auto num = make<IntegerType>();
  num->SetBmin(BigInt(0));
  num->SetBmax(BigInt(255));
  Component a;
  a.Name = "a";
  a.Type = num;
  Component b;
  b.Name = "b";
  b.Type = predefined::BOOLEAN();
  b.Optional = true;
  seq->SetRootComponents({a, b});
  auto meta = writeMetadata({{1, "S", seq}}, {});
  ASSERT_FALSE(meta.error) << meta.error.Message();
  auto mod = LoadProjectMetadata(meta.value.data(), meta.value.size());
  ASSERT_FALSE(mod.error) << mod.error.Message();
  auto type = mod.value->GetType(1);

  OwnedValue v = mod.value->NewValue(*type);
  ASSERT_TRUE(v.value.IsValid());
  ASSERT_EQ(v.value.NumFields(), 2u);
  v.value.Field(0).SetInt(7);
  // The optional field needs an element from New() before it can be set; a field with an element
  // is what turns its presence bit to 1.
  v.value.Field(1).New().SetBool(true);

  auto buf = AllocateBuffer(0, UPER);
  ASSERT_FALSE(EncodeValue(*buf.value, v.value, *type));
  // The ten bits 1 00000111 1 are filled up with six zeros, giving 10000011 11000000.
  std::vector<std::uint8_t> octets(buf.value->Array().begin(), buf.value->Array().end());
  EXPECT_EQ(octets, (std::vector<std::uint8_t>{0x83, 0xC0}));  // 1, 00000111, 1

  OwnedValue back = mod.value->NewValue(*type);
  auto in = WrapBuffer(octets.data(), octets.size(), UPER);
  ASSERT_FALSE(DecodeValue(*in.value, back.value, *type));
  EXPECT_EQ(back.value.Field(0).AsInt(), 7);
  ASSERT_NE(back.value.Field(1).Elem(), nullptr);
  EXPECT_TRUE(back.value.Field(1).Elem()->AsBool());
}

}  // namespace
}  // namespace tessel
