// The syntax tree of ASN.1 modules as the parser reads them: modules with
// their assignments, and the types, values and constraints these hold.
// Nothing is resolved here; the compiler links names afterwards.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "compiler/lexer.hpp"
#include "runtime/model/types.hpp"

namespace tessel::compiler::ast {

struct Type;
struct Value;
struct Constraint;
struct Elements;
struct Actual;
using TypeP = std::shared_ptr<Type>;
using ValueP = std::shared_ptr<Value>;
using ConstraintP = std::shared_ptr<Constraint>;
using ElementsP = std::shared_ptr<Elements>;

// A value as written. Braced values ({...}) are kept as a list of items, each
// a list of parts, and read against their type later: the same braces may be
// a SEQUENCE value, a SEQUENCE OF value, an OBJECT IDENTIFIER or named bits.
struct Value {
  enum Kind : std::uint8_t {
    Number,     // text: decimal digits, negative when `negative`
    Real,       // text: decimal text with fraction or exponent
    Bool,       // flag
    Null,
    CString,    // text
    BString,    // text: binary digits
    HString,    // text: hex digits
    Ref,        // a value reference or identifier: module (may be empty), text
    NameNumber, // name(number) or name(valueref) inside an OBJECT IDENTIFIER: text, inner
    Choice,     // text: the alternative, inner: its value
    Braces,     // items
    Special,    // text: PLUS-INFINITY, MINUS-INFINITY, NOT-A-NUMBER, MIN, MAX
    Containing, // CONTAINING value: inner
    Open,       // a value of an open type, Type : value: openType, inner
    FieldRef,   // a field of an information object, obj.&a.&b: module (may be empty), text (the
                // object), fields (each but the last naming an object)
  };
  Kind kind = Null;
  Loc loc;
  std::string text;
  std::string module;
  bool flag = false;
  bool negative = false;
  ValueP inner;
  std::vector<std::vector<ValueP>> items;
  TypeP openType;
  std::vector<Actual> params;  // Ref: the actual parameters of a parameterized value
  std::vector<std::string> fields;  // FieldRef: the path of &fields
};

// A tag as written: [class number] with IMPLICIT or EXPLICIT or neither.
struct Tag {
  enum Mode : std::uint8_t { Default, Implicit, Explicit };
  std::int64_t cls = TAG_CONTEXT;
  ValueP number;  // a number or a value reference
  Mode mode = Default;
  Loc loc;
};

// A named number, named bit or enumerator: name(value) or, for an
// enumerator, a bare name (value absent).
struct NamedNumber {
  std::string name;
  ValueP value;
  Loc loc;
};

// A component of a SEQUENCE or SET, or an alternative of a CHOICE.
struct Component {
  std::string name;
  TypeP type;
  bool optional = false;
  ValueP defval;
  bool componentsOf = false;  // COMPONENTS OF type (name empty)
  Loc loc;
};

// An extension addition: one component, or a [[ ]] group of them.
struct Addition {
  std::vector<Component> members;
  bool group = false;
};

struct Type {
  enum Kind : std::uint8_t {
    Builtin,    // cls: a type without inner structure (BOOLEAN, INTEGER, strings, ...)
    Enumerated, // named (root), ext, extNamed
    Sequence,   // root, ext, additions
    Set,
    Choice,     // root (alternatives), ext, additions (alternatives, no groups kept)
    SequenceOf, // elem, elemName
    SetOf,
    Tagged,     // tag, elem
    Ref,        // module (may be empty), name, params
    Selection,  // name < elem
    Any,        // ANY [DEFINED BY name]
    ClassField, // module, name (the class, or an object when it starts in lower case),
                // fields: the path of &fields
    External,   // name: EXTERNAL, EMBEDDED PDV, a time type (TIME, DATE, ...) or INSTANCE OF
                // (elem: the class, a Ref); built as the type that encodes it
  };
  Kind kind = Builtin;
  Loc loc;
  TypeClass cls = TypeClass::Null;
  std::vector<NamedNumber> named;
  bool ext = false;
  std::vector<NamedNumber> extNamed;
  std::vector<Component> root;
  std::vector<Addition> additions;
  // SEQUENCE, SET, CHOICE: how many components of `root` come before the
  // extension additions (the rest follow them); all of them without a marker.
  std::size_t extAt = SIZE_MAX;
  TypeP elem;
  std::string elemName;
  Tag tag;
  std::string module;
  std::string name;
  std::vector<std::string> fields;
  std::vector<Actual> params;
  std::vector<ConstraintP> constraints;  // applied one after the other
};

// An actual parameter of a parameterized reference: a type, a value, or
// tokens in braces; kept as whichever the parser could tell.
struct Actual {
  TypeP type;
  ValueP value;
  std::vector<Token> braced;  // { ... } with its braces: an object set, a value set or a value
  Loc loc;
};

// An element set (the inside of a constraint or a value set).
struct Elements {
  enum Kind : std::uint8_t {
    Union,        // list
    Intersection, // list
    Except,       // list[0] EXCEPT list[1]
    All,          // ALL EXCEPT list[0] (list empty: ALL)
    Single,       // value
    Range,        // value .. value2 (MIN, MAX as Special); lowerOpen/upperOpen for <
    Size,         // constraint
    From,         // constraint
    Contained,    // type (INCLUDES Type, or a type reference)
    Inner,        // WITH COMPONENT constraint, or WITH COMPONENTS { components }
    Pattern,      // value
    Nested,       // ( constraint )
    ObjectSet,    // a reference to an object set, or inline objects (kept unread)
  };
  Kind kind = Single;
  Loc loc;
  std::vector<ElementsP> list;
  ValueP value, value2;
  bool lowerOpen = false, upperOpen = false;
  ConstraintP constraint;
  TypeP type;
  std::string name;
  // WITH COMPONENTS: each named component's constraint and presence.
  struct InnerComponent {
    std::string name;
    ConstraintP constraint;
    int presence = 0;  // 0 none, 1 PRESENT, 2 ABSENT, 3 OPTIONAL
  };
  bool partial = false;  // WITH COMPONENTS { ..., ... }
  std::vector<InnerComponent> components;
};

// A constraint in parentheses: an element set with its extension, or one of
// the general constraints.
struct Constraint {
  enum Kind : std::uint8_t {
    Subtype,     // root, ext, additional
    Containing,  // type (may be absent), encodedBy (may be absent)
    Table,       // objectSet (the set's name), at: the @-paths
    User,        // CONSTRAINED BY { ... } (read and ignored)
  };
  Kind kind = Subtype;
  Loc loc;
  ElementsP root;  // absent for ( ... )
  bool ext = false;
  ElementsP additional;
  TypeP type;
  ValueP encodedBy;
  std::string objectSet;
  // Each @-path: the number of leading dots (0 for @a, 1 for @.a ...) and
  // the component names.
  struct AtPath {
    int level = 0;
    std::vector<std::string> names;
    Loc loc;
  };
  std::vector<AtPath> at;
};

// A dummy parameter of a parameterized assignment: its governor (a type or
// class, absent for a type parameter) and name.
struct Param {
  TypeP governor;
  std::string name;
};

struct Assignment {
  enum Kind : std::uint8_t {
    TypeA,      // name ::= type
    ValueA,     // name type ::= value
    ValueSetA,  // Name type ::= { set } (also object sets: told apart by the type)
    ClassA,     // NAME ::= CLASS {...}: fields (and the class it copies, `alias`)
    ObjectA,    // name CLASS ::= {...} (kept unread)
  };
  Kind kind = TypeA;
  std::string name;
  Loc loc;
  TypeP type;
  ValueP value;
  ElementsP set;
  bool setExt = false;
  std::vector<Param> params;
  // A class: its fields (name with &, the type of a fixed-type value field,
  // or none for a type field).
  struct ClassField {
    std::string name;
    TypeP type;
    bool typeField = false;
  };
  std::vector<ClassField> classFields;
  std::string alias;
  std::vector<Token> syntax;  // a class's WITH SYNTAX, without its braces
  std::vector<Token> body;    // an object's or object set's definition, without its braces
  // An object (set) whose class is none of the sources', kept unread: why it
  // did not read as a value (set).
  Error unread;
};

struct Import {
  std::string module;
  Loc loc;
  std::vector<std::string> symbols;
};

struct Module {
  std::string name;
  Loc loc;
  Tag::Mode tagDefault = Tag::Explicit;
  bool automatic = false;
  bool extensibilityImplied = false;
  std::vector<Import> imports;
  std::vector<Assignment> assignments;
};

}  // namespace tessel::compiler::ast
