// Subtype constraints: what a constraint tells PER (the effective value
// range, size range and permitted alphabet) applied to a type, and the full
// constraint kept in the descriptor as a record for hosts that validate
// values.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "compiler/context.hpp"
#include "compiler/modules.hpp"
#include "runtime/model/descriptors.hpp"

namespace tessel::compiler {

class ValueReader;
class ObjectResolver;
class TypeBuilder;

// A range of integers; an absent bound is MIN or MAX.
struct Bounds {
  std::optional<BigInt> lo, hi;
};

// What a constraint tells PER: the effective value range, size range and
// permitted alphabet, each absent when the constraint does not restrict it.
struct Effect {
  std::optional<Bounds> value;
  bool valueExt = false;
  std::optional<Bounds> size;
  bool sizeExt = false;
  std::optional<std::set<std::int32_t>> alpha;
};

// A constraint record: a union of intersections.
using Dnf = std::vector<Conjunction>;

class ConstraintEvaluator : WithContext {
 public:
  ConstraintEvaluator(Context& ctx, ValueReader& reader, ObjectResolver& objects, TypeBuilder& types)
      : WithContext(ctx), reader_(reader), objects_(objects), types_(types) {}

  // A type of the kind d with the constraint c (CONTAINING or a subtype
  // constraint) applied.
  TypePtr apply(const ModInfo* mod, TypePtr d, const ast::Constraint& c);

 private:
  // ---- constraints.cpp: the effect under PER ----
  std::optional<Effect> eval(const ModInfo* mod, const ast::Elements& e, TypeClass k,
                             const std::vector<NamedNumber>* named);
  std::optional<std::set<std::int32_t>> alphabet(const ModInfo* mod, const ast::Elements& e);
  bool realForm(const ModInfo* mod, RealType& t, const ast::Elements& e);
  static void sizeFields(AsnType& d, std::optional<std::int64_t>*& lmin, std::optional<std::int64_t>*& lmax,
                         bool*& ext);
  static bool defaultAlphabet(const KnownMultiplierStringType& s);

  // ---- constraint_records.cpp: the record ----
  static constexpr std::size_t kMaxConjunctions = 64;
  static Dnf anything();
  static Dnf product(const Dnf& a, const Dnf& b);
  static void markExtensible(Dnf& d);
  static Dnf single(Leaf leaf);
  std::optional<Dnf> record(const ModInfo* mod, const ast::Elements& e, TypeClass k,
                            const std::vector<NamedNumber>* named, bool size, const AsnType* type = nullptr);
  TypePtr memberType(const AsnType* t, const std::string& name);
  bool keepRecord(const ModInfo* mod, AsnType& d, const ast::Constraint& c, const std::vector<NamedNumber>* named);

  ValueReader& reader_;
  ObjectResolver& objects_;
  TypeBuilder& types_;
};

}  // namespace tessel::compiler
