/*
 * Builds Error values with the constructor, errorf, errorKindf and Error::Wrap, then checks the
 * message, kind and cause that result. An Error converts to true when it holds a failure, and
 * causes form a chain that Cause follows one link at a time and Root to its end. The tests fix
 * which format argument becomes the cause and how a kind travels up the chain.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/base/format.hpp"
#include "runtime/model/integer.hpp"
#include "tessel/error.hpp"

namespace tessel {
namespace {

TEST(ErrorTest, AbsentErrorMeansSuccess) {
  const Error ok;
  EXPECT_TRUE(ok.Ok());
  EXPECT_FALSE(ok);
  EXPECT_EQ(ok.Message(), "");
  EXPECT_FALSE(ok.Cause());
  EXPECT_EQ(ok.Kind(), ErrorKind::Generic);
  // Kind gives Generic for success too, so Is must also require a failure to be present.
  EXPECT_FALSE(ok.Is(ErrorKind::Generic));
  // Without a cause, Root returns the very same object, hence the comparison of addresses.
  EXPECT_EQ(&ok.Root(), &ok);

  const Error e = errorf("x %d", 1);
  EXPECT_TRUE(e);
  EXPECT_EQ(e.Message(), "x 1");
  EXPECT_FALSE(e.Cause());
  EXPECT_EQ(&e.Root(), &e);
  const Error copy = e;  // copies share the failure
  EXPECT_EQ(copy.Message(), "x 1");
}

// The chain a PER decoder builds when a component runs out of input.
TEST(ErrorTest, NestedWrappingChain) {
  const IntegerType count;
  // Only the innermost error is given a kind; both wrappers below must pick it up through %w.
  const Error underflow("Underflow of buffer", ErrorKind::Underflow);
  const Error component = errorf("component %d %q: %w", 2, "count", underflow);
  const Error decode = errorf("decode %T: %w", count, component);

  EXPECT_EQ(decode.Message(),
            "decode *runtime.IntegerType: component 2 \"count\": Underflow of buffer");
  const std::vector<std::string> chain = {decode.Message(), component.Message(),
                                          "Underflow of buffer"};
  const Error* e = &decode;
  for (const std::string& want : chain) {
    ASSERT_TRUE(*e);
    EXPECT_EQ(e->Message(), want);
    EXPECT_EQ(e->Kind(), ErrorKind::Underflow);  // a wrapper takes its cause's kind
    // Cause returns a reference, so the walk needs no copies. After the third link it reaches an
    // absent Error, not a null pointer, which is what ends the chain.
    e = &e->Cause();
  }
  EXPECT_FALSE(*e);
  EXPECT_EQ(decode.Root().Message(), "Underflow of buffer");
  EXPECT_TRUE(decode.Is(ErrorKind::Underflow));
  EXPECT_FALSE(decode.Is(ErrorKind::Overflow));
}

TEST(ErrorTest, WhichArgumentBecomesTheCause) {
  const Error inner("inner", ErrorKind::DepthLimit);
  const Error other("other");
  struct Case {
    const char* what;
    Error err;
    const char* message;
    const char* cause;  // nullptr: nothing wrapped
  };
  // A cause needs %w together with an Error that holds a failure. With two such verbs both texts
  // are printed, but the first one is linked.
  const std::vector<Case> cases = {
      {"after %% and other verbs", errorf("100%% at %d %s: %w", 3, "x", inner),
       "100% at 3 x: inner", "inner"},
      {"first of two %w", errorf("%w / %w", inner, other), "inner / other", "inner"},
      {"%v only formats", errorf("seen %v", inner), "seen inner", nullptr},
      {"%w of success", errorf("w %w", Error()), "w <nil>", nullptr},
      {"%w of a text", errorf("w %w", "t"), "w t", nullptr},
      {"missing %w", errorf("w %w"), "w %!w(MISSING)", nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.err.Message(), c.message) << c.what;
    if (c.cause) {
      EXPECT_EQ(c.err.Cause().Message(), c.cause) << c.what;
      EXPECT_TRUE(c.err.Is(ErrorKind::DepthLimit)) << c.what;
    } else {
      EXPECT_FALSE(c.err.Cause()) << c.what;
      EXPECT_EQ(c.err.Kind(), ErrorKind::Generic) << c.what;
    }
  }
}

TEST(ErrorTest, ExplicitKindKeepsTheCauseKindReachable) {
  const Error fault("index out of range");
  // %v copies the text of fault without linking it, so meta has no cause.
  const Error meta = errorKindf(ErrorKind::InvalidMetadata, "invalid metadata: %v\n%s", fault,
                                "at decodeSequence");
  EXPECT_EQ(meta.Message(), "invalid metadata: index out of range\nat decodeSequence");
  EXPECT_EQ(meta.Kind(), ErrorKind::InvalidMetadata);
  EXPECT_FALSE(meta.Cause());

  const Error under("Underflow of buffer", ErrorKind::Underflow);
  const Error wrapped = errorKindf(ErrorKind::TableConstraintViolated, "row %d: %w", 1, under);
  EXPECT_EQ(wrapped.Kind(), ErrorKind::TableConstraintViolated);
  EXPECT_TRUE(wrapped.Is(ErrorKind::TableConstraintViolated));
  // Is looks through the causes as well, so the inner kind still matches although Kind reports the
  // explicit one.
  EXPECT_TRUE(wrapped.Is(ErrorKind::Underflow));
  EXPECT_EQ(wrapped.Root().Message(), "Underflow of buffer");

  // Wrap receives a finished message instead of a format, and the kind again comes from the cause.
  const Error direct = Error::Wrap("asn type id 7: Underflow of buffer", under);
  EXPECT_EQ(direct.Kind(), ErrorKind::Underflow);
  EXPECT_EQ(direct.Cause().Message(), "Underflow of buffer");
}

}  // namespace
}  // namespace tessel
