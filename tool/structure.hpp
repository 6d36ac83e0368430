// `tessel info META TYPE`: the structure of one type as the metadata holds
// it, in the form of an ASN.1 assignment with one component a line.
#pragma once

#include <string>

#include "tool/metadata.hpp"

namespace tessel::tool {

// The type entry as ASN.1-like text: its tags and class, then for a
// SEQUENCE, SET or CHOICE (also as the element of a list) one line for each
// component or alternative with its type (tags, constraints), OPTIONAL or
// DEFAULT, the extension marker and addition groups, and beside a reference
// what it stands for.
std::string structureOf(const Metadata& m, const MetaTypeEntry& e);

}  // namespace tessel::tool
