// The types the fuzz targets decode into: the built-in example project, a
// few schemas built to stress the decoders (deep recursion, a wide CHOICE,
// many extension additions, size limits, big and small integers, REAL, object
// identifiers, times, a SET in non-canonical order), and top-level types of
// real modules (X.509 certificates and LTE RRC messages) from the compiled
// metadata in tests/fixtures/schemas.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/meta/project.hpp"

namespace tessel::fuzz {

struct Target {
  std::string name;
  TypePtr type;
  // Two alternatives of a CHOICE share a tag (the example's Message: order
  // and reading are both SEQUENCEs), so BER and OER, which both tell the
  // alternatives apart by their tags, cannot: a value of the later one
  // decodes as the earlier one, or not at all.
  bool sameTags = false;
  // The loaded project that holds the type as entry `id` (for a built-in
  // type, a project loaded from its metadata): what a host sees, and what
  // the annotated dump describes.
  std::shared_ptr<AsnModule> module;
  std::int64_t id = 0;
};

// The hostile schemas only, as linked type entries.
std::vector<TypeEntry> nastyTypes();

// Every type a target may pick, in a fixed order: the example project's types,
// the hostile ones, then those of the real modules. The order is part of the
// corpus format (the selector octet indexes it), so new types go at the end;
// a target picks among at most 256 / (its number of rules) of them.
const std::vector<Target>& targets();

// Which target and rules the selector octet picks among `codes`.
struct Pick {
  const Target* target;
  std::uint8_t code;
};
Pick pick(std::uint8_t selector, const std::vector<std::uint8_t>& codes);
// The selector octet that picks target index t under codes[c].
std::uint8_t selectorOf(std::size_t t, std::size_t c, std::size_t numCodes);

}  // namespace tessel::fuzz
