// PER encoding of SEQUENCE, SET, CHOICE, SEQUENCE OF and SET OF. Tags do not
// exist in PER: tagged and referenced types are their underlying type's
// encoding (CodecFamilies).
//
// Extension additions and extension alternatives travel as open types: a
// length in octets and a complete encoding padded to whole octets. A quiet
// codec writes the encoding in place behind a reserved length and reads it in
// place with the buffer's limit set to its end, so a broken addition can
// never read into what follows it. A verbose codec goes through a scratch
// buffer, so that its trace shows the open type as one run of octets.
#include <algorithm>
#include <cstring>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "runtime/model/descriptors.hpp"
#include "runtime/base/format.hpp"
#include "runtime/model/records.hpp"
#include "runtime/codec/per/per_codec.hpp"
#include "runtime/model/values.hpp"
#include "runtime/codec/record.hpp"

namespace tessel {

namespace {

// The scratch buffer of an extension addition: 16 octets to begin with,
// growing by 16 bits at a time.
constexpr std::int64_t kScratchOctets = 16;
constexpr std::int64_t kScratchIncrement = 16;

// The value written for a component that is present: the target of its
// pointer or the content of its interface.
const Value* presentValue(const Value& field) { return isBoxed(field) ? field.Elem() : &field; }

// A codec over a private, growing buffer that shares the outer codec's trace
// stack and nesting depth, with verbose mode off. Verbose codecs write open
// types through it, so that their trace shows the open type as one run of
// octets; quiet codecs write open types in place.
struct ScratchEncoder {
  explicit ScratchEncoder(PerCodec& outer)
      : buf(kScratchOctets, outer.buffer.encodingRules, outer.aligned()),
        codec(buf, outer.stack, false, outer.coding()) {
    buf.Capacity = 8 * kScratchOctets;
    buf.Increment = kScratchIncrement;
    buf.AutoExpand = true;
    codec.inheritDepth(outer);
  }
  // The written bits padded with zero bits to whole octets, at least one.
  std::span<const std::uint8_t> octets() const {
    const std::int64_t n = std::max<std::int64_t>(1, (buf.Position + 7) / 8);
    return {buf.data(), static_cast<std::size_t>(n)};
  }

  BitBuffer buf;
  PerCodec codec;
};

// A codec over the octets of one open type, reading nothing beyond them.
struct ScratchDecoder {
  ScratchDecoder(PerCodec& outer, OctetString octets)
      : buf(std::move(octets), outer.buffer.encodingRules, outer.aligned()),
        codec(buf, outer.stack, false, outer.coding()),
        outer(outer) {
    codec.inheritDepth(outer);
    codec.emptyListElements = outer.emptyListElements;
  }
  // The outer codec keeps counting empty list elements where this one stopped.
  ~ScratchDecoder() { outer.emptyListElements = codec.emptyListElements; }
  ScratchDecoder(const ScratchDecoder&) = delete;
  ScratchDecoder& operator=(const ScratchDecoder&) = delete;

  BitBuffer buf;
  PerCodec codec;
  PerCodec& outer;
};

}  // namespace

// ---------------------------------------------------------------------------
// Open types: a length in octets and a complete encoding padded to octets.

Error PerCodec::encodeOpen(FunctionRef<Error(PerCodec&)> body) {
  if (tracer.on()) {
    ScratchEncoder s(*this);
    if (Error err = body(s.codec)) return err;
    return encodeOctets(s.octets());
  }
  // In place: one length octet is reserved and widened once the contents
  // are known to need more.
  if (aligned()) buffer.align();
  const std::int64_t lengthAt = buffer.Position;
  if (Error err = buffer.putBitsAsInt(0, 8, false)) return err;
  const std::int64_t contentAt = buffer.Position;
  if (Error err = body(*this)) return err;
  const std::int64_t bits = buffer.Position - contentAt;
  const std::int64_t n = bits <= 0 ? 1 : (bits + 7) / 8;
  if (auto r = buffer.nextBulkPutIndex(contentAt + 8 * n - buffer.Position); r.error) return r.error;
  if (n <= 127) {
    buffer.overwriteBits(lengthAt, static_cast<std::uint64_t>(n), 8);
    return Error();
  }
  if (static_cast<std::uint64_t>(n) < k16K) {
    // Two length octets: the contents move one octet on, which keeps every
    // bit at its position within its octet.
    if (auto r = buffer.nextBulkPutIndex(8); r.error) return r.error;
    std::uint8_t* d = buffer.data();
    const std::int64_t first = contentAt >> 3;
    const std::int64_t last = (contentAt + 8 * n - 1) >> 3;
    std::memmove(d + first + 1, d + first, static_cast<std::size_t>(last - first + 1));
    buffer.overwriteBits(lengthAt, 0x8000 | static_cast<std::uint64_t>(n), 16);
    return Error();
  }
  // Fragments: the contents are taken out and written as a run of octets.
  OctetString contents(static_cast<std::size_t>(n));
  buffer.Position = contentAt;
  if (Error err = buffer.getBytes(contents, false)) return err;
  buffer.clearBits(lengthAt, buffer.Position);
  buffer.Position = lengthAt;
  return encodeOctets(contents);
}

Error PerCodec::decodeOpen(FunctionRef<Error(PerCodec&)> body) {
  const std::int64_t at = buffer.Position;
  if (!tracer.on()) {
    // In place, limited to the contents, when they come in one piece.
    auto [k, err] = decodeLength();
    if (err) return err;
    if (k < k16K) {
      if (!inputHolds(k)) return bufferUnderflow();
      if (aligned()) buffer.align();
      const std::int64_t end = buffer.Position + 8 * static_cast<std::int64_t>(k);
      const std::int64_t limit = buffer.Limit;
      buffer.Limit = end;
      Error e = body(*this);
      buffer.Limit = limit;
      buffer.Position = end;
      return e;
    }
    buffer.Position = at;
  }
  auto [octets, err] = decodeOctets();
  if (err) return err;
  ScratchDecoder s(*this, std::move(octets));
  return body(s.codec);
}

Error PerCodec::skipOpen() {
  auto [skipped, err] = decodeOctets();
  return err;
}

namespace {

// Encodes one extension addition (entry e: a single type or a group) of the
// record as an open type.
Error encodeAddition(PerCodec& outer, const RecordOut& r, std::size_t e) {
  return outer.encodeOpen([&](PerCodec& c) -> Error {
    const bool group = r.isGroup(e);
    if (group) {
      // A group is coded like a SEQUENCE without extension marker.
      const Flags bitmap = r.groupBitmap(e);
      const std::int64_t start = c.buffer.AbsPosition();
      if (Error err = c.encodeFlags(bitmap)) return err;
      if (c.tracer.on())
        c.tracer.traceBitmapLeaf("Extension Group Bitmap", TraceKind::EXT_GROUP_BITMAP,
                                 "Extension Group Bitmap", bitmap.text(), start, c.buffer.AbsPosition());
    }
    return r.eachAdditionMember(e, [&](const ExtensionAdditionType& m, const Value& v) {
      // The members of a group are named in the trace; a single addition is
      // the open type's value.
      if (group) c.beginComponentField(m.Name);
      return c.encode(v, m.Type.get());
    });
  });
}

// Decodes one extension addition (entry e) of the record from its open type.
Error decodeAddition(PerCodec& outer, RecordIn& r, std::size_t e) {
  return outer.decodeOpen([&](PerCodec& c) -> Error {
    const bool group = r.isGroup(e);
    Flags bitmap;
    if (group) {
      bitmap.reset(r.groupBits(e));
      const std::int64_t start = c.buffer.AbsPosition();
      if (Error err = c.decodeFlags(bitmap)) return err;
      if (c.tracer.on())
        c.tracer.traceBitmapLeaf("Extension Group Bitmap", TraceKind::EXT_GROUP_BITMAP,
                                 "Extension Group Bitmap", bitmap.text(), start, c.buffer.AbsPosition());
    }
    return r.eachAdditionMember(e, bitmap, [&](const ExtensionAdditionType& m, Value& f) {
      if (group) c.beginComponentField(m.Name);
      return c.decode(f, m.Type.get());
    });
  });
}

}  // namespace

// ---------------------------------------------------------------------------
// SEQUENCE and SET

Error PerCodec::encodeComposite(const Value& value, const CompositeType& type) {
  RecordOut r(*this);
  if (Error err = r.open(value, type)) return err;

  // The extension bit: set when any addition is present.
  const bool extended = type.Extensible && r.extended();
  if (type.Extensible)
    if (Error err = encodeExtensionBit(extended)) return err;
  // The presence preamble of the OPTIONAL and DEFAULT root components.
  if (Error err = encodeFlags(r.preamble())) return err;

  auto member = [&](const Component& c, const Value& v) {
    beginComponentField(c.Name);
    return encode(v, c.Type.get());
  };
  if (Error err = r.eachRoot(member)) return err;

  if (!extended) return Error();
  const Flags& additions = r.additions();
  if (Error err = encodeSmallNonNegative(additions.size() - 1)) return err;
  const std::int64_t start = buffer.AbsPosition();
  if (Error err = encodeFlags(additions)) return err;
  if (tracer.on())
    tracer.traceBitmapLeaf("Extension Bitmap", TraceKind::EXT_GROUP_BITMAP, "Extension Bitmap",
                           additions.text(), start, buffer.AbsPosition());
  return r.eachAddition([&](std::size_t e) { return encodeAddition(*this, r, e); });
}

Error PerCodec::decodeComposite(Value& target, const CompositeType& type) {
  RecordIn r(*this);
  if (Error err = r.open(target, type)) return err;

  bool extended = false;
  if (type.Extensible) {
    auto [bit, err] = decodeExtensionBit();
    if (err) return err;
    extended = bit;
  }

  Flags preamble(static_cast<std::size_t>(std::max<std::int64_t>(type.bitmapSize, 0)));
  if (Error err = decodeFlags(preamble)) return err;

  auto member = [&](const Component& c, Value& field) {
    beginComponentField(c.Name);
    return decode(field, c.Type.get());
  };
  if (Error err = r.eachRoot(preamble, member)) return err;

  if (extended) {
    // The extension bitmap: its length, then one bit per addition the
    // sender knows, which may be more than this type knows.
    auto [last, lerr] = decodeSmallNonNegative();
    if (lerr) return lerr;
    if (last >= static_cast<std::uint64_t>(std::max<std::int64_t>(buffer.Remaining(), 0)))
      return errorf("extension bitmap of %d bits is longer than the remaining input", last + 1);
    Flags bitmap(static_cast<std::size_t>(last + 1));
    const std::int64_t start = buffer.AbsPosition();
    if (Error err = decodeFlags(bitmap)) return err;
    if (tracer.on())
      tracer.traceBitmapLeaf("Extension Bitmap", TraceKind::EXT_GROUP_BITMAP, "Extension Bitmap",
                             bitmap.text(), start, buffer.AbsPosition());
    // An addition this type does not know: its open type is skipped.
    auto known = [&](std::size_t e) { return decodeAddition(*this, r, e); };
    if (Error err = r.eachAddition(bitmap, known, [&] { return skipOpen(); })) return err;
  }
  // Additions the encoding left out get their defaults.
  return r.finish();
}

// ---------------------------------------------------------------------------
// CHOICE

Error PerCodec::encodeChoice(const Value& value, const ChoiceType& type) {
  if (Error err = enterValue(value, type)) return err;
  ScopeExit done([this] { leaveValue(); });

  auto [chosen, cerr] = chosenAlternative(value, type);
  if (cerr) return cerr;
  const std::uint64_t i = chosen.index;
  const Alternative* alt = chosen.alt;
  const Value* v = chosen.field ? presentValue(*chosen.field) : nullptr;
  if (!v || !v->IsValid()) return missingComponentValue(alt->Name);

  const std::uint64_t roots = type.RootAlternatives.size();
  if (!type.Extensible || i < roots) {
    if (type.Extensible)
      if (Error err = encodeExtensionBit(false)) return err;
    const std::int64_t start = buffer.AbsPosition();
    if (Error err = _encodeIntegerWithBounds(static_cast<std::int64_t>(i), 0, type.range))
      return err;
    if (tracer.on())
      tracer.traceLeaf(TraceKind::CHOICE_INDEX, sprintf("index %d -> %s", i, alt->Name), "",
                       start, buffer.AbsPosition());
    beginComponentField(alt->Name);
    return encode(*v, alt->Type.get());
  }

  if (Error err = encodeExtensionBit(true)) return err;
  const std::uint64_t k = i - roots;
  const std::int64_t start = buffer.AbsPosition();
  if (Error err = encodeSmallNonNegative(k)) return err;
  if (tracer.on())
    tracer.traceLeaf(TraceKind::CHOICE_INDEX, sprintf("index %d (extension) -> %s", k, alt->Name),
                     "", start, buffer.AbsPosition());
  return encodeOpen([&](PerCodec& c) { return c.encode(*v, alt->Type.get()); });
}

Error PerCodec::decodeChoice(Value& target, const ChoiceType& type) {
  if (Error err = enterValue(target, type)) return err;
  ScopeExit done([this] { leaveValue(); });

  Value* choice = choiceTarget(target);
  if (!choice) return notAChoiceTarget(target);
  const std::uint64_t roots = type.RootAlternatives.size();
  auto choose = [&](std::uint64_t i) -> Value* {
    if (i >= choice->Field(1).NumFields()) return nullptr;
    return &choice->Choose(i);
  };
  auto noField = [&](std::uint64_t i) {
    return noAlternativeField(*choice, i);
  };

  bool extended = false;
  if (type.Extensible) {
    auto [bit, err] = decodeExtensionBit();
    if (err) return err;
    extended = bit;
  }

  if (!extended) {
    const std::int64_t start = buffer.AbsPosition();
    auto [i, err] = _decodeIntegerWithBounds(0, type.range);
    if (err) return err;
    if (i < 0 || static_cast<std::uint64_t>(i) >= roots)
      return errorf("Invalid choice index: %d (0..%d)", i, roots);
    const Alternative& alt = type.RootAlternatives[static_cast<std::size_t>(i)];
    Value* dst = choose(static_cast<std::uint64_t>(i));
    if (!dst) return noField(static_cast<std::uint64_t>(i));
    if (tracer.on())
      tracer.traceLeaf(TraceKind::CHOICE_INDEX, sprintf("index %d -> %s", i, alt.Name), "", start,
                       buffer.AbsPosition());
    beginComponentField(alt.Name);
    return decode(*dst, alt.Type.get());
  }

  const std::int64_t start = buffer.AbsPosition();
  auto [k, kerr] = decodeSmallNonNegative();
  if (kerr) return kerr;
  if (k >= type.ExtensionAlternatives.size()) {
    // An alternative added in a later version of the type: skip its open
    // type and leave the value unset.
    return skipOpen();
  }
  const Alternative& alt = type.ExtensionAlternatives[static_cast<std::size_t>(k)];
  if (tracer.on())
    tracer.traceLeaf(TraceKind::CHOICE_INDEX, sprintf("index %d (extension) -> %s", k, alt.Name),
                     "", start, buffer.AbsPosition());
  Value* dst = choose(roots + k);
  if (!dst) {
    if (Error err = skipOpen()) return err;
    return noField(roots + k);
  }
  return decodeOpen([&](PerCodec& c) { return c.decode(*dst, alt.Type.get()); });
}

// ---------------------------------------------------------------------------
// SEQUENCE OF and SET OF

Error PerCodec::encodeList(const Value& value, const ListType& type) {
  ListOut walk(*this);
  if (Error err = walk.open(value, type, false)) return err;
  const Value* list = &walk.list();
  const std::uint64_t n = list->Len();

  auto encodeElements = [&](std::uint64_t from, std::uint64_t to) -> Error {
    for (std::uint64_t i = from; i < to; ++i) {
      const Value* e = unbox(&list->At(static_cast<std::size_t>(i)));
      if (!e) return errorf("list element %d is null", i);
      if (Error err = encode(*e, type.ComponentType.get())) return err;
    }
    return Error();
  };

  bool constrained = false;
  if (type.Lmin && type.Lmax) {
    const bool inside = static_cast<std::int64_t>(n) >= *type.Lmin &&
                        n <= static_cast<std::uint64_t>(std::max<std::int64_t>(*type.Lmax, 0));
    if (!inside) {
      if (!type.Extensible) return errorf("Size %d is out of range: (%d..%d)", n, *type.Lmin, *type.Lmax);
      if (Error err = encodeExtensionBit(true)) return err;
    } else {
      if (type.Extensible)
        if (Error err = encodeExtensionBit(false)) return err;
      constrained = *type.Lmax <= 65535;
    }
  } else if (type.Extensible) {
    if (Error err = encodeExtensionBit(false)) return err;
  }

  if (constrained) {
    if (Error err = _encodeIntegerWithBounds(static_cast<std::int64_t>(n), *type.Lmin, type.range))
      return err;
    return encodeElements(0, n);
  }

  // The unconstrained form: fragments of 16K multiples of elements, then the
  // rest with its own length (0 included).
  std::uint64_t written = 0;
  for (;;) {
    const std::uint64_t k = getMaxFragmentSize(n - written);
    if (Error err = encodeLength(k)) return err;
    if (Error err = encodeElements(written, written + k)) return err;
    written += k;
    if (k < 16384) return Error();
  }
}

Error PerCodec::decodeList(Value& target, const ListType& type) {
  ListIn walk(*this);
  if (Error err = walk.open(target, type, false)) return err;
  Value* list = &walk.list();
  const bool isSlice = walk.isSlice();

  // Elements are added one at a time, so no announced count allocates more
  // than the input actually carries; elements that take no bits at all are
  // bounded by a budget for the whole call.
  std::uint64_t index = 0;
  auto decodeElements = [&](std::uint64_t count) -> Error {
    // Room for the elements the input can still hold, at least one bit each.
    if (isSlice) list->Elements().reserve(list->Len() + std::min<std::uint64_t>(count, static_cast<std::uint64_t>(std::max<std::int64_t>(buffer.Remaining(), 0)) + 1));
    for (std::uint64_t j = 0; j < count; ++j, ++index) {
      Value* e;
      if (isSlice) {
        e = &list->AppendNew();
      } else if (index < list->Len()) {
        e = &list->At(static_cast<std::size_t>(index));
      } else {
        return errorf("list index %d: does not fit into %s", index, list->TypeName());
      }
      if (e->kind() == Kind::Pointer && e->named() == Named::None && e->shape()->elem)
        e = &e->New();
      const std::int64_t before = buffer.Position;
      if (Error err = decode(*e, type.ComponentType.get()))
        return errorf("list index %d: %w", index, err);
      if (buffer.Position == before && ++emptyListElements > kMaxEmptyListElements)
        return errorf("list index %d: more than %d list elements without content", index,
                      kMaxEmptyListElements);
    }
    return Error();
  };
  if (isSlice) list->Resize(0);  // an empty list, not a nil one

  bool constrained = false;
  if (type.Lmin && type.Lmax) {
    bool outside = false;
    if (type.Extensible) {
      auto [bit, err] = decodeExtensionBit();
      if (err) return err;
      outside = bit;
    }
    constrained = !outside && *type.Lmax <= 65535;
  } else if (type.Extensible) {
    auto [bit, err] = decodeExtensionBit();
    if (err) return err;
    if (bit) return errorf("Unexpected extension bit for unconstrained list");
  }

  if (constrained) {
    auto [n, err] = _decodeIntegerWithBounds(*type.Lmin, type.range);
    if (err) return err;
    if (n < *type.Lmin || n > *type.Lmax)
      return errorf("Size %d is out of range: (%d..%d)", n, *type.Lmin, *type.Lmax);
    return decodeElements(static_cast<std::uint64_t>(n));
  }

  for (;;) {
    auto [k, err] = decodeLength();
    if (err) return err;
    if (Error e = decodeElements(k)) return e;
    if (k < 16384) return Error();
  }
}

}  // namespace tessel
