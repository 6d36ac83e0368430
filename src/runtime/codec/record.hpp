// The walk of a SEQUENCE or SET value that every codec shares.
//
// Encoding: which root components and extension additions a value carries
// (a mandatory component always; an OPTIONAL or DEFAULT one when its field is
// set and not equal to its default; a group when any member is), and the
// value behind each field. Decoding: where each component goes, the defaults
// restored for what an encoding left out, and which mandatory components
// never arrived. Both enter a nesting level for the record, which stands on
// the trace stack until the walk ends.
//
// A codec only decides how presence travels (a preamble, tags, member names)
// and how each component is coded: the walks call it back for the
// components in order (eachRoot, eachAdditionMember, eachComponent), with
// the presence bits of a preamble or a group applied on decoding. Extension
// additions are addressed as the type's `extensionComponents` (groups
// flattened) by their index k, and `firstMember(e)` maps an entry e of
// `ExtensionAdditions` to its members.
//
// The walk of a SEQUENCE OF or SET OF value (ListOut, ListIn) only enters
// its nesting level and checks the shape of the value or target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/codec/codec.hpp"
#include "runtime/model/composite.hpp"
#include "runtime/model/list.hpp"
#include "runtime/model/records.hpp"
#include "runtime/model/values.hpp"
#include "runtime/base/flags.hpp"
#include "tessel/error.hpp"
#include "tessel/value.hpp"

namespace tessel {

class Codec;

// "component <index> "<name>": <err>", an error met inside a component.
[[gnu::cold]] Error inComponent(std::int64_t index, const std::string& name, const Error& err);
// "Missing component value <name>", for a component or alternative that is
// to be encoded but holds no value.
[[gnu::cold]] Error missingComponentValue(const std::string& name);

// The root components in definition order, as an order of their indices
// (size() and operator[]) for the walks below; a SET's canonical order is
// another.
struct DefinitionOrder {
  std::size_t n;
  std::size_t size() const { return n; }
  std::size_t operator[](std::size_t k) const { return k; }
};

// A record value being encoded.
class RecordOut {
 public:
  explicit RecordOut(Codec& codec) : codec_(codec) {}
  ~RecordOut();
  RecordOut(const RecordOut&) = delete;
  RecordOut& operator=(const RecordOut&) = delete;

  // Enters the nesting level of value, then fails when value is not a record
  // (behind any pointers) with a field for every root component of type.
  Error open(const Value& value, const CompositeType& type);

  const Value& record() const { return *record_; }
  const CompositeType& type() const { return *type_; }

  // Root component i is to be encoded.
  bool present(std::size_t i) const { return present_[i]; }
  // The presence bits of the OPTIONAL and DEFAULT root components, in order.
  const Flags& preamble() const { return preamble_; }
  // The value of root component i behind its pointers; nullptr when the
  // field is null or invalid (for a mandatory component the codec reports it).
  const Value* value(std::size_t i) const {
    const Value* v = unbox(&record_->Field(i));
    return v && v->IsValid() ? v : nullptr;
  }

  // Calls member(component, value) for the root components to be encoded,
  // in definition order or in `order`, stopping at the first error; a
  // component to be encoded whose field holds no value is an error.
  template <class Member>
  Error eachRoot(Member member) const {
    return eachRoot(DefinitionOrder{type_->RootComponents.size()}, member);
  }
  template <class Order, class Member>
  Error eachRoot(const Order& order, Member member) const {
    for (std::size_t k = 0; k < order.size(); ++k) {
      const std::size_t i = order[k];
      if (!present_[i]) continue;
      const Component& c = type_->RootComponents[i];
      const Value* v = value(i);
      if (!v) return missingComponentValue(c.Name);
      if (Error err = member(c, *v)) return err;
    }
    return Error();
  }

  // Extension member k is to be encoded, and its value behind its pointers
  // (nullptr when the record has no such field or it is null).
  bool memberPresent(std::size_t k) const { return members_[k]; }
  const Value* memberValue(std::size_t k) const;
  // Entry e of ExtensionAdditions is to be encoded; any entry is.
  bool additionPresent(std::size_t e) const { return additions_[e]; }
  const Flags& additions() const { return additions_; }
  bool extended() const { return extended_; }
  // The root components, then the extension members (groups flattened), to
  // be encoded: member(component, value) as for eachRoot.
  template <class Member>
  Error eachComponent(Member member) const {
    if (Error err = eachRoot(member)) return err;
    const auto& members = type_->extensionComponents;
    for (std::size_t k = 0; k < members.size(); ++k) {
      if (!members[k] || !members_[k]) continue;
      const Value* v = memberValue(k);
      if (!v) return missingComponentValue(members[k]->Name);
      if (Error err = member(*members[k], *v)) return err;
    }
    return Error();
  }
  // Calls encode(e) for the entries of ExtensionAdditions to be encoded, in
  // order, stopping at the first error.
  template <class Addition>
  Error eachAddition(Addition encode) const {
    for (std::size_t e = 0; e < additions_.size(); ++e)
      if (additions_[e])
        if (Error err = encode(e)) return err;
    return Error();
  }
  // The index of the first member of entry e in extensionComponents.
  std::size_t firstMember(std::size_t e) const { return type_->additionFirst[e]; }
  // Entry e is a [[ ]] group (else a single type, its own member).
  bool isGroup(std::size_t e) const { return type_->ExtensionAdditions[e]->isGroup(); }
  // The presence bitmap of a group's OPTIONAL and DEFAULT members (entry e).
  Flags groupBitmap(std::size_t e) const;
  // Calls member(member type, value) for the members of entry e that are to
  // be encoded, in order, stopping at the first error. A member to be
  // encoded, or a mandatory member of a group, without a value is an error.
  template <class Member>
  Error eachAdditionMember(std::size_t e, Member member) const {
    const std::size_t first = firstMember(e);
    const std::size_t end = e + 1 < type_->additionFirst.size() ? type_->additionFirst[e + 1]
                                                                 : type_->extensionComponents.size();
    for (std::size_t k = first; k < end; ++k) {
      const ExtensionAdditionType* m = type_->extensionComponents[k].get();
      if (!m) continue;
      if (!members_[k]) {
        if (m->isMandatory()) return missingComponentValue(m->Name);
        continue;
      }
      const Value* v = memberValue(k);
      if (!v) return missingComponentValue(m->Name);
      if (Error err = member(*m, *v)) return err;
    }
    return Error();
  }

 private:
  Codec& codec_;
  bool entered_ = false;
  const Value* record_ = nullptr;
  const CompositeType* type_ = nullptr;
  Flags present_, preamble_, members_, additions_;
  bool extended_ = false;
};

// A record target being decoded.
class RecordIn {
 public:
  explicit RecordIn(Codec& codec) : codec_(codec) {}
  ~RecordIn();
  RecordIn(const RecordIn&) = delete;
  RecordIn& operator=(const RecordIn&) = delete;

  // Enters the nesting level of target, then fails when target is not a
  // record (a null pointer gets a new one) with a field for every root
  // component of type.
  Error open(Value& target, const CompositeType& type);

  Value& record() { return *record_; }
  const CompositeType& type() const { return *type_; }

  // The target of root component i (a pointer field gets a new zero
  // target); the component counts as received.
  Value& field(std::size_t i) {
    received_.set(i);
    return createField(*record_, i);
  }
  // The target of extension member k, or nullptr when the record has no
  // field for it; the member counts as received.
  Value* memberField(std::size_t k);
  // The error of an extension member whose field the record does not have.
  [[gnu::cold]] Error noFieldFor(const ExtensionAdditionType& member) const;
  // Root component i (member k) is not in the encoding: a DEFAULT one gets
  // its default now (and counts as received), an OPTIONAL one stays as it was.
  Error absent(std::size_t i);
  Error memberAbsent(std::size_t k);

  // Decodes the root components, in definition order or in `order`:
  // member(component, target) for each one in the encoding (a mandatory one
  // always is; an OPTIONAL or DEFAULT one as the next bit of `preamble`
  // says, absent past its end), absent(i) for the others. Stops at the first
  // error, which names the component.
  template <class Member>
  Error eachRoot(const Flags& preamble, Member member) {
    return eachRoot(preamble, DefinitionOrder{type_->RootComponents.size()}, member);
  }
  template <class Order, class Member>
  Error eachRoot(const Flags& preamble, const Order& order, Member member) {
    std::size_t bit = 0;
    for (std::size_t k = 0; k < order.size(); ++k) {
      const std::size_t i = order[k];
      const Component& c = type_->RootComponents[i];
      bool present = true;
      if (!c.isMandatory()) present = bit < preamble.size() && preamble[bit++];
      Error err = present ? member(c, field(i)) : absent(i);
      if (err) return inComponent(static_cast<std::int64_t>(i), c.Name, err);
    }
    return Error();
  }
  // The extension additions that an encoding's bitmap says it holds, in
  // order: known(e) for an entry of ExtensionAdditions, unknown() for one
  // that this type does not know (of a later version of it), whose encoding
  // is to be passed over. Stops at the first error.
  template <class Known, class Unknown>
  Error eachAddition(const Flags& bitmap, Known known, Unknown unknown) {
    const auto& additions = type_->ExtensionAdditions;
    for (std::size_t e = 0; e < bitmap.size(); ++e) {
      if (!bitmap[e]) continue;
      Error err = e < additions.size() && additions[e] ? known(e) : unknown();
      if (err) return err;
    }
    return Error();
  }

  // Entry e of ExtensionAdditions is a [[ ]] group (else a single type, its
  // own member), and the number of presence bits of a group: its OPTIONAL
  // and DEFAULT members.
  bool isGroup(std::size_t e) const { return type_->ExtensionAdditions[e]->isGroup(); }
  std::size_t groupBits(std::size_t e) const;
  // Decodes the members of entry e: member(member type, target) for each
  // one in the encoding (a single type always is; a group's OPTIONAL and
  // DEFAULT members are as `bitmap`, groupBits(e) bits, says), the default
  // for an absent DEFAULT member. Stops at the first error, which names the
  // member.
  template <class Member>
  Error eachAdditionMember(std::size_t e, const Flags& bitmap, Member member) {
    const ExtensionAddition& addition = *type_->ExtensionAdditions[e];
    const std::size_t first = type_->additionFirst[e];
    if (!addition.isGroup()) {
      const auto& single = static_cast<const ExtensionAdditionType&>(addition);
      Value* f = memberField(first);
      if (!f) return noFieldFor(single);
      if (Error err = member(single, *f)) return inComponent(single.Index, single.Name, err);
      return Error();
    }
    const auto& members = static_cast<const ExtensionAdditionGroup&>(addition).ExtensionAdditionTypes;
    std::size_t bit = 0;
    for (std::size_t j = 0; j < members.size(); ++j) {
      const ExtensionAdditionType* m = members[j].get();
      if (!m) continue;
      bool present = true;
      if (!m->isMandatory()) present = bitmap[bit++];
      if (!present && !m->hasDefault()) continue;
      Error err;
      if (present) {
        Value* f = memberField(first + j);
        if (!f) return noFieldFor(*m);
        err = member(*m, *f);
      } else {
        if (!fieldAt(*record_, m->Index)) return noFieldFor(*m);
        err = memberAbsent(first + j);
      }
      if (err) return inComponent(m->Index, m->Name, err);
    }
    return Error();
  }

  bool received(std::size_t i) const { return received_[i]; }
  // The first mandatory root component that was not received, or -1.
  std::int64_t missingMandatory() const;
  // DEFAULT components and members that were not received get their
  // default: a null field is given it (one that cannot take it stays null),
  // a field that cannot be null gets it or the error.
  Error finish();

 private:
  Error fill(const ComponentBase& c, std::int64_t index);

  Codec& codec_;
  bool entered_ = false;
  Value* record_ = nullptr;
  const CompositeType* type_ = nullptr;
  Flags received_;  // root components, then extension members
};

// The walk of a SEQUENCE OF or SET OF value that every codec shares: it
// enters the nesting level of the list, which stands on the trace stack for
// as long as the walk lives, and checks the value's shape and, when asked
// to, that the type has a component type.
class ListOut {
 public:
  explicit ListOut(Codec& codec) : codec_(codec) {}
  ~ListOut() {
    if (entered_) codec_.leaveValue();
  }
  ListOut(const ListOut&) = delete;
  ListOut& operator=(const ListOut&) = delete;

  // Enters the nesting level of value, then fails when value is not a list
  // of values (behind any pointers) or, with `typed`, when the type has no
  // component type.
  Error open(const Value& value, const ListType& type, bool typed) {
    if (Error err = codec_.enterValue(value, type)) return err;
    entered_ = true;
    list_ = listValue(value);
    if (!list_) return notAList(value, type);
    if (typed && !type.ComponentType) return noComponentType(type);
    return Error();
  }
  const Value& list() const { return *list_; }

 private:
  Codec& codec_;
  bool entered_ = false;
  const Value* list_ = nullptr;
};

// The same for a list target being decoded; a null pointer gets a new list.
class ListIn {
 public:
  explicit ListIn(Codec& codec) : codec_(codec) {}
  ~ListIn() {
    if (entered_) codec_.leaveValue();
  }
  ListIn(const ListIn&) = delete;
  ListIn& operator=(const ListIn&) = delete;

  Error open(Value& target, const ListType& type, bool typed) {
    if (Error err = codec_.enterValue(target, type)) return err;
    entered_ = true;
    list_ = listTarget(target);
    if (!list_) return notAListTarget(target, type);
    if (typed && !type.ComponentType) return noComponentType(type);
    return Error();
  }
  Value& list() { return *list_; }
  // The target is a slice, which takes any number of elements (else an
  // array of its own length).
  bool isSlice() const { return list_->kind() == Kind::Slice; }

 private:
  Codec& codec_;
  bool entered_ = false;
  Value* list_ = nullptr;
};

}  // namespace tessel
