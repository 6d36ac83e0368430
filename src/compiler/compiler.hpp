// The ASN.1 compiler: modules in source form in, project metadata out. Type
// assignments become type entries, value assignments value entries; every
// reference is resolved across the modules given.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/meta/project.hpp"
#include "tessel/error.hpp"

namespace tessel::compiler {

// One source file: its name (used in messages) and its text.
struct Source {
  std::string name;
  std::string text;
};

// An entry the compiler made, for listing: a type entry (value false) or a
// value or value-set entry, with the module and assignment it came from.
struct Listed {
  std::int64_t id = 0;
  bool value = false;
  std::string name;    // the entry's name (the assignment's, qualified by its module when not unique)
  std::string module;  // the module of the assignment ("" for entries made for a value's type)
  std::int64_t typeId = 0;  // a value entry's type
};

struct Output {
  std::vector<TypeEntry> types;
  std::vector<ValueEntry> values;
  std::vector<Listed> listing;
  // Rules of ASN.1 that the modules break where their meaning is still
  // clear, each "file:line:col: warning: ..." with the rule broken.
  std::vector<std::string> warnings;
};

struct Options {
  bool strict = false;  // every warning is an error (the first ends the compilation)
};

// Compiles the modules of every source together (imports are resolved among
// them). The first error ends the compilation; its message starts with
// "file:line:col:".
Result<Output> compile(const std::vector<Source>& sources, const Options& options = {});

// The metadata octets of a compilation (LoadMeta reads them).
Result<OctetString> compileToMetadata(const std::vector<Source>& sources, const Options& options = {});

}  // namespace tessel::compiler
