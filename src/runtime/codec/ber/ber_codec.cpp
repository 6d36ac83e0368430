// The entry of the BER codec for one value: the outermost bit field, the
// backward write with its final reversal, the identifier check on decoding,
// and the dispatch of a value's contents over the descriptor classes.
#include "runtime/codec/ber/ber_codec.hpp"

#include "runtime/codec/ber/quick.hpp"
#include "runtime/base/format.hpp"
#include "runtime/model/tagged.hpp"
#include "runtime/model/values.hpp"

namespace tessel {

namespace {

bool isWrapperShape(const Shape* s) { return s && s->named == Named::Wrapper; }

bool isImplicitOrReference(const AsnType* t) {
  const TypeClass k = descriptorOf(t)->Class();
  return k == TypeClass::Implicit || k == TypeClass::Reference;
}

}  // namespace

const char* BerCodec::name() const { return "BER"; }

Error BerCodec::encode(const Value& value, const AsnType* type) {
  if (!type) return {};
  startBitField(type);
  Error err = _encode(value, type);
  if (!err) {
    err = encodeTag(lastTag);
    // The whole encoding was written last octet first: put it in order.
    buffer.reverseBuffer();
  }
  endBitField(&lookThrough(value));
  return err;
}

Error BerCodec::decode(Value& target, const AsnType* type) {
  if (!type) return {};
  startBitField(type);
  Error err;
  auto tag = decodeTag();
  if (tag.error) {
    err = tag.error;
  } else if (!type->MatchTag(tag.value)) {
    err = Error("Invalid tag");
  } else {
    lastTag = tag.value;
    err = _decode(target, type);
  }
  endBitField(&target);
  return err;
}

Error BerCodec::decodeRoot(Value& target, const AsnType* type) {
  if (quick && !tracer.on()) {
    const std::int64_t position = buffer.Position;
    const std::int64_t tag = lastTag;
    // A target of the wrong shape is the full codec's to report as well.
    try {
      if (quickDecodeBer(*this, target, type)) return {};
    } catch (const std::exception&) {
    }
    buffer.Position = position;
    lastTag = tag;
  }
  return decode(target, type);
}

Error BerCodec::_encode(const Value& value, const AsnType* type) {
  if (!type) return {};
  const Value& v = lookThrough(value);
  if (v.named() == Named::Wrapper) return encodeWrapper(v, *type);
  return dispatchEncode(v, *type);
}

Error BerCodec::_decode(Value& target, const AsnType* type) {
  if (!type) return {};
  Value* t = &target;
  // A plain target (no pointer, no wrapper), the common node, is decoded
  // into as it is.
  if (const Shape* s = t->shape(); !s || s->kind == Kind::Pointer || s->named == Named::Wrapper) [[unlikely]] {
    // A wrapper target, directly or behind a pointer, takes the element as it is.
    if (t->named() == Named::Wrapper ||
        (t->kind() == Kind::Pointer && t->named() == Named::None && isWrapperShape(t->shape()->elem)))
      return decodeWrapper(*t, *type);
    // A plain pointer target gets a fresh target, and the value goes there.
    while (t->kind() == Kind::Pointer && t->named() == Named::None && t->shape()->elem) t = &t->New();
    if (t->named() == Named::Wrapper) return decodeWrapper(*t, *type);
  }
  return dispatchDecode(*t, *throughImplicitTags(type));
}

// IMPLICIT tags and references change nothing once the identifier matched:
// decoding goes straight to the type below them. A chain that reaches no
// type of its own is left to the decoder of its first link, which reports it.
const AsnType* BerCodec::throughImplicitTags(const AsnType* type) {
  if (!isImplicitOrReference(type) || !realType(type)) return type;
  do type = underlyingType(type);
  while (isImplicitOrReference(type));
  return type;
}

}  // namespace tessel
