// BER, CER and DER coding of open types (through a table or a host object
// set), fields fixed by a table, CONTAINING and Wrapper values: encodings,
// raw fall-backs, hostile input and the bit fields of verbose mode.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ber_test_util.hpp"
#include "runtime/dispatch/dispatch.hpp"
#include "runtime/meta/builders.hpp"
#include "runtime/model/descriptors.hpp"
#include "runtime/meta/project.hpp"
#include "runtime/model/wrapper.hpp"

namespace tessel {
namespace {

using bertest::berHex;
using bertest::fromHex;
using bertest::toHex;

// --- Descriptors

using namespace builders;

// The range 0..255 gives the field exactly 8 bits in PER, which the wrapper captures near the end
// rely on. In BER the range adds nothing to the octets: 5 is still 02 01 05.
TypePtr byte() { return integer(BigInt(0), BigInt(255)); }

TypePtr INT() { return predefined::INTEGER(); }
TypePtr BOOL() { return predefined::BOOLEAN(); }
TypePtr OCTETS() { return make<OctetStringType>(); }
TypePtr BITS() { return make<BitStringType>(); }

// --- Coding

// The encoding of a complete element: tag, minimal length, contents.
OctetString tlv(std::uint8_t tag, const OctetString& contents) {
  // The tag goes in as a single octet, so identifiers of the high-tag-number form cannot be built
  // here. The length is worked out from the contents: tag 0x30 with 02 01 09 gives 30 03 02 01 09.
  auto r = BerCodec::reconstructTLV(tag, static_cast<std::int64_t>(contents.size()), contents);
  return r.value;
}

// The outcome of one decode. The position is kept beside the error so that a test can tell whether
// trailing end-of-contents octets were read too, which the decoded value alone would not show.
struct Decoded {
  Error err;
  std::int64_t consumed = 0;
};

// The target must already have the shape the type decodes into, since the codec fills it in place.
// Passing a stack is what turns verbose tracing on; the bit fields then live in the caller's stack
// and can be looked at after the codec is gone.
Decoded decodeInto(const OctetString& octets, const AsnType& type, Value& target, std::uint8_t rules = BER,
                   TraceStack* stack = nullptr) {
  ByteBuffer buf(octets, rules);
  // Declared before the codec, which holds a pointer to it when the caller gave no stack, so it is
  // destroyed after the codec.
  TraceStack local;
  BerCodec codec(buf, stack ? stack : &local, stack != nullptr, codings());
  Decoded d;
  d.err = codec.decode(target, &type);
  d.consumed = buf.Position;
  return d;
}

Decoded decodeHex(const std::string& hex, const AsnType& type, Value& target, std::uint8_t rules = BER) {
  return decodeInto(fromHex(hex), type, target, rules);
}

// The first bit field below f (f included) that satisfies pred.
template <class Pred>
const BitField* findField(const BitField& f, Pred pred) {
  // The field itself is tested before its children, so the search is depth first and an outer
  // match wins over one nested inside it. The pointer returned leads into the trace tree, so the
  // stack that owns the tree must outlive it.
  if (pred(f)) return &f;
  for (const auto& c : f.SubFields)
    if (const BitField* r = findField(*c, pred)) return r;
  return nullptr;
}

const BitField* named(const BitField& root, const std::string& name) {
  return findField(root, [&](const BitField& f) { return f.Name == name; });
}

// --- Table-constrained open type
//
// Msg ::= SEQUENCE { id INTEGER (0..255), value <open type> } where id 1
// selects INTEGER and id 2 BOOLEAN.
class BerOpenTypeTest : public ::testing::Test {
 public:
  // Must stay the first member: the shapes below are built from it in their initialisers, which
  // run in declaration order.
  Shapes arena;
  // The row types are kept as members because the verbose test recognises the actual type by its
  // address, not by its kind.
  TypePtr rowInt = INT();
  TypePtr rowBool = BOOL();
  std::shared_ptr<TableConstraintOpenType> open = make<TableConstraintOpenType>();
  std::shared_ptr<SequenceType> msg;
  // One pointer field for each table row, in row order, then the raw octets. Row 0 (INTEGER)
  // therefore uses field 0, row 1 (BOOLEAN) field 1, and the raw octets field 2, the index that
  // withRaw and raw use.
  const Shape* openShape = arena.Record("Open", {{"R0", arena.PointerTo(shapes::Int64())},
                                                 {"R1", arena.PointerTo(shapes::Bool())},
                                                 {"_RawData", arena.PointerTo(shapes::OctetString())}});
  const Shape* msgShape = arena.Record("Msg", {{"id", shapes::Int64()}, {"value", openShape}});

  BerOpenTypeTest() {
    // The key octets are those of the id's contents: id 1 is encoded 02 01 01, so its key is 01.
    // The link ties that key to the id component of the enclosing SEQUENCE.
    open->Rows = {row({0x01}, rowInt), row({0x02}, rowBool)};
    open->Links = {link(0, {0})};
    msg = composite<SequenceType>({comp("id", byte()), comp("value", open)});
  }

  // Leaves the open value wholly unset, with neither a row's pointer nor raw octets. Encoding such
  // a message fails unless the test fills one of them in first.
  Value message(std::int64_t id) {
    Value v(msgShape);
    v.Field(0).SetInt(id);
    return v;
  }
  // The raw field is a pointer, so New has to give it an element before the octets can be set.
  Value withRaw(std::int64_t id, const OctetString& raw) {
    Value v = message(id);
    v.Field(1).Field(2).New().SetBytes(raw);
    return v;
  }
  // Null when the decoder kept nothing raw, so tests can tell a resolved value from a fallback.
  const Value* raw(const Value& v) { return v.Field(1).Field(2).Elem(); }
};

TEST_F(BerOpenTypeTest, ResolvedValueIsItsActualTypesElementInPlace) {
  Value i = message(1);
  i.Field(1).Field(0).New().SetInt(5);
  Value b = message(2);
  b.Field(1).Field(1).New().SetBool(true);
  const struct {
    const char* what;
    const Value* value;
    const char* hex;
  } cases[] = {{"INTEGER", &i, "3006020101020105"}, {"BOOLEAN", &b, "30060201020101FF"}};
  // In 30 06 02 01 01 02 01 05 the open value is just the element 02 01 05 after the id, with no
  // OCTET STRING or other header around it.
  for (const auto& c : cases) {
    for (std::uint8_t rules : {BER, DER})
      EXPECT_EQ(berHex(*c.value, *msg, rules), c.hex) << c.what;
    Value back(msgShape);
    ASSERT_FALSE(decodeHex(c.hex, *msg, back).err) << c.what;
    EXPECT_EQ(back, *c.value) << c.what;
    EXPECT_EQ(raw(back), nullptr) << c.what << ": nothing falls back to raw octets";
  }
  // The table, not the identifier, decides: a BOOLEAN identifier under id 1
  // is read as INTEGER contents.
  Value odd(msgShape);
  ASSERT_FALSE(decodeHex("3006020101010107", *msg, odd).err);
  EXPECT_EQ(odd.Field(1).Field(0).Elem()->AsInt(), 7);
}

TEST_F(BerOpenTypeTest, UnresolvedElementIsKeptWholeAndWrittenBack) {
  const struct {
    const char* what;
    const char* element;  // as received
    const char* stored;   // as kept in _RawData and written back
  } cases[] = {
      {"primitive", "04024142", "04024142"},
      {"non-minimal definite length", "0481024142", "04024142"},
      {"high tag number", "9F81000105", "9F81000105"},
      {"indefinite", "2480040141040142 0000", "2480040141040142 0000"},
      {"nested indefinite", "3080 3080 020105 0000 0000", "3080 3080 020105 0000 0000"},
      {"indefinite with a definite inner element of long length", "3080 0481 02 4142 0000",
       "3080 0481 02 4142 0000"},
  };
  // Just the outermost definite length is made minimal: 04 81 02 41 42 is stored as 04 02 41 42.
  // An element of indefinite form is kept octet for octet, including a long length inside it, as
  // the last case shows.
  for (const auto& c : cases) {
    const OctetString element = fromHex(c.element);
    OctetString input = fromHex("020109");  // id 9: no row
    input.insert(input.end(), element.begin(), element.end());
    Value v(msgShape);
    // The outer length is computed for each case, so the SEQUENCE itself is well formed and the
    // outcome depends on the open element alone.
    auto d = decodeInto(tlv(0x30, input), *msg, v);
    ASSERT_FALSE(d.err) << c.what << ": " << d.err.Message();
    ASSERT_NE(raw(v), nullptr) << c.what;
    EXPECT_EQ(toHex(raw(v)->AsBytes()), toHex(fromHex(c.stored))) << c.what;
    // The expected message is rebuilt from the stored form, because a shortened element shortens
    // the SEQUENCE as well: 30 08 comes in for the non-minimal case and 30 07 goes out.
    OctetString want = fromHex("020109");
    const OctetString stored = fromHex(c.stored);
    want.insert(want.end(), stored.begin(), stored.end());
    EXPECT_EQ(berHex(v, *msg, BER), toHex(tlv(0x30, want))) << c.what;
  }
  // A value written by the host with a long definite length goes out minimal.
  EXPECT_EQ(berHex(withRaw(9, fromHex("04820002 4142")), *msg, BER), "300702010904024142");
}

TEST_F(BerOpenTypeTest, RawFallbackFailures) {
  EXPECT_TRUE(berHex(message(9), *msg, BER).starts_with("ERR: No match information object"));
  Value none = message(9);
  Error err;
  {
    // berHex gives just the message text, so the encoding is run again into a buffer to look at
    // the kind of the error.
    ByteBuffer buf(0, BER);
    err = bertest::berEncodeInto(buf, none, *msg);
  }
  EXPECT_TRUE(err.Is(ErrorKind::NoSuchInformationObject));
  // Host octets must form a complete element. Here 41 is read as the identifier and 42 as a length
  // of 66, but a single octet follows.
  EXPECT_EQ(berHex(withRaw(9, fromHex("414243")), *msg, BER), "ERR: TLV length overflow");
  // A resolved object whose value the host left out, with no raw octets either.
  EXPECT_TRUE(berHex(message(1), *msg, BER).starts_with("ERR: "));
  // ... but with raw octets those are written.
  EXPECT_EQ(berHex(withRaw(1, fromHex("020107")), *msg, BER), "3006020101020107");
}

TEST_F(BerOpenTypeTest, HostileInputIsRefused) {
  // Id 1 sends the element to the decoder of the actual type, id 9 to the code that captures raw
  // octets, so both paths meet bad lengths. The definite outer lengths are correct: 30 0A covers
  // three octets of id and seven of element, and so the error has to come from the element inside.
  const struct {
    const char* what;
    const char* hex;
  } cases[] = {
      {"resolved: contents beyond the input", "3006020101 02 7F 05"},
      {"raw: announced length beyond the input", "3007020109 04 7F 4142"},
      {"raw: long length beyond the input", "300A020109 04 84 7FFFFFFF 41"},
      {"raw: indefinite without end-of-contents", "3080020109 2480 040141"},
      {"raw: indefinite on a primitive element", "3080020109 0480 41 0000 0000"},
      {"raw: end-of-contents with a non-zero second octet", "3080020109 2480 0005 0000"},
  };
  for (const auto& c : cases) {
    Value v(msgShape);
    EXPECT_TRUE(decodeHex(c.hex, *msg, v).err) << c.what;
  }
}

TEST(BerOpenTypeDepth, DeeplyNestedOpenTypesStopAtTheDepthLimit) {
  // Node ::= SEQUENCE { id INTEGER (0..255), value <open type: id 1 -> Node> }
  Shapes arena;
  // The record is made empty and its fields are set afterwards, because the open value's record
  // needs a pointer to this very shape.
  Shape* node = arena.Record("Node");
  const Shape* openShape = arena.Record(
      "Open", {{"R0", arena.PointerTo(node)}, {"_RawData", arena.PointerTo(shapes::OctetString())}});
  node->fields = {{"id", shapes::Int64()}, {"value", openShape}};
  auto open = make<TableConstraintOpenType>();
  auto type = composite<SequenceType>({comp("id", byte()), comp("value", open)});
  open->Rows = {row({0x01}, type)};
  open->Links = {link(0, {0})};
  // The row refers back to the type that holds the open type: let go of it
  // at the end so that the cycle is freed.
  struct Unlink {
    // A reference is enough, since open is declared earlier and so is destroyed after this guard.
    TableConstraintOpenType& open;
    ~Unlink() { open.Rows.clear(); }
  } unlink{*open};

  // Wraps from the inside out. The innermost element is 30 06 02 01 09 05 01 00, whose id 9 has no
  // row; one level more gives 30 0B 02 01 01 followed by those eight octets. Each level passes
  // once through the table and once through the SEQUENCE.
  auto nested = [](int levels) {
    OctetString e = tlv(0x30, fromHex("020109 050100"));  // innermost: unresolved
    for (int i = 0; i < levels; ++i) {
      OctetString c = fromHex("020101");
      c.insert(c.end(), e.begin(), e.end());
      e = tlv(0x30, c);
    }
    return e;
  };
  Value shallow(node);
  // Twenty levels must pass and come back out unchanged, so that the depth limit does not turn
  // away ordinary nesting; 400 levels must hit it.
  ASSERT_FALSE(decodeInto(nested(20), *type, shallow).err);
  ByteBuffer out(0, BER);
  ASSERT_FALSE(bertest::berEncodeInto(out, shallow, *type));
  EXPECT_EQ(toHex(out.data(), static_cast<std::size_t>(out.Limit)), toHex(nested(20)));

  Value deep(node);
  Error err = decodeInto(nested(400), *type, deep).err;
  EXPECT_TRUE(err.Is(ErrorKind::DepthLimit)) << err.Message();

  // The same depth reached through raw elements of the indefinite form.
  OctetString indefinite = fromHex("020109");
  for (int i = 0; i < 400; ++i) indefinite.insert(indefinite.end(), {0x30, 0x80});
  // Closes everything that was opened: two zero octets for each of the 400 inner elements and two
  // for the outer SEQUENCE. The input is thus well formed, and depth is the one reason to refuse
  // it. Id 9 has no row, so the limit has to hold in the raw capture as well.
  indefinite.resize(indefinite.size() + 800 + 2, 0x00);
  OctetString input = fromHex("3080");
  input.insert(input.end(), indefinite.begin(), indefinite.end());
  Value raw(node);
  err = decodeInto(input, *type, raw).err;
  EXPECT_TRUE(err.Is(ErrorKind::DepthLimit)) << err.Message();
}

TEST(BerOpenTypeNoTable, FieldZeroHoldsTheElementOrOctetStringContents) {
  Shapes arena;
  auto open = make<TableConstraintOpenType>();
  // With neither rows nor links there is no type to choose, and the raw octets sit directly in
  // field 0 instead of behind a pointer.
  const Shape* shape = arena.Record("Open", {{"_RawData", shapes::OctetString()}});
  const struct {
    const char* field;
    const char* hex;
  } cases[] = {
      {"0101FF", "0101FF"},
      {"414243", "0403414243"},  // not a complete element
      {"", "0400"},
      {"308002010500 00", "308002010500 00"},
  };
  for (const auto& c : cases) {
    Value v(shape);
    v.Field(0).SetBytes(fromHex(c.field));
    EXPECT_EQ(berHex(v, *open, BER), toHex(fromHex(c.hex))) << c.field;
  }
  // Decoding keeps the whole element, header included, so wrapped octets do not come back as they
  // were given: 41 42 43 goes out and 04 03 41 42 43 comes in.
  Value back(shape);
  ASSERT_FALSE(decodeHex("0403414243", *open, back).err);
  EXPECT_EQ(toHex(back.Field(0).AsBytes()), "0403414243");
}

TEST(BerOpenTypeObjectSet, ActualTypeFromTheHostsObjects) {
  // Objects { id INTEGER, Type }: 1 -> BOOLEAN, 5 -> INTEGER.
  Shapes arena;
  const Shape* object = arena.Record("Object", {{"id", shapes::Int64()}, {"Type", shapes::Type()}});
  Value set(arena.SliceOf(object));
  TypePtr boolean = BOOL(), integer = INT();
  auto add = [&](std::int64_t id, TypePtr t) {
    Value& o = set.AppendNew();
    o.Field(0).SetInt(id);
    o.Field(1).SetTypeRef(std::move(t));
  };
  add(1, boolean);
  add(5, integer);

  auto open = make<TableConstraintOpenType>();
  // The open type gets links but no rows, so its actual type can come from nowhere but the object
  // set registered below.
  open->Links = {link(0, {0})};
  auto msg = composite<SequenceType>({comp("id", byte()), comp("value", open)});
  AsnProjectImpl project(codings());
  ObjectSetLayout layout;
  // Both entries are field positions in the Object record: field 1 holds the type, and field 0 the
  // id that is matched against the message.
  layout.TypeField = {1};
  layout.LinkFields = {{0}};
  // The set is registered for the message type and has to be in place before the first encode or
  // decode, which look the id up in it.
  project.AddTypeObjectSet(msg.get(), set, layout);

  // The open value's record has one field per object.
  const Shape* openShape =
      arena.Record("Open", {{"O0", arena.PointerTo(shapes::Bool())}, {"O1", arena.PointerTo(shapes::Int64())}});
  const Shape* shape = arena.Record("Msg", {{"id", shapes::Int64()}, {"value", openShape}});
  Value v(shape);
  v.Field(0).SetInt(5);
  // The field index is the object's position in the set, not its id: id 5 is the second object,
  // hence field 1.
  v.Field(1).Field(1).New().SetInt(7);
  EXPECT_EQ(berHex(v, *msg, DER), "3006020105020107");
  Value back(shape);
  ASSERT_FALSE(decodeHex("3006020105020107", *msg, back).err);
  EXPECT_EQ(back, v);

  // Field 1 still holds 7 from before. The id now selects the first object, so field 0 is written
  // and the leftover value is ignored.
  v.Field(0).SetInt(1);
  v.Field(1).Field(0).New().SetBool(false);
  EXPECT_EQ(berHex(v, *msg, DER), "3006020101010100");
}

// --- Fields fixed by a table

TEST(BerFixedTypeField, ValueCheckedAgainstTheObjectOnEncodeAndDecode) {
  // SEQUENCE { id INTEGER (0..255), code <fixed: INTEGER (0..255)> }: id 1
  // allows 10, id 2 allows 11.
  auto fixed = make<TableConstraintFixType>();
  fixed->ActualType = byte();
  // These rows carry no type, but the contents octets of the one value allowed: 0A is 10 and 0B is
  // 11. The field itself is coded with ActualType.
  fixed->Rows = {row({0x01}, nullptr, OctetString{0x0A}), row({0x02}, nullptr, OctetString{0x0B})};
  fixed->Links = {link(0, {0})};
  auto type = composite<SequenceType>({comp("id", byte()), comp("code", fixed)});
  Shapes arena;
  const Shape* shape = arena.Record("M", {{"id", shapes::Int64()}, {"code", shapes::Int64()}});
  const struct {
    std::int64_t id, code;
    bool ok;
  } cases[] = {{1, 10, true}, {2, 11, true}, {1, 11, false}, {2, 10, false}, {7, 99, true}};
  // An id without a row sets no constraint, so 7 with 99 passes, while 1 with 11 breaks the row
  // for id 1 in both directions.
  for (const auto& c : cases) {
    Value v(shape);
    v.Field(0).SetInt(c.id);
    v.Field(1).SetInt(c.code);
    ByteBuffer buf(0, DER);
    Error err = bertest::berEncodeInto(buf, v, *type);
    EXPECT_EQ(!err, c.ok) << c.id << "/" << c.code << ": " << err.Message();
    if (err) {
      EXPECT_TRUE(err.Is(ErrorKind::TableConstraintViolated));
    }

    // Built by hand, so that decoding is tested apart from the encoder. The fixed length 01 holds
    // because the values stay below 128; a larger one would need a leading zero octet.
    OctetString contents = {0x02, 0x01, static_cast<std::uint8_t>(c.id), 0x02, 0x01,
                            static_cast<std::uint8_t>(c.code)};
    Value back(shape);
    Error derr = decodeInto(tlv(0x30, contents), *type, back).err;
    EXPECT_EQ(!derr, c.ok) << c.id << "/" << c.code;
    if (derr) {
      EXPECT_TRUE(derr.Is(ErrorKind::TableConstraintViolated));
    }
    if (c.ok) {
      EXPECT_EQ(toHex(buf.data(), static_cast<std::size_t>(buf.Limit)), toHex(tlv(0x30, contents)));
    }
  }
}

// --- CONTAINING

TEST(BerContaining, ContentsAreTheCompleteInnerEncoding) {
  auto inOctets = containing(OCTETS(), INT());
  auto inBits = containing(BITS(), INT());
  // The length covers a whole inner element, 02 01 05. The BIT STRING form is one octet longer
  // because its contents begin with 00, the count of unused bits.
  const struct {
    const char* what;
    std::shared_ptr<TypeConstraintOpenType> type;
    const char* hex;
  } encodings[] = {{"OCTET STRING", inOctets, "0403020105"}, {"BIT STRING", inBits, "030400020105"}};
  for (const auto& c : encodings) {
    for (std::uint8_t rules : {BER, CER, DER}) EXPECT_EQ(berHex(Value::Int(5), *c.type, rules), c.hex) << c.what;
    Value back = Value::Int(0);
    ASSERT_FALSE(decodeHex(c.hex, *c.type, back).err) << c.what;
    EXPECT_EQ(back.AsInt(), 5) << c.what;
  }

  // Contents in constructed form, with definite and indefinite segments,
  // nested, are read whole.
  const struct {
    const char* what;
    std::shared_ptr<TypeConstraintOpenType> type;
    const char* hex;
  } segmented[] = {
      {"definite", inOctets, "2407 040102 04020105"},
      {"indefinite, nested", inOctets, "2480 040102 2480 04020105 0000 0000"},
      {"nested definite in indefinite", inOctets, "2480 2403 040102 04020105 0000"},
      {"BIT STRING segments", inBits, "2380 03020002 0303000105 0000"},
  };
  for (const auto& c : segmented) {
    Value back = Value::Int(0);
    auto d = decodeHex(c.hex, *c.type, back);
    ASSERT_FALSE(d.err) << c.what << ": " << d.err.Message();
    EXPECT_EQ(back.AsInt(), 5) << c.what;
    // The value is complete before the closing zero octets are reached, so the position is checked
    // to make sure that those were read too.
    EXPECT_EQ(d.consumed, static_cast<std::int64_t>(fromHex(c.hex).size())) << c.what;
  }

  // A constructed contained type into an octets target stays undecoded, and
  // such a value is written back as the inner encoding.
  auto inSeq = containing(OCTETS(), composite<SequenceType>({comp("a", INT())}));
  Value raw = Value::Bytes({});
  ASSERT_FALSE(decodeHex("0405 3003020105", *inSeq, raw).err);
  EXPECT_EQ(toHex(raw.AsBytes()), "3003020105");
  EXPECT_EQ(berHex(raw, *inSeq, DER), "04053003020105");

  // A contained value that is itself an OCTET STRING is decoded.
  auto inString = containing(OCTETS(), OCTETS());
  Value s = Value::Bytes({});
  ASSERT_FALSE(decodeHex("0404 04024142", *inString, s).err);
  EXPECT_EQ(toHex(s.AsBytes()), "4142");
}

TEST(BerContaining, CerSegmentsLongContentsAndDerDoesNot) {
  auto type = containing(OCTETS(), OCTETS());
  // The inner element is 04 82 04 B0 plus 1200 octets, 1204 in all. That exceeds the 1000 octets
  // of a CER segment, so CER writes 24 80 and a first segment 04 82 03 E8, while DER writes one
  // primitive string.
  Value big = Value::Bytes(OctetString(1200, 0xAB));
  for (std::uint8_t rules : {CER, DER}) {
    ByteBuffer buf(0, rules);
    ASSERT_FALSE(bertest::berEncodeInto(buf, big, *type));
    OctetString out(buf.data(), buf.data() + buf.Limit);
    EXPECT_EQ(out[0], rules == CER ? 0x24 : 0x04);
    if (rules == CER) {
      EXPECT_EQ(toHex(OctetString(out.begin() + 1, out.begin() + 6)), "80048203E8");
    }
    Value back = Value::Bytes({});
    ASSERT_FALSE(decodeInto(out, *type, back).err);
    EXPECT_EQ(back, big);
  }
}

TEST(BerContaining, FailuresAndDepth) {
  // Without a contained type there is nothing to code the value with, and encoding and decoding
  // report the same error.
  auto empty = containing(OCTETS(), nullptr);
  EXPECT_EQ(berHex(Value::Int(5), *empty, BER), "ERR: Empty open type constraint");
  Value v = Value::Int(0);
  EXPECT_EQ(decodeHex("0403020105", *empty, v).err.Message(), "Empty open type constraint");

  auto inInt = containing(OCTETS(), INT());
  // The first case is cut short in the outer string and the second in the inner INTEGER, which
  // announces five octets and has one. The third has a complete inner value and lacks the
  // end-of-contents octets.
  const char* bad[] = {"0403 0105", "0403 02 05 05", "2480 0403020105"};
  for (const char* hex : bad) {
    Value t = Value::Int(0);
    EXPECT_TRUE(decodeHex(hex, *inInt, t).err) << hex;
  }

  // T ::= OCTET STRING (CONTAINING T), nested far too deep.
  auto self = make<TypeConstraintOpenType>();
  self->ContainingType = OCTETS();
  // This shared pointer has no owner and merely points at the type, so the self-reference makes no
  // cycle and needs no clean-up. It is valid as long as self is alive.
  self->ContainedType = TypePtr(TypePtr(), self.get());
  OctetString e = tlv(0x04, {});
  for (int i = 0; i < 400; ++i) e = tlv(0x04, e);
  Value t = Value::Bytes({});
  Error err = decodeInto(e, *self, t).err;
  EXPECT_TRUE(err.Is(ErrorKind::DepthLimit)) << err.Message();
}

// --- Wrappers

Value wrapper(const std::string& rawHex = "", std::uint8_t rules = BER) {
  Wrapper w;
  w.Raw = fromHex(rawHex);
  w.Rules = rules;
  return Value::OfWrapper(std::move(w));
}

struct WrapperCase {
  const char* what;
  TypePtr type;
  const char* input;       // the element as received
  const char* raw;         // the capture
  const char* written;  // the capture written again
};

TEST(BerWrapper, CapturesAndWritesBack) {
  auto seq = composite<SequenceType>({comp("a", INT())});
  auto choice = make<ChoiceType>();
  {
    Alternative i, s;
    i.Name = "i";
    i.Type = INT();
    s.Name = "s";
    s.Type = seq;
    choice->SetRootAlternatives({i, s});
  }
  const auto tagged = implicitTag(2, containing(OCTETS(), INT()));
  // A capture starts at the length, since the type supplies the identifier on writing: 30 03 02 01
  // 05 is kept as 03 02 01 05. An untagged CHOICE keeps the identifier, which alone tells the
  // alternative. Segmented strings are joined, so 24 80 04 01 41 04 01 42 00 00 is kept as 02 41
  // 42, but a string below an EXPLICIT tag stays as received.
  const std::vector<WrapperCase> cases = {
      {"SEQUENCE", seq, "3003020105", "03020105", "3003020105"},
      {"IMPLICIT CONTAINING", tagged, "8203020105", "03020105", "8203020105"},
      {"IMPLICIT CONTAINING captured constructed", tagged, "A280 040102 04020105 0000", "03020105",
       "8203020105"},
      {"BIT STRING CONTAINING captured constructed", containing(BITS(), INT()),
       "2380 03020002 0303000105 0000", "0400020105", "030400020105"},
      {"EXPLICIT around CONTAINING", explicitTag(1, containing(OCTETS(), INT())), "A1050403020105",
       "050403020105", "A1050403020105"},
      {"EXPLICIT around CONTAINING, inner constructed", explicitTag(1, containing(OCTETS(), INT())),
       "A109 2407 040102 04020105", "09 2407 040102 04020105", "A109 2407 040102 04020105"},
      {"untagged CHOICE", choice, "020105", "020105", "020105"},
      {"untagged CHOICE, indefinite alternative", choice, "3080 020105 0000", "3080 020105 0000",
       "3080 020105 0000"},
      {"OCTET STRING captured constructed", OCTETS(), "2480 040141 040142 0000", "024142", "04024142"},
  };
  for (const auto& c : cases) {
    // The capture records the rules it was read under, and it is written back under the same ones,
    // so no conversion comes into play here.
    for (std::uint8_t rules : {BER, CER, DER}) {
      Value w = wrapper();
      auto d = decodeHex(c.input, *c.type, w, rules);
      ASSERT_FALSE(d.err) << c.what << ": " << d.err.Message();
      EXPECT_EQ(d.consumed, static_cast<std::int64_t>(fromHex(c.input).size())) << c.what;
      EXPECT_EQ(toHex(w.AsWrapper().Raw), toHex(fromHex(c.raw))) << c.what;
      EXPECT_EQ(w.AsWrapper().Rules, rules) << c.what;
      EXPECT_EQ(berHex(w, *c.type, rules), toHex(fromHex(c.written))) << c.what;
    }
  }

  // Meta: the contained type under CONTAINING, else the type as given.
  Value w = wrapper();
  ASSERT_FALSE(decodeHex("8203020105", *tagged, w).err);
  // The cast relies on realType having taken off the IMPLICIT tag and reached the CONTAINING type.
  // Pointers are compared, so Meta has to be the very type object and not an equal one.
  EXPECT_EQ(w.AsWrapper().Meta.get(),
            static_cast<const TypeConstraintOpenType*>(realType(tagged.get()))->ContainedType.get());
  // The same wrapper is decoded into again, so this also shows that an earlier Meta is replaced.
  ASSERT_FALSE(decodeHex("3003020105", *seq, w).err);
  EXPECT_EQ(w.AsWrapper().Meta.get(), seq.get());

  // Inside a record the captured identifier of a CHOICE goes to the enclosing writer.
  auto holder = composite<SequenceType>({comp("c", choice)});
  Shapes arena;
  const Shape* shape = arena.Record("H", {{"c", shapes::Wrapper()}});
  Value h(shape);
  ASSERT_FALSE(decodeHex("3005 3003020107", *holder, h).err);
  EXPECT_EQ(toHex(h.Field(0).AsWrapper().Raw), "3003020107");
  EXPECT_EQ(berHex(h, *holder, DER), "30053003020107");
}

TEST(BerWrapper, ContainingCaptureTakesTheFormOfTheTargetRules) {
  // OCTET STRING (CONTAINING OCTET STRING) with 1200 inner octets. A capture
  // is written back as it came under its own rules; under CER long contents
  // are segmented, under BER and DER they are primitive, and the value
  // stays the same.
  auto type = containing(OCTETS(), OCTETS());
  const Value big = Value::Bytes(OctetString(1200, 0x5A));
  for (std::uint8_t from : {DER, CER}) {
    ByteBuffer buf(0, from);
    ASSERT_FALSE(bertest::berEncodeInto(buf, big, *type));
    const OctetString captured(buf.data(), buf.data() + buf.Limit);
    Value w = wrapper();
    ASSERT_FALSE(decodeInto(captured, *type, w, from).err);
    EXPECT_EQ(berHex(w, *type, from), toHex(captured)) << int(from);
    // Every pair of rules is tried. From CER to BER or DER the segments have to be joined again,
    // and from DER to CER the primitive contents have to be split.
    for (std::uint8_t to : {BER, CER, DER}) {
      const OctetString out = fromHex(berHex(w, *type, to));
      ASSERT_FALSE(out.empty()) << int(from) << "->" << int(to);
      EXPECT_EQ(out[0], to == CER ? 0x24 : 0x04) << int(from) << "->" << int(to);
      Value back = Value::Bytes({});
      ASSERT_FALSE(decodeInto(out, *type, back).err) << int(from) << "->" << int(to);
      EXPECT_EQ(back, big);
    }
  }
}

TEST(BerWrapper, CapturesUnderOtherRulesAreConverted) {
  auto seq = composite<SequenceType>({comp("a", byte()), comp("b", BOOL())});
  // For a capture under PER the value is decoded and encoded anew. 05 80 is eight bits for a = 5,
  // then a one bit for b and padding. The aligned form is the same because a starts on an octet
  // boundary and fills it. A BER capture is copied instead, so the long length 81 06 survives
  // under DER.
  const struct {
    const char* what;
    Value w;
    const char* want;
  } cases[] = {
      // a = 5 (8 bits), b = TRUE (1 bit) in unaligned PER.
      {"unaligned PER", wrapper("0580", UPER), "3006020105 0101FF"},
      {"aligned PER", wrapper("0580", APER), "3006020105 0101FF"},
      {"unknown rules", wrapper("0580", 9), "ERR: Unknown encoding rules"},
      {"BER rules, no octets", wrapper("", BER), "ERR: wrapper has no captured bytes"},
      {"BER capture under DER is written as it is", wrapper("8106 020105 0101FF", BER),
       "30 8106 020105 0101FF"},
  };
  for (const auto& c : cases) {
    std::string want = c.want;
    // Passing the text through fromHex and toHex removes the spaces, so that it can be compared
    // with the output of berHex.
    if (!want.starts_with("ERR")) want = toHex(fromHex(want));
    EXPECT_EQ(berHex(c.w, *seq, DER), want) << c.what;
  }
  EXPECT_EQ(berHex(wrapper("0403020105"), *containing(OCTETS(), nullptr), BER), "ERR: Empty open type constraint");
  // Under CONTAINING the converted value is one of the contained type. A
  // capture of the CONTAINING type carries 5 as unaligned-PER 02 01 05
  // (length 2, INTEGER 5); one whose Meta names the contained type as 01 05.
  auto inInt = containing(OCTETS(), INT());
  // As INTEGER alone, 01 05 is length 1 and value 5. Without the Meta set next, the same octets
  // would be read as a CONTAINING value, with 01 as the length of the string.
  Value ofContained = wrapper("0105", UPER);
  ofContained.AsWrapper().Meta = inInt->ContainedType;
  const struct {
    const Value w;
    TypePtr type;
    const char* want;
  } containingCases[] = {
      {wrapper("020105", UPER), inInt, "0403020105"},
      {wrapper("020105", UPER), implicitTag(2, inInt), "8203020105"},
      {ofContained, inInt, "0403020105"},
  };
  for (const auto& c : containingCases) EXPECT_EQ(berHex(c.w, *c.type, DER), c.want);
}

// --- Verbose mode

TEST_F(BerOpenTypeTest, VerboseTraceShowsTheActualTypeBelowTheOpenType) {
  const OctetString input = fromHex("3006020101020105");
  TraceStack stack;
  Value v(msgShape);
  ASSERT_FALSE(decodeInto(input, *msg, v, BER, &stack).err);
  const BitField* value = named(stack.reaper->Root(), "value");
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->Type, open.get());
  const BitField* actual = nullptr;
  // Looks at direct children only, since the actual type's field must sit right below the open
  // value's own field.
  for (const auto& c : value->SubFields)
    if (c->Type == rowInt.get()) actual = c.get();
  ASSERT_NE(actual, nullptr) << "a child typed with the actual type";
  // The identifier at offset 5 has already been read when this field opens, so it runs from the
  // length at 6 to the end of the input at 8, the end being exclusive.
  EXPECT_EQ(actual->Start, 6);  // its length and contents: 01 05
  EXPECT_EQ(actual->End, 8);
  EXPECT_NE(named(*actual, "Length"), nullptr);

  // Encoding records the same child (positions of the backward write).
  Value i = message(1);
  i.Field(1).Field(0).New().SetInt(5);
  ByteBuffer buf(0, BER);
  TraceStack wstack;
  // The codec is built here directly so that the trace stack can be handed to it and tracing
  // switched on for encoding.
  BerCodec codec(buf, &wstack, true, codings());
  ASSERT_FALSE(codec.encode(i, msg.get()));
  const BitField* wvalue = named(wstack.reaper->Root(), "value");
  ASSERT_NE(wvalue, nullptr);
  // The buffer is filled from the back, so offsets differ from those of the decode; the size of
  // two octets, 01 05, is compared instead.
  EXPECT_NE(findField(*wvalue, [&](const BitField& f) { return f.Type == rowInt.get() && f.End - f.Start == 2; }),
            nullptr);

  // Raw octets have no such child.
  TraceStack rawStack;
  Value r(msgShape);
  // The element is an INTEGER here too, but id 9 has no row. A child typed with the row's type
  // would mean that the type was guessed from the identifier.
  ASSERT_FALSE(decodeInto(fromHex("3006020109020105"), *msg, r, BER, &rawStack).err);
  const BitField* rvalue = named(rawStack.reaper->Root(), "value");
  ASSERT_NE(rvalue, nullptr);
  for (const auto& c : rvalue->SubFields) EXPECT_NE(c->Type, rowInt.get());
}

TEST(BerContainingTrace, ContainedValueIsTracedAtItsAbsolutePosition) {
  auto contained = composite<SequenceType>({comp("a", INT())});
  auto type = containing(OCTETS(), contained);
  auto holder = composite<SequenceType>({comp("x", BOOL()), comp("c", type)});
  Shapes arena;
  const Shape* inner = arena.Record("I", {{"a", shapes::Int64()}});
  const Shape* shape = arena.Record("H", {{"x", shapes::Bool()}, {"c", inner}});
  // 30 0C | 01 01 FF | 04 05 | 30 03 02 01 05  -- the inner element starts at 7.
  TraceStack stack;
  Value v(shape);
  ASSERT_FALSE(decodeInto(fromHex("300A 0101FF 0405 3003020105"), *holder, v, BER, &stack).err);
  EXPECT_EQ(v.Field(1).Field(0).AsInt(), 5);
  const BitField* c = named(stack.reaper->Root(), "c");
  ASSERT_NE(c, nullptr);
  const BitField* inside = nullptr;
  for (const auto& f : c->SubFields)
    if (f->Type == contained.get()) inside = f.get();
  ASSERT_NE(inside, nullptr);
  // The contained element is traced from its own identifier, 30 at offset 7, and in offsets of the
  // whole input. Counted from the start of the string's contents it would begin at 0.
  EXPECT_EQ(inside->Start, 7);
  EXPECT_EQ(inside->End, 12);
  const BitField* a = named(*inside, "a");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->Start, 10);  // after the identifier 02, as components are bracketed
  EXPECT_EQ(a->End, 12);
}

}  // namespace
}  // namespace tessel
