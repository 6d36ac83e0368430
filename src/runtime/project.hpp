// Loaded projects: metadata octets in, type and value entries by id out; and
// the other direction, metadata octets written from entries held as descriptors.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "runtime/types.hpp"
#include "tessel/asn_type.hpp"
#include "tessel/error.hpp"

namespace tessel {

// A type entry: a named type description.
struct TypeEntry {
  std::int64_t Id = 0;
  std::string Name;
  TypePtr Type;
};

// A value or value-set entry: the value in unaligned PER as a value of the
// type with id Tid (a value set as a SEQUENCE OF that type).
struct ValueEntry {
  std::int64_t Tid = 0;
  std::int64_t Vid = 0;
  OctetString Octets;
};

// Decodes project metadata and links its type references.
Result<std::shared_ptr<AsnModule>> LoadProjectMetadata(const std::uint8_t* octets, std::size_t size);

// Writes the metadata octets of the given entries (unaligned PER of the
// meta-schema). ReferencedType descriptors are written by RefId and name.
Result<OctetString> writeMetadata(const std::vector<TypeEntry>& types,
                                  const std::vector<ValueEntry>& values);

}  // namespace tessel
