// What the octet buffer and the bit buffer keep alike: the storage (owned, or
// octets of someone else's that it wraps until it grows), the position, limit
// and capacity in the buffer's unit (octets, or bits for the bit buffer), the
// growth, the verbose flag, the trace reaper and the offset of the buffer in
// a larger encoding.
//
// The index operations are inline: codecs call them once per field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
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

// The capacity that a buffer grows to from `capacity` (Increment > 0: by
// Increment; otherwise doubling, with the step halved while the sum would
// overflow), at least `required`. Shared by both buffer kinds.
std::int64_t grownCapacity(std::int64_t capacity, std::int64_t increment, std::int64_t required);

class BufferBase : public Buffer {
 public:
  BufferBase(const BufferBase&) = delete;
  BufferBase& operator=(const BufferBase&) = delete;

  // Buffer interface.
  std::uint8_t EncodingRules() const override { return encodingRules; }
  void Flip() override {
    Limit = Position;
    Position = 0;
  }
  // Position 0, Limit = Capacity, every octet of the storage zero.
  void Clear() override;
  std::int64_t Remaining() const override { return Limit - Position; }
  bool HasRemaining() const override { return Position < Limit; }
  std::int64_t AbsPosition() const override { return offset + Position; }
  void SetOffset(std::int64_t n) override { offset = n; }
  bool Verbose() const override { return verbose; }
  void SetVerbose(bool on) override { verbose = on; }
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

  // Index operations, in the buffer's unit: each returns the old Position
  // and advances it.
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
  // Inline where the n units fit; growing, and failing, out of line.
  Result<std::int64_t> nextBulkPutIndex(std::int64_t n) {
    if (n < 0 || Capacity - Position < n) [[unlikely]]
      return nextBulkPutIndexSlow(n);
    const std::int64_t i = Position;
    Position += n;
    return {i, {}};
  }

  Result<std::int64_t> nextBulkPutIndexSlow(std::int64_t n);
  // Grows the storage to Capacity + Increment units (or twice Capacity when
  // Increment <= 0), and at least to `required` units.
  void expandBuffer(std::int64_t required);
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
  // End of the writable region, in units; never more than the storage holds.
  std::int64_t Capacity = 0;
  bool AutoExpand = false;
  std::int64_t Increment = 0;
  bool verbose = false;
  mutable std::shared_ptr<TraceReaper> reaper;
  std::int64_t offset = 0;

 protected:
  // `bits`: the buffer's unit is a bit rather than an octet. Capacity (and
  // Limit over given octets) count the storage in that unit.
  // An empty, growable buffer of `capacity` zero octets (a negative capacity
  // counts as 0): Position 0, Limit 0, AutoExpand on.
  BufferBase(std::int64_t capacity, std::uint8_t rules, bool bits);
  // A buffer over `size` octets at `octets`, which it neither copies nor
  // owns: Position 0, Limit = Capacity = the octets, AutoExpand off.
  BufferBase(std::uint8_t* octets, std::size_t size, std::uint8_t rules, bool bits);
  // Like the wrapped buffer, but over octets that the buffer takes over.
  BufferBase(std::vector<std::uint8_t> octets, std::uint8_t rules, bool bits);

  std::uint8_t* data_ = nullptr;
  std::int64_t size_ = 0;  // octets

 private:
  std::vector<std::uint8_t> owned_;
  bool bits_;
  bool quiet_ = false;
};

}  // namespace tessel
