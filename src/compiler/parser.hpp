// Reads the modules of one source file into syntax trees.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/ast.hpp"

namespace tessel::compiler {

// How deeply types, values and constraints may nest before the parser gives
// up with an error (keeps hostile input from exhausting the stack).
inline constexpr int kMaxNesting = 200;

// Parses every module of `text`. Errors carry "file:line:col:" and say what
// was expected and what was found.
Result<std::vector<ast::Module>> parseModules(std::string_view text, const std::string* file);

// The same in two steps, for modules spread over several files: the names of
// the information object classes that a file's tokens assign (TYPE-IDENTIFIER
// and ABSTRACT-SYNTAX included, and names assigned a class that `out` holds
// already), which the parser of every file needs to tell object and
// object-set assignments from values and value sets.
void classNames(const std::vector<Token>& toks, std::set<std::string>& out);
Result<std::vector<ast::Module>> parseTokens(std::vector<Token> toks, const std::set<std::string>& classes);

// One type or one value read from toks at pos (the settings of information
// objects, read once their class is known); pos moves past it.
Result<ast::TypeP> parseTypeAt(const std::vector<Token>& toks, std::size_t& pos, const std::set<std::string>& classes);
Result<ast::ValueP> parseValueAt(const std::vector<Token>& toks, std::size_t& pos, const std::set<std::string>& classes);
// A value set in braces, { elements [, ...] }: its root elements, and
// whether it is extensible.
Result<ast::ElementsP> parseValueSetAt(const std::vector<Token>& toks, std::size_t& pos,
                                       const std::set<std::string>& classes, bool& ext);

}  // namespace tessel::compiler
