#include "runtime/base/bitbuffer.hpp"

#include <algorithm>
#include <cstring>
#include <string>

namespace tessel {

Error bitCountOutOfRange() { return Error("number of bits must be between 0 and 64"); }

namespace {
std::int64_t octetsFor(std::int64_t bits) { return bits <= 0 ? 0 : (bits - 1) / 8 + 1; }
}  // namespace

std::span<const std::uint8_t> BitBuffer::Array() {
  const std::int64_t n = std::max<std::int64_t>(1, octetsFor(Limit));
  // The storage itself when it holds them all; a copy only for the zero
  // octet that stands for an empty storage.
  if (n <= size_) return {data_, static_cast<std::size_t>(n)};
  array_.assign(static_cast<std::size_t>(n), 0);
  const std::int64_t have = std::min(n, size_);
  if (have > 0) std::memcpy(array_.data(), data_, static_cast<std::size_t>(have));
  return array_;
}

void BitBuffer::alignSlow() {
  const int used = static_cast<int>(Position & 7);
  const std::int64_t from = Position;
  Position += 8 - used;
  if (verbose && reaper)
    reaper->Emit(TraceKind::PAD, "Padding", std::to_string(8 - used) + " bits", from + offset,
                 Position + offset);
}

Error BitBuffer::getBits(std::vector<bool>& dst) {
  for (std::size_t i = 0; i < dst.size(); ++i) {
    auto r = getBit();
    if (r.error) return r.error;
    dst[i] = r.value;
  }
  return {};
}

Error BitBuffer::putBits(const std::vector<bool>& src) {
  for (bool b : src)
    if (Error e = putBit(b)) return e;
  return {};
}

Result<std::uint8_t> BitBuffer::getByte(bool align) {
  if (align) this->align();
  if (Limit - Position < 8) return {0, bufferUnderflow()};
  const std::int64_t p = Position;
  Position += 8;
  return {static_cast<std::uint8_t>(gather(p, 8)), {}};
}

Error BitBuffer::putByte(std::uint8_t b, bool align) {
  if (align) this->align();
  auto r = nextBulkPutIndex(8);
  if (r.error) return r.error;
  std::uint8_t* d = data_ + (r.value >> 3);
  const int p = static_cast<int>(r.value & 7);
  if (p == 0) {
    *d = b;
  } else {
    // Replace the 8 target bits across two octets, keeping the others.
    d[0] = static_cast<std::uint8_t>((d[0] & SECOND_MASK[p]) | (b >> p));
    d[1] = static_cast<std::uint8_t>((d[1] & FIRST_MASK[p]) | (b << (8 - p)));
  }
  return {};
}

Error BitBuffer::getBytes(std::span<std::uint8_t> dst, bool align) {
  if (align) this->align();
  const auto want = static_cast<std::int64_t>(dst.size());
  const std::int64_t have = std::clamp<std::int64_t>((Limit - Position) / 8, 0, want);
  if (have) {
    if ((Position & 7) == 0) {
      std::memcpy(dst.data(), data_ + (Position >> 3), static_cast<std::size_t>(have));
    } else {
      // Each octet is the low bits of one stored octet and the high bits of
      // the next, which lies within the limit.
      const std::uint8_t* s = data_ + (Position >> 3);
      const int p = static_cast<int>(Position & 7);
      for (std::int64_t i = 0; i < have; ++i)
        dst[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((s[i] << p) | (s[i + 1] >> (8 - p)));
    }
    Position += 8 * have;
  }
  return have < want ? bufferUnderflow() : Error();
}

Error BitBuffer::putBytes(std::span<const std::uint8_t> src, bool align) {
  if (align) this->align();
  const auto bits = static_cast<std::int64_t>(src.size()) * 8;
  if (Capacity - Position < bits) {
    // A buffer that cannot grow takes the octets that fit.
    if (!AutoExpand) {
      for (std::uint8_t b : src)
        if (Error e = putByte(b, false)) return e;
      return {};
    }
    expandBuffer(Position + bits);
  }
  std::uint8_t* d = data_ + (Position >> 3);
  const int p = static_cast<int>(Position & 7);
  if (p == 0) {
    if (!src.empty()) std::memcpy(d, src.data(), src.size());
  } else {
    // Each octet replaces 8 bits across two octets, keeping the others.
    for (std::uint8_t b : src) {
      d[0] = static_cast<std::uint8_t>((d[0] & SECOND_MASK[p]) | (b >> p));
      d[1] = static_cast<std::uint8_t>((d[1] & FIRST_MASK[p]) | (b << (8 - p)));
      ++d;
    }
  }
  Position += bits;
  return {};
}

Error BitBuffer::putBitsSlow(std::uint64_t value, int n) {
  auto r = nextBulkPutIndex(n);
  if (r.error) return r.error;
  scatter(r.value, value, n);
  return {};
}

}  // namespace tessel
