/*
 * Grows the bit-field tree of a verbose call and reports the matching events. The inline wrappers
 * of the tracer have already tested on_, so the slow paths here use stack_ and its bitField
 * without a check. An opening call appends a child to the current field and descends into it; the
 * closing call stamps the end position and climbs back to the parent, so opens and closes must
 * nest.
 */
#include "runtime/base/stack.hpp"

namespace tessel {

namespace {

// The node whose copy a closing bit field keeps: the value itself, or the
// target of a pointer or interface (an OPTIONAL component, an open value),
// as long as it is a leaf. Null for records, lists and null references.
const Value* recordable(const Value* v) {
  // A pointer chain is short; the bound only guards against a malformed tree.
  for (int hops = 0; v && v->IsValid() && hops < 16; ++hops) {
    // Tested before the kind, because a named value counts as a leaf whatever kind lies beneath
    // it.
    if (v->named() != Named::None) return v->IsNil() ? nullptr : v;
    switch (v->kind()) {
      case Kind::Bool:
      case Kind::Int:
      case Kind::Uint:
      case Kind::Float:
      case Kind::String:
        return v;
      case Kind::Pointer:
      case Kind::Interface:
        v = v->Elem();
        break;
      default:
        return nullptr;
    }
  }
  // Reached when the chain ends in a null or invalid value, or when 16 hops have not led to a
  // leaf.
  return nullptr;
}

}  // namespace

std::string typeLabel(const AsnType* type) {
  if (!type) return "field";
  const char* name = type->ClassName();
  return name && *name ? name : "field";
}

std::string labelOf(const BitField& field) {
  return field.Name.empty() ? typeLabel(field.Type) : field.Name;
}

std::string bitmapDetail(const std::vector<bool>& bits) {
  std::string s;
  s.reserve(bits.size());
  for (bool b : bits) s += b ? '1' : '0';
  return s;
}

std::string bitmapDetail(const BitString& bits) {
  std::string s;
  s.reserve(static_cast<std::size_t>(bits.Length()));
  for (std::int64_t i = 0; i < bits.Length(); ++i) s += bits.Bit(i) ? '1' : '0';
  return s;
}

void FieldTracer::emit(TraceKind kind, std::string_view label, std::string_view detail,
                       std::int64_t start, std::int64_t end) {
  if (stack_->reaper)
    stack_->reaper->Emit(kind, std::string(label), std::string(detail), start, end);
}

void FieldTracer::leaveField() {
  // A field without a parent stays current, so a surplus close cannot leave bitField null for the
  // next open.
  if (stack_->bitField->Parent) stack_->bitField = stack_->bitField->Parent;
}

void FieldTracer::startBitFieldSlow(const AsnType* type, std::string_view name, std::int64_t pos) {
  BitField& f = stack_->bitField->AddChild();
  f.Type = type;
  f.Name = std::string(name);
  f.Start = pos;
  // The pointer stays good while siblings are added, since AddChild allocates each node
  // separately.
  stack_->bitField = &f;
  if (stack_->reaper) emit(TraceKind::FIELD_BEGIN, labelOf(f), {}, pos, pos);
}

void FieldTracer::endBitFieldSlow(const Value* value, std::int64_t pos) {
  BitField& f = *stack_->bitField;
  if (const Value* leaf = recordable(value)) f.Value = *leaf;
  f.End = pos;
  leaveField();
  // The parent still owns f after the climb, so its label can be read here.
  if (stack_->reaper) emit(TraceKind::FIELD_END, labelOf(f), {}, pos, pos);
}

void FieldTracer::traceBeginSlow(TraceKind kind, std::string_view label, std::string_view detail,
                                 std::int64_t pos) {
  BitField& f = stack_->bitField->AddChild();
  f.Name = std::string(label);
  f.Start = pos;
  stack_->bitField = &f;
  // Begin leaves one event open for traceEndSlow to complete, unlike the separate FIELD_BEGIN and
  // FIELD_END events of a value.
  if (stack_->reaper) stack_->reaper->Begin(kind, std::string(label), std::string(detail), pos);
}

void FieldTracer::traceEndSlow(std::int64_t pos) {
  stack_->bitField->End = pos;
  leaveField();
  if (stack_->reaper) stack_->reaper->End(pos);
}

void FieldTracer::traceBitmapLeafSlow(std::string_view name, TraceKind kind,
                                      std::string_view label, std::string_view detail,
                                      std::int64_t start, std::int64_t end) {
  // The child gets both its ends at once and bitField does not move, so no closing call may
  // follow.
  BitField& f = stack_->bitField->AddChild();
  f.Name = std::string(name);
  f.Start = start;
  f.End = end;
  emit(kind, label, detail, start, end);
}

void FieldTracer::openBracket(TraceKind kind, std::string_view label, std::int64_t pos) {
  BitField& f = stack_->bitField->AddChild();
  f.Start = pos;
  stack_->bitField = &f;
  emit(kind, label, {}, pos, pos);
}

void FieldTracer::closeBracket(TraceKind kind, std::string_view label, std::int64_t pos) {
  BitField& f = *stack_->bitField;
  // The name is set only on closing; until then the bracket's field is unnamed and labelOf would
  // give "field".
  f.Name = std::string(label);
  f.End = pos;
  leaveField();
  emit(kind, label, {}, pos, pos);
}

void FieldTracer::fixedLengthSlow(std::int64_t n, std::int64_t pos) {
  BitField& f = stack_->bitField->AddChild();
  f.Name = "Fixed Length";
  f.Value = Value::Int(n);
  // Start and End coincide because the length takes up no bits; only Value carries n.
  f.Start = pos;
  f.End = pos;
  emit(TraceKind::FIXED_LEN, "Fixed Length", {}, pos, pos);
}

}  // namespace tessel
