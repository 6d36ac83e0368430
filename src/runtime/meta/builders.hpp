// Descriptors built in code: short helpers for the types a project would
// otherwise get from its metadata. Used by the built-in example project, the
// fuzz schemas, the test generators and the tests. Every helper that returns
// a finished descriptor has its derived fields computed.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "runtime/model/descriptors.hpp"
#include "runtime/meta/project.hpp"

namespace tessel::builders {

// Computes the derived fields of `t` and gives it back.
template <class T>
std::shared_ptr<T> done(std::shared_ptr<T> t) {
  updateDerivedFields(*t);
  return t;
}

// The descriptor of class `c` without constraints (BOOLEAN, NULL, REAL, an
// unconstrained string...).
TypePtr simple(TypeClass c);

// INTEGER (lo..hi), either bound absent for MIN or MAX; `ext` adds "...".
std::shared_ptr<IntegerType> integer(std::optional<BigInt> lo, std::optional<BigInt> hi, bool ext = false);
inline std::shared_ptr<IntegerType> integer() { return integer(std::nullopt, std::nullopt); }

// A string or list type with SIZE (lo..hi).
template <class T>
std::shared_ptr<T> sized(std::optional<std::int64_t> lo, std::optional<std::int64_t> hi, bool ext = false) {
  auto t = make<T>();
  t->Lmin = lo;
  t->Lmax = hi;
  t->Extensible = ext;
  return done(t);
}

// The characters `alphabet` stands for, as sorted code points.
std::vector<std::int32_t> codePoints(const std::string& alphabet);

// A known-multiplier string type with SIZE (lo..hi) and, if given, FROM (alphabet).
template <class T>
std::shared_ptr<T> chars(std::optional<std::int64_t> lo, std::optional<std::int64_t> hi,
                         std::optional<std::string> alphabet = std::nullopt, bool ext = false) {
  auto t = make<T>();
  t->Lmin = lo;
  t->Lmax = hi;
  t->Extensible = ext;
  if (alphabet) t->PermittedAlphabets = codePoints(*alphabet);
  return done(t);
}

// "A".."Z" and the like as the characters they stand for.
std::string span(char first, char last);

// ENUMERATED with a root and, if given, extension enumerations.
std::shared_ptr<EnumeratedType> enumerated(std::vector<NamedNumber> root,
                                           std::optional<std::vector<NamedNumber>> ext = std::nullopt);

// A root component; `defval` is the DEFAULT value in unaligned PER.
Component comp(std::string name, TypePtr type, bool optional = false,
               std::optional<OctetString> defval = std::nullopt);

// An extension addition numbered `index` in the flattened component list.
std::shared_ptr<ExtensionAdditionType> addition(std::string name, TypePtr type, std::int64_t index,
                                                bool optional = false);

// [[ ... ]] over the given additions.
std::shared_ptr<ExtensionAdditionGroup> group(std::vector<std::shared_ptr<ExtensionAdditionType>> members);

// SEQUENCE or SET.
template <class T>
std::shared_ptr<T> composite(std::vector<Component> root, bool ext = false,
                             std::vector<std::shared_ptr<ExtensionAddition>> additions = {}) {
  auto t = make<T>();
  t->RootComponents = std::move(root);
  t->Extensible = ext;
  t->ExtensionAdditions = std::move(additions);
  return done(t);
}

Alternative alt(std::string name, TypePtr type);

// Alternatives as (name, type) pairs.
using Alternatives = std::vector<std::pair<std::string, TypePtr>>;
std::vector<Alternative> alternatives(const Alternatives& list);

// CHOICE; extensible when `ext` is given (possibly empty).
std::shared_ptr<ChoiceType> choice(const Alternatives& root, std::optional<Alternatives> ext = std::nullopt);

// SEQUENCE OF (or SET OF) with SIZE (lo..hi).
template <class L = SequenceOfType>
std::shared_ptr<L> listOf(TypePtr elem, std::optional<std::int64_t> lo = std::nullopt,
                          std::optional<std::int64_t> hi = std::nullopt, bool ext = false) {
  auto t = make<L>();
  t->ComponentType = std::move(elem);
  t->Lmin = lo;
  t->Lmax = hi;
  t->Extensible = ext;
  return done(t);
}

// [cls number] IMPLICIT or EXPLICIT (T is ImplicitType or ExplicitType).
template <class T>
std::shared_ptr<T> tagged(std::int64_t cls, std::int64_t number, TypePtr under) {
  static_assert(std::is_same_v<T, ImplicitType> || std::is_same_v<T, ExplicitType>);
  auto t = make<T>();
  const bool constructed = std::is_same_v<T, ExplicitType>;
  t->TheTag = composeTag(cls, constructed ? TAG_CONSTRUCTED : TAG_PRIMITIVE, number);
  t->UnderlyingType = std::move(under);
  return t;
}
inline TypePtr implicitTag(std::int64_t number, TypePtr under) {
  return tagged<ImplicitType>(TAG_CONTEXT, number, std::move(under));
}
// CHOICE and open types can only be tagged explicitly.
inline TypePtr explicitTag(std::int64_t number, TypePtr under) {
  return tagged<ExplicitType>(TAG_CONTEXT, number, std::move(under));
}

// A row of a table constraint: the selector's unaligned-PER encoding, the
// actual type and, for a fixed-type field, the field's value.
TableConstraintRow row(OctetString selector, TypePtr type, std::optional<OctetString> fixed = std::nullopt);

// A link to the selector field: the record `level` entries below the
// innermost one (-1 the outermost), then down the component indices `path`.
TableLink link(std::int64_t level, std::vector<std::int64_t> path);

// `carrier` (OCTET STRING or BIT STRING) (CONTAINING `contained`).
std::shared_ptr<TypeConstraintOpenType> containing(TypePtr carrier, TypePtr contained);

// The entries of a project under construction. References made with ref()
// may name entries added later; finish() links them all.
class Entries {
 public:
  TypePtr ref(std::int64_t id, const std::string& name);
  void add(std::int64_t id, std::string name, TypePtr type);
  // Links every reference (an id without an entry is a programming error
  // and throws std::out_of_range) and gives the entries up.
  std::vector<TypeEntry> finish();

 private:
  std::vector<std::shared_ptr<ReferencedType>> refs_;
  std::vector<TypeEntry> entries_;
};

}  // namespace tessel::builders
