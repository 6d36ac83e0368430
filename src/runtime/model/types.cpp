// The common base of the descriptors: class numbers, tags, display and class
// names, the range fields, the integer helpers and the shared constants.
#include "runtime/model/types.hpp"

#include <algorithm>
#include <array>
#include <climits>

#include "runtime/model/constraint.hpp"


namespace tessel {

// The conversions below rely on GMP's word being 64 bits wide.
static_assert(sizeof(unsigned long) == 8 && sizeof(long) == 8, "64-bit GMP limbs expected");

namespace {

// Per-class facts of the classes whose tag does not depend on the value.
struct ClassInfo {
  const char* className;
  const char* displayName;  // "" when the class has none
  // Holds the whole identifier octet: 48 is 0x30, number 16 with the constructed flag, and 49 is
  // 0x31.
  std::int64_t tag;
  bool eitherForm;  // also accepts the tag with the constructed flag 0x20
};

// Indexed by TypeClass.
constexpr std::array<ClassInfo, 38> kClasses = {{
    {"BooleanType", "BOOLEAN", 1, false},
    {"NullType", "NULL", 5, false},
    {"IntegerType", "INTEGER", 2, false},
    {"EnumeratedType", "ENUMERATED", 10, false},
    {"RealType", "REAL", 9, false},
    {"BitStringType", "", 3, true},
    {"OctetStringType", "", 4, true},
    {"ObjectIdentifierType", "OBJECT IDENTIFIER", 6, false},
    {"RelativeOidType", "RELATIVE OID", 13, false},
    {"NumericStringType", "NumericString", 18, true},
    {"PrintableStringType", "PrintableString", 19, true},
    {"VisibleStringType", "VisibleString", 26, true},
    {"IA5StringType", "IA5String", 22, true},
    {"TeletexStringType", "TeletexString", 20, true},
    {"VideotexStringType", "VideotexString", 21, true},
    {"GraphicStringType", "GraphicString", 25, true},
    {"GeneralStringType", "GeneralString", 27, true},
    {"UniversalStringType", "UniversalString", 28, true},
    {"BMPStringType", "BMPString", 30, true},
    {"UTF8StringType", "UTF8String", 12, true},
    {"CharacterStringType", "CHARACTER STRING", 29, true},
    {"ObjectDescriptorType", "OBJECT DESCRIPTOR", 7, true},
    {"GeneralizedTimeType", "GeneralizedTime", 24, false},
    {"UTCTimeType", "UTCTime", 23, false},
    {"SequenceType", "", 48, false},
    {"SetType", "", 49, false},
    {"SequenceOfType", "", 48, false},
    {"SetOfType", "", 49, false},
    // The classes below decide their tags in their own overrides; these
    // entries only name them.
    {"ChoiceType", "", 0, false},
    {"ImplicitType", "", 0, false},
    {"ExplicitType", "", 0, false},
    {"ReferencedType", "", 0, false},
    {"TableConstraintFixType", "", 0, false},
    {"TableConstraintOpenType", "", 255, false},
    {"TypeConstraintOpenType", "", 0, false},
    {"AsnTypeType", "", 0, false},
    {"ExtensionType", "", 0, false},
    {"ConstraintType", "", 0, false},
}};

// No range check: the rows must follow the order of TypeClass exactly, and a new class needs its
// row at the same position.
const ClassInfo& infoOf(TypeClass c) { return kClasses[static_cast<std::size_t>(c)]; }

}  // namespace

// ---------------------------------------------------------------------------
// Descriptor

std::uint8_t Descriptor::TypeId() const {
  // Two classes report the number of Choice and ConstraintType reports 255; for the rest the id is
  // the class number itself.
  switch (cls_) {
    case TypeClass::AsnTypeType:
    case TypeClass::ExtensionType: return static_cast<std::uint8_t>(TypeClass::Choice);
    case TypeClass::ConstraintType: return 255;
    default: return static_cast<std::uint8_t>(cls_);
  }
}

std::int64_t Descriptor::Tag(const Value&) const { return infoOf(cls_).tag; }

bool Descriptor::MatchTag(std::int64_t tag) const {
  // Tested first because the table gives this class tag 0, which would otherwise match a tag of 0.
  if (cls_ == TypeClass::ConstraintType) return false;
  const ClassInfo& info = infoOf(cls_);
  // Clearing the flag lets both forms through: for tag 4, 0x04 and 0x24 match.
  if (info.eitherForm) return (tag & ~TAG_CONSTRUCTED) == info.tag;
  return tag == info.tag;
}

std::string Descriptor::String() const { return infoOf(cls_).displayName; }

const char* Descriptor::ClassName() const { return infoOf(cls_).className; }

// The value is handed to the constraint only when one is set, so an unconstrained type accepts any
// value.
bool ConstrainedType::Validate(const Value& value) const {
  return !Constraint || Constraint->matches(value);
}

// ---------------------------------------------------------------------------
// Tags and ranges

std::int64_t composeTag(std::int64_t cls, std::int64_t form, std::int64_t number) {
  // The first octet holds class, form and a number up to 30: CONTEXT, constructed, 3 gives 0x80 |
  // 0x20 | 3 = 0xA3.
  std::int64_t tag = cls | form;
  if (number < 31) return tag | number;
  // Five set bits announce that the number follows in octets of seven bits, highest group first,
  // with 0x80 on all but the last. CONTEXT, primitive, 200 splits into 1 and 72, giving octets 9F
  // 81 48 and the integer 0x48819F.
  tag |= 0x1F;
  if (number < 128) return tag | (number << 8);
  if (number < 16384)
    return tag | ((((number >> 7) & 0x7F) | 0x80) << 8) | ((number & 0x7F) << 16);
  return tag | ((((number >> 14) & 0x7F) | 0x80) << 8) | ((((number >> 7) & 0x7F) | 0x80) << 16) |
         ((number & 0x7F) << 24);
}

std::uint32_t bitLength(std::uint64_t x) {
  // Zero is handled apart because __builtin_clzll is undefined for it.
  return x == 0 ? 0 : static_cast<std::uint32_t>(64 - __builtin_clzll(x));
}

std::uint64_t tagNumber(std::int64_t tag) {
  const auto t = static_cast<std::uint64_t>(tag);
  const std::uint8_t first = static_cast<std::uint8_t>(t);
  std::uint64_t number = first & 0x1F;
  // Undoes the long form of composeTag: for 0x48819F the octet 0x81 gives 1 and goes on, then 0x48
  // gives 1 * 128 + 72 = 200 and ends. At most seven octets follow the first in a 64-bit integer,
  // which bounds the loop.
  if (number == 0x1F) {
    number = 0;
    for (int k = 1; k < 8; ++k) {
      const std::uint8_t o = static_cast<std::uint8_t>(t >> (8 * k));
      number = number << 7 | (o & 0x7F);
      if (!(o & 0x80)) break;
    }
  }
  return number;
}

std::string tagText(std::int64_t tag) {
  static const char* const classes[] = {"UNIVERSAL", "APPLICATION", "CONTEXT", "PRIVATE"};
  const std::uint8_t first = static_cast<std::uint8_t>(tag);
  const std::uint64_t number = tagNumber(tag);
  std::string s = "[";
  // The top two bits are the class, so the index is 0..3: 0xA3 >> 6 is 2, CONTEXT.
  s += classes[first >> 6];
  s += ' ';
  s += std::to_string(number);
  s += (first & 0x20) ? "] (constructed)" : "] (primitive)";
  return s;
}

RangeInfo rangeOf(std::uint64_t d) {
  RangeInfo r;
  // d is one less than the count: 255 values (d = 254) still make a bit field of 8 bits, exactly
  // 256 take one octet, and 257 to 65536 take two. orderOfDistOfBigInt must keep the same limits.
  r.order = d < 255 ? 0 : d == 255 ? 1 : d <= 65535 ? 2 : 3;
  r.numBits = bitLength(d);
  r.numOcts = static_cast<std::uint8_t>((r.numBits + 7) / 8);
  return r;
}

RangeInfo rangeOfBig(const BigInt& d) {
  RangeInfo r;
  r.order = orderOfDistOfBigInt(d);
  // mpz_sizeinbase gives 1 for zero, so zero is set apart to agree with bitLength.
  r.numBits = sgn(d) == 0 ? 0 : static_cast<std::uint32_t>(mpz_sizeinbase(d.get_mpz_t(), 2));
  r.numOcts = static_cast<std::uint8_t>((r.numBits + 7) / 8);
  return r;
}

// ---------------------------------------------------------------------------
// Integer helpers

OctetString int2bytes(std::int64_t n) {
  OctetString out(8);
  const auto u = static_cast<std::uint64_t>(n);
  for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(u >> (56 - 8 * i));
  // Drop leading octets that only repeat the sign of the next one.
  std::size_t skip = 0;
  // An octet goes only if the next one still shows the same sign: 128 keeps 00 80, while -128
  // shrinks to 80. Stopping at 7 leaves one octet for 0 and -1.
  while (skip < 7 && ((out[skip] == 0x00 && !(out[skip + 1] & 0x80)) ||
                      (out[skip] == 0xFF && (out[skip + 1] & 0x80))))
    ++skip;
  out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(skip));
  return out;
}

namespace {
// The magnitude octets of a non-negative x, big-endian, at least `width` octets.
OctetString magnitudeBytes(const BigInt& x, std::size_t width) {
  std::size_t n = sgn(x) == 0 ? 0 : (mpz_sizeinbase(x.get_mpz_t(), 2) + 7) / 8;
  // The vector starts as zeros and the number is exported at its end, so the padding falls on the
  // left.
  OctetString out(std::max(n, width), 0);
  if (n > 0) {
    std::size_t written = 0;
    // The arguments ask for single octets, most significant first, with no unused bits.
    mpz_export(out.data() + (out.size() - n), &written, 1, 1, 1, 0, x.get_mpz_t());
  }
  return out;
}
}  // namespace

OctetString bigint2bytes(const BigInt& x) {
  if (sgn(x) == 0) return {0x00};
  if (sgn(x) > 0) {
    OctetString out = magnitudeBytes(x, 0);
    // A set top bit would read as negative, so 128 becomes 00 80.
    if (out[0] & 0x80) out.insert(out.begin(), 0x00);
    return out;
  }
  // Two's complement by adding 2^(8k), where k is the number of octets of the magnitude. For -128
  // this gives 256 - 128 = 80, already negative; for -129 it gives 127 = 7F, which needs FF in
  // front.
  const BigInt m = -x;
  const std::size_t k = (mpz_sizeinbase(m.get_mpz_t(), 2) + 7) / 8;
  BigInt v;
  mpz_ui_pow_ui(v.get_mpz_t(), 2, 8 * k);
  v += x;
  // The width k keeps leading zeros: -65535 gives 1 in two octets, 00 01, and then FF 00 01.
  // Without the padding the result would be FF 01, which is -255.
  OctetString out = magnitudeBytes(v, k);
  if (!(out[0] & 0x80)) out.insert(out.begin(), 0xFF);
  return out;
}

BigInt bytes2bigint(const std::uint8_t* p, std::size_t n) {
  BigInt x;
  if (n == 0) return x;
  mpz_import(x.get_mpz_t(), n, 1, 1, 1, 0, p);
  // A set top bit means negative: FF 7F reads as 65407, less 65536 gives -129. The early return
  // for n = 0 keeps p[0] from being read.
  if (p[0] & 0x80) {
    BigInt power;
    mpz_ui_pow_ui(power.get_mpz_t(), 2, 8 * n);
    x -= power;
  }
  return x;
}

BigInt ubytes2bigint(const std::uint8_t* p, std::size_t n) {
  BigInt x;
  if (n) mpz_import(x.get_mpz_t(), n, 1, 1, 1, 0, p);
  return x;
}

// Counts the magnitude alone, without room for a sign: 128 gives 1 although bigint2bytes needs two
// octets.
std::size_t numOfOctsOfBigint(const BigInt& x) {
  if (sgn(x) == 0) return 1;
  return (mpz_sizeinbase(x.get_mpz_t(), 2) + 7) / 8;
}

std::uint8_t orderOfDistOfBigInt(const BigInt& d) {
  if (d < 255) return 0;
  if (d == 255) return 1;
  if (d > 65535) return 3;
  return 2;
}

bool bigFitsInt64(const BigInt& x) { return mpz_fits_slong_p(x.get_mpz_t()) != 0; }
bool bigFitsUint64(const BigInt& x) { return sgn(x) >= 0 && mpz_fits_ulong_p(x.get_mpz_t()) != 0; }

std::uint64_t bigToUint64(const BigInt& x) {
  BigInt r;
  // Rounding down makes negatives wrap as in two's complement: -1 gives 2^64 - 1. mpz_get_ui alone
  // would take the low bits of the magnitude and give 1.
  mpz_fdiv_r_2exp(r.get_mpz_t(), x.get_mpz_t(), 64);  // non-negative remainder
  return mpz_get_ui(r.get_mpz_t());
}
std::int64_t bigToInt64(const BigInt& x) { return static_cast<std::int64_t>(bigToUint64(x)); }

BigInt bigFromInt64(std::int64_t n) { return BigInt(static_cast<long>(n)); }
BigInt bigFromUint64(std::uint64_t n) { return BigInt(static_cast<unsigned long>(n)); }

namespace bigconst {
// Each constant is built on its first call and then shared, so other static initializers can use
// it whatever the order of initialization.
#define TESSEL_BIGCONST(name, expr)    \
  const BigInt& name() {               \
    static const BigInt value = expr; \
    return value;                      \
  }
// An underscore after BI marks a negative number: BI_128 is -128.
TESSEL_BIGCONST(ZERO, bigFromInt64(0))
TESSEL_BIGCONST(ONE, bigFromInt64(1))
TESSEL_BIGCONST(BI127, bigFromInt64(127))
TESSEL_BIGCONST(BI_128, bigFromInt64(-128))
TESSEL_BIGCONST(BI255, bigFromInt64(255))
TESSEL_BIGCONST(BI32767, bigFromInt64(32767))
TESSEL_BIGCONST(BI_32768, bigFromInt64(-32768))
TESSEL_BIGCONST(BI65535, bigFromInt64(65535))
TESSEL_BIGCONST(BI2147483647, bigFromInt64(2147483647))
TESSEL_BIGCONST(BI_2147483648, bigFromInt64(-2147483648LL))
TESSEL_BIGCONST(BIOctets4Max, bigFromUint64(4294967295ULL))
TESSEL_BIGCONST(BI9223372036854775807, bigFromInt64(INT64_MAX))
TESSEL_BIGCONST(BI_9223372036854775808, bigFromInt64(INT64_MIN))
TESSEL_BIGCONST(BIOctets8Max, bigFromUint64(UINT64_MAX))
#undef TESSEL_BIGCONST
}  // namespace bigconst

void updateDerivedFields(AsnType& type) {
  // The cast is checked at run time, so an AsnType that is not a Descriptor is left alone.
  if (auto* d = dynamic_cast<Descriptor*>(&type)) d->updateDerived();
}

}  // namespace tessel
