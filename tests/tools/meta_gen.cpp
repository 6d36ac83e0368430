// Writes the metadata of the round-trip project (tools/roundtrip_types.hpp):
// descriptors of every PER-codable class, built in code and written with the
// library's own metadata writer. Run at build time; the plug-in tests load
// the file through LoadMeta.
//
// Usage: meta_gen OUTPUT
#include <cstdio>
#include <fstream>
#include <iostream>

#include "runtime/meta/builders.hpp"
#include "runtime/dispatch/dispatch.hpp"
#include "runtime/meta/project.hpp"
#include "tools/roundtrip_types.hpp"

using namespace tessel;

namespace {

using namespace builders;

// The ids come from the enum in roundtrip_types.hpp, which the host values in cases() use as well,
// so an entry and its value must change together.
std::vector<TypeEntry> project() {
  using namespace roundtrip;
  Entries b;
  auto add = [&](std::int64_t id, std::string name, TypePtr t) { b.add(id, std::move(name), std::move(t)); };

  add(Bool, "Bool", simple(TypeClass::Boolean));
  add(roundtrip::Null, "Null", simple(TypeClass::Null));
  add(IntRange, "IntRange", integer(BigInt(0), BigInt(255)));
  // With a lower bound only, PER sends the offset from that bound: the host values -5 and 1000000
  // travel as 0 and 1000005.
  add(IntSemi, "IntSemi", integer(BigInt(-5), std::nullopt));
  add(IntFree, "IntFree", integer(std::nullopt, std::nullopt));
  // The final true makes the range extensible, so 42 is encoded within the root and 1000, outside
  // 0..100, takes the extension path.
  add(IntExt, "IntExt", integer(BigInt(0), BigInt(100), true));
  // The second list holds the extension additions. Positions count through both lists, which is
  // why the host value for black is Enum(20, 4): number 20, position 4 after red, green, blue and
  // violet.
  add(Colour, "Colour",
      enumerated({{"red", 0}, {"green", 1}, {"blue", 2}},
                 std::vector<NamedNumber>{{"violet", 10}, {"black", 20}}));
  add(roundtrip::Real, "Real", simple(TypeClass::Real));
  // Exactly 12 bits, matching the host value of two octets with 4 unused bits.
  add(BitsFixed, "BitsFixed", sized<BitStringType>(12, 12));
  add(BitsFree, "BitsFree", sized<BitStringType>(std::nullopt, std::nullopt));
  add(Octets, "Octets", sized<OctetStringType>(std::nullopt, std::nullopt));
  add(Oid, "Oid", simple(TypeClass::ObjectIdentifier));
  add(RelOid, "RelOid", simple(TypeClass::RelativeOid));
  add(Numeric, "Numeric", simple(TypeClass::NumericString));
  add(Printable, "Printable", simple(TypeClass::PrintableString));
  add(Visible, "Visible", simple(TypeClass::VisibleString));
  add(Ia5, "Ia5", simple(TypeClass::IA5String));
  add(Teletex, "Teletex", simple(TypeClass::TeletexString));
  add(Videotex, "Videotex", simple(TypeClass::VideotexString));
  add(Graphic, "Graphic", simple(TypeClass::GraphicString));
  add(General, "General", simple(TypeClass::GeneralString));
  add(Utf8, "Utf8", simple(TypeClass::UTF8String));
  add(CharString, "CharString", simple(TypeClass::CharacterString));
  add(ObjDescriptor, "ObjDescriptor", simple(TypeClass::ObjectDescriptor));
  add(Universal, "Universal", simple(TypeClass::UniversalString));
  add(Bmp, "Bmp", simple(TypeClass::BMPString));
  add(GenTime, "GenTime", simple(TypeClass::GeneralizedTime));
  add(UtcTime, "UtcTime", simple(TypeClass::UTCTime));
  // The numbers 4, 5 and 6 are the field indexes of extra, g1 and g2 in recordShape, counted on
  // from the four root components; reordering either side breaks the match. A true after the type
  // marks a component optional, while count instead carries its default as encoded octets: 01 05,
  // length one and value 5.
  add(Record, "Record",
      composite<SequenceType>(
          {
              comp("id", integer(BigInt(0), BigInt(65535))),
              comp("name", simple(TypeClass::UTF8String)),
              comp("flag", simple(TypeClass::Boolean), true),
              comp("count", integer(), false, countDefault()),
          },
          true,
          {addition("extra", simple(TypeClass::IA5String), 4),
           group({addition("g1", integer(BigInt(0), BigInt(3)), 5, true),
                  addition("g2", simple(TypeClass::Boolean), 6)})}));
  add(Pair, "Pair", composite<SetType>({comp("a", integer()), comp("b", simple(TypeClass::Boolean), true)}));
  add(Pick, "Pick",
      choice({{"n", simple(TypeClass::Null)},
              {"i", integer(BigInt(0), BigInt(7))},
              {"s", simple(TypeClass::OctetString)}},
             Alternatives{{"e", simple(TypeClass::VisibleString)}}));
  add(Names, "Names", listOf<SequenceOfType>(simple(TypeClass::UTF8String)));
  // Both size bounds are 2, so a host value needs exactly two elements.
  add(Flags, "Flags", listOf<SetOfType>(simple(TypeClass::Boolean), 2, 2));
  add(Implicit, "Implicit", tagged<ImplicitType>(TAG_APPLICATION, 3, simple(TypeClass::OctetString)));
  add(Explicit, "Explicit", explicitTag(1, simple(TypeClass::Boolean)));
  add(RecordRef, "RecordRef", b.ref(Record, "Record"));
  // The inner b.ref(Node) is evaluated before add runs, so the recursion is expressed by id and
  // name while the entry itself does not exist yet.
  add(Node, "Node",
      composite<SequenceType>({comp("value", integer()), comp("next", b.ref(Node, "Node"), true)}));
  // The range of b is what partialValue relies on: 7 fits, 8 does not, and by then a precedes it
  // in the output.
  add(Partial, "Partial",
      composite<SequenceType>(
          {comp("a", sized<OctetStringType>(2, 2)), comp("b", integer(BigInt(0), BigInt(7)))}));
  return b.finish();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: meta_gen OUTPUT\n";
    return 2;
  }
  // The empty second argument means that the metadata holds types and no stored values.
  auto [octets, err] = writeMetadata(project(), {});
  if (err) {
    std::cerr << "meta_gen: " << err.Message() << "\n";
    return 1;
  }
  // Opened only once the metadata exists, so an earlier error leaves a previous output file
  // untouched. Binary mode prevents newline translation of the octets.
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(octets.data()), static_cast<std::streamsize>(octets.size()));
  out.close();
  // Closing first flushes the buffer, so this one test catches a failed open, write or flush.
  if (!out) {
    std::cerr << "meta_gen: cannot write " << argv[1] << "\n";
    return 1;
  }
  return 0;
}
