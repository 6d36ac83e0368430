// Python objects to tessel values and back, in asn1tools' conventions: dict
// for SEQUENCE and SET, (name, value) for CHOICE, int, float, bool, None,
// bytes, (bytes, number of bits), str, datetime, list.
//
// Each type gets a plan once, when its specification is made: the kind of
// conversion, the Python names of its members (interned), its enumerators and
// named numbers, the plans of its parts. A call then walks the value and the
// plan side by side and looks nothing up by name but the dict keys.
#pragma once

#include <Python.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/model/descriptors.hpp"
#include "tessel/value.hpp"

namespace tessel::python {

// A new reference that is released when it goes.
class Ref {
 public:
  Ref() = default;
  explicit Ref(PyObject* p) : p_(p) {}
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  Ref(Ref&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  Ref& operator=(Ref&& o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~Ref() { Py_XDECREF(p_); }
  PyObject* get() const { return p_; }
  PyObject* release() {
    PyObject* p = p_;
    p_ = nullptr;
    return p;
  }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  PyObject* p_ = nullptr;
};

enum class Op : std::uint8_t {
  Bool, Null, Int, Enum, Real, Bits, Octets, Oid, RelOid, Text, UtcTime, GenTime,
  Record, List, Choice, Open, Containing, Unsupported,
};

struct Plan;

// A component of a record, an alternative of a choice, a row of an open type.
struct Member {
  Ref name;            // the interned Python name
  Py_hash_t hash = 0;  // its hash
  std::string text;    // the same, for messages
  const Plan* plan = nullptr;
  bool pointer = false;   // its field is a pointer (OPTIONAL, DEFAULT, extension)
  bool required = false;  // a mandatory root component
};

struct Plan {
  Op op = Op::Unsupported;
  const Descriptor* type = nullptr;  // behind tags and references
  std::string typeName;              // the ASN.1 keyword, for messages
  std::vector<Member> members;       // Record, Choice, Open (rows)
  Ref index;                         // Record: name -> member; Choice: name -> alternative;
                                     // Enum: name -> position
  std::size_t required = 0;          // Record: the mandatory root components
  const Plan* elem = nullptr;        // List; Containing: the contained type's plan
  std::vector<std::pair<std::int64_t, Ref>> enumerators;  // Enum: number and name, by position
  Ref namedNumbers;                  // Int: name -> number (encode accepts names)
  std::shared_ptr<AsnType> contained;  // Containing
  bool bitsContaining = false;       // Containing: the contents are in a BIT STRING
};

// How a specification's values look in Python.
struct Style {
  std::uint8_t rules = 0;
  bool numericEnums = false;  // ENUMERATED as numbers instead of names
  bool restricted = false;    // CER, DER and PER: times are naive datetimes in UTC
};

// A failure converting a Python object, with the path to it (outermost
// first), which grows as the failure travels up.
struct ConvertError {
  std::string message;
  std::vector<std::string> path;
};

// The plans of one specification; they live as long as it does. Build them
// with the GIL held.
class Plans {
 public:
  explicit Plans(Style style) : style_(style) {}
  ~Plans();
  Plans(const Plans&) = delete;
  Plans& operator=(const Plans&) = delete;

  // The plan of a type (tags and references followed).
  const Plan* of(const AsnType* type);
  const Style& style() const { return style_; }

 private:
  Plan* build(const Descriptor* d);
  std::unordered_map<const AsnType*, Plan*> built_;
  std::deque<Plan> storage_;
  Style style_;
};

// The type behind tags, references and fixed-type fields.
const AsnType* behind(const AsnType* type);

// Fills target (a zero value of the plan's dynamic shape) from a Python
// object; throws ConvertError, or pybind11::error_already_set for a Python
// failure of its own.
void fromPython(const Plan& plan, PyObject* obj, Value& target, const Style& style);
// The Python object of a decoded value (a new reference); throws
// ConvertError or pybind11::error_already_set.
PyObject* toPython(const Plan& plan, const Value& value, const Style& style);

// Whether decoded values pass their constraints; throws ConvertError naming
// the first that does not.
void checkConstraints(const Plan& plan, const Value& value);

}  // namespace tessel::python
