/*
 * Walks a BER element and its descriptor side by side, reading from the codec's buffer and writing
 * into the target as it goes. `element` matches the identifier and keeps it in `lastTag`;
 * `contents` then picks a reader by type class, and the structured readers come back to `contents`
 * for their children. A reader starts with the position on the length octets, so the identifier
 * has to be consumed first. A false result ends the walk and leaves the partly written target as
 * it stands.
 */
#include "runtime/codec/ber/quick.hpp"

#include "runtime/codec/ber/ber_codec.hpp"
#include "runtime/model/descriptors.hpp"
#include "runtime/model/records.hpp"
#include "runtime/model/values.hpp"
#include "runtime/codec/record.hpp"

namespace tessel {

namespace {

constexpr std::int64_t kEndOfContents = 0;

// Holds references only, so it must not outlive the codec. Sharing the codec's buffer position
// lets a node be handed to the codec in mid-value and the walk go on behind it.
class QuickBer {
 public:
  explicit QuickBer(BerCodec& c) : c_(c), b_(c.buffer) {}

  // A whole element: identifier, then length and contents.
  bool element(Value& t, const AsnType* type) {
    if (!type) return true;
    std::int64_t tag;
    if (!readTag(tag) || !type->MatchTag(tag)) return false;
    c_.lastTag = tag;
    return contents(t, type);
  }

 private:
  // The identifier and length octets: the one-octet forms inline, the rest
  // by the codec.
  bool readTag(std::int64_t& tag) {
    // Five low bits all set mean the tag number goes on in further octets, which is left to the
    // codec. 0x30 has 0x10 there, so it is taken whole, class and constructed bits included.
    if (b_.Position < b_.Limit && (b_.data()[b_.Position] & 0x1F) != 0x1F) [[likely]] {
      tag = b_.data()[b_.Position++];
      return true;
    }
    auto r = c_.decodeTag();
    tag = r.value;
    return !r.error;
  }
  // -1 for the indefinite form; a definite length never passes the input.
  bool readLength(std::int64_t& n) {
    // Below 0x80 the octet is the length itself, so 0x05 gives 5; 0x80 and above start the other
    // forms. The remaining input is measured after the length octet has been passed, so it covers
    // contents only.
    if (b_.Position < b_.Limit && b_.data()[b_.Position] < 0x80) [[likely]] {
      n = b_.data()[b_.Position++];
      return n <= b_.Remaining();
    }
    auto r = c_.decodeLength();
    n = r.value;
    return !r.error;
  }

  // Length and contents of a value whose identifier matched.
  bool contents(Value& t, const AsnType* type);
  bool fullAs(Value& t, const AsnType& real) { return !c_.decodeAs(t, real); }

  bool boolean(Value& t);
  bool null(Value& t);
  bool integer(Value& t, const AsnType& real);
  bool record(Value& t, const CompositeType& type, bool isSet);
  bool list(Value& t, const ListType& type);
  bool choice(Value& t, const ChoiceType& type);
  bool explicitTag(Value& t, const ExplicitType& type);

  BerCodec& c_;
  ByteBuffer& b_;
};

bool QuickBer::contents(Value& t, const AsnType* type) {
  if (!type) return true;
  const Shape* s = t.shape();
  if (!s || s->kind == Kind::Pointer || s->named == Named::Wrapper) [[unlikely]]
    return !c_._decode(t, type);
  // An implicit tag changes only the identifier, already matched by now, so the type beneath it
  // settles how the contents are read.
  const AsnType* real = BerCodec::throughImplicitTags(type);
  switch (classOf(*real)) {
    case TypeClass::Boolean: return boolean(t);
    case TypeClass::Null: return null(t);
    case TypeClass::Integer: return integer(t, *real);
    case TypeClass::Sequence: return record(t, static_cast<const CompositeType&>(*real), false);
    case TypeClass::Set: return record(t, static_cast<const CompositeType&>(*real), true);
    case TypeClass::SequenceOf:
    case TypeClass::SetOf: return list(t, static_cast<const ListType&>(*real));
    case TypeClass::Choice: return choice(t, static_cast<const ChoiceType&>(*real));
    case TypeClass::Explicit: return explicitTag(t, static_cast<const ExplicitType&>(*real));
    default: return fullAs(t, *real);
  }
}

bool QuickBer::boolean(Value& t) {
  std::int64_t n;
  if (!readLength(n) || n != 1 || b_.Position >= b_.Limit) return false;
  const bool on = b_.data()[b_.Position++] != 0;
  if (t.kind() == Kind::Interface)
    t.Set(Value::Bool(on));
  else
    t.SetBool(on);
  return true;
}

bool QuickBer::null(Value& t) {
  std::int64_t n;
  if (!readLength(n) || n != 0) return false;
  if (t.kind() == Kind::Interface) t.Set(Value::NullValue());
  return true;
}

bool QuickBer::integer(Value& t, const AsnType& real) {
  const std::int64_t at = b_.Position;
  std::int64_t n;
  if (!readLength(n) || n < 0) return false;
  // Up to eight octets into a 64-bit Int (an Integer among them); the other
  // contents and targets take the codec's way.
  const Shape* s = t.shape();
  // Nine octets can still be a valid number, such as 00 80 followed by seven zeros for 2^63, so
  // longer contents are passed on and not refused. The codec reads the length again, hence the
  // rewind.
  if (n == 0 || n > 8 || s->kind != Kind::Int || (s->bits != 0 && s->bits != 64) || s->named == Named::Enumerated) {
    b_.Position = at;
    return fullAs(t, real);
  }
  t.SetInt(berInteger(b_.data() + b_.Position, n));
  b_.Position += n;
  return true;
}

bool QuickBer::record(Value& t, const CompositeType& type, bool isSet) {
  RecordIn r(c_);
  if (r.open(t, type)) return false;
  const std::size_t count = type.RootComponents.size();
  const auto& additions = type.extensionComponents;
  const bool extensible = type.Extensible || !additions.empty();
  auto matches = [&](const ComponentBase& c) { return c.Type && c.Type->MatchTag(c_.lastTag); };
  auto root = [&](std::size_t i) { return contents(r.field(i), type.RootComponents[i].Type.get()); };
  auto addition = [&](std::size_t k) {
    Value* field = r.memberField(k);
    return field && contents(*field, additions[k]->Type.get());
  };

  // SEQUENCE: components in definition order from `next` on; those passed
  // over must be OPTIONAL or DEFAULT.
  std::size_t next = 0;
  // `next` lasts across calls, so a component once passed is not tried again. With a, b OPTIONAL
  // and c, an element for c after a finds `next` at 1, reports b absent, matches c at 2 and leaves
  // `next` at 3.
  auto sequenceElement = [&]() -> bool {
    for (; next < count; ++next) {
      const Component& c = type.RootComponents[next];
      if (matches(c)) return root(next++);
      if (!type.optionalAt(next) || r.absent(next)) return false;
    }
    if (!extensible) return false;
    // `next` runs on past the root: with 3 root components, 4 means additions[1]. An element that
    // matches none takes `next` to the end, so later elements are skipped as well.
    for (; next < count + additions.size(); ++next) {
      const ExtensionAdditionType* a = additions[next - count].get();
      if (!a) continue;
      if (matches(*a)) return addition(next++ - count);
      if (r.memberAbsent(next - count)) return false;
    }
    // An addition of a later version of the type: skipped.
    return !c_.skipTLV(c_.lastTag);
  };
  // SET: elements in any order.
  auto setElement = [&]() -> bool {
    for (std::size_t i = 0; i < count; ++i)
      if (matches(type.RootComponents[i])) return root(i);
    for (std::size_t k = 0; k < additions.size(); ++k)
      if (additions[k] && matches(*additions[k])) return addition(k);
    return !c_.skipTLV(c_.lastTag);
  };

  std::int64_t length;
  if (!readLength(length)) return false;
  std::int64_t tag;
  if (length < 0) {
    for (;;) {
      if (!readTag(tag)) return false;
      if (tag == kEndOfContents) break;
      c_.lastTag = tag;
      if (!(isSet ? setElement() : sequenceElement())) return false;
    }
    std::int64_t eoc;
    if (!readLength(eoc) || eoc != 0) return false;
  } else {
    const std::int64_t end = b_.Position + length;
    while (b_.Position < end) {
      if (!readTag(tag) || tag == kEndOfContents) return false;
      c_.lastTag = tag;
      // A child may fit the input and still overrun its parent: with `end` at 13, a child at 10
      // with two header and two content octets stops at 14 and is refused.
      if (!(isSet ? setElement() : sequenceElement()) || b_.Position > end) return false;
    }
  }
  // A negative result means no mandatory component is missing; `finish` runs only then.
  return r.missingMandatory() < 0 && !r.finish();
}

bool QuickBer::list(Value& t, const ListType& type) {
  const bool isSlice = t.kind() == Kind::Slice;
  if ((!isSlice && t.kind() != Kind::Array) || t.named() != Named::None || !t.shape()->elem)
    return fullAs(t, type);
  const AsnType* elementType = type.ComponentType.get();
  if (!elementType) return false;
  // A structured value stands at its nesting level (and on the trace stack,
  // where table constraints look for their selectors) while it is decoded.
  ValueLevel level(c_, t, type);
  if (!level) return false;

  std::int64_t length;
  if (!readLength(length)) return false;
  const std::int64_t end = length >= 0 ? b_.Position + length : -1;
  if (isSlice) {
    // An empty list thus ends as an empty slice, not a nil one, and elements from earlier use are
    // dropped.
    if (t.IsNil()) t.SetNonNil();
    t.Resize(0);
    if (length > 0) t.Elements().reserve(countBerElements(b_.data() + b_.Position, length));
  }
  std::size_t index = 0;
  auto readElement = [&](std::int64_t tag) {
    if (!elementType->MatchTag(tag)) return false;
    c_.lastTag = tag;
    Value* e;
    if (isSlice)
      e = &t.AppendNew();
    else if (index < t.Len())
      e = &t.At(index);
    else
      return false;
    ++index;
    // `contents` would give a pointer to the codec; stepping to a new pointee keeps the element in
    // this walk.
    if (e->kind() == Kind::Pointer && e->named() == Named::None && e->shape()->elem) e = &e->New();
    return contents(*e, elementType);
  };

  std::int64_t tag;
  if (length < 0) {
    for (;;) {
      if (!readTag(tag)) return false;
      if (tag == kEndOfContents) break;
      if (!readElement(tag)) return false;
    }
    std::int64_t eoc;
    return readLength(eoc) && eoc == 0;
  }
  while (b_.Position < end) {
    if (!readTag(tag) || !readElement(tag) || b_.Position > end) return false;
  }
  return true;
}

bool QuickBer::choice(Value& t, const ChoiceType& type) {
  // The metadata meta-types decode into interfaces; only PER serves them.
  if (t.kind() == Kind::Interface) return true;
  if (t.kind() != Kind::Struct || t.NumFields() < 2 || !isInteger(t.Field(0)) || t.Field(1).kind() != Kind::Struct)
    return fullAs(t, type);
  ValueLevel level(c_, t, type);
  if (!level) return false;
  const Alternative* alt = nullptr;
  std::uint64_t index = 0;
  for (std::uint64_t k = 0; k < type.RootAlternatives.size() && !alt; ++k) {
    const Alternative& a = type.RootAlternatives[k];
    if (a.Type && a.Type->MatchTag(c_.lastTag)) alt = &a, index = k;
  }
  if (!alt && type.Extensible)
    for (std::uint64_t k = 0; k < type.ExtensionAlternatives.size() && !alt; ++k) {
      const Alternative& a = type.ExtensionAlternatives[k];
      // Extension alternatives are numbered after the root ones: with 3 root alternatives, k = 1
      // gives index 4.
      if (a.Type && a.Type->MatchTag(c_.lastTag)) alt = &a, index = type.RootAlternatives.size() + k;
    }
  if (!alt || index >= t.Field(1).NumFields()) return false;
  // The identifier already read is the alternative's own, so reading goes on at its length; a
  // CHOICE directly inside picks by the same `lastTag`.
  return contents(t.Choose(index), alt->Type.get());
}

bool QuickBer::explicitTag(Value& t, const ExplicitType& type) {
  // `enter` comes last so that the earlier refusals leave no level open; once it succeeds, `Leave`
  // gives the level back on each return path.
  if (!type.UnderlyingType || !realType(&type) || c_.enter()) return false;
  struct Leave {
    BerCodec& c;
    ~Leave() { c.leave(); }
  } leave{c_};
  const AsnType* inner = type.UnderlyingType.get();
  std::int64_t length;
  if (!readLength(length)) return false;
  const std::int64_t end = b_.Position + length;
  if (!element(t, inner)) return false;
  if (length < 0) {
    std::int64_t eoc, zero;
    return readTag(eoc) && eoc == kEndOfContents && readLength(zero) && zero == 0;
  }
  // The inner element has to fill the tag exactly: A0 03 02 01 05 passes, while an outer length of
  // 4 would leave one octet over and fail.
  return b_.Position == end;
}

}  // namespace

bool quickDecodeBer(BerCodec& c, Value& target, const AsnType* type) { return QuickBer(c).element(target, type); }

}  // namespace tessel
