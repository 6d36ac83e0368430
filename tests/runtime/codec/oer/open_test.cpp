// OER strings with a contents constraint and wrappers: a BIT STRING holding
// an encoding keeps its unused-bits octet, captures come back as they were,
// and a capture that cannot become OER is an error.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "runtime/meta/builders.hpp"
#include "runtime/model/descriptors.hpp"
#include "runtime/codec/oer/oer_test_util.hpp"
#include "runtime/model/wrapper.hpp"

namespace tessel {
namespace {

using namespace builders;
using oertest::fromHex;
using oertest::oerDecode;
using oertest::oerDecodeError;
using oertest::oerHex;
using ::testing::HasSubstr;

TypePtr containing(TypeClass carrier, TypePtr contained) {
  auto t = make<TypeConstraintOpenType>();
  t->ContainingType = simple(carrier);
  t->ContainedType = std::move(contained);
  return done(t);
}

TEST(OerOpen, ContainingStrings) {
  const TypePtr bits = containing(TypeClass::BitString, integer(0, 255));
  const TypePtr octets = containing(TypeClass::OctetString, integer(0, 255));
  // A BIT STRING: its length counts the unused-bits octet 00.
  EXPECT_EQ(oerHex(Value::Int(5), *bits), "020005");
  EXPECT_EQ(oerHex(Value::Int(5), *octets), "0105");
  // Contents given as octets go in as they are.
  EXPECT_EQ(oerHex(Value::Bytes({0x01, 0x05}), *octets), "020105");
  EXPECT_EQ(oerHex(Value::Bytes({0x05}), *bits), "020005");

  Error err;
  EXPECT_EQ(oerDecode("020005", *bits, shapes::Int64(), &err).AsInt(), 5);
  EXPECT_FALSE(err) << err.Message();
  EXPECT_EQ(oerDecode("020005", *bits, shapes::OctetString(), &err).AsBytes(), (OctetString{0x05}));
  EXPECT_FALSE(err) << err.Message();
  EXPECT_EQ(oerDecode("0105", *octets, shapes::Int64(), &err).AsInt(), 5);
  EXPECT_FALSE(err) << err.Message();
  EXPECT_EQ(oerDecodeError("020305", *bits, shapes::Int64()), "BIT STRING holding an encoding has 3 unused bits");
  // An OCTET STRING holding an OCTET STRING: octets are the inner value both ways.
  const TypePtr nested = containing(TypeClass::OctetString, simple(TypeClass::OctetString));
  EXPECT_EQ(oerHex(Value::Bytes({0xAA}), *nested), "0201AA");
  EXPECT_EQ(oerDecode("0201AA", *nested, shapes::OctetString(), &err).AsBytes(), (OctetString{0xAA}));
  // The contained value cannot read beyond the string.
  EXPECT_EQ(oerDecodeError("0000 05", *octets, shapes::Int64()), "Underflow of buffer");
}

TEST(OerOpen, WrappersCaptureAndWriteBack) {
  const TypePtr bits = containing(TypeClass::BitString, integer(0, 255));
  // The capture of a BIT STRING holding an encoding is the contained
  // encoding; written back, the unused-bits octet comes again.
  Error err;
  Value w = oerDecode("020005", *bits, shapes::Wrapper(), &err);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(*wrapperRawBytes(w), (OctetString{0x05}));
  EXPECT_EQ(wrapperRulesGet(w), std::optional<std::uint64_t>(OER));
  EXPECT_EQ(oerHex(w, *bits), "020005");
  EXPECT_EQ(oerDecodeError("020105", *bits, shapes::Wrapper()), "BIT STRING holding an encoding has 1 unused bits");

  // Octets that do not decode as the contained type are still written.
  const TypePtr octets = containing(TypeClass::OctetString, integer(0, 255));
  EXPECT_EQ(oerHex(Value::OfWrapper({{0xDE, 0xAD}, OER, nullptr}), *octets), "02DEAD");

  // A capture under other rules is converted through its value; one that does
  // not decode under its rules is an error, never written as it is.
  const TypePtr seq = composite<SequenceType>({comp("a", integer(0, 255))});
  EXPECT_EQ(oerHex(Value::OfWrapper({{0x05}, UPER, seq}), *seq), "05");
  EXPECT_THAT(oerHex(Value::OfWrapper({{0x02, 0x01}, DER, seq}), *seq),
              HasSubstr("wrapper captured under DER cannot be written as OER"));
  EXPECT_EQ(oerHex(Value::OfWrapper({{0x05}, 200, seq}), *seq), "ERR: wrapper captured under unknown encoding rules 200");
}

}  // namespace
}  // namespace tessel
