// Host-readable descriptions of descriptors (tessel/entries.hpp): how a
// loaded project lists its entries without a second reader of metadata.
#pragma once

#include "tessel/entries.hpp"
#include "runtime/model/types.hpp"

namespace tessel {

// The description of a descriptor tree; references to other entries are
// described by id and name, not followed. Null for a null type; trees
// deeper than kMaxDescribeDepth end in an empty description.
inline constexpr int kMaxDescribeDepth = 1000;
TypeInfoPtr describeType(const AsnType* type);

}  // namespace tessel
