// Information object tables and open types: the descriptor classes that
// carry table constraints and contents constraints.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "runtime/model/coding.hpp"
#include "runtime/model/types.hpp"

namespace tessel {

class TraceStack;

struct TableConstraintRow {
  std::vector<OctetString> SelectorValues;  // one per link, unaligned-PER encodings
  TypePtr ActualType;
  std::string ObjectName;
  std::optional<OctetString> FixedValue;
};

struct TableLink {
  std::int64_t RelativeLevel = 0;  // 0 innermost stack entry, -1 outermost
  std::vector<std::int64_t> ComponentIndices;
  std::vector<std::int64_t> FieldIndices;
};

// The values a fixed-type field may take for the object that applies.
struct ResolvedFixedValues {
  TypePtr ActualType;
  std::vector<OctetString> Values;  // permitted unaligned-PER encodings
  bool LikeNotExist = false;        // true when no check applies
};

// The component a link refers to, as found on the trace stack.
struct MatchedValue {
  const Value* value = nullptr;
  const AsnType* type = nullptr;
};

// The actual type of an open type and the index of the record field that
// holds its value; type is null (index -1) when nothing applies.
struct ResolvedOpenType {
  TypePtr type;
  std::int64_t index = -1;
};

// The component that a link refers to: the stack entry `RelativeLevel`
// below the top (-1 the outermost), then down `ComponentIndices` through
// SEQUENCE/SET components and list elements. nullopt when the path cannot
// be followed (a CHOICE on the way, an index out of range, a level beyond
// the stack).
std::optional<MatchedValue> resolveMatcherValue(const TraceStack& stack, const TableLink& link);
// The unaligned-PER encoding of a selector value; empty for an absent or
// null value. "unable to encode table selector" when it cannot be encoded.
Result<OctetString> encodeSelectorValue(const Value* value, const AsnType* type, const Coding& coding);
// "No match information object": an open type whose actual type cannot be
// found and that has no raw encoding to fall back on.
Error noSuchInformationObject();
// Equal lists of equal octet strings.
bool matchSelectorValues(const std::vector<OctetString>& a, const std::vector<OctetString>& b);
// The selector of every link, in link order; nullopt when a link cannot be
// resolved.
Result<std::optional<std::vector<OctetString>>> resolveSelectorValues(const TraceStack& stack,
                                                                      const std::vector<TableLink>& links,
                                                                      const Coding& coding);

class TableConstraintFixType : public Descriptor {
 public:
  TableConstraintFixType() : Descriptor(TypeClass::TableConstraintFix) {}
  TypePtr ActualType;
  std::vector<TableConstraintRow> Rows;
  std::vector<TableLink> Links;

  // Those of ActualType (0 and no match when it is absent).
  std::int64_t Tag(const Value& value) const override;
  bool MatchTag(std::int64_t tag) const override;

  // The values permitted by the rows whose selectors match the enclosing
  // values on the stack.
  Result<ResolvedFixedValues> ResolveValues(const TraceStack& stack, const Coding& coding) const;
  // TableConstraintViolated when value is not one of the permitted values.
  Error ValidateValue(const TraceStack& stack, const Value& value, const Coding& coding) const;
  // Indices of the rows that apply (all of them without links).
  Result<std::vector<std::size_t>> findMatchingRows(const TraceStack& stack, const Coding& coding) const;
  // The unaligned-PER encoding of value with ActualType; empty for null.
  Result<OctetString> encodeValue(const Value& value, const Coding& coding) const;
};

class TableConstraintOpenType : public Descriptor {
 public:
  TableConstraintOpenType() : Descriptor(TypeClass::TableConstraintOpen) {}
  std::vector<TableConstraintRow> Rows;
  std::vector<TableLink> Links;
  TypePtr ObjectType;
  std::vector<std::int64_t> FieldIndices;
  std::shared_ptr<Value> ObjectSet;  // set by AddTableConstraint

  // An open type has no tag of its own (255) and may start with any tag.
  std::int64_t Tag(const Value& value) const override;
  bool MatchTag(std::int64_t tag) const override;

  // The actual type for the value being coded: through the rows when there
  // are any, else through the host's object set.
  Result<ResolvedOpenType> ResolveActualType(const TraceStack& stack, const Coding& coding) const;
  Result<ResolvedOpenType> resolveEffectiveRow(const TraceStack& stack, const Coding& coding) const;
  ResolvedOpenType IterateObjectSet(const TraceStack& stack) const;
  // Whether a table (rows or an object set) decides the actual type; without
  // one, field 0 of the record holds the raw encoding.
  bool hasTable() const { return !Rows.empty() || ObjectSet != nullptr; }
  // The record field that keeps the encoding of a value whose type is unknown.
  std::size_t rawIndex() const { return hasTable() ? Rows.size() : 0; }
};

class TypeConstraintOpenType : public Descriptor {
 public:
  TypeConstraintOpenType() : Descriptor(TypeClass::TypeConstraintOpen) {}
  TypePtr ContainingType;
  TypePtr ContainedType;

  // Tag 0; matches 0 and every tag that ContainingType matches.
  std::int64_t Tag(const Value& value) const override;
  bool MatchTag(std::int64_t tag) const override;
  // Whether the contents are carried by a BIT STRING: ContainingType is a
  // BitStringType or its tag is the universal BIT STRING tag 3.
  bool IsBitStringContaining() const;
};

// The metadata pseudo-class of constraints: TypeId 255, tag 0, matches no tag.
class ConstraintType : public Descriptor {
 public:
  ConstraintType() : Descriptor(TypeClass::ConstraintType) {}
};

// The steps of open types and CONTAINING that codecs share.

// The CONTAINING descriptor behind tags and references, or nullptr.
const TypeConstraintOpenType* containingOf(const AsnType& type);
// Contained types whose values a host keeps as octets in any case; for every
// other contained type an octets value stands for the contents undecoded.
bool containedIsOctets(const AsnType* contained);
// Stores octets into field i of an open-type record, or into the target
// itself when it is a sequence of octets or an interface; an error when the
// target has no place for them.
Error storeOpenOctets(Value& target, std::size_t i, const OctetString& octets);
// Checks a fixed-type field's value against the object that applies (no
// stack: no enclosing values); a decoded target is checked behind its plain
// pointers.
Error validateFixedValue(const TableConstraintFixType& type, const TraceStack* stack, const Value& value,
                         const Coding& coding);
Error validateDecodedFixedValue(const TableConstraintFixType& type, const TraceStack* stack, const Value& target,
                                const Coding& coding);

// What an open type's value is written as: the value of its actual type
// (value and actual set), or else the octets kept for it (raw).
struct OpenTypeToWrite {
  const Value* value = nullptr;
  TypePtr actual;
  std::optional<OctetString> raw;
};
// The value of an open type to write: the field of its actual type, or the
// octets kept for it when that type cannot be found; an error when there is
// neither.
Result<OpenTypeToWrite> openTypeToWrite(const Value& value, const TableConstraintOpenType& type,
                                        const TraceStack* stack, const Coding& coding);
// The field of target that takes an open type's value and the actual type
// to read it as; both null when no actual type applies or target has no
// field for it (the value is then kept as octets).
struct OpenTypeToRead {
  Value* field = nullptr;
  TypePtr actual;
};
Result<OpenTypeToRead> openTypeToRead(Value& target, const TableConstraintOpenType& type, const TraceStack* stack,
                                      const Coding& coding);

}  // namespace tessel
