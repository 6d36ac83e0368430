// The octet buffer behind BER, CER, DER, OER, XER, JER and AVN.
//
// One object serves for writing (an encoding is produced into it) and for
// reading (an encoding is consumed from it); Flip switches from the first use
// to the second. An allocated buffer owns its storage and grows on demand; a
// wrapped buffer reads (and, within its length, writes) octets that belong to
// someone else, without copying them.
//
// The single-octet operations are inline: codecs call them once per octet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "runtime/base/bufferbase.hpp"

namespace tessel {

class ByteBuffer final : public BufferBase {
 public:
  // An empty, growable buffer of `capacity` zero octets (a negative capacity
  // counts as 0): Position 0, Limit 0, AutoExpand on.
  ByteBuffer(std::int64_t capacity, std::uint8_t rules) : BufferBase(capacity, rules, false) {}
  // A buffer over `size` octets at `octets`, which it neither copies nor
  // owns: Position 0, Limit = Capacity = size, AutoExpand off. The octets must
  // outlive the buffer; Clear and writes change them.
  ByteBuffer(std::uint8_t* octets, std::size_t size, std::uint8_t rules) : BufferBase(octets, size, rules, false) {}
  // Like the wrapped buffer, but over octets that the buffer takes over.
  ByteBuffer(std::vector<std::uint8_t> octets, std::uint8_t rules) : BufferBase(std::move(octets), rules, false) {}

  // Buffer interface (the rest is BufferBase's).
  std::span<const std::uint8_t> Array() override;
  bool Compact() const override { return compact; }
  void SetCompact(bool on) override { compact = on; }

  Result<std::uint8_t> getByte() {
    if (Position < Limit) return {data_[Position++], {}};
    return {0, bufferUnderflow()};
  }
  Error putByte(std::uint8_t b) {
    if (Position >= Capacity) [[unlikely]] {
      if (!AutoExpand) return bufferOverflow();
      expandBuffer(Position + 1);
    }
    data_[Position++] = b;
    return {};
  }
  // Fills dst; on underflow the octets that were there are consumed and stored.
  Error getBytes(std::span<std::uint8_t> dst);
  // Writes src in order, growing as needed; on overflow the octets that fit
  // are written.
  Error putBytes(std::span<const std::uint8_t> src);
  // Writes src[n-1] first and src[0] last (BER writes backward).
  Error rputBytes(std::span<const std::uint8_t> src, std::int64_t n);
  // Reverses the octets 0 .. Position-1 in place.
  void reverseBuffer();
  Result<std::int64_t> checkIndex(std::int64_t i) const {
    if (i >= 0 && i < Limit) return {i, {}};
    return {-1, indexOutOfBound()};
  }

  bool compact = false;

 private:
  // Grows (or fails) so that n octets from Position fit, exactly as writing
  // them one by one would; returns how many of them fit.
  std::int64_t reserveSequential(std::int64_t n);
};

}  // namespace tessel
