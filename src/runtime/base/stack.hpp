// The trace stack of one Encode or Decode call, and the field tracer that
// every codec embeds to record its verbose-mode events and bit fields.
//
// The stack has two jobs. It holds the chain of values being coded, outermost
// first, so that information object tables can find their selector
// components. And it carries the call's `TraceReaper` (shared with the buffer,
// which reports its own padding events there) together with the current
// node of the bit-field tree, whose root the reaper owns.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tessel/asn_type.hpp"
#include "tessel/trace.hpp"
#include "tessel/value.hpp"

namespace tessel {

// One entry of the value stack: the value being encoded (or the target being
// decoded into) and its descriptor. `target` is the same node as `v` when it
// was pushed by a decoder, and null when it was pushed by an encoder, which
// only reads its values.
struct AsnPair {
  const Value* v = nullptr;
  const AsnType* t = nullptr;
  Value* target = nullptr;
};

// The values being coded, outermost first: the first levels live inline, so
// a call that nests no deeper allocates nothing for them.
class PairStack {
 public:
  void push(const AsnPair& p) {
    if (size_ < kInline)
      inline_.items[size_] = p;
    else
      more_.push_back(p);
    ++size_;
  }
  void pop() {
    if (size_ == 0) return;
    if (--size_ >= kInline) more_.pop_back();
  }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const AsnPair& operator[](std::size_t i) const { return i < kInline ? inline_.items[i] : more_[i - kInline]; }

 private:
  static constexpr std::size_t kInline = 32;
  // Left uninitialised: only the first size_ entries are ever read.
  union Storage {
    Storage() {}
    AsnPair items[kInline];
  } inline_;
  std::vector<AsnPair> more_;
  std::size_t size_ = 0;
};

class TraceStack {
 public:
  // As a call starts: no values, an empty path, a new reaper and its root bit
  // field "ROOT" as the current one.
  TraceStack() : TraceStack(std::make_shared<TraceReaper>()) {}
  // A stack that reports to an existing reaper (none at all when null). The
  // reaper's root becomes the current bit field.
  explicit TraceStack(std::shared_ptr<TraceReaper> r)
      : reaper(std::move(r)), bitField(reaper ? &reaper->Root() : nullptr) {}

  void push(const Value& value, const AsnType* type) { stack.push({&value, type, nullptr}); }
  void push(Value& target, const AsnType* type) { stack.push({&target, type, &target}); }
  void pop() { stack.pop(); }
  // The pair `level` entries below the top (0 is the last pushed); an empty
  // pair when there is no such entry.
  AsnPair Peek(std::int64_t level) const {
    if (level < 0 || static_cast<std::uint64_t>(level) >= stack.size()) return {};
    return stack[stack.size() - 1 - static_cast<std::size_t>(level)];
  }
  std::int64_t Len() const { return static_cast<std::int64_t>(stack.size()); }

  void stepin(std::string name) { path.push_back(std::move(name)); }
  void stepout() {
    if (!path.empty()) path.pop_back();
  }

  PairStack stack;                     // the values being coded, outermost first
  std::vector<std::string> path;       // component names, for codecs that track them
  std::shared_ptr<TraceReaper> reaper; // the call's event collector
  BitField* bitField = nullptr;        // the innermost open bit field (in reaper's tree)
};

// "field" when type is absent or its class has no name, else the name of the
// descriptor's class ("IntegerType", "SequenceType", ...).
std::string typeLabel(const AsnType* type);
// The field's name, else the type label of its type.
std::string labelOf(const BitField& field);
// Bits as a text of '1' and '0', first bit first.
std::string bitmapDetail(const std::vector<bool>& bits);
std::string bitmapDetail(const BitString& bits);

// The verbose-mode recorder of a codec. It does nothing unless the codec is
// verbose and has a stack with a bit-field tree; that decision is taken once,
// when the tracer is set up, so every operation on a quiet codec costs one
// branch. Positions are absolute (the caller passes its buffer's
// AbsPosition()), so the tracer knows nothing of buffers.
//
// Labels and details are taken as views; a codec that has to build one (for
// instance "index 3 -> name") should do so only when `on()` is true.
class FieldTracer {
 public:
  FieldTracer() = default;
  FieldTracer(TraceStack* stack, bool verbose) { reset(stack, verbose); }
  void reset(TraceStack* stack, bool verbose) {
    stack_ = stack;
    on_ = verbose && stack && stack->bitField;
  }
  bool on() const { return on_; }
  TraceStack* stack() const { return stack_; }

  // Opens the bit field of a value as a child of the current one and makes it
  // current; FIELD_BEGIN labelled with name, or the type label when name is empty.
  void startBitField(const AsnType* type, std::string_view name, std::int64_t pos) {
    if (on_) startBitFieldSlow(type, name, pos);
  }
  // Closes the current bit field at pos and makes its parent current;
  // FIELD_END with the same label. A leaf value (scalar, text, octets, bits,
  // time, ...) is copied into the field; records and lists are not, since
  // every enclosing field would copy its whole subtree again and the cost
  // would grow with the square of the depth. Null or invalid values are not
  // recorded either.
  void endBitField(const Value* value, std::int64_t pos) {
    if (on_) endBitFieldSlow(value, pos);
  }

  // A child bit field named label becomes current; an event is begun.
  void traceBegin(TraceKind kind, std::string_view label, std::string_view detail,
                  std::int64_t pos) {
    if (on_) traceBeginSlow(kind, label, detail, pos);
  }
  // Ends the current bit field and the last begun event.
  void traceEnd(std::int64_t pos) {
    if (on_) traceEndSlow(pos);
  }
  // A complete event, with no bit field.
  void traceLeaf(TraceKind kind, std::string_view label, std::string_view detail,
                 std::int64_t start, std::int64_t end) {
    if (on_) emit(kind, label, detail, start, end);
  }
  // A complete child bit field named name (not made current) and its event.
  void traceBitmapLeaf(std::string_view name, TraceKind kind, std::string_view label,
                       std::string_view detail, std::int64_t start, std::int64_t end) {
    if (on_) traceBitmapLeafSlow(name, kind, label, detail, start, end);
  }

  // Brackets around the last (or only) piece of an octet run.
  void startContent(std::int64_t pos) {
    if (on_) openBracket(TraceKind::CONTENT_BEGIN, "Content", pos);
  }
  void endContent(std::int64_t pos) {
    if (on_) closeBracket(TraceKind::CONTENT_END, "Content", pos);
  }
  // Brackets around a fragment of an octet run.
  void startFragment(std::int64_t pos) {
    if (on_) openBracket(TraceKind::FRAGMENT_BEGIN, "Fragment", pos);
  }
  void endFragment(std::int64_t pos) {
    if (on_) closeBracket(TraceKind::FRAGMENT_END, "Fragment", pos);
  }
  // A length that is fixed by the type and not encoded: an empty child field
  // "Fixed Length" holding n, and a FIXED_LEN event.
  void fixedLength(std::int64_t n, std::int64_t pos) {
    if (on_) fixedLengthSlow(n, pos);
  }

 private:
  void startBitFieldSlow(const AsnType* type, std::string_view name, std::int64_t pos);
  void endBitFieldSlow(const Value* value, std::int64_t pos);
  void traceBeginSlow(TraceKind kind, std::string_view label, std::string_view detail,
                      std::int64_t pos);
  void traceEndSlow(std::int64_t pos);
  void traceBitmapLeafSlow(std::string_view name, TraceKind kind, std::string_view label,
                           std::string_view detail, std::int64_t start, std::int64_t end);
  void openBracket(TraceKind kind, std::string_view label, std::int64_t pos);
  void closeBracket(TraceKind kind, std::string_view label, std::int64_t pos);
  void fixedLengthSlow(std::int64_t n, std::int64_t pos);
  void emit(TraceKind kind, std::string_view label, std::string_view detail, std::int64_t start,
            std::int64_t end);
  // Makes the parent of the current field current (the root stays current).
  void leaveField();

  TraceStack* stack_ = nullptr;
  bool on_ = false;
};

}  // namespace tessel
