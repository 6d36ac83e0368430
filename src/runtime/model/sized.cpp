// The size fields shared by BIT STRING, OCTET STRING, the known-multiplier
// strings and the list types.
#include "runtime/model/sized.hpp"

namespace tessel {

void SizedType::updateSize() {
  fixlen = false;
  range = RangeInfo{};
  // Without an upper bound the size is a plain length determinant.
  if (!Lmax) return;
  const std::int64_t lo = lower();
  // Unsigned difference: no overflow for extreme bounds, and a reversed
  // range reads as a huge one rather than a negative one.
  range = rangeOf(static_cast<std::uint64_t>(*Lmax) - static_cast<std::uint64_t>(lo));
  fixlen = lo == *Lmax;
}

}  // namespace tessel
