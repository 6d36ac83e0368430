// UTF-8 host texts and the UCS-2 and UCS-4 forms of BMPString and
// UniversalString.
#include "runtime/base/unicode.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessel {
namespace {

TEST(Unicode, UcsFormsOfTexts) {
  struct Case {
    const char* name;
    std::string text;
    OctetString ucs2, ucs4;  // ucs2 empty when BMPString cannot hold the text
  };
  const std::vector<Case> cases = {
      {"ASCII", "Az", {0x00, 0x41, 0x00, 0x7A}, {0, 0, 0, 0x41, 0, 0, 0, 0x7A}},
      {"two and three octets", "\xC3\xA9\xE2\x82\xAC", {0x00, 0xE9, 0x20, 0xAC}, {0, 0, 0, 0xE9, 0, 0, 0x20, 0xAC}},
      {"last of the BMP", "\xEF\xBF\xBF", {0xFF, 0xFF}, {0, 0, 0xFF, 0xFF}},
      {"beyond the BMP", "\xF0\x9F\x98\x80", {}, {0x00, 0x01, 0xF6, 0x00}},
      {"last code point", "\xF4\x8F\xBF\xBF", {}, {0x00, 0x10, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto four = utf8ToUcs(c.text, 4);
    ASSERT_FALSE(four.error) << four.error.Message();
    EXPECT_EQ(four.value, c.ucs4);
    EXPECT_EQ(ucsToUtf8(c.ucs4, 4).value, c.text);
    const auto two = utf8ToUcs(c.text, 2);
    if (c.ucs2.empty()) {
      EXPECT_EQ(two.error.Message().rfind("BMPString cannot hold the character U+", 0), 0u) << two.error.Message();
      continue;
    }
    ASSERT_FALSE(two.error) << two.error.Message();
    EXPECT_EQ(two.value, c.ucs2);
    EXPECT_EQ(ucsToUtf8(c.ucs2, 2).value, c.text);
  }
}

TEST(Unicode, InvalidUtf8IsRefused) {
  struct Case {
    std::string text;
    int at;  // the octet offset named in the message
  };
  const std::vector<Case> cases = {
      {"a\x80", 1},              // a continuation octet first
      {"ab\xC0\x80", 2},         // overlong NUL
      {"\xE0\x80\x80", 0},       // overlong three-octet form
      {"\xF0\x80\x80\x80", 0},   // overlong four-octet form
      {"x\xED\xA0\x80", 1},      // surrogate half
      {"\xF4\x90\x80\x80", 0},   // beyond U+10FFFF
      {"\xE2\x82", 0},           // cut short
      {"\xE2\x82" "A", 0},       // not a continuation octet
  };
  for (const Case& c : cases) {
    const std::string want = "invalid UTF-8 in character string at octet " + std::to_string(c.at);
    EXPECT_EQ(utf8CodePoints(c.text).error.Message(), want);
    EXPECT_EQ(utf8ToUcs(c.text, 2).error.Message(), want);
    EXPECT_EQ(utf8ToUcs(c.text, 4).error.Message(), want);
  }
}

}  // namespace
}  // namespace tessel
