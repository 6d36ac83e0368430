// The compiler by notation area: small modules and the descriptors their
// entries must encode like (built in code), values and the octets they
// compile to, and errors with their place and message.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "compiler/compiler.hpp"
#include "compiler/parser.hpp"
#include "compiler/same_encodings.hpp"
#include "runtime/meta/builders.hpp"
#include "runtime/base/format.hpp"
#include "runtime/codec/peer_vectors_util.hpp"

namespace tessel {
namespace {

using namespace builders;

// Looks the name up in the order of out.types and returns the first match, or nullptr when no
// entry has that name, which the callers turn into a test failure with ASSERT_TRUE. The pointer is
// borrowed from the entry, so the compiler output must stay alive as long as it is used.
const AsnType* entry(const compiler::Output& out, const std::string& name) {
  for (const TypeEntry& e : out.types)
    if (e.Name == name) return e.Type.get();
  return nullptr;
}

struct TypeCase {
  const char* title;
  const char* source;
  const char* entry;
  // Held as a function so that the descriptor is built only when the test body runs. The tables
  // have static lifetime, and a plain TypePtr here would run the builders while the program is
  // still starting.
  std::function<TypePtr()> expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TypeCase. Failures then name the row by its title; without it the row would be printed as raw
// bytes.
void PrintTo(const TypeCase& c, std::ostream* os) { *os << c.title; }

class Types : public ::testing::TestWithParam<TypeCase> {};

// Runs once for each row of the TypeCase tables below. A compile error or an absent entry ends the
// row at an ASSERT, since got would otherwise be null when it reaches the comparison.
TEST_P(Types, EntryEncodesLikeTheDescriptorBuiltInCode) {
  const TypeCase& c = GetParam();
  auto [out, err] = compiler::compile({{"m.asn", c.source}});
  ASSERT_FALSE(err) << err.Message();
  const AsnType* got = entry(out, c.entry);
  ASSERT_TRUE(got) << "no entry " << c.entry;
  TypePtr want = c.expected();
  // compare returns a text, and only the empty text passes, so a failure prints what compare
  // found. want stays in a local TypePtr for the length of the call because only its raw pointer
  // is handed over.
  EXPECT_EQ(compare::SameEncodings().compare(got, want.get(), c.entry), "");
}

// The tag takes the place of the type's own. In BER, ctx(1, integer()) writes 5 as 81 01 05, where
// ctxExplicit(1, integer()) writes A1 03 02 01 05, with the INTEGER's own tag kept inside.
TypePtr ctx(std::int64_t n, TypePtr t) { return implicitTag(n, std::move(t)); }
TypePtr ctxExplicit(std::int64_t n, TypePtr t) { return explicitTag(n, std::move(t)); }
TypePtr boolean() { return simple(TypeClass::Boolean); }
TypePtr null() { return simple(TypeClass::Null); }
// An open type with no rows and no link, so nothing selects an actual type. The tables expect it
// for ANY, for ANY DEFINED BY and for a class's type field that no object set constrains.
TypePtr open() { return done(make<TableConstraintOpenType>()); }

// Tag defaults, keywords, automatic numbering and canonical order. An untagged CHOICE or an open
// type is tagged explicitly even where the module says IMPLICIT or AUTOMATIC, because an implicit
// tag would replace the one that tells the alternatives apart. In the row with the untagged
// CHOICE, b as TRUE is A0 03 01 01 FF in DER: the outer [0], then the whole BOOLEAN.
const TypeCase kTagging[] = {
    {"explicit module tags explicitly", "M DEFINITIONS EXPLICIT TAGS ::= BEGIN T ::= [1] INTEGER END", "T",
     [] { return ctxExplicit(1, integer()); }},
    {"no tag default means explicit", "M DEFINITIONS ::= BEGIN T ::= [APPLICATION 3] BOOLEAN END", "T",
     [] { return tagged<ExplicitType>(TAG_APPLICATION, 3, boolean()); }},
    {"implicit module tags implicitly", "M DEFINITIONS IMPLICIT TAGS ::= BEGIN T ::= [1] INTEGER END", "T",
     [] { return ctx(1, integer()); }},
    {"an untagged CHOICE is tagged explicitly even by default IMPLICIT",
     "M DEFINITIONS IMPLICIT TAGS ::= BEGIN T ::= [0] C  C ::= CHOICE { a INTEGER, b BOOLEAN } END", "T",
     // BOOLEAN (universal 1) sorts before INTEGER (universal 2).
     [] { return ctxExplicit(0, choice({{"b", boolean()}, {"a", integer()}})); }},
    {"EXPLICIT and IMPLICIT keywords win over the default",
     "M DEFINITIONS IMPLICIT TAGS ::= BEGIN T ::= SEQUENCE { a [0] EXPLICIT INTEGER, b [PRIVATE 7] IMPLICIT NULL } END",
     "T",
     [] {
       // The keyword on a component beats the module's default: a as 5 is A0 03 02 01 05 in BER,
       // with the INTEGER tag kept, while b is C7 00, the private tag 7 standing in place of
       // NULL's.
       return composite<SequenceType>(
           {comp("a", ctxExplicit(0, integer())), comp("b", tagged<ImplicitType>(TAG_PRIVATE, 7, null()))});
     }},
    {"automatic tags number the components, explicit for a CHOICE and ANY",
     "M DEFINITIONS AUTOMATIC TAGS ::= BEGIN T ::= SEQUENCE { a INTEGER, b CHOICE { x NULL, y BOOLEAN }, c ANY } "
     "END",
     "T",
     [] {
       // The numbers 0, 1 and 2 follow the written order of the components, and the inner CHOICE
       // starts a count of its own at 0. So y as TRUE inside b is A1 03 81 01 FF in DER: the
       // explicit [1] of b, then the implicit [1] of y in place of the BOOLEAN tag.
       return composite<SequenceType>({comp("a", ctx(0, integer())),
                                       comp("b", ctxExplicit(1, choice({{"x", ctx(0, null())},
                                                                        {"y", ctx(1, boolean())}}))),
                                       comp("c", ctxExplicit(2, open()))});
     }},
    {"automatic tags are not applied when a component carries a tag",
     "M DEFINITIONS AUTOMATIC TAGS ::= BEGIN T ::= SEQUENCE { a INTEGER, b [5] BOOLEAN } END", "T",
     [] { return composite<SequenceType>({comp("a", integer()), comp("b", ctx(5, boolean()))}); }},
    {"automatic tags continue over the extension additions",
     "M DEFINITIONS AUTOMATIC TAGS ::= BEGIN T ::= CHOICE { a INTEGER, ..., b BOOLEAN, [[ c NULL ]] } END", "T",
     [] {
       // Numbering runs on past the extension marker: a 0, b 1, c 2. The version brackets around c
       // leave no trace in the expected alternatives, which list b and c side by side.
       return choice({{"a", ctx(0, integer())}}, Alternatives{{"b", ctx(1, boolean())}, {"c", ctx(2, null())}});
     }},
    // Two peers (of three) number the second root part before the additions.
    {"automatic tags number both root parts before the extension additions",
     "M DEFINITIONS AUTOMATIC TAGS ::= BEGIN T ::= SEQUENCE { a INTEGER, ..., b BOOLEAN OPTIONAL, ..., c NULL } END",
     "T",
     [] {
       // The root parts on both sides of the additions are counted first, a 0 and c 1, so b gets 2
       // although it is written before c. The third argument of addition is the component's index
       // with the root components first, here 2 as well; the last one marks it OPTIONAL.
       return composite<SequenceType>({comp("a", ctx(0, integer())), comp("c", ctx(1, null()))}, true,
                                      {addition("b", ctx(2, boolean()), 2, true)});
     }},
    {"SET components in canonical tag order",
     "M DEFINITIONS IMPLICIT TAGS ::= BEGIN T ::= SET { s IA5String, c [1] NULL, i INTEGER, "
     "u CHOICE { x [APPLICATION 9] NULL, y [APPLICATION 2] NULL }, b [0] BOOLEAN } END",
     "T",
     [] {
       // Universal tags come first, then application and context ones, each class by number: i
       // (universal 2), s (universal 22), u, b (context 0), c (context 1). An untagged CHOICE
       // sorts by its lowest tag, so u stands at application 2, and its own alternatives are
       // sorted the same way, y before x.
       return composite<SetType>(
           {comp("i", integer()), comp("s", chars<IA5StringType>(std::nullopt, std::nullopt)),
            comp("u", choice({{"y", tagged<ImplicitType>(TAG_APPLICATION, 2, null())},
                              {"x", tagged<ImplicitType>(TAG_APPLICATION, 9, null())}})),
            comp("b", ctx(0, boolean())), comp("c", ctx(1, null()))});
     }},
    {"CHOICE alternatives in canonical tag order, root and extensions apart",
     "M DEFINITIONS ::= BEGIN T ::= CHOICE { b [2] IMPLICIT NULL, a [1] IMPLICIT NULL, ..., d [9] IMPLICIT NULL, "
     "c [3] IMPLICIT NULL } END",
     "T",
     [] {
       // Root and additions are each sorted by tag and never mixed: a (1) and b (2), then c (3)
       // and d (9). PER writes a root alternative as its index in this order, so a is 0 although
       // the source names b first.
       return choice({{"a", ctx(1, null())}, {"b", ctx(2, null())}},
                     Alternatives{{"c", ctx(3, null())}, {"d", ctx(9, null())}});
     }},
};
// GoogleTest names each test by the row's index, as in
// Tagging/Types.EntryEncodesLikeTheDescriptorBuiltInCode/0, so a row inserted in the middle
// renumbers those after it. The title tells rows apart in a lasting way, the number does not.
INSTANTIATE_TEST_SUITE_P(Tagging, Types, ::testing::ValuesIn(kTagging));

// Structured types, lists, enumerations and open types. In the selection row, s takes BOOLEAN with
// the tag 1 it has as alternative b of C, and the automatic tag 0 of s goes over that. Each
// implicit tag replaces the one beneath, so s as TRUE is 80 01 FF in DER.
const TypeCase kComposites[] = {
    {"extension additions, groups and the second root part",
     "M DEFINITIONS ::= BEGIN T ::= SEQUENCE { a INTEGER, ..., b BOOLEAN, [[ c INTEGER, d BOOLEAN OPTIONAL ]], ..., "
     "e NULL } END",
     "T",
     [] {
       // e follows the second marker and so belongs to the root, which makes the indexes a 0, e 1,
       // b 2, c 3 and d 4. group keeps c and d together as one addition: PER sends one presence
       // bit for the pair and, inside it, a bit for the optional d.
       return composite<SequenceType>(
           {comp("a", integer()), comp("e", null())}, true,
           {addition("b", boolean(), 2), group({addition("c", integer(), 3), addition("d", boolean(), 4, true)})});
     }},
    {"EXTENSIBILITY IMPLIED makes every structured type extensible",
     "M DEFINITIONS EXTENSIBILITY IMPLIED ::= BEGIN T ::= SEQUENCE { a ENUMERATED { x, y }, b CHOICE { c NULL } } "
     "END",
     "T",
     [] {
       // An empty list is not the same as leaving the argument out: it stands for an extension
       // marker with no additions, which costs an extension bit in PER. The module's default
       // reaches T itself as well as both types nested in it.
       return composite<SequenceType>(
           {comp("a", enumerated({{"x", 0}, {"y", 1}}, std::vector<NamedNumber>{})),
            comp("b", choice({{"c", null()}}, Alternatives{}))},
           true);
     }},
    {"COMPONENTS OF takes the root components of the other type",
     "M DEFINITIONS AUTOMATIC TAGS ::= BEGIN T ::= SEQUENCE { a INTEGER, COMPONENTS OF U, d NULL } "
     "U ::= SEQUENCE { b BOOLEAN, c NULL OPTIONAL, ..., z INTEGER } END",
     "T",
     [] {
       // COMPONENTS OF copies b and c, keeps the OPTIONAL of c and drops both z and the extension
       // marker, so T is not extensible. Tags are given after the copy, hence 0 to 3 in T's own
       // order; the tags 0 and 1 that b and c have within U do not come along.
       return composite<SequenceType>({comp("a", ctx(0, integer())), comp("b", ctx(1, boolean())),
                                       comp("c", ctx(2, null()), true), comp("d", ctx(3, null()))});
     }},
    {"a selection type is the alternative as its CHOICE tags it",
     "M DEFINITIONS AUTOMATIC TAGS ::= BEGIN T ::= SEQUENCE { s b < C } C ::= CHOICE { a NULL, b BOOLEAN } END", "T",
     [] { return composite<SequenceType>({comp("s", ctx(0, ctx(1, boolean())))}); }},
    {"SEQUENCE OF and SET OF with sizes and named elements",
     "M DEFINITIONS ::= BEGIN T ::= SEQUENCE { l SEQUENCE SIZE (1..4, ...) OF item INTEGER, "
     "s SET (SIZE (2)) OF BOOLEAN } END",
     "T",
     [] {
       // The bounds and the marker of SIZE (1..4, ...) are the arguments 1, 4 and true. The
       // element's name is set on the descriptor afterwards, and only for l, as the SET OF names
       // no item.
       auto l = listOf<SequenceOfType>(integer(), 1, 4, true);
       l->ComponentName = "item";
       return composite<SequenceType>({comp("l", l), comp("s", listOf<SetOfType>(boolean(), 2, 2))});
     }},
    // The numbers of the extension items agree with two peers' BER encodings.
    {"ENUMERATED numbers its unnumbered items around the numbered ones, root sorted by number",
     "M DEFINITIONS ::= BEGIN T ::= ENUMERATED { a, b(0), c(5), d, ..., e, f(20), g } END", "T",
     [] {
       // Written root numbers are set aside first, b 0 and c 5, and the unnumbered root items take
       // the lowest free ones in order, a 1 and d 2. Additions then go upwards past what is taken:
       // e 3, f 20, g 21. PER sends the index in the sorted root, so c goes out as 3, not as 5.
       return enumerated({{"b", 0}, {"a", 1}, {"d", 2}, {"c", 5}},
                         std::vector<NamedNumber>{{"e", 3}, {"f", 20}, {"g", 21}});
     }},
    {"named numbers and named bits", "M DEFINITIONS ::= BEGIN T ::= SEQUENCE { i INTEGER { low(-1), high(ten) }, "
                                     "b BIT STRING { r(0), w(1), x(ten) } } ten INTEGER ::= 10 END",
     "T",
     [] {
       // ten is assigned after T, so both uses of it are resolved ahead of its definition. Names
       // put no limit on a type: i has no bounds and b has no size, though x names bit 10.
       auto i = integer();
       i->NamedNumbers = {{"low", -1}, {"high", 10}};
       auto b = make<BitStringType>();
       b->NamedBits = {{"r", 0}, {"w", 1}, {"x", 10}};
       return composite<SequenceType>({comp("i", i), comp("b", done(b))});
     }},
    {"equal tags where a decoder can still tell the components apart",
     "M DEFINITIONS ::= BEGIN T ::= SEQUENCE { a INTEGER, b INTEGER, c BOOLEAN OPTIONAL, d INTEGER, "
     "e BOOLEAN, o1 ANY OPTIONAL, o2 ANY } END",
     "T",
     [] {
       // a and b are both present in every value, so their order tells them apart. c may be
       // absent, but the INTEGER after it must be present, which ends the stretch where another
       // BOOLEAN could be taken for c; e may therefore reuse that tag. o1 and o2 are open types
       // and show no tag of their own.
       return composite<SequenceType>({comp("a", integer()), comp("b", integer()), comp("c", boolean(), true),
                                       comp("d", integer()), comp("e", boolean()), comp("o1", open(), true),
                                       comp("o2", open())});
     }},
    // Every encoder of a version that knows c writes b too.
    {"equal tags among mandatory extension additions",
     "M DEFINITIONS ::= BEGIN T ::= SEQUENCE { a INTEGER, ..., b INTEGER, c INTEGER, [[ d INTEGER, e INTEGER ]] } "
     "END",
     "T",
     [] {
       // Indexes run on from the single root component: b 1, c 2, then d 3 and e 4 inside the
       // group, which uses up no index itself.
       return composite<SequenceType>({comp("a", integer())}, true,
                                      {addition("b", integer(), 1), addition("c", integer(), 2),
                                       group({addition("d", integer(), 3), addition("e", integer(), 4)})});
     }},
    {"field paths through the objects of classes and through objects",
     "M DEFINITIONS ::= BEGIN INNER ::= CLASS { &Type, &code INTEGER } OUTER ::= CLASS { &inner INNER, &id INTEGER } "
     "in1 INNER ::= { &Type BOOLEAN, &code 5 } out1 OUTER ::= { &inner in1, &id 1 } "
     "T ::= SEQUENCE { a OUTER.&inner.&code, b OUTER.&inner.&Type, c in1.&Type, d out1.&inner.&Type } END",
     "T",
     [] {
       // A path through classes alone, as in a and b, knows no object: &code still has its fixed
       // type INTEGER, but &Type stays open. A path that starts at an object reaches a real type:
       // c reads it from in1, d goes from out1 to in1, and both end at BOOLEAN.
       return composite<SequenceType>(
           {comp("a", integer()), comp("b", open()), comp("c", boolean()), comp("d", boolean())});
     }},
    {"ANY and ANY DEFINED BY are open types",
     "M DEFINITIONS ::= BEGIN T ::= SEQUENCE { id OBJECT IDENTIFIER, v ANY DEFINED BY id, w [0] ANY } END", "T",
     [] {
       // DEFINED BY id leaves no link behind: v is expected to be the same plain open type as ANY,
       // and id an ordinary OBJECT IDENTIFIER without a table.
       return composite<SequenceType>(
           {comp("id", simple(TypeClass::ObjectIdentifier)), comp("v", open()), comp("w", ctxExplicit(0, open()))});
     }},
    {"CONTAINING makes a string carry the encoding of a type",
     "M DEFINITIONS ::= BEGIN T ::= OCTET STRING (CONTAINING INTEGER (0..7) ENCODED BY { 2 1 2 1 }) END", "T",
     [] { return containing(sized<OctetStringType>(std::nullopt, std::nullopt), integer(BigInt(0), BigInt(7))); }},
};
INSTANTIATE_TEST_SUITE_P(Composites, Types, ::testing::ValuesIn(kComposites));

// Puts an implicit universal tag on a type in place of its own. Around a SEQUENCE, whose BER
// identifier octet is 30, number 8 gives 28 and number 11 gives 2B.
TypePtr universal(std::int64_t n, TypePtr t) { return tagged<ImplicitType>(TAG_UNIVERSAL, n, std::move(t)); }
TypePtr oid() { return simple(TypeClass::ObjectIdentifier); }
TypePtr octets() { return sized<OctetStringType>(std::nullopt, std::nullopt); }

// EXTERNAL and EMBEDDED PDV as the SEQUENCE types that encode them, whatever
// the tag default of the module that uses them; INSTANCE OF as its
// SEQUENCE of the class's id and type fields; the time types as their
// character form under their own tags.
const TypeCase kAssociated[] = {
    {"EXTERNAL", "M DEFINITIONS AUTOMATIC TAGS ::= BEGIN T ::= EXTERNAL END", "T",
     [] {
       // The associated type brings its own tagging into a module with AUTOMATIC TAGS: the first
       // three components keep their universal tags instead of becoming 0, 1 and 2. All three are
       // OPTIONAL, and a BER decoder tells by these distinct tags which of them are there. Only
       // the alternatives of encoding carry context tags.
       return universal(
           8, composite<SequenceType>(
                  {comp("direct-reference", oid(), true), comp("indirect-reference", integer(), true),
                   comp("data-value-descriptor", simple(TypeClass::ObjectDescriptor), true),
                   comp("encoding", choice({{"single-ASN1-type", ctxExplicit(0, open())},
                                            {"octet-aligned", ctx(1, octets())},
                                            {"arbitrary", ctx(2, sized<BitStringType>(std::nullopt, std::nullopt))}}))}));
     }},
    {"EMBEDDED PDV", "M DEFINITIONS IMPLICIT TAGS ::= BEGIN T ::= EMBEDDED PDV END", "T",
     [] {
       // Builds the two alternatives that are SEQUENCEs, syntaxes and context-negotiation, which
       // differ only in the names and types of their components. The tags 0 and 1 are those
       // automatic tagging would give.
       auto pair = [](const char* a, TypePtr ta, const char* b, TypePtr tb) {
         return composite<SequenceType>({comp(a, ctx(0, std::move(ta))), comp(b, ctx(1, std::move(tb)))});
       };
       // These are automatic tags although the module says IMPLICIT TAGS. data-value has number 2
       // while 1 stays unused: closing the gap would change its BER identifier octet from 82 to
       // 81.
       return universal(
           11, composite<SequenceType>(
                   {comp("identification",
                         ctxExplicit(0, choice({{"syntaxes", ctx(0, pair("abstract", oid(), "transfer", oid()))},
                                                {"syntax", ctx(1, oid())},
                                                {"presentation-context-id", ctx(2, integer())},
                                                {"context-negotiation",
                                                 ctx(3, pair("presentation-context-id", integer(), "transfer-syntax",
                                                             oid()))},
                                                {"transfer-syntax", ctx(4, oid())},
                                                {"fixed", ctx(5, null())}}))),
                    comp("data-value", ctx(2, octets()))}));
     }},
    {"INSTANCE OF with the object set of its constraint",
     "M DEFINITIONS ::= BEGIN T ::= INSTANCE OF TYPE-IDENTIFIER ({Objs}) "
     "Objs TYPE-IDENTIFIER ::= { {INTEGER IDENTIFIED BY {1 2 3}} | {BOOLEAN IDENTIFIED BY {1 2 4}} } END",
     "T",
     [] {
       // type-id may only be one of the identifiers the objects hold. Each row has such a value in
       // unaligned PER: the length 2, then 2A for the arcs 1 and 2 (1 * 40 + 2 = 42), then 03 or
       // 04 for the last arc.
       auto id = make<TableConstraintFixType>();
       id->ActualType = oid();
       id->Rows = {row({}, id->ActualType, OctetString{0x02, 0x2A, 0x03}),
                   row({}, id->ActualType, OctetString{0x02, 0x2A, 0x04})};
       // Here the same octets come first in a row, as its key, followed by the type they select.
       // The link points to component 0 of the enclosing SEQUENCE, type-id, so a value with
       // type-id { 1 2 4 } carries a BOOLEAN.
       auto value = make<TableConstraintOpenType>();
       value->Rows = {row(OctetString{0x02, 0x2A, 0x03}, integer()), row(OctetString{0x02, 0x2A, 0x04}, boolean())};
       value->Links = {link(0, {0})};
       return universal(8, composite<SequenceType>({comp("type-id", done(id)), comp("value", ctxExplicit(0, done(value)))}));
     }},
    {"the time types", "M DEFINITIONS AUTOMATIC TAGS ::= BEGIN T ::= SEQUENCE { a TIME, b DATE, c TIME-OF-DAY, "
                       "d DATE-TIME, e DURATION } END",
     "T",
     [] {
       // The local name hides builders::chars, so the call inside must be qualified; unqualified,
       // it would name the lambda within its own initializer, which does not compile. The five
       // time types share a VisibleString without size or alphabet and differ only in the
       // universal number, 14 and 31 to 34.
       auto chars = [](std::int64_t tag) {
         return universal(tag, builders::chars<VisibleStringType>(std::nullopt, std::nullopt));
       };
       return composite<SequenceType>({comp("a", ctx(0, chars(14))), comp("b", ctx(1, chars(31))),
                                       comp("c", ctx(2, chars(32))), comp("d", ctx(3, chars(33))),
                                       comp("e", ctx(4, chars(34)))});
     }},
};
INSTANTIATE_TEST_SUITE_P(Associated, Types, ::testing::ValuesIn(kAssociated));

// T means two things here. Inside Wrapped it is the dummy parameter and hides the module's type T,
// so inner becomes BOOLEAN, the actual parameter, and not a recursion. Hashes names sha2, and sha2
// names two, before either is assigned, so the row also covers forward references to an object and
// to a value.
const char* const kAlgorithms =
    "P DEFINITIONS AUTOMATIC TAGS ::= BEGIN "
    "ALG ::= CLASS { &id INTEGER (0..255) UNIQUE, &Type OPTIONAL } WITH SYNTAX { ID &id [ARGS &Type] } "
    "Algorithm { ALG : Set } ::= SEQUENCE { id ALG.&id ({Set}), args ALG.&Type ({Set}{@id}) OPTIONAL } "
    "Wrapped { T, INTEGER : max } ::= SEQUENCE { inner T, count INTEGER (0..max) } "
    "Hashes ALG ::= { { ID 1 ARGS NULL } | sha2, ... } "
    "sha2 ALG ::= { ID two ARGS BOOLEAN } two INTEGER ::= 2 "
    "T ::= SEQUENCE { alg Algorithm {{Hashes}}, w Wrapped { BOOLEAN, 7 } } END";

// The table of Algorithm {{Hashes}}: the id's rows hold the objects' ids, the
// open type's rows their types, selected by the id (level 0, component 0).
TypePtr algorithmTable() {
  // The range 0..255 makes the unaligned PER form of an id a single octet, so the ids 1 and 2 are
  // 01 and 02. The second comes from sha2 by way of the value two. The extension marker in Hashes
  // adds no row.
  auto id = make<TableConstraintFixType>();
  id->ActualType = integer(BigInt(0), BigInt(255));
  id->Rows = {row({}, id->ActualType, OctetString{0x01}), row({}, id->ActualType, OctetString{0x02})};
  auto args = make<TableConstraintOpenType>();
  args->Rows = {row(OctetString{0x01}, null()), row(OctetString{0x02}, boolean())};
  args->Links = {link(0, {0})};
  return composite<SequenceType>({comp("id", ctx(0, done(id))), comp("args", ctxExplicit(1, done(args)), true)});
}

// Algorithm {{...}} over the objects given by id, with their types where
// they have one.
TypePtr algorithmOver(const std::vector<std::pair<std::uint8_t, TypePtr>>& objects) {
  // Does for any list of objects what algorithmTable spells out by hand, with one id row for each
  // object in the order given. That order has to be the one in which the compiler lists the set's
  // members in the rows below.
  auto id = make<TableConstraintFixType>();
  id->ActualType = integer(BigInt(0), BigInt(255));
  auto args = make<TableConstraintOpenType>();
  for (const auto& [n, type] : objects) {
    id->Rows.push_back(row({}, id->ActualType, OctetString{n}));
    // An object without a &Type still allows its id but adds nothing to the rows of the open type.
    // With {3, nullptr}, id 3 satisfies the table constraint while args has no type to take.
    if (type) args->Rows.push_back(row(OctetString{n}, type));
  }
  args->Links = {link(0, {0})};
  return composite<SequenceType>({comp("id", ctx(0, done(id))), comp("args", ctxExplicit(1, done(args)), true)});
}

// Strong is { a2 | a3 }, so Without {Strong} takes a3 away and only id 2 is left in w. Pair joins
// the named object a1 with one written in place, which gives the ids 1 and 2 in p. Single takes an
// object rather than a set and puts it into a set of its own, {{ o }}, which gives the id 3 in s.
const char* const kObjectSets =
    "P DEFINITIONS AUTOMATIC TAGS ::= BEGIN "
    "ALG ::= CLASS { &id INTEGER (0..255) UNIQUE, &Type OPTIONAL } WITH SYNTAX { ID &id [ARGS &Type] } "
    "Algorithm { ALG : Set } ::= SEQUENCE { id ALG.&id ({Set}), args ALG.&Type ({Set}{@id}) OPTIONAL } "
    "a1 ALG ::= { ID 1 ARGS NULL } a2 ALG ::= { ID 2 ARGS BOOLEAN } a3 ALG ::= { ID 3 } "
    "All ALG ::= { a1 | a2 | a3, ... } Strong ALG ::= { a2 | a3 } "
    "Pair { ALG : x, ALG : y } ALG ::= { x | y } "
    "Without { ALG : S } ALG ::= { S EXCEPT a3 } "
    "Single { ALG : o } ::= Algorithm {{ o }} "
    "T ::= SEQUENCE { e Algorithm {{All EXCEPT a1}}, i Algorithm {{All ^ (Strong UNION a1) INTERSECTION Strong}}, "
    "p Algorithm {{Pair {a1, {ID 2 ARGS BOOLEAN}}}}, w Algorithm {{Without {Strong}}}, s Single {{ID 3}}, "
    "a Algorithm {{ALL EXCEPT a1}} } END";

// Shared by a row of kParameterized, which checks the descriptor of T, and a row of kValues, which
// checks the octets of v, so a change here has to suit both. The objects of Set hold no code
// themselves: &inner leads from o1 to i1 and from o2 to i2.
const char* const kPathTable =
    "P DEFINITIONS AUTOMATIC TAGS ::= BEGIN "
    "INNER ::= CLASS { &code INTEGER (0..255), &Type } WITH SYNTAX { CODE &code TYPE &Type } "
    "OUTER ::= CLASS { &inner INNER } WITH SYNTAX { INNER &inner } "
    "i1 INNER ::= { CODE 1 TYPE BOOLEAN } i2 INNER ::= { CODE 2 TYPE NULL } "
    "o1 OUTER ::= { INNER i1 } o2 OUTER ::= { INNER i2 } Set OUTER ::= { o1 | o2 } "
    "T ::= SEQUENCE { code OUTER.&inner.&code ({Set}), val OUTER.&inner.&Type ({Set}{@code}) } "
    "v T ::= { code 1, val BOOLEAN : TRUE } END";

const TypeCase kParameterized[] = {
    {"a table constraint on a path of fields: the rows of the objects the path leads to", kPathTable, "T", [] {
       // The rows are those of the INNER objects at the end of the path: code 1 with BOOLEAN by
       // way of o1, code 2 with NULL by way of o2. @code is component 0 of the SEQUENCE, hence the
       // link.
       auto code = make<TableConstraintFixType>();
       code->ActualType = integer(BigInt(0), BigInt(255));
       code->Rows = {row({}, code->ActualType, OctetString{0x01}), row({}, code->ActualType, OctetString{0x02})};
       auto val = make<TableConstraintOpenType>();
       val->Rows = {row(OctetString{0x01}, boolean()), row(OctetString{0x02}, null())};
       val->Links = {link(0, {0})};
       return composite<SequenceType>({comp("code", ctx(0, done(code))), comp("val", ctxExplicit(1, done(val)))});
     }},
    {"a value set as actual parameter, a parameterized value set and a parameterized value",
     "M DEFINITIONS ::= BEGIN Lim { INTEGER : Set } ::= SEQUENCE { n INTEGER (Set), m Small { 4 }, "
     "k INTEGER (0..limit { 9 }) } Small { INTEGER : top } INTEGER ::= { 0..top } "
     "limit { INTEGER : n } INTEGER ::= n T ::= Lim { {1 | 5..9} } END",
     "T",
     [] {
       // n takes the set {1 | 5..9} as one range from its lowest to its highest member, 1..9.
       // Small { 4 } puts 4 in place of top, giving 0..4, and limit { 9 } is a value that simply
       // returns its parameter, so k ends at 9.
       return composite<SequenceType>({comp("n", integer(BigInt(1), BigInt(9))),
                                       comp("m", integer(BigInt(0), BigInt(4))),
                                       comp("k", integer(BigInt(0), BigInt(9)))});
     }},
    // ALL: the objects the modules name, alone or in sets (a1, a2, a3).
    {"object sets: EXCEPT, ALL EXCEPT, intersections, parameterized sets and objects written in place", kObjectSets,
     "T", [] {
       // e is {1, 2, 3} less 1. In i, Strong UNION a1 is {2, 3, 1}; the intersection with All
       // keeps all three, and the one with Strong leaves {2, 3}. So e, i and a reach the same
       // table by three routes and differ only in their component tags.
       return composite<SequenceType>({comp("e", ctx(0, algorithmOver({{2, boolean()}, {3, nullptr}}))),
                                       comp("i", ctx(1, algorithmOver({{2, boolean()}, {3, nullptr}}))),
                                       comp("p", ctx(2, algorithmOver({{1, null()}, {2, boolean()}}))),
                                       comp("w", ctx(3, algorithmOver({{2, boolean()}}))),
                                       comp("s", ctx(4, algorithmOver({{3, nullptr}}))),
                                       comp("a", ctx(5, algorithmOver({{2, boolean()}, {3, nullptr}})))});
     }},
    {"parameterized types instantiated with an object set, a type and a value", kAlgorithms, "T", [] {
       // An instance ends as a plain SEQUENCE with automatic tags of its own from 0, inside the
       // component tags 0 and 1 of T. The actual parameter 7 replaces max, so count is 0..7, three
       // bits in PER.
       return composite<SequenceType>(
           {comp("alg", ctx(0, algorithmTable())),
            comp("w", ctx(1, composite<SequenceType>({comp("inner", ctx(0, boolean())),
                                                      comp("count", ctx(1, integer(BigInt(0), BigInt(7))))})))});
     }},
};
INSTANTIATE_TEST_SUITE_P(Parameterized, Types, ::testing::ValuesIn(kParameterized));

// An integer has one lowest and one highest bound here, so gaps inside a union are lost: 1..10 |
// 20 | -3 is -3..20, and EXCEPT 60 leaves 50..100 as it was. Serial constraints intersect:
// (0..100, ...) (10..200) gives 10..100, no longer extensible because the last one has no marker.
// Additions do not widen the root, so (1..10, ..., 20..30) stays 1..10 with the extension flag.
// 1<..<10 shuts out both ends, giving 2..9.
const TypeCase kConstraints[] = {
    {"a union of values and ranges spans them all", "M DEFINITIONS ::= BEGIN T ::= INTEGER (1..10 | 20 | -3) END",
     "T", [] { return integer(BigInt(-3), BigInt(20)); }},
    {"MIN and MAX leave a bound open", "M DEFINITIONS ::= BEGIN T ::= SEQUENCE { a INTEGER (0..MAX), "
                                       "b INTEGER (MIN..5) } END",
     "T",
     [] { return composite<SequenceType>({comp("a", integer(BigInt(0), std::nullopt)),
                                          comp("b", integer(std::nullopt, BigInt(5)))}); }},
    {"numbers with leading zeros are decimal", "M DEFINITIONS ::= BEGIN T ::= INTEGER (010..0000000000000000000019) END",
     "T", [] { return integer(BigInt(10), BigInt(19)); }},
    {"open range ends exclude their bound", "M DEFINITIONS ::= BEGIN T ::= INTEGER (1<..<10) END", "T",
     [] { return integer(BigInt(2), BigInt(9)); }},
    {"serial constraints intersect; the last one's marker counts",
     "M DEFINITIONS ::= BEGIN T ::= INTEGER (0..100, ...) (10..200) END", "T",
     [] { return integer(BigInt(10), BigInt(100)); }},
    {"an extensible constraint with additions keeps the root",
     "M DEFINITIONS ::= BEGIN T ::= INTEGER (1..10, ..., 20..30) END", "T",
     [] { return integer(BigInt(1), BigInt(10), true); }},
    {"intersection and EXCEPT: EXCEPT leaves the range as it is",
     "M DEFINITIONS ::= BEGIN T ::= INTEGER ((0..100 ^ 50..200) EXCEPT 60) END", "T",
     [] { return integer(BigInt(50), BigInt(100)); }},
    {"bounds by value reference and a constrained reference expanded",
     "M DEFINITIONS ::= BEGIN T ::= A (1..maxA) A ::= INTEGER (0..100) maxA INTEGER ::= 42 END", "T",
     [] { return integer(BigInt(1), BigInt(42)); }},
    {"a contained subtype brings its range", "M DEFINITIONS ::= BEGIN T ::= INTEGER (A | 200) A ::= INTEGER (0..7) END",
     "T", [] { return integer(BigInt(0), BigInt(200)); }},
    {"the values the objects of a set give a field",
     "M DEFINITIONS ::= BEGIN C ::= CLASS { &id INTEGER } a C ::= { &id 3 } b C ::= { &id 9 } "
     "Ids C ::= { a | b | { &id 5 } } T ::= INTEGER (Ids.&id) END",
     "T", [] { return integer(BigInt(3), BigInt(9)); }},
    {"sizes: a union of SIZE constraints and an extensible SIZE",
     "M DEFINITIONS ::= BEGIN T ::= SEQUENCE { o OCTET STRING (SIZE (1..4) | SIZE (8)), "
     "b BIT STRING (SIZE (16, ...)) } END",
     "T",
     [] {
       // SIZE (1..4) | SIZE (8) becomes 1..8, so the sizes 5 to 7 lie within the bounds though the
       // source rules them out; the exact union is the business of the constraint records further
       // down. SIZE (16, ...) is 16 to 16 plus the extension flag.
       return composite<SequenceType>(
           {comp("o", sized<OctetStringType>(1, 8)), comp("b", sized<BitStringType>(16, 16, true))});
     }},
    {"permitted alphabets and sizes together", "M DEFINITIONS ::= BEGIN T ::= SEQUENCE { "
                                               "p PrintableString (FROM (\"A\"..\"F\" | \"xyz\") ^ SIZE (2)), "
                                               "n NumericString (FROM (\"0\"..\"9\" EXCEPT \"5\")), "
                                               "v VisibleString (FROM (\"a\"..\"z\"), ...) } END",
     "T",
     [] {
       // For an alphabet EXCEPT does count, unlike for an integer range: n is left with nine
       // digits, and the space that NumericString otherwise allows is gone too. p also has nine
       // characters, so PER can write each in 4 bits instead of 7. The alphabet of v is extensible
       // and so not kept, since characters outside a to z may still have to be encoded.
       return composite<SequenceType>(
           {comp("p", chars<PrintableStringType>(2, 2, std::string("ABCDEFxyz"))),
            comp("n", chars<NumericStringType>(std::nullopt, std::nullopt, std::string("012346789"))),
            comp("v", chars<VisibleStringType>(std::nullopt, std::nullopt))});
     }},
    {"inner subtyping and patterns do not change the encoding",
     "M DEFINITIONS ::= BEGIN T ::= SEQUENCE { a INTEGER, b IA5String (PATTERN \"[a-z]+\") } "
     "(WITH COMPONENTS { ..., a (0..5) PRESENT }) END",
     "T",
     [] {
       // Neither the 0..5 for a nor the pattern for b reaches the bounds. With 0..5 in the
       // descriptor, PER would write a in three bits without a length, and peers that follow the
       // type would misread it.
       return composite<SequenceType>(
           {comp("a", integer()), comp("b", chars<IA5StringType>(std::nullopt, std::nullopt))});
     }},
};
INSTANTIATE_TEST_SUITE_P(Constraints, Types, ::testing::ValuesIn(kConstraints));

// ---------------------------------------------------------------------------
// Constraint records: the whole constraint kept in the descriptor as a union
// of intersections, for hosts that validate values.

std::string leafText(const Leaf& l);
// Calls leafText, which calls back for the constraint of a component, hence the declaration above.
// Each conjunction is one pair of brackets with its leaves set apart by spaces, so a union of
// three ranges prints three pairs and an intersection only one. A null constraint prints none,
// which differs from the empty text of a constraint without conjunctions.
std::string recordText(const Constraint* c) {
  if (!c) return "none";
  std::string s;
  for (const Conjunction& cj : c->Conjunctions) {
    s += cj.Extensible ? "[... " : "[";
    for (std::size_t i = 0; i < cj.Members.size(); ++i) s += (i ? " " : "") + leafText(cj.Members[i]);
    s += "]";
  }
  return s;
}
std::string leafText(const Leaf& l) {
  std::string s = "k" + std::to_string(l.Kind) + "(";
  // Kinds 0 (value range) and 1 (size) show their bounds, and an absent bound is left blank:
  // 0..MAX prints as k0(0..).
  if (l.Kind <= 1) s += (l.Lower ? l.Lower->get_str() : "") + ".." + (l.Upper ? l.Upper->get_str() : "");
  // Characters appear as code points, each range closed by a semicolon: a to c and x give
  // 97-99;120-120;.
  if (l.Ranges)
    for (const auto& [lo, hi] : *l.Ranges) s += std::to_string(lo) + "-" + std::to_string(hi) + ";";
  // A single value is kept as its encoded octets. TRUE is one bit in unaligned PER, filled up to a
  // whole octet, hence 80.
  if (!l.SingleValue.empty()) s += peertest::hexOf(l.SingleValue);
  // In the rows below, Presence is 1 for PRESENT and 2 for ABSENT. A component without a
  // constraint of its own ends in none, as in k4(b 2 none).
  if (l.Kind == 4) s += l.ComponentName + " " + std::to_string(l.Presence) + " " + recordText(l.ComponentConstraint.get());
  // What EXCEPT takes away is a leaf within a leaf, so 0..10 EXCEPT 5 is the range in intersection
  // with k5(not k0(5..5)).
  if (l.Excluded) s += "not " + leafText(*l.Excluded);
  return s + ")";
}

// A REAL constrained to the binary32 or binary64 range takes that form in OER.
TEST(ConstraintRecords, RealsInBinaryRangesTakeThatForm) {
  // 16777215 is 2^24 - 1 and 9007199254740991 is 2^53 - 1, the largest significands of binary32
  // and binary64 as integers. The last row has the numbers of the binary32 row but base 10, so it
  // must fall back to form 0, like a REAL without a constraint.
  const struct {
    const char* type;
    std::int64_t form;
  } cases[] = {
      {"REAL", 0},
      {"REAL (WITH COMPONENTS { mantissa (-16777215..16777215), base (2), exponent (-125..128) })", 1},
      {"REAL (WITH COMPONENTS { mantissa (-9007199254740991..9007199254740991), base (2), "
       "exponent (-1022..1023) })",
       2},
      {"REAL (WITH COMPONENTS { mantissa (-16777215..16777215), base (10), exponent (-125..128) })", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    auto [out, err] = compiler::compile({{"m.asn", std::string("M DEFINITIONS ::= BEGIN T ::= ") + c.type + " END"}});
    ASSERT_FALSE(err) << err.Message();
    // A cast from nullptr gives nullptr, so the one ASSERT after it covers both an absent entry
    // and a T that is not a RealType.
    const auto* t = dynamic_cast<const RealType*>(entry(out, "T"));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->OerEncoding, c.form);
  }
}

TEST(ConstraintRecords, KeepTheWholeConstraint) {
  // These records stay exact where the bounds checked above do not. A union gives one conjunction
  // for each member, while an intersection or EXCEPT puts several leaves into one. A (1..5) keeps
  // the 0..7 it inherits from A next to its own 1..5 and does not merge them. The OBJECT
  // IDENTIFIER row expects no record at all.
  const struct {
    const char* type;
    const char* record;
  } cases[] = {
      {"INTEGER (4 | 6 | 8..10)", "[k0(4..4)][k0(6..6)][k0(8..10)]"},
      {"INTEGER (0..MAX, ...)", "[... k0(0..)]"},
      {"INTEGER (0..10 EXCEPT 5)", "[k0(0..10) k5(not k0(5..5))]"},
      {"INTEGER (ALL EXCEPT 5)", "[k5(not k0(5..5))]"},
      {"IA5String (SIZE (1..4) ^ FROM (\"a\"..\"c\" | \"x\"))", "[k1(1..4) k2(97-99;120-120;)]"},
      {"OCTET STRING (SIZE (2 | 4))", "[k1(2..2)][k1(4..4)]"},
      {"SEQUENCE { a INTEGER OPTIONAL, b BOOLEAN } (WITH COMPONENTS { a (0..3) PRESENT, b ABSENT })",
       "[k4(a 1 [k0(0..3)]) k4(b 2 none)]"},
      {"BOOLEAN (TRUE)", "[k3(80)]"},
      {"OBJECT IDENTIFIER ({ 1 2 } | { 1 3 })", "none"},
      {"A (1..5)", "[k0(0..7) k0(1..5)]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    // A is appended to every module because the last row refers to it. For the other rows it is
    // one more entry, and the lookup by name still picks out T.
    const std::string source = std::string("M DEFINITIONS ::= BEGIN T ::= ") + c.type + " A ::= INTEGER (0..7) END";
    auto [out, err] = compiler::compile({{"m.asn", source}});
    ASSERT_FALSE(err) << err.Message();
    const auto* t = dynamic_cast<const ConstrainedType*>(entry(out, "T"));
    ASSERT_TRUE(t);
    EXPECT_EQ(recordText(t->Constraint.get()), c.record);
  }
}

// ---------------------------------------------------------------------------
// Values: value assignments compile to the unaligned-PER octets of the value.

struct ValueCase {
  const char* title;
  const char* source;  // the value assignment v (or the value set V) is the one checked
  // Expected octets in upper-case hex. Bits are packed from the top of each octet and the last one
  // is filled up with zeros: 101, 1010 and 10 join to 101101010 and become B5 00.
  const char* uper;
};

void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.title; }

class Values : public ::testing::TestWithParam<ValueCase> {};

TEST_P(Values, CompileToTheirEncoding) {
  const ValueCase& c = GetParam();
  auto [out, err] = compiler::compile({{"m.asn", c.source}});
  ASSERT_FALSE(err) << err.Message();
  std::int64_t vid = 0;
  // The listing names types and values alike, so e.value picks out the values before the name is
  // compared. The id found here leads to the octets, since the loop below finds its entry by Vid.
  for (const auto& e : out.listing)
    if (e.value && (e.name == "v" || e.name == "V")) vid = e.id;
  for (const ValueEntry& v : out.values) {
    if (v.Vid == vid) {
      EXPECT_EQ(peertest::hexOf(v.Octets), c.uper);
    }
  }
  // Keeps a row from passing without a comparison when its source assigns neither v nor V, as vid
  // then still has its starting value 0.
  EXPECT_NE(vid, 0);
}

// Value sets need the most care. Members keep the order in which the set yields them and are not
// sorted: { Ids.&id } is 3, 9, 5. EXCEPT binds more tightly than the bar, so in 1..3 | W EXCEPT 2
// only W loses its 2, and the set is 1, 2, 3, 9. Members are written as offsets from the lowest
// one, so a new member can change both the width and the offsets of all the others.
const ValueCase kValues[] = {
    // The length, then 1.2.840.113549 (2A 86 48 86 F7 0D) and 1 1.
    {"object identifiers with named arcs and a reference to another identifier",
     "M DEFINITIONS ::= BEGIN rsa OBJECT IDENTIFIER ::= { iso member-body(2) us(840) 113549 } "
     "v OBJECT IDENTIFIER ::= { rsa 1 1 } END",
     "082A864886F70D0101"},
    {"named bits, named numbers and enumerators by name",
     "M DEFINITIONS ::= BEGIN T ::= SEQUENCE { b BIT STRING { r(0), w(1), x(2) } (SIZE (3)), "
     "i INTEGER { ten(10) } (0..15), e ENUMERATED { p, q, r } } v T ::= { b { r, x }, i ten, e r } END",
     // 101, 1010, 10
     "B500"},
    {"SEQUENCE and CHOICE values, an OPTIONAL left out, a DEFAULT written",
     "M DEFINITIONS AUTOMATIC TAGS ::= BEGIN T ::= SEQUENCE { a BOOLEAN OPTIONAL, c C, d INTEGER (0..3) DEFAULT 1 } "
     "C ::= CHOICE { x NULL, y INTEGER (0..255) } v T ::= { c y : 5, d 2 } END",
     // presence 0 1, choice index 1, 00000101, 10
     "60B0"},
    {"a parameterized value", "M DEFINITIONS ::= BEGIN T ::= SEQUENCE { a INTEGER (0..255), b BOOLEAN } "
                              "pair { INTEGER : n, BOOLEAN : f } T ::= { a n, b f } v T ::= pair { 200, TRUE } END",
     // 200, then TRUE
     "C880"},
    {"values by reference, also from another module",
     "M DEFINITIONS ::= BEGIN IMPORTS n FROM N; T ::= INTEGER (0..255) v T ::= n END "
     "N DEFINITIONS ::= BEGIN n INTEGER ::= m m INTEGER ::= 200 END",
     "C8"},
    // r as 10, then ten as 1010.
    {"references to values written as an enumerator and a named number",
     "M DEFINITIONS ::= BEGIN E ::= ENUMERATED { p, q, r } N ::= INTEGER { ten(10) } (0..15) "
     "T ::= SEQUENCE { e E, n N } e1 E ::= r n1 N ::= ten v T ::= { e e1, n n1 } END",
     "A8"},
    {"strings and octets", "M DEFINITIONS ::= BEGIN T ::= SEQUENCE { s VisibleString (SIZE (2)), "
                           "o OCTET STRING (SIZE (2)), h OCTET STRING (SIZE (1)) } v T ::= { s \"Hi\", o 'CAFE'H, "
                           "h '1010'B } END",
     // H i as 7 bits each, CA FE, A0
     "91A72BFA80"},
    // The presence bit, the id 2, then the open type: its length (1) and TRUE.
    {"a value of a parameterized type with an open type",
     "P DEFINITIONS AUTOMATIC TAGS ::= BEGIN "
     "ALG ::= CLASS { &id INTEGER (0..255) UNIQUE, &Type OPTIONAL } WITH SYNTAX { ID &id [ARGS &Type] } "
     "Algorithm { ALG : Set } ::= SEQUENCE { id ALG.&id ({Set}), args ALG.&Type ({Set}{@id}) OPTIONAL } "
     "Hashes ALG ::= { { ID 1 ARGS NULL } | { ID 2 ARGS BOOLEAN } } "
     "v Algorithm {{Hashes}} ::= { id 2, args BOOLEAN : TRUE } END",
     "8100C000"},
    // Both objects carry NULL: the id chooses the row. The presence bit, the
    // id 2, then the open type: its length (1) and the empty encoding's octet.
    {"the value of an open type goes to the row its selector chooses",
     "P DEFINITIONS AUTOMATIC TAGS ::= BEGIN "
     "ALG ::= CLASS { &id INTEGER (0..255) UNIQUE, &Type OPTIONAL } WITH SYNTAX { ID &id [ARGS &Type] } "
     "T ::= SEQUENCE { id ALG.&id ({Set}), args ALG.&Type ({Set}{@id}) OPTIONAL } "
     "Set ALG ::= { { ID 1 ARGS NULL } | { ID 2 ARGS Nothing } } Nothing ::= NULL "
     "v T ::= { id 2, args NULL : NULL } END",
     "81008000"},
    // The code 1, then the open type: its length (1) and TRUE.
    {"a value of an open type constrained on a path of fields", kPathTable, "010180"},
    // The presence bit of tail, head 1 in three bits; then the inner presence
    // bit and head 2: 1 001 0 010.
    {"a value of a recursive parameterized type",
     "M DEFINITIONS AUTOMATIC TAGS ::= BEGIN List { T } ::= SEQUENCE { head T, tail List { T } OPTIONAL } "
     "X ::= List { INTEGER (0..7) } v X ::= { head 1, tail { head 2 } } END",
     "92"},
    // A time type is its character form: the length (10), then seven bits a
    // character, as for a VisibleString; its property settings change nothing.
    {"a value of a time type",
     "M DEFINITIONS ::= BEGIN T ::= DATE (SETTINGS \"Basic=Date Date=YMD Year=Basic\") v T ::= \"2024-01-02\" END",
     "0A64C19345AC18AD60C8"},
    // A value set lists its values as a SEQUENCE OF its own type, which its
    // values constrain to INTEGER (3..9): the count, then 3 as 000 and 9 as 110.
    {"a value set of single values",
     "M DEFINITIONS ::= BEGIN Small ::= INTEGER (0..15) V Small ::= { 3 | nine } nine Small ::= 9 END",
     "0218"},
    // {1, 2, 3, 9} as INTEGER (1..9): the count, then 0, 1, 2 and 8 in four bits.
    {"a value set of a range and another value set less a value",
     "M DEFINITIONS ::= BEGIN Small ::= INTEGER (0..15) V Small ::= { 1..3 | W EXCEPT 2 } W Small ::= { 2 | 9 } END",
     "040128"},
    // {5, 6, 8, 9, 10} as INTEGER (5..10): the count, then 0, 1, 3, 4, 5 in
    // three bits; 11..20 lie outside Small and so outside the intersection.
    {"a value set of an intersection, values outside the type left out",
     "M DEFINITIONS ::= BEGIN Small ::= INTEGER (0..10) V Small ::= { (1..10) ^ (5..20) EXCEPT 7 } END", "0505CA"},
    // {3, 9, 5} as INTEGER (3..9): the count, then 0, 6 and 2 in three bits.
    {"a value set of the values the objects of a set give a field",
     "M DEFINITIONS ::= BEGIN C ::= CLASS { &id INTEGER } a C ::= { &id 3 } b C ::= { &id 9 } "
     "Ids C ::= { a | b | { &id 5 } } V INTEGER ::= { Ids.&id } END",
     "031900"},
    // {1, 3, 4} as INTEGER (1..4): the count, then 0, 2 and 3 in two bits.
    {"a value set of an intersection with ALL EXCEPT",
     "M DEFINITIONS ::= BEGIN Small ::= INTEGER (0..15) V Small ::= { (1..4) ^ ALL EXCEPT 2 } END", "032C"},
    // "A", then the line feed, then "B" by their places: three 7-bit characters.
    {"a character string written as a list of strings and characters by their place",
     "M DEFINITIONS ::= BEGIN T ::= IA5String (SIZE (3)) v T ::= { \"A\", lf, {0, 0, 0, 66} } "
     "lf IA5String ::= { 0, 10 } END",
     "822A10"},
    // The presence bit of c, then a (3 in 3..12) as 0000 and c (3) as 0011.
    {"fields of objects as values: in a value, a DEFAULT, range bounds and an object's setting",
     "M DEFINITIONS AUTOMATIC TAGS ::= BEGIN "
     "C ::= CLASS { &id INTEGER, &inner C OPTIONAL } WITH SYNTAX { ID &id [INNER &inner] } "
     "lo C ::= { ID 3 } hi C ::= { ID 12 INNER lo } copy C ::= { ID hi.&inner.&id } "
     "T ::= SEQUENCE { a INTEGER (lo.&id..M.hi.&id), c INTEGER (0..15) DEFAULT hi.&id } "
     "v T ::= { a copy.&id, c hi.&inner.&id } END",
     "8180"},
    {"a REAL by mantissa, base and exponent",
     "M DEFINITIONS ::= BEGIN v REAL ::= { mantissa 5, base 2, exponent -1 } END",
     // binary form of 2.5: 03 80 FF 05
     "0380FF05"},
};
INSTANTIATE_TEST_SUITE_P(Notation, Values, ::testing::ValuesIn(kValues));

// ---------------------------------------------------------------------------
// Errors: the first one ends the compilation with its place and message.

struct ErrorCase {
  const char* title;
  std::vector<const char*> sources;  // named a.asn, b.asn, ...
  // The whole message, compared for equality: file, line and column, both counted from 1, then the
  // text. Columns count octets, not characters: the no-break space in the U+00E9 row takes two,
  // which puts that character at 40, while the # of the row before it, after an ordinary space,
  // stands at 39.
  const char* message;
  bool strict = false;  // an error only where warnings are (a rule broken with its meaning still clear)
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.title; }

class Errors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(Errors, NameThePlaceAndWhatWasExpected) {
  const ErrorCase& c = GetParam();
  std::vector<compiler::Source> sources;
  // File names follow from the position in the row, a.asn first, and the messages start with them.
  // One letter for each source limits a row to 26.
  for (std::size_t i = 0; i < c.sources.size(); ++i)
    sources.push_back({std::string(1, static_cast<char>('a' + i)) + ".asn", c.sources[i]});
  compiler::Options options;
  options.strict = c.strict;
  auto [out, err] = compiler::compile(sources, options);
  // An ASSERT, because comparing the message of a compile that succeeded would only add a second,
  // misleading failure.
  ASSERT_TRUE(err) << "compiled without error";
  EXPECT_EQ(err.Message(), c.message);
  // A failed compile must hand back no entries at all, not even those finished before the error.
  EXPECT_TRUE(out.types.empty() && out.values.empty());
}

const ErrorCase kErrors[] = {
    {"a missing component", {"M DEFINITIONS ::= BEGIN\nT ::= SEQUENCE { a INTEGER, }\nEND"},
     "a.asn:2:29: expected a component name, found '}'"},
    {"a missing END", {"M DEFINITIONS ::= BEGIN\nT ::= INTEGER\n"}, "a.asn:3:1: expected 'END', found end of file"},
    {"an unterminated string", {"M DEFINITIONS ::= BEGIN\n  v IA5String ::= \"abc\nEND\n"},
     "a.asn:2:19: unterminated character string"},
    {"a character outside the notation", {"M DEFINITIONS ::= BEGIN T ::= INTEGER # END"},
     "a.asn:1:39: unexpected character \"#\""},
    // White space beyond ASCII separates tokens; other characters beyond it
    // belong in comments and strings only.
    {"a character beyond ASCII outside comments and strings",
     {"M DEFINITIONS ::= BEGIN\xC2\xA0T ::= INTEGER \xC3\xA9 END"}, "a.asn:1:40: unexpected character U+00E9"},
    {"an undefined reference", {"M DEFINITIONS ::= BEGIN\nT ::= SEQUENCE { a Missing }\nEND"},
     "a.asn:2:20: undefined reference Missing"},
    {"an import from a module not given", {"M DEFINITIONS ::= BEGIN IMPORTS X FROM Other; T ::= X END"},
     "a.asn:1:40: module Other, imported by M, is not among the modules given"},
    {"an import with a selection other than successors or descendants",
     {"M DEFINITIONS ::= BEGIN IMPORTS X FROM N WITH ANCESTORS; END", "N DEFINITIONS ::= BEGIN X ::= NULL END"},
     "a.asn:1:47: expected 'SUCCESSORS' or 'DESCENDANTS' after WITH, found identifier 'ANCESTORS'"},
    // An object reads as a value until its class is known: where no module
    // given assigns the class, the missing import is the error, else the
    // object's failure to read as a value.
    {"an object of a class from a module not given",
     {"M DEFINITIONS ::= BEGIN IMPORTS ALG FROM N; a ALG ::= { ID 1 } END"},
     "a.asn:1:42: module N, imported by M, is not among the modules given"},
    {"an object of a class no module assigns", {"M DEFINITIONS ::= BEGIN a ALG ::= { ID 1 } END"},
     "a.asn:1:37: expected a value, found identifier 'ID'"},
    {"an import of a name the other module lacks",
     {"M DEFINITIONS ::= BEGIN IMPORTS X FROM N; END", "N DEFINITIONS ::= BEGIN Y ::= NULL END"},
     "a.asn:1:40: module N does not define X"},
    {"a name assigned twice", {"M DEFINITIONS ::= BEGIN T ::= NULL\nT ::= BOOLEAN END"},
     "a.asn:2:1: T is assigned twice in module M"},
    {"a value that does not fit its type", {"M DEFINITIONS ::= BEGIN v BOOLEAN ::= 5 END"},
     "a.asn:1:39: expected TRUE or FALSE"},
    {"an enumerator that is not one", {"M DEFINITIONS ::= BEGIN E ::= ENUMERATED { a, b } v E ::= c END"},
     "a.asn:1:59: c is not an enumerator of the type"},
    {"constrained references that refer to each other",
     {"M DEFINITIONS ::= BEGIN A ::= B (1..2) B ::= A (0..3) END"},
     "a.asn:1:31: definitions nest too deeply or refer to themselves without end"},
    {"COMPONENTS OF something other than a SEQUENCE",
     {"M DEFINITIONS ::= BEGIN T ::= SEQUENCE { COMPONENTS OF B } B ::= BOOLEAN END"},
     "a.asn:1:42: COMPONENTS OF in a SEQUENCE needs a SEQUENCE type"},
    {"a parameterized type with too few parameters",
     {"M DEFINITIONS ::= BEGIN P { T, U } ::= SEQUENCE { a T, b U } X ::= P { INTEGER } END"},
     "a.asn:1:68: P takes 2 parameters, not 1"},
    {"an object that does not follow its class's syntax",
     {"M DEFINITIONS ::= BEGIN C ::= CLASS { &id INTEGER } WITH SYNTAX { ID &id } "
      "S C ::= { { IDENT 1 } } T ::= SEQUENCE { a C.&id ({S}) } END"},
     "a.asn:1:88: the object does not follow the syntax of its class"},
    {"an @-path to a component without the object set",
     {"M DEFINITIONS ::= BEGIN C ::= CLASS { &id INTEGER, &T } S C ::= { { &id 1, &T NULL } } "
      "T ::= SEQUENCE { a INTEGER, b C.&T ({S}{@a}) } END"},
     "a.asn:1:128: the component of the @-path is not constrained by an object set"},
    {"a DEFAULT outside the type's range",
     {"M DEFINITIONS ::= BEGIN T ::= SEQUENCE { a INTEGER (0..3) DEFAULT 9 } END"},
     "a.asn:1:67: the DEFAULT of a: Integer 9 is out of range: (0..3)"},
    {"two alternatives with one tag",
     {"M DEFINITIONS ::= BEGIN T ::= CHOICE { a INTEGER,\n  b [0] NULL, c INTEGER } END"},
     "a.asn:2:15: c has the same tag as a"},
    {"a SET component with the tag of an alternative of an untagged CHOICE component",
     {"M DEFINITIONS ::= BEGIN T ::= SET { a CHOICE { x BOOLEAN, y INTEGER }, b INTEGER } END"},
     "a.asn:1:72: b has the same tag as a"},
    {"an untagged CHOICE whose alternatives share a tag through a reference",
     {"M DEFINITIONS ::= BEGIN T ::= CHOICE { a BOOLEAN, b C } C ::= CHOICE { x INTEGER, y I } I ::= INTEGER END"},
     "a.asn:1:51: b holds two alternatives with the same tag"},
    // The tags of a SEQUENCE's components that may follow one another
    // clash: a warning, an error under strict.
    {"an OPTIONAL SEQUENCE component with the tag of the one after it",
     {"M DEFINITIONS ::= BEGIN T ::= SEQUENCE { a BOOLEAN OPTIONAL, b INTEGER DEFAULT 0, c BOOLEAN } END"},
     "a.asn:1:83: c has the same tag as a, which may be absent before it (the components of a "
     "SEQUENCE from one that may be absent to the next that must be present need distinct tags); a BER "
     "decoder takes a value with that tag for a",
     true},
    // An encoder of the version before b leaves it out.
    {"an extension addition with the tag of a root component after the additions",
     {"M DEFINITIONS ::= BEGIN T ::= SEQUENCE { a BOOLEAN, ..., b INTEGER, ...,\n  c INTEGER } END"},
     "a.asn:2:3: c has the same tag as b, which may be absent before it (the components of a "
     "SEQUENCE from one that may be absent to the next that must be present need distinct tags); a BER "
     "decoder takes a value with that tag for b",
     true},
    {"an OPTIONAL extension addition with the tag of the next addition",
     {"M DEFINITIONS ::= BEGIN T ::= SEQUENCE { a BOOLEAN, ..., [[ b INTEGER OPTIONAL,\n  c INTEGER ]] } END"},
     "a.asn:2:3: c has the same tag as b, which may be absent before it (the components of a "
     "SEQUENCE from one that may be absent to the next that must be present need distinct tags); a BER "
     "decoder takes a value with that tag for b",
     true},
    {"an OPTIONAL root component at the marker with the tag of an addition",
     {"M DEFINITIONS ::= BEGIN T ::= SEQUENCE { a INTEGER OPTIONAL, ...,\n  b INTEGER } END"},
     "a.asn:2:3: b has the same tag as a, which may be absent before it (the components of a "
     "SEQUENCE from one that may be absent to the next that must be present need distinct tags); a BER "
     "decoder takes a value with that tag for a",
     true},
    {"a field path to a field the object does not set",
     {"M DEFINITIONS ::= BEGIN C ::= CLASS { &id INTEGER, &n INTEGER OPTIONAL } o C ::= { &id 1 }\n"
      "v INTEGER ::= o.&n END"},
     "a.asn:2:15: the object sets no field &n"},
    {"an object defined as a field of itself",
     {"M DEFINITIONS ::= BEGIN C ::= CLASS { &id INTEGER, &inner C OPTIONAL }\na C ::= a.&inner S C ::= { a } "
      "T ::= SEQUENCE { x C.&id ({S}) } END"},
     "a.asn:2:9: objects refer to themselves"},
    {"objects whose fields are each other's fields",
     {"M DEFINITIONS ::= BEGIN C ::= CLASS { &id INTEGER, &inner C OPTIONAL } WITH SYNTAX { ID &id [INNER &inner] }\n"
      "a C ::= { ID 1 INNER b.&inner } b C ::= { ID 2 INNER a.&inner } v INTEGER ::= a.&inner.&id END"},
     "a.asn:2:54: definitions nest too deeply or refer to themselves without end"},
    {"a type that holds itself in every value",
     {"M DEFINITIONS ::= BEGIN T ::= SEQUENCE { a INTEGER, b U }\nU ::= [0] SEQUENCE { c T } v T ::= { a 1 } END"},
     "a.asn:1:25: T holds itself in every value (through components that are neither OPTIONAL nor in a CHOICE): it "
     "has no value"},
};
INSTANTIATE_TEST_SUITE_P(Compile, Errors, ::testing::ValuesIn(kErrors));

// Hostile input: nesting deep enough to exhaust a recursive parser, and
// every prefix of a real module, give an error, never a crash.
TEST(Robustness, DeepNestingIsAnError) {
  // Each SEQUENCE OF puts one type inside the next without a closing bracket. A parser that
  // recursed once per level with no limit would use up the stack, so the test asks for the nesting
  // message in particular and not for just any error.
  std::string deep = "M DEFINITIONS ::= BEGIN T ::= ";
  for (int i = 0; i < 100000; ++i) deep += "SEQUENCE OF ";
  deep += "NULL END";
  auto [out, err] = compiler::compile({{"a.asn", deep}});
  ASSERT_TRUE(err);
  EXPECT_NE(err.Message().find("nesting deeper than"), std::string::npos) << err.Message();

  // The same depth through value notation, with braces that are never closed. Only the presence of
  // an error is checked, since T is not defined either and more than one complaint would be right.
  std::string braces = "M DEFINITIONS ::= BEGIN v T ::= ";
  braces += std::string(100000, '{');
  auto [out2, err2] = compiler::compile({{"a.asn", braces}});
  EXPECT_TRUE(err2);
}

// Inputs the fuzzer once found fatal compile to an error or to entries.
TEST(Robustness, FuzzFindingsAreHandled) {
  const std::filesystem::path dir = std::filesystem::path(TESSEL_FIXTURES) / "regressions" / "fuzz_compile";
  int seen = 0;
  // The iterator throws when the directory does not exist, which GoogleTest reports as a failure
  // of this test.
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(e.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // Either outcome is accepted, so neither result is looked at; what counts is that compile
    // returns. The file's own name goes in as the source name.
    auto [out, err] = compiler::compile({{e.path().filename().string(), text.str()}});
    (void)out;
    (void)err;
    ++seen;
  }
  // An empty directory would otherwise pass without a single compile.
  EXPECT_GT(seen, 0);
}

// Alphabets of more characters than any PER alphabet spells out are kept as
// no restriction, however many such ranges a constraint unites.
// Sets that name the next set twice, forty deep: spelt out, each would
// list its members 2^40 times. Listing them stops with an error instead.
TEST(Robustness, SetsThatNameOtherSetsManyTimesStayCheap) {
  const struct {
    const char* head;  // the module up to the sets
    const char* set;   // "N" for a set's name, "M" for the next one's
    const char* last;  // the innermost set
    const char* message;
  } cases[] = {
      {"M DEFINITIONS ::= BEGIN T ::= INTEGER (V0) ", "N INTEGER ::= { M | M } ", "V40 INTEGER ::= { 1..3 }",
       "the value sets are too large to list"},
      {"M DEFINITIONS ::= BEGIN C ::= CLASS { &id INTEGER } T ::= SEQUENCE { a C.&id ({V0}) } ",
       "N C ::= { M | M } ", "V40 C ::= { { &id 1 } }", "the object sets are too large to expand"},
  };
  for (const auto& c : cases) {
    std::string text = c.head;
    // Writes V0 to V39, each naming the next, and the row's last set closes the chain as V40, the
    // only one with members of its own. The text grows by one set a level while the list it stands
    // for doubles.
    for (int i = 0; i < 40; ++i) {
      std::string set = c.set;
      // Only the first N is replaced: it is the set's name, and the N in INTEGER has to stay.
      set.replace(set.find('N'), 1, "V" + std::to_string(i));
      // Replaces each M in turn. The loop ends because the names put in hold no M themselves.
      for (std::size_t at; (at = set.find('M')) != std::string::npos;) set.replace(at, 1, "V" + std::to_string(i + 1));
      text += set;
    }
    text += std::string(c.last) + " END";
    auto [out, err] = compiler::compile({{"a.asn", text}});
    ASSERT_TRUE(err);
    // The text is searched for rather than compared, so the place in front of it does not matter
    // here.
    EXPECT_NE(err.Message().find(c.message), std::string::npos) << err.Message();
  }
}

// Parameterized types that use each other twice at every level: an instance
// is built once for its actual parameters, and instantiating stops with an
// error at the use where the copies the metadata would spell out grow too
// many, where instances nest too deep, or where they grow too many.
TEST(Robustness, ParameterizedTypesInstantiateWithinBounds) {
  // Writes P0 up to P(levels), where each type but the last uses the next one twice, with a and b
  // as the actual parameters. With T for both, the two uses ask for the same instance, so a level
  // needs just one. With different parameters each use is a new instance, and their number doubles
  // at every level. sprintf returns the formatted text here, ready to append.
  auto chain = [](int levels, const char* a, const char* b) {
    std::string text = "M DEFINITIONS ::= BEGIN X ::= P0 { INTEGER }\n";
    for (int i = 0; i < levels; ++i)
      text += sprintf("P%d { T } ::= SEQUENCE { a P%d { %s }, b P%d { %s } }\n", i, i + 1, a, i + 1, b);
    return text + sprintf("P%d { T } ::= SEQUENCE { a T } END", levels);
  };
  // Sharing by itself is no error: P0 to P8 need nine instances, and spelt out, the innermost type
  // appears 2^8 = 256 times, far below the limit of 65536.
  auto [out, err] = compiler::compile({{"a.asn", chain(8, "T", "T")}});
  EXPECT_FALSE(err) << err.Message();

  // Each row meets a different limit. chain(40) needs 41 instances nested 41 deep, but its copies
  // would reach 2^40. P with SEQUENCE OF T as its own parameter never asks for the same instance
  // twice, so it goes on until the depth of 64. chain(20) with two different parameters is only 21
  // deep but would need 2^21 - 1 = 2097151 instances.
  const struct {
    std::string text;
    const char* message;
  } cases[] = {
      {chain(40, "T", "T"), "parameterized types expand to more than 65536 copied types"},
      {"M DEFINITIONS ::= BEGIN X ::= P { INTEGER }\nP { T } ::= SEQUENCE { a P { SEQUENCE OF T } } END",
       "a.asn:2:26: parameterized types instantiated within one another more than 64 deep"},
      {chain(20, "SEQUENCE OF T", "SET OF T"), "parameterized types need more than 16384 instances"},
  };
  for (const auto& c : cases) {
    auto [out2, err2] = compiler::compile({{"a.asn", c.text}});
    ASSERT_TRUE(err2);
    EXPECT_NE(err2.Message().find(c.message), std::string::npos) << err2.Message();
  }
}

TEST(Robustness, HugeAlphabetsStayCheap) {
  std::string ranges;
  // Each range runs from U+0001 to U+10FFFF, 1114111 code points, and 200 of them are joined.
  // Listed one by one they would come to more than 222 million characters, so the compiler has to
  // stop short of building that list.
  for (int i = 0; i < 200; ++i) ranges += std::string(i ? " | " : "") + "\"\x01\"..\"\U0010FFFF\"";
  const std::string text = "M DEFINITIONS ::= BEGIN T ::= UniversalString (FROM (" + ranges + ")) END";
  auto [out, err] = compiler::compile({{"a.asn", text}});
  ASSERT_FALSE(err) << err.Message();
  const auto* t = dynamic_cast<const KnownMultiplierStringType*>(entry(out, "T"));
  ASSERT_TRUE(t);
  // An absent alphabet and an empty one both count as no restriction, so either result passes.
  EXPECT_FALSE(t->PermittedAlphabets && !t->PermittedAlphabets->empty());
}

TEST(Robustness, EveryPrefixOfAModuleIsHandled) {
  const std::string text =
      "M DEFINITIONS AUTOMATIC TAGS ::= BEGIN IMPORTS ; T ::= SEQUENCE { a INTEGER (0..7) DEFAULT 3, "
      "b CHOICE { x NULL, y SET OF BIT STRING { z(1) } }, ..., [[ c IA5String (FROM (\"a\"..\"z\")) ]] } "
      "v T ::= { a 5, b y : { { z } } } END";
  // Stops one octet short of the full text, so even the longest prefix ends in EN and none has the
  // closing END. The first prefix is the empty text, which has to give an error as well.
  for (std::size_t n = 0; n < text.size(); ++n) {
    auto [out, err] = compiler::compile({{"a.asn", text.substr(0, n)}});
    EXPECT_TRUE(err) << "prefix of " << n << " characters compiled";
  }
  // The whole module has to compile; otherwise the errors above could come from the module itself
  // and not from the cuts.
  auto [out, err] = compiler::compile({{"a.asn", text}});
  EXPECT_FALSE(err) << err.Message();
}

}  // namespace
}  // namespace tessel
