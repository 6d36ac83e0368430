#include "runtime/oid.hpp"

#include "runtime/format.hpp"

namespace tessel {

namespace {

// Appends v in base 128, most significant group first, bit 0x80 on every
// octet but the last. Wide enough for the combined first subidentifier.
void appendSubidentifier(OctetString& out, unsigned __int128 v) {
  std::uint8_t groups[19];
  int n = 0;
  do {
    groups[n++] = static_cast<std::uint8_t>(v & 0x7F);
    v >>= 7;
  } while (v != 0);
  while (n > 1) out.push_back(static_cast<std::uint8_t>(groups[--n] | 0x80));
  out.push_back(groups[0]);
}

// The subidentifiers of the contents, each keeping its low 64 bits. Every
// subidentifier ends with an octet whose bit 0x80 is clear (X.690 8.19.2),
// so contents whose last octet has it set end inside one.
Result<std::vector<std::uint64_t>> subidentifiers(const OctetString& c, const char* what) {
  if (!c.empty() && (c.back() & 0x80))
    return {{}, errorf("Invalid %s: the contents end inside a subidentifier", what)};
  std::vector<std::uint64_t> out;
  out.reserve(c.size());
  std::uint64_t acc = 0;
  for (std::uint8_t b : c) {
    acc = (acc << 7) | (b & 0x7F);
    if ((b & 0x80) == 0) {
      out.push_back(acc);
      acc = 0;
    }
  }
  return {std::move(out), Error()};
}

}  // namespace

Result<OctetString> ObjectIdentifierType::encodeOid(const std::vector<std::uint64_t>& arcs) {
  if (arcs.size() < 2)
    return {{}, errorf("object identifier needs at least two arcs, got %d", arcs.size())};
  if (arcs[0] > 2)
    return {{}, errorf("object identifier first arc must be 0, 1 or 2, got %d", arcs[0])};
  if (arcs[0] < 2 && arcs[1] >= 40)
    return {{}, errorf("object identifier second arc must be less than 40 under arc %d, got %d",
                       arcs[0], arcs[1])};
  OctetString out;
  out.reserve(2 * arcs.size() + 2);
  appendSubidentifier(out, static_cast<unsigned __int128>(arcs[0]) * 40 + arcs[1]);
  for (std::size_t i = 2; i < arcs.size(); ++i) appendSubidentifier(out, arcs[i]);
  return {std::move(out), Error()};
}

Result<std::vector<std::uint64_t>> ObjectIdentifierType::decodeOid(const OctetString& c) {
  auto r = subidentifiers(c, "OBJECT IDENTIFIER");
  if (r.error) return r;
  const std::vector<std::uint64_t>& subs = r.value;
  std::vector<std::uint64_t> arcs;
  if (subs.empty()) return {std::move(arcs), Error()};
  arcs.reserve(subs.size() + 1);
  const std::uint64_t v = subs[0];
  if (v <= 39) {
    arcs = {0, v};
  } else if (v <= 79) {
    arcs = {1, v - 40};
  } else {
    arcs = {2, v - 80};
  }
  arcs.insert(arcs.end(), subs.begin() + 1, subs.end());
  return {std::move(arcs), Error()};
}

OctetString RelativeOidType::encodeOid(const std::vector<std::uint64_t>& arcs) {
  OctetString out;
  for (std::uint64_t a : arcs) appendSubidentifier(out, a);
  return out;
}

Result<std::vector<std::uint64_t>> RelativeOidType::decodeOid(const OctetString& c) {
  return subidentifiers(c, "RELATIVE-OID");
}

}  // namespace tessel
