// What every part of the compiler shares: the first error (the one that
// ends the compilation), the depth of the references and nested types
// followed so far, and the name of the compiler's own built-in source.
#pragma once

#include <string>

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

  bool fail(const Loc& loc, const std::string& message) {
    if (!err) err = errorf("%s: %s", locText(loc), message);
    return false;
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
  template <class T>
  T failed(const Loc& loc, const std::string& message) {
    fail(loc, message);
    return T{};
  }

  Context& ctx_;
  Error& err_;
};

}  // namespace tessel::compiler
