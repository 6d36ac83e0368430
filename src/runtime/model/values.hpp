// The value helpers every codec uses to read host values and fill targets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "tessel/error.hpp"
#include "tessel/value.hpp"

namespace tessel {

// Runs a function when the scope ends, on every way out.
template <class F>
class ScopeExit {
 public:
  explicit ScopeExit(F f) : f_(std::move(f)) {}
  ~ScopeExit() { f_(); }
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;

 private:
  F f_;
};

// Whether v is a plain pointer or interface (not a named shape).
inline bool isBoxed(const Value& v) {
  return (v.kind() == Kind::Pointer || v.kind() == Kind::Interface) && v.named() == Named::None;
}
// The value a chain of plain pointers and interfaces stands for; the value
// itself when it is not one, or the null link that ends the chain.
inline const Value& lookThrough(const Value& v) {
  const Value* p = &v;
  while (isBoxed(*p) && !p->IsNil()) p = p->Elem();
  return *p;
}
// The rest of a chain of at most 64 links, `hops` of them already passed.
const Value* unboxChain(const Value* v, int hops = 0);
Value* unboxTargetChain(Value* v);
// The value behind pointers and interfaces; nullptr when one of them is null.
// The common chain, one link to a value, is followed inline.
inline const Value* unbox(const Value* v) {
  if (!v || !isBoxed(*v)) return v;
  const Value* e = v->Elem();
  return !e || !isBoxed(*e) ? e : unboxChain(e, 1);
}
// The same for a decoding target: a null pointer gets a new zero target of
// its shape; a null interface cannot, since it does not know what to hold
// (nullptr then).
inline Value* unboxTarget(Value* v) { return v && !isBoxed(*v) ? v : unboxTargetChain(v); }

// Field i of record v; when that field is a pointer, its target (an invalid,
// empty Value when the pointer is null).
const Value& getField(const Value& v, std::size_t i);
// Field i of record v for writing; when that field is a pointer, a new zero
// target of the pointed-to shape is allocated, stored and returned. Inline:
// every decoder takes it once per component.
inline Value& createField(Value& v, std::size_t i) {
  Value& f = v.Field(i);
  return f.kind() == Kind::Pointer ? f.New() : f;
}
// True when v is of a nullable kind and null.
bool safeIsNil(const Value& v);
// Replaces a nil slice by an empty one.
void ensureNonNilSlice(Value& v);
// The 64-bit value of an Int or Uint (and an enumerator's number).
std::int64_t safeGetInt(const Value& v);
// Stores n: unsigned into a Uint of any width, else signed.
void safeSetInt(Value& v, std::int64_t n);
// Store a decoded INTEGER exactly. A host's own machine integer takes the
// number only when it fits its width and sign; a number it cannot hold is an
// error, never a cut value. BigInt and Integer targets take any number, an
// interface gets an Int64 value or, beyond it, an Integer one.
Error storeIntegerChecked(Value& target, std::int64_t n);
inline Error storeInteger(Value& target, std::int64_t n) {
  // A signed 64-bit target (Int64, Integer, an enumerator's number) takes
  // every such number; the others are checked out of line.
  const Shape* s = target.shape();
  if (s && s->kind == Kind::Int && (s->bits == 64 || s->bits == 0)) {
    target.SetInt(n);
    return {};
  }
  return storeIntegerChecked(target, n);
}
Error storeUnsigned(Value& target, std::uint64_t n);
Error storeInteger(Value& target, const BigInt& n);
// Stores lb + o, exactly (the sum may leave the signed 64-bit range).
Error storeOffset(Value& target, std::int64_t lb, std::uint64_t o);
// Stores a decoded time, bit string, boolean or text into a target of its
// own shape or an interface; false (the target untouched) for a target of any
// other shape, which the caller reports or passes over as its rules want.
bool storeTime(Value& target, const Time& time);
bool storeBits(Value& target, BitString bits);
bool storeBool(Value& target, bool b);
bool storeCharacters(Value& target, std::string text);
// The same from a view, reusing a string target's storage.
bool storeCharacters(Value& target, std::string_view text);
// Raw octets of an open-type value (see setRawData); nullopt when not found.
std::optional<OctetString> getRawData(const Value& v, std::size_t i);
// Stores raw octets into field i of a record (through a pointer field), or
// into v itself when it is an octet string or an interface.
void setRawData(Value& v, std::size_t i, const OctetString& octets);
// Whether a shape is a list of 8-bit unsigned integers (OctetString included).
bool isOctetsShape(const Shape* s);
// Whether a value is a sequence of octets (OctetString shape or a slice of uint8).
bool isOctets(const Value& v);

}  // namespace tessel
