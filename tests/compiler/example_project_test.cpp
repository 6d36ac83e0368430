// The built-in example project, written as ASN.1 source (tool/example.asn),
// compiles to the entries the command builds in code: the same ids and names,
// types that encode alike (the open type's table and the CONTAINING sender
// included) and the same stored values, octet for octet.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "compiler/compiler.hpp"
#include "compiler/same_encodings.hpp"
#include "runtime/codec/peer_vectors_util.hpp"
#include "tool/example_project.hpp"

namespace tessel {
namespace {

TEST(ExampleSource, CompilesToTheProjectBuiltInCode) {
  std::ifstream in(TESSEL_EXAMPLE_ASN);
  std::stringstream text;
  text << in.rdbuf();
  auto [out, err] = compiler::compile({{"example.asn", text.str()}});
  ASSERT_FALSE(err) << err.Message();

  const std::vector<TypeEntry> built = example::types();
  ASSERT_EQ(out.types.size(), built.size());
  for (const TypeEntry& want : built) {
    const TypeEntry* got = nullptr;
    for (const TypeEntry& e : out.types)
      if (e.Id == want.Id) got = &e;
    ASSERT_TRUE(got) << "no entry " << want.Id;
    EXPECT_EQ(got->Name, want.Name);
    EXPECT_EQ(compare::SameEncodings().compare(got->Type.get(), want.Type.get(), want.Name), "");
  }

  auto [values, verr] = example::values(built);
  ASSERT_FALSE(verr) << verr.Message();
  ASSERT_EQ(out.values.size(), values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(out.values[i].Vid, values[i].Vid);
    EXPECT_EQ(out.values[i].Tid, values[i].Tid);
    EXPECT_EQ(peertest::hexOf(out.values[i].Octets), peertest::hexOf(values[i].Octets)) << "value " << values[i].Vid;
  }
}

}  // namespace
}  // namespace tessel
