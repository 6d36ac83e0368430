// The JSON reader behind JER decoding: one pass over the text builds a flat
// tree of nodes that the decoder then matches against the type.
//
// Nothing is converted while reading. Numbers keep their exact text; strings
// without escapes are views of the input; strings with escapes are resolved
// into one side store sized to the input, so every view stays valid for the
// life of the document. The input must outlive the document.
//
// Strict where leniency would change a value: invalid UTF-8 (overlong forms,
// surrogates, code points beyond U+10FFFF), a lone surrogate escape and a
// member name given twice in one object are errors. Every error reads
// "<what> at JSON offset <n>". Nesting deeper than kMaxJsonDepth is an error,
// so no input can exhaust the stack.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tessel/error.hpp"

namespace tessel::json {

// How deeply arrays and objects may nest.
inline constexpr int kMaxJsonDepth = 512;

enum class Type : std::uint8_t { Null, False, True, Number, String, Array, Object };

// One value of the tree. The children of an array or object are linked
// through `next`, in input order; index 0 is the root and so never a child.
struct Node {
  Type type = Type::Null;
  std::uint32_t size = 0;   // elements of an array, members of an object
  std::uint32_t first = 0;  // the first child (0: none)
  std::uint32_t next = 0;   // the next sibling (0: none)
  std::uint32_t begin = 0;  // offset of the value's first character
  std::uint32_t end = 0;    // offset just past its last character
  std::string_view text;    // a number's exact text, a string's resolved content
  std::string_view name;    // the member name, for a member of an object
};

// A parsed JSON text.
class Document {
 public:
  // Reads text as exactly one JSON value with optional white space around it.
  Error parse(std::string_view text);

  const Node& root() const { return nodes_[0]; }
  const Node& at(std::uint32_t i) const { return nodes_[i]; }
  // The sibling after n, or nullptr.
  const Node* next(const Node& n) const { return n.next ? &nodes_[n.next] : nullptr; }
  const Node* firstChild(const Node& n) const { return n.first ? &nodes_[n.first] : nullptr; }
  // The member of an object with the given name, or nullptr. `hint` is where
  // to start looking (members are usually in declaration order); it is moved
  // past the member found.
  const Node* member(const Node& object, std::string_view name, std::uint32_t* hint = nullptr) const;

 private:
  friend class Reader;
  std::vector<Node> nodes_;
  std::string unescaped_;  // resolved strings; reserved once, never reallocated
};

}  // namespace tessel::json
