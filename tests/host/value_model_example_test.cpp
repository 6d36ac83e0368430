// The example of docs/value-model.md, compiled against the public headers
// alone. Keep the two in sync: the body of the TEST is the snippet.
#include <gtest/gtest.h>

#include "tessel/value.hpp"

TEST(ValueModelExample, BuildAndReadBack) {
  using namespace tessel;

  // Shapes: made once, kept alive as long as any value uses them.
  Shapes S;
  const Shape* name = S.Record("Name", {
      {"givenName", shapes::String()},
      {"familyName", shapes::String()},
  });
  const Shape* contact = S.Choice("Contact", {   // CHOICE { email ..., phone ... }
      {"email", shapes::String()},
      {"phone", shapes::Uint64()},
  });
  const Shape* person = S.Record("PersonnelRecord", {
      {"name", name},                                 // nested SEQUENCE
      {"number", shapes::Int32()},                    // INTEGER (0..MAX)
      {"title", S.PointerTo(shapes::String())},       // OPTIONAL: null means absent
      {"status", S.Enumerated("Status")},             // ENUMERATED
      {"children", S.SliceOf(name)},                  // SEQUENCE OF Name
      {"contact", contact},
  });

  // Build a value.
  Value rec(person);
  rec.Field("name").Field("givenName").SetString("John");
  rec.Field("name").Field("familyName").SetString("Smith");
  rec.Field("number").SetInt(51);
  rec.Field("title").New().SetString("Director");
  rec.Field("status").SetEnum(2, 1);                  // number 2, second enumerator
  for (const char* kid : {"Ralph", "Susan"})
    rec.Field("children").AppendNew().Field("givenName").SetString(kid);
  rec.Field("contact").Choose("phone").SetUint(5551234);

  // Read it back.
  const Value& r = rec;
  EXPECT_EQ(r.Field("name").Field("givenName").Str(), "John");
  EXPECT_EQ(r.Field("number").AsInt(), 51);
  ASSERT_FALSE(r.Field("title").IsNil());
  EXPECT_EQ(r.Field("title").Elem()->Str(), "Director");
  EXPECT_EQ(r.Field("status").Ordinal(), 1);
  EXPECT_EQ(r.Field("children").Len(), 2u);
  for (const Value& child : r.Field("children").Elements())
    EXPECT_FALSE(child.Field("givenName").Str().empty());
  EXPECT_EQ(r.Field("contact").ChosenName(), "phone");
  EXPECT_EQ(r.Field("contact").Chosen()->AsUint(), 5551234u);

  // Values copy deeply and compare by content.
  Value copy = rec;
  copy.Field("title").SetNil();                       // drop the OPTIONAL field
  EXPECT_NE(copy, rec);
  EXPECT_FALSE(rec.Field("title").IsNil());
}
