// The metadata of the built-in example project, compiled into the command
// (generated at build time by gen_example).
#pragma once

#include <cstddef>

namespace tessel::example {

extern const unsigned char kMetadata[];
extern const std::size_t kMetadataSize;

}  // namespace tessel::example
