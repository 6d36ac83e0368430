// The names of the encoding-rule codes, for messages.
#pragma once

#include <cstdint>

namespace tessel {

// The name of the rules of an encoding-rule code ("BER", "aligned PER", ...),
// or "unknown" for a code that names none.
const char* rulesName(std::uint8_t code);

}  // namespace tessel
