// The sources a module of the shared schema folder compiles from: its own
// file and, following its imports, the files that define the modules it
// imports, found among the folder's files and the stand-ins of the test
// fixtures (for the modules the folder lacks).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/compiler.hpp"
#include "compiler/parser.hpp"

namespace tessel::schemas {

namespace fs = std::filesystem;

inline std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline fs::path root() { return TESSEL_SCHEMAS_DIR; }

inline fs::path standins() { return fs::path(TESSEL_FIXTURES) / "compiler" / "standins"; }

// The .asn files under a folder, sorted.
inline std::vector<fs::path> asnFiles(const fs::path& dir) {
  std::vector<fs::path> out;
  if (!fs::is_directory(dir)) return out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.path().extension() == ".asn") out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

// The modules of every file of the folder and of the stand-ins: which files
// define a module name, and which module names each file imports from. The
// files are read as the compiler reads them together: a class one file
// assigns is a class in every file.
class Index {
 public:
  Index() {
    std::vector<fs::path> files = asnFiles(root());
    for (const fs::path& p : asnFiles(standins())) files.push_back(p);
    std::map<fs::path, std::vector<compiler::Token>> tokens;
    for (const fs::path& p : files) {
      File& f = files_[p];
      f.text = readFile(p);
      f.name = p.string();
      auto [toks, err] = compiler::tokenize(f.text, &f.name);
      EXPECT_FALSE(err) << err.Message();
      tokens[p] = std::move(toks);
    }
    std::set<std::string> classes;
    for (std::size_t known = SIZE_MAX; known != classes.size();) {
      known = classes.size();
      for (const auto& [p, toks] : tokens) compiler::classNames(toks, classes);
    }
    for (auto& [p, toks] : tokens) {
      File& f = files_[p];
      auto [mods, err] = compiler::parseTokens(std::move(toks), classes);
      EXPECT_FALSE(err) << err.Message();
      for (const auto& m : mods) {
        definers_[m.name].push_back(p);
        f.defines.insert(m.name);
        for (const auto& imp : m.imports) f.imports.insert(imp.module);
      }
      f.modules = std::move(mods);
    }
  }

  // The sources of `file` and of every file its imports reach. A module
  // that several files define (two releases of one protocol) is taken from
  // `file` itself where it defines it, else from the importer's folder;
  // elsewhere it must be unambiguous.
  std::vector<compiler::Source> sourcesFor(const fs::path& file) const {
    std::vector<compiler::Source> out;
    std::set<fs::path> taken;
    std::vector<fs::path> todo = {file};
    const std::set<std::string>& own = files_.at(file).defines;
    while (!todo.empty()) {
      fs::path p = todo.back();
      todo.pop_back();
      if (!taken.insert(p).second) continue;
      const File& f = files_.at(p);
      out.push_back({p.string(), f.text});
      for (const std::string& m : f.imports) {
        if (own.count(m)) continue;
        auto it = definers_.find(m);
        if (it == definers_.end()) continue;  // the compiler names the missing module
        // Two releases of a module (PKCS-10 of 2000 and of 2009) stand in
        // different folders: the importer's own folder holds its release.
        std::vector<fs::path> found = it->second;
        if (found.size() > 1)
          std::erase_if(found, [&](const fs::path& d) { return d.parent_path() != p.parent_path(); });
        EXPECT_EQ(found.size(), 1u) << "module " << m << " is defined by several files";
        if (!found.empty()) todo.push_back(found.front());
      }
    }
    return out;
  }

  // The names of the type assignments of a file's modules (parameterized
  // ones excepted: they have no entry of their own).
  std::vector<std::string> typeNames(const fs::path& file) const {
    std::vector<std::string> out;
    for (const auto& m : files_.at(file).modules)
      for (const auto& a : m.assignments)
        if (a.kind == compiler::ast::Assignment::TypeA && a.params.empty()) out.push_back(a.name);
    return out;
  }

 private:
  struct File {
    std::string text;
    std::string name;  // the tokens' and the modules' places point at it
    std::vector<compiler::ast::Module> modules;
    std::set<std::string> defines, imports;
  };
  std::map<fs::path, File> files_;
  std::map<std::string, std::vector<fs::path>> definers_;
};

}  // namespace tessel::schemas
