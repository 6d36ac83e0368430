/*
 * Gives codecs one way to reach a field, its pointer target and its octets, whatever shape the
 * host chose. Reading goes through getField, getRawData and unboxChain, which report an absent
 * target as the invalid value, nullopt or nullptr; writing goes through createField, setRawData
 * and unboxTargetChain, which make pointer targets on the way. setRawData stores nothing and
 * reports nothing when the shape cannot take octets, so a caller that must know reads back with
 * getRawData.
 */
#include "runtime/values.hpp"

namespace tessel {

namespace {

// The invalid value that stands for the target of a null pointer.
const Value& invalidValue() {
  static const Value v;
  return v;
}

// Whether v is a pointer whose target shape is a sequence of octets.
bool isOctetsRef(const Value& v) {
  return v.kind() == Kind::Pointer && isOctetsShape(v.shape()->elem);
}

// The octets of a sequence of octets, whichever payload holds them.
OctetString octetsOf(const Value& v) {
  if (v.named() == Named::OctetString) return v.AsBytes();
  OctetString out;
  out.reserve(v.Len());
  for (const Value& e : v.Elements()) out.push_back(static_cast<std::uint8_t>(e.AsUint()));
  return out;
}

// Stores octets into a sequence of octets, which becomes non-nil.
void storeOctets(Value& v, const OctetString& octets) {
  if (v.named() == Named::OctetString) {
    v.SetBytes(octets);
    return;
  }
  v.Resize(octets.size());
  for (std::size_t i = 0; i < octets.size(); ++i) v.At(i).SetUint(octets[i]);
}

}  // namespace

const Value& getField(const Value& v, std::size_t i) {
  if (i >= v.NumFields()) return invalidValue();
  const Value& f = v.Field(i);
  if (f.kind() != Kind::Pointer) return f;
  const Value* target = f.Elem();
  return target ? *target : invalidValue();
}

Value& createField(Value& v, std::size_t i) {
  Value& f = v.Field(i);
  return f.kind() == Kind::Pointer ? f.New() : f;
}

bool safeIsNil(const Value& v) { return v.IsNil(); }

void ensureNonNilSlice(Value& v) {
  if (v.kind() == Kind::Slice && v.IsNil()) v.SetNonNil();
}

std::int64_t safeGetInt(const Value& v) { return v.AsInt(); }

void safeSetInt(Value& v, std::int64_t n) {
  // A negative n wraps modulo 2^64 on its way into an unsigned value: -1 is passed on as
  // 18446744073709551615.
  if (v.kind() == Kind::Uint)
    v.SetUint(static_cast<std::uint64_t>(n));
  else
    v.SetInt(n);
}

const Value* unboxChain(const Value* v) {
  // The limit of 64 hops ends the walk on a box that leads back to itself. A value still boxed
  // after that yields nullptr, as does a null link on the way.
  for (int hops = 0; v && isBoxed(*v) && hops < 64; ++hops) v = v->Elem();
  return v && isBoxed(*v) ? nullptr : v;
}

Value* unboxTargetChain(Value* v) {
  for (int hops = 0; v && isBoxed(*v) && hops < 64; ++hops) {
    if (v->Elem()) {
      v = v->Elem();
    } else if (v->kind() == Kind::Pointer && v->shape()->elem) {
      v = &v->New();
    } else {
      // Nothing tells which shape an empty box other than a typed pointer should get, so there is
      // no target to write to.
      return nullptr;
    }
  }
  return v && isBoxed(*v) ? nullptr : v;
}

bool isOctetsShape(const Shape* s) {
  if (!s || s->kind != Kind::Slice) return false;
  if (s->named == Named::OctetString) return true;
  return s->elem && s->elem->kind == Kind::Uint && s->elem->bits == 8;
}

bool isOctets(const Value& v) { return isOctetsShape(v.shape()); }

std::optional<OctetString> getRawData(const Value& v, std::size_t i) {
  if (v.kind() == Kind::Struct) {
    if (i >= v.NumFields()) return std::nullopt;
    const Value& f = v.Field(i);
    if (isOctets(f) && !f.IsNil()) return octetsOf(f);
    if (isOctetsRef(f) && f.Elem()) return octetsOf(*f.Elem());
    return std::nullopt;
  }
  if (isOctets(v)) {
    // A nil sequence holds no octets, unlike an empty one, which yields zero octets: the XER open
    // type encoder fails on the first and writes the second.
    if (v.IsNil()) return std::nullopt;
    return octetsOf(v);
  }
  if (v.kind() == Kind::Interface) {
    const Value* held = v.Elem();
    if (held && isOctets(*held)) return octetsOf(*held);
  }
  return std::nullopt;
}

void setRawData(Value& v, std::size_t i, const OctetString& octets) {
  if (v.kind() == Kind::Struct) {
    if (i >= v.NumFields()) return;
    Value& f = v.Field(i);
    if (isOctets(f))
      storeOctets(f, octets);
    else if (isOctetsRef(f))
      storeOctets(f.New(), octets);
    return;
  }
  if (isOctets(v)) {
    storeOctets(v, octets);
    return;
  }
  if (v.kind() == Kind::Interface && v.named() == Named::None) v.Set(Value::Bytes(octets));
}

}  // namespace tessel
