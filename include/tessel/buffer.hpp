// Buffers: where an encoding is written and read. The library implements them;
// a host reaches them through this interface only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "tessel/trace.hpp"

namespace tessel {

// The one-octet codes of the encoding rules. They are single values, not flags.
enum Rules : std::uint8_t {
  BER = 0,
  CER = 1,
  DER = 2,
  UPER = 3,  // unaligned PER
  APER = 4,  // aligned PER
  OER = 8,
  XER = 16,
  JER = 32,
  AVN = 64,  // ASN.1 value notation
};

// Whether code names encoding rules.
inline bool IsRulesCode(std::uint8_t code) {
  switch (code) {
    case BER: case CER: case DER: case UPER: case APER: case OER: case XER: case JER: case AVN:
      return true;
    default:
      return false;
  }
}

class Buffer {
 public:
  virtual ~Buffer() = default;

  // The readable octets. For an octet buffer a view of the octets from the
  // position up to the limit; for a bit buffer the first max(1, ceil(limit/8))
  // octets. The view is valid until the buffer is next changed.
  virtual std::span<const std::uint8_t> Array() = 0;
  virtual std::uint8_t EncodingRules() const = 0;
  // Turns a buffer that was written into one that can be read.
  virtual void Flip() = 0;

  // Position 0, limit = capacity, every octet of the storage zero.
  virtual void Clear() = 0;
  virtual std::int64_t Remaining() const = 0;
  virtual bool HasRemaining() const = 0;
  // Position plus offset, in the buffer's unit (octets, or bits for PER).
  virtual std::int64_t AbsPosition() const = 0;
  virtual void SetOffset(std::int64_t n) = 0;
  virtual bool Verbose() const = 0;
  virtual void SetVerbose(bool on) = 0;
  virtual void SetTraceReaper(std::shared_ptr<TraceReaper> reaper) = 0;
  // The reaper of the last call on this buffer (null before the first).
  virtual std::shared_ptr<TraceReaper> Reaper() const = 0;
  // Text rules (JER): whether values are written without any white space
  // instead of indented, one member a line. Off by default; buffers of the
  // other rules ignore it.
  virtual bool Compact() const { return false; }
  virtual void SetCompact(bool) {}
};

}  // namespace tessel
