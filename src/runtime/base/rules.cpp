/*
 * Maps an encoding-rule code to a string literal through one switch, so the result is never null
 * and must not be freed.
 */
#include "runtime/base/rules.hpp"

#include "tessel/buffer.hpp"

namespace tessel {

const char* rulesName(std::uint8_t code) {
  switch (code) {
    case BER: return "BER";
    case CER: return "CER";
    case DER: return "DER";
    case UPER: return "unaligned PER";
    case APER: return "aligned PER";
    case OER: return "OER";
    case XER: return "XER";
    case JER: return "JER";
    case AVN: return "AVN";
    default: return "unknown";
  }
}

}  // namespace tessel
