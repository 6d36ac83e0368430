// The names of a project's stored values. Project metadata holds values by id
// only; `tessel compile` writes the names of the value assignments after the
// metadata, where the library's loader does not look (it reads one metadata
// value and stops), and the command reads them back from the end of the file:
//
//   METADATA "tessel value names\n" { ID " " NAME "\n" } LENGTH "TVNM"
//
// LENGTH is the number of octets from "tessel value names" to it, in four
// octets, most significant first.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>

#include "tessel/value.hpp"

namespace tessel::tool {

using ValueNames = std::map<std::int64_t, std::string>;

// The section that follows the metadata (empty for no names).
OctetString valueNamesSection(const ValueNames& names);
// The names at the end of a metadata file; none when the file does not end
// with a whole, well-formed section.
ValueNames readValueNames(std::span<const std::uint8_t> file);

}  // namespace tessel::tool
