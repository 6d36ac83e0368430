/*
 * Implements the out-of-line half of the buffer base: construction, clearing, bulk index
 * reservation and growth. The index calls check the room, return the old Position and advance it,
 * so a caller takes the index first and then touches data_ at that place. A put without room goes
 * through expandBuffer, which may move the storage, so a pointer taken from data() before a put
 * has to be fetched again afterwards.
 */
#include "runtime/base/bufferbase.hpp"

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
    // Saturates on overflow, since a wrapped sum would be a negative capacity.
    if (__builtin_add_overflow(capacity, increment, &grown))
      grown = std::numeric_limits<std::int64_t>::max();
  } else {
    // Double; if that overflows, add half, a quarter, ... of the capacity.
    std::int64_t step = capacity;
    while (__builtin_add_overflow(capacity, step, &grown)) step /= 2;
  }
  // required wins where the step falls short: capacity 0 doubles to 0, so a put of 5 units gives
  // 5, while capacity 8 with required 9 gives 16.
  return std::max(grown, required);
}

namespace {
// Rounds up without first adding 7, which could overflow near the largest value: 8 bits give 1
// octet, 9 bits give 2.
std::int64_t octetsFor(std::int64_t bits) { return bits <= 0 ? 0 : (bits - 1) / 8 + 1; }
}  // namespace

BufferBase::BufferBase(std::int64_t capacity, std::uint8_t rules, bool bits)
    : encodingRules(rules), AutoExpand(true), bits_(bits) {
  capacity = std::max<std::int64_t>(capacity, 0);
  owned_.assign(static_cast<std::size_t>(capacity), 0);
  data_ = owned_.data();
  size_ = capacity;
  Capacity = bits ? 8 * capacity : capacity;
}

BufferBase::BufferBase(std::uint8_t* octets, std::size_t size, std::uint8_t rules, bool bits)
    : encodingRules(rules), bits_(bits) {
  // A zero size takes the pointer of the empty owned_, so wrapped() is false for such a buffer.
  data_ = size ? octets : owned_.data();
  size_ = static_cast<std::int64_t>(size);
  Limit = Capacity = bits ? 8 * size_ : size_;
}

BufferBase::BufferBase(std::vector<std::uint8_t> octets, std::uint8_t rules, bool bits)
    : encodingRules(rules), owned_(std::move(octets)), bits_(bits) {
  data_ = owned_.data();
  size_ = static_cast<std::int64_t>(owned_.size());
  Limit = Capacity = bits ? 8 * size_ : size_;
}

void BufferBase::Clear() {
  Position = 0;
  Limit = Capacity;
  // An empty storage may have a null pointer, which memset must not get even for length 0.
  if (size_) std::memset(data_, 0, static_cast<std::size_t>(size_));
}

Result<std::int64_t> BufferBase::nextBulkGetIndex(std::int64_t n) {
  if (n < 0) return {-1, indexOutOfBound()};
  // Compares a difference, since Position + n could overflow for a huge n.
  if (Limit - Position < n) return {-1, bufferUnderflow()};
  const std::int64_t i = Position;
  Position += n;
  return {i, {}};
}

Result<std::int64_t> BufferBase::nextBulkPutIndexSlow(std::int64_t n) {
  if (n < 0) return {-1, indexOutOfBound()};
  if (Capacity - Position < n) {
    if (!AutoExpand) return {-1, bufferOverflow()};
    expandBuffer(Position + n);
  }
  const std::int64_t i = Position;
  Position += n;
  return {i, {}};
}

void BufferBase::expandBuffer(std::int64_t required) {
  const std::int64_t grown = grownCapacity(Capacity, Increment, required);
  // An octet buffer's storage is as long as its capacity; a bit buffer's
  // holds its capacity in whole octets and never gets shorter.
  const std::int64_t octets = bits_ ? std::max(octetsFor(grown), size_) : grown;
  if (wrapped()) {
    // Leave the caller's octets alone from now on.
    std::vector<std::uint8_t> fresh(static_cast<std::size_t>(octets), 0);
    const std::int64_t keep = std::min(size_, octets);
    if (keep) std::memcpy(fresh.data(), data_, static_cast<std::size_t>(keep));
    owned_ = std::move(fresh);
  } else {
    owned_.resize(static_cast<std::size_t>(octets), 0);
  }
  // Either branch may have moved the storage; taking the pointer of owned_ also makes wrapped()
  // false from here on.
  data_ = owned_.data();
  size_ = octets;
  Capacity = grown;
}

Error BufferBase::checkBounds(std::int64_t off, std::int64_t len, std::int64_t size) {
  std::int64_t end;
  // The sum is checked for overflow before end is used. A range may end exactly at size: off 6 and
  // len 2 pass for size 8.
  if (off < 0 || len < 0 || __builtin_add_overflow(off, len, &end) || size - end < 0)
    return indexOutOfBound();
  return {};
}

}  // namespace tessel
