// Wrapper values: their fields, and decoding what they captured.
#include "runtime/meta/factory.hpp"
#include "runtime/dispatch/dispatch.hpp"
#include "runtime/model/wrapper.hpp"

#include <gtest/gtest.h>

#include "runtime/model/descriptors.hpp"
#include "tessel/buffer.hpp"

namespace tessel {
namespace {

// Makes a descriptor from its class number and brings its derived fields up to date before handing
// it out, so the tests always start from a completed type.
TypePtr ofClass(TypeClass c) {
  TypePtr t = createAsnTypeById(static_cast<std::uint8_t>(c));
  updateDerivedFields(*t);
  return t;
}

TEST(WrapperFields, RecognisedDirectlyAndBehindAPointerOnly) {
  Shapes shapes;
  // Has fields named Raw, Rules and Meta like a wrapper, to show that matching names are not
  // enough to be recognised.
  const Shape* lookalike =
      shapes.Record("Lookalike", {{"Raw", shapes::OctetString()}, {"Rules", shapes::Uint8()}, {"Meta", shapes::Type()}});
  const Shape* ptr = shapes.PointerTo(shapes::Wrapper());
  EXPECT_TRUE(isWrapper(Value(shapes::Wrapper())));
  EXPECT_TRUE(isWrapper(Value(ptr)));
  EXPECT_FALSE(isWrapper(Value(lookalike)));
  EXPECT_FALSE(isWrapper(Value()));

  // Storing through a null pointer allocates the wrapper first.
  Value p(ptr);
  EXPECT_EQ(wrapperRawBytes(p), nullptr);
  EXPECT_EQ(wrapperMetaType(p), nullptr);
  wrapperSetRawBytes(p, {0x01, 0x02});
  // This second store must go into the wrapper allocated by the first; a new allocation here would
  // lose the bytes checked below.
  wrapperRules(p, DER);
  ASSERT_NE(p.Elem(), nullptr);
  EXPECT_EQ(p.Elem()->AsWrapper().Raw, (OctetString{0x01, 0x02}));
  EXPECT_EQ(wrapperRulesGet(p), std::optional<std::uint64_t>(DER));
  EXPECT_EQ(wrapperMetaType(p), nullptr) << "no Meta recorded";

  TypePtr t = ofClass(TypeClass::Boolean);
  wrapperMeta(p, t);
  EXPECT_EQ(wrapperMetaType(p), t.get());

  // Nothing is stored into a value that is no wrapper.
  Value other(lookalike);
  wrapperSetRawBytes(other, {0x09});
  EXPECT_EQ(wrapperRawBytes(other), nullptr);
  EXPECT_FALSE(wrapperRulesGet(other));
}

TEST(WrapperFields, SharedTypeKeepsAnOwnedDescriptorAlive) {
  std::weak_ptr<AsnType> watch;
  TypePtr shared;
  {
    TypePtr t = ofClass(TypeClass::Null);
    // A weak pointer does not keep the descriptor alive, so once `t` leaves the block only
    // `shared` can.
    watch = t;
    shared = sharedType(*t);
  }
  EXPECT_FALSE(watch.expired());
  EXPECT_EQ(shared.get(), watch.lock().get());

  SimpleType local(TypeClass::Null);  // not owned by a shared pointer: referred to, not owned
  // The result points at a stack object it does not own, so it must not be used after `local` is
  // gone.
  EXPECT_EQ(sharedType(local).get(), &local);
}

TEST(WrapperDecoding, CapturesBecomeValues) {
  TypePtr boolean = ofClass(TypeClass::Boolean);
  TypePtr integer = ofClass(TypeClass::Integer);

  // In UPER a boolean takes one bit: 0x80 is 1000 0000, so the first bit is 1 and the value is
  // true.
  auto [b, err] = decodeRawValue({0x80}, UPER, *boolean, codings());
  ASSERT_FALSE(err) << err.Message();
  EXPECT_TRUE(b.value.AsBool());

  EXPECT_EQ(decodeRawValue({0x01, 0x05}, BER, *integer, codings()).error.Message(),
            "wrapper has no recorded encoding rules");
  EXPECT_EQ(decodeRawValue({0x80}, 7, *boolean, codings()).error.Message(), "Unknown encoding rules");

  // Without the identifier, 0x01 is the length and 0x05 the contents. The INTEGER descriptor
  // passed in supplies what the missing tag would have said.
  Value w = Value::OfWrapper({{0x01, 0x05}, BER, nullptr});
  auto [i, ierr] = wrapperTaglessDecodedValue(w, *integer, codings());
  ASSERT_FALSE(ierr) << ierr.Message();
  EXPECT_EQ(i.value.AsInt(), 5);

  // Here the capture is complete: identifier 0x02, length 1, contents 5. It therefore goes through
  // wrapperDecodedValue and not the tagless variant.
  Value der = Value::OfWrapper({{0x02, 0x01, 0x05}, DER, nullptr});
  auto [d, derr] = wrapperDecodedValue(der, *integer, codings());
  ASSERT_FALSE(derr) << derr.Message();
  EXPECT_EQ(d.value.AsInt(), 5);

  EXPECT_EQ(wrapperTaglessDecodedValue(Value::OfWrapper({{}, BER, nullptr}), *integer, codings()).error.Message(),
            "wrapper has no captured bytes");
}

// An untagged choice has no single identifier, so a capture without it could not tell which
// alternative was sent. The same holds when the choice is reached through a reference.
TEST(WrapperDecoding, UntaggedChoiceCapturesKeepTheirIdentifier) {
  auto choice = make<ChoiceType>();
  Alternative a;
  a.Name = "flag";
  a.Type = ofClass(TypeClass::Boolean);
  Alternative b;
  b.Name = "count";
  b.Type = ofClass(TypeClass::Integer);
  // The order fixes the indices: flag is 0 and count is 1.
  choice->SetRootAlternatives({a, b});
  auto ref = make<ReferencedType>();
  ref->UnderlyingType = choice.get();
  auto tagged = make<ExplicitType>();
  tagged->TheTag = composeTag(TAG_CONTEXT, TAG_CONSTRUCTED, 1);
  tagged->UnderlyingType = choice;

  EXPECT_TRUE(berCaptureKeepsIdentifier(*choice));
  EXPECT_TRUE(berCaptureKeepsIdentifier(*ref));
  EXPECT_TRUE(berCaptureKeepsIdentifier(TableConstraintOpenType()));
  EXPECT_FALSE(berCaptureKeepsIdentifier(*tagged)) << "a tag of its own fixes the identifier";
  EXPECT_FALSE(berCaptureKeepsIdentifier(*a.Type));

  // Identifier 0x02 is INTEGER, which selects count; 0x01 is the length and 0x07 the value. The
  // tagless call still accepts this complete encoding because the type behind `ref` is an untagged
  // choice.
  Value w = Value::OfWrapper({{0x02, 0x01, 0x07}, BER, nullptr});
  auto [v, err] = wrapperTaglessDecodedValue(w, *ref, codings());
  ASSERT_FALSE(err) << err.Message();
  ASSERT_NE(v.value.Chosen(), nullptr);
  EXPECT_EQ(v.value.ChoiceIndex(), 1u);
  EXPECT_EQ(v.value.Chosen()->AsInt(), 7);
}

}  // namespace
}  // namespace tessel
