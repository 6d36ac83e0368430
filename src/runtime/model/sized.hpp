// The size-constrained descriptor layout shared by BIT STRING, OCTET STRING,
// the known-multiplier strings and the list types.
#pragma once

#include "runtime/model/types.hpp"

namespace tessel {

class SizedType : public ConstrainedType {
 public:
  using ConstrainedType::ConstrainedType;

  std::optional<std::int64_t> Lmin;
  std::optional<std::int64_t> Lmax;
  bool Extensible = false;

  // Derived: the range fields of the size range (computed only when Lmax is
  // set; a missing Lmin counts as 0) and whether the size is fixed.
  RangeInfo range;
  bool fixlen = false;

  void SetLmin(std::optional<std::int64_t> v) { Lmin = v; recompute(); }
  void SetLmax(std::optional<std::int64_t> v) { Lmax = v; recompute(); }
  void SetExtensible(bool on) { Extensible = on; }

  // The lower bound, 0 when absent.
  std::int64_t lower() const { return Lmin.value_or(0); }

  void updateDerived() override { updateSize(); }

 protected:
  // What the size setters recompute.
  virtual void recompute() { updateSize(); }
  void updateSize();
};

}  // namespace tessel
