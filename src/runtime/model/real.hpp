// REAL descriptors and the contents octets of REAL values.
#pragma once

#include <span>

#include "runtime/model/types.hpp"
#include "tessel/error.hpp"

namespace tessel {

class RealType : public ConstrainedType {
 public:
  RealType() : ConstrainedType(TypeClass::Real) {}

  std::int64_t OerEncoding = 0;  // 0 default, 1 binary32, 2 binary64

  // Contents octets of a 64-bit float (base 2, odd mantissa, shortest exponent).
  static OctetString float2bytes(double x);
  // The same into room for the longest contents (two leading octets, eight
  // of exponent, seven of mantissa); the number of octets written.
  using FloatOctets = std::uint8_t[2 + 8 + 7];
  static std::size_t float2bytes(double x, FloatOctets& out);
  static Result<double> bytes2float(std::span<const std::uint8_t> c);
  // Contents octets of a Decimal (NR3 text, or the infinities).
  static Result<OctetString> decimal2bytes(const Decimal& d);
  static Result<Decimal> bytes2decimal(std::span<const std::uint8_t> c);
};

}  // namespace tessel
