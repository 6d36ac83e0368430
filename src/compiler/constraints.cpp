// The effect of a subtype constraint under PER: the value range of an
// INTEGER, the size range of a string or list type, the permitted alphabet
// of a known-multiplier string, worked out through unions, intersections,
// EXCEPT, SIZE, FROM, contained subtypes and the values of object sets.
#include "compiler/constraints.hpp"

#include <algorithm>

#include "compiler/objects.hpp"
#include "compiler/types.hpp"
#include "compiler/value_reader.hpp"
#include "runtime/meta/builders.hpp"
#include "runtime/meta/factory.hpp"

namespace tessel::compiler {

namespace {

// The largest permitted alphabet spelt out character by character.
constexpr std::int32_t kMaxAlphabet = 1 << 16;

// An absent bound means unbounded, so it absorbs the other side: 1..5 with 10..MAX gives 1..MAX.
// The gap between the two ranges is covered as well, since the result is one range.
Bounds hull(const Bounds& a, const Bounds& b) {
  Bounds r;
  if (a.lo && b.lo) r.lo = std::min(*a.lo, *b.lo);
  if (a.hi && b.hi) r.hi = std::max(*a.hi, *b.hi);
  return r;
}

// Here an absent bound gives way to the other side: 1..MAX with MIN..10 gives 1..10. Ranges that
// do not overlap come out with lo above hi, and nothing here reports it.
Bounds meet(const Bounds& a, const Bounds& b) {
  Bounds r;
  r.lo = a.lo ? (b.lo ? std::max(*a.lo, *b.lo) : *a.lo) : b.lo;
  r.hi = a.hi ? (b.hi ? std::min(*a.hi, *b.hi) : *a.hi) : b.hi;
  return r;
}

// A restriction survives a union when both sides have one of that sort. SIZE (1..5) | FROM
// ("a".."z") therefore restricts neither size nor alphabet, because a value may satisfy just the
// other half.
Effect unite(const Effect& a, const Effect& b) {
  Effect r;
  if (a.value && b.value) r.value = hull(*a.value, *b.value);
  r.valueExt = a.valueExt || b.valueExt;
  if (a.size && b.size) r.size = hull(*a.size, *b.size);
  r.sizeExt = a.sizeExt || b.sizeExt;
  if (a.alpha && b.alpha) {
    r.alpha = *a.alpha;
    r.alpha->insert(b.alpha->begin(), b.alpha->end());
  }
  return r;
}

// Unlike in unite, a restriction found on one side is kept: SIZE (1..5) ^ FROM ("a".."z") yields
// both the size range and the alphabet.
Effect intersect(const Effect& a, const Effect& b) {
  Effect r;
  if (a.value && b.value) r.value = meet(*a.value, *b.value);
  else r.value = a.value ? a.value : b.value;
  r.valueExt = a.valueExt && b.valueExt;
  if (a.size && b.size) r.size = meet(*a.size, *b.size);
  else r.size = a.size ? a.size : b.size;
  r.sizeExt = (a.size && a.sizeExt) || (b.size && b.sizeExt);
  if (a.alpha && b.alpha) {
    std::set<std::int32_t> both;
    for (std::int32_t c : *a.alpha)
      if (b.alpha->count(c)) both.insert(c);
    r.alpha = std::move(both);
  } else {
    r.alpha = a.alpha ? a.alpha : b.alpha;
  }
  return r;
}

// Also the guard for the unchecked casts to KnownMultiplierStringType in apply and eval, so a
// class added here must have a descriptor derived from that type.
bool isKnownMultiplier(TypeClass c) {
  switch (c) {
    case TypeClass::NumericString:
    case TypeClass::PrintableString:
    case TypeClass::VisibleString:
    case TypeClass::IA5String:
    case TypeClass::BMPString:
    case TypeClass::UniversalString: return true;
    default: return false;
  }
}

// Guards the cast to SizedType in sizeFields. A class that passes here must have a descriptor with
// that base.
bool isSized(TypeClass c) {
  return c == TypeClass::BitString || c == TypeClass::OctetString || c == TypeClass::SequenceOf ||
         c == TypeClass::SetOf || isKnownMultiplier(c);
}

}  // namespace

// Subtype constraints are written into the object d points at, so whoever else holds that object
// sees them too. A null result means failure; a constraint with nothing to apply returns d as it
// came.
TypePtr ConstraintEvaluator::apply(const ModInfo* mod, TypePtr d, const ast::Constraint& c) {
  const TypeClass k = classOf(*d);
  if (c.kind == ast::Constraint::Containing) {
    if (!c.type) return d;
    if (k != TypeClass::OctetString && k != TypeClass::BitString && k != TypeClass::TypeConstraintOpen)
      return failed<TypePtr>(c.loc, "CONTAINING needs an OCTET STRING or BIT STRING");
    // Built among the types around the constrained one: the contained type
    // may be an open type whose @-path names their components.
    TypePtr contained = types_.build(mod, *c.type);
    if (!contained) return nullptr;
    if (k == TypeClass::TypeConstraintOpen) {
      static_cast<TypeConstraintOpenType&>(*d).ContainedType = contained;
      return d;
    }
    return builders::containing(d, contained);
  }
  if (c.kind != ast::Constraint::Subtype || !c.root) return d;
  // A subtype constraint on an open type with a containing type belongs to the container, so a
  // SIZE lands on the string around the contents and not on the contents.
  if (k == TypeClass::TypeConstraintOpen) {
    auto& open = static_cast<TypeConstraintOpenType&>(*d);
    open.ContainingType = apply(mod, open.ContainingType, c);
    return open.ContainingType ? d : nullptr;
  }
  // Lets the bounds of an INTEGER constraint be written with the type's own named numbers. The
  // pointer refers into d and is used during this call.
  const std::vector<NamedNumber>* named = nullptr;
  if (k == TypeClass::Integer) named = &static_cast<IntegerType&>(*d).NamedNumbers;
  std::optional<Effect> e = eval(mod, *c.root, k, named);
  if (!e) return nullptr;
  if (!keepRecord(mod, *d, c, named)) return nullptr;
  if (k == TypeClass::Real && !realForm(mod, static_cast<RealType&>(*d), *c.root)) return nullptr;
  if (k == TypeClass::Integer && e->value) {
    auto& it = static_cast<IntegerType&>(*d);
    // Serial constraints narrow each other: a type already at 0..100 constrained by 10..200 ends
    // at 10..100. Extensible is overwritten and not combined, so the latest constraint with a
    // value range decides it.
    Bounds now{it.Bmin, it.Bmax};
    Bounds b = meet(now, *e->value);
    it.Bmin = b.lo;
    it.Bmax = b.hi;
    it.Extensible = c.ext || e->valueExt;
  }
  if (isSized(k) && e->size) {
    std::optional<std::int64_t>* lmin = nullptr;
    std::optional<std::int64_t>* lmax = nullptr;
    bool* ext = nullptr;
    sizeFields(*d, lmin, lmax, ext);
    Bounds now;
    // The descriptor holds plain 64-bit sizes while meet works on BigInt, so the current bounds
    // are converted first and the result is converted back below.
    if (*lmin) now.lo = BigInt(static_cast<long>(**lmin));
    if (*lmax) now.hi = BigInt(static_cast<long>(**lmax));
    Bounds b = meet(now, *e->size);
    // A size cannot be negative, so -3..5 becomes 0..5. An absent lower bound stays absent.
    if (b.lo && *b.lo < 0) b.lo = BigInt(0);
    // This check has to come before get_si, which gives no usable result for a number that does
    // not fit a long.
    if ((b.lo && !b.lo->fits_slong_p()) || (b.hi && !b.hi->fits_slong_p()))
      return failed<TypePtr>(c.loc, "size bound out of range");
    *lmin = b.lo ? std::optional<std::int64_t>(b.lo->get_si()) : std::nullopt;
    *lmax = b.hi ? std::optional<std::int64_t>(b.hi->get_si()) : std::nullopt;
    *ext = c.ext || e->sizeExt;
  }
  // An extensible constraint leaves the alphabet alone, because characters outside it may still
  // turn up in a value. eval drops the alphabet of an extensible FROM or nested constraint for the
  // same reason.
  if (isKnownMultiplier(k) && e->alpha && !c.ext) {
    auto& s = static_cast<KnownMultiplierStringType&>(*d);
    std::set<std::int32_t> alpha = *e->alpha;
    if (s.PermittedAlphabets && !s.PermittedAlphabets->empty()) {
      std::set<std::int32_t> both;
      for (std::int32_t ch : *s.PermittedAlphabets)
        if (alpha.count(ch)) both.insert(ch);
      alpha = std::move(both);
    }
    // The set yields the characters in ascending order without duplicates, whatever order the
    // constraint named them in.
    s.PermittedAlphabets = std::vector<std::int32_t>(alpha.begin(), alpha.end());
  }
  return d;
}

void ConstraintEvaluator::sizeFields(AsnType& d, std::optional<std::int64_t>*& lmin, std::optional<std::int64_t>*& lmax,
                                     bool*& ext) {
  // The three pointers lead into d itself: apply writes through them, and they are valid no longer
  // than d is.
  auto& t = static_cast<SizedType&>(d);
  lmin = &t.Lmin;
  lmax = &t.Lmax;
  ext = &t.Extensible;
}

// The effect of an element set on a type of class k.
std::optional<Effect> ConstraintEvaluator::eval(const ModInfo* mod, const ast::Elements& e, TypeClass k,
                                                const std::vector<NamedNumber>* named) {
  // Throughout eval an absent result means an error, while an empty Effect means the constraint
  // restricts nothing. Callers must keep the two apart.
  Nest nest(ctx_, e.loc);
  if (!nest.ok) return std::nullopt;
  switch (e.kind) {
    case ast::Elements::Union:
    case ast::Elements::Intersection: {
      std::optional<Effect> r;
      for (const ElementsP& x : e.list) {
        auto next = eval(mod, *x, k, named);
        if (!next) return std::nullopt;
        // The first element is taken as it stands. Starting from an empty Effect would ruin a
        // union, since unite drops whatever one side lacks.
        r = !r ? *next : e.kind == ast::Elements::Union ? unite(*r, *next) : intersect(*r, *next);
      }
      return r ? r : Effect{};
    }
    // The excluded part is not subtracted: (1..10 EXCEPT 5) counts as 1..10 here. The result may
    // be wider than the permitted values, but never narrower on account of EXCEPT.
    case ast::Elements::Except: return eval(mod, *e.list[0], k, named);
    case ast::Elements::Single:
    case ast::Elements::Range: {
      // SIZE passes Integer as the class for its inner constraint, so its numbers get past this
      // test even when the constrained type is a string.
      if (k != TypeClass::Integer) return Effect{};
      Effect r;
      Bounds b;
      if (e.value->kind != ast::Value::Special) {
        auto v = reader_.intValue(mod, e.value, named);
        if (!v) return std::nullopt;
        // Open ends turn into closed ones: 1<..<10 is stored as 2..9. MIN and MAX leave their
        // bound absent.
        b.lo = *v + (e.lowerOpen ? 1 : 0);
      } else if (e.value->text != "MIN") {
        fail(e.value->loc, "expected MIN or a number");
        return std::nullopt;
      }
      if (e.kind == ast::Elements::Single) {
        b.hi = b.lo;
      } else if (e.value2->kind != ast::Value::Special) {
        auto v = reader_.intValue(mod, e.value2, named);
        if (!v) return std::nullopt;
        b.hi = *v - (e.upperOpen ? 1 : 0);
      } else if (e.value2->text != "MAX") {
        fail(e.value2->loc, "expected MAX or a number");
        return std::nullopt;
      }
      r.value = b;
      return r;
    }
    case ast::Elements::Size: {
      const ast::Constraint& c = *e.constraint;
      if (c.kind != ast::Constraint::Subtype || !c.root) return Effect{};
      // The sizes are evaluated as if they constrained an INTEGER, without the named numbers of
      // any type. SIZE (1..4 | 8, ...) gives the size range 1..8 with sizeExt set.
      auto inner = eval(mod, *c.root, TypeClass::Integer, nullptr);
      if (!inner) return std::nullopt;
      Effect r;
      r.size = inner->value;
      r.sizeExt = c.ext || inner->valueExt;
      return r;
    }
    case ast::Elements::From: {
      const ast::Constraint& c = *e.constraint;
      if (c.kind != ast::Constraint::Subtype || !c.root) return Effect{};
      auto alpha = alphabet(mod, *c.root);
      // An absent alphabet can mean no restriction or a failure, so the shared error has to tell
      // which it was.
      if (!err_.Ok()) return std::nullopt;
      Effect r;
      if (!c.ext) r.alpha = std::move(alpha);
      return r;
    }
    case ast::Elements::Contained: {
      if (auto values = objects_.valuesFromObjects(mod, *e.type)) {
        if (!err_.Ok()) return std::nullopt;
        if (k != TypeClass::Integer || values->empty()) return Effect{};
        Bounds b;
        for (std::size_t i = 0; i < values->size(); ++i) {
          auto v = reader_.intValue((*values)[i].first, (*values)[i].second, named);
          if (!v) return std::nullopt;
          // The first value seeds the range, because hull with empty Bounds would stay unbounded.
          // The values 7, 3 and 20 give 7..7, then 3..7, then 3..20.
          b = i == 0 ? Bounds{*v, *v} : hull(b, Bounds{*v, *v});
        }
        Effect out;
        out.value = b;
        return out;
      }
      TypePtr t = types_.containedType(mod, *e.type);
      if (!t) return std::nullopt;
      const AsnType* r = realType(t.get());
      Effect out;
      if (!r) return out;
      const TypeClass rk = classOf(*r);
      if (rk == TypeClass::Integer) {
        const auto& it = static_cast<const IntegerType&>(*r);
        // The bounds of the contained type are taken over but not its Extensible flag: containing
        // a type of (1..10, ...) gives a plain 1..10. The size branch below does the same.
        if (it.Bmin || it.Bmax) out.value = Bounds{it.Bmin, it.Bmax};
      } else if (isSized(rk)) {
        std::optional<std::int64_t>* lmin = nullptr;
        std::optional<std::int64_t>* lmax = nullptr;
        bool* ext = nullptr;
        // The const_cast is there because sizeFields hands out writable pointers; this branch must
        // do no more than read through them, as the contained type is not ours to change.
        sizeFields(const_cast<AsnType&>(*r), lmin, lmax, ext);
        if (*lmin || *lmax) {
          Bounds b;
          if (*lmin) b.lo = BigInt(static_cast<long>(**lmin));
          if (*lmax) b.hi = BigInt(static_cast<long>(**lmax));
          out.size = b;
        }
        if (isKnownMultiplier(rk)) {
          const auto& s = static_cast<const KnownMultiplierStringType&>(*r);
          // An alphabet the class has by itself is not a restriction, and reporting it as one
          // would make it look like a FROM constraint.
          if (s.PermittedAlphabets && !s.PermittedAlphabets->empty() && !defaultAlphabet(s))
            out.alpha = std::set<std::int32_t>(s.PermittedAlphabets->begin(), s.PermittedAlphabets->end());
        }
      }
      return out;
    }
    case ast::Elements::Nested: {
      const ast::Constraint& c = *e.constraint;
      if (c.kind != ast::Constraint::Subtype || !c.root) return Effect{};
      auto r = eval(mod, *c.root, k, named);
      // In (1..10, ...) | 20 the inner marker is recorded here and survives unite, so the whole
      // becomes 1..20 with valueExt set.
      if (r && c.ext) {
        r->valueExt = true;
        if (r->size) r->sizeExt = true;
        r->alpha.reset();
      }
      return r;
    }
    // Inner subtyping (WITH COMPONENTS) ends up here with no effect on ranges; for a REAL,
    // realForm examines it separately.
    default: return Effect{};
  }
}

// Whether a string type's alphabet is the one its class has anyway.
bool ConstraintEvaluator::defaultAlphabet(const KnownMultiplierStringType& s) {
  // A new descriptor of the same class is given its derived fields and the two alphabets are
  // compared element by element, so a difference in order counts as a difference.
  auto fresh = createAsnTypeById(static_cast<std::uint8_t>(classOf(s)));
  updateDerivedFields(*fresh);
  const auto& f = static_cast<const KnownMultiplierStringType&>(*fresh);
  return f.PermittedAlphabets == s.PermittedAlphabets;
}

// The characters an element set of FROM permits; absent when it does not
// restrict them.
std::optional<std::set<std::int32_t>> ConstraintEvaluator::alphabet(const ModInfo* mod, const ast::Elements& e) {
  Nest nest(ctx_, e.loc);
  if (!nest.ok) return std::nullopt;
  switch (e.kind) {
    case ast::Elements::Union:
    case ast::Elements::Intersection: {
      std::optional<std::set<std::int32_t>> r;
      // r being absent cannot show that no element was seen yet, since the first element may
      // itself be unrestricted. The flag keeps a union from then taking up the second element's
      // alphabet as if it were the whole.
      bool first = true;
      for (const ElementsP& x : e.list) {
        auto next = alphabet(mod, *x);
        if (!err_.Ok()) return std::nullopt;
        if (first) {
          r = std::move(next);
          first = false;
        } else if (e.kind == ast::Elements::Union) {
          // Once one element is unrestricted the union stays so, whatever follows. An
          // intersection, in contrast, passes over unrestricted elements.
          if (!r || !next) r.reset();
          else r->insert(next->begin(), next->end());
          if (r && r->size() > static_cast<std::size_t>(kMaxAlphabet)) r.reset();
        } else if (next) {
          if (!r) {
            r = std::move(next);
          } else {
            std::set<std::int32_t> both;
            for (std::int32_t ch : *r)
              if (next->count(ch)) both.insert(ch);
            r = std::move(both);
          }
        }
      }
      return r;
    }
    case ast::Elements::Except: {
      auto r = alphabet(mod, *e.list[0]);
      auto x = alphabet(mod, *e.list[1]);
      // Unlike in eval, the exclusion is carried out: FROM ("a".."e" EXCEPT "c") leaves a, b, d
      // and e. If either side is absent, the first is returned as it is.
      if (r && x)
        for (std::int32_t ch : *x) r->erase(ch);
      return r;
    }
    case ast::Elements::Single: {
      auto s = reader_.stringValue(mod, e.value);
      if (!s) return std::nullopt;
      // Each character of the string is permitted on its own, so "abca" gives a, b and c.
      return std::set<std::int32_t>(s->begin(), s->end());
    }
    case ast::Elements::Range: {
      auto lo = reader_.stringValue(mod, e.value);
      auto hi = reader_.stringValue(mod, e.value2);
      if (!lo || !hi) return std::nullopt;
      if (lo->size() != 1 || hi->size() != 1) {
        fail(e.loc, "a range of characters needs single characters");
        return std::nullopt;
      }
      std::set<std::int32_t> r;
      // With an open lower end "a"<.."d" runs from 98 to 100, that is b to d. If the ends cross,
      // the set is empty, which is not the same as absent.
      const std::int32_t a = (*lo)[0] + (e.lowerOpen ? 1 : 0), b = (*hi)[0] - (e.upperOpen ? 1 : 0);
      // An alphabet this large leaves the characters as they are under PER
      // in practice; it is kept as no restriction rather than spelt out.
      if (b - a >= kMaxAlphabet) return std::nullopt;
      for (std::int32_t ch = a; ch <= b; ++ch) r.insert(ch);
      return r;
    }
    case ast::Elements::Nested: {
      const ast::Constraint& c = *e.constraint;
      if (c.kind != ast::Constraint::Subtype || !c.root || c.ext) return std::nullopt;
      return alphabet(mod, *c.root);
    }
    case ast::Elements::Contained: {
      // The Contained case of eval uses the class just to recognise INTEGER, so IA5String stands
      // in for whatever string type is being constrained.
      auto eff = eval(mod, e, TypeClass::IA5String, nullptr);
      if (!eff) return std::nullopt;
      return eff->alpha;
    }
    default: return std::nullopt;
  }
}

// A REAL whose components are constrained to a binary32 or binary64
// range (mantissa, base 2, exponent) is written in that form under OER.
bool ConstraintEvaluator::realForm(const ModInfo* mod, RealType& t, const ast::Elements& e) {
  // The inner constraint is looked for at the top or directly within an intersection, where the
  // last one found counts. Without one the encoding stays as it was, which is not an error.
  const ast::Elements* inner = nullptr;
  if (e.kind == ast::Elements::Inner) inner = &e;
  if (e.kind == ast::Elements::Intersection)
    for (const ElementsP& x : e.list)
      if (x->kind == ast::Elements::Inner) inner = x.get();
  if (!inner) return true;
  std::optional<Bounds> mantissa, base, exponent;
  for (const auto& ic : inner->components) {
    if (!ic.constraint || ic.constraint->kind != ast::Constraint::Subtype || !ic.constraint->root) continue;
    auto eff = eval(mod, *ic.constraint->root, TypeClass::Integer, nullptr);
    if (!eff) return false;
    if (ic.name == "mantissa") mantissa = eff->value;
    if (ic.name == "base") base = eff->value;
    if (ic.name == "exponent") exponent = eff->value;
  }
  // A missing constraint or an open bound fails the test, so a component left unrestricted never
  // selects a fixed form.
  const auto within = [](const std::optional<Bounds>& b, long lo, long hi) {
    return b && b->lo && b->hi && *b->lo >= lo && *b->hi <= hi;
  };
  if (!within(base, 2, 2)) return true;
  // The narrower form is tried first, since whatever fits it fits the wider one too. A mantissa
  // within 16777215 (2^24 - 1) with exponent -125..200 misses the first because 200 > 128, and
  // gets 2.
  if (within(mantissa, -16777215, 16777215) && within(exponent, -125, 128)) t.OerEncoding = 1;
  else if (within(mantissa, -9007199254740991, 9007199254740991) && within(exponent, -1022, 1023))
    t.OerEncoding = 2;
  return true;
}

}  // namespace tessel::compiler
