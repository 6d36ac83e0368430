#include "runtime/codec/per/quick.hpp"

#include <algorithm>
#include <string>

#include "runtime/model/descriptors.hpp"
#include "runtime/codec/per/per_codec.hpp"
#include "runtime/model/records.hpp"
#include "runtime/model/values.hpp"
#include "runtime/base/flags.hpp"
#include "runtime/codec/record.hpp"
#include "runtime/model/wrapper.hpp"

namespace tessel {

namespace {

// Bits read with one access of the bit buffer.
constexpr std::size_t kOneRead = 57;

// Presence bits (a preamble or a bitmap), first bit first: one word for up
// to 57 of them, a row of flags beyond. A bit past the end reads as absent.
struct Presence {
  std::size_t n = 0;
  std::uint64_t word = 0;
  Flags many;
  bool operator[](std::size_t i) const {
    if (i >= n) return false;
    return n > kOneRead ? many[i] : ((word >> (n - 1 - i)) & 1) != 0;
  }
};

class QuickPer {
 public:
  explicit QuickPer(PerCodec& c) : c_(c), b_(c.buffer), aligned_(c.aligned()) {}

  bool node(Value& t, const AsnType* type);

 private:
  // The node to the full codec, which knows every class and target.
  bool full(Value& t, const AsnType* type) { return !c_.decode(t, type); }
  bool fullAs(Value& t, const AsnType& real) { return !c_.decodeAs(t, real); }

  bool bit(bool& out) {
    std::uint64_t b;
    if (b_.tryGetBits(1, b)) [[likely]] {
      out = b != 0;
      return true;
    }
    auto r = b_.getBit();
    out = r.value;
    return !r.error;
  }
  // n (0..57) bits as a number, first bit highest.
  bool bits(std::size_t n, std::uint64_t& out) {
    if (b_.tryGetBits(static_cast<int>(n), out)) [[likely]]
      return true;
    auto r = b_.getBitsAsInt(static_cast<int>(n), false);
    out = r.value;
    return !r.error;
  }
  // A size within the type's bounds (both present): its offset from the
  // lower one.
  bool sizeFrom(const SizedType& type, std::int64_t& n) {
    std::int64_t o;
    if (!bounded(type.range, o)) return false;
    n = static_cast<std::int64_t>(static_cast<std::uint64_t>(*type.Lmin) + static_cast<std::uint64_t>(o));
    return true;
  }
  // The offset of a bounded number: a bit field, or the aligned forms.
  bool bounded(const RangeInfo& range, std::int64_t& out) {
    std::uint64_t o;
    if ((!aligned_ || range.order == 0) && b_.tryGetBits(static_cast<int>(range.numBits), o)) [[likely]] {
      out = static_cast<std::int64_t>(o);
      return true;
    }
    auto r = c_._decodeIntegerWithBounds(0, range);
    out = r.value;
    return !r.error;
  }
  bool presence(std::size_t n, Presence& p) {
    p.n = n;
    if (n <= kOneRead) return bits(n, p.word);
    p.many.reset(n);
    return !c_.decodeFlags(p.many);
  }
  bool smallNumber(std::uint64_t& out) {
    auto r = c_.decodeSmallNonNegative();
    out = r.value;
    return !r.error;
  }

  // An open type in one piece, read in place with the limit at its end.
  template <class Body>
  bool open(Body&& body) {
    auto [k, err] = c_.decodeLength();
    if (err || k >= k16K || !c_.inputHolds(k)) return false;
    if (aligned_) b_.align();
    const std::int64_t end = b_.Position + 8 * static_cast<std::int64_t>(k);
    const std::int64_t limit = b_.Limit;
    b_.Limit = end;
    const bool ok = body();
    b_.Limit = limit;
    b_.Position = end;
    return ok;
  }

  bool boolean(Value& t);
  bool null(Value& t);
  bool integer(Value& t, const IntegerType& type, const AsnType* declared);
  bool enumerated(Value& t, const EnumeratedType& type);
  bool text(Value& t, const KnownMultiplierStringType& type);
  // The characters of such a string into scratch_, when they all lie below
  // U+0080; false when the codec is to read them.
  bool asciiChars(const KnownMultiplierStringType& type, int width);
  bool octets(Value& t, const OctetStringType& type);
  bool bitString(Value& t, const BitStringType& type);
  // The number of octets or bits of a sized string, after its extension
  // bit: from its bounds, or its own length in one piece (k < 16K). False
  // when the full codec is to read it.
  bool size(const SizedType& type, std::int64_t& n, bool& fixed);
  bool record(Value& t, const CompositeType& type);
  bool addition(RecordIn& r, std::size_t e);
  bool choice(Value& t, const ChoiceType& type);
  bool list(Value& t, const ListType& type);

  PerCodec& c_;
  BitBuffer& b_;
  const bool aligned_;
  std::string scratch_;  // the characters of a string being read
};

bool QuickPer::node(Value& t, const AsnType* type) {
  if (!type) return true;
  const Shape* s = t.shape();
  if (!s || s->kind == Kind::Pointer || s->named == Named::Wrapper) [[unlikely]]
    return full(t, type);
  const AsnType* real = realType(type);
  if (!real) [[unlikely]]
    return false;
  switch (classOf(*real)) {
    case TypeClass::Boolean: return boolean(t);
    case TypeClass::Null: return null(t);
    case TypeClass::Integer: return integer(t, static_cast<const IntegerType&>(*real), type);
    case TypeClass::Enumerated: return enumerated(t, static_cast<const EnumeratedType&>(*real));
    case TypeClass::NumericString:
    case TypeClass::PrintableString:
    case TypeClass::VisibleString:
    case TypeClass::IA5String:
    case TypeClass::BMPString:
    case TypeClass::UniversalString: return text(t, static_cast<const KnownMultiplierStringType&>(*real));
    case TypeClass::OctetString: return octets(t, static_cast<const OctetStringType&>(*real));
    case TypeClass::BitString: return bitString(t, static_cast<const BitStringType&>(*real));
    case TypeClass::Sequence:
    case TypeClass::Set: return record(t, static_cast<const CompositeType&>(*real));
    case TypeClass::Choice: return choice(t, static_cast<const ChoiceType&>(*real));
    case TypeClass::SequenceOf:
    case TypeClass::SetOf: return list(t, static_cast<const ListType&>(*real));
    default: return fullAs(t, *real);
  }
}

bool QuickPer::size(const SizedType& type, std::int64_t& n, bool& fixed) {
  bool extended = false;
  if (type.Extensible && !bit(extended)) return false;
  fixed = false;
  if (extended || !type.Lmin || !type.Lmax || *type.Lmax > 65535) {
    auto [k, err] = c_.decodeLength();
    n = static_cast<std::int64_t>(k);
    return !err && k < k16K;
  }
  if (*type.Lmin == *type.Lmax) {
    n = *type.Lmax;
    fixed = true;
    return true;
  }
  return sizeFrom(type, n);
}

// Octets and bits go straight into the target once the input is known to
// hold them all, so that a target is never left half written.
bool QuickPer::octets(Value& t, const OctetStringType& type) {
  if (t.named() != Named::OctetString) return full(t, &type);
  const std::int64_t at = b_.Position;
  std::int64_t n;
  bool fixed;
  if (!size(type, n, fixed)) {
    b_.Position = at;
    return full(t, &type);
  }
  if (aligned_ && (!fixed || n > 2)) b_.align();
  if (n < 0 || n > b_.Remaining() / 8) return false;
  OctetString& dst = t.AsBytes();
  dst.resize(static_cast<std::size_t>(n));
  if (b_.getBytes(dst, false)) return false;
  t.SetNonNil();
  return true;
}

bool QuickPer::bitString(Value& t, const BitStringType& type) {
  if (t.named() != Named::BitString) return full(t, &type);
  const std::int64_t at = b_.Position;
  std::int64_t n;
  bool fixed;
  if (!size(type, n, fixed)) {
    b_.Position = at;
    return full(t, &type);
  }
  if (aligned_ && (!fixed || n > 16)) b_.align();
  if (n < 0 || n > b_.Remaining()) return false;
  BitString& bits = t.AsBitString();
  bits.Bytes.clear();
  if (c_.per_get_bits(n / 8, static_cast<int>(n % 8), false, bits.Bytes)) return false;
  bits.UnusedBits = static_cast<std::uint8_t>((8 - n % 8) % 8);
  return true;
}

bool QuickPer::boolean(Value& t) {
  bool v;
  if (!bit(v)) return false;
  if (t.kind() == Kind::Bool)
    t.SetBool(v);
  else if (t.kind() == Kind::Interface)
    t.Set(Value::Bool(v));
  return true;
}

bool QuickPer::null(Value& t) {
  if (t.kind() == Kind::Interface) t.Set(Value::NullValue());
  return true;
}

bool QuickPer::integer(Value& t, const IntegerType& type, const AsnType* declared) {
  // Bounded numbers of machine offsets; the other forms are the full codec's.
  if (!type.Bmin || !type.Bmax || !type.machineOffsets || t.named() == Named::BigInt) return full(t, declared);
  const std::int64_t at = b_.Position;
  if (type.Extensible) {
    bool extended;
    if (!bit(extended)) return false;
    if (extended) {
      b_.Position = at;
      return full(t, declared);
    }
  }
  std::int64_t offset;
  if (!bounded(type.range, offset)) return false;
  const auto o = static_cast<std::uint64_t>(offset);
  const std::int64_t lb = type.imin;
  // A signed 64-bit number stored into a 64-bit Int (an Integer among them);
  // other targets and sums take the full store.
  const Shape* s = t.shape();
  if (s->kind == Kind::Int && (s->bits == 0 || s->bits == 64) && s->named != Named::Enumerated &&
      o <= static_cast<std::uint64_t>(INT64_MAX) - static_cast<std::uint64_t>(lb)) {
    t.SetInt(static_cast<std::int64_t>(static_cast<std::uint64_t>(lb) + o));
    return true;
  }
  return !storeOffset(t, lb, o);
}

bool QuickPer::enumerated(Value& t, const EnumeratedType& type) {
  bool extended = false;
  if (type.Extensible && !bit(extended)) return false;
  const std::uint64_t roots = type.RootEnumeration.size();
  std::int64_t number;
  std::uint64_t position;
  if (!extended) {
    std::int64_t i;
    if (!bounded(type.range, i)) return false;
    const auto k = static_cast<std::uint64_t>(i);
    if (k >= roots) return false;
    number = type.RootEnumeration[k].Number;
    position = k;
  } else {
    std::uint64_t i;
    if (!smallNumber(i) || i >= type.ExtensionEnumeration.size()) return false;
    number = type.ExtensionEnumeration[i].Number;
    position = roots + i;
  }
  if (t.named() == Named::Enumerated) {
    t.SetEnum(number, static_cast<std::int32_t>(position));
    return true;
  }
  return !storeInteger(t, number);
}

bool QuickPer::text(Value& t, const KnownMultiplierStringType& type) {
  if (t.kind() != Kind::String) return full(t, &type);
  // Characters of a sized string written as their code points, one octet
  // or less each, are read here; a character above U+007F, and every other
  // string, the codec's way.
  const int width = type.charBits(aligned_);
  const bool plain = !type.reindexes(aligned_) && width >= 1 && width <= 8 && type.Lmin && type.Lmax &&
                     *type.Lmax <= 65535;
  const std::int64_t at = b_.Position;
  if (!plain || !asciiChars(type, width)) {
    b_.Position = at;
    scratch_.clear();
    if (c_.decodeKnownMultiplierChars(type, scratch_)) return false;
  }
  t.Str().assign(scratch_);
  return true;
}

bool QuickPer::asciiChars(const KnownMultiplierStringType& type, int width) {
  bool extended = false;
  if (type.Extensible && (!bit(extended) || extended)) return false;
  std::int64_t n = *type.Lmax;
  if (*type.Lmin != *type.Lmax && !sizeFrom(type, n)) return false;
  if (aligned_ && width * *type.Lmax > 16) b_.align();
  if (n < 0 || n > b_.Remaining() / width) return false;
  scratch_.resize(static_cast<std::size_t>(n));
  char* p = scratch_.data();
  const std::uint64_t mask = (std::uint64_t{1} << width) - 1;
  // Characters come in runs of up to 57 bits, one read per run.
  const std::int64_t perRun = static_cast<std::int64_t>(kOneRead) / width;
  for (std::int64_t i = 0; i < n;) {
    const std::int64_t count = std::min(perRun, n - i);
    std::uint64_t run;
    if (!bits(static_cast<std::size_t>(count * width), run)) return false;
    for (std::int64_t left = count; left-- > 0;) {
      const std::uint64_t cp = (run >> (left * width)) & mask;
      if (cp >= 0x80) return false;
      p[i++] = static_cast<char>(cp);
    }
  }
  return true;
}

bool QuickPer::record(Value& t, const CompositeType& type) {
  RecordIn r(c_);
  if (r.open(t, type)) return false;

  bool extended = false;
  if (type.Extensible && !bit(extended)) return false;
  Presence preamble;
  if (!presence(static_cast<std::size_t>(std::max<std::int64_t>(type.bitmapSize, 0)), preamble)) return false;

  std::size_t bit = 0;
  for (std::size_t i = 0; i < type.RootComponents.size(); ++i) {
    const Component& c = type.RootComponents[i];
    const bool present = !type.optionalAt(i) || preamble[bit++];
    if (present) {
      if (!node(r.field(i), c.Type.get())) return false;
    } else if (r.absent(i)) {
      return false;
    }
  }

  if (extended) {
    std::uint64_t last;
    if (!smallNumber(last)) return false;
    if (last >= static_cast<std::uint64_t>(std::max<std::int64_t>(b_.Remaining(), 0))) return false;
    const std::size_t n = static_cast<std::size_t>(last) + 1;
    Presence present;
    if (!presence(n, present)) return false;
    for (std::size_t e = 0; e < n; ++e) {
      if (!present[e]) continue;
      // An addition this type does not know: its open type is skipped.
      if (e >= type.ExtensionAdditions.size() || !type.ExtensionAdditions[e]) {
        if (c_.skipOpen()) return false;
        continue;
      }
      if (!addition(r, e)) return false;
    }
  }
  return !r.finish();
}

bool QuickPer::addition(RecordIn& r, std::size_t e) {
  const ExtensionAddition& addition = *r.type().ExtensionAdditions[e];
  const std::size_t first = r.type().additionFirst[e];
  return open([&] {
    if (!addition.isGroup()) {
      const auto& single = static_cast<const ExtensionAdditionType&>(addition);
      Value* f = r.memberField(first);
      return f && node(*f, single.Type.get());
    }
    const auto& group = static_cast<const ExtensionAdditionGroup&>(addition);
    Presence bitmap;
    if (!presence(static_cast<std::size_t>(std::max<std::int64_t>(group.bitmapSize, 0)), bitmap)) return false;
    std::size_t bit = 0;
    for (std::size_t j = 0; j < group.ExtensionAdditionTypes.size(); ++j) {
      const ExtensionAdditionType* m = group.ExtensionAdditionTypes[j].get();
      if (!m) continue;
      const bool present = m->isMandatory() || bitmap[bit++];
      if (present) {
        Value* f = r.memberField(first + j);
        if (!f || !node(*f, m->Type.get())) return false;
      } else if (m->hasDefault()) {
        if (!fieldAt(r.record(), m->Index) || r.memberAbsent(first + j)) return false;
      }
    }
    return true;
  });
}

bool QuickPer::choice(Value& t, const ChoiceType& type) {
  // A choice record: the index, then a record of the alternatives.
  if (t.kind() != Kind::Struct || t.NumFields() < 2 || !isInteger(t.Field(0)) ||
      t.Field(1).kind() != Kind::Struct)
    return full(t, &type);
  // A structured value stands at its nesting level (and on the trace stack,
  // where table constraints look for their selectors) while it is coded.
  ValueLevel level(c_, t, type);
  if (!level) return false;
  const std::size_t alternatives = t.Field(1).NumFields();
  const std::uint64_t roots = type.RootAlternatives.size();

  bool extended = false;
  if (type.Extensible && !bit(extended)) return false;
  if (!extended) {
    std::int64_t i;
    if (!bounded(type.range, i)) return false;
    if (i < 0 || static_cast<std::uint64_t>(i) >= roots || static_cast<std::uint64_t>(i) >= alternatives)
      return false;
    return node(t.Choose(static_cast<std::uint64_t>(i)), type.RootAlternatives[static_cast<std::size_t>(i)].Type.get());
  }
  std::uint64_t k;
  if (!smallNumber(k)) return false;
  // An alternative added in a later version of the type: its open type is
  // skipped and the value left unset.
  if (k >= type.ExtensionAlternatives.size()) return !c_.skipOpen();
  if (roots + k >= alternatives) return false;
  Value& dst = t.Choose(roots + k);
  const AsnType* alt = type.ExtensionAlternatives[static_cast<std::size_t>(k)].Type.get();
  return open([&] { return node(dst, alt); });
}

bool QuickPer::list(Value& t, const ListType& type) {
  const bool isSlice = t.kind() == Kind::Slice;
  if ((!isSlice && t.kind() != Kind::Array) || t.named() != Named::None || !t.shape()->elem)
    return full(t, &type);
  ValueLevel level(c_, t, type);
  if (!level) return false;

  std::uint64_t index = 0;
  auto elements = [&](std::uint64_t count) {
    // Room for the elements the input can still hold, at least one bit each.
    if (isSlice)
      t.Elements().reserve(t.Len() + std::min<std::uint64_t>(
                                         count, static_cast<std::uint64_t>(std::max<std::int64_t>(b_.Remaining(), 0)) + 1));
    const AsnType* component = type.ComponentType.get();
    for (std::uint64_t j = 0; j < count; ++j, ++index) {
      Value* e;
      if (isSlice)
        e = &t.AppendNew();
      else if (index < t.Len())
        e = &t.At(static_cast<std::size_t>(index));
      else
        return false;
      if (e->kind() == Kind::Pointer && e->named() == Named::None && e->shape()->elem) e = &e->New();
      const std::int64_t before = b_.Position;
      if (!node(*e, component)) return false;
      // Elements without content are bounded for the whole call.
      if (b_.Position == before && ++c_.emptyListElements > PerCodec::kMaxEmptyListElements) return false;
    }
    return true;
  };
  if (isSlice) t.Resize(0);  // an empty list, not a nil one

  bool constrained = false;
  if (type.Lmin && type.Lmax) {
    bool outside = false;
    if (type.Extensible && !bit(outside)) return false;
    constrained = !outside && *type.Lmax <= 65535;
  } else if (type.Extensible) {
    bool extended;
    if (!bit(extended) || extended) return false;
  }
  if (constrained) {
    std::int64_t n;
    if (!sizeFrom(type, n) || n < *type.Lmin || n > *type.Lmax) return false;
    return elements(static_cast<std::uint64_t>(n));
  }
  for (;;) {
    auto [k, err] = c_.decodeLength();
    if (err || !elements(k)) return false;
    if (k < k16K) return true;
  }
}

}  // namespace

bool quickDecodePer(PerCodec& c, Value& target, const AsnType* type) { return QuickPer(c).node(target, type); }

// ---------------------------------------------------------------------------
// Encoding

namespace {

// The error a quick body hands to the codec's open-type writer when it gives
// up; only its presence counts.
const Error& gaveUp() {
  static const Error e("quick encoder gave up");
  return e;
}

class QuickPerOut {
 public:
  explicit QuickPerOut(PerCodec& c) : c_(c), b_(c.buffer) {}

  bool node(const Value& value, const AsnType* type);

 private:
  bool fullAs(const Value& v, const AsnType& real) { return !c_.encodeAs(v, real); }
  bool bit(bool on) { return b_.tryPutBits(on, 1) || !b_.putBit(on); }
  // n (0..64) bits of value.
  bool bits(std::uint64_t value, int n) { return b_.tryPutBits(value, n) || !b_.putBitsAsInt(value, n, false); }
  // A bounded number as its offset from the lower bound: a bit field, or
  // the aligned forms.
  bool bounded(std::int64_t v, std::int64_t lb, const RangeInfo& range) {
    if ((!c_.aligned() || range.order == 0) &&
        b_.tryPutBits(static_cast<std::uint64_t>(v) - static_cast<std::uint64_t>(lb), static_cast<int>(range.numBits)))
      [[likely]]
      return true;
    return !c_._encodeIntegerWithBounds(v, lb, range);
  }
  // The flags, first flag first, as few writes as their number allows.
  bool flags(const Flags& f) {
    if (f.size() > kOneRead) return !c_.encodeFlags(f);
    std::uint64_t w = 0;
    for (std::size_t i = 0; i < f.size(); ++i) w = w << 1 | static_cast<std::uint64_t>(f[i]);
    return bits(w, static_cast<int>(f.size()));
  }
  // An open type written in place by the codec around what body writes.
  template <class Body>
  bool open(Body&& body) {
    return !c_.encodeOpen([&](PerCodec&) -> Error { return body() ? Error() : gaveUp(); });
  }

  bool integer(const Value& v, const IntegerType& type);
  bool enumerated(const Value& v, const EnumeratedType& type);
  bool text(const Value& v, const KnownMultiplierStringType& type);
  bool record(const Value& v, const CompositeType& type);
  bool addition(const RecordOut& r, std::size_t e);
  bool choice(const Value& v, const ChoiceType& type);
  bool list(const Value& v, const ListType& type);

  PerCodec& c_;
  BitBuffer& b_;
};

bool QuickPerOut::node(const Value& value, const AsnType* type) {
  if (!type) return true;
  const Value& v = lookThrough(value);
  if (isWrapper(v)) [[unlikely]]
    return !c_.encode(value, type);
  const AsnType* real = realType(type);
  if (!real) [[unlikely]]
    return false;
  switch (classOf(*real)) {
    case TypeClass::Boolean: return bit(v.kind() == Kind::Bool && v.AsBool());
    case TypeClass::Null: return true;
    case TypeClass::Integer: return integer(v, static_cast<const IntegerType&>(*real));
    case TypeClass::Enumerated: return enumerated(v, static_cast<const EnumeratedType&>(*real));
    case TypeClass::NumericString:
    case TypeClass::PrintableString:
    case TypeClass::VisibleString:
    case TypeClass::IA5String:
    case TypeClass::BMPString:
    case TypeClass::UniversalString:
      return text(v, static_cast<const KnownMultiplierStringType&>(*real));
    case TypeClass::Sequence:
    case TypeClass::Set: return record(v, static_cast<const CompositeType&>(*real));
    case TypeClass::Choice: return choice(v, static_cast<const ChoiceType&>(*real));
    case TypeClass::SequenceOf:
    case TypeClass::SetOf: return list(v, static_cast<const ListType&>(*real));
    default: return fullAs(v, *real);
  }
}

bool QuickPerOut::integer(const Value& v, const IntegerType& type) {
  // A signed 64-bit number within the bounds; every other case is the full
  // codec's.
  const Kind k = v.kind();
  if ((k != Kind::Int && k != Kind::Uint) || v.IsBig() || !type.machineOffsets || !type.Constrained())
    return fullAs(v, type);
  const std::int64_t n = v.AsInt();
  if ((k == Kind::Uint && n < 0) || n < type.imin ||
      static_cast<std::uint64_t>(n) - static_cast<std::uint64_t>(type.imin) > type.span)
    return fullAs(v, type);
  if (type.Extensible && !bit(false)) return false;
  return bounded(n, type.imin, type.range);
}

bool QuickPerOut::enumerated(const Value& v, const EnumeratedType& type) {
  std::int64_t position = -1;
  if (auto o = v.Ordinal())
    position = *o;
  else if (v.kind() == Kind::Int || v.kind() == Kind::Uint)
    position = type.ordinalOf(v.AsInt());
  const auto roots = static_cast<std::int64_t>(type.RootEnumeration.size());
  if (position < 0 || position >= roots) return fullAs(v, type);
  if (type.Extensible && !bit(false)) return false;
  return bounded(position, 0, type.range);
}

bool QuickPerOut::text(const Value& v, const KnownMultiplierStringType& type) {
  // ASCII text of a size within the bounds, written as code points of one
  // octet or less, each checked before anything is written; every other
  // string (and every fault) is the codec's.
  const bool aligned = c_.aligned();
  const int width = type.charBits(aligned);
  if (v.kind() != Kind::String || type.reindexes(aligned) || width < 1 || width > 8 || !type.Lmin || !type.Lmax ||
      *type.Lmax > 65535)
    return !c_.encodeKnownMultiplierString(v, type);
  const std::string& text = v.Str();
  const auto n = static_cast<std::int64_t>(text.size());
  const bool alphabet = type.PermittedAlphabets && !type.PermittedAlphabets->empty();
  bool plain = n >= *type.Lmin && n <= *type.Lmax;
  for (std::size_t i = 0; plain && i < text.size(); ++i) {
    const auto ch = static_cast<std::uint8_t>(text[i]);
    plain = ch < 0x80 && (alphabet ? type.asciiIndex[ch] >= 0 : (ch >> width) == 0);
  }
  if (!plain) return !c_.encodeKnownMultiplierString(v, type);
  if (type.Extensible && !bit(false)) return false;
  if (*type.Lmin != *type.Lmax && !bounded(n, *type.Lmin, type.range)) return false;
  if (aligned && width * *type.Lmax > 16) b_.align();
  // Characters go out in runs of up to 57 bits, one write per run.
  const std::int64_t perRun = static_cast<std::int64_t>(kOneRead) / width;
  for (std::int64_t i = 0; i < n;) {
    const std::int64_t count = std::min(perRun, n - i);
    std::uint64_t run = 0;
    for (std::int64_t k = 0; k < count; ++k) run = run << width | static_cast<std::uint8_t>(text[i++]);
    if (!bits(run, static_cast<int>(count * width))) return false;
  }
  return true;
}

bool QuickPerOut::record(const Value& v, const CompositeType& type) {
  RecordOut r(c_);
  if (r.open(v, type)) return false;
  const bool extended = type.Extensible && r.extended();
  if (type.Extensible && !bit(extended)) return false;
  if (!flags(r.preamble())) return false;
  for (std::size_t i = 0; i < type.RootComponents.size(); ++i) {
    if (!r.present(i)) continue;
    const Value* field = r.value(i);
    if (!field || !node(*field, type.RootComponents[i].Type.get())) return false;
  }
  if (!extended) return true;
  const Flags& additions = r.additions();
  if (c_.encodeSmallNonNegative(additions.size() - 1) || !flags(additions)) return false;
  for (std::size_t e = 0; e < additions.size(); ++e)
    if (additions[e] && !addition(r, e)) return false;
  return true;
}

bool QuickPerOut::addition(const RecordOut& r, std::size_t e) {
  const ExtensionAddition& addition = *r.type().ExtensionAdditions[e];
  const std::size_t first = r.firstMember(e);
  return open([&] {
    if (!addition.isGroup()) {
      const Value* v = r.memberValue(first);
      return v && node(*v, static_cast<const ExtensionAdditionType&>(addition).Type.get());
    }
    // A group is coded like a SEQUENCE without extension marker.
    const auto& group = static_cast<const ExtensionAdditionGroup&>(addition);
    if (!flags(r.groupBitmap(e))) return false;
    for (std::size_t j = 0; j < group.ExtensionAdditionTypes.size(); ++j) {
      const ExtensionAdditionType* m = group.ExtensionAdditionTypes[j].get();
      if (!m) continue;
      if (!r.memberPresent(first + j)) {
        if (m->isMandatory()) return false;
        continue;
      }
      const Value* v = r.memberValue(first + j);
      if (!v || !node(*v, m->Type.get())) return false;
    }
    return true;
  });
}

bool QuickPerOut::choice(const Value& v, const ChoiceType& type) {
  if (v.kind() != Kind::Struct || v.NumFields() < 2 || !isInteger(v.Field(0)) || v.Field(1).kind() != Kind::Struct)
    return fullAs(v, type);
  ValueLevel level(c_, v, type);
  if (!level) return false;
  const std::uint64_t i = v.Field(0).AsUint();
  const std::uint64_t known = type.Extensible ? type.numAlternatives() : type.RootAlternatives.size();
  const Alternative* alt = i < known ? type.alternative(i) : nullptr;
  if (!alt || !alt->Type) return false;
  const Value* field = fieldAt(v.Field(1), static_cast<std::int64_t>(i));
  const Value* chosen = field ? (isBoxed(*field) ? field->Elem() : field) : nullptr;
  if (!chosen || !chosen->IsValid()) return false;
  const std::uint64_t roots = type.RootAlternatives.size();
  if (!type.Extensible || i < roots) {
    if (type.Extensible && !bit(false)) return false;
    if (!bounded(static_cast<std::int64_t>(i), 0, type.range)) return false;
    return node(*chosen, alt->Type.get());
  }
  if (!bit(true) || c_.encodeSmallNonNegative(i - roots)) return false;
  return open([&] { return node(*chosen, alt->Type.get()); });
}

bool QuickPerOut::list(const Value& v, const ListType& type) {
  const Value* list = unbox(&v);
  if (!list || (list->kind() != Kind::Slice && list->kind() != Kind::Array) || list->named() != Named::None)
    return fullAs(v, type);
  ValueLevel level(c_, v, type);
  if (!level) return false;
  const std::uint64_t n = list->Len();
  const AsnType* component = type.ComponentType.get();
  auto elements = [&](std::uint64_t from, std::uint64_t to) {
    for (std::uint64_t i = from; i < to; ++i) {
      const Value* e = unbox(&list->At(static_cast<std::size_t>(i)));
      if (!e || !node(*e, component)) return false;
    }
    return true;
  };
  bool constrained = false;
  if (type.Lmin && type.Lmax) {
    const bool inside = static_cast<std::int64_t>(n) >= *type.Lmin &&
                        n <= static_cast<std::uint64_t>(std::max<std::int64_t>(*type.Lmax, 0));
    if (!inside && !type.Extensible) return false;
    if (type.Extensible && !bit(!inside)) return false;
    constrained = inside && *type.Lmax <= 65535;
  } else if (type.Extensible && !bit(false)) {
    return false;
  }
  if (constrained) {
    if (!bounded(static_cast<std::int64_t>(n), *type.Lmin, type.range)) return false;
    return elements(0, n);
  }
  // Fragments of 16K multiples of elements, then the rest with its own length.
  std::uint64_t written = 0;
  for (;;) {
    const std::uint64_t k = PerCodec::getMaxFragmentSize(n - written);
    if (c_.encodeLength(k) || !elements(written, written + k)) return false;
    written += k;
    if (k < k16K) return true;
  }
}

}  // namespace

bool quickEncodePer(PerCodec& c, const Value& value, const AsnType* type) { return QuickPerOut(c).node(value, type); }

}  // namespace tessel
