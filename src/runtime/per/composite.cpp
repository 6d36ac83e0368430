// PER encoding of SEQUENCE, SET, CHOICE, SEQUENCE OF and SET OF, and the
// pass-through of tagged and referenced types (tags do not exist in PER).
//
// Extension additions and extension alternatives travel as open types: each
// is encoded by a scratch codec into a private buffer, and the padded octets
// are written as an octet run. Decoding reads the run and decodes it with a
// scratch codec over those octets alone, so a broken addition can never read
// into what follows it.
#include <algorithm>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "runtime/descriptors.hpp"
#include "runtime/format.hpp"
#include "runtime/records.hpp"
#include "runtime/per/per_codec.hpp"
#include "runtime/values.hpp"

namespace tessel {

namespace {

// The scratch buffer of an extension addition: 16 octets to begin with,
// growing by 16 bits at a time.
constexpr std::int64_t kScratchOctets = 16;
constexpr std::int64_t kScratchIncrement = 16;

// The value written for an OPTIONAL or DEFAULT component that is present: the
// target of its pointer or the content of its interface.
const Value* presentValue(const Value& field) {
  // Follows a single link, where unbox follows a whole chain. Callers test the result for null
  // before they use it.
  return isBoxed(field) ? field.Elem() : &field;
}

// Whether an OPTIONAL or DEFAULT root component is to be encoded.
bool componentPresent(const Component& c, const Value& field) {
  // A null field is absent whatever its kind, and this test comes first so that the default is
  // compared only with a real value.
  if (field.IsNil()) return false;
  const Value* v = presentValue(field);
  // A value equal to its DEFAULT is left out: a component with DEFAULT 1 that holds 1 gets
  // preamble bit 0 and no content.
  return v && !c.isDefault(*v);
}

// A codec over a private, growing buffer that shares the outer codec's trace
// stack and nesting depth, with verbose mode off.
struct ScratchEncoder {
  // The buffer takes over the outer rules and alignment, so the addition is coded in the same PER
  // variant as the value around it.
  explicit ScratchEncoder(PerCodec& outer)
      : buf(kScratchOctets, outer.buffer.encodingRules, outer.aligned()),
        codec(buf, outer.stack, false) {
    // Capacity counts bits, not octets: 8 * 16 gives 128 bits before the buffer has to grow.
    buf.Capacity = 8 * kScratchOctets;
    buf.Increment = kScratchIncrement;
    buf.AutoExpand = true;
    // Without the inherited depth, each extension addition would start counting nesting from the
    // beginning and deep values could get past the limit.
    codec.inheritDepth(outer);
  }
  // The written bits padded with zero bits to whole octets, at least one.
  std::span<const std::uint8_t> octets() const {
    // Rounds up to whole octets: 9 bits give (9 + 7) / 8 = 2 octets. A value of no bits, such as a
    // NULL, still gives 1, because an open type in PER holds at least one octet.
    const std::int64_t n = std::max<std::int64_t>(1, (buf.Position + 7) / 8);
    // The span points into buf, so it must be used before this encoder goes out of scope and
    // before anything more is written to it.
    return {buf.data(), static_cast<std::size_t>(n)};
  }

  // buf must stay declared before codec: members are initialized in declaration order, and codec
  // is constructed over buf.
  BitBuffer buf;
  PerCodec codec;
};

// A codec over the octets of one open type, reading nothing beyond them.
struct ScratchDecoder {
  // The octets are moved into a buffer of their own, which outlives the caller's copy for as long
  // as this decoder exists.
  ScratchDecoder(PerCodec& outer, OctetString octets)
      : buf(std::move(octets), outer.buffer.encodingRules, outer.aligned()),
        codec(buf, outer.stack, false),
        outer(outer) {
    codec.inheritDepth(outer);
    // Together with the destructor this makes the count run through nested open types, so
    // splitting a list over many additions does not renew its budget.
    codec.emptyListElements = outer.emptyListElements;
  }
  // The outer codec keeps counting empty list elements where this one stopped.
  ~ScratchDecoder() { outer.emptyListElements = codec.emptyListElements; }
  // A copy would write its count back to the outer codec a second time, and its codec would still
  // work on the buffer of the original.
  ScratchDecoder(const ScratchDecoder&) = delete;
  ScratchDecoder& operator=(const ScratchDecoder&) = delete;

  BitBuffer buf;
  PerCodec codec;
  PerCodec& outer;
};

// Wraps the cause, so an error deep inside nested records reads as a path of components from the
// outermost to the failing one.
Error wrapComponent(std::int64_t index, const std::string& name, const Error& err) {
  return errorf("component %d %q: %w", index, name, err);
}

// Encodes one extension addition (a single type or a group) of record as an
// open type.
Error encodeAddition(PerCodec& outer, const Value& record, const ExtensionAddition& addition) {
  // Everything goes to the scratch buffer first, because the length of the open type stands before
  // its contents and is known only at the end.
  ScratchEncoder s(outer);
  if (!addition.isGroup()) {
    const auto& single = static_cast<const ExtensionAdditionType&>(addition);
    const Value* field = fieldAt(record, single.Index);
    const Value* v = field ? presentValue(*field) : nullptr;
    if (!v) return errorf("Missing component value %s", single.Name);
    if (Error err = s.codec.encode(*v, single.Type.get())) return err;
  } else {
    // A group is coded like a SEQUENCE without extension marker.
    const auto& group = static_cast<const ExtensionAdditionGroup&>(addition);
    // Holds the presence bits of the OPTIONAL and DEFAULT members, in the order in which the loop
    // below uses them up.
    const std::vector<bool> bitmap = group.buildBitmap(record);
    const std::int64_t start = s.buf.AbsPosition();
    if (Error err = s.buf.putBits(bitmap)) return err;
    if (s.codec.tracer.on())
      s.codec.tracer.traceBitmapLeaf("Extension Group Bitmap", TraceKind::EXT_GROUP_BITMAP,
                                     "Extension Group Bitmap", bitmapDetail(bitmap), start,
                                     s.buf.AbsPosition());
    // Counts bitmap positions, not members. With a mandatory member followed by two OPTIONAL ones,
    // the first OPTIONAL member reads bit 0 and the second bit 1.
    std::size_t bit = 0;
    for (const auto& m : group.ExtensionAdditionTypes) {
      if (!m) continue;
      const Value* field = fieldAt(record, m->Index);
      if (!m->isMandatory()) {
        const bool present = bit < bitmap.size() && bitmap[bit];
        ++bit;
        if (!present) continue;
      } else if (!field || field->IsNil()) {
        // A mandatory member has no bit to announce its absence, so a group that is present at all
        // must have it.
        return errorf("Missing component value %s", m->Name);
      }
      const Value* v = field ? presentValue(*field) : nullptr;
      if (!v) return errorf("Missing component value %s", m->Name);
      s.codec.beginComponentField(m->Name);
      if (Error err = s.codec.encode(*v, m->Type.get())) return err;
    }
  }
  // Reached only when the whole addition was encoded, so a failure above leaves no part of it in
  // the outer buffer.
  return outer.encodeOctets(s.octets());
}

// Decodes one extension addition of record from the octets of its open type.
Error decodeAddition(PerCodec& outer, Value& record, const ExtensionAddition& addition,
                     OctetString octets) {
  ScratchDecoder s(outer, std::move(octets));
  auto fieldFor = [&](const ExtensionAdditionType& m) -> Value* {
    // The sign is tested before the cast, and the upper bound before createField takes the field.
    // The caller turns nullptr into the noField error.
    if (m.Index < 0 || static_cast<std::uint64_t>(m.Index) >= record.NumFields()) return nullptr;
    return &createField(record, static_cast<std::size_t>(m.Index));
  };
  auto noField = [&](const ExtensionAdditionType& m) {
    return errorf("record %s has no field %d for the extension addition %q", record.TypeName(),
                  m.Index, m.Name);
  };
  if (!addition.isGroup()) {
    const auto& single = static_cast<const ExtensionAdditionType&>(addition);
    Value* f = fieldFor(single);
    if (!f) return noField(single);
    if (Error err = s.codec.decode(*f, single.Type.get()))
      return wrapComponent(single.Index, single.Name, err);
    return Error();
  }
  const auto& group = static_cast<const ExtensionAdditionGroup&>(addition);
  // A negative size is raised to 0 first, since the cast would turn it into a huge count.
  std::vector<bool> bitmap(static_cast<std::size_t>(std::max<std::int64_t>(group.bitmapSize, 0)));
  const std::int64_t start = s.buf.AbsPosition();
  if (Error err = s.buf.getBits(bitmap)) return err;
  if (s.codec.tracer.on())
    s.codec.tracer.traceBitmapLeaf("Extension Group Bitmap", TraceKind::EXT_GROUP_BITMAP,
                                   "Extension Group Bitmap", bitmapDetail(bitmap), start,
                                   s.buf.AbsPosition());
  std::size_t bit = 0;
  for (const auto& m : group.ExtensionAdditionTypes) {
    if (!m) continue;
    bool present = true;
    if (!m->isMandatory()) {
      present = bit < bitmap.size() && bitmap[bit];
      ++bit;
    }
    // An absent OPTIONAL member is passed over before fieldFor is called, because createField
    // would allocate a target for a pointer field and make the member look present.
    if (!present && !m->hasDefault()) continue;
    Value* f = fieldFor(*m);
    if (!f) return noField(*m);
    Error err;
    if (present) {
      s.codec.beginComponentField(m->Name);
      err = s.codec.decode(*f, m->Type.get());
    } else {
      // A default takes no bits from the input; the field is filled from the type alone.
      err = m->getDefault(*f);
    }
    if (err) return wrapComponent(m->Index, m->Name, err);
  }
  return Error();
}

}  // namespace

// ---------------------------------------------------------------------------
// SEQUENCE and SET

Error PerCodec::encodeSequence(const Value& value, const SequenceType& type) {
  // SEQUENCE and SET share one routine, which takes the components in the order of RootComponents.
  // No sorting happens on the way, so that list has to be in encoding order already.
  return encodeComposite(value, type);
}
Error PerCodec::decodeSequence(Value& target, const SequenceType& type) {
  return decodeComposite(target, type);
}
Error PerCodec::encodeSet(const Value& value, const SetType& type) {
  return encodeComposite(value, type);
}
Error PerCodec::decodeSet(Value& target, const SetType& type) {
  return decodeComposite(target, type);
}

Error PerCodec::encodeComposite(const Value& value, const CompositeType& type) {
  if (Error err = enterValue(value, type)) return err;
  // Created only after enterValue succeeded, so that leaveValue runs once for each successful
  // entry, on error returns as well.
  ScopeExit done([this] { leaveValue(); });

  const Value* record = unbox(&value);
  if (!record || record->kind() != Kind::Struct) return notARecord(value, type);
  const std::size_t count = type.RootComponents.size();
  // Field i of the record belongs to root component i, and this check keeps every Field(i) below
  // within the record.
  if (record->NumFields() < count) return tooFewFields(*record, count, type);

  // The extension bit: set when any addition is present.
  std::vector<bool> extensions;
  bool anyExtension = false;
  if (type.Extensible) {
    extensions.reserve(type.ExtensionAdditions.size());
    for (const auto& a : type.ExtensionAdditions) {
      const bool present = a && a->isPresent(*record);
      // An empty entry in the list counts as absent but keeps its bit, so the later additions stay
      // at their positions in the bitmap.
      extensions.push_back(present);
      anyExtension = anyExtension || present;
    }
    // The extension bit stands before the preamble, so the additions have to be examined before
    // any root component is written.
    if (Error err = encodeExtensionBit(anyExtension)) return err;
  }

  // The presence preamble of the OPTIONAL and DEFAULT root components.
  std::vector<bool> present(count, true);
  std::vector<bool> preamble;
  preamble.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const Component& c = type.RootComponents[i];
    if (c.isMandatory()) continue;
    present[i] = componentPresent(c, record->Field(i));
    // For a mandatory component, an absent OPTIONAL one and a DEFAULT one with another value, the
    // preamble is the two bits 0 and 1.
    preamble.push_back(present[i]);
  }
  if (Error err = buffer.putBits(preamble)) return err;

  for (std::size_t i = 0; i < count; ++i) {
    if (!present[i]) continue;
    const Component& c = type.RootComponents[i];
    const Value& field = record->Field(i);
    // getField gives an invalid Value for a null pointer, and presentValue may give null; the test
    // below catches both before anything is encoded.
    const Value* v = c.isMandatory() ? &getField(*record, i) : presentValue(field);
    if (!v || !v->IsValid() || (field.kind() == Kind::Pointer && field.IsNil()))
      return errorf("Missing component value %s", c.Name);
    beginComponentField(c.Name);
    if (Error err = encode(*v, c.Type.get())) return err;
  }

  if (!anyExtension) return Error();
  const std::size_t n = extensions.size();
  // At least one addition exists here, so the count is written less one: three additions give 2.
  // The bitmap covers every listed addition, including absent ones at the end.
  if (Error err = encodeSmallNonNegative(n - 1)) return err;
  const std::int64_t start = buffer.AbsPosition();
  if (Error err = buffer.putBits(extensions)) return err;
  if (tracer.on())
    tracer.traceBitmapLeaf("Extension Bitmap", TraceKind::EXT_GROUP_BITMAP, "Extension Bitmap",
                           bitmapDetail(extensions), start, buffer.AbsPosition());
  // The open types follow in the order of their bits, which is the only thing that tells the
  // decoder which addition each one holds.
  for (std::size_t k = 0; k < n; ++k) {
    if (!extensions[k]) continue;
    if (Error err = encodeAddition(*this, *record, *type.ExtensionAdditions[k])) return err;
  }
  return Error();
}

Error PerCodec::decodeComposite(Value& target, const CompositeType& type) {
  if (Error err = enterValue(target, type)) return err;
  ScopeExit done([this] { leaveValue(); });

  // Null pointers on the way get new targets, so a record can be decoded into an empty pointer.
  Value* record = unboxTarget(&target);
  if (!record || record->kind() != Kind::Struct) return notARecord(target, type);
  const std::size_t count = type.RootComponents.size();
  if (record->NumFields() < count) return tooFewFields(*record, count, type);

  bool extended = false;
  if (type.Extensible) {
    auto [bit, err] = decodeExtensionBit();
    if (err) return err;
    extended = bit;
  }

  std::vector<bool> preamble(static_cast<std::size_t>(std::max<std::int64_t>(type.bitmapSize, 0)));
  // The whole preamble is read before the first component, as the encoder wrote it; its bits are
  // then handed out to the non-mandatory components in turn.
  if (Error err = buffer.getBits(preamble)) return err;

  std::size_t bit = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const Component& c = type.RootComponents[i];
    bool present = true;
    if (!c.isMandatory()) {
      present = bit < preamble.size() && preamble[bit];
      ++bit;
    }
    if (!present && !c.hasDefault()) continue;  // an absent OPTIONAL field stays as it was
    // A pointer field gets a fresh zero target here, so a value left from earlier use does not mix
    // with the decoded one.
    Value& field = createField(*record, i);
    Error err;
    if (present) {
      beginComponentField(c.Name);
      err = decode(field, c.Type.get());
    } else {
      err = c.getDefault(field);
    }
    if (err) return wrapComponent(static_cast<std::int64_t>(i), c.Name, err);
  }

  if (!extended) return Error();

  // The extension bitmap: its length, then one bit per addition the sender
  // knows, which may be more than this type knows.
  auto [last, lerr] = decodeSmallNonNegative();
  if (lerr) return lerr;
  // Tested before the bitmap is allocated, so a false length cannot ask for more memory than the
  // input has bits. With 8 bits left, a `last` of 7 passes, since the bitmap is then 8 bits, and 8
  // fails.
  if (last >= static_cast<std::uint64_t>(std::max<std::int64_t>(buffer.Remaining(), 0)))
    return errorf("extension bitmap of %d bits is longer than the remaining input", last + 1);
  std::vector<bool> bitmap(static_cast<std::size_t>(last + 1));
  const std::int64_t start = buffer.AbsPosition();
  if (Error err = buffer.getBits(bitmap)) return err;
  if (tracer.on())
    tracer.traceBitmapLeaf("Extension Bitmap", TraceKind::EXT_GROUP_BITMAP, "Extension Bitmap",
                           bitmapDetail(bitmap), start, buffer.AbsPosition());

  for (std::size_t k = 0; k < bitmap.size(); ++k) {
    if (!bitmap[k]) continue;
    // The octets are taken from the outer buffer before the addition is looked up, so the position
    // moves past it whether or not this type knows it.
    auto [octets, err] = decodeOctets();
    if (err) return err;
    // An addition this type does not know: its open type is skipped.
    if (k >= type.ExtensionAdditions.size() || !type.ExtensionAdditions[k]) continue;
    if (Error e = decodeAddition(*this, *record, *type.ExtensionAdditions[k], std::move(octets)))
      return e;
  }
  return Error();
}

// ---------------------------------------------------------------------------
// CHOICE

Error PerCodec::encodeChoice(const Value& value, const ChoiceType& type) {
  if (Error err = enterValue(value, type)) return err;
  ScopeExit done([this] { leaveValue(); });

  auto [chosen, cerr] = chosenAlternative(value, type);
  if (cerr) return cerr;
  // The index counts the root alternatives first and the extension alternatives after them. With 3
  // roots, index 4 is extension alternative 1, so k below is 1.
  const std::uint64_t i = chosen.index;
  const Alternative* alt = chosen.alt;
  const Value* v = chosen.field ? presentValue(*chosen.field) : nullptr;
  if (!v || !v->IsValid()) return errorf("Missing component value %s", alt->Name);

  const std::uint64_t roots = type.RootAlternatives.size();
  // For an extensible type the extension bit comes first and tells the decoder which of the two
  // index forms follows; a type that is not extensible has the root form only.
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
  // An extension alternative is wrapped as an open type, so that a receiver whose type lacks it
  // can skip it by its length.
  ScratchEncoder s(*this);
  if (Error err = s.codec.encode(*v, alt->Type.get())) return err;
  return encodeOctets(s.octets());
}

Error PerCodec::decodeChoice(Value& target, const ChoiceType& type) {
  if (Error err = enterValue(target, type)) return err;
  ScopeExit done([this] { leaveValue(); });

  Value* choice = unboxTarget(&target);
  // A choice record holds an integer selector in field 0 and a struct with one field for each
  // alternative in field 1. The field count is tested first, because the later tests take both
  // fields.
  if (!choice || choice->kind() != Kind::Struct || choice->NumFields() < 2 ||
      !isInteger(choice->Field(0)) || choice->Field(1).kind() != Kind::Struct)
    return errorf("cannot decode a CHOICE into a value of shape %s: it is not a choice record",
                  target.TypeName());
  const std::uint64_t roots = type.RootAlternatives.size();
  // Selects alternative i only when the record has a field for it; the index comes from the input
  // and may go beyond what the host type offers.
  auto choose = [&](std::uint64_t i) -> Value* {
    if (i >= choice->Field(1).NumFields()) return nullptr;
    return &choice->Choose(i);
  };
  auto noField = [&](std::uint64_t i) {
    return errorf("choice record %s has no field for alternative %d", choice->TypeName(), i);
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
    // The bits of an index can hold more than the last root: three roots take two bits, which can
    // also read 3. The index must be checked before it selects an alternative.
    if (i < 0 || static_cast<std::uint64_t>(i) >= roots)
      return errorf("Invalid choice index: %d (0..%d)", i, roots);
    const Alternative& alt = type.RootAlternatives[static_cast<std::size_t>(i)];
    // The alternative is selected before its content is decoded, so after a failed decode the
    // record may already name it.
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
    auto [skipped, err] = decodeOctets();
    // err is empty when the skip worked, so an unknown alternative counts as success, and the
    // outer buffer stands after it.
    return err;
  }
  const Alternative& alt = type.ExtensionAlternatives[static_cast<std::size_t>(k)];
  if (tracer.on())
    tracer.traceLeaf(TraceKind::CHOICE_INDEX, sprintf("index %d (extension) -> %s", k, alt.Name),
                     "", start, buffer.AbsPosition());
  auto [octets, err] = decodeOctets();
  if (err) return err;
  // Turns the extension number back into the record's own index, the reverse of the subtraction in
  // encodeChoice.
  Value* dst = choose(roots + k);
  if (!dst) return noField(roots + k);
  ScratchDecoder s(*this, std::move(octets));
  return s.codec.decode(*dst, alt.Type.get());
}

// ---------------------------------------------------------------------------
// SEQUENCE OF and SET OF

Error PerCodec::encodeSequenceOf(const Value& value, const SequenceOfType& type) {
  return encodeList(value, type);
}
Error PerCodec::decodeSequenceOf(Value& target, const SequenceOfType& type) {
  return decodeList(target, type);
}
Error PerCodec::encodeSetOf(const Value& value, const SetOfType& type) {
  return encodeList(value, type);
}
Error PerCodec::decodeSetOf(Value& target, const SetOfType& type) {
  return decodeList(target, type);
}

Error PerCodec::encodeList(const Value& value, const ListType& type) {
  if (Error err = enterValue(value, type)) return err;
  ScopeExit done([this] { leaveValue(); });

  const Value* list = unbox(&value);
  // Shapes with a name of their own are refused even when they are slices; only a plain list is
  // taken element by element.
  if (!list || (list->kind() != Kind::Slice && list->kind() != Kind::Array) ||
      list->named() != Named::None)
    return errorf("cannot encode a value of shape %s as %s: it is not a list of values",
                  value.TypeName(), type.ClassName());
  const std::uint64_t n = list->Len();

  // Encodes the elements from `from` up to but not including `to`, so that the fragment loop can
  // pass over the list in pieces.
  auto encodeElements = [&](std::uint64_t from, std::uint64_t to) -> Error {
    for (std::uint64_t i = from; i < to; ++i) {
      const Value* e = unbox(&list->At(static_cast<std::size_t>(i)));
      // A list has no presence bits, so a null element cannot be expressed and stops the encoding.
      if (!e) return errorf("list element %d is null", i);
      if (Error err = encode(*e, type.ComponentType.get())) return err;
    }
    return Error();
  };

  bool constrained = false;
  if (type.Lmin && type.Lmax) {
    // The lower bound is compared as signed and the upper as unsigned, with a negative Lmax raised
    // to 0 so that the cast does not make it a huge limit.
    const bool inside = static_cast<std::int64_t>(n) >= *type.Lmin &&
                        n <= static_cast<std::uint64_t>(std::max<std::int64_t>(*type.Lmax, 0));
    if (!inside) {
      if (!type.Extensible) return errorf("Size %d is out of range: (%d..%d)", n, *type.Lmin, *type.Lmax);
      // A size outside the bounds of an extensible type sets the bit and leaves `constrained`
      // false, so it is written with a general length.
      if (Error err = encodeExtensionBit(true)) return err;
    } else {
      if (type.Extensible)
        if (Error err = encodeExtensionBit(false)) return err;
      // PER uses the bounded count only while the upper bound is below 64K. For a larger Lmax the
      // size was still checked, but it is written as a general length.
      constrained = *type.Lmax <= 65535;
    }
  } else if (type.Extensible) {
    if (Error err = encodeExtensionBit(false)) return err;
  }

  if (constrained) {
    // The count is written relative to Lmin: for SIZE (2..5) and three elements the number is 1.
    if (Error err = _encodeIntegerWithBounds(static_cast<std::int64_t>(n), *type.Lmin, type.range))
      return err;
    return encodeElements(0, n);
  }

  // The unconstrained form: fragments of 16K multiples of elements, then the
  // rest with its own length (0 included).
  std::uint64_t written = 0;
  for (;;) {
    // With 40000 elements the first fragment has 32768 and the last 7232. With exactly 16384, a
    // full fragment is followed by a length of 0, because a length below 16384 is what ends the
    // list.
    const std::uint64_t k = getMaxFragmentSize(n - written);
    if (Error err = encodeLength(k)) return err;
    if (Error err = encodeElements(written, written + k)) return err;
    written += k;
    if (k < 16384) return Error();
  }
}

Error PerCodec::decodeList(Value& target, const ListType& type) {
  if (Error err = enterValue(target, type)) return err;
  ScopeExit done([this] { leaveValue(); });

  Value* list = unboxTarget(&target);
  const bool isSlice = list && list->kind() == Kind::Slice;
  // The element shape is required as well, because new elements are created from it.
  if (!list || (!isSlice && list->kind() != Kind::Array) || list->named() != Named::None ||
      !list->shape()->elem)
    return errorf("cannot decode %s into a value of shape %s: it is not a list of values",
                  type.ClassName(), target.TypeName());

  // Elements are added one at a time, so no announced count allocates more
  // than the input actually carries; elements that take no bits at all are
  // bounded by a budget for the whole call.
  std::uint64_t index = 0;
  auto decodeElements = [&](std::uint64_t count) -> Error {
    // index lives outside the lambda and runs on across fragments, so array positions and error
    // messages count from the start of the list.
    for (std::uint64_t j = 0; j < count; ++j, ++index) {
      Value* e;
      if (isSlice) {
        e = &list->AppendNew();
      } else if (index < list->Len()) {
        // An array cannot grow, so an element beyond its length is an error, while a slice gets a
        // new one for each element.
        e = &list->At(static_cast<std::size_t>(index));
      } else {
        return errorf("list index %d: does not fit into %s", index, list->TypeName());
      }
      // A pointer element gets a new target first, so that the decoder below works on the value
      // itself.
      if (e->kind() == Kind::Pointer && e->named() == Named::None && e->shape()->elem)
        e = &e->New();
      const std::int64_t before = buffer.Position;
      if (Error err = decode(*e, type.ComponentType.get()))
        return errorf("list index %d: %w", index, err);
      // An element such as a NULL moves the position by nothing, so the input length does not
      // limit how many can be announced. The count belongs to the codec and is not reset for each
      // list.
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
    // Must come to the same answer as in encodeList, or the count would be read in the wrong form.
    // With the extension bit set, the size is not checked against the bounds.
    constrained = !outside && *type.Lmax <= 65535;
  } else if (type.Extensible) {
    auto [bit, err] = decodeExtensionBit();
    if (err) return err;
    // encodeList writes 0 in this case, as there are no full bounds that a size could lie outside
    // of, so a 1 is refused.
    if (bit) return errorf("Unexpected extension bit for unconstrained list");
  }

  if (constrained) {
    auto [n, err] = _decodeIntegerWithBounds(*type.Lmin, type.range);
    if (err) return err;
    // Checked before any element is decoded, since the bits of the count can hold more than Lmax:
    // SIZE (0..2) takes two bits, which can also read 3.
    if (n < *type.Lmin || n > *type.Lmax)
      return errorf("Size %d is out of range: (%d..%d)", n, *type.Lmin, *type.Lmax);
    return decodeElements(static_cast<std::uint64_t>(n));
  }

  for (;;) {
    auto [k, err] = decodeLength();
    if (err) return err;
    if (Error e = decodeElements(k)) return e;
    // A fragment of 16384 elements or more announces that another length follows; a shorter one, 0
    // included, ends the list.
    if (k < 16384) return Error();
  }
}

// ---------------------------------------------------------------------------
// Tagged and referenced types: the underlying type's encoding, nothing added.

namespace {

// One overload for each family, since a tagged type is best found by its tag and a reference by
// its name and id.
Error unresolved(const TaggedType& t) {
  return errorf("%s with tag %d has no underlying type", t.ClassName(), t.TheTag);
}
Error unresolved(const ReferencedType& t) {
  return errorf("reference %q (type id %d) is not linked to a type", t.Name, t.RefId);
}

}  // namespace

Error PerCodec::encodeImplicit(const Value& value, const ImplicitType& type) {
  // realType only tests that the type leads to a real one. The encoding itself goes on one link at
  // a time, so every tag or reference in a chain repeats this test.
  if (!realType(&type)) return unresolved(type);
  return encode(value, type.UnderlyingType.get());
}
Error PerCodec::decodeImplicit(Value& target, const ImplicitType& type) {
  if (!realType(&type)) return unresolved(type);
  return decode(target, type.UnderlyingType.get());
}
Error PerCodec::encodeExplicit(const Value& value, const ExplicitType& type) {
  if (!realType(&type)) return unresolved(type);
  return encode(value, type.UnderlyingType.get());
}
Error PerCodec::decodeExplicit(Value& target, const ExplicitType& type) {
  if (!realType(&type)) return unresolved(type);
  return decode(target, type.UnderlyingType.get());
}
Error PerCodec::encodeReference(const Value& value, const ReferencedType& type) {
  if (!realType(&type)) return unresolved(type);
  // A reference holds its target as a plain pointer, unlike the tagged types, so this codec does
  // not own the type it follows.
  return encode(value, type.UnderlyingType);
}
Error PerCodec::decodeReference(Value& target, const ReferencedType& type) {
  if (!realType(&type)) return unresolved(type);
  return decode(target, type.UnderlyingType);
}

}  // namespace tessel
