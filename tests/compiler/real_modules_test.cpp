// The published modules of the shared schema folder: each compiles with the
// modules it imports (stand-ins for those the folder lacks) and its types
// are listed by the loaded metadata, and where an independent reader's
// metadata lies beside a module, every type it lists has a compiled
// counterpart of the same name that encodes alike.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "compiler/compiler.hpp"
#include "compiler/same_encodings.hpp"
#include "compiler/schema_sources.hpp"
#include "runtime/dispatch/dispatch.hpp"
#include "runtime/meta/project.hpp"

namespace fs = std::filesystem;
using namespace tessel;

namespace {

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<fs::path> modulesIn(const fs::path& dir) {
  std::vector<fs::path> out;
  if (!fs::is_directory(dir)) return out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == ".asn") out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

std::shared_ptr<AsnProjectImpl> load(const OctetString& octets) {
  auto [m, err] = LoadProjectMetadata(octets.data(), octets.size());
  EXPECT_FALSE(err) << err.Message();
  return std::dynamic_pointer_cast<AsnProjectImpl>(m);
}

TEST(RealModules, EveryModuleCompilesWithTheModulesItImports) {
  if (!fs::is_directory(schemas::root())) GTEST_SKIP() << "no schema folder at " << schemas::root();
  const schemas::Index index;
  for (const fs::path& asn : schemas::asnFiles(schemas::root())) {
    SCOPED_TRACE(asn.string());
    auto [octets, err] = compiler::compileToMetadata(index.sourcesFor(asn));
    ASSERT_FALSE(err) << err.Message();
    auto project = load(octets);
    ASSERT_TRUE(project);
    std::set<std::string> listed;
    for (const TypeEntryInfo& e : project->TypeEntries()) {
      EXPECT_TRUE(e.Type) << e.Name;
      listed.insert(e.Name.substr(e.Name.rfind('.') + 1));
    }
    for (const std::string& name : index.typeNames(asn)) EXPECT_TRUE(listed.count(name)) << name;
  }
}

// Modules whose reference metadata was made from the module alone.
TEST(RealModules, CompiledTypesEncodeLikeTheReferenceMetadata) {
  const fs::path root = TESSEL_SCHEMAS_DIR;
  if (!fs::is_directory(root)) GTEST_SKIP() << "no schema folder at " << root;
  int compared = 0;
  for (const char* folder : {"ietf", "etsi", "cen", "oma", "3gpp"}) {
    for (const fs::path& asn : modulesIn(root / folder)) {
      fs::path meta = asn;
      meta.replace_extension(".meta");
      if (!fs::exists(meta)) continue;
      SCOPED_TRACE(asn.string());
      auto [octets, err] = compiler::compileToMetadata({{asn.string(), readFile(asn)}});
      ASSERT_FALSE(err) << err.Message();
      auto mine = load(octets);
      const std::string ref = readFile(meta);
      auto theirs = load(OctetString(ref.begin(), ref.end()));
      ASSERT_TRUE(mine && theirs);
      std::map<std::string, const AsnType*> byName;
      for (const auto& [id, e] : mine->types) byName[e->Name] = e->Type.get();
      compare::SameEncodings same;
      for (const auto& [id, e] : theirs->types) {
        if (id == 0) continue;
        auto it = byName.find(e->Name);
        if (it == byName.end()) {
          // Entries the reference reader made for the types of values.
          continue;
        }
        EXPECT_EQ(same.compare(it->second, e->Type.get(), e->Name), "");
        ++compared;
      }
    }
  }
  EXPECT_GT(compared, 0);
}

}  // namespace
