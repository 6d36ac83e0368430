// A host lists a loaded project's type entries through the plug-in, with
// descriptions of their types; no metadata is read on the host side. (The
// command's view of the example project covers the value entries.)
#include <gtest/gtest.h>

#include "plugin/roundtrip_fixture.hpp"
#include "tessel/tessel.hpp"
#include "tools/roundtrip_types.hpp"

namespace {

class ProjectEntries : public plugintest::PluginRoundTrip {};

const tessel::TypeEntryInfo* find(const std::vector<tessel::TypeEntryInfo>& entries, std::int64_t id) {
  for (const auto& e : entries)
    if (e.Id == id) return &e;
  return nullptr;
}

TEST_F(ProjectEntries, DescribeEveryTypeEntry) {
  const std::vector<tessel::TypeEntryInfo> entries = module_->TypeEntries();
  ASSERT_EQ(entries.size(), static_cast<std::size_t>(roundtrip::Partial));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].Id, static_cast<std::int64_t>(i + 1));
    ASSERT_TRUE(entries[i].Type) << entries[i].Name;
  }

  // Record: bounds, presence, a default, an addition and an addition group.
  const tessel::TypeEntryInfo* record = find(entries, roundtrip::Record);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->Name, "Record");
  const tessel::TypeInfo& r = *record->Type;
  EXPECT_EQ(r.Class, 24);
  EXPECT_TRUE(r.Extensible);
  ASSERT_EQ(r.Members.size(), 7u);
  EXPECT_EQ(r.Members[0].Name, "id");
  EXPECT_EQ(r.Members[0].Type->Class, 2);
  EXPECT_EQ(r.Members[0].Type->Upper, tessel::BigInt(65535));
  EXPECT_TRUE(r.Members[2].Optional);
  EXPECT_TRUE(r.Members[3].HasDefault);
  EXPECT_TRUE(r.Members[4].Extension);
  EXPECT_EQ(r.Members[4].Group, -1);
  EXPECT_EQ(r.Members[5].Group, 0);
  EXPECT_EQ(r.Members[6].Group, 0);

  // A tag over its type, and a reference by id and name (not followed).
  const tessel::TypeInfo& implicit = *find(entries, roundtrip::Implicit)->Type;
  EXPECT_EQ(implicit.Class, 29);
  EXPECT_EQ(implicit.Tag, 0x43);
  ASSERT_TRUE(implicit.Elem);
  EXPECT_EQ(implicit.Elem->Class, 6);
  const tessel::TypeInfo& ref = *find(entries, roundtrip::RecordRef)->Type;
  EXPECT_EQ(ref.Class, 31);
  EXPECT_EQ(ref.RefId, roundtrip::Record);
  EXPECT_EQ(ref.RefName, "Record");

  // A recursive type is described down to its reference to itself.
  const tessel::TypeInfo& node = *find(entries, roundtrip::Node)->Type;
  ASSERT_EQ(node.Members.size(), 2u);
  EXPECT_EQ(node.Members[1].Type->RefId, roundtrip::Node);
}

}  // namespace
