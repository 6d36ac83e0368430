// The command's view of a loaded project: the type and value entries with a
// light description of every type, for listing a project and labelling a
// dump. The descriptions come from the loaded project itself
// (AsnModule::TypeEntries), so that the plug-in's loader is the one reader
// of metadata.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tessel/asn_type.hpp"
#include "tessel/error.hpp"
#include "tessel/type_class.hpp"
#include "tessel/value.hpp"

namespace tessel::tool {

struct TypeDesc;
using TypeDescPtr = std::shared_ptr<TypeDesc>;

// A component of a SEQUENCE or SET, or an alternative of a CHOICE.
struct Member {
  std::string name;
  TypeDescPtr type;
  bool optional = false;
  bool hasDefault = false;
  bool extension = false;  // an extension addition or extension alternative
  int group = -1;          // the [[ ]] group an extension addition belongs to
};

// One information object of a table: what a fixed-type field may hold and
// which type an open type takes for it.
struct TableRow {
  std::vector<OctetString> selectors;  // unaligned-PER encodings, one per link
  TypeDescPtr type;                    // the open type's actual type for this object
  std::string object;                  // the object's name, when given
  std::optional<OctetString> fixed;    // the fixed-type field's value for this object
};

// Where a table finds the component that selects its object: `level`
// enclosing values up (0 the innermost, -1 the outermost), then down `path`.
struct TableLink {
  std::int64_t level = 0;
  std::vector<std::int64_t> path;
};

struct TypeDesc {
  TypeClass cls{};                  // the descriptor's TypeId
  bool constrained = false;         // carries a constraint beyond the fields below
  std::optional<BigInt> lower, upper;  // INTEGER bounds, or the SIZE bounds
  bool extensible = false;
  std::vector<NamedNumber> named;     // named numbers, named bits, root enumerators
  std::vector<NamedNumber> extNamed;  // extension enumerators
  std::optional<std::vector<std::int64_t>> alphabet;  // permitted characters
  std::vector<Member> members;        // components or alternatives
  TypeDescPtr elem;                   // SEQUENCE OF / SET OF element, tagged type's underlying,
                                      // a fixed-type field's type, CONTAINING's string type
  std::int64_t tag = 0;               // IMPLICIT / EXPLICIT
  std::int64_t refId = 0;             // reference
  std::string refName;
  TypeDescPtr contained;              // CONTAINING
  std::vector<TableRow> rows;         // fixed-type field, open type
  std::vector<TableLink> links;
};

struct MetaTypeEntry {
  std::int64_t id = 0;
  std::string name;
  TypeDescPtr type;
};

struct MetaValueEntry {
  std::int64_t tid = 0;
  std::int64_t vid = 0;
  OctetString octets;
};

struct Metadata {
  std::vector<MetaTypeEntry> types;
  std::vector<MetaValueEntry> values;

  const MetaTypeEntry* findType(std::int64_t id) const;
  const MetaTypeEntry* findType(const std::string& name) const;
  const MetaValueEntry* findValue(std::int64_t vid) const;
  // The description behind tags and references ("nullptr" for a broken chain).
  const TypeDesc* resolve(const TypeDesc* t) const;
  // The description behind references only (tags kept).
  const TypeDesc* follow(const TypeDesc* t) const;
};

// The entries of a loaded project as the library describes them.
Metadata describeProject(const AsnModule& module);

// The ASN.1 keyword of a class ("SEQUENCE", "INTEGER", ...).
const char* classKeyword(TypeClass cls);
// A tag integer as ASN.1 text: "[APPLICATION 1]", "[0]", "[PRIVATE 2]".
std::string tagText(std::int64_t tag);
// One-line ASN.1-like text of a type: references by name, nested types inline.
std::string describe(const TypeDesc& t, int depth = 3);
// The kind of an entry: the keyword of the type behind tags and references.
std::string kindOf(const Metadata& m, const TypeDesc& t);
// The text of a component's type, with table links named after the
// components of the enclosing SEQUENCE or SET ("@kind").
std::string describeMember(const TypeDesc& t, int depth, const TypeDesc& enclosing);

}  // namespace tessel::tool
