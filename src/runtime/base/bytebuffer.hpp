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
#include <memory>
#include <span>
#include <vector>

#include "tessel/buffer.hpp"
#include "tessel/error.hpp"
#include "tessel/trace.hpp"

namespace tessel {

// "Underflow of buffer", "Overflow of buffer" and "Index out of bound", shared
// by both buffer kinds. Only built on failure.
Error bufferUnderflow();
Error bufferOverflow();
Error indexOutOfBound();

class ByteBuffer final : public Buffer {
 public:
  // An empty, growable buffer of `capacity` zero octets (a negative capacity
  // counts as 0): Position 0, Limit 0, AutoExpand on.
  ByteBuffer(std::int64_t capacity, std::uint8_t rules);
  // A buffer over `size` octets at `octets`, which it neither copies nor
  // owns: Position 0, Limit = Capacity = size, AutoExpand off. The octets must
  // outlive the buffer; Clear and writes change them.
  ByteBuffer(std::uint8_t* octets, std::size_t size, std::uint8_t rules);
  // Like the wrapped buffer, but over octets that the buffer takes over.
  ByteBuffer(std::vector<std::uint8_t> octets, std::uint8_t rules);

  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;

  // Buffer interface.
  std::span<const std::uint8_t> Array() override;
  std::uint8_t EncodingRules() const override { return encodingRules; }
  void Flip() override {
    Limit = Position;
    Position = 0;
  }
  void Clear() override;
  std::int64_t Remaining() const override { return Limit - Position; }
  bool HasRemaining() const override { return Position < Limit; }
  std::int64_t AbsPosition() const override { return offset + Position; }
  void SetOffset(std::int64_t n) override { offset = n; }
  bool Verbose() const override { return verbose; }
  void SetVerbose(bool on) override { verbose = on; }
  bool Compact() const override { return compact; }
  void SetCompact(bool on) override { compact = on; }
  void SetTraceReaper(std::shared_ptr<TraceReaper> r) override {
    reaper = std::move(r);
    quiet_ = false;
  }
  // After a quiet call, the empty reaper it leaves is made when asked for.
  std::shared_ptr<TraceReaper> Reaper() const override {
    if (quiet_ && !reaper) reaper = std::make_shared<TraceReaper>();
    return reaper;
  }
  // A call that records nothing is over: it leaves an empty reaper, made only
  // if the host asks for it.
  void endQuietCall() {
    reaper.reset();
    quiet_ = true;
  }

  // Index operations: each returns the old Position and advances it.
  Result<std::int64_t> nextGetIndex() {
    if (Position < Limit) return {Position++, {}};
    return {-1, bufferUnderflow()};
  }
  Result<std::int64_t> nextBulkGetIndex(std::int64_t n);
  Result<std::int64_t> nextPutIndex() {
    if (Position >= Capacity) [[unlikely]] {
      if (!AutoExpand) return {-1, bufferOverflow()};
      expandBuffer(Position + 1);
    }
    return {Position++, {}};
  }
  Result<std::int64_t> nextBulkPutIndex(std::int64_t n);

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
  // Grows the storage to Capacity + Increment (or twice Capacity when
  // Increment <= 0), and at least to `required` octets.
  void expandBuffer(std::int64_t required);
  Result<std::int64_t> checkIndex(std::int64_t i) const {
    if (i >= 0 && i < Limit) return {i, {}};
    return {-1, indexOutOfBound()};
  }
  static Error checkBounds(std::int64_t off, std::int64_t len, std::int64_t size);

  // The storage, for codecs that read or patch octets in place after taking
  // an index with nextBulkGetIndex/nextBulkPutIndex.
  std::uint8_t* data() { return data_; }
  const std::uint8_t* data() const { return data_; }
  // Length of the storage in octets.
  std::int64_t storageSize() const { return size_; }
  // Whether the storage belongs to someone else (a wrapped buffer that has
  // not grown).
  bool wrapped() const { return data_ != owned_.data(); }

  const std::uint8_t encodingRules;
  std::int64_t Position = 0;
  std::int64_t Limit = 0;
  // End of the writable region; never more than storageSize().
  std::int64_t Capacity = 0;
  bool AutoExpand = false;
  std::int64_t Increment = 0;
  bool verbose = false;
  bool compact = false;
  mutable std::shared_ptr<TraceReaper> reaper;
  std::int64_t offset = 0;

 private:
  // Grows (or fails) so that n octets from Position fit, exactly as writing
  // them one by one would; returns how many of them fit.
  std::int64_t reserveSequential(std::int64_t n);

  std::vector<std::uint8_t> owned_;
  std::uint8_t* data_ = nullptr;
  std::int64_t size_ = 0;
  bool quiet_ = false;
};

// The capacity that a buffer grows to from `capacity` (Increment > 0: by
// Increment; otherwise doubling, with the step halved while the sum would
// overflow), at least `required`. Shared by both buffer kinds.
std::int64_t grownCapacity(std::int64_t capacity, std::int64_t increment, std::int64_t required);

}  // namespace tessel
