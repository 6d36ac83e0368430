/*
 * Reads and writes Values by their shape, so that callers need not know which host type holds a
 * number, time, text or octets. The store functions pick the setter from the target's kind or
 * name, and an Interface target receives a new value of a default shape. Integers pass through a
 * chain from machine numbers to BigInt, and a number the target cannot hold becomes an error.
 * Further helpers follow pointers and boxes and move raw octets in and out of struct fields.
 */
#include "runtime/model/values.hpp"

#include "runtime/base/format.hpp"

namespace tessel {

namespace {

// The invalid value that stands for the target of a null pointer.
const Value& invalidValue() {
  // One shared instance, so getField can return a reference that outlives the call.
  static const Value v;
  return v;
}

// Whether v is a pointer whose target shape is a sequence of octets.
bool isOctetsRef(const Value& v) {
  // Looks at the shape only, so a null pointer to octets counts too; getRawData tests the target
  // itself, and setRawData creates it.
  return v.kind() == Kind::Pointer && isOctetsShape(v.shape()->elem);
}

// The octets of a sequence of octets, whichever payload holds them.
OctetString octetsOf(const Value& v) {
  // A named OctetString gives its bytes directly; another slice of 8-bit numbers is copied element
  // by element.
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
  // An index past the end and a null pointer both give the invalid value, so callers test the
  // result and not the index. One level of pointer is followed.
  if (i >= v.NumFields()) return invalidValue();
  const Value& f = v.Field(i);
  if (f.kind() != Kind::Pointer) return f;
  const Value* target = f.Elem();
  return target ? *target : invalidValue();
}

bool safeIsNil(const Value& v) { return v.IsNil(); }

void ensureNonNilSlice(Value& v) {
  // Kinds other than Slice are left as they are, and so is a slice that is already non-nil.
  if (v.kind() == Kind::Slice && v.IsNil()) v.SetNonNil();
}

std::int64_t safeGetInt(const Value& v) { return v.AsInt(); }

void safeSetInt(Value& v, std::int64_t n) {
  // The cast wraps a negative n (-1 becomes 2^64 - 1) and no range is tested here;
  // storeIntegerChecked is the variant that reports an error.
  if (v.kind() == Kind::Uint)
    v.SetUint(static_cast<std::uint64_t>(n));
  else
    v.SetInt(n);
}

namespace {

[[gnu::cold]] Error doesNotFit(const Value& target, const std::string& number) {
  return errorf("INTEGER %s does not fit a value of shape %s", number, target.TypeName());
}

[[gnu::cold]] Error notAnInteger(const Value& target) {
  return errorf("cannot store an INTEGER into a value of shape %s", target.TypeName());
}

// The width in bits of a machine integer shape (the native word is 64).
int widthOf(const Value& v) { return v.shape()->bits ? v.shape()->bits : 64; }

}  // namespace

// False means the target has an unsuitable shape and was not touched; the caller decides on the
// error. The other bool store functions below follow the same rule.
bool storeTime(Value& target, const Time& time) {
  if (target.named() == Named::Time)
    target.AsTime() = time;
  else if (target.kind() == Kind::Interface)
    target.Set(Value::OfTime(time));
  else
    return false;
  return true;
}

bool storeBits(Value& target, BitString bits) {
  if (target.named() == Named::BitString)
    target.AsBitString() = std::move(bits);
  else if (target.kind() == Kind::Interface)
    target.Set(Value::Bits(std::move(bits)));
  else
    return false;
  return true;
}

bool storeBool(Value& target, bool b) {
  if (target.kind() == Kind::Interface)
    target.Set(Value::Bool(b));
  else if (target.kind() == Kind::Bool)
    target.SetBool(b);
  else
    return false;
  return true;
}

bool storeCharacters(Value& target, std::string text) {
  if (target.kind() == Kind::Interface)
    target.Set(Value::Text(std::move(text)));
  else if (target.kind() == Kind::String)
    target.Str() = std::move(text);
  else
    return false;
  return true;
}

// Copies into the string the target already has, which can reuse its memory; a new string is made
// only for an Interface.
bool storeCharacters(Value& target, std::string_view text) {
  if (target.kind() == Kind::Interface)
    target.Set(Value::Text(std::string(text)));
  else if (target.kind() == Kind::String)
    target.Str().assign(text);
  else
    return false;
  return true;
}

Error storeIntegerChecked(Value& target, std::int64_t n) {
  switch (target.kind()) {
    case Kind::Int: {
      const int w = widthOf(target);
      // For 8 bits the limits are -128 and 127, from 1 << 7 = 128. A 64-bit shape holds every n,
      // and the width test skips the comparison for it.
      if (w < 64 && (n < -(std::int64_t{1} << (w - 1)) || n >= (std::int64_t{1} << (w - 1))))
        return doesNotFit(target, std::to_string(n));
      target.SetInt(n);
      return {};
    }
    case Kind::Uint: {
      const int w = widthOf(target);
      // For 8 bits 256 is the first number refused. The width must be tested before the shift,
      // since shifting a 64-bit number by 64 is undefined.
      if (n < 0 || (w < 64 && n >= (std::int64_t{1} << w))) return doesNotFit(target, std::to_string(n));
      target.SetUint(static_cast<std::uint64_t>(n));
      return {};
    }
    case Kind::Interface:
      target.Set(Value::Int(n));
      return {};
    default:
      // BigInt is recognised by its name, not by a kind of its own, so it is looked for after the
      // kinds above.
      if (target.named() != Named::BigInt) return notAnInteger(target);
      target.AsBigInt() = static_cast<long>(n);
      return {};
  }
}

Error storeUnsigned(Value& target, std::uint64_t n) {
  // Up to INT64_MAX the signed path has the range checks for narrow shapes, so the cases below
  // deal only with 2^63 and above.
  if (n <= static_cast<std::uint64_t>(INT64_MAX)) return storeInteger(target, static_cast<std::int64_t>(n));
  // Above the signed range only 64-bit unsigned shapes, Integer and BigInt
  // hold the number.
  switch (target.kind()) {
    case Kind::Int:
      // Integer has kind Int but can take the number through SetUint; a plain signed shape cannot,
      // whatever its width.
      if (target.named() != Named::Integer) return doesNotFit(target, std::to_string(n));
      target.SetUint(n);
      return {};
    case Kind::Uint:
      if (widthOf(target) < 64) return doesNotFit(target, std::to_string(n));
      target.SetUint(n);
      return {};
    case Kind::Interface:
      target.Set(Value::Integer(BigInt(static_cast<unsigned long>(n))));
      return {};
    default:
      if (target.named() != Named::BigInt) return notAnInteger(target);
      target.AsBigInt() = static_cast<unsigned long>(n);
      return {};
  }
}

Error storeInteger(Value& target, const BigInt& n) {
  // Comes first so that a BigInt target takes any size without narrowing.
  if (target.named() == Named::BigInt) {
    target.AsBigInt() = n;
    return {};
  }
  // Tries the narrowest form first: signed, then unsigned 64 bits. Past these two lines the number
  // lies below -2^63 or above 2^64 - 1, and only Integer and Interface targets still accept it.
  if (n.fits_slong_p()) return storeInteger(target, static_cast<std::int64_t>(n.get_si()));
  if (n.fits_ulong_p()) return storeUnsigned(target, n.get_ui());
  if (target.named() == Named::Integer) {
    target.SetBig(n);
    return {};
  }
  if (target.kind() == Kind::Interface) {
    target.Set(Value::Integer(n));
    return {};
  }
  if (target.kind() == Kind::Int || target.kind() == Kind::Uint) return doesNotFit(target, n.get_str());
  return notAnInteger(target);
}

// Stores lb + o without losing a carry, using BigInt only when 64 bits cannot hold the sum. With
// lb = -5 and o = 10 the wrapped sum is 5 and is stored as signed; with lb = -1 and o = 2^64 - 1
// it is 2^64 - 2 and goes to storeUnsigned.
Error storeOffset(Value& target, std::int64_t lb, std::uint64_t o) {
  const auto sum = static_cast<std::uint64_t>(lb) + o;  // modulo 2^64
  // Within the signed range when o <= INT64_MAX - lb (a difference that
  // unsigned arithmetic computes exactly for every lb).
  if (o <= static_cast<std::uint64_t>(INT64_MAX) - static_cast<std::uint64_t>(lb))
    return storeInteger(target, static_cast<std::int64_t>(sum));
  // Above it: a negative lb only lowers o, which fits 64 unsigned bits; a
  // non-negative one fits while the unsigned sum does not wrap.
  if (lb < 0 || sum >= o) return storeUnsigned(target, sum);
  // Reached when lb is positive and the sum wrapped: lb = 1 and o = 2^64 - 1 give sum 0, while the
  // true result is 2^64.
  return storeInteger(target, BigInt(static_cast<long>(lb)) + BigInt(static_cast<unsigned long>(o)));
}

const Value* unboxChain(const Value* v, int hops) {
  // Ends at the first value that is not boxed, or with nullptr at an empty box. The limit of 64
  // hops, counted from the hops passed in, ends a chain that loops; a value still boxed then gives
  // nullptr.
  for (; v && isBoxed(*v) && hops < 64; ++hops) v = v->Elem();
  return v && isBoxed(*v) ? nullptr : v;
}

Value* unboxTargetChain(Value* v) {
  for (int hops = 0; v && isBoxed(*v) && hops < 64; ++hops) {
    // Existing targets are followed and a null pointer gets a new one from its element shape. An
    // empty Interface names no shape to create, so the result is nullptr; pointers filled on the
    // way stay filled.
    if (v->Elem()) {
      v = v->Elem();
    } else if (v->kind() == Kind::Pointer && v->shape()->elem) {
      v = &v->New();
    } else {
      return nullptr;
    }
  }
  return v && isBoxed(*v) ? nullptr : v;
}

bool isOctetsShape(const Shape* s) {
  if (!s || s->kind != Kind::Slice) return false;
  // The name is enough here; the element shape is needed only for slices without it.
  if (s->named == Named::OctetString) return true;
  return s->elem && s->elem->kind == Kind::Uint && s->elem->bits == 8;
}

bool isOctets(const Value& v) { return isOctetsShape(v.shape()); }

// Nil octets and an index past the end give nullopt, while octets that are present but empty give
// an empty string of octets. The index counts only for a struct; other values are read as a whole.
std::optional<OctetString> getRawData(const Value& v, std::size_t i) {
  if (v.kind() == Kind::Struct) {
    if (i >= v.NumFields()) return std::nullopt;
    const Value& f = v.Field(i);
    if (isOctets(f) && !f.IsNil()) return octetsOf(f);
    // A pointer to octets counts as present once it has a target, even if that target is nil.
    if (isOctetsRef(f) && f.Elem()) return octetsOf(*f.Elem());
    return std::nullopt;
  }
  if (isOctets(v)) {
    if (v.IsNil()) return std::nullopt;
    return octetsOf(v);
  }
  if (v.kind() == Kind::Interface) {
    const Value* held = v.Elem();
    if (held && isOctets(*held)) return octetsOf(*held);
  }
  return std::nullopt;
}

// Counterpart of getRawData. A field or value of another shape is silently left unchanged, so the
// caller gets no sign that nothing was stored.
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
  // Only an Interface without a name takes the octets; a named one is left alone.
  if (v.kind() == Kind::Interface && v.named() == Named::None) v.Set(Value::Bytes(octets));
}

}  // namespace tessel
