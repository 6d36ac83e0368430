// OER made by an independent implementation for the types of
// tests/fixtures/oer/OerPeer.asn. Each vector's value comes from its DER
// (read by the BER codec); tessel must write the recorded OER, read it back
// to the same value, and read the peer's other basic forms where a note
// names them.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "runtime/codec/ber/ber_test_util.hpp"
#include "runtime/model/descriptors.hpp"
#include "runtime/codec/oer/oer_test_util.hpp"
#include "runtime/codec/peer_vectors_util.hpp"
#include "runtime/model/shapes.hpp"

namespace tessel {
namespace {

using namespace peertest;

// Adds a component's tag number by hand. The catalog repeats what AUTOMATIC TAGS yields in the
// schema, so a component added there needs its number written here too.
TypePtr tag(std::int64_t n, TypePtr t) { return implicitTag(n, std::move(t)); }
// For tags outside the automatic numbering, such as [APPLICATION 200] in Pick. The call must stay
// qualified with builders::, because the plain name would find this function first.
TypePtr tagged(std::int64_t cls, std::int64_t n, TypePtr t) { return builders::tagged<ImplicitType>(cls, n, std::move(t)); }

// The types of OerPeer.asn. AUTOMATIC TAGS number the components of each
// SEQUENCE and SET from [0], extension additions included.
std::map<std::string, TypePtr> catalog() {
  auto byte = [] { return integer(BigInt(0), BigInt(255)); };
  std::map<std::string, TypePtr> t;
  t["Byte"] = byte();
  t["Signed8"] = integer(BigInt(-128), BigInt(127));
  t["Word"] = integer(BigInt(0), BigInt(65535));
  t["Dword"] = integer(BigInt(0), BigInt("4294967295"));
  // A negative lower bound makes the form signed, and 300 does not fit one signed octet, so each
  // value takes two octets: -1 is FFFF.
  t["Small"] = integer(BigInt(-1), BigInt(300));
  t["Qword"] = integer(BigInt(0), BigInt("18446744073709551615"));
  t["Signed64"] = integer(BigInt("-9223372036854775808"), BigInt("9223372036854775807"));
  t["Natural"] = integer(BigInt(0), std::nullopt);
  t["Whole"] = integer();
  // An extensible range does not fix the size in OER: values are written signed behind a length,
  // so 200 is 0200C8 and not C8.
  t["ByteExt"] = integer(BigInt(0), BigInt(255), true);
  // The upper bound is 2^128-1. No fixed form is wider than eight octets, so this one is unsigned
  // behind a length.
  t["Big"] = integer(BigInt(0), BigInt("340282366920938463463374607431768211455"));
  // The numbers sit on both sides of the form limits: 0 to 127 take one octet, while 128, -1,
  // 70000 and -129 need the long form with a count octet.
  t["Enum"] = enumerated({{"zero", 0}, {"top", 127}, {"over", 128}, {"minus", -1}, {"large", 70000}, {"below", -129}});
  t["Flag"] = predefined::BOOLEAN();
  t["Bits16"] = sized<BitStringType>(16, 16);
  t["Bits"] = make<BitStringType>();
  auto named = make<BitStringType>();
  named->SetNamedBits({{"a", 0}, {"b", 1}, {"c", 2}});
  t["Named"] = done(named);
  t["Octets4"] = sized<OctetStringType>(4, 4);
  t["Octets"] = make<OctetStringType>();
  t["Ia5"] = chars<IA5StringType>(std::nullopt, std::nullopt);
  t["Ia5Fixed"] = chars<IA5StringType>(3, 3);
  t["Bmp2"] = chars<BMPStringType>(2, 2);
  t["Bmp"] = chars<BMPStringType>(std::nullopt, std::nullopt);
  t["Univ"] = chars<UniversalStringType>(std::nullopt, std::nullopt);
  t["Utf8"] = simple(TypeClass::UTF8String);
  t["Oid"] = predefined::OBJECT_IDENTIFIER();
  t["Utc"] = simple(TypeClass::UTCTime);
  t["Gen"] = simple(TypeClass::GeneralizedTime);
  t["Real"] = predefined::REAL();
  t["Pair"] = composite<SequenceType>({comp("a", tag(0, byte())), comp("b", tag(1, predefined::BOOLEAN()), true)});
  t["Ext"] = composite<SequenceType>({comp("a", tag(0, byte()))}, true,
                                     {addition("c", tag(1, predefined::BOOLEAN()), 1, true),
                                      addition("d", tag(2, make<OctetStringType>()), 2, true)});
  // The defaults are given as encoded octets, not as Values. The 0x80 for the BOOLEAN has a single
  // leading bit set, whereas OER writes TRUE as FF.
  t["Defaults"] = composite<SequenceType>({comp("a", tag(0, byte()), false, OctetString{0x07}),
                                          comp("b", tag(1, predefined::BOOLEAN()), false, OctetString{0x80}),
                                          comp("c", tag(2, chars<IA5StringType>(std::nullopt, std::nullopt)))});
  // OER carries an extension addition group as one addition, encoded like a SEQUENCE, so g1 and g2
  // share one presence bit and one length while z has its own.
  t["Grouped"] = composite<SequenceType>(
      {comp("a", tag(0, byte()))}, true,
      {group({addition("g1", tag(1, byte()), 1), addition("g2", tag(2, predefined::BOOLEAN()), 2, true)}),
       addition("z", tag(3, integer()), 3, true)});
  // The components are listed out of tag order, b [1] before a [0]. OER writes the root components
  // of a SET in the canonical order of their tags, not in the order listed.
  t["Unordered"] = composite<SetType>({comp("b", tag(1, byte())), comp("a", tag(0, byte())),
                                       comp("c", tag(2, predefined::BOOLEAN()), true)});
  t["Ints"] = listOf(byte());
  t["Sorted"] = listOf<SetOfType>(make<OctetStringType>());
  // An OER tag has six bits for the number in its first octet, with 63 as the escape to further
  // octets. So [62] still fits, [63] is the first that does not, and 200 takes two further octets,
  // 81 48. The extension alternative f also gets a length before its value.
  t["Pick"] = choice({{"a", tag(0, byte())},
                      {"b", tag(1, predefined::BOOLEAN())},
                      {"c", tag(62, predefined::NULL_TYPE())},
                      {"d", tag(63, byte())},
                      {"e", tagged(TAG_APPLICATION, 200, chars<IA5StringType>(std::nullopt, std::nullopt))}},
                     Alternatives{{"f", tag(2, byte())}});
  return t;
}

// The fields of a line are the type name, a label, the DER, the OER and a note. An ASSERT that
// fails ends the whole test, so later vectors are not tried; an EXPECT lets the loop go on.
TEST(OerPeerVectors, PeerEncodingsAreWrittenAndRead) {
  const auto types = catalog();
  const auto lines = readVectorLines(fixtureDir("oer") / "OerPeer.vectors", 5);
  // Without this a vector file that yields no lines would pass, as the loop would have nothing to
  // check.
  ASSERT_GT(lines.size(), 50u);
  for (const auto& l : lines) {
    const std::string& name = l.fields[0];
    SCOPED_TRACE(name + " " + l.fields[1] + " (line " + std::to_string(l.line) + ")");
    auto it = types.find(name);
    ASSERT_NE(it, types.end());
    const AsnType& type = *it->second;
    // The shape is derived from the type, and the DER and OER decoders both fill a value of it, so
    // the results can be compared.
    auto dyn = build(&type, false);
    ASSERT_FALSE(dyn.error) << dyn.error.Message();
    const Shape* shape = dyn.value.value.shape();

    Error err;
    const Value value = bertest::berDecode(l.fields[2], type, shape, &err);
    ASSERT_FALSE(err) << "DER: " << err.Message();
    // Going through octets gives the recorded text the same spelling as the output of oerHex.
    const std::string oer = hexOf(fromHex(l.fields[3]));
    EXPECT_EQ(oertest::oerHex(value, type), oer);

    // Starts at -1 so that the 0 expected below can only come from the decoder.
    std::int64_t left = -1;
    const Value back = oertest::oerDecode(oer, type, shape, &err, &left);
    ASSERT_FALSE(err) << "OER: " << err.Message();
    EXPECT_EQ(left, 0);
    // DER has one encoding per value, so equal DER shows that the value survived the trip through
    // OER.
    EXPECT_EQ(bertest::berHex(back, type, DER), hexOf(fromHex(l.fields[2])));

    // Another basic form of the same value, as the peer writes it.
    const std::string& note = l.fields[4];
    // The hex runs from behind the word to the end of the note: "reads 8105" gives "8105". Nothing
    // else may follow it there.
    const auto reads = note.find("reads ");
    if (reads == std::string::npos) continue;
    const Value other = oertest::oerDecode(note.substr(reads + 6), type, shape, &err);
    ASSERT_FALSE(err) << "the peer's form: " << err.Message();
    EXPECT_EQ(bertest::berHex(other, type, DER), hexOf(fromHex(l.fields[2])));
  }
}

}  // namespace
}  // namespace tessel
