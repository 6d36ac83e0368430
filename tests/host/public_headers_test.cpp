// A host that sees nothing but the public headers: it loads the plug-in at run
// time and exchanges the concrete public types with it (errors made on the
// plug-in's side, buffers behind the Buffer interface, a host-made reaper,
// values in the plug-in's arenas, class numbers of its descriptors).
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tessel/tessel.hpp"
#include "tools/roundtrip_types.hpp"

namespace {

class PublicHeadersTest : public testing::Test {
 protected:
  void SetUp() override {
    tessel::Error e = plugin_.Open(TESSEL_PLUGIN_PATH);
    ASSERT_FALSE(e) << e.Message();
  }
  // Declared first, so that everything the plug-in made is released before
  // the plug-in is unloaded.
  tessel::Plugin plugin_;
};

TEST_F(PublicHeadersTest, ErrorMadeByThePluginIsReadableByTheHost) {
  std::unique_ptr<tessel::Buffer> buffer;
  tessel::Error err = plugin_.Allocate(0, 5, &buffer);
  ASSERT_TRUE(err);
  EXPECT_FALSE(buffer);
  EXPECT_FALSE(err.Ok());
  EXPECT_EQ(err.Message(), "Unknown encoding rules");
  EXPECT_EQ(err.Kind(), tessel::ErrorKind::UnknownRules);
  EXPECT_FALSE(err.Cause());
  EXPECT_EQ(&err.Root(), &err);

  // The host wraps the plug-in's error in its own; both stay readable, and the
  // chain keeps the class of the cause.
  tessel::Error outer = tessel::Error::Wrap("allocate: " + err.Message(), err);
  EXPECT_EQ(outer.Message(), "allocate: Unknown encoding rules");
  EXPECT_TRUE(outer.Is(tessel::ErrorKind::UnknownRules));
  EXPECT_EQ(outer.Root().Message(), "Unknown encoding rules");

  tessel::Error copy = err;
  err = tessel::Error();  // dropping one reference leaves the other intact
  EXPECT_EQ(copy.Message(), "Unknown encoding rules");
  EXPECT_EQ(outer.Cause().Kind(), tessel::ErrorKind::UnknownRules);
}

TEST_F(PublicHeadersTest, BufferMadeByThePluginWorksThroughTheInterface) {
  std::unique_ptr<tessel::Buffer> buffer;
  ASSERT_FALSE(plugin_.Allocate(16, tessel::DER, &buffer));
  ASSERT_TRUE(buffer);
  EXPECT_EQ(buffer->EncodingRules(), tessel::DER);
  EXPECT_FALSE(buffer->HasRemaining());

  EXPECT_FALSE(buffer->Verbose());
  buffer->SetVerbose(true);
  EXPECT_TRUE(buffer->Verbose());
  buffer->SetOffset(40);
  EXPECT_EQ(buffer->AbsPosition(), 40);

  // A reaper made by the host is held and handed back by the plug-in's buffer.
  EXPECT_FALSE(buffer->Reaper());
  auto reaper = std::make_shared<tessel::TraceReaper>();
  buffer->SetTraceReaper(reaper);
  EXPECT_EQ(buffer->Reaper(), reaper);

  // A buffer around octets of the host reads them where they are.
  const std::vector<std::uint8_t> octets = {0x30, 0x03, 0x02, 0x01, 0x05};
  std::unique_ptr<tessel::Buffer> wrapped;
  ASSERT_FALSE(plugin_.Wrap(octets.data(), octets.size(), tessel::BER, &wrapped));
  const auto view = wrapped->Array();
  EXPECT_EQ(std::vector<std::uint8_t>(view.begin(), view.end()), octets);
  EXPECT_EQ(wrapped->Remaining(), 5);

  // Buffers are released through the interface's virtual destructor.
  buffer.reset();
  wrapped.reset();
  EXPECT_EQ(reaper.use_count(), 1);
}

TEST_F(PublicHeadersTest, ValuesInThePluginsArenaWorkOnTheHostsSide) {
  std::ifstream in(TESSEL_ROUNDTRIP_META, std::ios::binary);
  const std::vector<std::uint8_t> meta((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::shared_ptr<tessel::AsnModule> module;
  tessel::Error e = plugin_.LoadMeta(meta.data(), meta.size(), &module);
  ASSERT_FALSE(e) << e.Message();
  const std::shared_ptr<tessel::AsnType> names = module->GetType(roundtrip::Names);
  ASSERT_TRUE(names);
  // A project's type comes as a reference to its entry, whose description
  // tells the type's own class.
  EXPECT_EQ(static_cast<tessel::TypeClass>(names->TypeId()), tessel::TypeClass::Reference);
  int described = 0;
  for (const tessel::TypeEntryInfo& entry : module->TypeEntries())
    if (entry.Id == roundtrip::Names || entry.Id == roundtrip::Record) {
      ++described;
      EXPECT_EQ(static_cast<tessel::TypeClass>(entry.Type->Class),
                entry.Id == roundtrip::Names ? tessel::TypeClass::SequenceOf : tessel::TypeClass::Sequence);
    }
  EXPECT_EQ(described, 2);

  const tessel::detail::NodeArena* kept = nullptr;
  {
    // The host grows the list past the arena's first blocks; a copy gets an
    // arena of its own from the original's.
    tessel::OwnedValue v = module->NewValue(*names);
    ASSERT_TRUE(v.arena);
    for (int i = 0; i < 300; ++i) v.value.AppendNew().SetString("name " + std::to_string(i));
    tessel::OwnedValue copy = v;
    ASSERT_TRUE(copy.arena);
    EXPECT_NE(copy.arena, v.arena);
    v.value.Resize(1);
    EXPECT_EQ(copy.value.Len(), 300u);
    EXPECT_EQ(copy.value.At(299).Str(), "name 299");

    // The plug-in decodes into an arena value that the host made bigger.
    std::unique_ptr<tessel::Buffer> out, back;
    ASSERT_FALSE(plugin_.Allocate(0, tessel::UPER, &out));
    ASSERT_FALSE(e = plugin_.Encode(out.get(), &copy.value, names.get())) << e.Message();
    const auto octets = out->Array();
    ASSERT_FALSE(plugin_.Wrap(octets.data(), octets.size(), tessel::UPER, &back));
    ASSERT_FALSE(e = plugin_.Decode(back.get(), &v.value, names.get())) << e.Message();
    EXPECT_EQ(v.value, copy.value);
    kept = copy.arena.get();  // the copy ends first, and its arena waits for the next value
  }
  // Both values end on the host's side; the project's next value takes the
  // arena that waits and starts from zero in it.
  tessel::OwnedValue next = module->NewValue(*names);
  EXPECT_EQ(next.arena.get(), kept);
  EXPECT_TRUE(next.value.IsNil());
  next.value.AppendNew().SetString("again");
  EXPECT_EQ(next.value.Len(), 1u);
}

}  // namespace
