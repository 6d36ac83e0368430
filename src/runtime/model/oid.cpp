#include "runtime/model/oid.hpp"

#include "runtime/base/format.hpp"

namespace tessel {

namespace {

// Writes v in base 128 into out from `at` on, most significant group first,
// bit 0x80 on every octet but the last; false (nothing written) when it does
// not fit. Wide enough for the combined first subidentifier.
bool putSubidentifier(std::span<std::uint8_t> out, std::size_t& at, unsigned __int128 v) {
  int groups = 1;
  for (unsigned __int128 w = v >> 7; w != 0; w >>= 7) ++groups;
  if (at + static_cast<std::size_t>(groups) > out.size()) return false;
  for (int g = groups - 1; g >= 0; --g)
    out[at++] = static_cast<std::uint8_t>(((v >> (7 * g)) & 0x7F) | (g > 0 ? 0x80 : 0x00));
  return true;
}

// Room for the contents of any n arcs that fit 64 bits: ten octets each
// (the first two together take at most 19).
std::size_t narrowRoom(std::size_t n) { return 10 * n; }

// Writes the contents of arcs that fit 64 bits into room (an OBJECT
// IDENTIFIER's first two already checked): the number of octets, -1 when
// they do not fit.
std::int64_t writeNarrowArcs(const std::vector<std::uint64_t>& arcs, bool relative, std::span<std::uint8_t> room) {
  std::size_t at = 0;
  std::size_t i = 0;
  if (!relative) {
    if (!putSubidentifier(room, at, static_cast<unsigned __int128>(arcs[0]) * 40 + arcs[1])) return -1;
    i = 2;
  }
  for (; i < arcs.size(); ++i)
    if (!putSubidentifier(room, at, arcs[i])) return -1;
  return static_cast<std::int64_t>(at);
}

// Why arcs cannot start an OBJECT IDENTIFIER; no error when they can.
Error firstArcsError(const std::vector<std::uint64_t>& arcs) {
  if (arcs.size() < 2) return errorf("object identifier needs at least two arcs, got %d", arcs.size());
  if (arcs[0] > 2) return errorf("object identifier first arc must be 0, 1 or 2, got %d", arcs[0]);
  if (arcs[0] < 2 && arcs[1] >= 40)
    return errorf("object identifier second arc must be less than 40 under arc %d, got %d", arcs[0], arcs[1]);
  return {};
}

// The same for a non-negative number of any size.
void appendSubidentifier(OctetString& out, const BigInt& v) {
  const std::size_t groups = (mpz_sizeinbase(v.get_mpz_t(), 2) + 6) / 7;
  const std::size_t at = out.size();
  out.resize(at + groups, 0);
  std::size_t written = 0;
  // One 7-bit group per octet: the top bit of each octet is a nail. Zero
  // writes no group and stays the single octet 00.
  mpz_export(out.data() + at, &written, 1, 1, 1, 1, v.get_mpz_t());
  for (std::size_t i = at; i + 1 < out.size(); ++i) out[i] |= 0x80;
}

// Every subidentifier ends with an octet whose bit 0x80 is clear (X.690
// 8.19.2), so contents whose last octet has it set end inside one.
Error checkComplete(std::span<const std::uint8_t> c, const char* what) {
  if (!c.empty() && (c.back() & 0x80))
    return errorf("Invalid %s: the contents end inside a subidentifier", what);
  return {};
}

// The subidentifiers of complete contents as 64-bit numbers; false (with
// `out` unfinished) as soon as one of them does not fit.
bool narrowSubidentifiers(std::span<const std::uint8_t> c, std::vector<std::uint64_t>& out) {
  out.reserve(c.size() + 1);  // room for the arc that the first subidentifier adds
  std::uint64_t acc = 0;
  for (std::uint8_t b : c) {
    if (acc >> 57) return false;  // seven more bits would push bits out
    acc = (acc << 7) | (b & 0x7F);
    if ((b & 0x80) == 0) {
      out.push_back(acc);
      acc = 0;
    }
  }
  return true;
}

// The subidentifiers of complete contents, of any size.
std::vector<BigInt> wideSubidentifiers(std::span<const std::uint8_t> c) {
  std::vector<BigInt> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i < c.size(); ++i) {
    if (c[i] & 0x80) continue;
    BigInt x;
    // Seven bits per octet: the continuation bit is a nail that is skipped.
    mpz_import(x.get_mpz_t(), i + 1 - start, 1, 1, 1, 1, c.data() + start);
    out.push_back(std::move(x));
    start = i + 1;
  }
  return out;
}

// The index of the first arc that does not fit 64 bits.
std::size_t firstWideArc(const std::vector<BigInt>& arcs) {
  std::size_t i = 0;
  while (i < arcs.size() && arcs[i].fits_ulong_p()) ++i;
  return i;
}

Error wideArc(const std::vector<BigInt>& arcs, const std::string& where) {
  const std::size_t i = firstWideArc(arcs);
  return errorf("arc %d (%s) of the object identifier does not fit %s", i, arcs[i].get_str(), where);
}

// The two arcs of the first subidentifier of an OBJECT IDENTIFIER.
template <class N>
void splitFirst(const N& v, N& arc0, N& arc1) {
  if (v <= 39) {
    arc0 = 0;
    arc1 = v;
  } else if (v <= 79) {
    arc0 = 1;
    arc1 = v - 40;
  } else {
    arc0 = 2;
    arc1 = v - 80;
  }
}

// An OBJECT IDENTIFIER's arcs from its subidentifiers, in place: the first
// subidentifier becomes two arcs.
template <class N>
std::vector<N> arcsOf(std::vector<N> subs) {
  if (subs.empty()) return subs;
  const N first = std::move(subs[0]);
  subs.insert(subs.begin(), N());
  splitFirst(first, subs[0], subs[1]);
  return subs;
}

// The arcs of complete contents: in `narrow` when they all fit 64 bits
// (true), else in `wide` (false). A subidentifier beyond 64 bits may still
// split into arcs that fit (2.(2^64 - 1) has one of 65 bits).
bool arcsOfContents(std::span<const std::uint8_t> c, bool relative, std::vector<std::uint64_t>& narrow,
                    std::vector<BigInt>& wide) {
  std::vector<std::uint64_t> subs;
  if (narrowSubidentifiers(c, subs)) {
    narrow = relative ? std::move(subs) : arcsOf(std::move(subs));
    return true;
  }
  wide = relative ? wideSubidentifiers(c) : arcsOf(wideSubidentifiers(c));
  if (firstWideArc(wide) < wide.size()) return false;
  narrow.clear();
  narrow.reserve(wide.size());
  for (const BigInt& a : wide) narrow.push_back(a.get_ui());
  wide.clear();
  return true;
}

Error negativeArc(const BigInt& a) { return errorf("object identifier arc %s is negative", a.get_str()); }

}  // namespace

Result<OctetString> ObjectIdentifierType::encodeOid(const std::vector<std::uint64_t>& arcs) {
  if (Error err = firstArcsError(arcs)) return {{}, err};
  OctetString out(narrowRoom(arcs.size()));
  out.resize(static_cast<std::size_t>(writeNarrowArcs(arcs, false, out)));
  return {std::move(out), Error()};
}

Result<OctetString> ObjectIdentifierType::encodeBigOid(const std::vector<BigInt>& arcs) {
  if (arcs.size() < 2)
    return {{}, errorf("object identifier needs at least two arcs, got %d", arcs.size())};
  for (const BigInt& a : arcs)
    if (sgn(a) < 0) return {{}, negativeArc(a)};
  if (arcs[0] > 2)
    return {{}, errorf("object identifier first arc must be 0, 1 or 2, got %s", arcs[0].get_str())};
  if (arcs[0] < 2 && arcs[1] >= 40)
    return {{}, errorf("object identifier second arc must be less than 40 under arc %s, got %s",
                       arcs[0].get_str(), arcs[1].get_str())};
  OctetString out;
  appendSubidentifier(out, BigInt(arcs[0] * 40 + arcs[1]));
  for (std::size_t i = 2; i < arcs.size(); ++i) appendSubidentifier(out, arcs[i]);
  return {std::move(out), Error()};
}

Result<std::vector<std::uint64_t>> ObjectIdentifierType::decodeOid(const OctetString& c) {
  if (Error err = checkComplete(c, "OBJECT IDENTIFIER")) return {{}, err};
  std::vector<std::uint64_t> arcs;
  std::vector<BigInt> wide;
  if (!arcsOfContents(c, false, arcs, wide)) return {{}, wideArc(wide, "64 bits")};
  return {std::move(arcs), Error()};
}

Result<std::vector<BigInt>> ObjectIdentifierType::decodeBigOid(const OctetString& c) {
  if (Error err = checkComplete(c, "OBJECT IDENTIFIER")) return {{}, err};
  return {arcsOf(wideSubidentifiers(c)), Error()};
}

OctetString RelativeOidType::encodeOid(const std::vector<std::uint64_t>& arcs) {
  OctetString out(narrowRoom(arcs.size()));
  out.resize(static_cast<std::size_t>(writeNarrowArcs(arcs, true, out)));
  return out;
}

Result<OctetString> RelativeOidType::encodeBigOid(const std::vector<BigInt>& arcs) {
  OctetString out;
  for (const BigInt& a : arcs) {
    if (sgn(a) < 0) return {{}, negativeArc(a)};
    appendSubidentifier(out, a);
  }
  return {std::move(out), Error()};
}

Result<std::vector<std::uint64_t>> RelativeOidType::decodeOid(const OctetString& c) {
  if (Error err = checkComplete(c, "RELATIVE-OID")) return {{}, err};
  std::vector<std::uint64_t> arcs;
  std::vector<BigInt> wide;
  if (!arcsOfContents(c, true, arcs, wide)) return {{}, wideArc(wide, "64 bits")};
  return {std::move(arcs), Error()};
}

Result<std::vector<BigInt>> RelativeOidType::decodeBigOid(const OctetString& c) {
  if (Error err = checkComplete(c, "RELATIVE-OID")) return {{}, err};
  return {wideSubidentifiers(c), Error()};
}

Result<OctetString> oidContents(const Value& value, bool relative) {
  if (value.named() == Named::ObjectId) {
    if (value.HasWideArcs()) {
      const std::vector<BigInt> arcs = value.BigArcs();
      return relative ? RelativeOidType::encodeBigOid(arcs) : ObjectIdentifierType::encodeBigOid(arcs);
    }
    if (relative) return {RelativeOidType::encodeOid(value.Arcs()), Error()};
    return ObjectIdentifierType::encodeOid(value.Arcs());
  }
  // A host list of unsigned numbers, one per arc.
  const Shape* elem = value.shape() ? value.shape()->elem : nullptr;
  if ((value.kind() == Kind::Slice || value.kind() == Kind::Array) && elem && elem->kind == Kind::Uint) {
    std::vector<std::uint64_t> arcs;
    arcs.reserve(value.Len());
    for (const Value& e : value.Elements()) arcs.push_back(e.AsUint());
    if (relative) return {RelativeOidType::encodeOid(arcs), Error()};
    return ObjectIdentifierType::encodeOid(arcs);
  }
  return {{}, errorf("cannot encode a value of shape %s as %s", value.TypeName(),
                     relative ? "RELATIVE-OID" : "OBJECT IDENTIFIER")};
}

std::int64_t oidContentsInto(const Value& value, bool relative, std::span<std::uint8_t> room) {
  if (value.named() != Named::ObjectId || value.HasWideArcs()) return -1;
  const std::vector<std::uint64_t>& arcs = value.Arcs();
  // What oidContents refuses, it reports itself.
  if (!relative && firstArcsError(arcs)) return -1;
  return writeNarrowArcs(arcs, relative, room);
}

Error storeOid(Value& target, std::span<const std::uint8_t> contents, bool relative) {
  const char* what = relative ? "RELATIVE-OID" : "OBJECT IDENTIFIER";
  if (Error err = checkComplete(contents, what)) return err;
  std::vector<std::uint64_t> arcs;
  std::vector<BigInt> wide;
  const bool narrow = arcsOfContents(contents, relative, arcs, wide);
  // An ObjectId holds arcs beyond 64 bits as BigInts.
  if (target.named() == Named::ObjectId || target.kind() == Kind::Interface) {
    Value& oid = target.kind() == Kind::Interface ? target.Set(Value(shapes::ObjectId())) : target;
    if (narrow)
      oid.SetArcs(std::move(arcs));
    else
      oid.SetBigArcs(std::move(wide));
    return {};
  }
  // A host list of unsigned numbers takes the arcs that fit its elements.
  const Shape* elem = target.kind() == Kind::Slice && target.named() == Named::None ? target.shape()->elem : nullptr;
  if (!elem || elem->kind != Kind::Uint)
    return errorf("cannot store %s arcs into a value of shape %s", what, target.TypeName());
  if (!narrow) return wideArc(wide, "a value of shape " + elem->name);
  target.Resize(arcs.size());
  for (std::size_t i = 0; i < arcs.size(); ++i) {
    if (elem->bits && elem->bits < 64 && (arcs[i] >> elem->bits) != 0)
      return errorf("arc %d (%d) of the %s does not fit a value of shape %s", i, arcs[i], what, elem->name);
    target.At(i).SetUint(arcs[i]);
  }
  return {};
}

}  // namespace tessel
