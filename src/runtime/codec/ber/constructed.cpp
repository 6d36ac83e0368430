// BER, CER and DER encoding of SEQUENCE, SET, SEQUENCE OF, SET OF, CHOICE,
// and IMPLICIT and EXPLICIT tags (a type reference, and an IMPLICIT tag once
// its identifier matched, are the type below: CodecFamilies).
//
// Encodings are written backward: components last to first, a CER value's
// end-of-contents octets before its contents, and a definite length after the
// contents it counts. Decoding reads every BER form whatever the buffer's
// rules, checks every element against the end of a definite-length parent and
// reports mandatory components that never appeared.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "runtime/codec/ber/ber_codec.hpp"
#include "runtime/model/descriptors.hpp"
#include "runtime/base/format.hpp"
#include "runtime/model/records.hpp"
#include "runtime/model/values.hpp"
#include "runtime/codec/record.hpp"

namespace tessel {

namespace {

constexpr std::int64_t kSequenceTag = 0x30;
constexpr std::int64_t kSetTag = 0x31;
constexpr std::int64_t kEndOfContents = 0;
// The order of a record's extension additions is kept on the stack up to this many.
constexpr std::size_t kInlineAdditions = 64;

Error invalidTag() { return Error("Invalid tag"); }
Error invalidLength() { return Error("Invalid length"); }
Error missingComponent() { return Error("Missing component"); }

// A list element's error names it, as PER's do; kept out of the decoding
// loops.
[[gnu::cold, gnu::noinline]] Error inListElement(std::size_t index, const Error& err) {
  return errorf("list index %d: %w", index, err);
}

// The ordering key of a packed tag: class and number of a single-octet tag
// (class x 32 + number), with the subsequent octets of a high-tag-number tag
// weighing 128, 32768, ... so that it sorts after every single-octet tag.
std::int64_t tagKey(std::int64_t tag) { return ((tag >> 6) << 5) + (tag & 0x1F); }

// The ordering key of a type as an extension addition of a SET. An untagged
// CHOICE has no tag of its own; it sorts by the smallest key among its
// alternatives, as canonical SET ordering does.
std::int64_t typeKey(const AsnType* t, int depth = 0) {
  for (int hops = 0; t && hops < 64; ++hops) {
    const Descriptor* d = descriptorOf(t);
    if (!d || d->Class() != TypeClass::Reference) break;
    t = static_cast<const ReferencedType*>(d)->UnderlyingType;
  }
  if (!t) return INT64_MAX;
  const Descriptor* d = descriptorOf(t);
  if (d && d->Class() == TypeClass::Choice) {
    if (depth >= 16) return INT64_MAX;
    const auto& choice = static_cast<const ChoiceType&>(*d);
    std::int64_t best = INT64_MAX;
    for (const auto* list : {&choice.RootAlternatives, &choice.ExtensionAlternatives})
      for (const Alternative& alt : *list) best = std::min(best, typeKey(alt.Type.get(), depth + 1));
    return best;
  }
  const std::int64_t tag = t->Tag(Value());
  return tag < 0 ? INT64_MAX : tagKey(tag);
}

// Orders complete encodings as octet strings, the shorter one padded with
// trailing zero octets.
bool paddedLess(const OctetString& a, const OctetString& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return a[i] < b[i];
  // Equal so far: b is greater only when its tail has a non-zero octet.
  return std::any_of(b.begin() + static_cast<std::ptrdiff_t>(n), b.end(),
                     [](std::uint8_t o) { return o != 0; });
}

}  // namespace

// ---------------------------------------------------------------------------
// SEQUENCE and SET

// The universal tag of the class is left in lastTag; a SET's elements are
// read in any order.
Error BerCodec::encodeComposite(const Value& value, const CompositeType& type) {
  RecordOut r(*this);
  if (Error err = r.open(value, type)) return err;

  // One element: contents, length and identifier, inside its bit field.
  auto encodeElement = [&](const Value& v, const AsnType* t, const std::string& name) -> Error {
    startBitField(t, name);
    Error err = _encode(v, t);
    if (!err) err = encodeTag(lastTag);
    endBitField(&v);
    return err;
  };

  if (cer())
    if (Error err = encodeEndOfContents()) return err;
  const std::int64_t start = buffer.Position;

  // Extension additions after the root components, in definition order (a
  // SET's in the canonical order of their tags); written backward.
  const auto& members = type.extensionComponents;
  if (r.extended()) {
    std::size_t order[kInlineAdditions];
    std::vector<std::size_t> more;
    std::size_t* ks = order;
    if (members.size() > kInlineAdditions) {
      more.resize(members.size());
      ks = more.data();
    }
    for (std::size_t k = 0; k < members.size(); ++k) ks[k] = k;
    if (type.Class() == TypeClass::Set) {
      std::vector<std::int64_t> keys(members.size());
      for (std::size_t k = 0; k < members.size(); ++k)
        keys[k] = members[k] ? typeKey(members[k]->Type.get()) : INT64_MAX;
      std::stable_sort(ks, ks + members.size(), [&](std::size_t x, std::size_t y) { return keys[x] < keys[y]; });
    }
    for (std::size_t j = members.size(); j-- > 0;) {
      const std::size_t k = ks[j];
      if (!r.memberPresent(k)) continue;
      const Value* v = r.memberValue(k);
      if (!v) continue;
      if (Error err = encodeElement(*v, members[k]->Type.get(), members[k]->Name)) return err;
    }
  }

  for (std::size_t i = type.RootComponents.size(); i-- > 0;) {
    if (!r.present(i)) continue;
    const Component& c = type.RootComponents[i];
    const Value* v = r.value(i);
    if (!v) {
      if (!c.isMandatory()) continue;
      return Error("Missing mandatory component: " + c.Name);
    }
    if (Error err = encodeElement(*v, c.Type.get(), c.Name)) return err;
  }

  if (Error err = encodeLength(cer() ? -1 : buffer.Position - start)) return err;
  lastTag = type.Class() == TypeClass::Set ? kSetTag : kSequenceTag;
  return Error();
}

Error BerCodec::decodeComposite(Value& target, const CompositeType& type) {
  const bool isSet = type.Class() == TypeClass::Set;
  RecordIn r(*this);
  if (Error err = r.open(target, type)) return err;
  const std::size_t count = type.RootComponents.size();
  const auto& additions = type.extensionComponents;
  const bool extensible = type.Extensible || !additions.empty();

  auto decodeInto = [&](Value& field, const AsnType* t, std::int64_t index, const std::string& name) -> Error {
    startBitField(t, name);
    Error err = _decode(field, t);
    endBitField(&field);
    if (err) return inComponent(index, name, err);
    return err;
  };
  auto decodeRoot = [&](std::size_t i) -> Error {
    const Component& c = type.RootComponents[i];
    return decodeInto(r.field(i), c.Type.get(), static_cast<std::int64_t>(i), c.Name);
  };
  auto decodeAddition = [&](std::size_t k) -> Error {
    const ExtensionAdditionType& a = *additions[k];
    Value* field = r.memberField(k);
    if (!field) return r.noFieldFor(a);
    return decodeInto(*field, a.Type.get(), a.Index, a.Name);
  };
  auto matches = [&](const ComponentBase& c) { return c.Type && c.Type->MatchTag(lastTag); };

  // SEQUENCE: components in definition order from `next` on. Components
  // passed over must be OPTIONAL or DEFAULT; the latter get their default.
  std::size_t next = 0;
  auto sequenceElement = [&]() -> Error {
    for (; next < count; ++next) {
      const Component& c = type.RootComponents[next];
      if (matches(c)) return decodeRoot(next++);
      if (c.isMandatory()) return missingComponent();
      if (Error err = r.absent(next)) return err;
    }
    if (!extensible) return invalidTag();
    for (; next < count + additions.size(); ++next) {
      const ExtensionAdditionType* a = additions[next - count].get();
      if (!a) continue;
      if (matches(*a)) return decodeAddition(next++ - count);
      if (Error err = r.memberAbsent(next - count)) return err;
    }
    // An addition of a later version of the type: skipped, and so is
    // everything after it.
    return skipTLV(lastTag);
  };
  // SET: elements in any order; the first component that accepts the tag
  // takes the element, unknown elements are skipped.
  auto setElement = [&]() -> Error {
    for (std::size_t i = 0; i < count; ++i)
      if (matches(type.RootComponents[i])) return decodeRoot(i);
    for (std::size_t k = 0; k < additions.size(); ++k)
      if (additions[k] && matches(*additions[k])) return decodeAddition(k);
    return skipTLV(lastTag);
  };
  auto element = [&]() -> Error { return isSet ? setElement() : sequenceElement(); };

  auto [length, lerr] = decodeLength();
  if (lerr) return lerr;
  if (length < 0) {
    for (;;) {
      auto [tag, terr] = decodeTag();
      if (terr) return terr;
      if (tag == kEndOfContents) break;
      lastTag = tag;
      if (Error err = element()) return err;
    }
    auto [eoc, err] = decodeLength();
    if (err) return err;
    if (eoc != 0) return invalidLength();
  } else {
    if (length > buffer.Remaining()) return bufferUnderflow();
    const std::int64_t end = buffer.Position + length;
    while (buffer.Position < end) {
      auto [tag, terr] = decodeTag();
      if (terr) return terr;
      if (tag == kEndOfContents) return invalidTag();  // end-of-contents in definite contents
      lastTag = tag;
      if (Error err = element()) return err;
      if (buffer.Position > end) return invalidLength();
    }
  }

  if (r.missingMandatory() >= 0) return missingComponent();
  // DEFAULT components that did not appear get their default.
  return r.finish();
}

// ---------------------------------------------------------------------------
// SEQUENCE OF and SET OF

// The universal tag of the class is left in lastTag; CER and DER write SET OF
// elements in the order of their encodings.
Error BerCodec::encodeList(const Value& value, const ListType& type) {
  ListOut walk(*this);
  if (Error err = walk.open(value, type, true)) return err;
  const Value* list = &walk.list();
  const AsnType* elementType = type.ComponentType.get();
  const std::size_t n = list->Len();
  auto element = [&](std::size_t i) -> Result<const Value*> {
    const Value* e = unbox(&list->At(i));
    if (!e || !e->IsValid()) return {nullptr, errorf("list element %d is null", i)};
    return {e, Error()};
  };

  if (cer())
    if (Error err = encodeEndOfContents()) return err;
  const std::int64_t start = buffer.Position;

  if (type.Class() == TypeClass::SetOf && (cer() || der())) {
    // Canonical SET OF: the complete element encodings in ascending order.
    // Each element is encoded by a quiet codec into a buffer of its own.
    std::vector<OctetString> encodings;
    encodings.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      auto [e, err] = element(i);
      if (err) return err;
      ByteBuffer scratch(0, buffer.EncodingRules());
      BerCodec codec(scratch, stack, false, coding());
      codec.inheritDepth(*this);
      if (Error eerr = codec._encode(*e, elementType)) return eerr;
      if (Error eerr = codec.encodeTag(codec.lastTag)) return eerr;
      scratch.reverseBuffer();
      encodings.emplace_back(scratch.data(), scratch.data() + scratch.Position);
    }
    std::stable_sort(encodings.begin(), encodings.end(), paddedLess);
    for (auto it = encodings.rbegin(); it != encodings.rend(); ++it)
      if (Error err = buffer.rputBytes(*it, static_cast<std::int64_t>(it->size()))) return err;
  } else {
    for (std::size_t i = n; i-- > 0;) {
      auto [e, err] = element(i);
      if (err) return err;
      startBitField(elementType);
      Error eerr = _encode(*e, elementType);
      if (!eerr) eerr = encodeTag(lastTag);
      endBitField(e);
      if (eerr) return eerr;
    }
  }

  if (Error err = encodeLength(cer() ? -1 : buffer.Position - start)) return err;
  lastTag = type.Class() == TypeClass::SetOf ? kSetTag : kSequenceTag;
  return Error();
}

std::size_t countBerElements(const std::uint8_t* p, std::int64_t n) {
  std::size_t count = 0;
  std::int64_t i = 0;
  while (i < n) {
    if ((p[i++] & 0x1f) == 0x1f) {
      while (i < n && (p[i] & 0x80)) ++i;
      ++i;
    }
    if (i >= n) break;
    std::uint8_t first = p[i++];
    std::int64_t len = first;
    if (first & 0x80) {
      int k = first & 0x7f;
      if (k == 0 || k > 7 || k > n - i) break;
      len = 0;
      while (k--) len = (len << 8) | p[i++];
    }
    if (len > n - i) break;
    i += len;
    ++count;
  }
  return count;
}

Error BerCodec::decodeList(Value& target, const ListType& type) {
  ListIn walk(*this);
  if (Error err = walk.open(target, type, true)) return err;
  Value* list = &walk.list();
  const bool isSlice = walk.isSlice();
  const AsnType* elementType = type.ComponentType.get();

  auto [length, lerr] = decodeLength();
  if (lerr) return lerr;
  if (length >= 0 && length > buffer.Remaining()) return bufferUnderflow();
  const std::int64_t end = length >= 0 ? buffer.Position + length : -1;

  // An empty, non-nil list with room for the elements that the contents
  // hold whole; the count comes from the octets themselves, so it never
  // exceeds half their number.
  if (isSlice) {
    ensureNonNilSlice(*list);
    list->Resize(0);
    if (length > 0) list->Elements().reserve(countBerElements(buffer.data() + buffer.Position, length));
  }
  std::size_t index = 0;
  auto readElement = [&](std::int64_t tag) -> Error {
    if (!elementType->MatchTag(tag)) return invalidTag();
    lastTag = tag;
    Value* e;
    if (isSlice) {
      e = &list->AppendNew();
    } else if (index < list->Len()) {
      e = &list->At(index);
    } else {
      return errorf("list index %d: does not fit into %s", index, list->TypeName());
    }
    ++index;
    if (e->kind() == Kind::Pointer && e->named() == Named::None && e->shape()->elem) e = &e->New();
    startBitField(elementType);
    Error err = _decode(*e, elementType);
    endBitField(e);
    if (err) return inListElement(index - 1, err);
    return err;
  };

  if (length < 0) {
    for (;;) {
      auto [tag, terr] = decodeTag();
      if (terr) return terr;
      if (tag == kEndOfContents) break;
      if (Error err = readElement(tag)) return err;
    }
    auto [eoc, err] = decodeLength();
    if (err) return err;
    if (eoc != 0) return invalidLength();
    return Error();
  }
  while (buffer.Position < end) {
    auto [tag, terr] = decodeTag();
    if (terr) return terr;
    if (Error err = readElement(tag)) return err;
    if (buffer.Position > end) return invalidLength();
  }
  return Error();
}

// ---------------------------------------------------------------------------
// CHOICE

Error BerCodec::encodeChoice(const Value& value, const ChoiceType& type) {
  if (Error err = enterValue(value, type)) return err;
  ScopeExit done([this] { leaveValue(); });

  auto [chosen, cerr] = chosenAlternative(value, type);
  if (cerr) return cerr;
  const Alternative* alt = chosen.alt;
  const Value* v = chosen.field ? unbox(chosen.field) : nullptr;
  if (!v || !v->IsValid()) return missingComponentValue(alt->Name);

  startBitField(alt->Type.get(), alt->Name);
  Error err = _encode(*v, alt->Type.get());
  endBitField(v);
  return err;
}

Error BerCodec::decodeChoice(Value& target, const ChoiceType& type) {
  // The metadata meta-types decode into interfaces; only PER serves them.
  if (target.kind() == Kind::Interface) return Error();
  if (Error err = enterValue(target, type)) return err;
  ScopeExit done([this] { leaveValue(); });

  Value* choice = choiceTarget(target);
  if (!choice) return notAChoiceTarget(target);

  const Alternative* alt = nullptr;
  std::uint64_t index = 0;
  for (std::uint64_t k = 0; k < type.RootAlternatives.size() && !alt; ++k) {
    const Alternative& a = type.RootAlternatives[k];
    if (a.Type && a.Type->MatchTag(lastTag)) alt = &a, index = k;
  }
  if (!alt && type.Extensible)
    for (std::uint64_t k = 0; k < type.ExtensionAlternatives.size() && !alt; ++k) {
      const Alternative& a = type.ExtensionAlternatives[k];
      if (a.Type && a.Type->MatchTag(lastTag)) alt = &a, index = type.RootAlternatives.size() + k;
    }
  if (!alt) return invalidTag();
  if (index >= choice->Field(1).NumFields())
    return noAlternativeField(*choice, index);

  Value& dst = choice->Choose(index);
  startBitField(alt->Type.get(), alt->Name);
  Error err = _decode(dst, alt->Type.get());
  endBitField(&dst);
  return err;
}

// ---------------------------------------------------------------------------
// Tagged types

Error BerCodec::encodeImplicit(const Value& value, const ImplicitType& type) {
  if (!type.UnderlyingType || !realType(&type)) return unresolvedType(type);
  if (Error err = _encode(value, type.UnderlyingType.get())) return err;
  // The new tag takes the form (primitive or constructed) of the encoding
  // it replaces.
  lastTag = (type.TheTag & ~TAG_CONSTRUCTED) | (lastTag & TAG_CONSTRUCTED);
  return Error();
}


Error BerCodec::encodeExplicit(const Value& value, const ExplicitType& type) {
  if (!type.UnderlyingType || !realType(&type)) return unresolvedType(type);
  if (Error err = enter()) return err;
  ScopeExit done([this] { leave(); });

  if (cer())
    if (Error err = encodeEndOfContents()) return err;
  const std::int64_t start = buffer.Position;
  if (Error err = _encode(value, type.UnderlyingType.get())) return err;
  if (Error err = encodeTag(lastTag)) return err;
  if (Error err = encodeLength(cer() ? -1 : buffer.Position - start)) return err;
  lastTag = type.TheTag;
  return Error();
}

Error BerCodec::decodeExplicit(Value& target, const ExplicitType& type) {
  if (!type.UnderlyingType || !realType(&type)) return unresolvedType(type);
  if (Error err = enter()) return err;
  ScopeExit done([this] { leave(); });
  const AsnType* inner = type.UnderlyingType.get();

  auto [length, lerr] = decodeLength();
  if (lerr) return lerr;
  if (length >= 0 && length > buffer.Remaining()) return bufferUnderflow();
  const std::int64_t end = buffer.Position + length;

  auto [tag, terr] = decodeTag();
  if (terr) return terr;
  if (!inner->MatchTag(tag)) return invalidTag();
  lastTag = tag;
  if (Error err = _decode(target, inner)) return err;

  if (length < 0) {
    auto [eoc, eerr] = decodeTag();
    if (eerr) return eerr;
    if (eoc != kEndOfContents) return invalidLength();
    auto [zero, zerr] = decodeLength();
    if (zerr) return zerr;
    if (zero != 0) return invalidLength();
    return Error();
  }
  if (buffer.Position != end) return invalidLength();
  return Error();
}



}  // namespace tessel
