/*
 * Decides which parts of a record are encoded and restores what a decoded record left out. On
 * encoding, `open` does all the presence work once and stores it in flag sets, from which the
 * codec's later walks and `groupBitmap` read. On decoding, targets are handed out through calls
 * that mark them in one shared set, `received_`; `missingMandatory` and `finish` then consult that
 * set, so they belong after the components have been read. `open` must succeed before any other
 * call in either direction, since the record and type pointers are set there.
 */
#include "runtime/codec/record.hpp"

#include <algorithm>

#include "runtime/base/format.hpp"
#include "runtime/codec/codec.hpp"
#include "runtime/model/records.hpp"
#include "runtime/model/values.hpp"

namespace tessel {

namespace {

bool optionalOrDefault(const ComponentBase& c) { return c.Optional || c.Defval.has_value(); }

// Whether an OPTIONAL or DEFAULT field is to be encoded: set, and not equal
// to its default.
bool setAndNotDefault(const ComponentBase& c, const Value* field, const Coding& coding) {
  if (!field || field->IsNil()) return false;
  const Value* v = unbox(field);
  // A DEFAULT field equal to its default counts as not set, so the encoding omits it and the
  // decoder restores it. `isDefault` runs only when `hasDefault` holds.
  return v && v->IsValid() && !(c.hasDefault() && c.isDefault(*v, coding));
}

}  // namespace

Error inComponent(std::int64_t index, const std::string& name, const Error& err) {
  return errorf("component %d %q: %w", index, name, err);
}

Error missingComponentValue(const std::string& name) { return errorf("Missing component value %s", name); }

// ---------------------------------------------------------------------------
// Encoding

RecordOut::~RecordOut() {
  // `entered_` is set right after `enterValue` succeeds, so a level is left even when a later
  // check in `open` fails, and is not left when it was never entered.
  if (entered_) codec_.leaveValue();
}

Error RecordOut::open(const Value& value, const CompositeType& type) {
  if (Error err = codec_.enterValue(value, type)) return err;
  entered_ = true;
  type_ = &type;
  record_ = unbox(&value);
  if (!record_ || record_->kind() != Kind::Struct) return notARecord(value, type);
  const std::size_t count = type.RootComponents.size();
  // The loops below index fields by root component without further checks, so this test has to
  // come first. Extra fields are allowed.
  if (record_->NumFields() < count) return tooFewFields(*record_, count, type);

  present_.reset(count);
  preamble_.reset(static_cast<std::size_t>(type.bitmapSize));
  // `bit` advances only for optional components, so it lags behind `i`. With a mandatory
  // component, a set OPTIONAL and a DEFAULT at its default, `present_` is 1,1,0 while `preamble_`
  // is 1,0.
  std::size_t bit = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (!type.optionalAt(i)) {
      // A mandatory component is marked present even when its field is null; `eachRoot` then
      // reports the missing value instead of dropping the component silently.
      present_.set(i);
      continue;
    }
    const bool on = setAndNotDefault(type.RootComponents[i], &record_->Field(i), codec_.coding());
    present_.set(i, on);
    preamble_.set(bit++, on);
  }

  const auto& members = type.extensionComponents;
  members_.reset(members.size());
  additions_.reset(type.ExtensionAdditions.size());
  extended_ = false;
  if (members.empty()) return Error();
  for (std::size_t k = 0; k < members.size(); ++k) {
    const ExtensionAdditionType* m = members[k].get();
    if (!m) continue;
    const Value* field = fieldAt(*record_, m->Index);
    // Unlike a mandatory root component, a mandatory extension member with a null or missing field
    // is marked absent here. That alone is no error: its whole entry may be absent.
    // `eachAdditionMember` reports it when the entry is a group that is being encoded.
    members_.set(k, m->isMandatory() ? field && !field->IsNil() : setAndNotDefault(*m, field, codec_.coding()));
  }
  for (std::size_t e = 0; e < type.ExtensionAdditions.size(); ++e) {
    // The members of entry e run up to the first member of the next entry, and those of the last
    // entry to the end. With `additionFirst` 0,1,4 and six members, entry 1 covers members 1 to 3
    // and entry 2 covers 4 and 5.
    const std::size_t end = e + 1 < type.additionFirst.size() ? type.additionFirst[e + 1] : members.size();
    bool on = false;
    for (std::size_t k = type.additionFirst[e]; k < end && !on; ++k) on = members_[k];
    additions_.set(e, on);
    extended_ = extended_ || on;
  }
  return Error();
}

// Null stands for a null member type, a missing field, a null field or an invalid value alike; the
// walks turn it into a missing value error for a member marked present.
const Value* RecordOut::memberValue(std::size_t k) const {
  const ExtensionAdditionType* m = type_->extensionComponents[k].get();
  const Value* field = m ? fieldAt(*record_, m->Index) : nullptr;
  if (!field || field->IsNil()) return nullptr;
  const Value* v = unbox(field);
  return v && v->IsValid() ? v : nullptr;
}

Flags RecordOut::groupBitmap(std::size_t e) const {
  const auto& group = static_cast<const ExtensionAdditionGroup&>(*type_->ExtensionAdditions[e]);
  Flags bits(static_cast<std::size_t>(group.bitmapSize));
  std::size_t bit = 0;
  const std::size_t first = type_->additionFirst[e];
  for (std::size_t j = 0; j < group.ExtensionAdditionTypes.size(); ++j) {
    const ExtensionAdditionType* m = group.ExtensionAdditionTypes[j].get();
    // Mandatory members take no bit, so `bit` and `j` drift apart; `members_` is still indexed by
    // `j`, the position within the group.
    if (!m || !optionalOrDefault(*m)) continue;
    bits.set(bit++, members_[first + j]);
  }
  return bits;
}

// ---------------------------------------------------------------------------
// Decoding

RecordIn::~RecordIn() {
  if (entered_) codec_.leaveValue();
}

Error RecordIn::open(Value& target, const CompositeType& type) {
  if (Error err = codec_.enterValue(target, type)) return err;
  entered_ = true;
  type_ = &type;
  record_ = unboxTarget(&target);
  if (!record_ || record_->kind() != Kind::Struct) return notARecord(target, type);
  const std::size_t count = type.RootComponents.size();
  if (record_->NumFields() < count) return tooFewFields(*record_, count, type);
  // One set covers both kinds: with 3 root components, extension member 1 is bit 4.
  received_.reset(count + type.extensionComponents.size());
  return Error();
}

Value* RecordIn::memberField(std::size_t k) {
  const ExtensionAdditionType* m = type_->extensionComponents[k].get();
  // The field is checked before the mark is set, so a member the record cannot hold never counts
  // as received.
  if (!m || !fieldAt(*record_, m->Index)) return nullptr;
  received_.set(type_->RootComponents.size() + k);
  return &createField(*record_, static_cast<std::size_t>(m->Index));
}

std::size_t RecordIn::groupBits(std::size_t e) const {
  const auto& group = static_cast<const ExtensionAdditionGroup&>(*type_->ExtensionAdditions[e]);
  return static_cast<std::size_t>(std::max<std::int64_t>(group.bitmapSize, 0));
}

Error RecordIn::noFieldFor(const ExtensionAdditionType& m) const {
  return errorf("record %s has no field %d for the extension addition %q", record_->TypeName(), m.Index, m.Name);
}

Error RecordIn::absent(std::size_t i) {
  const Component& c = type_->RootComponents[i];
  if (!c.hasDefault()) return Error();
  // `field(i)` marks the component as received, which makes `finish` pass over it later.
  return c.getDefault(field(i), codec_.coding());
}

Error RecordIn::memberAbsent(std::size_t k) {
  const ExtensionAdditionType* m = type_->extensionComponents[k].get();
  if (!m || !m->hasDefault()) return Error();
  Value* f = memberField(k);
  // A record without a field for the member is not an error here; `eachAdditionMember` makes that
  // check itself before calling.
  return f ? m->getDefault(*f, codec_.coding()) : Error();
}

std::int64_t RecordIn::missingMandatory() const {
  for (std::size_t i = 0; i < type_->RootComponents.size(); ++i)
    if (!received_[i] && !type_->optionalAt(i)) return static_cast<std::int64_t>(i);
  return -1;
}

// Gives one field its default. A field that cannot be null is overwritten and passes on the error
// of `getDefault`; a nullable one is touched only while null, so a value it already holds
// survives.
Error RecordIn::fill(const ComponentBase& c, std::int64_t index) {
  Value* field = fieldAt(*record_, index);
  if (!field) return Error();
  if (!field->shape()->IsNullable()) return c.getDefault(*field, codec_.coding());
  if (!field->IsNil()) return Error();
  // The shape is kept so that, after `createField` has put a target in place, a failed default can
  // be undone by assigning a null value of the same shape.
  const Shape* shape = field->shape();
  // A default that cannot be decoded leaves the component absent.
  if (c.getDefault(createField(*record_, static_cast<std::size_t>(index)), codec_.coding())) *field = Value(shape);
  return Error();
}

Error RecordIn::finish() {
  // The rows are derived with the components; an index they no longer
  // have is passed over.
  const std::size_t count = type_->RootComponents.size();
  const auto& members = type_->extensionComponents;
  for (std::size_t i : type_->defaultRoots) {
    if (i >= count || received_[i]) continue;
    if (Error err = fill(type_->RootComponents[i], static_cast<std::int64_t>(i))) return err;
  }
  for (std::size_t k : type_->defaultMembers) {
    // Member k sits at `count + k` in `received_`, but its field is found by the member's own
    // `Index`.
    if (k >= members.size() || !members[k] || received_[count + k]) continue;
    if (Error err = fill(*members[k], members[k]->Index)) return err;
  }
  return Error();
}

}  // namespace tessel
