// Descriptors made by class number, as metadata describes them.
#pragma once

#include <cstdint>

#include "runtime/model/types.hpp"

namespace tessel {

// A new descriptor with all fields zero, of the class whose TypeId is id
// (0..34); null for any other id.
TypePtr createAsnTypeById(std::uint8_t id);

}  // namespace tessel
