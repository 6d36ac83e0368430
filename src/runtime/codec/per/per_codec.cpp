// The entry of the PER codec for one value: bit field, look-through of
// pointers and interfaces, wrappers, and the class dispatch.
#include "runtime/codec/per/per_codec.hpp"

#include "runtime/base/format.hpp"
#include "runtime/codec/per/quick.hpp"
#include "runtime/model/tagged.hpp"
#include "runtime/model/values.hpp"
#include "runtime/model/wrapper.hpp"

namespace tessel {

Error PerCodec::encode(const Value& value, const AsnType* type) {
  if (!type) return {};
  if (!tracer.on()) {
    // Tags and references add nothing to a PER encoding: a quiet codec goes
    // straight to the type that codes the value (a wrapper is coded with the
    // type it meets first, and a broken link reports itself below).
    const Value& v = lookThrough(value);
    if (!isWrapper(v))
      if (const AsnType* real = realType(type)) return dispatchEncode(v, *real);
  }
  tracer.startBitField(type, componentName, buffer.AbsPosition());
  componentName.clear();
  const Value& v = lookThrough(value);
  // A wrapper stands for a value of any class: it is looked at first.
  Error err = isWrapper(v) ? encodeWrapper(v, *type) : dispatchEncode(v, *type);
  tracer.endBitField(&v, buffer.AbsPosition());
  return err;
}

// The message of an error met decoding `real`, reached from `type` through
// tags and references: every level adds its "decode %T: ".
Error wrapThroughTags(const AsnType* type, const AsnType* real, Error err) {
  const AsnType* chain[64];
  int n = 0;
  for (const AsnType* t = type; t && n < 64; ++n) {
    chain[n] = t;
    if (t == real) break;
    t = underlyingType(t);
  }
  if (n == 64) n = 63;
  for (int i = n; i >= 0; --i) err = errorf("decode %T: %w", chain[i], err);
  return err;
}

Error PerCodec::decode(Value& target, const AsnType* type) {
  // The common case, kept small: a quiet codec and a plain target (no
  // pointer, no wrapper) decode straight with the type behind the tags and
  // references; everything else goes the long way.
  const Shape* s = target.shape();
  if (!tracer.on() && type && s && s->kind != Kind::Pointer && s->named != Named::Wrapper) [[likely]] {
    if (const AsnType* real = realType(type)) {
      Error err = dispatchDecode(target, *real);
      if (err) [[unlikely]]
        return wrapThroughTags(type, real, std::move(err));
      return err;
    }
  }
  return decodeSlow(target, type);
}

Error PerCodec::encodeRoot(const Value& value, const AsnType* type) {
  if (quick && !tracer.on()) {
    const std::int64_t start = buffer.Position;
    // A value of the wrong shape is the full codec's to report as well.
    try {
      if (quickEncodePer(*this, value, type)) return {};
    } catch (const std::exception&) {
    }
    // The bits written go, so that the full codec writes on zero bits.
    if (buffer.Position > start) buffer.clearBits(start, buffer.Position);
    buffer.Position = start;
  }
  return encode(value, type);
}

Error PerCodec::decodeRoot(Value& target, const AsnType* type) {
  if (quick && !tracer.on()) {
    const std::int64_t position = buffer.Position;
    const std::int64_t limit = buffer.Limit;
    const std::int64_t empty = emptyListElements;
    // A target of the wrong shape is the full codec's to report as well.
    try {
      if (quickDecodePer(*this, target, type)) return {};
    } catch (const std::exception&) {
    }
    buffer.Position = position;
    buffer.Limit = limit;
    emptyListElements = empty;
  }
  return decode(target, type);
}

Error PerCodec::decodeSlow(Value& target, const AsnType* type) {
  if (!type) return {};
  if (!tracer.on() && !isWrapper(target)) {
    Value* t = &target;
    while (t->kind() == Kind::Pointer && t->named() == Named::None && t->shape()->elem && !isWrapper(*t))
      t = &t->New();
    if (!isWrapper(*t))
      if (const AsnType* real = realType(type)) {
        Error err = dispatchDecode(*t, *real);
        return err ? wrapThroughTags(type, real, std::move(err)) : err;
      }
  }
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
