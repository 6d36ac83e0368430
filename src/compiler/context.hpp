// What every part of the compiler shares: the first error (the one that
// ends the compilation), the warnings, the depth of the references and
// nested types followed so far, and the name of the compiler's own built-in
// source.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "compiler/ast.hpp"
#include "runtime/base/format.hpp"
#include "tessel/error.hpp"

namespace tessel::compiler {

using ast::Assignment;
using ast::ConstraintP;
using ast::ElementsP;
using ast::TypeP;
using ast::ValueP;

// How deeply the compiler follows references and nested types before it
// reports a definition that refers to itself without end.
constexpr int kMaxDepth = 400;

struct Context {
  Error err;      // the first error; later ones are not kept
  int depth = 0;  // see Nest
  // The file name of the types and classes the compiler writes itself
  // (tokens and messages point at it).
  std::string builtinFile = "<built-in>";
  bool strict = false;                // warnings are errors
  std::vector<std::string> warnings;  // each once, in the order met

  bool fail(const Loc& loc, const std::string& message) {
    if (!err) err = errorf("%s: %s", locText(loc), message);
    return false;
  }
  // A rule broken where the meaning is still clear: a warning, or under
  // strict an error (false).
  bool warn(const Loc& loc, const std::string& message) {
    if (strict) return fail(loc, message);
    std::string text = locText(loc) + ": warning: " + message;
    if (std::find(warnings.begin(), warnings.end(), text) == warnings.end()) warnings.push_back(std::move(text));
    return true;
  }
};

// One more level of nesting for as long as it lives; ok is false (and the
// error reported) past kMaxDepth.
struct Nest {
  Context& c;
  bool ok;
  Nest(Context& ctx, const Loc& loc) : c(ctx), ok(++ctx.depth <= kMaxDepth) {
    if (!ok) c.fail(loc, "definitions nest too deeply or refer to themselves without end");
  }
  ~Nest() { --c.depth; }
};

// The base of the compiler's parts: the context, and its error under the
// name err_.
class WithContext {
 protected:
  explicit WithContext(Context& ctx) : ctx_(ctx), err_(ctx.err) {}

  bool fail(const Loc& loc, const std::string& message) { return ctx_.fail(loc, message); }
  bool warn(const Loc& loc, const std::string& message) { return ctx_.warn(loc, message); }
  template <class T>
  T failed(const Loc& loc, const std::string& message) {
    fail(loc, message);
    return T{};
  }

  Context& ctx_;
  Error& err_;
};

}  // namespace tessel::compiler
