// The host value model: a tree of `Value` nodes that every codec walks.
//
// C++ has no run-time reflection, so every node carries its static shape: a
// `Shape` that tells its kind, its width, the named shape it stands for
// (`BitString`, `Time`, ...), the names and shapes of a record's fields and the
// shape of a pointer's target or a list's elements. A null pointer or an empty
// list therefore still knows what to create when a decoder fills it.
//
// Shapes are immutable and shared by reference; they are never compared by
// identity, so a host and the plug-in may each make their own. Values own
// their children: a record holds its fields in one vector, a pointer owns its
// target, scalars are held inline.
#pragma once

#include <gmpxx.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace tessel {

class AsnType;
class Constraint;
class Value;

using BigInt = mpz_class;
// 64-bit numbers pass to and from BigInt through GMP's long and unsigned long.
static_assert(sizeof(long) == 8, "tessel needs a 64-bit long");
using OctetString = std::vector<std::uint8_t>;

// ---------------------------------------------------------------------------
// Shapes

enum class Kind : std::uint8_t {
  Invalid = 0,
  Bool,
  Int,
  Uint,
  Float,
  String,
  Struct,
  Pointer,
  Slice,
  Array,
  Interface,
  Map,
};
// The kind of a value node.
using ValueKind = Kind;

// Named shapes, recognised by their static type rather than by their kind.
enum class Named : std::uint8_t {
  None = 0,
  BigInt,       // Struct kind; payload BigInt
  Decimal,      // Struct kind; payload Decimal
  BitString,    // Struct kind; payload BitString
  OctetString,  // Slice kind; payload OctetString (may be nil)
  Null,         // Struct kind; no payload
  NamedNumber,  // Struct kind; payload NamedNumber
  Wrapper,      // Struct kind; payload Wrapper
  Time,         // Struct kind; payload Time
  Enumerated,   // Int kind; an enumerator's number with its optional position
  ObjectId,     // Slice kind; payload std::vector<std::uint64_t> of arcs (may be nil),
                // or std::vector<BigInt> when an arc does not fit 64 bits
  Type,         // Interface kind; payload std::shared_ptr<AsnType> (may be nil)
  Constraint,   // Pointer kind; payload std::shared_ptr<Constraint> (may be nil)
  Integer,      // Int kind, 64 bits; an INTEGER of any size: a 64-bit number, or a
                // BigInt when the number does not fit one
};

struct Shape;

struct Field {
  std::string name;
  const Shape* shape = nullptr;
};

struct Shape {
  Kind kind = Kind::Invalid;
  Named named = Named::None;
  // Int and Uint: 8, 16, 32 or 64 bits, 0 for the native word. Float: 32 or 64.
  std::uint8_t bits = 0;
  std::string name;            // the static type's name (what %T prints)
  std::vector<Field> fields;   // Struct: the fields in order
  const Shape* elem = nullptr; // Pointer target, Slice and Array element
  std::size_t length = 0;      // Array: the fixed length

  bool IsNullable() const {
    return kind == Kind::Pointer || kind == Kind::Slice || kind == Kind::Map ||
           kind == Kind::Interface;
  }
};

// The predefined shapes. Each side of the plug-in boundary has its own copies;
// shapes are only ever compared by content.
namespace shapes {
namespace detail {
inline Shape Make(Kind k, Named n, std::uint8_t bits, const char* name) {
  Shape s;
  s.kind = k;
  s.named = n;
  s.bits = bits;
  s.name = name;
  return s;
}
}  // namespace detail
#define TESSEL_SHAPE(fn, kind, named, bits, name)                                \
  inline const Shape* fn() {                                                     \
    static const Shape s = detail::Make(Kind::kind, Named::named, bits, name);   \
    return &s;                                                                   \
  }
TESSEL_SHAPE(Bool, Bool, None, 0, "bool")
TESSEL_SHAPE(Int, Int, None, 0, "int")
TESSEL_SHAPE(Int8, Int, None, 8, "int8")
TESSEL_SHAPE(Int16, Int, None, 16, "int16")
TESSEL_SHAPE(Int32, Int, None, 32, "int32")
TESSEL_SHAPE(Int64, Int, None, 64, "int64")
TESSEL_SHAPE(Uint, Uint, None, 0, "uint")
TESSEL_SHAPE(Uint8, Uint, None, 8, "uint8")
TESSEL_SHAPE(Uint16, Uint, None, 16, "uint16")
TESSEL_SHAPE(Uint32, Uint, None, 32, "uint32")
TESSEL_SHAPE(Uint64, Uint, None, 64, "uint64")
TESSEL_SHAPE(Float32, Float, None, 32, "float32")
TESSEL_SHAPE(Float64, Float, None, 64, "float64")
TESSEL_SHAPE(String, String, None, 0, "string")
TESSEL_SHAPE(BigInt, Struct, BigInt, 0, "tessel.BigInt")
TESSEL_SHAPE(Decimal, Struct, Decimal, 0, "tessel.Decimal")
TESSEL_SHAPE(BitString, Struct, BitString, 0, "tessel.BitString")
TESSEL_SHAPE(Null, Struct, Null, 0, "tessel.Null")
TESSEL_SHAPE(NamedNumber, Struct, NamedNumber, 0, "tessel.NamedNumber")
TESSEL_SHAPE(Wrapper, Struct, Wrapper, 0, "tessel.Wrapper")
TESSEL_SHAPE(Time, Struct, Time, 0, "tessel.Time")
TESSEL_SHAPE(Enumerated, Int, Enumerated, 64, "tessel.Enumerated")
TESSEL_SHAPE(Integer, Int, Integer, 64, "tessel.Integer")
TESSEL_SHAPE(Type, Interface, Type, 0, "tessel.AsnType")
TESSEL_SHAPE(Constraint, Pointer, Constraint, 0, "*tessel.Constraint")
TESSEL_SHAPE(Any, Interface, None, 0, "interface {}")
TESSEL_SHAPE(Map, Map, None, 0, "map")
#undef TESSEL_SHAPE
// A list of 8-bit unsigned integers, held as one block of octets.
inline const Shape* OctetString() {
  static const Shape s = [] {
    Shape x = detail::Make(Kind::Slice, Named::OctetString, 8, "tessel.OctetString");
    x.elem = Uint8();
    return x;
  }();
  return &s;
}
// A list of native unsigned integers (the arcs), held as one block.
inline const Shape* ObjectId() {
  static const Shape s = [] {
    Shape x = detail::Make(Kind::Slice, Named::ObjectId, 0, "tessel.ObjectIdentifier");
    x.elem = Uint();
    return x;
  }();
  return &s;
}
}  // namespace shapes

// ---------------------------------------------------------------------------
// Arenas

namespace detail {
class SpareArena;

// The memory of the nodes of one value tree: the blocks that hold a record's
// fields, a list's elements and a pointer's target. The library makes arenas
// (a project's NewValue, see OwnedValue) and keeps how they work to itself; a
// host only passes them along, and its values reach them through this
// interface. Not thread-safe: one arena serves one value tree.
class NodeArena {
 public:
  NodeArena(const NodeArena&) = delete;
  NodeArena& operator=(const NodeArena&) = delete;
  virtual ~NodeArena() = default;

  // A block of n octets, aligned for any node.
  virtual void* Allocate(std::size_t n) = 0;
  // Gives back a block that Allocate returned for the same n.
  virtual void Deallocate(void* p, std::size_t n) noexcept = 0;
  // A new, empty arena of the same kind, for a copy of the tree.
  virtual std::unique_ptr<NodeArena> Fresh() const = 0;
  // Ends `tree`, whose nodes are the arena's, and then the arena's use by
  // it; the caller gives the arena up. Emptied, the arena waits in `spare`
  // for the next tree, or ends when an arena waits there already (or when
  // spare is null).
  virtual void Retire(Value& tree, SpareArena* spare) noexcept = 0;

 protected:
  NodeArena() = default;
};

// One emptied arena kept for the next value tree of the same shapes, so that
// a host that decodes value after value does not take the arena's memory
// from the system and give it back every time. The library's arenas go in
// and out of it atomically (the values of one project may begin and end on
// any thread); moving or ending it needs its holder alone.
class SpareArena {
 public:
  SpareArena() = default;
  SpareArena(SpareArena&& o) noexcept : kept_(std::exchange(o.kept_, nullptr)) {}
  SpareArena& operator=(SpareArena&& o) noexcept {
    if (this != &o) {
      delete kept_;
      kept_ = std::exchange(o.kept_, nullptr);
    }
    return *this;
  }
  ~SpareArena() { delete kept_; }

 private:
  friend class ChunkArena;  // the library's arena, the one that fills and empties it
  NodeArena* kept_ = nullptr;
};
}  // namespace detail

// Owner of shapes made at run time. Shapes it hands out stay valid (and at
// the same address) for its lifetime. Not thread-safe while being built;
// read-only use of finished shapes is.
class Shapes {
 public:
  Shapes() = default;
  Shapes(const Shapes&) = delete;
  Shapes& operator=(const Shapes&) = delete;
  // Moving keeps every shape at its address.
  Shapes(Shapes&&) = default;
  Shapes& operator=(Shapes&&) = default;

  // A record with the given fields. Returned mutable so that a recursive
  // record can add a field that points back at itself.
  Shape* Record(std::string name, std::vector<Field> fields = {}) {
    Shape& s = make();
    s.kind = Kind::Struct;
    s.name = std::move(name);
    s.fields = std::move(fields);
    return &s;
  }
  const Shape* PointerTo(const Shape* target) {
    Shape& s = make();
    s.kind = Kind::Pointer;
    s.elem = target;
    s.name = "*" + target->name;
    return &s;
  }
  const Shape* SliceOf(const Shape* elem) {
    Shape& s = make();
    s.kind = Kind::Slice;
    s.elem = elem;
    s.name = "[]" + elem->name;
    return &s;
  }
  const Shape* ArrayOf(const Shape* elem, std::size_t n) {
    Shape& s = make();
    s.kind = Kind::Array;
    s.elem = elem;
    s.length = n;
    s.name = "[" + std::to_string(n) + "]" + elem->name;
    return &s;
  }
  // The shape of a CHOICE value: a record of two fields, "Choice" (the index
  // of the chosen alternative) and "Value" (a record with one field per
  // alternative, each a pointer to the alternative's shape).
  const Shape* Choice(std::string name, const std::vector<Field>& alternatives) {
    std::vector<Field> alts;
    alts.reserve(alternatives.size());
    for (const Field& f : alternatives)
      alts.push_back({f.name, f.shape->kind == Kind::Pointer ? f.shape : PointerTo(f.shape)});
    Shape* inner = Record(name + ".Value", std::move(alts));
    return Record(std::move(name), {{"Choice", shapes::Uint()}, {"Value", inner}});
  }
  // An ENUMERATED type of the host's own name; its values carry the
  // enumerator's number and position (`Value::SetEnum`).
  const Shape* Enumerated(std::string name) {
    Shape& s = make();
    s.kind = Kind::Int;
    s.named = Named::Enumerated;
    s.bits = 64;
    s.name = std::move(name);
    return &s;
  }
  // A copy of an existing shape, for shapes made field by field.
  Shape* Add(Shape s) { return owned_.emplace_back(std::make_unique<Shape>(std::move(s))).get(); }

  // Where the arena of an ended value of these shapes waits for the next one
  // (OwnedValue).
  detail::SpareArena& Spare() { return spare_; }

 private:
  // A new shape, at an address of its own for the owner's lifetime.
  Shape& make() { return *owned_.emplace_back(std::make_unique<Shape>()); }

  std::vector<std::unique_ptr<Shape>> owned_;
  detail::SpareArena spare_;
};

// ---------------------------------------------------------------------------
// Named shapes

struct NamedNumber {
  std::string Name;
  std::int64_t Number = 0;
  bool operator==(const NamedNumber&) const = default;
};

struct Null {};

struct BitString {
  OctetString Bytes;
  std::uint8_t UnusedBits = 0;

  std::int64_t Length() const {
    return static_cast<std::int64_t>(Bytes.size()) * 8 - UnusedBits;
  }
  bool Bit(std::int64_t n) const {
    if (n < 0 || Bytes.empty() || static_cast<std::size_t>(n / 8) >= Bytes.size()) return false;
    if (n >= Length()) return false;
    return (Bytes[n / 8] & bit(n % 8)) != 0;
  }
  void SetBit(std::int64_t n, bool on) {
    if (n < 0) return;
    const std::int64_t before = Length();
    if (Bytes.size() < static_cast<std::size_t>(n / 8 + 1)) Bytes.resize(n / 8 + 1, 0);
    if (on)
      Bytes[n / 8] |= bit(n % 8);
    else
      Bytes[n / 8] &= static_cast<std::uint8_t>(~bit(n % 8));
    if (n >= before) UnusedBits = static_cast<std::uint8_t>((8 - (n + 1) % 8) % 8);
  }
  bool GetNamedBit(const NamedNumber& nn) const { return Bit(nn.Number); }
  void SetNamedBit(const NamedNumber& nn, bool on) { SetBit(nn.Number, on); }

  // Drops the zero bits after the last set bit (bits in the unused tail do
  // not count); no bit set leaves an empty string.
  void TrimTailingZeros() {
    if (Bytes.empty()) return;
    std::size_t k = Bytes.size();
    std::uint8_t last = Bytes[k - 1] & high(8 - (UnusedBits & 7));
    while (last == 0 && --k > 0) last = Bytes[k - 1];
    if (last == 0) {
      Bytes.clear();
      UnusedBits = 0;
      return;
    }
    int j = 7;  // the lowest set bit of the octet, counted from its top
    while (!(last & bit(j))) --j;
    Bytes.resize(k);
    UnusedBits = static_cast<std::uint8_t>(7 - j);
    Bytes.back() &= high(j + 1);
  }
  void ClearUnusedBits() {
    if (Bytes.empty()) return;
    Bytes.back() &= high(8 - (UnusedBits & 7));
  }
  bool operator==(const BitString&) const = default;

 private:
  // Bit i of an octet, counted from the most significant bit.
  static constexpr std::uint8_t bit(std::int64_t i) { return static_cast<std::uint8_t>(0x80 >> i); }
  // The i high bits of an octet (0 <= i <= 8).
  static constexpr std::uint8_t high(std::int64_t i) { return static_cast<std::uint8_t>(0xFF00 >> i); }
};

// A decimal number: Coefficient x 10^Exponent. Two reserved values stand for
// the infinities.
struct Decimal {
  BigInt Coefficient;
  std::int32_t Exponent = 0;

  static Decimal PlusInfinity() {
    Decimal d;
    d.Coefficient = BigInt("9223372036854775807");
    d.Exponent = 2147483647;
    return d;
  }
  static Decimal MinusInfinity() {
    Decimal d;
    d.Coefficient = BigInt("-9223372036854775808");
    d.Exponent = 2147483647;
    return d;
  }
  bool IsPlusInfinity() const { return *this == PlusInfinity(); }
  bool IsMinusInfinity() const { return *this == MinusInfinity(); }
  bool operator==(const Decimal& o) const {
    return Exponent == o.Exponent && Coefficient == o.Coefficient;
  }
};

// The reserved decimals that stand for plus and minus infinity.
inline const Decimal& DecimalPlusInfinity() {
  static const Decimal d = Decimal::PlusInfinity();
  return d;
}
inline const Decimal& DecimalMinusInfinity() {
  static const Decimal d = Decimal::MinusInfinity();
  return d;
}

// A point in time with its offset from UTC, at nanosecond resolution; or a
// local time, a civil time of no stated zone.
struct Time {
  std::int64_t UnixSeconds = 0;   // seconds since 1970-01-01T00:00:00Z
  std::int32_t Nanos = 0;         // 0 .. 999999999
  std::int32_t OffsetSeconds = 0; // the zone's offset east of UTC
  // A local time (a GeneralizedTime without Z or offset): UnixSeconds counts
  // its civil time as if it were UTC, and OffsetSeconds is 0.
  bool Local = false;

  struct Civil {
    std::int64_t year;
    int month, day, hour, minute, second;
  };

  // The time given by its civil components in the zone `offsetSeconds`.
  static Time FromCivil(std::int64_t year, int month, int day, int hour, int minute, int second,
                        std::int32_t nanos = 0, std::int32_t offsetSeconds = 0) {
    const std::int64_t y = year - (month <= 2);
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t mp = (month + 9) % 12;
    const std::int64_t doy = (153 * mp + 2) / 5 + day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const std::int64_t days = era * 146097 + doe - 719468;
    Time t;
    t.UnixSeconds = days * 86400 + hour * 3600 + minute * 60 + second - offsetSeconds;
    t.Nanos = nanos;
    t.OffsetSeconds = offsetSeconds;
    return t;
  }
  // The civil components in the time's own zone.
  Civil ToCivil() const {
    const std::int64_t local = UnixSeconds + OffsetSeconds;
    std::int64_t days = local >= 0 ? local / 86400 : -((-local + 86399) / 86400);
    std::int64_t secs = local - days * 86400;
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t doe = days - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    Civil c;
    c.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    c.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    c.year = yoe + era * 400 + (c.month <= 2);
    c.hour = static_cast<int>(secs / 3600);
    c.minute = static_cast<int>(secs / 60 % 60);
    c.second = static_cast<int>(secs % 60);
    return c;
  }
  // The civil time given by its components, of no stated zone.
  static Time LocalCivil(std::int64_t year, int month, int day, int hour, int minute, int second,
                         std::int32_t nanos = 0) {
    Time t = FromCivil(year, month, day, hour, minute, second, nanos, 0);
    t.Local = true;
    return t;
  }
  // The same instant seen in another zone (a local time stays local: it
  // names no instant).
  Time In(std::int32_t offsetSeconds) const {
    Time t = *this;
    if (!Local) t.OffsetSeconds = offsetSeconds;
    return t;
  }
  bool operator==(const Time&) const = default;
};

// An encoded value carried through unchanged.
struct Wrapper {
  OctetString Raw;
  std::uint8_t Rules = 0;
  std::shared_ptr<AsnType> Meta;
  // Equal captures: the same octets and rules and the same type object.
  bool operator==(const Wrapper&) const = default;
};

// ---------------------------------------------------------------------------
// Values

namespace detail {
// An owning pointer with value semantics (copies deep).
template <class T>
class Box {
 public:
  Box() = default;
  explicit Box(std::unique_ptr<T> p) : p_(std::move(p)) {}
  Box(const Box& o) : p_(o.p_ ? std::make_unique<T>(*o.p_) : nullptr) {}
  Box(Box&&) noexcept = default;
  Box& operator=(const Box& o) {
    if (this != &o) p_ = o.p_ ? std::make_unique<T>(*o.p_) : nullptr;
    return *this;
  }
  Box& operator=(Box&&) noexcept = default;
  T* get() const { return p_.get(); }
  explicit operator bool() const { return p_ != nullptr; }
  void reset(std::unique_ptr<T> p = nullptr) { p_ = std::move(p); }

 private:
  std::unique_ptr<T> p_;
};

struct EnumValue {
  std::int64_t number = 0;
  std::int32_t ordinal = -1;  // position among the enumerators, -1 when unknown
};

// The allocator of a value's children: the arena of the value tree, or the
// system's when there is none. Elements built in a list get the list's arena,
// so that what they create in turn comes from it too. Containers never take
// over storage from another arena: assigning or swapping between arenas moves
// element by element.
template <class T>
class NodeAllocator {
 public:
  using value_type = T;
  using propagate_on_container_copy_assignment = std::false_type;
  using propagate_on_container_move_assignment = std::false_type;
  using propagate_on_container_swap = std::false_type;
  using is_always_equal = std::false_type;

  NodeAllocator() noexcept = default;
  explicit NodeAllocator(NodeArena* arena) noexcept : arena_(arena) {}
  template <class U>
  NodeAllocator(const NodeAllocator<U>& o) noexcept : arena_(o.arena()) {}

  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    const std::size_t bytes = n * sizeof(T);
    return static_cast<T*>(arena_ ? arena_->Allocate(bytes) : ::operator new(bytes));
  }
  void deallocate(T* p, std::size_t n) noexcept {
    if (arena_)
      arena_->Deallocate(p, n * sizeof(T));
    else
      ::operator delete(p);
  }
  // Elements are made in the container's arena.
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)..., arena_);
  }
  // A copy of a container lives on its own, outside any arena.
  NodeAllocator select_on_container_copy_construction() const { return NodeAllocator(); }

  NodeArena* arena() const noexcept { return arena_; }
  friend bool operator==(const NodeAllocator& a, const NodeAllocator& b) noexcept { return a.arena_ == b.arena_; }

 private:
  NodeArena* arena_ = nullptr;
};

// The owned target of a pointer value, with the arena it came from.
class ValueBox {
 public:
  ValueBox() = default;
  ValueBox(const ValueBox& o);  // a copy outside any arena
  ValueBox(ValueBox&& o) noexcept : p_(o.p_), origin_(o.origin_) { o.p_ = nullptr; }
  ValueBox& operator=(const ValueBox& o) {
    if (this != &o) *this = ValueBox(o);
    return *this;
  }
  ValueBox& operator=(ValueBox&& o) noexcept {
    if (this != &o) {
      reset();
      p_ = o.p_;
      origin_ = o.origin_;
      o.p_ = nullptr;
    }
    return *this;
  }
  ~ValueBox() { reset(); }

  // A target made in `arena` (the system's memory when null) from args.
  template <class... Args>
  static ValueBox Make(NodeArena* arena, Args&&... args);

  Value* get() const noexcept { return p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  void reset() noexcept;

 private:
  Value* p_ = nullptr;
  NodeArena* origin_ = nullptr;
};
}  // namespace detail

class Value {
 public:
  using Children = std::vector<Value, detail::NodeAllocator<Value>>;

  Value() = default;
  // The zero value of a shape: false, 0, "", a record of zero fields, a null
  // pointer, a nil slice, an array of zero elements.
  explicit Value(const Shape* shape) : Value(shape, nullptr) {}

  // A value copied or moved into a value of its own lives outside any arena:
  // a move out of an arena's tree copies the nodes, so the new value never
  // depends on the tree it came from. Assignment keeps the target's arena.
  Value(const Value& o) : Value(o, nullptr) {}
  Value(Value&& o) noexcept : Value(std::move(o), nullptr) {}
  Value& operator=(const Value& o) {
    if (this != &o) replace(copyData(o.data_, arena_), o.shape_, o.nil_);
    return *this;
  }
  Value& operator=(Value&& o) noexcept {
    if (this == &o) return *this;
    // o may be part of this value: everything is taken out of it first.
    if (o.arena_ == arena_) {
      Data fresh(std::move(o.data_));
      shape_ = o.shape_;
      nil_ = o.nil_;
      data_ = std::move(fresh);
    } else {
      replace(o.arena_ ? copyData(o.data_, arena_) : Data(std::move(o.data_)), o.shape_, o.nil_);
    }
    return *this;
  }

  // The same in a given arena (null: the system's memory); the containers of
  // a tree build their elements this way.
  Value(const Shape* shape, detail::NodeArena* arena)
      : Value(shape, arena, shape ? shape->kind : Kind::Invalid, shape ? shape->named : Named::None) {}
  explicit Value(detail::NodeArena* arena) : arena_(arena) {}
  Value(const Value& o, detail::NodeArena* arena)
      : shape_(o.shape_), arena_(arena), data_(copyData(o.data_, arena)), nil_(o.nil_) {}
  // Takes o's nodes over when they are in the same arena or outside any.
  Value(Value&& o, detail::NodeArena* arena) noexcept
      : shape_(o.shape_),
        arena_(arena),
        data_(o.arena_ == arena || !o.arena_ ? Data(std::move(o.data_)) : copyData(o.data_, arena)),
        nil_(o.nil_) {}

  // --- Convenience constructors with the predefined shapes.
  static Value Bool(bool b) { Value v(shapes::Bool()); v.SetBool(b); return v; }
  static Value Int(std::int64_t n) { Value v(shapes::Int64()); v.SetInt(n); return v; }
  static Value Uint(std::uint64_t n) { Value v(shapes::Uint64()); v.SetUint(n); return v; }
  static Value Float(double f) { Value v(shapes::Float64()); v.SetFloat(f); return v; }
  static Value Text(std::string s) { Value v(shapes::String()); v.SetString(std::move(s)); return v; }
  static Value Bytes(OctetString b) { Value v(shapes::OctetString()); v.SetBytes(std::move(b)); return v; }
  static Value Big(BigInt n) { Value v(shapes::BigInt()); v.AsBigInt() = std::move(n); return v; }
  static Value Integer(BigInt n) { Value v(shapes::Integer()); v.SetBig(std::move(n)); return v; }
  static Value Bits(BitString b) { Value v(shapes::BitString()); v.AsBitString() = std::move(b); return v; }
  static Value NullValue() { return Value(shapes::Null()); }
  static Value Enum(std::int64_t number, std::int32_t ordinal = -1) {
    Value v(shapes::Enumerated()); v.SetEnum(number, ordinal); return v;
  }
  static Value Oid(std::vector<std::uint64_t> arcs) {
    Value v(shapes::ObjectId()); v.SetArcs(std::move(arcs)); return v;
  }
  static Value OfTime(const tessel::Time& t) { Value v(shapes::Time()); v.AsTime() = t; return v; }
  static Value OfDecimal(tessel::Decimal d) { Value v(shapes::Decimal()); v.AsDecimal() = std::move(d); return v; }
  static Value OfWrapper(tessel::Wrapper w) { Value v(shapes::Wrapper()); v.AsWrapper() = std::move(w); return v; }

  // --- Shape
  const Shape* shape() const { return shape_; }
  Kind kind() const { return shape_ ? shape_->kind : Kind::Invalid; }
  Named named() const { return shape_ ? shape_->named : Named::None; }
  bool IsValid() const { return shape_ != nullptr; }
  const std::string& TypeName() const {
    static const std::string invalid = "<invalid>";
    return shape_ ? shape_->name : invalid;
  }

  // Whether the value is of a nullable kind and null. A list is nil until
  // something is stored in it or it is made non-nil (Resize, Append, SetBytes,
  // SetArcs, SetNonNil); reading it, even through a mutable reference, never
  // changes that.
  bool IsNil() const {
    switch (kind()) {
      case Kind::Pointer:
      case Kind::Interface:
        if (named() == Named::Type) return !std::get<std::shared_ptr<AsnType>>(data_);
        if (named() == Named::Constraint) return !std::get<std::shared_ptr<Constraint>>(data_);
        return !std::get<detail::ValueBox>(data_);
      case Kind::Slice:
        return nil_ && Len() == 0;
      case Kind::Map:
        return nil_;
      default:
        return false;
    }
  }
  // Makes a nil list (or map) an empty, non-nil one; its contents stay.
  void SetNonNil() { nil_ = false; }

  // --- Scalars
  bool AsBool() const { return std::get<bool>(data_); }
  void SetBool(bool b) { store<bool>(b); }

  // Int, Uint and Enumerated values as 64-bit numbers: narrow signed widths
  // sign-extended, unsigned ones zero-extended, 64-bit unsigned bit for bit.
  // An Integer value that holds a BigInt has no 64-bit form (IsBig tells).
  std::int64_t AsInt() const {
    if (auto* e = std::get_if<detail::EnumValue>(&data_)) return e->number;
    if (auto* u = std::get_if<std::uint64_t>(&data_)) return static_cast<std::int64_t>(*u);
    return std::get<std::int64_t>(data_);
  }
  std::uint64_t AsUint() const { return static_cast<std::uint64_t>(AsInt()); }
  // Stores n, cut to the width of the shape.
  void SetInt(std::int64_t n) {
    if (kind() == Kind::Uint) return SetUint(static_cast<std::uint64_t>(n));
    if (named() == Named::Enumerated) { store<detail::EnumValue>(detail::EnumValue{n, -1}); return; }
    switch (shape_ ? shape_->bits : 64) {
      case 8: n = static_cast<std::int8_t>(n); break;
      case 16: n = static_cast<std::int16_t>(n); break;
      case 32: n = static_cast<std::int32_t>(n); break;
      default: break;
    }
    store<std::int64_t>(n);
  }
  void SetUint(std::uint64_t n) {
    if (kind() == Kind::Int) {
      // An Integer keeps a number above the signed 64-bit range exactly.
      if (named() == Named::Integer && n > static_cast<std::uint64_t>(INT64_MAX)) {
        store<BigInt>(BigInt(static_cast<unsigned long>(n)));
        return;
      }
      return SetInt(static_cast<std::int64_t>(n));
    }
    switch (shape_ ? shape_->bits : 64) {
      case 8: n = static_cast<std::uint8_t>(n); break;
      case 16: n = static_cast<std::uint16_t>(n); break;
      case 32: n = static_cast<std::uint32_t>(n); break;
      default: break;
    }
    store<std::uint64_t>(n);
  }
  // Whether the number is held as a BigInt: always for a BigInt value, and
  // for an Integer value whose number does not fit a signed 64-bit one.
  bool IsBig() const { return std::holds_alternative<BigInt>(data_); }
  // The exact number of any integer value (Int, Uint, Enumerated, BigInt,
  // Integer).
  BigInt ToBig() const {
    if (auto* b = std::get_if<BigInt>(&data_)) return *b;
    if (auto* u = std::get_if<std::uint64_t>(&data_)) return BigInt(static_cast<unsigned long>(*u));
    return BigInt(static_cast<long>(AsInt()));
  }
  // Stores n: exactly into a BigInt or an Integer (which keeps a 64-bit
  // number when n fits one); other integer shapes take n cut to their width,
  // as SetInt and SetUint do.
  void SetBig(BigInt n) {
    if (named() == Named::BigInt) { store<BigInt>(std::move(n)); return; }
    if (n.fits_slong_p()) return SetInt(n.get_si());
    if (named() == Named::Integer) { store<BigInt>(std::move(n)); return; }
    BigInt low;
    mpz_fdiv_r_2exp(low.get_mpz_t(), n.get_mpz_t(), 64);  // n modulo 2^64
    SetUint(low.get_ui());
  }

  // An enumerator's number and its position among the root enumerators
  // followed by the extension enumerators (-1 when not known).
  void SetEnum(std::int64_t number, std::int32_t ordinal) {
    if (named() == Named::Enumerated)
      store<detail::EnumValue>(detail::EnumValue{number, ordinal});
    else
      SetInt(number);
  }
  // The enumerator's position, when the value carries one.
  std::optional<std::int32_t> Ordinal() const {
    if (auto* e = std::get_if<detail::EnumValue>(&data_))
      if (e->ordinal >= 0) return e->ordinal;
    return std::nullopt;
  }

  double AsFloat() const { return std::get<double>(data_); }
  void SetFloat(double f) {
    store<double>((shape_ && shape_->bits == 32) ? static_cast<double>(static_cast<float>(f)) : f);
  }

  const std::string& Str() const { return std::get<std::string>(data_); }
  std::string& Str() { return std::get<std::string>(data_); }
  void SetString(std::string s) { store<std::string>(std::move(s)); }

  // --- Records (Struct)
  std::size_t NumFields() const {
    auto* c = std::get_if<Children>(&data_);
    return kind() == Kind::Struct && c ? c->size() : 0;
  }
  Value& Field(std::size_t i) { return std::get<Children>(data_).at(i); }
  const Value& Field(std::size_t i) const { return std::get<Children>(data_).at(i); }
  // The field with the given name; throws std::out_of_range when there is none.
  Value& Field(std::string_view name) { return Field(FieldIndex(name)); }
  const Value& Field(std::string_view name) const { return Field(FieldIndex(name)); }
  std::size_t FieldIndex(std::string_view name) const {
    if (auto i = FindFieldIndex(name)) return *i;
    throw std::out_of_range("no field " + std::string(name) + " in " + TypeName());
  }
  // The index of the named field, or nullopt; never throws.
  std::optional<std::size_t> FindFieldIndex(std::string_view name) const {
    if (kind() == Kind::Struct && std::holds_alternative<Children>(data_))
      for (std::size_t i = 0; i < shape_->fields.size(); ++i)
        if (shape_->fields[i].name == name) return i;
    return std::nullopt;
  }
  // The named field, or nullptr when there is none.
  Value* FindField(std::string_view name) {
    auto i = FindFieldIndex(name);
    return i ? &Field(*i) : nullptr;
  }
  const Value* FindField(std::string_view name) const {
    auto i = FindFieldIndex(name);
    return i ? &Field(*i) : nullptr;
  }

  // --- Pointer and Interface
  // The target, or nullptr when null.
  Value* Elem() {
    auto* b = std::get_if<detail::ValueBox>(&data_);
    return b ? b->get() : nullptr;
  }
  const Value* Elem() const {
    auto* b = std::get_if<detail::ValueBox>(&data_);
    return b ? b->get() : nullptr;
  }
  // A new zero target of the pointed-to shape, replacing any old one.
  Value& New() {
    detail::ValueBox b = detail::ValueBox::Make(arena_, shape_->elem);
    Value& ref = *b.get();
    store<detail::ValueBox>(std::move(b));
    return ref;
  }
  // Points at (a copy of) v; for an Interface, holds v.
  Value& Set(Value v) {
    detail::ValueBox b = detail::ValueBox::Make(arena_, std::move(v));
    Value& ref = *b.get();
    store<detail::ValueBox>(std::move(b));
    return ref;
  }
  // Makes a pointer, interface, slice or map null.
  void SetNil() { Zero(); }

  // --- Lists (Slice, Array); ObjectId and OctetString have their own payloads
  // The number of elements (octets of a String, 0 for non-lists).
  std::size_t Len() const {
    if (auto* c = std::get_if<Children>(&data_)) return kind() == Kind::Struct ? 0 : c->size();
    if (auto* b = std::get_if<OctetString>(&data_)) return b->size();
    if (auto* a = std::get_if<std::vector<std::uint64_t>>(&data_)) return a->size();
    if (auto* t = std::get_if<std::string>(&data_)) return t->size();
    if (auto* w = std::get_if<std::vector<BigInt>>(&data_)) return w->size();
    return 0;
  }
  Value& At(std::size_t i) { return std::get<Children>(data_).at(i); }
  const Value& At(std::size_t i) const { return std::get<Children>(data_).at(i); }
  // Replaces a slice by n zero elements (non-nil even when n is 0). An
  // OctetString or ObjectId gets n zero octets or arcs.
  void Resize(std::size_t n) {
    nil_ = false;
    if (auto* b = std::get_if<OctetString>(&data_)) { b->assign(n, 0); return; }
    if (auto* a = std::get_if<std::vector<std::uint64_t>>(&data_)) { a->assign(n, 0); return; }
    if (std::holds_alternative<std::vector<BigInt>>(data_)) { data_.emplace<std::vector<std::uint64_t>>(n, 0); return; }
    Children c{detail::NodeAllocator<Value>(arena_)};
    c.reserve(n);
    for (std::size_t i = 0; i < n; ++i) c.emplace_back(shape_->elem);
    store<Children>(std::move(c));
  }
  Value& Append(Value v) {
    nil_ = false;
    auto& c = std::get<Children>(data_);
    c.push_back(std::move(v));
    return c.back();
  }
  // A new zero element at the end.
  Value& AppendNew() {
    nil_ = false;
    return std::get<Children>(data_).emplace_back(shape_->elem);
  }
  // The elements of a Slice or Array. Elements appended here must be of the
  // element shape (AppendNew makes sure of that).
  Children& Elements() { return std::get<Children>(data_); }
  const Children& Elements() const { return std::get<Children>(data_); }

  // --- Named payloads
  BigInt& AsBigInt() { return std::get<BigInt>(data_); }
  const BigInt& AsBigInt() const { return std::get<BigInt>(data_); }
  tessel::Decimal& AsDecimal() { return std::get<tessel::Decimal>(data_); }
  const tessel::Decimal& AsDecimal() const { return std::get<tessel::Decimal>(data_); }
  BitString& AsBitString() { return std::get<BitString>(data_); }
  const BitString& AsBitString() const { return std::get<BitString>(data_); }
  tessel::Time& AsTime() { return std::get<tessel::Time>(data_); }
  const tessel::Time& AsTime() const { return std::get<tessel::Time>(data_); }
  tessel::NamedNumber& AsNamedNumber() { return *std::get<detail::Box<tessel::NamedNumber>>(data_).get(); }
  const tessel::NamedNumber& AsNamedNumber() const { return *std::get<detail::Box<tessel::NamedNumber>>(data_).get(); }
  tessel::Wrapper& AsWrapper() { return *std::get<detail::Box<tessel::Wrapper>>(data_).get(); }
  const tessel::Wrapper& AsWrapper() const { return *std::get<detail::Box<tessel::Wrapper>>(data_).get(); }

  const OctetString& AsBytes() const { return std::get<OctetString>(data_); }
  // Storing octets through this reference makes the value non-nil.
  OctetString& AsBytes() { return std::get<OctetString>(data_); }
  void SetBytes(OctetString b) { store<OctetString>(std::move(b)); nil_ = false; }

  // The arcs of an ObjectId value whose arcs all fit 64 bits (HasWideArcs
  // false; Arcs has no answer otherwise).
  const std::vector<std::uint64_t>& Arcs() const { return std::get<std::vector<std::uint64_t>>(data_); }
  void SetArcs(std::vector<std::uint64_t> a) { store<std::vector<std::uint64_t>>(std::move(a)); nil_ = false; }
  // Whether an arc of an ObjectId value does not fit 64 bits (a UUID arc
  // under 2.25): its arcs are then held as BigInts.
  bool HasWideArcs() const { return std::holds_alternative<std::vector<BigInt>>(data_); }
  // The exact arcs of any ObjectId value.
  std::vector<BigInt> BigArcs() const {
    if (auto* w = std::get_if<std::vector<BigInt>>(&data_)) return *w;
    std::vector<BigInt> out;
    out.reserve(Arcs().size());
    for (std::uint64_t a : Arcs()) out.emplace_back(static_cast<unsigned long>(a));
    return out;
  }
  // Stores arcs of any size; they are held as 64-bit numbers when all fit.
  void SetBigArcs(std::vector<BigInt> a) {
    nil_ = false;
    for (const BigInt& x : a)
      if (sgn(x) < 0 || !x.fits_ulong_p()) { store<std::vector<BigInt>>(std::move(a)); return; }
    std::vector<std::uint64_t> narrow;
    narrow.reserve(a.size());
    for (const BigInt& x : a) narrow.push_back(x.get_ui());
    store<std::vector<std::uint64_t>>(std::move(narrow));
  }

  const std::shared_ptr<AsnType>& TypeRef() const {
    return std::get<std::shared_ptr<AsnType>>(data_);
  }
  void SetTypeRef(std::shared_ptr<AsnType> t) { store<std::shared_ptr<AsnType>>(std::move(t)); }
  const std::shared_ptr<Constraint>& ConstraintRef() const {
    return std::get<std::shared_ptr<Constraint>>(data_);
  }
  void SetConstraintRef(std::shared_ptr<Constraint> c) { store<std::shared_ptr<Constraint>>(std::move(c)); }

  // --- CHOICE values: field 0 the index, field 1 a record of alternatives.
  std::uint64_t ChoiceIndex() const { return Field(0).AsUint(); }
  // Chooses alternative k and returns its (new, zero) value. The other
  // alternatives are reset, so exactly one pointer alternative is non-null.
  Value& Choose(std::uint64_t k) {
    Children& alts = std::get<Children>(Field(1).data_);
    Value& chosen = alts.at(k);  // checks k before anything changes
    Field(0).SetUint(k);
    for (std::size_t i = 0; i < alts.size(); ++i) {
      Value& other = alts[i];
      if (i == k) continue;
      // A null pointer is its own zero value (the common case is looked at
      // first: a null target box).
      const auto* box = std::get_if<detail::ValueBox>(&other.data_);
      if (box && !*box && other.kind() == Kind::Pointer) continue;
      if (!(other.kind() == Kind::Pointer && other.IsNil())) other.Zero();
    }
    if (chosen.kind() == Kind::Pointer) return chosen.New();
    chosen.Zero();
    return chosen;
  }
  // Chooses the alternative with the given name (std::out_of_range if none).
  Value& Choose(std::string_view name) { return Choose(Field(1).FieldIndex(name)); }
  // The chosen alternative's value (through its pointer), or nullptr when it
  // is a null pointer or the index names no alternative.
  const Value* Chosen() const {
    const Value& alts = Field(1);
    const std::uint64_t k = ChoiceIndex();
    if (k >= alts.NumFields()) return nullptr;
    const Value& alt = alts.Field(k);
    return alt.kind() == Kind::Pointer ? alt.Elem() : &alt;
  }
  Value* Chosen() { return const_cast<Value*>(std::as_const(*this).Chosen()); }
  // The chosen alternative's name ("" when the index names none).
  std::string_view ChosenName() const {
    const Value& alts = Field(1);
    const std::uint64_t k = ChoiceIndex();
    return k < alts.NumFields() ? std::string_view(alts.shape()->fields[k].name) : std::string_view();
  }

  // --- Deep equality: the same shape name and kind, the same nil-ness and
  // equal contents, compared recursively. Enumerated values compare by
  // number only (the position follows from the number within one type);
  // type and constraint references compare by object.
  bool operator==(const Value& o) const {
    if (kind() != o.kind() || named() != o.named() || TypeName() != o.TypeName()) return false;
    if (IsNil() != o.IsNil() || data_.index() != o.data_.index()) return false;
    return equalPayloads(data_, o.data_, std::make_index_sequence<std::variant_size_v<Data>>());
  }

 private:
  // Stores x as the payload of type T, as `data_ = x` would: assigned over a
  // payload of that type, made anew over any other. Naming T saves every
  // host's compiler from choosing T among the payloads.
  template <class T, class U>
  void store(U&& x) {
    if (T* p = std::get_if<T>(&data_))
      *p = std::forward<U>(x);
    else
      data_.emplace<T>(std::forward<U>(x));
  }
  void Zero() {
    data_ = zeroData(shape_, arena_);
    nil_ = zeroIsNil(shape_);
  }

  // The zero value, with the shape's kind and name read once for the
  // payload and the nil flag both.
  Value(const Shape* shape, detail::NodeArena* arena, Kind kind, Named named)
      : shape_(shape), arena_(arena), data_(zeroData(shape, kind, named, arena)), nil_(zeroIsNil(kind, named)) {}

  // Whether the zero value of a shape is nil.
  static bool zeroIsNil(const Shape* s) { return s && zeroIsNil(s->kind, s->named); }
  static bool zeroIsNil(Kind kind, Named named) {
    if (named != Named::None) return named == Named::OctetString || named == Named::ObjectId;
    return kind == Kind::Slice || kind == Kind::Map;
  }

  using Data = std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string, Children,
                            detail::ValueBox, BigInt, tessel::Decimal, BitString, OctetString,
                            tessel::Time, detail::Box<tessel::NamedNumber>, detail::Box<tessel::Wrapper>,
                            std::shared_ptr<AsnType>, std::vector<std::uint64_t>,
                            std::shared_ptr<Constraint>, detail::EnumValue, std::vector<BigInt>>;

  // Payload I of a and b, which both hold it, compared as operator== says.
  template <std::size_t I>
  static bool equalPayload(const Data& a, const Data& b) {
    const auto& x = *std::get_if<I>(&a);
    const auto& y = *std::get_if<I>(&b);
    using T = std::decay_t<decltype(x)>;
    if constexpr (std::is_same_v<T, detail::ValueBox> || std::is_same_v<T, detail::Box<tessel::NamedNumber>> ||
                  std::is_same_v<T, detail::Box<tessel::Wrapper>>)
      return x.get() == nullptr ? y.get() == nullptr : y.get() && *x.get() == *y.get();
    else if constexpr (std::is_same_v<T, detail::EnumValue>)
      return x.number == y.number;
    else
      return x == y;
  }
  // The payloads of a and b, which hold the same alternative, compared
  // through a table by alternative: what std::visit does, at a fraction of
  // the work for a host's compiler.
  template <std::size_t... I>
  static bool equalPayloads(const Data& a, const Data& b, std::index_sequence<I...>) {
    static constexpr bool (*compare[])(const Data&, const Data&) = {&equalPayload<I>...};
    return a.valueless_by_exception() || compare[a.index()](a, b);  // no payload equals no payload
  }

  friend struct OwnedValue;

  // Takes o's nodes over whatever their arena, keeping o's arena: for the
  // owner of the arena, which moves along.
  void adopt(Value&& o) noexcept {
    shape_ = o.shape_;
    arena_ = o.arena_;
    nil_ = o.nil_;
    data_ = std::move(o.data_);
  }
  // Replaces the contents by d (of another arena than this value's, or made
  // apart): the old contents go first, so d never lands in storage that is
  // being replaced.
  void replace(Data&& d, const Shape* shape, bool nil) noexcept {
    Data fresh(std::move(d));
    data_.template emplace<std::monostate>();
    data_ = std::move(fresh);
    shape_ = shape;
    nil_ = nil;
  }
  // A copy of d with its nodes in `arena`.
  static Data copyData(const Data& d, detail::NodeArena* arena) {
    if (auto* c = std::get_if<Children>(&d)) {
      Children out{detail::NodeAllocator<Value>(arena)};
      out.reserve(c->size());
      for (const Value& e : *c) out.emplace_back(e);
      return Data(std::in_place_type<Children>, std::move(out));
    }
    if (auto* b = std::get_if<detail::ValueBox>(&d))
      return Data(std::in_place_type<detail::ValueBox>,
                  b->get() ? detail::ValueBox::Make(arena, *b->get()) : detail::ValueBox());
    return d;
  }

  // The payload of a shape's zero value, made in place: false, 0, "", a
  // record of zero fields, a null pointer, an empty list or payload. The
  // common leaves are made here, inline where a value is built; records,
  // arrays and the other named payloads out of line.
  static Data zeroData(const Shape* s, detail::NodeArena* arena) {
    return s ? zeroData(s, s->kind, s->named, arena) : Data();
  }
  [[gnu::always_inline]] static Data zeroData(const Shape* s, Kind kind, Named named, detail::NodeArena* arena) {
    using std::in_place_type;
    if (!s) return Data();
    if (named == Named::None) {
      switch (kind) {
        case Kind::Bool: return Data(in_place_type<bool>, false);
        case Kind::Int: return Data(in_place_type<std::int64_t>, 0);
        case Kind::Uint: return Data(in_place_type<std::uint64_t>, 0u);
        case Kind::Float: return Data(in_place_type<double>, 0.0);
        case Kind::String: return Data(in_place_type<std::string>);
        case Kind::Pointer:
        case Kind::Interface: return Data(in_place_type<detail::ValueBox>);
        case Kind::Slice: return Data(in_place_type<Children>, detail::NodeAllocator<Value>(arena));
        default: break;
      }
    } else if (named == Named::Integer) {
      return Data(in_place_type<std::int64_t>, 0);
    } else if (named == Named::Enumerated) {
      return Data(in_place_type<detail::EnumValue>);
    } else if (named == Named::OctetString) {
      return Data(in_place_type<OctetString>);
    }
    return zeroComposite(s, arena);
  }

  [[gnu::noinline]] static Data zeroComposite(const Shape* s, detail::NodeArena* arena) {
    using std::in_place_type;
    if (s->named != Named::None) switch (s->named) {
      case Named::BigInt: return Data(in_place_type<BigInt>);
      case Named::Decimal: return Data(in_place_type<tessel::Decimal>);
      case Named::BitString: return Data(in_place_type<BitString>);
      case Named::OctetString: return Data(in_place_type<OctetString>);
      case Named::Null: return Data();
      case Named::NamedNumber:
        return Data(in_place_type<detail::Box<tessel::NamedNumber>>, std::make_unique<tessel::NamedNumber>());
      case Named::Wrapper: return Data(in_place_type<detail::Box<tessel::Wrapper>>, std::make_unique<tessel::Wrapper>());
      case Named::Time: return Data(in_place_type<tessel::Time>);
      case Named::Enumerated: return Data(in_place_type<detail::EnumValue>);
      case Named::Integer: return Data(in_place_type<std::int64_t>, 0);
      case Named::ObjectId: return Data(in_place_type<std::vector<std::uint64_t>>);
      case Named::Type: return Data(in_place_type<std::shared_ptr<AsnType>>);
      case Named::Constraint: return Data(in_place_type<std::shared_ptr<Constraint>>);
      case Named::None: break;
    }
    // The plain leaves were made inline by zeroData.
    switch (s->kind) {
      case Kind::Struct: {
        // The fields' shapes, read along the record's fields: the list of
        // fields is made in place from them, in one block of its exact size.
        struct FieldShapes {
          using iterator_category = std::forward_iterator_tag;
          using value_type = const Shape*;
          using difference_type = std::ptrdiff_t;
          using pointer = const Shape* const*;
          using reference = const Shape* const&;
          const tessel::Field* f;
          reference operator*() const { return f->shape; }
          FieldShapes& operator++() {
            ++f;
            return *this;
          }
          FieldShapes operator++(int) {
            FieldShapes old = *this;
            ++f;
            return old;
          }
          bool operator==(const FieldShapes& o) const { return f == o.f; }
        };
        const tessel::Field* first = s->fields.data();
        return Data(in_place_type<Children>, FieldShapes{first}, FieldShapes{first + s->fields.size()},
                    detail::NodeAllocator<Value>(arena));
      }
      case Kind::Array: {
        Children c{detail::NodeAllocator<Value>(arena)};
        c.reserve(s->length);
        for (std::size_t i = 0; i < s->length; ++i) c.emplace_back(s->elem);
        return Data(in_place_type<Children>, std::move(c));
      }
      default: break;
    }
    return Data();
  }

  const Shape* shape_ = nullptr;
  detail::NodeArena* arena_ = nullptr;  // where the value's new nodes come from (null: the system)
  Data data_;
  bool nil_ = false;
};

namespace detail {
template <class... Args>
ValueBox ValueBox::Make(NodeArena* arena, Args&&... args) {
  void* mem = arena ? arena->Allocate(sizeof(Value)) : ::operator new(sizeof(Value));
  ValueBox b;
  try {
    b.p_ = ::new (mem) Value(std::forward<Args>(args)..., arena);
  } catch (...) {
    if (arena)
      arena->Deallocate(mem, sizeof(Value));
    else
      ::operator delete(mem);
    throw;
  }
  b.origin_ = arena;
  return b;
}
inline ValueBox::ValueBox(const ValueBox& o) {
  if (o.p_) *this = Make(nullptr, *o.p_);
}
inline void ValueBox::reset() noexcept {
  if (!p_) return;
  p_->~Value();
  if (origin_)
    origin_->Deallocate(p_, sizeof(Value));
  else
    ::operator delete(p_);
  p_ = nullptr;
}
}  // namespace detail

// The public name of a value of any kind.
using Any = Value;

}  // namespace tessel
