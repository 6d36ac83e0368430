// Type descriptors: the common base of every descriptor class (numbered by
// the public TypeClass), tags, the derived range fields and the integer helpers.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tessel/asn_type.hpp"
#include "tessel/type_class.hpp"
#include "tessel/value.hpp"

namespace tessel {

class Constraint;

using TypePtr = std::shared_ptr<AsnType>;

// Tag classes and forms for composeTag.
inline constexpr std::int64_t TAG_UNIVERSAL = 0x00;
inline constexpr std::int64_t TAG_APPLICATION = 0x40;
inline constexpr std::int64_t TAG_CONTEXT = 0x80;
inline constexpr std::int64_t TAG_PRIVATE = 0xC0;
inline constexpr std::int64_t TAG_PRIMITIVE = 0x00;
inline constexpr std::int64_t TAG_CONSTRUCTED = 0x20;

// The tag integer: the BER identifier octets, the first one lowest.
std::int64_t composeTag(std::int64_t cls, std::int64_t form, std::int64_t number);
// A tag integer as text: "[CONTEXT 3] (constructed)".
std::string tagText(std::int64_t tag);
// The number of a tag integer, from its first identifier octet or, for a
// high number, the octets after it.
std::uint64_t tagNumber(std::int64_t tag);

// The derived fields of a set of consecutive values (an integer range, a size
// range, the indices of enumerators or alternatives): the four cases of the
// PER constrained whole number.
struct RangeInfo {
  std::uint8_t order = 0;     // 0 bit field, 1 one octet, 2 two octets, 3 length and octets
  std::uint32_t numBits = 0;  // significant bits of (count - 1)
  std::uint8_t numOcts = 0;   // ceil(numBits / 8)
};
// The range fields for d = number of values - 1 (d taken as unsigned).
RangeInfo rangeOf(std::uint64_t d);
RangeInfo rangeOfBig(const BigInt& d);

// The common base of every descriptor class.
class Descriptor : public AsnType, public std::enable_shared_from_this<Descriptor> {
 public:
  explicit Descriptor(TypeClass c) : cls_(c) {}
  TypeClass Class() const { return cls_; }

  std::uint8_t TypeId() const override;
  std::int64_t Tag(const Value& value) const override;
  bool MatchTag(std::int64_t tag) const override;
  std::string String() const override;
  const char* ClassName() const override;

  // Recomputes the derived fields after the fields were filled (nothing for
  // classes without derived fields).
  virtual void updateDerived() {}

  // The shape of this type's values, shared by the loaded project that owns
  // the descriptor (set once while loading; null for descriptors made
  // otherwise, whose shapes are built when needed).
  const Shape* projectShape = nullptr;
  // For a tagged or referenced type of a loaded project, the type behind its
  // tags and references, found once when the project is linked (null
  // otherwise: the chain is then followed on every use).
  const AsnType* projectReal = nullptr;

 private:
  TypeClass cls_;
};

// A descriptor with a `Constraint` field and `Validate`.
class ConstrainedType : public Descriptor {
 public:
  using Descriptor::Descriptor;
  // True when there is no constraint, else whether the value satisfies it.
  bool Validate(const Value& value) const;

  std::shared_ptr<tessel::Constraint> Constraint;
};

// The descriptor behind an AsnType. Every type the library works with is one
// of its own descriptors: types from hosts are checked once where they come
// in (nativeDescriptor), so the codecs' inner loops need no run-time type
// information.
inline const Descriptor* descriptorOf(const AsnType* t) { return static_cast<const Descriptor*>(t); }
// The descriptor behind a type handed in by a host: nullptr when the host
// implemented AsnType itself.
const Descriptor* nativeDescriptor(const AsnType* t);
inline TypeClass classOf(const AsnType& t) { return static_cast<const Descriptor&>(t).Class(); }

// Recomputes the derived fields of a descriptor filled from metadata.
void updateDerivedFields(AsnType& type);

// Integer helpers.
OctetString int2bytes(std::int64_t n);            // shortest two's complement, >= 1 octet
OctetString bigint2bytes(const BigInt& x);        // the same for a BigInt
BigInt bytes2bigint(const std::uint8_t* p, std::size_t n);
inline BigInt bytes2bigint(const OctetString& b) { return bytes2bigint(b.data(), b.size()); }
// Octets read as an unsigned big-endian number (none give 0).
BigInt ubytes2bigint(const std::uint8_t* p, std::size_t n);
std::size_t numOfOctsOfBigint(const BigInt& x);  // 1 for 0, else octets of |x|
std::uint8_t orderOfDistOfBigInt(const BigInt& d);
// Number of significant bits of x (0 for 0).
std::uint32_t bitLength(std::uint64_t x);

// BigInt conversions that do not lose bits silently.
bool bigFitsInt64(const BigInt& x);
bool bigFitsUint64(const BigInt& x);
std::int64_t bigToInt64(const BigInt& x);    // x modulo 2^64 as a signed number
std::uint64_t bigToUint64(const BigInt& x);  // x modulo 2^64
BigInt bigFromInt64(std::int64_t n);
BigInt bigFromUint64(std::uint64_t n);

// Predefined BigInt constants.
namespace bigconst {
const BigInt& ZERO();
const BigInt& ONE();
const BigInt& BI127();
const BigInt& BI_128();
const BigInt& BI255();
const BigInt& BI32767();
const BigInt& BI_32768();
const BigInt& BI65535();
const BigInt& BI2147483647();
const BigInt& BI_2147483648();
const BigInt& BIOctets4Max();
const BigInt& BI9223372036854775807();
const BigInt& BI_9223372036854775808();
const BigInt& BIOctets8Max();
}  // namespace bigconst

// Predefined descriptors: shared, unconstrained, never changed.
namespace predefined {
TypePtr BOOLEAN();
TypePtr INTEGER();
TypePtr NULL_TYPE();
TypePtr OCTET_STRING();
TypePtr OBJECT_IDENTIFIER();
TypePtr REAL();
TypePtr RELATIVE_OID();
TypePtr TeletexString();
TypePtr VideotexString();
TypePtr GraphicString();
TypePtr GeneralString();
TypePtr UTF8String();
TypePtr CharacterString();
TypePtr OBJECT_DESCRIPTOR();
TypePtr GENERALIZED_TIME();
TypePtr UTC_TIME();
}  // namespace predefined

// A new descriptor of class T.
template <class T, class... A>
std::shared_ptr<T> make(A&&... a) {
  return std::make_shared<T>(std::forward<A>(a)...);
}

}  // namespace tessel
