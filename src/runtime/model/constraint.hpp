// Subtype constraints in normal form: a union of intersections of leaves.
// Descriptors use them for Validate; the codecs take their bounds from the
// descriptor fields instead.
#pragma once

#include <utility>

#include "tessel/value.hpp"

namespace tessel {

class Constraint;

struct Leaf {
  std::int64_t Kind = 0;  // 0 value range, 1 size, 2 alphabet, 3 single value,
                          // 4 inner component, 5 exception, 6-7 reserved
  std::optional<BigInt> Lower;
  std::optional<BigInt> Upper;
  bool ExcludeLower = false;
  bool ExcludeUpper = false;
  std::optional<std::vector<std::pair<std::int64_t, std::int64_t>>> Ranges;
  bool Extensible = false;
  OctetString SingleValue;
  std::string ComponentName;
  std::int64_t Presence = 0;
  std::shared_ptr<Constraint> ComponentConstraint;
  std::shared_ptr<Leaf> Excluded;
};

struct Conjunction {
  bool Extensible = false;
  std::vector<Leaf> Members;
  bool matches(const Value& value) const;
};

class Constraint {
 public:
  std::vector<Conjunction> Conjunctions;

  bool isNone() const { return Conjunctions.empty(); }
  bool matches(const Value& value) const;
  bool Validate(const Value& value) const { return matches(value); }
};

bool testLeaf(const Leaf& leaf, const Value& value);
bool testValueRange(const Leaf& leaf, const Value& value);
bool testSize(const Leaf& leaf, std::int64_t length);
std::int64_t lengthOf(const Value& value);
std::optional<BigInt> toBigInt(const Value& value);
std::optional<mpq_class> toRat(const Value& value);

}  // namespace tessel
