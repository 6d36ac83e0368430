// Python objects to tessel values and back, guided by the plans.
#include "python/convert.hpp"

#include <datetime.h>
#include <pybind11/pybind11.h>

#include <charconv>
#include <cstdio>
#include <cstring>

#include "runtime/codec/codec.hpp"
#include "runtime/dispatch/dispatch.hpp"
#include "runtime/model/constraint.hpp"
#include "tool/metadata.hpp"

namespace tessel::python {

namespace {

// Starts with an empty path; within and withinResult put the member names and list indexes in
// front while the exception rises.
[[noreturn]] void fail(std::string message) { throw ConvertError{std::move(message), {}}; }
// Call this with a Python error pending: error_already_set takes the pending error over and
// carries it up through the C++ frames.
[[noreturn]] void pyFail() { throw pybind11::error_already_set(); }

// Wraps calls that return null with a Python error set. The reference passes through unchanged, so
// whoever owned it before owns it after.
PyObject* checked(PyObject* p) {
  if (!p) pyFail();
  return p;
}

// Interning may swap p for an equal string that already exists, so the Ref is made from p only
// afterwards. Sharing the object is what lets sameName succeed on a pointer comparison for most
// keys written as literals.
Ref intern(const std::string& s) {
  PyObject* p = checked(PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size())));
  PyUnicode_InternInPlace(&p);
  return Ref(p);
}

// The repr of an object, for messages.
std::string reprOf(PyObject* obj) {
  Ref r(PyObject_Repr(obj));
  // The repr runs Python code that can raise. As it only serves a message, the error is cleared,
  // or it would stay pending behind the ConvertError being built.
  if (!r) {
    PyErr_Clear();
    return "?";
  }
  Py_ssize_t n = 0;
  const char* s = PyUnicode_AsUTF8AndSize(r.get(), &n);
  if (!s) {
    PyErr_Clear();
    return "?";
  }
  std::string out(s, static_cast<std::size_t>(n));
  if (out.size() > 200) out = out.substr(0, 197) + "...";
  return out;
}

[[noreturn]] void expected(const char* what, PyObject* obj) {
  fail(std::string("Expected data of type ") + what + ", but got " + reprOf(obj) + ".");
}

// --- Numbers

PyObject* bigToPython(const BigInt& n) {
  // Base 16 is used in both directions: converting to or from a power of two takes time linear in
  // the length, and Python's limit on the digits of decimal strings does not apply to it.
  const std::string hex = n.get_str(16);
  return checked(PyLong_FromString(hex.c_str(), nullptr, 16));
}

// Python writes the number as sign, 0x and digits, so -255 arrives as "-0xff": the sign is noted,
// "ff" after the x is parsed as 255, and the result is negated.
BigInt bigFromPython(PyObject* obj) {
  Ref hex(checked(PyNumber_ToBase(obj, 16)));
  const char* s = PyUnicode_AsUTF8(hex.get());
  if (!s) pyFail();
  std::string text(s);
  const bool negative = !text.empty() && text[0] == '-';
  const std::size_t digits = text.find('x');
  BigInt out(text.substr(digits == std::string::npos ? 0 : digits + 1), 16);
  if (negative) out = -out;
  return out;
}

void setInteger(PyObject* obj, Value& target) {
  int overflow = 0;
  const long long n = PyLong_AsLongLongAndOverflow(obj, &overflow);
  // On overflow the call returns -1 without raising, so overflow is looked at first. After that,
  // -1 is either the number itself or a failure, and PyErr_Occurred tells which.
  if (overflow) {
    target.SetBig(bigFromPython(obj));
    return;
  }
  if (n == -1 && PyErr_Occurred()) pyFail();
  target.SetInt(n);
}

// --- Times

PyDateTime_CAPI* dateTimeApi() {
  // The datetime macros and types work through this pointer, which starts null in each source file
  // that includes datetime.h. Every time function therefore calls this before using any of them.
  if (!PyDateTimeAPI) {
    PyDateTime_IMPORT;
    if (!PyDateTimeAPI) pyFail();
  }
  return PyDateTimeAPI;
}

// The fixed-offset zone of a number of seconds east of UTC.
PyObject* zoneOf(std::int32_t seconds) {
  dateTimeApi();
  // The UTC zone is a shared object that the API lends out; callers own what this function
  // returns, so it takes a reference of its own.
  if (seconds == 0) {
    Py_INCREF(PyDateTime_TimeZone_UTC);
    return PyDateTime_TimeZone_UTC;
  }
  Ref delta(checked(PyDelta_FromDSU(0, seconds, 0)));
  return checked(PyTimeZone_FromOffset(delta.get()));
}

PyObject* timeToPython(const Time& in, bool utc, const Style& style) {
  dateTimeApi();
  // CER, DER and PER times are naive datetimes in UTC; a UTCTime in Z is
  // naive too, as asn1tools gives it; a GeneralizedTime keeps its zone.
  Time t = in;
  bool aware = !t.Local;
  if (style.restricted) {
    // A local time has no offset to convert from and stays as it is. Any other is moved to UTC
    // before its zone is dropped: 12:00 at 7200 seconds east becomes a naive 10:00.
    t = t.Local ? t : t.In(0);
    aware = false;
  } else if (utc && t.OffsetSeconds == 0) {
    aware = false;
  }
  const Time::Civil c = t.ToCivil();
  // Tested after the move to UTC, which can change the year: 23:00 on 31 December 9999 at two
  // hours west is already in year 10000, which datetime cannot hold.
  if (c.year < 1 || c.year > 9999) fail("The time " + std::to_string(c.year) + " is outside the years of Python's datetime.");
  Ref zone;
  if (aware) zone = Ref(zoneOf(t.OffsetSeconds));
  // datetime counts microseconds, so the last three digits of the nanoseconds are cut off, not
  // rounded: 1999 ns gives 1 microsecond.
  return checked(PyDateTimeAPI->DateTime_FromDateAndTime(
      static_cast<int>(c.year), c.month, c.day, c.hour, c.minute, c.second, t.Nanos / 1000,
      aware ? zone.get() : Py_None, PyDateTimeAPI->DateTimeType));
}

Time timeFromPython(PyObject* obj, bool utc, const Style& style) {
  dateTimeApi();
  // The macros below read the object's memory directly, so the type has to be settled first.
  if (!PyDateTime_Check(obj)) expected("datetime.datetime", obj);
  const int year = PyDateTime_GET_YEAR(obj), month = PyDateTime_GET_MONTH(obj), day = PyDateTime_GET_DAY(obj);
  const int hour = PyDateTime_DATE_GET_HOUR(obj), minute = PyDateTime_DATE_GET_MINUTE(obj);
  const int second = PyDateTime_DATE_GET_SECOND(obj);
  const std::int32_t nanos = PyDateTime_DATE_GET_MICROSECOND(obj) * 1000;
  // Asking the object itself lets any tzinfo class answer. None means naive, which also covers a
  // datetime whose tzinfo gives no offset.
  Ref offset(checked(PyObject_CallMethod(obj, "utcoffset", nullptr)));
  if (offset.get() == Py_None) {
    // A naive datetime: UTC for a UTCTime and under CER, DER and PER, else
    // the local time of a GeneralizedTime without a zone.
    if (utc || style.restricted) return Time::FromCivil(year, month, day, hour, minute, second, nanos, 0);
    return Time::LocalCivil(year, month, day, hour, minute, second, nanos);
  }
  // A timedelta keeps its seconds from 0 to 86399 and puts the sign in the days. Five hours west
  // is therefore -1 day and 68400 seconds, and -86400 + 68400 gives -18000.
  const int days = PyDateTime_DELTA_GET_DAYS(offset.get());
  const int secs = PyDateTime_DELTA_GET_SECONDS(offset.get());
  const std::int32_t east = days * 86400 + secs;
  const Time t = Time::FromCivil(year, month, day, hour, minute, second, nanos, east);
  // The encodings that carry times in UTC get the same instant at offset 0; the others keep the
  // offset the datetime came with.
  return style.restricted ? t.In(0) : t;
}

// --- Object identifiers

PyObject* oidToPython(const Value& v) {
  std::string s;
  if (v.HasWideArcs()) {
    for (const BigInt& a : v.BigArcs()) s += (s.empty() ? "" : ".") + a.get_str();
  } else {
    // At most 20 digits and a dot an arc.
    const std::vector<std::uint64_t>& arcs = v.Arcs();
    // Room for the longest case is made at once, so to_chars cannot run out and its error code
    // needs no test. The string is cut to the written part afterwards: 1.2.840 reserves 63
    // characters and keeps 7.
    s.resize(arcs.size() * 21);
    char* p = s.data();
    char* const end = p + s.size();
    for (std::size_t i = 0; i < arcs.size(); ++i) {
      if (i) *p++ = '.';
      p = std::to_chars(p, end, arcs[i]).ptr;
    }
    s.resize(static_cast<std::size_t>(p - s.data()));
  }
  return checked(PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size())));
}

// Parses in one pass into 64-bit arcs and makes a second pass only if an arc did not fit. A
// relative identifier may have a single arc; otherwise two are required. An empty string fails in
// both cases, since an arc needs a digit.
void oidFromPython(PyObject* obj, Value& target, bool relative) {
  if (!PyUnicode_Check(obj)) expected("str", obj);
  Py_ssize_t n = 0;
  const char* s = PyUnicode_AsUTF8AndSize(obj, &n);
  if (!s) pyFail();
  const std::string_view text(s, static_cast<std::size_t>(n));
  auto bad = [&] { fail("Expected an object identifier of dotted numbers, but got '" + std::string(text) + "'."); };
  std::vector<std::uint64_t> arcs;
  arcs.reserve(16);
  bool wide = false;
  std::size_t i = 0;
  for (;;) {
    // One arc: digits up to a dot or the end.
    const std::size_t start = i;
    std::uint64_t arc = 0;
    for (; i < text.size() && text[i] != '.'; ++i) {
      // Characters below '0' wrap round to huge unsigned numbers, so the single test for more than
      // 9 rejects those on both sides of the digits.
      const unsigned d = static_cast<unsigned char>(text[i]) - '0';
      if (d > 9) bad();
      // Tested before multiplying, as the product itself could wrap. With arc at
      // 1844674407370955161, a next digit of 5 just fits in 64 bits and a 6 sets wide. From then
      // on the numbers in arcs are not used, but parsing goes on to check the syntax and count the
      // arcs.
      if (arc > (UINT64_MAX - d) / 10) wide = true;
      arc = arc * 10 + d;
    }
    // Catches a leading dot, two dots in a row and a trailing dot: after a final dot the loop
    // comes round once more with nothing left to read.
    if (i == start) bad();
    arcs.push_back(arc);
    if (i == text.size()) break;
    ++i;
  }
  if (!relative && arcs.size() < 2)
    fail("Expected an object identifier of at least two arcs, but got '" + std::string(text) + "'.");
  if (!wide) {
    target.SetArcs(std::move(arcs));
    return;
  }
  // An arc beyond 64 bits: every arc as a BigInt.
  std::vector<BigInt> big;
  // The first pass has proved the text to be digits and single dots, so this one only splits it.
  // After the last arc, from is one past the text's size, which ends the loop.
  std::size_t from = 0;
  while (from <= text.size()) {
    std::size_t to = text.find('.', from);
    if (to == std::string_view::npos) to = text.size();
    // Bounds the cost of the decimal conversion, which grows faster than the number of digits.
    if (to - from > 4096) bad();
    big.emplace_back(std::string(text.substr(from, to - from)), 10);
    from = to + 1;
  }
  target.SetBigArcs(std::move(big));
}

// --- Octets

// The octets of a bytes-like object.
OctetString octetsOf(PyObject* obj, const char* what) {
  // The octets are copied in each branch, so the result does not depend on the Python object
  // staying alive or unchanged. The two common types are read directly; others, such as
  // memoryview, go through the buffer protocol.
  if (PyBytes_Check(obj)) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(PyBytes_AS_STRING(obj));
    return OctetString(p, p + PyBytes_GET_SIZE(obj));
  }
  if (PyByteArray_Check(obj)) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(PyByteArray_AS_STRING(obj));
    return OctetString(p, p + PyByteArray_GET_SIZE(obj));
  }
  if (PyObject_CheckBuffer(obj) && !PyUnicode_Check(obj)) {
    Py_buffer view;
    // PyBUF_SIMPLE asks for one contiguous run of bytes. An object that cannot give that raises;
    // the error is cleared and the usual message about the expected type takes its place.
    if (PyObject_GetBuffer(obj, &view, PyBUF_SIMPLE) == 0) {
      const auto* p = static_cast<const std::uint8_t*>(view.buf);
      OctetString out(p, p + view.len);
      PyBuffer_Release(&view);
      return out;
    }
    PyErr_Clear();
  }
  expected(what, obj);
}

PyObject* bytesOf(const OctetString& o) {
  return checked(PyBytes_FromStringAndSize(reinterpret_cast<const char*>(o.data()), static_cast<Py_ssize_t>(o.size())));
}

// The pair has the form bitsFromPython reads: the octets and the number of bits that count, so 10
// bits come out as two octets and 10. PyTuple_Pack takes its own references, and the Refs release
// theirs.
PyObject* bitsToPython(const BitString& b) {
  Ref bytes(bytesOf(b.Bytes));
  Ref length(checked(PyLong_FromLongLong(b.Length())));
  return checked(PyTuple_Pack(2, bytes.get(), length.get()));
}

BitString bitsFromPython(PyObject* obj) {
  if (!PyTuple_Check(obj) || PyTuple_GET_SIZE(obj) != 2 || !PyLong_Check(PyTuple_GET_ITEM(obj, 1)))
    expected("tuple(bytes, int)", obj);
  OctetString bytes = octetsOf(PyTuple_GET_ITEM(obj, 0), "tuple(bytes, int)");
  const long long n = PyLong_AsLongLong(PyTuple_GET_ITEM(obj, 1));
  if (n == -1 && PyErr_Occurred()) pyFail();
  if (n < 0 || static_cast<unsigned long long>(n) > 8ull * bytes.size())
    fail("Expected at least " + std::to_string(n) + " bit(s) data, but got " + std::to_string(8 * bytes.size()) + ".");
  // Octets beyond the bit count are dropped. For n = 10, (10 + 7) / 8 keeps 2 octets.
  bytes.resize(static_cast<std::size_t>((n + 7) / 8));
  BitString b;
  b.Bytes = std::move(bytes);
  // For n = 10 this gives 8 - 2 = 6 unused bits. For n = 16 the inner part gives 8, which the
  // outer remainder turns into 0. The unused bits are then cleared, so stray ones in the input do
  // not reach the encoding.
  b.UnusedBits = static_cast<std::uint8_t>((8 - n % 8) % 8);
  b.ClearUnusedBits();
  return b;
}

// The text of a str.
std::string textOf(PyObject* obj) {
  if (!PyUnicode_Check(obj)) expected("str", obj);
  Py_ssize_t n = 0;
  const char* s = PyUnicode_AsUTF8AndSize(obj, &n);
  if (!s) {
    // Lone surrogates have no UTF-8.
    PyErr_Clear();
    fail("Expected a str that UTF-8 can hold, but got " + reprOf(obj) + ".");
  }
  return std::string(s, static_cast<std::size_t>(n));
}

// A value of the contained type from its encoding, or its encoding from it.
void decodeContained(const Plan& plan, const OctetString& octets, Value& target, const Style& style) {
  // The contents use the same encoding rules as the value around them. The buffer is dereferenced
  // only once err is known to be clear, which the conditional below takes care of.
  auto [in, err] = WrapBuffer(octets.data(), octets.size(), style.rules);
  if (Error e = err ? err : DecodeValue(*in, target, *plan.contained))
    fail("The contents of a CONTAINING value do not decode: " + e.Message());
}

OctetString encodeContained(const Plan& plan, const Value& value, const Style& style) {
  auto [out, err] = AllocateBuffer(0, style.rules);
  if (Error e = err ? err : EncodeValue(*out, value, *plan.contained))
    fail("The contents of a CONTAINING value do not encode: " + e.Message());
  // The buffer goes away on return, so its octets are copied out.
  const auto a = out->Array();
  return OctetString(a.begin(), a.end());
}

// Whether a dict key is a member's name: the same object, or a str of the
// same hash and characters.
bool sameName(PyObject* key, const Member& m) {
  PyObject* name = m.name.get();
  // The cheap test first: names in plans are interned, as are most keys that Python code writes as
  // literals.
  if (key == name) return true;
  // Subclasses of str may define their own hash and equality, so they are left to a real dict
  // lookup. False here means only that the shortcut does not apply; the caller then asks the
  // index.
  if (!PyUnicode_CheckExact(key) || PyUnicode_READY(key) < 0) {
    PyErr_Clear();
    return false;
  }
  if (PyObject_Hash(key) != m.hash) return false;
  const Py_ssize_t length = PyUnicode_GET_LENGTH(key);
  const int kind = PyUnicode_KIND(key);
  // CPython stores a str in the narrowest kind that holds it, so strings of different kinds
  // differ. The kind is also the bytes per character, which makes length times kind the size to
  // compare.
  return length == PyUnicode_GET_LENGTH(name) && kind == PyUnicode_KIND(name) &&
         std::memcmp(PyUnicode_DATA(key), PyUnicode_DATA(name), static_cast<std::size_t>(length) * kind) == 0;
}

// A path segment: a member's name, or a list index, written out only when
// a failure needs it.
const std::string& segment(const std::string& name) { return name; }
std::string segment(std::size_t index) { return std::to_string(index); }

// Runs f, adding seg to the path of a ConvertError that comes through.
template <class Seg, class F>
void within(const Seg& seg, F&& f) {
  // The innermost call catches first and each outer one inserts in front, so the path reads from
  // the outside in: a fault in member b of element 2 of list a ends up as a, 2, b. Python's own
  // exceptions pass through without a path.
  try {
    f();
  } catch (ConvertError& e) {
    e.path.insert(e.path.begin(), segment(seg));
    throw;
  }
}
template <class Seg, class F>
PyObject* withinResult(const Seg& seg, F&& f) {
  try {
    return f();
  } catch (ConvertError& e) {
    e.path.insert(e.path.begin(), segment(seg));
    throw;
  }
}

// Counts the structured levels a conversion is in: a Python object that
// holds itself, or nests deeper than any codec goes, fails instead of
// running the stack out.
class Nesting {
 public:
  Nesting() {
    if (++depth_ > kMaxNestingDepth) {
      // A destructor does not run for an object whose constructor throws, so the count is taken
      // back by hand. Without that, each refused value would leave the thread with one level less.
      --depth_;
      fail("The value nests deeper than " + std::to_string(kMaxNestingDepth) + " levels.");
    }
  }
  // A copy would count down a second time for a single count up.
  Nesting(const Nesting&) = delete;
  Nesting& operator=(const Nesting&) = delete;
  ~Nesting() { --depth_; }

 private:
  // Each thread has its own stack and so its own count. Conversions in both directions and
  // checkConstraints share it.
  static thread_local int depth_;
};
thread_local int Nesting::depth_ = 0;

// List elements may be held directly or through a pointer; this accepts both and turns a nil
// pointer into a ConvertError, which the caller's path then locates.
const Value& deref(const Value& v) {
  const Value* e = v.kind() == Kind::Pointer ? v.Elem() : &v;
  if (!e) fail("A value the decoder left empty.");
  return *e;
}

}  // namespace

// Follows references, and table constraints that stand for a single actual type, until a type of
// another class is reached. The limit of 256 hops ends a chain that leads back to itself. Null
// means there is no such type, which Plans::of answers with a plan that has no descriptor.
const AsnType* behind(const AsnType* type) {
  for (int hops = 0; type && hops < 256; ++hops) {
    const AsnType* real = realType(type);
    if (!real) return nullptr;
    const Descriptor* d = descriptorOf(real);
    if (d->Class() != TypeClass::TableConstraintFix) return real;
    type = static_cast<const TableConstraintFixType*>(d)->ActualType.get();
  }
  return nullptr;
}

Plans::~Plans() = default;

const Plan* Plans::of(const AsnType* type) {
  const AsnType* real = behind(type);
  if (!real) {
    Plan& p = storage_.emplace_back();
    p.typeName = "broken reference";
    return &p;
  }
  // Plans are keyed by the type behind the references, so all references to one type share a plan.
  // The Open case of fromPython relies on that when it compares plan pointers.
  auto it = built_.find(real);
  if (it != built_.end()) return it->second;
  return build(descriptorOf(real));
}

// Turns a descriptor into a plan, building the plans of its parts on the way. The reference p and
// the pointers handed out stay in use while nested calls add to storage_, so storage_ must be a
// container that leaves its elements in place as it grows.
Plan* Plans::build(const Descriptor* d) {
  Plan& p = storage_.emplace_back();
  built_[d] = &p;  // before the parts, for recursive types
  p.type = d;
  p.typeName = tool::classKeyword(d->Class());
  switch (d->Class()) {
    case TypeClass::Boolean: p.op = Op::Bool; break;
    case TypeClass::Null: p.op = Op::Null; break;
    case TypeClass::Integer: {
      p.op = Op::Int;
      const auto& t = static_cast<const IntegerType&>(*d);
      if (!t.NamedNumbers.empty()) {
        // Made only if there are names; fromPython takes the absence of the dict to mean that a
        // str is no INTEGER value.
        p.namedNumbers = Ref(checked(PyDict_New()));
        for (const NamedNumber& n : t.NamedNumbers) {
          Ref number(checked(PyLong_FromLongLong(n.Number)));
          if (PyDict_SetItem(p.namedNumbers.get(), intern(n.Name).get(), number.get()) < 0) pyFail();
        }
      }
      break;
    }
    case TypeClass::Enumerated: {
      p.op = Op::Enum;
      const auto& t = static_cast<const EnumeratedType&>(*d);
      p.index = Ref(checked(PyDict_New()));
      auto add = [&](const NamedNumber& n) {
        // The size before the append is the position the enumerator is about to get, so index and
        // enumerators agree. Root enumerators come before extension ones, and the position is what
        // SetEnum receives as the ordinal.
        Ref position(checked(PyLong_FromSize_t(p.enumerators.size())));
        Ref name = intern(n.Name);
        if (PyDict_SetItem(p.index.get(), name.get(), position.get()) < 0) pyFail();
        p.enumerators.emplace_back(n.Number, std::move(name));
      };
      for (const NamedNumber& n : t.RootEnumeration) add(n);
      for (const NamedNumber& n : t.ExtensionEnumeration) add(n);
      break;
    }
    case TypeClass::Real: p.op = Op::Real; break;
    case TypeClass::BitString: p.op = Op::Bits; break;
    case TypeClass::OctetString: p.op = Op::Octets; break;
    case TypeClass::ObjectIdentifier: p.op = Op::Oid; break;
    case TypeClass::RelativeOid: p.op = Op::RelOid; break;
    case TypeClass::UTCTime: p.op = Op::UtcTime; break;
    case TypeClass::GeneralizedTime: p.op = Op::GenTime; break;
    case TypeClass::Sequence:
    case TypeClass::Set: {
      p.op = Op::Record;
      const auto& t = static_cast<const CompositeType&>(*d);
      // The fields of the dynamic shape: the root components, then every
      // member of the extension additions, groups flattened.
      for (const Component& c : t.RootComponents) {
        Member m;
        m.name = intern(c.Name);
        m.text = c.Name;
        // Optional members are held through a pointer that is nil while they are absent; mandatory
        // ones are held in place.
        m.pointer = !c.isMandatory();
        m.required = c.isMandatory();
        p.members.push_back(std::move(m));
      }
      // A null entry still gets a member, without a name or plan, so that member i keeps matching
      // field i of the value. The conversions skip members without a plan.
      for (const auto& e : t.extensionComponents) {
        Member m;
        m.name = intern(e ? e->Name : std::string());
        m.text = e ? e->Name : std::string();
        m.pointer = true;
        p.members.push_back(std::move(m));
      }
      p.index = Ref(checked(PyDict_New()));
      for (std::size_t i = 0; i < p.members.size(); ++i) {
        Member& m = p.members[i];
        // Kept so that sameName can compare hashes without computing this one again. PyObject_Hash
        // returns -1 for failure, which the test below turns into an exception.
        m.hash = PyObject_Hash(m.name.get());
        p.required += m.required;
        Ref position(checked(PyLong_FromSize_t(i)));
        if (m.hash == -1 || PyDict_SetItem(p.index.get(), m.name.get(), position.get()) < 0) pyFail();
      }
      // k runs through both lists in the order the members were added, so each plan lands on its
      // own member.
      std::size_t k = 0;
      for (const Component& c : t.RootComponents) p.members[k++].plan = of(c.Type.get());
      for (const auto& e : t.extensionComponents) p.members[k++].plan = e ? of(e->Type.get()) : nullptr;
      break;
    }
    case TypeClass::SequenceOf:
    case TypeClass::SetOf:
      p.op = Op::List;
      // For a type that contains itself this may return a plan that is still being filled. Only
      // its address is stored here, so that does no harm; a build step must not read the contents
      // of a part's plan.
      p.elem = of(static_cast<const ListType&>(*d).ComponentType.get());
      break;
    case TypeClass::Choice: {
      p.op = Op::Choice;
      const auto& t = static_cast<const ChoiceType&>(*d);
      p.index = Ref(checked(PyDict_New()));
      // The position in members is the choice index, which fromPython passes to Choose and
      // toPython gets from ChoiceIndex.
      for (std::size_t k = 0; k < t.numAlternatives(); ++k) {
        Member m;
        m.name = intern(t.alternative(k)->Name);
        m.text = t.alternative(k)->Name;
        m.pointer = true;
        Ref position(checked(PyLong_FromSize_t(k)));
        if (PyDict_SetItem(p.index.get(), m.name.get(), position.get()) < 0) pyFail();
        p.members.push_back(std::move(m));
      }
      for (std::size_t k = 0; k < t.numAlternatives(); ++k) p.members[k].plan = of(t.alternative(k)->Type.get());
      break;
    }
    case TypeClass::TableConstraintOpen: {
      p.op = Op::Open;
      const auto& t = static_cast<const TableConstraintOpenType&>(*d);
      // One member per row, in the rows' order, to match the fields of the value; the field after
      // them holds raw octets. Rows are not looked up by name, so there is no index, and text
      // takes the object's name.
      for (const TableConstraintRow& r : t.Rows) {
        Member m;
        m.text = r.ObjectName;
        m.pointer = true;
        p.members.push_back(std::move(m));
      }
      for (std::size_t i = 0; i < t.Rows.size(); ++i) p.members[i].plan = of(t.Rows[i].ActualType.get());
      break;
    }
    case TypeClass::TypeConstraintOpen: {
      const auto& t = static_cast<const TypeConstraintOpenType&>(*d);
      // Such a type adds nothing to convert, so it takes over the plan of the string type, and
      // built_ is pointed at that plan for later lookups.
      if (!t.ContainedType) {
        // No contained type: the string itself.
        Plan* inner = t.ContainingType ? const_cast<Plan*>(of(t.ContainingType.get())) : nullptr;
        if (inner) {
          built_[d] = inner;
          return inner;
        }
        break;
      }
      p.op = Op::Containing;
      p.contained = t.ContainedType;
      p.bitsContaining = t.IsBitStringContaining();
      p.elem = of(t.ContainedType.get());
      break;
    }
    default:
      // The character strings, NumericString to ObjectDescriptor, are text.
      if (d->Class() >= TypeClass::NumericString && d->Class() <= TypeClass::ObjectDescriptor) p.op = Op::Text;
      break;
  }
  return &p;
}

// --- Python to tessel

void fromPython(const Plan& plan, PyObject* obj, Value& target, const Style& style) {
  // Fills target, which must already have the shape of the plan's type. A value that does not
  // match raises a ConvertError, a failure inside Python its own exception; either can leave
  // target partly filled.
  switch (plan.op) {
    case Op::Bool:
      if (!PyBool_Check(obj)) expected("bool", obj);
      target.SetBool(obj == Py_True);
      return;
    case Op::Null:
      if (obj != Py_None) fail("Expected None, but got " + reprOf(obj) + ".");
      return;
    case Op::Int:
      // Any int, bool included as in asn1tools, and objects that stand for
      // one (numpy's integers).
      if (PyLong_Check(obj)) return setInteger(obj, target);
      // The str test comes first so that a subclass of str that also defines __index__ still
      // counts as a name.
      if (!PyUnicode_Check(obj) && PyIndex_Check(obj)) {
        Ref n(checked(PyNumber_Index(obj)));
        return setInteger(n.get(), target);
      }
      if (PyUnicode_Check(obj) && plan.namedNumbers) {
        // The lookup returns null both for a missing key and for a failure, so PyErr_Occurred has
        // to be asked before the name is reported as unknown. The item is borrowed from the dict,
        // which the plan keeps alive.
        PyObject* n = PyDict_GetItemWithError(plan.namedNumbers.get(), obj);
        if (n) return setInteger(n, target);
        if (PyErr_Occurred()) pyFail();
        fail("Expected a named number of INTEGER, but got " + reprOf(obj) + ".");
      }
      expected(plan.namedNumbers ? "int or str" : "int", obj);
    case Op::Enum: {
      std::size_t position = 0;
      if (PyUnicode_Check(obj)) {
        PyObject* k = PyDict_GetItemWithError(plan.index.get(), obj);
        if (!k) {
          if (PyErr_Occurred()) pyFail();
          std::string names;
          for (const auto& [number, name] : plan.enumerators)
            names += (names.empty() ? "'" : ", '") + std::string(PyUnicode_AsUTF8(name.get())) + "'";
          fail("Expected enumeration value " + names + ", but got " + reprOf(obj) + ".");
        }
        position = PyLong_AsSize_t(k);
      } else if (PyLong_Check(obj) && !PyBool_Check(obj)) {
        int overflow = 0;
        const long long n = PyLong_AsLongLongAndOverflow(obj, &overflow);
        if (n == -1 && PyErr_Occurred()) pyFail();
        // The size stands for not found. An overflowing int comes back as -1, so the loop is
        // skipped for it; otherwise it would match an enumerator numbered -1.
        position = plan.enumerators.size();
        for (std::size_t i = 0; !overflow && i < plan.enumerators.size(); ++i)
          if (plan.enumerators[i].first == n) {
            position = i;
            break;
          }
        if (position == plan.enumerators.size()) fail("Expected an enumerator's number, but got " + reprOf(obj) + ".");
      } else {
        expected("str", obj);
      }
      target.SetEnum(plan.enumerators[position].first, static_cast<std::int32_t>(position));
      return;
    }
    case Op::Real: {
      if (PyFloat_Check(obj)) {
        target.SetFloat(PyFloat_AS_DOUBLE(obj));
        return;
      }
      // A bool passes as an int here, so True becomes 1.0. Ints beyond 2 to the 53rd may be
      // rounded to the nearest double, and those beyond a double's range fail below.
      if (!PyLong_Check(obj)) expected("float or int", obj);
      const double f = PyLong_AsDouble(obj);
      if (f == -1.0 && PyErr_Occurred()) {
        PyErr_Clear();
        fail("The integer " + reprOf(obj) + " is too large for a REAL.");
      }
      target.SetFloat(f);
      return;
    }
    case Op::Bits: target.AsBitString() = bitsFromPython(obj); return;
    case Op::Octets: target.SetBytes(octetsOf(obj, "bytes or bytearray")); return;
    case Op::Oid: return oidFromPython(obj, target, false);
    case Op::RelOid: return oidFromPython(obj, target, true);
    case Op::Text: target.SetString(textOf(obj)); return;
    case Op::UtcTime: target.AsTime() = timeFromPython(obj, true, style); return;
    case Op::GenTime: target.AsTime() = timeFromPython(obj, false, style); return;
    case Op::Record: {
      if (!PyDict_Check(obj)) expected("dict", obj);
      const Nesting nesting;
      Value::Children& fields = target.Elements();
      const std::size_t n = std::min(fields.size(), plan.members.size());
      // The dict is walked in its own order, which is mostly the members':
      // each key is compared with the member after the one found last and
      // looked up only when it is another. Keys of no member are left
      // alone, as asn1tools leaves them.
      std::size_t next = 0, required = 0;
      Py_ssize_t pos = 0;
      PyObject *key, *borrowed;
      while (PyDict_Next(obj, &pos, &key, &borrowed)) {
        std::size_t i = n;
        // With members a, b, c and a dict in the order a, c, b: a matches at once, c is not member
        // 1 and is looked up as 2, which sets next to 3, and b is then looked up because no member
        // follows.
        if (next < n && sameName(key, plan.members[next])) {
          i = next;
        } else {
          PyObject* k = PyDict_GetItemWithError(plan.index.get(), key);
          if (!k) {
            if (PyErr_Occurred()) pyFail();
            continue;
          }
          i = PyLong_AsSize_t(k);
          if (i >= n) continue;
        }
        next = i + 1;
        const Member& m = plan.members[i];
        // Dict keys are unique, so each mandatory member counts at most once, and comparing the
        // totals after the loop is enough to see whether one is missing.
        required += m.required;
        if (!m.plan) continue;
        // Held while it converts: the conversion may run Python code that
        // changes the dict.
        const Ref item(Py_NewRef(borrowed));
        within(m.text, [&] { fromPython(*m.plan, item.get(), m.pointer ? fields[i].New() : fields[i], style); });
      }
      // The slower walk over the members is made only when the count falls short, to name the
      // first one missing. Absent optional members need nothing, since their fields stay nil.
      if (required < plan.required)  // some mandatory member is missing: which
        for (const Member& m : plan.members) {
          const int has = PyDict_Contains(obj, m.name.get());
          if (has < 0) pyFail();
          if (m.required && !has) fail("Sequence member '" + m.text + "' not found in " + reprOf(obj) + ".");
        }
      return;
    }
    case Op::List: {
      if (!PyList_Check(obj) && !PyTuple_Check(obj)) expected("list", obj);
      const Nesting nesting;
      Ref seq(checked(PySequence_Fast(obj, "a list")));
      const Py_ssize_t n = PySequence_Fast_GET_SIZE(seq.get());
      PyObject** items = PySequence_Fast_ITEMS(seq.get());
      target.Resize(static_cast<std::size_t>(n));
      Value::Children& elems = target.Elements();
      for (Py_ssize_t i = 0; i < n; ++i)
        within(static_cast<std::size_t>(i), [&] { fromPython(*plan.elem, items[i], elems[static_cast<std::size_t>(i)], style); });
      return;
    }
    case Op::Choice: {
      if (!PyTuple_Check(obj) || PyTuple_GET_SIZE(obj) != 2) expected("tuple(str, object)", obj);
      const Nesting nesting;
      PyObject* name = PyTuple_GET_ITEM(obj, 0);
      // A name that is not a str gives null without a Python error, and so ends in the same
      // message as an unknown name.
      PyObject* k = PyUnicode_Check(name) ? PyDict_GetItemWithError(plan.index.get(), name) : nullptr;
      if (!k) {
        if (PyErr_Occurred()) pyFail();
        std::string names;
        for (const Member& m : plan.members) names += (names.empty() ? "'" : ", '") + m.text + "'";
        fail("Expected choice " + names + ", but got " + reprOf(name) + ".");
      }
      const std::size_t i = PyLong_AsSize_t(k);
      const Member& m = plan.members[i];
      within(m.text, [&] { fromPython(*m.plan, PyTuple_GET_ITEM(obj, 1), target.Choose(i), style); });
      return;
    }
    case Op::Open: {
      // The octets of an encoding, carried as they are; or a value of one of
      // the actual types, put in the field of every row whose type takes it,
      // so that the encoder finds it in the row the selector picks.
      Value::Children& fields = target.Elements();
      // Index of the field after the rows' own, which takes octets that are already encoded.
      const std::size_t raw = plan.members.size();
      if (PyBytes_Check(obj) || PyByteArray_Check(obj)) {
        if (raw < fields.size()) fields[raw].New().SetBytes(octetsOf(obj, "bytes"));
        return;
      }
      bool any = false;
      std::string why;
      for (std::size_t i = 0; i < raw && i < fields.size(); ++i) {
        const Plan* rowPlan = plan.members[i].plan;
        // Rows with the same plan would convert the object to the same value, so a later one
        // copies the earlier result: if rows 0 and 2 share a plan, field 2 is set from field 0.
        // This saves repeated work, above all where open types nest. A row that failed left its
        // field nil and is not copied from.
        std::size_t same = i;
        for (std::size_t j = 0; j < i; ++j)
          if (plan.members[j].plan == rowPlan && !fields[j].IsNil()) same = j;
        if (same != i) {
          fields[i].Set(*fields[same].Elem());
          continue;
        }
        try {
          Value& v = fields[i].New();
          fromPython(*rowPlan, obj, v, style);
          any = true;
        } catch (const ConvertError& e) {
          // Clears what the failed attempt had filled in, so that the row does not seem to hold a
          // value. Only ConvertError means that a type does not fit; a Python exception ends the
          // whole conversion.
          fields[i].SetNil();
          if (why.empty()) why = e.message;
        }
      }
      // If no row takes the object, the reason given is that of the first row that refused it, or
      // a general message if there was no row to try.
      if (!any) fail(why.empty() ? "Expected bytes for an open type, but got " + reprOf(obj) + "." : why);
      return;
    }
    case Op::Containing: {
      if (plan.bitsContaining ? PyTuple_Check(obj) : (PyBytes_Check(obj) || PyByteArray_Check(obj))) {
        OctetString octets = plan.bitsContaining ? bitsFromPython(obj).Bytes : octetsOf(obj, "bytes");
        // A target that is itself an octet string keeps the octets as given. Any other target
        // holds the contained type, so the octets are decoded into it.
        if (target.named() == Named::OctetString) {
          target.SetBytes(std::move(octets));
          return;
        }
        decodeContained(plan, octets, target, style);
        return;
      }
      // An octet string target has no room for a structured value, so octets are the only form it
      // takes.
      if (target.named() == Named::OctetString) expected("bytes", obj);
      fromPython(*plan.elem, obj, target, style);
      return;
    }
    case Op::Unsupported: fail("No Python form for a value of " + plan.typeName + ".");
  }
}

// --- tessel to Python

PyObject* toPython(const Plan& plan, const Value& v, const Style& style) {
  // The reverse of fromPython; every case that returns hands the caller a new reference. Partly
  // built containers sit in a Ref until release, so an exception on the way frees them.
  switch (plan.op) {
    case Op::Bool: return Py_NewRef(v.AsBool() ? Py_True : Py_False);
    case Op::Null: return Py_NewRef(Py_None);
    case Op::Int:
      if (v.IsBig()) return bigToPython(v.AsBigInt());
      return checked(PyLong_FromLongLong(v.AsInt()));
    case Op::Enum: {
      const std::int64_t number = v.AsInt();
      if (!style.numericEnums) {
        // The ordinal leads straight to the name, but is used only if it is in range and the
        // enumerator there has the same number. Otherwise the number is searched for. A negative
        // ordinal turns into a huge index and fails the range test.
        const auto ordinal = v.Ordinal();
        if (ordinal && static_cast<std::size_t>(*ordinal) < plan.enumerators.size() &&
            plan.enumerators[*ordinal].first == number)
          return Py_NewRef(plan.enumerators[*ordinal].second.get());
        for (const auto& [n, name] : plan.enumerators)
          if (n == number) return Py_NewRef(name.get());
        // An enumerator of a later version of the type: None, as asn1tools has it.
        return Py_NewRef(Py_None);
      }
      return checked(PyLong_FromLongLong(number));
    }
    case Op::Real: return checked(PyFloat_FromDouble(v.AsFloat()));
    case Op::Bits: return bitsToPython(v.AsBitString());
    case Op::Octets: return bytesOf(v.AsBytes());
    case Op::Oid:
    case Op::RelOid: return oidToPython(v);
    case Op::Text: {
      const std::string& s = v.Str();
      // Octets that are not valid UTF-8 become lone surrogates instead of raising: 0xFF turns into
      // U+DCFF. textOf refuses such a str on the way back.
      PyObject* p = PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "surrogateescape");
      return checked(p);
    }
    case Op::UtcTime: return timeToPython(v.AsTime(), true, style);
    case Op::GenTime: return timeToPython(v.AsTime(), false, style);
    case Op::Record: {
      const Nesting nesting;
      // Sized once for the members, so that it does not grow as they go in.
      Ref dict(checked(_PyDict_NewPresized(static_cast<Py_ssize_t>(plan.members.size()))));
      const Value::Children& fields = v.Elements();
      const std::size_t n = std::min(fields.size(), plan.members.size());
      for (std::size_t i = 0; i < n; ++i) {
        const Member& m = plan.members[i];
        const Value* f = &fields[i];
        if (m.pointer) {
          // A nil pointer is an absent optional member, which gets no key in the dict at all
          // rather than a None.
          f = f->Elem();
          if (!f) continue;
        }
        if (!m.plan) continue;
        Ref item(withinResult(m.text, [&] { return toPython(*m.plan, *f, style); }));
        if (PyDict_SetItem(dict.get(), m.name.get(), item.get()) < 0) pyFail();
      }
      return dict.release();
    }
    case Op::List: {
      const Nesting nesting;
      const std::size_t n = v.Len();
      Ref list(checked(PyList_New(static_cast<Py_ssize_t>(n))));
      // Returned before the elements are asked for, so an empty value need not have any children.
      if (n == 0) return list.release();
      const Value::Children& elems = v.Elements();
      for (std::size_t i = 0; i < n; ++i)
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i),
                        withinResult(i, [&] { return toPython(*plan.elem, deref(elems[i]), style); }));
      return list.release();
    }
    case Op::Choice: {
      const Nesting nesting;
      const std::uint64_t k = v.ChoiceIndex();
      const Value* chosen = v.Chosen();
      // An alternative of a later version of the type: (None, None), as
      // asn1tools has it.
      if (k >= plan.members.size() || !chosen) return checked(PyTuple_Pack(2, Py_None, Py_None));
      const Member& m = plan.members[k];
      Ref item(withinResult(m.text, [&] { return toPython(*m.plan, *chosen, style); }));
      return checked(PyTuple_Pack(2, m.name.get(), item.get()));
    }
    case Op::Open: {
      if (v.named() == Named::OctetString) return bytesOf(v.AsBytes());
      const Value::Children& fields = v.Elements();
      // fromPython may have filled several rows, so the first filled one is taken. The raw octets
      // come next, and None is left for a value with no field set.
      for (std::size_t i = 0; i < plan.members.size() && i < fields.size(); ++i)
        if (const Value* e = fields[i].Elem()) return toPython(*plan.members[i].plan, *e, style);
      if (plan.members.size() < fields.size())
        if (const Value* raw = fields[plan.members.size()].Elem()) return bytesOf(raw->AsBytes());
      return Py_NewRef(Py_None);
    }
    case Op::Containing: {
      // The octets, as asn1tools gives a CONTAINING string.
      OctetString octets = v.named() == Named::OctetString ? v.AsBytes() : encodeContained(plan, v, style);
      if (!plan.bitsContaining) return bytesOf(octets);
      BitString b;
      b.Bytes = std::move(octets);
      return bitsToPython(b);
    }
    case Op::Unsupported: break;
  }
  fail("No Python form for a value of " + plan.typeName + ".");
}

// --- Constraints

namespace {

// What asn1tools says of a value outside its type's range or size; the
// type's constraint as the library prints it for other constraints.
std::string constraintFault(const Plan& plan, const Value& v) {
  // Takes an optional BigInt or an optional built-in integer and gives its digits, or the word in
  // none if there is no bound on that side.
  auto bound = [](const auto& b, const char* none) {
    if constexpr (std::is_same_v<std::decay_t<decltype(b)>, std::optional<BigInt>>)
      return b ? b->get_str() : std::string(none);
    else
      return b ? std::to_string(*b) : std::string(none);
  };
  if (plan.op == Op::Int) {
    const auto& t = static_cast<const IntegerType&>(*plan.type);
    // Compared as a BigInt, so that numbers within and beyond 64 bits take the same path. A value
    // inside the range has broken some other constraint and falls through to the general message.
    const BigInt n = v.ToBig();
    if ((t.Bmin && n < *t.Bmin) || (t.Bmax && n > *t.Bmax))
      return "Expected an integer between " + bound(t.Bmin, "MIN") + " and " + bound(t.Bmax, "MAX") + ", but got " +
             n.get_str() + ".";
  }
  if (const auto* sized = dynamic_cast<const SizedType*>(plan.type)) {
    const std::int64_t n = lengthOf(v);
    // Reports the size only if the size is what is wrong. With bounds of 1 and 4 and an octet
    // string of 6, the message is "Expected between 1 and 4 bytes, but got 6."
    if ((sized->Lmin && n < *sized->Lmin) || (sized->Lmax && n > *sized->Lmax)) {
      const std::string range = bound(sized->Lmin, "0") + " and " + bound(sized->Lmax, "MAX");
      const std::string got = ", but got " + std::to_string(n) + ".";
      switch (plan.op) {
        case Op::List: return "Expected a list of between " + range + " elements" + got;
        case Op::Bits: return "Expected between " + range + " bits" + got;
        case Op::Octets: return "Expected between " + range + " bytes" + got;
        default: return "Expected between " + range + " characters" + got;
      }
    }
  }
  return "Expected a value of " + plan.type->String() + ", but got one outside its constraints.";
}

}  // namespace

// Checks a value against its own constraints and then goes into its parts, stopping at the first
// fault, whose path within builds as in the conversions. Each call counts as a level, simple
// values included, whereas the conversions count only structured ones.
void checkConstraints(const Plan& plan, const Value& v) {
  const Nesting nesting;
  // The four kinds left out are judged through their parts below. A list is not among them: its
  // own constraint, such as its size, is checked here before its elements are.
  if (plan.type && plan.op != Op::Record && plan.op != Op::Choice && plan.op != Op::Open &&
      plan.op != Op::Containing) {
    const auto* c = dynamic_cast<const ConstrainedType*>(plan.type);
    if (c && !c->Validate(v)) fail(constraintFault(plan, v));
  }
  switch (plan.op) {
    case Op::Record: {
      const Value::Children& fields = v.Elements();
      for (std::size_t i = 0; i < plan.members.size() && i < fields.size(); ++i) {
        const Member& m = plan.members[i];
        // An absent optional member gives null and is passed over.
        const Value* f = m.pointer ? fields[i].Elem() : &fields[i];
        if (f && m.plan) within(m.text, [&] { checkConstraints(*m.plan, *f); });
      }
      return;
    }
    case Op::List: {
      const std::size_t n = v.Len();
      for (std::size_t i = 0; i < n; ++i)
        within(i, [&] { checkConstraints(*plan.elem, deref(v.Elements()[i])); });
      return;
    }
    case Op::Choice: {
      const std::uint64_t k = v.ChoiceIndex();
      if (const Value* chosen = v.Chosen(); chosen && k < plan.members.size())
        within(plan.members[k].text, [&] { checkConstraints(*plan.members[k].plan, *chosen); });
      return;
    }
    case Op::Open: {
      // Octets carried without being decoded have no parts to look into.
      if (v.named() == Named::OctetString) return;
      const Value::Children& fields = v.Elements();
      // Stops at the first filled row, the same one that toPython would return.
      for (std::size_t i = 0; i < plan.members.size() && i < fields.size(); ++i)
        if (const Value* e = fields[i].Elem()) return checkConstraints(*plan.members[i].plan, *e);
      return;
    }
    case Op::Containing:
      if (v.named() != Named::OctetString) checkConstraints(*plan.elem, v);
      return;
    default: return;
  }
}

}  // namespace tessel::python
