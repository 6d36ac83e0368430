// Known-multiplier strings: default alphabets, character widths of both PER
// variants, re-indexing and the alphabet maps.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "runtime/meta/factory.hpp"
#include "runtime/model/kmstring.hpp"

namespace tessel {
namespace {

using Alphabet = std::vector<std::int32_t>;

// Both ends are included: codes('0', '9') has 10 entries and codes(0, 65536) has 65537.
Alphabet codes(std::int32_t lo, std::int32_t hi) {
  Alphabet a;
  for (std::int32_t c = lo; c <= hi; ++c) a.push_back(c);
  return a;
}

// Expected widths and re-indexing flags come in pairs, lower case for charBits(false) and upper
// case for charBits(true). The second width is the first one rounded up to a power of two, as in 3
// to 4, 5 to 8 and 17 to 32.
struct AlphabetCase {
  const char* name;
  std::uint8_t id;
  std::optional<Alphabet> alphabet;  // absent: the class default
  std::size_t count;                 // characters with an index (0: no maps)
  std::uint8_t b, B;
  bool reindexing, REINDEXING;
};

// Re-indexing is decided for each width separately. For a..z, 26 characters need 5 bits; 'z' is
// 122 and does not fit 5 bits, so indices are used, but it fits the aligned 8 bits, where the code
// point itself will do. The alphabet {0, 1} takes 1 bit and needs no indices at all. A lone
// character takes 0 bits.
const std::vector<AlphabetCase> kAlphabetCases = {
    {"NumericString default", 9, std::nullopt, 11, 4, 4, true, true},
    {"PrintableString default", 10, std::nullopt, 74, 7, 8, false, false},
    {"VisibleString default", 11, std::nullopt, 95, 7, 8, false, false},
    {"IA5String default", 12, std::nullopt, 128, 7, 8, false, false},
    {"BMPString default", 18, std::nullopt, 0, 16, 16, false, false},
    {"UniversalString default", 17, std::nullopt, 0, 32, 32, false, false},
    {"one character", 12, Alphabet{'x'}, 1, 0, 0, true, true},
    {"two characters", 12, Alphabet{0, 1}, 2, 1, 1, false, false},
    {"FROM (\"0\"..\"9\")", 9, codes('0', '9'), 10, 4, 4, true, true},
    {"five characters", 11, codes('a', 'e'), 5, 3, 4, true, true},
    {"200 characters below 256", 12, codes(56, 255), 200, 8, 8, false, false},
    {"BMPString a..z", 18, codes('a', 'z'), 26, 5, 8, true, false},
    {"A..T", 10, codes('A', 'T'), 20, 5, 8, true, false},
    // 65537 characters: 17 bits unaligned, 32 aligned, where every code
    // point counts as too wide for the aligned width.
    {"65537 characters", 17, codes(0, 65536), 65537, 17, 32, false, true},
};

TEST(KnownMultiplierStringTest, AlphabetWidthsAndReindexing) {
  for (const AlphabetCase& c : kAlphabetCases) {
    SCOPED_TRACE(c.name);
    TypePtr made = createAsnTypeById(c.id);
    // The factory returns the base type, and made keeps the object alive, so t is valid only
    // inside this pass of the loop.
    auto* t = dynamic_cast<KnownMultiplierStringType*>(made.get());
    ASSERT_NE(t, nullptr);
    t->PermittedAlphabets = c.alphabet;
    // The alphabet has to be in place before this call, which derives widths, flags and maps from
    // it, or from the class default when it is absent.
    updateDerivedFields(*t);
    EXPECT_EQ(t->b, c.b);
    EXPECT_EQ(t->B, c.B);
    EXPECT_EQ(t->charBits(false), c.b);
    EXPECT_EQ(t->charBits(true), c.B);
    EXPECT_EQ(t->reindexing, c.reindexing);
    EXPECT_EQ(t->REINDEXING, c.REINDEXING);
    EXPECT_EQ(t->index2codePoint.size(), c.count);
    EXPECT_EQ(t->codePoint2index.size(), c.count);
    // With equal sizes, this one direction is enough to show that the two maps are inverses: a
    // duplicate or missing character would break a lookup.
    for (std::size_t i = 0; i < t->index2codePoint.size(); ++i)
      ASSERT_EQ(t->codePoint2index.at(t->index2codePoint[i]), static_cast<std::int32_t>(i));
    if (c.alphabet) {
      EXPECT_EQ(t->PermittedAlphabets, c.alphabet);  // a given alphabet is kept
    }
  }
}

TEST(KnownMultiplierStringTest, DefaultAlphabetContents) {
  NumericStringType numeric;
  numeric.updateDerived();
  // Indices follow code point order, so the space (32) comes before '0' (48) and shifts the digits
  // up by one.
  EXPECT_EQ(numeric.codePoint2index.at(' '), 0);
  EXPECT_EQ(numeric.codePoint2index.at('0'), 1);
  EXPECT_EQ(numeric.codePoint2index.at('9'), 10);

  PrintableStringType printable;
  printable.UpdateDerived();
  // The optional is empty until the update has installed the default, so it must not be
  // dereferenced any earlier.
  const Alphabet& a = *printable.PermittedAlphabets;
  EXPECT_EQ(a.front(), ' ');
  EXPECT_EQ(a.back(), 'z');
  for (std::int32_t c : {'\'', '(', ')', '+', ',', '-', '.', '/', ':', '=', '?', 'A', 'Z', 'a', '0'})
    EXPECT_TRUE(printable.codePoint2index.count(c)) << static_cast<char>(c);
  for (std::int32_t c : {'!', '"', '*', ';', '<', '>', '@', '_'})
    EXPECT_FALSE(printable.codePoint2index.count(c)) << static_cast<char>(c);
  EXPECT_TRUE(std::is_sorted(a.begin(), a.end()));

  VisibleStringType visible;
  visible.updateDerived();
  EXPECT_EQ(visible.PermittedAlphabets->front(), 32);
  EXPECT_EQ(visible.PermittedAlphabets->back(), 126);
}

TEST(KnownMultiplierStringTest, SizeFields) {
  IA5StringType fixed;
  fixed.Lmin = 10;
  fixed.Lmax = 10;
  fixed.updateDerived();
  // Equal limits mean a fixed length: the distance is 0 and the length takes no bits. Below,
  // 0..255 allows 256 lengths, hence order 1 and 8 bits.
  EXPECT_TRUE(fixed.fixlen);
  EXPECT_EQ(fixed.range.numBits, 0u);

  IA5StringType ranged;
  ranged.Lmin = 0;
  ranged.Lmax = 255;
  ranged.updateDerived();
  EXPECT_FALSE(ranged.fixlen);
  EXPECT_EQ(ranged.range.order, 1);
  EXPECT_EQ(ranged.range.numBits, 8u);
}

TEST(KnownMultiplierStringTest, SettersBeforeUpdateComputeSizesOnly) {
  NumericStringType t;
  t.SetLmin(2);
  t.SetLmax(2);
  // Setting limits on a fresh object must not install the default alphabet or build maps; that
  // waits for the update.
  EXPECT_TRUE(t.fixlen);
  EXPECT_FALSE(t.PermittedAlphabets);
  EXPECT_EQ(t.b, 0);
  EXPECT_TRUE(t.codePoint2index.empty());

  t.updateDerived();  // installs the default
  EXPECT_EQ(t.b, 4);
  EXPECT_TRUE(t.fixlen);

  // After the update, this setter rederives at once: two characters take 1 bit, and no further
  // update call is needed.
  t.SetPermittedAlphabets(Alphabet{'0', '1'});
  EXPECT_EQ(t.b, 1);
  EXPECT_TRUE(t.reindexing);  // '1' = 49 does not fit in 1 bit
  EXPECT_EQ(t.codePoint2index.size(), 2u);
  EXPECT_FALSE(t.codePoint2index.count(' '));  // maps rebuilt, not extended

  // The extension mark leaves character width and fixed length as they were, unlike an INTEGER,
  // whose len drops to -1.
  t.SetExtensible(true);
  EXPECT_EQ(t.b, 1);
  EXPECT_TRUE(t.fixlen);
}

TEST(KnownMultiplierStringTest, ClassNamesAndTags) {
  struct Case {
    std::uint8_t id;
    const char* display;
    std::int64_t tag;
  };
  for (const Case& c : std::vector<Case>{{9, "NumericString", 18}, {10, "PrintableString", 19},
                                         {11, "VisibleString", 26}, {12, "IA5String", 22},
                                         {17, "UniversalString", 28}, {18, "BMPString", 30}}) {
    TypePtr t = createAsnTypeById(c.id);
    EXPECT_EQ(t->String(), c.display);
    EXPECT_TRUE(t->MatchTag(c.tag));
    // Bit 0x20 marks a constructed encoding in BER, so NumericString must match as 18 and as 18 |
    // 0x20 = 50.
    EXPECT_TRUE(t->MatchTag(c.tag | 0x20));
  }
}

}  // namespace
}  // namespace tessel
