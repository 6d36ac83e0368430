/*
 * Checks that the plug-in library opens without reporting an error.
 */
#include <gtest/gtest.h>

#include "tessel/plugin.hpp"

TEST(Plugin, Loads) {
  tessel::Plugin p;
  ASSERT_FALSE(p.Open(TESSEL_PLUGIN_PATH)) << TESSEL_PLUGIN_PATH;
}
