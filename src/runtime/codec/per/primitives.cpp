// The building blocks of PER: whole numbers of every kind (machine and
// arbitrary precision), length determinants, fragmented octet runs, the
// extension bit and bit-string contents.
#include <algorithm>
#include <limits>

#include "runtime/base/format.hpp"
#include "runtime/codec/per/per_codec.hpp"

namespace tessel {

namespace {


// Octets of o in minimal big-endian form, at least 1.
int octetsOf(std::uint64_t o) {
  // The bound n < 8 comes first so that the shift never reaches 64, which C++ leaves undefined.
  // Zero still counts as one octet; 256 leaves 1 after a shift by 8 and 0 after a shift by 16, so
  // it takes 2.
  int n = 1;
  while (n < 8 && (o >> (8 * n)) != 0) ++n;
  return n;
}

// The octets of v's shortest two's-complement form (at least one).
int signedOctetsOf(std::int64_t v) {
  const auto u = static_cast<std::uint64_t>(v);
  // Dividing by 8 and adding 1 keeps room for the sign bit: 127 has 7 bits and takes 1 octet, 128
  // has 8 bits and takes 2. A negative v is measured by its complement, so -128 counts as 127 and
  // fits in 1.
  return static_cast<int>(bitLength(v < 0 ? ~u : u) / 8 + 1);
}

// The magnitude of a non-negative x as exactly `width` big-endian octets
// (the low-order octets when x is wider).
OctetString magnitude(const BigInt& x, std::size_t width) {
  OctetString out(width, 0);
  if (sgn(x) == 0 || width == 0) return out;
  std::size_t count = 0;
  // In base 2 mpz_sizeinbase gives the exact bit count, so rounding up to octets gives mpz_export
  // just the room it fills.
  const std::size_t size = (mpz_sizeinbase(x.get_mpz_t(), 2) + 7) / 8;
  OctetString full(size, 0);
  mpz_export(full.data(), &count, 1, 1, 1, 0, x.get_mpz_t());
  // count may be below size only for zero, handled above.
  const std::size_t n = std::min(count, width);
  // The low-order n octets are set against the right end of out, and the zeros before them stay as
  // padding: 0x0102 becomes 00 00 01 02 at width 4 and 02 at width 1.
  std::copy(full.end() - static_cast<std::ptrdiff_t>(n), full.begin() + static_cast<std::ptrdiff_t>(count),
            out.end() - static_cast<std::ptrdiff_t>(n));
  return out;
}

Error fragmentMultiplierError() {
  return Error("fragmented length f*16 K, where f must equals 1, 2, 3 or 4");
}

}  // namespace

// ---------------------------------------------------------------------------
// Constrained whole numbers

Error PerCodec::encodeIntegerWithBoundsSlow(std::int64_t v, std::int64_t lb, const RangeInfo& r) {
  // The subtraction is done unsigned because v - lb can overflow a signed number: from the lowest
  // int64 to the highest the offset is 2^64 - 1, which still fits here.
  const std::uint64_t o = static_cast<std::uint64_t>(v) - static_cast<std::uint64_t>(lb);
  if (!aligned() || r.order == 0) {
    // A range wider than 64 bits: the high bits of a machine offset are zero.
    for (std::uint32_t pad = r.numBits > 64 ? r.numBits - 64 : 0; pad > 0;) {
      // One write carries at most 64 bits, so the zero padding goes out in pieces. With numBits
      // 70, 6 zero bits are written here and the 64-bit offset follows.
      const int k = static_cast<int>(std::min<std::uint32_t>(pad, 64));
      if (Error e = buffer.putBitsAsInt(0, k, false)) return e;
      pad -= static_cast<std::uint32_t>(k);
    }
    return buffer.putBitsAsInt(o, static_cast<int>(std::min<std::uint32_t>(r.numBits, 64)), false);
  }
  // The aligned forms: one octet, two octets, or a length field followed by as many octets as the
  // offset needs.
  switch (r.order) {
    case 1: return buffer.putBitsAsInt(o, 8, true);
    case 2: return buffer.putBitsAsInt(o, 16, true);
    default: {
      const int len = octetsOf(o);
      // The field holds len - 1, so it needs the bits of numOcts - 1. With numOcts 4 that is 2
      // bits; an offset of 70000 takes 3 octets, so 2 is written in 2 bits, then the 24-bit offset
      // after alignment.
      const int lenBits = static_cast<int>(bitLength(r.numOcts > 0 ? r.numOcts - 1u : 0u));
      if (Error e = buffer.putBitsAsInt(static_cast<std::uint64_t>(len - 1), lenBits, false)) return e;
      return buffer.putBitsAsInt(o, 8 * len, true);
    }
  }
}

Result<std::int64_t> PerCodec::decodeIntegerWithBoundsSlow(std::int64_t lb, const RangeInfo& r) {
  std::uint64_t o = 0;
  if (!aligned() || r.order == 0) {
    // Bits above the 64th can only shift out of a machine number.
    for (std::uint32_t pad = r.numBits > 64 ? r.numBits - 64 : 0; pad > 0;) {
      const int k = static_cast<int>(std::min<std::uint32_t>(pad, 64));
      auto skipped = buffer.getBitsAsInt(k, false);
      if (skipped.error) return {0, skipped.error};
      pad -= static_cast<std::uint32_t>(k);
    }
    auto b = buffer.getBitsAsInt(static_cast<int>(std::min<std::uint32_t>(r.numBits, 64)), false);
    if (b.error) return {0, b.error};
    o = b.value;
  } else if (r.order == 1 || r.order == 2) {
    auto b = buffer.getBitsAsInt(r.order == 1 ? 8 : 16, true);
    if (b.error) return {0, b.error};
    o = b.value;
  } else {
    const int lenBits = static_cast<int>(bitLength(r.numOcts > 0 ? r.numOcts - 1u : 0u));
    auto l = buffer.getBitsAsInt(lenBits, false);
    if (l.error) return {0, l.error};
    // The encoder wrote the length less one, so a length field of zero bits or value 0 still means
    // one octet.
    std::uint64_t len = l.value + 1;
    // Alignment comes once, before the skipping loop, since the reads after it ask for none.
    buffer.align();
    // Octets above the eighth shift out of a machine number.
    for (; len > 8; --len) {
      auto skipped = buffer.getBitsAsInt(8, false);
      if (skipped.error) return {0, skipped.error};
    }
    auto b = buffer.getBitsAsInt(static_cast<int>(8 * len), false);
    if (b.error) return {0, b.error};
    o = b.value;
  }
  // Adding unsigned wraps around just as the encoder's subtraction did, so the original number
  // comes back even where the offset exceeds the signed range.
  return {static_cast<std::int64_t>(static_cast<std::uint64_t>(lb) + o), {}};
}

Error PerCodec::_encodeBigIntegerWithBounds(const BigInt& v, const BigInt& lb, const RangeInfo& r) {
  const BigInt o = v - lb;
  if (!aligned() || r.order == 0) {
    // A range of one value has no bits to write. Going on would make width 0, and then width - 1
    // would wrap and m[0] would not exist.
    if (r.numBits == 0) return {};
    const std::size_t width = (r.numBits + 7) / 8;
    const OctetString m = magnitude(o, width);
    // The first octet carries the bits left over from whole octets: with numBits 12, width is 2
    // and 4 bits go out first, then one full octet. With a multiple of 8 the first octet is
    // written whole.
    const int firstBits = static_cast<int>(r.numBits - 8 * (width - 1));
    if (Error e = buffer.putBitsAsInt(m[0] & ((1u << firstBits) - 1), firstBits, false)) return e;
    return buffer.putBytes(std::span<const std::uint8_t>(m).subspan(1), false);
  }
  switch (r.order) {
    case 1: return buffer.putBitsAsInt(magnitude(o, 1)[0], 8, true);
    case 2: {
      const OctetString m = magnitude(o, 2);
      return buffer.putBitsAsInt(static_cast<std::uint64_t>(m[0]) << 8 | m[1], 16, true);
    }
    default: {
      const std::size_t len = numOfOctsOfBigint(o);
      const int lenBits = static_cast<int>(bitLength(r.numOcts > 0 ? r.numOcts - 1u : 0u));
      if (Error e = buffer.putBitsAsInt(len - 1, lenBits, false)) return e;
      return buffer.putBytes(magnitude(o, len), true);
    }
  }
}

Result<BigInt> PerCodec::_decodeBigIntegerWithBounds(const BigInt& lb, const RangeInfo& r) {
  if (!aligned() || r.order == 0) {
    if (r.numBits == 0) return {lb, {}};
    const std::size_t width = (r.numBits + 7) / 8;
    // The width comes from the type's range and not from the input, so the input is checked before
    // the buffer is allocated.
    if (static_cast<std::int64_t>(r.numBits) > buffer.Remaining()) return {BigInt(), bufferUnderflow()};
    OctetString m(width, 0);
    const int firstBits = static_cast<int>(r.numBits - 8 * (width - 1));
    auto first = buffer.getBitsAsInt(firstBits, false);
    if (first.error) return {BigInt(), first.error};
    m[0] = static_cast<std::uint8_t>(first.value);
    if (Error e = buffer.getBytes(std::span<std::uint8_t>(m).subspan(1), false)) return {BigInt(), e};
    return {lb + ubytes2bigint(m.data(), m.size()), {}};
  }
  if (r.order == 1 || r.order == 2) {
    auto b = buffer.getBitsAsInt(r.order == 1 ? 8 : 16, true);
    if (b.error) return {BigInt(), b.error};
    return {lb + bigFromUint64(b.value), {}};
  }
  const int lenBits = static_cast<int>(bitLength(r.numOcts > 0 ? r.numOcts - 1u : 0u));
  auto l = buffer.getBitsAsInt(lenBits, false);
  if (l.error) return {BigInt(), l.error};
  const std::uint64_t len = l.value + 1;
  buffer.align();
  // The length is read from the input, so it is checked before m is allocated with that size. The
  // check follows align() so that padding is already behind the read position.
  if (!inputHolds(len)) return {BigInt(), bufferUnderflow()};
  OctetString m(len, 0);
  if (Error e = buffer.getBytes(m, false)) return {BigInt(), e};
  return {lb + ubytes2bigint(m.data(), m.size()), {}};
}

// ---------------------------------------------------------------------------
// Semi-constrained whole numbers

Error PerCodec::_encodeIntegerWithLowerBound(std::int64_t v, std::int64_t lb) {
  const std::uint64_t o = static_cast<std::uint64_t>(v) - static_cast<std::uint64_t>(lb);
  // The offset needs no upper bound because its octet count goes in front. With v = 300 and lb = 0
  // the length is 2 and the octets are 01 2C.
  const int len = octetsOf(o);
  if (Error e = encodeLength(static_cast<std::uint64_t>(len))) return e;
  return buffer.putBitsAsInt(o, 8 * len, aligned());
}

Result<std::int64_t> PerCodec::_decodeIntegerWithLowerBound(std::int64_t lb) {
  auto l = decodeLength();
  if (l.error) return {0, l.error};
  // More than 8 octets would not fit the 64-bit offset. A fragment's length is at least 16K, so
  // fragmented numbers are turned away here too.
  if (l.value > 8)
    return {0, errorf("the length of integer exceed 8 octets (%d): lengths above 8 octets are not supported",
                      l.value)};
  auto b = buffer.getBitsAsInt(static_cast<int>(8 * l.value), aligned());
  if (b.error) return {0, b.error};
  return {static_cast<std::int64_t>(static_cast<std::uint64_t>(lb) + b.value), {}};
}

Error PerCodec::_encodeBigIntegerWithLowerBound(const BigInt& v, const BigInt& lb) {
  const BigInt o = v - lb;
  // The offset goes through the octet-run writer, which splits large numbers into fragments.
  // Passing false leaves out the start and end calls around each piece.
  return encodeOctetRun(magnitude(o, numOfOctsOfBigint(o)), false);
}

Result<BigInt> PerCodec::_decodeBigIntegerWithLowerBound(const BigInt& lb) {
  auto run = decodeOctetRun(false);
  if (run.error) return {BigInt(), run.error};
  return {lb + ubytes2bigint(run.value.data(), run.value.size()), {}};
}

// ---------------------------------------------------------------------------
// Unconstrained whole numbers

Error PerCodec::_encodeIntegerWithoutBounds(std::int64_t v) {
  // The low 8 * n bits of v are its shortest two's-complement form: -129 takes 2 octets and goes
  // out as FF 7F.
  const int n = signedOctetsOf(v);
  if (Error e = encodeLength(static_cast<std::uint64_t>(n))) return e;
  return buffer.putBitsAsInt(static_cast<std::uint64_t>(v), 8 * n, aligned());
}

Result<std::int64_t> PerCodec::_decodeIntegerWithoutBounds() {
  auto l = decodeLength();
  if (l.error) return {0, l.error};
  const std::uint64_t len = l.value;
  // A number without octets is read as 0; the arbitrary-precision decoder does the same for an
  // empty run.
  if (len == 0) return {0, {}};
  if (len > 9) return {0, Error("the length of long exceed 8")};
  auto first = buffer.getBitsAsInt(8, aligned());
  if (first.error) return {0, first.error};
  // Sign-extend the first octet, then shift the others in; of a 9-octet
  // number only the last eight octets remain.
  std::uint64_t v = static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int8_t>(first.value)));
  if (len > 1) {
    const int restBits = static_cast<int>(8 * (len - 1));
    auto rest = buffer.getBitsAsInt(restBits, false);
    if (rest.error) return {0, rest.error};
    // With 9 octets restBits is 64, and shifting v by 64 would be undefined, so the rest is taken
    // alone. Otherwise FF 7F starts as all ones, moves up by 8 and takes in 7F, giving -129.
    v = restBits == 64 ? rest.value : (v << restBits) | rest.value;
  }
  return {static_cast<std::int64_t>(v), {}};
}

Error PerCodec::_encodeBigIntegerWithoutBounds(const BigInt& v) {
  return encodeOctetRun(bigint2bytes(v), false);
}

Result<BigInt> PerCodec::_decodeBigIntegerWithoutBounds() {
  auto run = decodeOctetRun(false);
  if (run.error) return {BigInt(), run.error};
  if (run.value.empty()) return {BigInt(), {}};
  return {bytes2bigint(run.value), {}};
}

// ---------------------------------------------------------------------------
// Normally small non-negative whole numbers

Error PerCodec::encodeSmallNonNegative(std::uint64_t n) {
  // Seven bits hold a leading 0 and the six-bit number in one write, so 5 goes out as 0000101.
  // From 64 on, a 1 bit is followed by a length and octets: 64 gives 1, then 01 40.
  if (n <= 63) return buffer.putBitsAsInt(n, 7, false);
  if (Error e = buffer.putBit(true)) return e;
  return _encodeIntegerWithLowerBound(static_cast<std::int64_t>(n), 0);
}

Result<std::uint64_t> PerCodec::decodeSmallNonNegative() {
  auto big = buffer.getBit();
  if (big.error) return {0, big.error};
  if (!big.value) {
    auto b = buffer.getBitsAsInt(6, false);
    return {b.value, b.error};
  }
  auto v = _decodeIntegerWithLowerBound(0);
  // The cast undoes the one made by the encoder, so values above the signed range keep their bits
  // on the way through.
  return {static_cast<std::uint64_t>(v.value), v.error};
}

// ---------------------------------------------------------------------------
// Length determinants and fragments

Error PerCodec::encodeLength(std::uint64_t n) {
  // The multiplier of a fragment is n / 16384 and may be at most 4. The test stands before
  // traceBegin, so this return leaves no trace entry open.
  if (n >= k16K && (n >> 14) > 4) return fragmentMultiplierError();
  tracer.traceBegin(TraceKind::LENGTH_DET, "Length", "", buffer.AbsPosition());
  Error err;
  // The leading bits choose the form: 0 for one octet, 10 for two, 11 for a fragment. Thus 200
  // becomes 80 C8 and 32768 becomes C2. The last form writes only the multiplier, so callers must
  // pass an exact multiple of 16K, as getMaxFragmentSize gives them.
  if (n <= 127)
    err = buffer.putBitsAsInt(n, 8, aligned());
  else if (n < k16K)
    err = buffer.putBitsAsInt(0x8000 | n, 16, aligned());
  else
    err = buffer.putBitsAsInt(0xC0 | (n >> 14), 8, aligned());
  // The error is held in err until here so that the trace entry is closed on failure too.
  tracer.traceEnd(buffer.AbsPosition());
  return err;
}

Result<std::uint64_t> PerCodec::decodeLengthSlow() {
  tracer.traceBegin(TraceKind::LENGTH_DET, "Length", "", buffer.AbsPosition());
  Result<std::uint64_t> out;
  auto b = buffer.getBitsAsInt(8, aligned());
  if (b.error) {
    out.error = b.error;
  } else if ((b.value & 0x80) == 0) {
    out.value = b.value;
  } else if ((b.value & 0x40) == 0) {
    auto low = buffer.getBitsAsInt(8, false);
    out.error = low.error;
    // The low six bits of the first octet are the high part: 80 C8 gives 200. This form ends at
    // 16383, so callers can take any result of 16K or more as a fragment with another length to
    // follow.
    out.value = (b.value & 0x3F) << 8 | low.value;
  } else {
    const std::uint64_t m = b.value & 0x3F;
    if (m == 0 || m > 4)
      out.error = fragmentMultiplierError();
    else
      out.value = m * k16K;
  }
  tracer.traceEnd(buffer.AbsPosition());
  // The two-octet branch sets a value even when its second read fails, so it is cleared here.
  if (out.error) out.value = 0;
  return out;
}

std::uint64_t PerCodec::getMaxFragmentSize(std::uint64_t n) {
  // Picks the largest piece that can go out next: 100000 is split into 65536, then 32768, then a
  // last piece of 1696.
  if (n >= 65536) return 65536;
  if (n >= 49152) return 49152;
  if (n >= 32768) return 32768;
  if (n >= k16K) return k16K;
  return n;
}

Error PerCodec::encodeOctets(std::span<const std::uint8_t> octets) {
  return encodeOctetRun(octets, true);
}

Result<OctetString> PerCodec::decodeOctets() { return decodeOctetRun(true); }

Error PerCodec::encodeOctetRun(std::span<const std::uint8_t> octets, bool brackets) {
  std::size_t done = 0;
  for (;;) {
    const std::uint64_t left = octets.size() - done;
    const std::uint64_t k = getMaxFragmentSize(left);
    const bool fragment = k >= k16K;
    if (Error e = encodeLength(k)) return e;
    if (brackets) fragment ? startFragment() : startContent();
    if (Error e = buffer.putBytes(octets.subspan(done, k), aligned())) return e;
    if (brackets) fragment ? endFragment() : endContent();
    done += k;
    // Only a piece below 16K ends the run, so a run of exactly 65536 octets is followed by a
    // length of 0. An empty run is that single length of 0.
    if (!fragment) return {};
  }
}

Result<OctetString> PerCodec::decodeOctetRun(bool brackets) {
  OctetString out;
  auto l = decodeLength();
  if (l.error) return {OctetString(), l.error};
  if (Error e = decodeOctetRunFrom(l.value, brackets, out)) return {OctetString(), e};
  return {std::move(out), {}};
}

Result<std::span<const std::uint8_t>> PerCodec::decodeOctetRunView(std::span<std::uint8_t> room, OctetString& spill,
                                                                   bool brackets) {
  auto l = decodeLength();
  if (l.error) return {{}, l.error};
  const std::uint64_t k = l.value;
  // A piece that fits room is read there without touching spill. A fragment goes to spill even if
  // it would fit, because more pieces follow. The result points into room or spill, so it lasts
  // only as long as that storage is unchanged; spill should start empty, since octets are appended
  // and the view covers all of it.
  if (k > room.size() || k >= k16K) {
    if (Error e = decodeOctetRunFrom(k, brackets, spill)) return {{}, e};
    return {spill, {}};
  }
  if (!inputHolds(k)) return {{}, bufferUnderflow()};
  const std::span<std::uint8_t> octets = room.first(static_cast<std::size_t>(k));
  if (Error e = readRunPiece(octets, false, brackets)) return {{}, e};
  return {octets, {}};
}

Error PerCodec::decodeOctetRunFrom(std::uint64_t k, bool brackets, OctetString& out) {
  for (;;) {
    const bool fragment = k >= k16K;
    // Never grow beyond what the input can still hold.
    if (!inputHolds(k)) return bufferUnderflow();
    // Each piece is appended after what out already holds, and the span is taken after the resize,
    // which may move the storage.
    const std::size_t at = out.size();
    out.resize(at + k);
    if (Error e = readRunPiece(std::span<std::uint8_t>(out).subspan(at), fragment, brackets)) return e;
    if (!fragment) return {};
    auto l = decodeLength();
    if (l.error) return l.error;
    k = l.value;
  }
}

// ---------------------------------------------------------------------------
// Extension bit

Error PerCodec::encodeFlags(const Flags& flags) {
  for (std::size_t i = 0; i < flags.size();) {
    const int n = static_cast<int>(std::min<std::size_t>(64, flags.size() - i));
    std::uint64_t word = 0;
    // The first flag ends up as the highest bit: 1, 0, 1 becomes 5 in 3 bits. This loop also
    // advances i, which is why the outer one has no step; 70 flags take a write of 64 and one of
    // 6.
    for (int j = 0; j < n; ++j, ++i) word = word << 1 | (flags[i] ? 1 : 0);
    if (Error e = buffer.putBitsAsInt(word, n, false)) return e;
  }
  return {};
}

Error PerCodec::decodeFlags(Flags& flags) {
  for (std::size_t i = 0; i < flags.size();) {
    const int n = static_cast<int>(std::min<std::size_t>(64, flags.size() - i));
    auto r = buffer.getBitsAsInt(n, false);
    if (r.error) {
      // Like reading bit by bit: the bits that are there are consumed.
      buffer.Position = std::max(buffer.Position, buffer.Limit);
      return r.error;
    }
    for (int j = n - 1; j >= 0; --j, ++i) flags.set(i, (r.value >> j) & 1);
  }
  return {};
}

Error PerCodec::encodeExtensionBit(bool b) {
  // The position is taken before the bit is written so that the trace leaf covers just that bit; a
  // failed write records none.
  const std::int64_t start = buffer.AbsPosition();
  if (Error e = buffer.putBit(b)) return e;
  tracer.traceLeaf(TraceKind::EXTENSION_FLAG, b ? "extension present (1)" : "extension absent (0)", "",
                   start, buffer.AbsPosition());
  return {};
}

Result<bool> PerCodec::decodeExtensionBitTraced() {
  const std::int64_t start = buffer.AbsPosition();
  auto b = buffer.getBit();
  if (b.error) return b;
  tracer.traceLeaf(TraceKind::EXTENSION_FLAG, b.value ? "extension present (1)" : "extension absent (0)",
                   "", start, buffer.AbsPosition());
  return b;
}

// ---------------------------------------------------------------------------
// Bit-string contents

Error PerCodec::per_put_bits(std::span<const std::uint8_t> octets, int unused, bool align) {
  unused &= 7;
  if (unused == 0 || octets.empty()) return buffer.putBytes(octets, align);
  // All whole octets (an empty run still aligns), then the used top bits of
  // the last one, not aligned; shifting drops the unused bits.
  if (Error e = buffer.putBytes(octets.first(octets.size() - 1), align)) return e;
  // With unused 4, a last octet of B0 becomes 0B and is written in 4 bits.
  return buffer.putBitsAsInt(octets.back() >> unused, 8 - unused, false);
}

Result<OctetString> PerCodec::per_get_bits(std::int64_t octets, int extraBits, bool align) {
  OctetString out;
  if (Error e = per_get_bits(octets, extraBits, align, out)) return {OctetString(), e};
  return {std::move(out), {}};
}

Error PerCodec::per_get_bits(std::int64_t octets, int extraBits, bool align, OctetString& out) {
  if (octets < 0 || extraBits < 0 || extraBits > 7) return bufferUnderflow();
  // The first test keeps 8 * octets + extraBits from overflowing, so it must stay ahead of the
  // second. Both run before out grows.
  if (octets > (std::numeric_limits<std::int64_t>::max() - 7) / 8 ||
      8 * octets + extraBits > std::max<std::int64_t>(buffer.Remaining(), 0))
    return bufferUnderflow();
  const std::size_t at = out.size();
  out.resize(at + static_cast<std::size_t>(octets) + (extraBits ? 1 : 0), 0);
  std::span<std::uint8_t> dst = std::span<std::uint8_t>(out).subspan(at);
  // If a read fails from here on, out keeps its enlarged size; the overload that returns a string
  // discards it.
  if (Error e = buffer.getBytes(dst.first(static_cast<std::size_t>(octets)), align)) return e;
  if (extraBits) {
    auto b = buffer.getBitsAsInt(extraBits, false);
    if (b.error) return b.error;
    // The extra bits move to the top of their octet and leave zeros below: 101 is stored as A0.
    dst.back() = static_cast<std::uint8_t>(b.value << (8 - extraBits));
  }
  return {};
}

Error PerCodec::putRawBitRange(std::span<const std::uint8_t> octets, std::int64_t nbits) {
  // A count below zero or beyond the octets given is cut to what they hold, so the indexing below
  // stays in range.
  nbits = std::clamp<std::int64_t>(nbits, 0, static_cast<std::int64_t>(octets.size()) * 8);
  const std::size_t whole = static_cast<std::size_t>(nbits / 8);
  if (Error e = buffer.putBytes(octets.first(whole), false)) return e;
  const int rest = static_cast<int>(nbits % 8);
  // This return is needed before the last access: when nbits covers all the octets, whole equals
  // their number and octets[whole] would lie past the end. With nbits 12, one octet is written and
  // then the top 4 bits of the next.
  if (rest == 0) return {};
  return buffer.putBitsAsInt(octets[whole] >> (8 - rest), rest, false);
}

}  // namespace tessel
