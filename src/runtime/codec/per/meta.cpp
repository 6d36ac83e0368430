// The PER codings of the metadata meta-types: type descriptions (AsnTypeType),
// extension additions (ExtensionType) and constraints (ConstraintType).
#include <string>

#include "runtime/meta/factory.hpp"
#include "runtime/base/format.hpp"
#include "runtime/codec/per/per_codec.hpp"
#include "runtime/meta/schema.hpp"

namespace tessel {

// ---------------------------------------------------------------------------
// Type descriptions

Error PerCodec::encodeAsnTypeType(const Value& value, const AsnTypeType& type) {
  if (value.named() != Named::Type) return errorf("a type description cannot be taken from %T", value);
  const Descriptor* d = nativeDescriptor(value.TypeRef().get());
  if (!d) return errorf("missing type description");
  const std::uint8_t id = d->TypeId();
  const Alternative* alt = type.alternative(id);
  // These tests come before enter() and before the first bit, so an unsupported id leaves both the
  // depth and the buffer as they were.
  if (id >= kAsnTypeAlternatives || !alt) return errorf("unsupported ASN.1 metadata type id: %d", id);
  if (Error e = enter()) return e;
  // The coding is that of a CHOICE: the id is the index, counted from 0, and the contents follow.
  // From here on an error is kept in err instead of returned, so that leave() still runs to match
  // enter().
  Error err = _encodeIntegerWithBounds(id, 0, type.range);
  if (!err) {
    // A descriptor is not coded field by field here: it is copied into a record whose shape
    // follows from the id, and the general encode() writes that. decodeAsnTypeType builds its
    // record from the same id, so both sides must get the same shape.
    Value record(metaRecordShape(contentOf(id)));
    descriptorToRecord(*d, record);
    err = encode(record, alt->Type.get());
  }
  leave();
  return err;
}

Error PerCodec::decodeAsnTypeType(Value& target, const AsnTypeType& type) {
  if (target.named() != Named::Type) return errorf("a type description cannot be stored in %T", target);
  if (Error e = enter()) return e;
  Error err;
  auto [id, rerr] = _decodeIntegerWithBounds(0, type.range);
  if (rerr) {
    err = rerr;
  } else {
    const Alternative* alt = id >= 0 ? type.alternative(static_cast<std::size_t>(id)) : nullptr;
    // The factory takes an 8-bit id, so larger ones are stopped before the cast: 256 would wrap to
    // 0 and create the type with id 0. An unknown index, an id over 255 and an id the factory
    // refuses all end as a null t.
    TypePtr t = alt && id < 256 ? createAsnTypeById(static_cast<std::uint8_t>(id)) : nullptr;
    if (!t) {
      err = errorf("unsupported ASN.1 metadata type id: %d", id);
    } else {
      target.SetTypeRef(t);
      auto& d = static_cast<Descriptor&>(*t);
      Value record(metaRecordShape(contentOf(static_cast<std::uint8_t>(id))));
      if (Error e = decode(record, alt->Type.get())) {
        err = errorf("asn type id %d: %w", id, e);
      } else {
        // The order matters: the derived fields are worked out on the descriptor, so the decoded
        // fields must be in it first.
        descriptorFromRecord(record, d);
        updateDerivedFields(d);
      }
    }
  }
  leave();
  return err;
}

// ---------------------------------------------------------------------------
// Extension additions: a CHOICE of a single type (0) and a group (1).

Error PerCodec::encodeExtensionType(const Value& value, const ExtensionType& type) {
  if (value.kind() != Kind::Struct || value.NumFields() != 2)
    return errorf("an extension addition cannot be taken from %T", value);
  // The index is reduced to the two alternatives: 0 stays 0 and any other value is written as 1.
  const std::uint64_t k = value.ChoiceIndex() == 0 ? 0 : 1;
  const Alternative* alt = type.alternative(k);
  const Value* content = value.Chosen();
  if (!alt || !content) return errorf("missing extension addition");
  if (Error e = enter()) return e;
  Error err = _encodeIntegerWithBounds(static_cast<std::int64_t>(k), 0, type.range);
  if (!err) err = encode(*content, alt->Type.get());
  leave();
  return err;
}

Error PerCodec::decodeExtensionType(Value& target, const ExtensionType& type) {
  // Field(1) holds the alternatives and needs a place for both. It is looked at only after the
  // field count has shown that it exists.
  if (target.kind() != Kind::Struct || target.NumFields() != 2 || target.Field(1).NumFields() < 2)
    return errorf("an extension addition cannot be stored in %T", target);
  if (Error e = enter()) return e;
  Error err;
  auto [k, rerr] = _decodeIntegerWithBounds(0, type.range);
  const Alternative* alt = k >= 0 ? type.alternative(static_cast<std::size_t>(k)) : nullptr;
  // The read error is tested first, so an alt looked up from a failed read is not used. After that
  // the index must be known to the type and also have a place in the target.
  if (rerr)
    err = rerr;
  else if (!alt || static_cast<std::size_t>(k) >= target.Field(1).NumFields())
    err = errorf("Invalid choice index: %d (0..%d)", k, type.RootAlternatives.size());
  else
    err = decode(target.Choose(static_cast<std::uint64_t>(k)), alt->Type.get());
  // A group's bitmapSize is derived when the record becomes a descriptor.
  leave();
  return err;
}

// ---------------------------------------------------------------------------
// Constraints
//
// 1 bit: any conjunction; then the number of conjunctions, each one its
// Extensible bit and its members; each member its Kind in 3 bits and the
// fields of that kind. Component constraints and exception leaves nest, so
// the coders count their own depth.

namespace {

// This is one below k16K: from 16384 on, encodeLength writes only a fragment header, which could
// not stand for the whole count.
constexpr std::uint64_t kMaxCount = 16383;  // counts are single length determinants

Error nestingTooDeep() {
  return errorKindf(ErrorKind::DepthLimit, "nesting deeper than %d levels", kMaxNestingDepth);
}

// Writes one constraint tree by recursion: constraint() hands each member to leaf(), which counts
// the depth and calls leafBody(), and that returns to either of them for nested parts. The first
// error stops the walk, with the bits written so far left in the buffer. The fields carry no marks
// of their own, so a change of order or width here needs the same change in ConstraintReader.
class ConstraintWriter {
 public:
  explicit ConstraintWriter(PerCodec& c) : c_(c) {}

  Error constraint(const Constraint* k) {
    // A null constraint and one without conjunctions give the same single 0 bit, so the difference
    // is lost: both are decoded as an empty Constraint.
    if (!k || k->Conjunctions.empty()) return bit(false);
    if (Error e = bit(true)) return e;
    if (Error e = count(k->Conjunctions.size())) return e;
    for (const Conjunction& conj : k->Conjunctions) {
      if (Error e = bit(conj.Extensible)) return e;
      if (Error e = count(conj.Members.size())) return e;
      for (const Leaf& leaf : conj.Members)
        if (Error e = this->leaf(leaf)) return e;
    }
    return {};
  }

 private:
  Error bit(bool b) { return c_.buffer.putBitsAsInt(b ? 1 : 0, 1, false); }
  Error count(std::size_t n) {
    if (n > kMaxCount) return errorf("a constraint list of %d entries is too long", n);
    return c_.encodeLength(n);
  }
  Error big(const BigInt& n) { return c_._encodeBigIntegerWithoutBounds(n); }

  Error leaf(const Leaf& l) {
    // Checked before the cast in leafBody(): the kind has 3 bits, so 8 would not fit, and a
    // negative kind would become a huge unsigned number.
    if (l.Kind < 0 || l.Kind > 7) return errorf("constraint kind %d is out of range (0..7)", l.Kind);
    // Nesting passes through leaf(), so counting here covers component constraints and excluded
    // leaves alike. Siblings do not add up: a member inside a component constraint of a top-level
    // member is at depth 2, and the next top-level member is at 1 again.
    if (++depth_ > kMaxNestingDepth) return nestingTooDeep();
    Error err = leafBody(l);
    --depth_;
    return err;
  }

  Error leafBody(const Leaf& l) {
    if (Error e = c_.buffer.putBitsAsInt(static_cast<std::uint64_t>(l.Kind), 3, false)) return e;
    switch (l.Kind) {
      case 0:
      case 1: {
        // Both presence bits precede both bounds. A kind 0 leaf with Lower 5, no Upper and no
        // flags set gives 000, 1, 0, the integer 5, then 0, 0, 0.
        if (Error e = bit(l.Lower.has_value())) return e;
        if (Error e = bit(l.Upper.has_value())) return e;
        if (l.Lower)
          if (Error e = big(*l.Lower)) return e;
        if (l.Upper)
          if (Error e = big(*l.Upper)) return e;
        if (Error e = bit(l.ExcludeLower)) return e;
        if (Error e = bit(l.ExcludeUpper)) return e;
        return bit(l.Extensible);
      }
      case 2: {
        // A missing list is written as a count of 0 and is therefore read back as a list that is
        // present but empty.
        const std::size_t n = l.Ranges ? l.Ranges->size() : 0;
        if (Error e = count(n)) return e;
        for (std::size_t i = 0; i < n; ++i) {
          if (Error e = c_._encodeIntegerWithoutBounds((*l.Ranges)[i].first)) return e;
          if (Error e = c_._encodeIntegerWithoutBounds((*l.Ranges)[i].second)) return e;
        }
        return bit(l.Extensible);
      }
      case 3: return c_.encodeOctets(l.SingleValue);
      case 4: {
        // The two flags tell the reader which of the later parts to expect: the name follows in
        // any case, then the presence octet and the nested constraint if flagged.
        if (Error e = bit(l.Presence != 0)) return e;
        if (Error e = bit(l.ComponentConstraint != nullptr)) return e;
        const OctetString name(l.ComponentName.begin(), l.ComponentName.end());
        if (Error e = c_.encodeOctets(name)) return e;
        if (l.Presence != 0) {
          const OctetString presence{static_cast<std::uint8_t>(l.Presence)};
          if (Error e = c_.encodeOctets(presence)) return e;
        }
        return l.ComponentConstraint ? constraint(l.ComponentConstraint.get()) : Error();
      }
      case 5:
        // The coding has no bit for a missing excluded leaf, as the reader goes straight on to
        // read one, so its absence has to be an error.
        if (!l.Excluded) return errorf("an exception constraint without its excluded leaf");
        return leaf(*l.Excluded);
      // Kinds 6 and 7 have no fields: their 3 bits are the whole leaf.
      default: return {};
    }
  }

  PerCodec& c_;
  // Leaves open at this moment, not leaves written.
  int depth_ = 0;
};

// The mirror of ConstraintWriter, reading the same fields in the same order into the objects it is
// given. On an error those stay partly filled, so the caller has to drop them.
class ConstraintReader {
 public:
  explicit ConstraintReader(PerCodec& c) : c_(c) {}

  Error constraint(Constraint& k) {
    auto [any, err] = bit();
    // With no error and a 0 bit, err is empty, so this reports success and leaves the conjunctions
    // empty.
    if (err || !any) return err;
    auto [n, cerr] = count();
    if (cerr) return cerr;
    for (std::uint64_t i = 0; i < n; ++i) {
      // The reference stays good for this pass only: the next emplace_back on the list may move
      // its elements.
      Conjunction& conj = k.Conjunctions.emplace_back();
      auto [ext, eerr] = bit();
      if (eerr) return eerr;
      conj.Extensible = ext;
      auto [m, merr] = count();
      if (merr) return merr;
      // Members are added one by one: each consumes input, so the count
      // cannot make the list outgrow what the buffer holds.
      for (std::uint64_t j = 0; j < m; ++j)
        if (Error e = leaf(conj.Members.emplace_back())) return e;
    }
    return {};
  }

 private:
  Result<bool> bit() {
    auto r = c_.buffer.getBitsAsInt(1, false);
    return {r.value != 0, r.error};
  }
  Result<std::uint64_t> count() {
    auto r = c_.decodeLength();
    // A value of 16384 or more announces a fragment, not a full count. Taking it as the count
    // would misread what follows, so it is refused.
    if (!r.error && r.value > kMaxCount)
      return {0, errorf("a constraint list of %d entries is too long", r.value)};
    return r;
  }

  Error leaf(Leaf& l) {
    // The input decides how deep this recursion goes, and an excluded leaf costs just 3 bits: 100
    // octets could ask for over 260 levels. The limit equals the writer's, so whatever depth was
    // written can be read.
    if (++depth_ > kMaxNestingDepth) return nestingTooDeep();
    Error err = leafBody(l);
    --depth_;
    return err;
  }

  Error leafBody(Leaf& l) {
    // Three bits can only give 0 to 7, so the range check of the writer is not needed here.
    auto [kind, kerr] = c_.buffer.getBitsAsInt(3, false);
    if (kerr) return kerr;
    l.Kind = static_cast<std::int64_t>(kind);
    switch (l.Kind) {
      case 0:
      case 1: {
        auto [hasLower, e1] = bit();
        if (e1) return e1;
        auto [hasUpper, e2] = bit();
        if (e2) return e2;
        if (hasLower)
          if (Error e = big(l.Lower)) return e;
        if (hasUpper)
          if (Error e = big(l.Upper)) return e;
        if (Error e = flag(l.ExcludeLower)) return e;
        if (Error e = flag(l.ExcludeUpper)) return e;
        return flag(l.Extensible);
      }
      case 2: {
        auto [n, cerr] = count();
        if (cerr) return cerr;
        auto& ranges = l.Ranges.emplace();
        for (std::uint64_t i = 0; i < n; ++i) {
          auto [lo, e1] = c_._decodeIntegerWithoutBounds();
          if (e1) return e1;
          auto [hi, e2] = c_._decodeIntegerWithoutBounds();
          if (e2) return e2;
          ranges.emplace_back(lo, hi);
        }
        return flag(l.Extensible);
      }
      case 3: {
        auto [v, err] = c_.decodeOctets();
        l.SingleValue = std::move(v);
        return err;
      }
      case 4: {
        auto [hasPresence, e1] = bit();
        if (e1) return e1;
        auto [hasInner, e2] = bit();
        if (e2) return e2;
        auto [name, e3] = c_.decodeOctets();
        if (e3) return e3;
        l.ComponentName.assign(name.begin(), name.end());
        if (hasPresence) {
          auto [p, e4] = c_.decodeOctets();
          if (e4) return e4;
          // The writer sends the presence as a run of one octet. The test also keeps p[0] from
          // being read out of an empty run.
          if (p.size() != 1)
            return errorf("the presence of component %q takes one octet, not %d", l.ComponentName, p.size());
          l.Presence = p[0];
        }
        if (!hasInner) return {};
        l.ComponentConstraint = std::make_shared<Constraint>();
        return constraint(*l.ComponentConstraint);
      }
      case 5:
        l.Excluded = std::make_shared<Leaf>();
        // Goes through leaf(), not leafBody(), so that a chain of exceptions counts towards the
        // depth limit.
        return leaf(*l.Excluded);
      default: return {};
    }
  }

  Error flag(bool& out) {
    auto [b, err] = bit();
    out = b;
    return err;
  }
  Error big(std::optional<BigInt>& out) {
    auto [n, err] = c_._decodeBigIntegerWithoutBounds();
    // The bound is set only after a good read, so a failed one leaves it absent.
    if (!err) out = std::move(n);
    return err;
  }

  PerCodec& c_;
  int depth_ = 0;
};

}  // namespace

Error PerCodec::encodeConstraintType(const Value& value, const ConstraintType&) {
  if (value.named() != Named::Constraint) return errorf("a constraint cannot be taken from %T", value);
  // Each call starts a new writer, whose depth count begins at 0 apart from the codec's own. The
  // reference may be null, which constraint() writes as a 0 bit.
  return ConstraintWriter(*this).constraint(value.ConstraintRef().get());
}

Error PerCodec::decodeConstraintType(Value& target, const ConstraintType&) {
  if (target.named() != Named::Constraint) return errorf("a constraint cannot be stored in %T", target);
  // Decoding fills a new object that is handed over only on success, so a failed read leaves the
  // target's constraint unchanged.
  auto k = std::make_shared<Constraint>();
  if (Error e = ConstraintReader(*this).constraint(*k)) return e;
  target.SetConstraintRef(std::move(k));
  return {};
}

}  // namespace tessel
