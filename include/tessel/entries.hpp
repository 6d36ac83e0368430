// The entries of a loaded project as a host can read them: each type entry
// with a description of its type (class, bounds, components, tags, tables),
// each value entry with its octets. The library's loader is the one reader of
// metadata; hosts list and label a project from these descriptions.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tessel/value.hpp"

namespace tessel {

struct TypeInfo;
using TypeInfoPtr = std::shared_ptr<const TypeInfo>;

// A component of a SEQUENCE or SET, or an alternative of a CHOICE.
struct MemberInfo {
  std::string Name;
  TypeInfoPtr Type;
  bool Optional = false;
  bool HasDefault = false;
  bool Extension = false;  // an extension addition or extension alternative
  int Group = -1;          // the [[ ]] group an extension addition belongs to
};

// One information object of a table: the unaligned-PER selector values, the
// open type's actual type, the object's name and the fixed-type field's value.
struct RowInfo {
  std::vector<OctetString> Selectors;
  TypeInfoPtr Type;
  std::string Object;
  std::optional<OctetString> Fixed;
};

// Where a table finds its selector: `Level` enclosing values up (0 the
// innermost, -1 the outermost), then down `Path`.
struct LinkInfo {
  std::int64_t Level = 0;
  std::vector<std::int64_t> Path;
};

// A type description. `Class` is the descriptor's TypeId (a TypeClass:
// 0 BOOLEAN ... 34 CONTAINING); the other fields are set where the class has them.
struct TypeInfo {
  int Class = -1;
  bool Constrained = false;               // carries a constraint record
  std::optional<BigInt> Lower, Upper;     // INTEGER bounds, or the SIZE bounds
  bool Extensible = false;
  std::vector<NamedNumber> Named;         // named numbers, named bits, root enumerators
  std::vector<NamedNumber> ExtNamed;      // extension enumerators
  std::optional<std::vector<std::int64_t>> Alphabet;  // a permitted alphabet other than the type's own
  std::vector<MemberInfo> Members;        // components or alternatives
  TypeInfoPtr Elem;                       // list element, tagged type's underlying type, fixed-type
                                          // field's type, CONTAINING's string type
  std::int64_t Tag = 0;                   // IMPLICIT / EXPLICIT
  std::int64_t RefId = 0;                 // reference to a type entry
  std::string RefName;
  TypeInfoPtr Contained;                  // CONTAINING
  std::vector<RowInfo> Rows;              // fixed-type field, open type
  std::vector<LinkInfo> Links;
};

struct TypeEntryInfo {
  std::int64_t Id = 0;
  std::string Name;
  TypeInfoPtr Type;
};

struct ValueEntryInfo {
  std::int64_t Tid = 0;  // the value's type entry
  std::int64_t Vid = 0;
  OctetString Octets;    // unaligned PER
};

}  // namespace tessel
