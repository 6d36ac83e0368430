/*
 * Moves runs of octets in and out of the storage kept by BufferBase. The writers ask
 * reserveSequential how many octets fit, copy that many, advance Position and only then report an
 * overflow; getBytes treats a short read the same way.
 */
#include "runtime/base/bytebuffer.hpp"

#include <algorithm>
#include <cstring>

namespace tessel {

std::span<const std::uint8_t> ByteBuffer::Array() {
  // Position and Limit are public and may be out of order, so both ends are clamped: Position 6
  // with Limit 4 gives an empty span, not a negative length.
  const std::int64_t from = std::clamp<std::int64_t>(Position, 0, size_);
  const std::int64_t to = std::clamp<std::int64_t>(Limit, from, size_);
  return {data_ + from, static_cast<std::size_t>(to - from)};
}

std::int64_t ByteBuffer::reserveSequential(std::int64_t n) {
  const std::int64_t end = Position + n;
  if (AutoExpand) {
    // Where a one-by-one writer would first find itself out of room, and
    // what it would ask for there.
    std::int64_t at = Position;
    // With Capacity 4, Position 3 and n 6, doubling asks for 5 and gets 8, then asks for 9 and
    // gets 16.
    while (Capacity < end) {
      at = std::max(at, Capacity);
      expandBuffer(at + 1);
    }
  }
  return std::clamp<std::int64_t>(Capacity - Position, 0, n);
}

Error ByteBuffer::getBytes(std::span<std::uint8_t> dst) {
  const auto want = static_cast<std::int64_t>(dst.size());
  const std::int64_t have = std::clamp<std::int64_t>(Limit - Position, 0, want);
  if (have) std::memcpy(dst.data(), data_ + Position, static_cast<std::size_t>(have));
  Position += have;
  return have < want ? bufferUnderflow() : Error();
}

Error ByteBuffer::putBytes(std::span<const std::uint8_t> src) {
  const auto want = static_cast<std::int64_t>(src.size());
  const std::int64_t fit = reserveSequential(want);
  if (fit) std::memcpy(data_ + Position, src.data(), static_cast<std::size_t>(fit));
  Position += fit;
  return fit < want ? bufferOverflow() : Error();
}

Error ByteBuffer::rputBytes(std::span<const std::uint8_t> src, std::int64_t n) {
  if (n < 0 || n > static_cast<std::int64_t>(src.size())) return indexOutOfBound();
  const std::int64_t fit = reserveSequential(n);
  // If only 2 of 3 octets fit, src[2] and src[1] are written and src[0] is left out.
  for (std::int64_t i = 0; i < fit; ++i) data_[Position + i] = src[n - 1 - i];
  Position += fit;
  return fit < n ? bufferOverflow() : Error();
}

void ByteBuffer::reverseBuffer() {
  const std::int64_t end = std::clamp<std::int64_t>(Position, 0, size_);
  std::reverse(data_, data_ + end);
}

}  // namespace tessel
