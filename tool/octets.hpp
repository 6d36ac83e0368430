// Octets as the command reads and writes them besides plain binary: base64
// text, PEM blocks around BER values, what an input that failed to decode
// looks like, and one input cut into many values (convert --each).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tessel/value.hpp"

namespace tessel::tool {

// How binary octets are written on the command line's side: as they are, as
// hex text or as base64 text.
enum class Form { Binary, Hex, Base64 };

// Base64 text (white space ignored, '=' padding optional) to octets; Failure
// (status 1) on anything else.
OctetString fromBase64(std::string_view text);
std::string toBase64(std::span<const std::uint8_t> octets);

// One block of PEM text ("-----BEGIN CERTIFICATE-----", base64, "-----END
// CERTIFICATE-----"): its label, its octets and the line it begins on.
struct PemBlock {
  std::string label;
  OctetString octets;
  std::size_t line = 0;
};
// The PEM blocks of an input that is text with at least one BEGIN line (text
// around the blocks is skipped, as in a bundle of certificates); nullopt for
// any other input. Failure (status 1) for a block without its END line or
// with bad base64.
std::optional<std::vector<PemBlock>> readPem(std::span<const std::uint8_t> in);

// What an input of binary rules that did not decode looks like, as advice for
// the message ("the input looks like hex text: read it with --in-hex"); empty
// when it looks like nothing in particular.
std::string looksLike(std::span<const std::uint8_t> in);

// The number of octets of the BER value (tag, length, contents) at the start
// of `in`, with indefinite lengths followed to their end; nullopt when the
// octets do not tell.
std::optional<std::size_t> berExtent(std::span<const std::uint8_t> in);

// The start of a value assignment in value notation ("johnSmith
// PersonnelRecord ::="), as standards print values: the value's and the
// type's names. The start is blanked in the text, so that the offsets of the
// reader's messages stay those of the text as given.
struct Assignment {
  std::string value, type;
};
std::optional<Assignment> takeAssignment(OctetString& text);
// Whether the type of an assignment names the type entry `entry` (either may
// carry its module's name in front).
bool namesType(const std::string& assigned, const std::string& entry);

// One value of many: its octets and where it came from ("line 3").
struct Piece {
  OctetString octets;
  std::string where;
  std::size_t end = 0;  // the offset after its line
};
// An input whose values are one a line (text rules, hex or base64 text):
// the lines that are not blank, each with its line number.
std::vector<Piece> splitLines(std::span<const std::uint8_t> in);

}  // namespace tessel::tool
