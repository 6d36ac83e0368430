// The entry of the PER codec for one value: bit field, look-through of
// pointers and interfaces, wrappers, and the class dispatch.
#include "runtime/per/per_codec.hpp"

#include "runtime/format.hpp"
#include "runtime/wrapper.hpp"

namespace tessel {

namespace {

bool isPlainReference(const Value& v) {
  return (v.kind() == Kind::Pointer || v.kind() == Kind::Interface) && v.named() == Named::None;
}

// The value a (chain of) plain pointer or interface stands for; the value
// itself when it is not one, or when it is null.
const Value& lookThrough(const Value& v) {
  const Value* p = &v;
  while (isPlainReference(*p) && !p->IsNil()) p = p->Elem();
  return *p;
}

}  // namespace

Error PerCodec::encode(const Value& value, const AsnType* type) {
  if (!type) return {};
  tracer.startBitField(type, componentName, buffer.AbsPosition());
  componentName.clear();
  const Value& v = lookThrough(value);
  // A wrapper stands for a value of any class: it is looked at first.
  Error err = isWrapper(v) ? encodeWrapper(v, *type) : dispatchEncode(v, *type);
  tracer.endBitField(&v, buffer.AbsPosition());
  return err;
}

Error PerCodec::decode(Value& target, const AsnType* type) {
  if (!type) return {};
  tracer.startBitField(type, componentName, buffer.AbsPosition());
  componentName.clear();
  Value* t = &target;
  Error err;
  if (isWrapper(*t)) {
    // A wrapper target, directly or behind one pointer, captures the
    // encoding; its errors are not wrapped.
    err = decodeWrapper(*t, *type);
  } else {
    // A plain pointer target gets a fresh target, and the value goes there.
    while (t->kind() == Kind::Pointer && t->named() == Named::None && t->shape()->elem && !isWrapper(*t))
      t = &t->New();
    if (isWrapper(*t)) {
      err = decodeWrapper(*t, *type);
    } else if (Error e = dispatchDecode(*t, *type)) {
      err = errorf("decode %T: %w", type, e);
    }
  }
  tracer.endBitField(t, buffer.AbsPosition());
  return err;
}

}  // namespace tessel
