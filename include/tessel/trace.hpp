// What a codec records in verbose mode: a flat list of trace events and a
// tree of bit fields saying which bits of the buffer each field occupies.
//
// A call's `TraceReaper` collects both; the buffer keeps the reaper of its
// last call, so a host reads them after `Encode` or `Decode` through
// `Buffer::Reaper()`.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tessel/value.hpp"

namespace tessel {

class AsnType;

enum class TraceKind : int {
  FIELD_BEGIN = 0,
  FIELD_END = 1,
  CONTENT_BEGIN = 2,
  CONTENT_END = 3,
  FRAGMENT_BEGIN = 4,
  FRAGMENT_END = 5,
  FIXED_LEN = 6,
  EXTENSION_FLAG = 7,
  EXT_GROUP_BITMAP = 8,
  CHOICE_INDEX = 9,
  LENGTH_DET = 10,
  OPEN_TYPE_LEN = 11,
  PAD = 12,
  VALUE = 13,
};

inline const char* TraceKindName(TraceKind k) {
  static const char* const names[] = {
      "FIELD_BEGIN", "FIELD_END",     "CONTENT_BEGIN",    "CONTENT_END",  "FRAGMENT_BEGIN",
      "FRAGMENT_END", "FIXED_LEN",    "EXTENSION_FLAG",   "EXT_GROUP_BITMAP", "CHOICE_INDEX",
      "LENGTH_DET",  "OPEN_TYPE_LEN", "PAD",              "VALUE"};
  const int i = static_cast<int>(k);
  return i >= 0 && i < 14 ? names[i] : "UNKNOWN";
}

struct TraceEvent {
  TraceKind Kind = TraceKind::FIELD_BEGIN;
  std::int64_t StartBit = 0;
  std::int64_t EndBit = 0;
  std::string Label;
  std::string Detail;

  std::int64_t BitLength() const { return EndBit - StartBit; }
  // For example: EXTENSION_FLAG [5,6) extension absent (0)
  std::string String() const {
    std::string s = TraceKindName(Kind);
    s += " [" + std::to_string(StartBit) + "," + std::to_string(EndBit) + ")";
    if (!Label.empty()) s += " " + Label;
    if (!Detail.empty()) s += " (" + Detail + ")";
    return s;
  }
};

// One node of the bit-field tree. Positions are absolute (the buffer's
// position plus its offset), in the buffer's unit: bits for PER, octets for
// the octet-oriented rules.
struct BitField {
  BitField* Parent = nullptr;
  std::string Name;
  const AsnType* Type = nullptr;
  std::optional<tessel::Value> Value;  // recorded when the field closes
  std::int64_t Start = 0;
  std::int64_t End = 0;
  std::vector<std::unique_ptr<BitField>> SubFields;

  // A new last child. The library's (its codecs build the tree); a host
  // reads the tree.
  BitField& AddChild();
};

// Collects the events of one call, and owns the call's bit-field tree.
class TraceReaper {
 public:
  TraceReaper() { root_.Name = "ROOT"; }
  TraceReaper(const TraceReaper&) = delete;
  TraceReaper& operator=(const TraceReaper&) = delete;

  // Recording is the library's (its codecs call these); a host reads what
  // was recorded.
  //
  // A new event with StartBit = EndBit = position, left open until End.
  void Begin(TraceKind kind, std::string label, std::string detail, std::int64_t position);
  // Closes the most recently begun event. Ending more events than were begun
  // is a bug of the caller; it is ignored rather than left to corrupt memory.
  void End(std::int64_t position);
  void Emit(TraceKind kind, std::string label, std::string detail, std::int64_t start, std::int64_t end);

  const std::vector<TraceEvent>& Events() const { return events_; }
  std::size_t Size() const { return events_.size(); }
  std::size_t OpenCount() const { return open_.size(); }

  // The root of the call's bit-field tree, named "ROOT".
  BitField& Root() { return root_; }
  const BitField& Root() const { return root_; }

 private:
  std::vector<TraceEvent> events_;
  std::vector<std::size_t> open_;  // indices into events_
  BitField root_;
};

}  // namespace tessel
