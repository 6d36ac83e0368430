// INTEGER descriptors: bounds, named numbers and the derived range fields.
#pragma once

#include "runtime/model/types.hpp"

namespace tessel {

class IntegerType : public ConstrainedType {
 public:
  IntegerType() : ConstrainedType(TypeClass::Integer) {}

  std::optional<BigInt> Bmin;  // absent: no lower bound
  std::optional<BigInt> Bmax;  // absent: no upper bound
  bool Extensible = false;
  std::vector<NamedNumber> NamedNumbers;

  // Derived by updateDerived.
  std::int64_t imin = 0, imax = 0;
  std::uint64_t umin = 0, umax = 0;
  RangeInfo range;
  std::int8_t len = -1;  // the fixed OER width in octets, -1 when there is none
  // The lower bound, when there is one, fits a signed 64-bit number and
  // every offset within a bounded range fits 64 unsigned bits: PER reads the
  // offset in machine arithmetic and only its sum with the bound may need
  // more.
  bool machineOffsets = true;
  std::uint64_t span = 0;  // Bmax - Bmin, for a bounded range with machineOffsets

  void SetBmin(std::optional<BigInt> v);
  void SetBmax(std::optional<BigInt> v);
  void SetImin(std::int64_t v);
  void SetImax(std::int64_t v);
  void SetExtensible(bool on);

  // Whether OER writes the value as an unsigned number.
  bool OerUnsigned() const;
  // Whether both bounds are set (a constrained whole number in PER).
  bool Constrained() const { return Bmin && Bmax; }

  void updateDerived() override;
  // INTEGER(0...255), INTEGER(MIN...MAX,...)
  std::string String() const override;
};

}  // namespace tessel
