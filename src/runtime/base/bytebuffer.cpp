#include "runtime/base/bytebuffer.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

namespace tessel {

Error bufferUnderflow() { return Error("Underflow of buffer", ErrorKind::Underflow); }
Error bufferOverflow() { return Error("Overflow of buffer", ErrorKind::Overflow); }
Error indexOutOfBound() { return Error("Index out of bound"); }

std::int64_t grownCapacity(std::int64_t capacity, std::int64_t increment, std::int64_t required) {
  std::int64_t grown;
  if (increment > 0) {
    if (__builtin_add_overflow(capacity, increment, &grown))
      grown = std::numeric_limits<std::int64_t>::max();
  } else {
    // Double; if that overflows, add half, a quarter, ... of the capacity.
    std::int64_t step = capacity;
    while (__builtin_add_overflow(capacity, step, &grown)) step /= 2;
  }
  return std::max(grown, required);
}

ByteBuffer::ByteBuffer(std::int64_t capacity, std::uint8_t rules)
    : encodingRules(rules), AutoExpand(true) {
  capacity = std::max<std::int64_t>(capacity, 0);
  owned_.assign(static_cast<std::size_t>(capacity), 0);
  data_ = owned_.data();
  size_ = capacity;
  Capacity = capacity;
}

ByteBuffer::ByteBuffer(std::uint8_t* octets, std::size_t size, std::uint8_t rules)
    : encodingRules(rules) {
  data_ = size ? octets : owned_.data();
  size_ = size ? static_cast<std::int64_t>(size) : 0;
  Limit = Capacity = size_;
}

ByteBuffer::ByteBuffer(std::vector<std::uint8_t> octets, std::uint8_t rules)
    : encodingRules(rules), owned_(std::move(octets)) {
  data_ = owned_.data();
  size_ = static_cast<std::int64_t>(owned_.size());
  Limit = Capacity = size_;
}

std::span<const std::uint8_t> ByteBuffer::Array() {
  const std::int64_t from = std::clamp<std::int64_t>(Position, 0, size_);
  const std::int64_t to = std::clamp<std::int64_t>(Limit, from, size_);
  return {data_ + from, static_cast<std::size_t>(to - from)};
}

void ByteBuffer::Clear() {
  Position = 0;
  Limit = Capacity;
  if (size_) std::memset(data_, 0, static_cast<std::size_t>(size_));
}

Result<std::int64_t> ByteBuffer::nextBulkGetIndex(std::int64_t n) {
  if (n < 0) return {-1, indexOutOfBound()};
  if (Limit - Position < n) return {-1, bufferUnderflow()};
  const std::int64_t i = Position;
  Position += n;
  return {i, {}};
}

Result<std::int64_t> ByteBuffer::nextBulkPutIndex(std::int64_t n) {
  if (n < 0) return {-1, indexOutOfBound()};
  if (Capacity - Position < n) {
    if (!AutoExpand) return {-1, bufferOverflow()};
    expandBuffer(Position + n);
  }
  const std::int64_t i = Position;
  Position += n;
  return {i, {}};
}

void ByteBuffer::expandBuffer(std::int64_t required) {
  const std::int64_t grown = grownCapacity(Capacity, Increment, required);
  if (wrapped()) {
    // Leave the caller's octets alone from now on.
    std::vector<std::uint8_t> fresh(static_cast<std::size_t>(grown), 0);
    std::memcpy(fresh.data(), data_, static_cast<std::size_t>(std::min(size_, grown)));
    owned_ = std::move(fresh);
  } else {
    owned_.resize(static_cast<std::size_t>(grown), 0);
  }
  data_ = owned_.data();
  size_ = grown;
  Capacity = grown;
}

std::int64_t ByteBuffer::reserveSequential(std::int64_t n) {
  const std::int64_t end = Position + n;
  if (AutoExpand) {
    // Where a one-by-one writer would first find itself out of room, and
    // what it would ask for there.
    std::int64_t at = Position;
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
  for (std::int64_t i = 0; i < fit; ++i) data_[Position + i] = src[n - 1 - i];
  Position += fit;
  return fit < n ? bufferOverflow() : Error();
}

void ByteBuffer::reverseBuffer() {
  const std::int64_t end = std::clamp<std::int64_t>(Position, 0, size_);
  std::reverse(data_, data_ + end);
}

Error ByteBuffer::checkBounds(std::int64_t off, std::int64_t len, std::int64_t size) {
  std::int64_t end;
  if (off < 0 || len < 0 || __builtin_add_overflow(off, len, &end) || size - end < 0)
    return indexOutOfBound();
  return {};
}

}  // namespace tessel
