// The alternative a CHOICE value names, as every codec reads it.
#include "runtime/model/records.hpp"

#include <gtest/gtest.h>

#include <string>

#include "runtime/meta/builders.hpp"

namespace tessel {
namespace {

using namespace builders;

TEST(ChosenAlternativeTest, FindsTheAlternativeOrSaysWhyNot) {
  Shapes s;
  const Shape* shape = s.Choice("ABC", {{"a", shapes::Bool()}, {"b", shapes::Int64()}, {"c", shapes::Bool()}});
  // { a BOOLEAN, b INTEGER, ..., c BOOLEAN }, the same without extensions,
  // and one whose alternative b has lost its type.
  auto extensible = choice({{"a", simple(TypeClass::Boolean)}, {"b", integer()}},
                           Alternatives{{"c", simple(TypeClass::Boolean)}});
  auto closed = choice({{"a", simple(TypeClass::Boolean)}, {"b", integer()}});
  auto broken = choice({{"a", simple(TypeClass::Boolean)}, {"b", nullptr}});

  struct Case {
    const char* name;
    const ChoiceType& type;
    std::uint64_t index;
    std::string error;  // empty: alternative `index` is found
  };
  const Case cases[] = {
      {"root alternative", *extensible, 1, ""},
      {"extension alternative", *extensible, 2, ""},
      {"extension of a closed type", *closed, 2, "choice index 2 names no alternative (2 known)"},
      {"beyond every alternative", *extensible, 3, "choice index 3 names no alternative (3 known)"},
      {"alternative without a type", *broken, 1, "choice index 1 names no alternative (2 known)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Value v(shape);
    v.Field(0).SetUint(c.index);
    auto [chosen, err] = chosenAlternative(v, c.type);
    if (!c.error.empty()) {
      EXPECT_EQ(err.Message(), c.error);
      continue;
    }
    ASSERT_FALSE(err) << err.Message();
    EXPECT_EQ(chosen.index, c.index);
    EXPECT_EQ(chosen.alt, c.type.alternative(c.index));
    EXPECT_EQ(chosen.field, &v.Field(1).Field(c.index));
  }

  EXPECT_EQ(chosenAlternative(Value::Int(1), *closed).error.Message(),
            "cannot encode a value of shape int64 as a CHOICE: it is not a choice record");
}

}  // namespace
}  // namespace tessel
