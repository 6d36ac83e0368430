// Recording a call's trace: the events and the bit-field tree of a reaper.
#include <memory>
#include <string>
#include <utility>

#include "tessel/trace.hpp"

namespace tessel {

BitField& BitField::AddChild() {
  // Each node has its own allocation, so growing SubFields moves no node and Parent pointers stay
  // valid.
  SubFields.push_back(std::make_unique<BitField>());
  SubFields.back()->Parent = this;
  return *SubFields.back();
}

void TraceReaper::Begin(TraceKind kind, std::string label, std::string detail, std::int64_t position) {
  // The end starts out equal to the start, so an event that is never ended keeps zero length.
  events_.push_back({kind, position, position, std::move(label), std::move(detail)});
  // An index stays right when events_ grows, where a pointer might not.
  open_.push_back(events_.size() - 1);
}

void TraceReaper::End(std::int64_t position) {
  if (open_.empty()) return;
  events_[open_.back()].EndBit = position;
  open_.pop_back();
}

void TraceReaper::Emit(TraceKind kind, std::string label, std::string detail, std::int64_t start,
                       std::int64_t end) {
  events_.push_back({kind, start, end, std::move(label), std::move(detail)});
}

}  // namespace tessel
