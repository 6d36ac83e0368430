// The bit buffer behind unaligned and aligned PER.
//
// Position, Limit and Capacity count bits. Bit k of the buffer is bit k mod 8
// of octet k / 8, counted from the most significant bit. Operations that take
// an `align` argument are called by the PER codec with the buffer's aligned
// flag, so the same codec code writes aligned PER when the flag is on and
// unaligned PER when it is off.
//
// Writing relies on every bit at and after the write position being zero in a
// buffer that was allocated or grown here: putBitsAsInt ORs its bits in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

#include "runtime/base/bitmasks.hpp"
#include "runtime/base/bufferbase.hpp"

namespace tessel {

// "number of bits must be between 0 and 64".
Error bitCountOutOfRange();

class BitBuffer final : public BufferBase {
 public:
  // The masks of bitmasks.hpp: bit i of an octet, counted from the most
  // significant bit, and its complement; the 8 - i low bits set, and its
  // complement (the i high bits set).
  static constexpr const auto& SET_MASK = tessel::SET_MASK;
  static constexpr const auto& CLEAR_MASK = tessel::CLEAR_MASK;
  static constexpr const auto& FIRST_MASK = tessel::FIRST_MASK;
  static constexpr const auto& SECOND_MASK = tessel::SECOND_MASK;

  // An empty, growable buffer of `capacity` zero octets (a negative capacity
  // counts as 0): Position 0, Limit 0, Capacity 8 x capacity bits.
  BitBuffer(std::int64_t capacity, std::uint8_t rules, bool aligned)
      : BufferBase(capacity, rules, true), aligned_(aligned) {}
  // A buffer over `size` octets at `octets`, neither copied nor owned:
  // Limit = Capacity = 8 x size bits, AutoExpand off. The octets must outlive
  // the buffer; Clear and writes change them.
  BitBuffer(std::uint8_t* octets, std::size_t size, std::uint8_t rules, bool aligned)
      : BufferBase(octets, size, rules, true), aligned_(aligned) {}
  // Like the wrapped buffer, but over octets that the buffer takes over.
  BitBuffer(std::vector<std::uint8_t> octets, std::uint8_t rules, bool aligned)
      : BufferBase(std::move(octets), rules, true), aligned_(aligned) {}

  // Buffer interface (the rest is BufferBase's).
  // The first max(1, ceil(Limit / 8)) octets of the storage, valid until the
  // buffer is next changed.
  std::span<const std::uint8_t> Array() override;

  // Whether this is aligned PER (code 4).
  bool Aligned() const { return aligned_; }

  Result<bool> getBit() {
    if (Position >= Limit) return {false, bufferUnderflow()};
    const std::int64_t i = Position++;
    return {(data_[i >> 3] & SET_MASK[i & 7]) != 0, {}};
  }
  Error putBit(bool b) {
    if (Position >= Capacity) [[unlikely]] {
      if (!AutoExpand) return bufferOverflow();
      expandBuffer(Position + 1);
    }
    const std::int64_t i = Position++;
    if (b)
      data_[i >> 3] |= SET_MASK[i & 7];
    else
      data_[i >> 3] &= CLEAR_MASK[i & 7];
    return {};
  }
  // Reads dst.size() bits; stops at the first bit that is not there.
  Error getBits(std::vector<bool>& dst);
  Error putBits(const std::vector<bool>& src);

  // Reads n bits (0..64) as an unsigned number, most significant bit first.
  // n = 0 reads nothing and does not align.
  Result<std::uint64_t> getBitsAsInt(int n, bool align) {
    if (n < 0 || n > 64) [[unlikely]]
      return {0, bitCountOutOfRange()};
    if (n == 0) return {0, {}};
    if (align) this->align();
    if (Limit - Position < n) return {0, bufferUnderflow()};
    const std::int64_t p = Position;
    Position += n;
    // Most fields lie within eight octets of the storage: one load.
    if (n <= 57 && (p >> 3) + 8 <= size_) return {(load64(p >> 3) << (p & 7)) >> (64 - n), {}};
    return {gather(p, n), {}};
  }
  // Writes the n (0..64) low-order bits of value, most significant first.
  Error putBitsAsInt(std::uint64_t value, int n, bool align) {
    if (n < 0 || n > 64) [[unlikely]]
      return bitCountOutOfRange();
    if (n == 0) return {};
    if (align) this->align();
    const std::int64_t p = Position;
    if (n <= 57 && Capacity - p >= n && (p >> 3) + 8 <= size_) {
      // One load and one store: the bits from p on are zero, so the field is
      // ORed in.
      if (n < 64) value &= (std::uint64_t{1} << n) - 1;
      store64(p >> 3, load64(p >> 3) | value << (64 - (p & 7) - n));
      Position = p + n;
      return {};
    }
    return putBitsSlow(value, n);
  }
  // The same for the quick coders, without an error value: false, with
  // nothing read or written, when the bits are not there, the field is wider
  // than 57 bits or lies near the end of the storage (the caller then takes
  // the way above). n is 0..57.
  bool tryGetBits(int n, std::uint64_t& out) {
    const std::int64_t p = Position;
    if (Limit - p < n || (p >> 3) + 8 > size_ || n > 57) return false;
    out = n ? (load64(p >> 3) << (p & 7)) >> (64 - n) : 0;
    Position = p + n;
    return true;
  }
  bool tryPutBits(std::uint64_t value, int n) {
    const std::int64_t p = Position;
    if (Capacity - p < n || (p >> 3) + 8 > size_ || n > 57) return false;
    if (n) store64(p >> 3, load64(p >> 3) | (value & ((std::uint64_t{1} << n) - 1)) << (64 - (p & 7) - n));
    Position = p + n;
    return true;
  }
  // putBitsAsInt where the storage must grow or the field is wide.
  Error putBitsSlow(std::uint64_t value, int n);

  // Replaces the n (1..64) bits from bit p, which lie within the storage,
  // by the low bits of value.
  void overwriteBits(std::int64_t p, std::uint64_t value, int n) {
    clearBits(p, p + n);
    scatter(p, value, n);
  }
  // Clears the bits from `from` up to `to`, which lie within the storage.
  void clearBits(std::int64_t from, std::int64_t to) {
    for (; from < to && (from & 7); ++from) data_[from >> 3] &= CLEAR_MASK[from & 7];
    for (; from + 8 <= to; from += 8) data_[from >> 3] = 0;
    for (; from < to; ++from) data_[from >> 3] &= CLEAR_MASK[from & 7];
  }

  // One octet, at any bit position, or at the next octet boundary with align.
  Result<std::uint8_t> getByte(bool align);
  Error putByte(std::uint8_t b, bool align);
  // A run of octets; with align, one alignment first (also for an empty run).
  // Both stop at the first octet that does not fit.
  Error getBytes(std::span<std::uint8_t> dst, bool align);
  Error putBytes(std::span<const std::uint8_t> src, bool align);

  // Moves Position to the next octet boundary (the skipped bits are neither
  // written nor checked), reporting a PAD event in verbose mode.
  void align() {
    if (Position & 7) alignSlow();
  }
  // align for a position within an octet: the padding, traced when verbose.
  void alignSlow();
 private:
  // Eight octets of the storage from octet i as a big-endian number.
  std::uint64_t load64(std::int64_t i) const {
    std::uint64_t w;
    std::memcpy(&w, data_ + i, 8);
    return __builtin_bswap64(w);
  }
  void store64(std::int64_t i, std::uint64_t w) {
    w = __builtin_bswap64(w);
    std::memcpy(data_ + i, &w, 8);
  }
  // The n (1..64) bits from bit p, which lie within the storage.
  std::uint64_t gather(std::int64_t p, int n) const {
    const std::uint8_t* d = data_ + (p >> 3);
    const int off = static_cast<int>(p & 7);
    const int first = 8 - off;  // bits of the field in the first octet, if it is long enough
    if (n <= first) return (static_cast<std::uint64_t>(*d & FIRST_MASK[off])) >> (first - n);
    std::uint64_t v = *d++ & FIRST_MASK[off];
    int left = n - first;
    for (; left >= 8; left -= 8) v = (v << 8) | *d++;
    if (left) v = (v << left) | (*d >> (8 - left));
    return v;
  }
  // ORs the n (1..64) low bits of value into the storage from bit p.
  void scatter(std::int64_t p, std::uint64_t value, int n) {
    if (n < 64) value &= (std::uint64_t{1} << n) - 1;
    std::uint8_t* d = data_ + (p >> 3);
    const int room = 8 - static_cast<int>(p & 7);
    if (n <= room) {
      *d |= static_cast<std::uint8_t>(value << (room - n));
      return;
    }
    int left = n - room;
    *d++ |= static_cast<std::uint8_t>(value >> left);
    while (left >= 8) {
      left -= 8;
      *d++ |= static_cast<std::uint8_t>(value >> left);
    }
    if (left) *d |= static_cast<std::uint8_t>(value << (8 - left));
  }

  bool aligned_ = false;
  std::vector<std::uint8_t> array_;  // what Array last returned
};

}  // namespace tessel
