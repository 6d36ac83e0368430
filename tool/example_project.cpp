// The built-in example project as descriptors, and its stored values.
#include "tool/example_project.hpp"

#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "runtime/meta/builders.hpp"
#include "runtime/dispatch/dispatch.hpp"
#include "runtime/model/descriptors.hpp"
#include "runtime/base/format.hpp"
#include "runtime/model/shapes.hpp"
#include "tool/example_ids.hpp"

namespace tessel::example {

using namespace builders;

// Builds the descriptors of the sample types and encodes six sample values with them. types()
// collects entries in one builder, where a reference may name an entry added further down, so the
// list is complete only after finish(). values() takes that list and, for each sample, finds the
// type by id, makes an empty value of it, lets a fill function set the fields and encodes the
// result in unaligned PER. The fill functions address fields by position, so reordering components
// in types() means changing the indices there too.
std::vector<TypeEntry> types() {
  Entries b;
  const auto visible = [] { return chars<VisibleStringType>(std::nullopt, std::nullopt); };

  // The personnel record.
  {
    // ChildInformation is added only in the next block. The reference carries its id and name, so
    // entries can be added in whatever order reads best.
    auto children = make<SequenceOfType>();
    children->ComponentType = b.ref(ChildInformation, "ChildInformation");
    auto s = make<SetType>();
    s->RootComponents = {
        comp("name", b.ref(Name, "Name")),
        comp("number", b.ref(EmployeeNumber, "EmployeeNumber")),
        comp("title", tagged<ExplicitType>(TAG_CONTEXT, 0, visible())),
        comp("dateOfHire", tagged<ExplicitType>(TAG_CONTEXT, 1, b.ref(Date, "Date"))),
        comp("nameOfSpouse", tagged<ExplicitType>(TAG_CONTEXT, 2, b.ref(Name, "Name"))),
        // DEFAULT {}: an empty list in unaligned PER is one zero length octet.
        comp("children", tagged<ImplicitType>(TAG_CONTEXT, 3, done(children)), false,
             OctetString{0x00}),
    };
    b.add(PersonnelRecord, "PersonnelRecord", tagged<ImplicitType>(TAG_APPLICATION, 0, done(s)));
  }
  {
    auto s = make<SetType>();
    s->RootComponents = {
        comp("name", b.ref(Name, "Name")),
        comp("dateOfBirth", tagged<ExplicitType>(TAG_CONTEXT, 0, b.ref(Date, "Date"))),
    };
    b.add(ChildInformation, "ChildInformation", done(s));
  }
  {
    auto s = make<SequenceType>();
    s->RootComponents = {comp("givenName", visible()), comp("initial", visible()),
                         comp("familyName", visible())};
    b.add(Name, "Name", tagged<ImplicitType>(TAG_APPLICATION, 1, done(s)));
  }
  b.add(EmployeeNumber, "EmployeeNumber",
        tagged<ImplicitType>(TAG_APPLICATION, 2, integer(std::nullopt, std::nullopt)));
  b.add(Date, "Date", tagged<ImplicitType>(TAG_APPLICATION, 3, visible()));

  // An extensible SEQUENCE with an extension addition and an addition group.
  {
    auto s = make<SequenceType>();
    // The flag after a component's type marks it OPTIONAL, and the octets after that give its
    // DEFAULT as an unaligned-PER encoding. For quantity, INTEGER (1..1000) has 1000 values and
    // takes 10 bits holding the value minus 1. The default 1 is therefore ten zero bits, padded to
    // the two octets 00 00.
    s->RootComponents = {
        comp("id", integer(BigInt(1), BigInt(65535))),
        comp("destination", b.ref(CountryCode, "CountryCode")),
        comp("quantity", integer(BigInt(1), BigInt(1000)), false, OctetString{0x00, 0x00}),
        comp("urgent", simple(TypeClass::Boolean), true),
    };
    s->Extensible = true;
    // The numbers 4, 5 and 6 continue the count of the four root components, 0 to 3, and fillOrder
    // reaches the additions under the same indices. A new root component would shift them all. In
    // the group, carrier is mandatory and tracking optional.
    s->ExtensionAdditions = {addition("note", simple(TypeClass::UTF8String), 4, true),
                             group({addition("carrier", chars<VisibleStringType>(1, 32), 5, false),
                                    addition("tracking", sized<OctetStringType>(4, 16), 6, true)})};
    b.add(Order, "Order", done(s));
  }
  // A CHOICE with an extension alternative.
  {
    auto c = make<ChoiceType>();
    // Order and Reading are both SEQUENCEs: tags tell them apart in BER and OER.
    c->RootAlternatives = {alt("text", simple(TypeClass::UTF8String)),
                           alt("order", implicitTag(0, b.ref(Order, "Order"))),
                           alt("reading", implicitTag(1, b.ref(Reading, "Reading")))};
    c->Extensible = true;
    c->ExtensionAlternatives = {alt("ping", simple(TypeClass::Null))};
    b.add(Message, "Message", done(c));
  }
  {
    auto s = make<SequenceType>();
    s->RootComponents = {
        comp("sensor", b.ref(SensorId, "SensorId")),
        comp("value", b.ref(Measurement, "Measurement")),
        comp("unit", chars<PrintableStringType>(1, 8)),
        comp("quality", b.ref(Percentage, "Percentage"), true),
        comp("flags", b.ref(Permissions, "Permissions")),
    };
    b.add(Reading, "Reading", done(s));
  }
  b.add(Percentage, "Percentage", integer(BigInt(0), BigInt(100)));
  b.add(CountryCode, "CountryCode", chars<PrintableStringType>(2, 2, span('A', 'Z')));
  {
    auto t = make<BitStringType>();
    t->NamedBits = {{"read", 0}, {"write", 1}, {"execute", 2}};
    b.add(Permissions, "Permissions", done(t));
  }
  b.add(Measurement, "Measurement", done(make<RealType>()));
  b.add(SensorId, "SensorId", done(make<ObjectIdentifierType>()));
  // A recursive type.
  {
    // Tree refers to itself by id instead of holding its own descriptor, which would have no end.
    // The recursion stops in a value whose branches list is empty.
    auto s = make<SequenceType>();
    auto l = make<SequenceOfType>();
    l->ComponentType = b.ref(Tree, "Tree");
    s->RootComponents = {comp("label", visible()), comp("branches", done(l))};
    b.add(Tree, "Tree", done(s));
  }
  // An envelope whose payload type is chosen by its kind through the object
  // set Payloads, and a sender carried as the encoding of a Name.
  {
    // The objects of Payloads: the payload type and the kind's unaligned-PER
    // encoding (INTEGER (0..255) takes one octet).
    struct Object {
      const char* name;
      std::uint8_t id;
    };
    // The position in this array and the id are two different numbers. The position picks the case
    // in payloadType and the payload field that a value fills, while the id is what kind carries
    // on the wire. Text has position 2 and id 3, so fillTextEnvelope sets kind to 3 and fills
    // Field(2) of the payload.
    const Object objects[] = {{"order", 1}, {"reading", 2}, {"text", 3}, {"ping", 4}};
    auto payloadType = [&](std::size_t i) -> TypePtr {
      switch (i) {
        case 0: return b.ref(Order, "Order");
        case 1: return b.ref(Reading, "Reading");
        case 2: return simple(TypeClass::UTF8String);
        default: return simple(TypeClass::Null);
      }
    };
    auto kind = make<TableConstraintFixType>();
    kind->ActualType = integer(BigInt(0), BigInt(255));
    auto payload = make<TableConstraintOpenType>();
    payload->Links = {link(0, {0})};  // the kind of the same record
    // Each object adds one row to kind and one to payload, in the same order and with the same
    // one-octet id. In kind the id is the permitted value, in payload it is the selector to match.
    // SelectorValues holds one entry because payload has one link.
    for (std::size_t i = 0; i < std::size(objects); ++i) {
      const OctetString id{objects[i].id};
      TableConstraintRow fixed;
      fixed.ActualType = payloadType(i);
      fixed.ObjectName = objects[i].name;
      fixed.FixedValue = id;
      kind->Rows.push_back(std::move(fixed));
      TableConstraintRow open;
      open.SelectorValues = {id};
      open.ActualType = payloadType(i);
      open.ObjectName = objects[i].name;
      payload->Rows.push_back(std::move(open));
    }
    auto sender = make<TypeConstraintOpenType>();
    sender->ContainingType = sized<OctetStringType>(std::nullopt, std::nullopt);
    sender->ContainedType = b.ref(Name, "Name");
    auto s = make<SequenceType>();
    s->RootComponents = {comp("kind", done(kind)), comp("payload", done(payload)),
                         comp("sender", done(sender))};
    s->Extensible = true;
    b.add(Envelope, "Envelope", done(s));
  }
  return b.finish();
}

namespace {

// Expects a value of type Name, whose fields 0 to 2 are the given name, the initial and the family
// name.
void setName(Value& name, const char* given, const char* initial, const char* family) {
  name.Field(0).SetString(given);
  name.Field(1).SetString(initial);
  name.Field(2).SetString(family);
}

void fillJohnSmith(Value& v) {
  setName(v.Field(0), "John", "P", "Smith");
  v.Field(1).SetInt(51);
  v.Field(2).SetString("Director");
  v.Field(3).SetString("19710917");
  setName(v.Field(4), "Mary", "T", "Smith");
  // children has a DEFAULT, so its value is made with New() before anything is appended, unlike
  // the mandatory fields above. Ralph's entry is filled completely before Susan's is appended, so
  // no reference to an element is used after the list has grown.
  Value& children = v.Field(5).New();
  Value& ralph = children.AppendNew();
  setName(ralph.Field(0), "Ralph", "T", "Smith");
  ralph.Field(1).SetString("19571111");
  Value& susan = children.AppendNew();
  setName(susan.Field(0), "Susan", "B", "Jones");
  susan.Field(1).SetString("19590717");
}

void fillOrder(Value& v) {
  v.Field(0).SetInt(4711);
  v.Field(1).SetString("NZ");
  // The quantity 3 differs from the default 1, so it has to appear in the encoding. Fields 2 to 6
  // are defaulted, optional or extension additions and are made with New() first.
  v.Field(2).New().SetInt(3);
  v.Field(3).New().SetBool(true);
  v.Field(4).New().SetString("fragile, this side up");
  v.Field(5).New().SetString("ACME");
  v.Field(6).New().SetBytes({0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x42});
}

void fillMessage(Value& v) {
  // Alternatives count from 0 in the order of the descriptor: text, order, reading. Index 2 is the
  // reading, and r is then filled like any Reading.
  Value& r = v.Choose(2);
  r.Field(0).SetArcs({1, 3, 6, 1, 4, 1, 99999, 7});
  r.Field(1).SetFloat(21.5);
  r.Field(2).SetString("degC");
  r.Field(3).New().SetInt(97);
  BitString flags;
  flags.SetBit(0, true);
  flags.SetBit(1, true);
  flags.SetBit(2, false);
  r.Field(4).AsBitString() = flags;
}

void fillTree(Value& v) {
  v.Field(0).SetString("root");
  Value& branches = v.Field(1);
  Value& left = branches.AppendNew();
  left.Field(0).SetString("left");
  // A node without branches still needs its list, since branches is mandatory. SetNonNil is called
  // where nothing is appended, as here and on the leaf, while root and right get their lists
  // through AppendNew.
  left.Field(1).SetNonNil();
  Value& right = branches.AppendNew();
  right.Field(0).SetString("right");
  Value& leaf = right.Field(1).AppendNew();
  leaf.Field(0).SetString("leaf");
  leaf.Field(1).SetNonNil();
}

// An Envelope of kind 1 carrying the sample order, sent by Ada (the sender
// is a Name, carried as its encoding inside the OCTET STRING).
void fillOrderEnvelope(Value& v) {
  // The kind has to agree with the payload field filled below. Kind 1 is the Order at position 0,
  // and New() makes the value that fillOrder completes.
  v.Field(0).SetInt(1);
  fillOrder(v.Field(1).Field(0).New());
  setName(v.Field(2), "Ada", "K", "Lovelace");
}

// An Envelope of kind 3 carrying a text, sent by John.
void fillTextEnvelope(Value& v) {
  v.Field(0).SetInt(3);
  v.Field(1).Field(2).New().SetString("parcel left at the door");
  setName(v.Field(2), "John", "P", "Smith");
}

// The pointer returned still belongs to entries, which must outlive its use. An unknown id gives
// null, which encodeStored turns into an error.
const AsnType* entryType(const std::vector<TypeEntry>& entries, std::int64_t id) {
  for (const TypeEntry& e : entries)
    if (e.Id == id) return e.Type.get();
  return nullptr;
}

// The unaligned-PER encoding of a value of type `tid`, filled by `fill`.
Result<OctetString> encodeStored(const std::vector<TypeEntry>& entries, std::int64_t tid,
                                 const std::function<void(Value&)>& fill) {
  const AsnType* type = entryType(entries, tid);
  if (!type) return {{}, errorf("no type entry %d", tid)};
  auto [dyn, err] = newValueOf(*type);
  if (err) return {{}, err};
  fill(dyn.value);
  auto [buffer, aerr] = AllocateBuffer(0, UPER);
  if (aerr) return {{}, aerr};
  if (Error e = EncodeValue(*buffer, dyn.value, *type)) return {{}, e};
  // The octets are copied out because the buffer is local and ends with this call.
  auto octets = buffer->Array();
  return {OctetString(octets.begin(), octets.end()), {}};
}

}  // namespace

Result<std::vector<ValueEntry>> values(const std::vector<TypeEntry>& entries) {
  struct Stored {
    std::int64_t vid, tid;
    std::function<void(Value&)> fill;
  };
  const Stored stored[] = {
      {JohnSmith, PersonnelRecord, fillJohnSmith},
      {SampleOrder, Order, fillOrder},
      {SampleMessage, Message, fillMessage},
      {SampleTree, Tree, fillTree},
      {OrderEnvelope, Envelope, fillOrderEnvelope},
      {TextEnvelope, Envelope, fillTextEnvelope},
  };
  std::vector<ValueEntry> out;
  // The first value that fails ends the loop, and its id is put in front of the error. No partial
  // list is returned.
  for (const Stored& s : stored) {
    auto [octets, err] = encodeStored(entries, s.tid, s.fill);
    if (err) return {{}, errorf("value %d: %w", s.vid, err)};
    out.push_back({s.tid, s.vid, std::move(octets)});
  }
  return {std::move(out), {}};
}

}  // namespace tessel::example
