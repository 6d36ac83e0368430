/*
 * Checks that sprintf fills %d and that %q quotes and escapes.
 */
#include <gtest/gtest.h>

#include "runtime/format.hpp"

namespace tessel {
namespace {

TEST(Format, Placeholders) {
  EXPECT_EQ(sprintf("component %d %q: x", 3, "a\"b"), "component 3 \"a\\\"b\": x");
}

}  // namespace
}  // namespace tessel
