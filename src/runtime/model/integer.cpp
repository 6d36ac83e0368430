// INTEGER descriptors: the 64-bit views of the bounds, the range fields and
// the fixed OER width.
#include "runtime/model/integer.hpp"

namespace tessel {

namespace {

// The fixed octet width OER uses for a range, -1 when the range needs more
// than 8 octets (and is then written with a length).
std::int8_t oerWidth(const BigInt& lo, const BigInt& hi) {
  using namespace bigconst;
  if (lo < 0) {
    if (lo >= BI_128() && hi <= BI127()) return 1;
    if (lo >= BI_32768() && hi <= BI32767()) return 2;
    if (lo >= BI_2147483648() && hi <= BI2147483647()) return 4;
    if (lo >= BI_9223372036854775808() && hi <= BI9223372036854775807()) return 8;
    return -1;
  }
  if (hi <= BI255()) return 1;
  if (hi <= BI65535()) return 2;
  if (hi <= BIOctets4Max()) return 4;
  if (hi <= BIOctets8Max()) return 8;
  return -1;
}

// The unsigned view of a bound: the signed view when that is not negative
// (2^63 and above wrap to negative numbers there), else the bound itself when
// it fits in 64 unsigned bits, else 0.
std::uint64_t unsignedView(std::int64_t signedView, const BigInt& bound) {
  if (signedView >= 0) return static_cast<std::uint64_t>(signedView);
  return bigFitsUint64(bound) ? bigToUint64(bound) : 0;
}

}  // namespace

void IntegerType::SetBmin(std::optional<BigInt> v) {
  Bmin = std::move(v);
  updateDerived();
}
void IntegerType::SetBmax(std::optional<BigInt> v) {
  Bmax = std::move(v);
  updateDerived();
}
void IntegerType::SetImin(std::int64_t v) { SetBmin(bigFromInt64(v)); }
void IntegerType::SetImax(std::int64_t v) { SetBmax(bigFromInt64(v)); }
void IntegerType::SetExtensible(bool on) {
  Extensible = on;
  updateDerived();
}

bool IntegerType::OerUnsigned() const { return Bmin && *Bmin >= 0 && !Extensible; }

void IntegerType::updateDerived() {
  len = -1;
  imin = imax = 0;
  umin = umax = 0;
  span = 0;
  range = RangeInfo{};
  machineOffsets = !Bmin || bigFitsInt64(*Bmin);
  if (Bmin) {
    imin = bigToInt64(*Bmin);
    umin = unsignedView(imin, *Bmin);
  }
  if (Bmax) {
    imax = bigToInt64(*Bmax);
    umax = unsignedView(imax, *Bmax);
  }
  if (!Bmin || !Bmax) return;
  range = rangeOfBig(*Bmax - *Bmin);
  machineOffsets = machineOffsets && range.numBits <= 64;
  span = machineOffsets ? bigToUint64(*Bmax - *Bmin) : 0;
  if (!Extensible) len = oerWidth(*Bmin, *Bmax);
}

std::string IntegerType::String() const {
  std::string s = "INTEGER(";
  s += Bmin ? Bmin->get_str() : "MIN";
  s += "...";
  s += Bmax ? Bmax->get_str() : "MAX";
  if (Extensible) s += ",...";
  s += ")";
  return s;
}

}  // namespace tessel
