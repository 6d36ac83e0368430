// The JSON reader: the tree it builds and every way a text can fail.
#include "runtime/codec/jer/json.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tessel::json {
namespace {

// The error message of reading text, or "" when it reads.
std::string failure(const std::string& text) {
  Document d;
  return d.parse(text).Message();
}

TEST(JsonReader, Errors) {
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"", "Unexpected end of JSON at JSON offset 0"},
      {"  ", "Unexpected end of JSON at JSON offset 2"},
      {"{} x", "Unexpected content at JSON offset 3"},
      {"truex", "Unexpected content at JSON offset 4"},
      {"[1,]", "Expected digit at JSON offset 3"},
      {"{\"a\":1,}", "Expected object name at JSON offset 7"},
      {"{\"a\" 1}", "Expected : at JSON offset 5"},
      {"[1 2]", "Expected ] at JSON offset 3"},
      {"{\"a\":1", "Expected } at JSON offset 6"},
      {"+1", "Expected digit at JSON offset 0"},
      {"-", "Expected digit at JSON offset 1"},
      {"1.", "Expected digit at JSON offset 2"},
      {"1e", "Expected digit at JSON offset 2"},
      {"tru", "Expected true at JSON offset 0"},
      {"nul", "Expected null at JSON offset 0"},
      {"\"\\ud800\"", "Invalid surrogate pair at JSON offset 7"},
      {"\"\\ud800\\u0041\"", "Invalid surrogate pair at JSON offset 13"},
      {"\"\\udc00\"", "Invalid surrogate pair at JSON offset 7"},
      {"\"\\ud800\\uzzzz\"", "Invalid unicode escape at JSON offset 9"},
      {"\"\\x\"", "Invalid escape at JSON offset 3"},
      {"\"\\", "Invalid escape at JSON offset 2"},
      {"\"\\u12\"", "Invalid unicode escape at JSON offset 3"},
      {"\"abc", "Unterminated string at JSON offset 4"},
      {"\"a\\nb", "Unterminated string at JSON offset 5"},
      // Member names are unique, in small objects and in large ones.
      {"{\"b\":true,\"b\":false}", "Duplicate member name \"b\" at JSON offset 10"},
      // Invalid UTF-8: a lone continuation octet, an overlong form, a
      // surrogate, a code point beyond U+10FFFF, a sequence cut short.
      {"\"\x80\"", "Invalid UTF-8 at JSON offset 1"},
      {"\"\xC0\xAF\"", "Invalid UTF-8 at JSON offset 1"},
      {"\"a\xED\xA0\x80\"", "Invalid UTF-8 at JSON offset 2"},
      {"\"\xF4\x90\x80\x80\"", "Invalid UTF-8 at JSON offset 1"},
      {"\"\\n\xE2\x82\"", "Invalid UTF-8 at JSON offset 3"},
      {"\xEF\xBB\xBF{}", "Expected digit at JSON offset 0"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure(c.text), c.message) << c.text;
}

TEST(JsonReader, TreeKeepsNumbersAndResolvesStrings) {
  Document d;
  const std::string text =
      " {\"n\": [01, -0, 1E+5, 2.50e-3], \"s\": \"a\\\"b\\u00e9\\ud83d\\ude00\", \"plain\": \"x/y\","
      " \"t\": true, \"f\": false, \"z\": null, \"e\": {}, \"a\": []} ";
  ASSERT_FALSE(d.parse(text)) << d.parse(text).Message();
  const Node& root = d.root();
  ASSERT_EQ(root.type, Type::Object);
  EXPECT_EQ(root.size, 8u);
  EXPECT_EQ(root.begin, 1u);
  EXPECT_EQ(root.end, text.size() - 1);

  const Node* n = d.member(root, "n");
  ASSERT_TRUE(n);
  ASSERT_EQ(n->type, Type::Array);
  std::string numbers;
  for (const Node* e = d.firstChild(*n); e; e = d.next(*e)) {
    EXPECT_EQ(e->type, Type::Number);
    numbers += std::string(e->text) + " ";
  }
  EXPECT_EQ(numbers, "01 -0 1E+5 2.50e-3 ");
  EXPECT_EQ(d.member(root, "s")->text, "a\"b\u00e9\U0001F600");
  EXPECT_EQ(d.member(root, "plain")->text, "x/y");
  EXPECT_EQ(d.member(root, "t")->type, Type::True);
  EXPECT_EQ(d.member(root, "f")->type, Type::False);
  EXPECT_EQ(d.member(root, "z")->type, Type::Null);
  EXPECT_EQ(d.member(root, "e")->size, 0u);
  EXPECT_EQ(d.member(root, "a")->type, Type::Array);
  EXPECT_FALSE(d.member(root, "missing"));
  // Looking up from a hint finds members before it as well.
  std::uint32_t hint = 0;
  EXPECT_TRUE(d.member(root, "a", &hint));
  EXPECT_EQ(d.member(root, "n", &hint), n);
}

TEST(JsonReader, LargeObjectsAndDeepNesting) {
  // A duplicate among many members is found, whatever the distance.
  std::string big = "{";
  for (int i = 0; i < 500; ++i) big += "\"m" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  Document d;
  EXPECT_FALSE(d.parse(big + "\"last\":0}"));
  EXPECT_EQ(d.root().size, 501u);
  const std::string dup = big + "\"m7\":0}";
  EXPECT_EQ(failure(dup), "Duplicate member name \"m7\" at JSON offset " + std::to_string(big.size()));
  // An inner object's names are its own.
  EXPECT_FALSE(d.parse("{\"a\":{\"a\":{\"a\":1}},\"b\":2}"));

  // Nesting is bounded: an error with the offset, never a stack overflow.
  EXPECT_FALSE(d.parse(std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']')));
  const std::string deep(100000, '[');
  EXPECT_EQ(failure(deep), "Nesting too deep at JSON offset " + std::to_string(kMaxJsonDepth));
  std::string objects;
  for (int i = 0; i < 10000; ++i) objects += "{\"a\":";
  EXPECT_NE(failure(objects).find("Nesting too deep"), std::string::npos);
}

}  // namespace
}  // namespace tessel::json
