// OER encoding of SEQUENCE, SET, CHOICE, SEQUENCE OF and SET OF.
//
// A record starts with a preamble: the extension bit when the type is
// extensible, then one presence bit per OPTIONAL or DEFAULT root component,
// padded to whole octets. Extension additions follow the root components
// behind a bitmap of their presence, each as an open type. A CHOICE is its
// alternative's tag, then the alternative (as an open type when it is an
// extension alternative). Lists are a quantity, then the elements; SET OF
// elements are written in the ascending order of their encodings. SET
// components are coded in the canonical order of their tags.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/model/descriptors.hpp"
#include "runtime/base/format.hpp"
#include "runtime/codec/oer/oer_codec.hpp"
#include "runtime/model/records.hpp"
#include "runtime/model/tagged.hpp"
#include "runtime/model/values.hpp"
#include "runtime/codec/record.hpp"

namespace tessel {

namespace {

const Value* presentValue(const Value& field) { return isBoxed(field) ? field.Elem() : &field; }

// The extension bitmap: a length, the number of unused bits in its last
// octet, and one bit per addition.
Error encodeBitmap(OerCodec& c, const Flags& bits) {
  const std::size_t n = bits.size();
  if (Error e = c.encodeLength((n + 7) / 8 + 1)) return e;
  const std::int64_t start = c.buffer.AbsPosition();
  if (Error e = c.buffer.putByte(static_cast<std::uint8_t>((8 - n % 8) % 8))) return e;
  if (Error e = c.encodeBits(bits)) return e;
  if (c.tracer.on())
    c.tracer.traceBitmapLeaf("Extension Bitmap", TraceKind::EXT_GROUP_BITMAP, "Extension Bitmap",
                             bits.text(), start, c.buffer.AbsPosition());
  return {};
}

Error decodeBitmap(OerCodec& c, Flags& bits) {
  auto l = c.decodeLength();
  if (l.error) return l.error;
  if (l.value == 0) return Error("extension bitmap without its unused-bits octet");
  const std::int64_t start = c.buffer.AbsPosition();
  auto u = c.buffer.getByte();
  if (u.error) return u.error;
  if (u.value > 7) return errorf("extension bitmap with %d unused bits", u.value);
  if (l.value == 1 && u.value != 0) return errorf("empty extension bitmap with %d unused bits", u.value);
  bits.reset(static_cast<std::size_t>((l.value - 1) * 8 - u.value));
  if (Error e = c.decodeBits(bits)) return e;
  if (c.tracer.on())
    c.tracer.traceBitmapLeaf("Extension Bitmap", TraceKind::EXT_GROUP_BITMAP, "Extension Bitmap",
                             bits.text(), start, c.buffer.AbsPosition());
  return {};
}

Error encodeAddition(OerCodec& outer, const RecordOut& r, std::size_t e) {
  return outer.encodeOpen([&](OerCodec& c) -> Error {
    // A group is coded like a SEQUENCE without extension marker.
    if (r.isGroup(e))
      if (Error err = c.encodeBits(r.groupBitmap(e))) return err;
    return r.eachAdditionMember(e, [&](const ExtensionAdditionType& m, const Value& v) {
      c.beginComponentField(m.Name);
      return c.encode(v, m.Type.get());
    });
  });
}

Error decodeAddition(OerCodec& outer, RecordIn& r, std::size_t e) {
  return outer.decodeOpen([&](OerCodec& c) -> Error {
    Flags bitmap;
    if (r.isGroup(e)) {
      bitmap.reset(r.groupBits(e));
      if (Error err = c.decodeBits(bitmap)) return err;
    }
    return r.eachAdditionMember(e, bitmap, [&](const ExtensionAdditionType& m, Value& f) {
      c.beginComponentField(m.Name);
      return c.decode(f, m.Type.get());
    });
  });
}

// The place of a tag in the canonical order: universal, application,
// context-specific, private, each by number.
std::uint64_t tagKey(std::int64_t tag) {
  const std::uint8_t first = static_cast<std::uint8_t>(tag);
  const std::uint64_t number = tagNumber(tag);
  return static_cast<std::uint64_t>(first >> 6) << 40 | number;
}

// The canonical sort key of a component's type: its outermost tag, or for an
// untagged CHOICE the smallest key of its alternatives.
std::uint64_t canonicalKey(const AsnType* t, int depth = 0) {
  constexpr std::uint64_t kLast = ~std::uint64_t{0};
  for (int hops = 0; t && hops < 64; ++hops) {
    const Descriptor* d = descriptorOf(t);
    switch (d->Class()) {
      case TypeClass::Implicit:
      case TypeClass::Explicit: return tagKey(static_cast<const TaggedType*>(d)->TheTag);
      case TypeClass::Reference: t = static_cast<const ReferencedType*>(d)->UnderlyingType; continue;
      case TypeClass::TableConstraintFix: t = static_cast<const TableConstraintFixType*>(d)->ActualType.get(); continue;
      case TypeClass::TypeConstraintOpen: {
        const auto* c = static_cast<const TypeConstraintOpenType*>(d);
        if (!c->ContainingType) return tagKey(4);
        t = c->ContainingType.get();
        continue;
      }
      case TypeClass::Choice: {
        if (depth > 16) return kLast;
        std::uint64_t best = kLast;
        for (const Alternative& a : static_cast<const ChoiceType*>(d)->RootAlternatives)
          best = std::min(best, canonicalKey(a.Type.get(), depth + 1));
        return best;
      }
      default: return tagKey(d->Tag(Value()));
    }
  }
  return kLast;
}

// The order in which the root components of a record are coded: their
// definition order for a SEQUENCE, the canonical order of their tags for a
// SET. Up to 64 components need no allocation.
class ComponentOrder {
 public:
  explicit ComponentOrder(const CompositeType& type) {
    n_ = type.RootComponents.size();
    if (n_ > kSmall) big_.resize(n_);
    std::uint32_t* o = data();
    for (std::size_t i = 0; i < n_; ++i) o[i] = static_cast<std::uint32_t>(i);
    if (type.Class() != TypeClass::Set || n_ < 2) return;
    std::uint64_t keysSmall[kSmall];
    std::vector<std::uint64_t> keysBig(n_ > kSmall ? n_ : 0);
    std::uint64_t* keys = n_ > kSmall ? keysBig.data() : keysSmall;
    bool sorted = true;
    for (std::size_t i = 0; i < n_; ++i) {
      keys[i] = canonicalKey(type.RootComponents[i].Type.get());
      sorted = sorted && (i == 0 || keys[i - 1] <= keys[i]);
    }
    if (!sorted)
      std::stable_sort(o, o + n_, [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
  }
  std::size_t size() const { return n_; }
  std::size_t operator[](std::size_t k) const { return data()[k]; }

 private:
  static constexpr std::size_t kSmall = 64;
  std::uint32_t* data() { return n_ > kSmall ? big_.data() : small_; }
  const std::uint32_t* data() const { return n_ > kSmall ? big_.data() : small_; }
  std::size_t n_ = 0;
  std::uint32_t small_[kSmall];
  std::vector<std::uint32_t> big_;
};

}  // namespace

// ---------------------------------------------------------------------------
// SEQUENCE and SET

Error OerCodec::encodeComposite(const Value& value, const CompositeType& type) {
  RecordOut r(*this);
  if (Error err = r.open(value, type)) return err;

  const bool extended = type.Extensible && r.extended();
  const ComponentOrder order(type);
  Flags preamble(r.preamble().size());
  for (std::size_t k = 0, bit = 0; k < order.size(); ++k) {
    const std::size_t i = order[k];
    if (!type.RootComponents[i].isMandatory()) preamble.set(bit++, r.present(i));
  }
  const std::size_t bits = preamble.size() + (type.Extensible ? 1 : 0);
  if (bits) {
    // The preamble: written directly, one octet per eight bits.
    const std::int64_t start = buffer.AbsPosition();
    const std::size_t octets = (bits + 7) / 8;
    auto at = buffer.nextBulkPutIndex(static_cast<std::int64_t>(octets));
    if (at.error) return at.error;
    std::uint8_t* p = buffer.data() + at.value;
    std::memset(p, 0, octets);
    std::size_t k = 0;
    if (type.Extensible && extended) p[0] = 0x80;
    if (type.Extensible) k = 1;
    for (std::size_t i = 0; i < preamble.size(); ++i, ++k)
      if (preamble[i]) p[k >> 3] |= static_cast<std::uint8_t>(0x80 >> (k & 7));
    if (tracer.on())
      tracer.traceBitmapLeaf("Preamble", TraceKind::EXT_GROUP_BITMAP, "Preamble", preamble.text(), start,
                             buffer.AbsPosition());
  }

  auto member = [&](const Component& c, const Value& v) {
    beginComponentField(c.Name);
    return encode(v, c.Type.get());
  };
  if (Error err = r.eachRoot(order, member)) return err;

  if (!extended) return Error();
  if (Error err = encodeBitmap(*this, r.additions())) return err;
  return r.eachAddition([&](std::size_t e) { return encodeAddition(*this, r, e); });
}

Error OerCodec::decodeComposite(Value& target, const CompositeType& type) {
  RecordIn r(*this);
  if (Error err = r.open(target, type)) return err;

  const std::size_t count = static_cast<std::size_t>(std::max<std::int64_t>(type.bitmapSize, 0));
  const std::size_t bits = count + (type.Extensible ? 1 : 0);
  bool extended = false;
  Flags preamble(count);
  if (bits) {
    const std::size_t octets = (bits + 7) / 8;
    if (static_cast<std::int64_t>(octets) > buffer.Remaining()) return bufferUnderflow();
    const std::uint8_t* p = buffer.data() + buffer.Position;
    std::size_t k = 0;
    if (type.Extensible) {
      extended = p[0] & 0x80;
      k = 1;
    }
    for (std::size_t i = 0; i < count; ++i, ++k) preamble.set(i, (p[k >> 3] >> (7 - (k & 7))) & 1);
    if (tracer.on())
      tracer.traceBitmapLeaf("Preamble", TraceKind::EXT_GROUP_BITMAP, "Preamble", preamble.text(),
                             buffer.AbsPosition(), buffer.AbsPosition() + static_cast<std::int64_t>(octets));
    buffer.Position += static_cast<std::int64_t>(octets);
  }

  auto member = [&](const Component& c, Value& field) {
    beginComponentField(c.Name);
    return decode(field, c.Type.get());
  };
  if (Error err = r.eachRoot(preamble, ComponentOrder(type), member)) return err;

  if (extended) {
    Flags bitmap;
    if (Error err = decodeBitmap(*this, bitmap)) return err;
    // An addition of a later version of the type: its open type is skipped.
    auto known = [&](std::size_t e) { return decodeAddition(*this, r, e); };
    if (Error err = r.eachAddition(bitmap, known, [&] { return skipOpen(); })) return err;
  }
  return r.finish();
}

// ---------------------------------------------------------------------------
// CHOICE

Error OerCodec::encodeChoice(const Value& value, const ChoiceType& type) {
  if (Error err = enterValue(value, type)) return err;
  ScopeExit done([this] { leaveValue(); });

  auto [chosen, cerr] = chosenAlternative(value, type);
  if (cerr) return cerr;
  const Alternative* alt = chosen.alt;
  const Value* v = chosen.field ? presentValue(*chosen.field) : nullptr;
  if (!v || !v->IsValid()) return missingComponentValue(alt->Name);
  if (!alt->Type) return errorf("alternative %s has no type", alt->Name);

  const std::int64_t start = buffer.AbsPosition();
  if (Error err = encodeTag(alt->Type->Tag(*v))) return err;
  const bool extension = chosen.index >= type.RootAlternatives.size();
  if (tracer.on())
    tracer.traceLeaf(TraceKind::CHOICE_INDEX,
                     sprintf(extension ? "tag %d (extension) -> %s" : "tag %d -> %s", chosen.index, alt->Name), "",
                     start, buffer.AbsPosition());
  if (!extension) {
    beginComponentField(alt->Name);
    return encode(*v, alt->Type.get());
  }
  return encodeOpen([&](OerCodec& c) {
    c.beginComponentField(alt->Name);
    return c.encode(*v, alt->Type.get());
  });
}

Error OerCodec::decodeChoice(Value& target, const ChoiceType& type) {
  if (Error err = enterValue(target, type)) return err;
  ScopeExit done([this] { leaveValue(); });

  Value* choice = choiceTarget(target);
  if (!choice) return notAChoiceTarget(target);

  const std::int64_t start = buffer.AbsPosition();
  const Result<std::int64_t> decoded = decodeTag();
  if (decoded.error) return decoded.error;
  const std::int64_t tag = decoded.value;
  auto matches = [&](const Alternative& a) {
    return a.Type && (a.Type->MatchTag(tag) || a.Type->MatchTag(tag | TAG_CONSTRUCTED));
  };
  const std::size_t roots = type.RootAlternatives.size();
  std::size_t index = roots + type.ExtensionAlternatives.size();
  for (std::size_t i = 0; i < roots; ++i)
    if (matches(type.RootAlternatives[i])) {
      index = i;
      break;
    }
  if (index == roots + type.ExtensionAlternatives.size() && type.Extensible)
    for (std::size_t j = 0; j < type.ExtensionAlternatives.size(); ++j)
      if (matches(type.ExtensionAlternatives[j])) {
        index = roots + j;
        break;
      }
  if (index == roots + type.ExtensionAlternatives.size()) {
    if (!type.Extensible)
      return errorf("tag %s matches no alternative of the CHOICE", tagText(tag));
    // An alternative of a later version of the type: its open type is read
    // past, so the input stays in step, and the value is refused.
    if (Error err = skipOpen()) return err;
    return errorf("tag %s matches no alternative of the CHOICE (an unknown extension alternative)",
                  tagText(tag));
  }
  const bool extension = index >= roots;
  const Alternative& alt = extension ? type.ExtensionAlternatives[index - roots] : type.RootAlternatives[index];
  if (tracer.on())
    tracer.traceLeaf(TraceKind::CHOICE_INDEX,
                     sprintf(extension ? "tag %d (extension) -> %s" : "tag %d -> %s", index, alt.Name), "",
                     start, buffer.AbsPosition());
  if (index >= choice->Field(1).NumFields()) {
    if (extension)
      if (Error err = skipOpen()) return err;
    return noAlternativeField(*choice, index);
  }
  Value* dst = &choice->Choose(index);
  if (!extension) {
    beginComponentField(alt.Name);
    return decode(*dst, alt.Type.get());
  }
  return decodeOpen([&](OerCodec& c) {
    c.beginComponentField(alt.Name);
    return c.decode(*dst, alt.Type.get());
  });
}

// ---------------------------------------------------------------------------
// SEQUENCE OF and SET OF

Error OerCodec::encodeList(const Value& value, const ListType& type) {
  const bool sorted = type.Class() == TypeClass::SetOf;
  ListOut walk(*this);
  if (Error err = walk.open(value, type, false)) return err;
  const Value* list = &walk.list();
  const std::uint64_t n = list->Len();
  if (!type.Extensible && ((type.Lmin && static_cast<std::int64_t>(n) < *type.Lmin) ||
                           (type.Lmax && n > static_cast<std::uint64_t>(std::max<std::int64_t>(*type.Lmax, 0)))))
    return errorf("Size %d is out of range: (%d..%s)", n, type.Lmin.value_or(0),
                  type.Lmax ? std::to_string(*type.Lmax) : std::string("MAX"));
  if (Error err = encodeQuantity(n)) return err;

  auto element = [&](std::uint64_t i) -> Result<const Value*> {
    const Value* e = unbox(&list->At(static_cast<std::size_t>(i)));
    if (!e) return {nullptr, errorf("list element %d is null", i)};
    return {e, {}};
  };
  if (!sorted || n < 2) {
    for (std::uint64_t i = 0; i < n; ++i) {
      auto e = element(i);
      if (e.error) return e.error;
      if (Error err = encode(*e.value, type.ComponentType.get())) return errorf("list index %d: %w", i, err);
    }
    return Error();
  }

  // SET OF: the elements are encoded one after another, then put in the
  // ascending order of their encodings (a shorter one compares as if padded
  // with zero octets).
  ByteBuffer scratch(256, buffer.encodingRules);
  OerCodec writer(scratch, stack, false, coding());
  writer.inheritDepth(*this);
  std::vector<std::int64_t> ends(static_cast<std::size_t>(n));
  for (std::uint64_t i = 0; i < n; ++i) {
    auto e = element(i);
    if (e.error) return e.error;
    if (Error err = writer.encode(*e.value, type.ComponentType.get())) return errorf("list index %d: %w", i, err);
    ends[static_cast<std::size_t>(i)] = scratch.Position;
  }
  const std::uint8_t* d = scratch.data();
  auto span = [&](std::size_t i) {
    const std::int64_t from = i ? ends[i - 1] : 0;
    return std::span<const std::uint8_t>(d + from, static_cast<std::size_t>(ends[i] - from));
  };
  std::vector<std::size_t> order(static_cast<std::size_t>(n));
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const auto x = span(a), y = span(b);
    const std::size_t m = std::min(x.size(), y.size());
    if (const int c = m ? std::memcmp(x.data(), y.data(), m) : 0) return c < 0;
    // The longer one is greater unless its rest is all zero octets.
    if (x.size() < y.size()) return std::any_of(y.begin() + static_cast<std::ptrdiff_t>(m), y.end(), [](std::uint8_t o) { return o != 0; });
    return false;
  });
  if (tracer.on()) {
    // Written again, in order, so that the trace shows each element where it is.
    for (std::size_t i : order) {
      auto e = element(i);
      if (Error err = encode(*e.value, type.ComponentType.get())) return errorf("list index %d: %w", i, err);
    }
    return Error();
  }
  for (std::size_t i : order)
    if (Error err = buffer.putBytes(span(i))) return err;
  return Error();
}

Error OerCodec::decodeList(Value& target, const ListType& type) {
  ListIn walk(*this);
  if (Error err = walk.open(target, type, false)) return err;
  Value* list = &walk.list();
  const bool isSlice = walk.isSlice();
  auto q = decodeQuantity();
  if (q.error) return q.error;
  const std::uint64_t n = q.value;
  const auto left = static_cast<std::uint64_t>(std::max<std::int64_t>(buffer.Remaining(), 0));
  // More elements than octets remain: only elements that take no octets can
  // be there, and no more of them than the budget allows.
  if (n > left && n - left > static_cast<std::uint64_t>(kMaxEmptyListElements - emptyListElements))
    return errorf("quantity %d is more than the remaining %d octets can hold", n, left);
  if (isSlice) {
    list->Resize(0);  // an empty list, not a nil one
    list->Elements().reserve(static_cast<std::size_t>(std::min(n, left + 1)));
  }
  for (std::uint64_t index = 0; index < n; ++index) {
    Value* e;
    if (isSlice) {
      e = &list->AppendNew();
    } else if (index < list->Len()) {
      e = &list->At(static_cast<std::size_t>(index));
    } else {
      return errorf("list index %d: does not fit into %s", index, list->TypeName());
    }
    if (e->kind() == Kind::Pointer && e->named() == Named::None && e->shape()->elem) e = &e->New();
    const std::int64_t before = buffer.Position;
    if (Error err = decode(*e, type.ComponentType.get())) return errorf("list index %d: %w", index, err);
    if (buffer.Position == before && ++emptyListElements > kMaxEmptyListElements)
      return errorf("list index %d: more than %d list elements without content", index, kMaxEmptyListElements);
  }
  return Error();
}

}  // namespace tessel
