// A compiled specification: a loaded project, the encoding rules it codes
// with, and the plans of its types.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "python/convert.hpp"
#include "tool/dump.hpp"
#include "tool/metadata.hpp"
#include "tool/session.hpp"

namespace tessel::python {

namespace py = pybind11;

// Lets other threads run Python while the library codes (the GIL is
// released for the scope).
class NoGil {
 public:
  NoGil() : state_(PyEval_SaveThread()) {}
  NoGil(const NoGil&) = delete;
  NoGil& operator=(const NoGil&) = delete;
  ~NoGil() { PyEval_RestoreThread(state_); }

 private:
  PyThreadState* state_;
};

// A codec name as asn1tools spells it, with tessel's rules.
struct CodecName {
  std::string name;         // 'ber', 'per', ...
  const tool::RulesInfo* rules = nullptr;
};
// The codec of a name; raises CompileError for an unknown one.
CodecName codecByName(const std::string& name);

struct Entry {
  std::int64_t id = 0;
  std::string name;    // the entry's name, as in the project
  std::string module;  // its module, when known
  std::shared_ptr<AsnType> type;
  const Plan* plan = nullptr;
  // The name without its module, where the project qualified it.
  std::string plain() const;
};

// Hashing that takes string_view keys, so that a name is looked up without
// copying it.
struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};

class Spec {
 public:
  // The listing maps entry ids to their modules (empty for loaded metadata).
  Spec(std::shared_ptr<AsnModule> module, const CodecName& codec, bool numericEnums,
       const std::map<std::int64_t, std::string>& modules);

  const CodecName& codec() const { return codec_; }
  const Style& style() const { return plans_.style(); }
  // The entry of a type name (a str); raises errorType ("Type 'X' not found
  // in types dictionary.") when there is none.
  const Entry& entry(py::handle name, PyObject* errorType) const;
  const std::unordered_map<std::string, Entry, NameHash, std::equal_to<>>& entries() const { return byName_; }
  // Unique names first (asn1tools' .types): names two modules share are left out.
  const std::vector<const Entry*>& unique() const { return unique_; }
  const std::map<std::string, std::vector<const Entry*>>& modules() const { return modules_; }

  py::bytes encode(const Entry& e, py::handle data, bool checkConstraints, bool indent) const;
  // The value and the number of octets it took.
  std::pair<py::object, std::int64_t> decode(const Entry& e, py::handle data, bool checkConstraints) const;
  // The annotated dump of a decode: the tree of fields as Python data, or the web page.
  py::dict dump(const Entry& e, py::handle data) const;
  py::str dumpHtml(const Entry& e, py::handle data) const;
  // The length of the first BER value in data: None while its header is incomplete.
  py::object decodeLength(py::handle data) const;

 private:
  struct Verbose;
  tool::Decoded decodeVerbose(const Entry& e, const OctetString& in) const;
  py::object fieldValue(const tool::DumpLine& l) const;
  const tool::Metadata& metadata() const;
  tool::TypeRef typeRef(const Entry& e) const;

  std::shared_ptr<AsnModule> module_;
  CodecName codec_;
  mutable Plans plans_;
  std::unordered_map<std::string, Entry, NameHash, std::equal_to<>> byName_;
  std::vector<const Entry*> unique_;
  std::map<std::string, std::vector<const Entry*>> modules_;
  mutable std::once_flag metaOnce_;
  mutable tool::Metadata meta_;
};

// The exception classes, made when the module is.
struct Exceptions {
  PyObject* error = nullptr;
  PyObject* compile = nullptr;
  PyObject* encode = nullptr;
  PyObject* decode = nullptr;
  PyObject* constraints = nullptr;
};
Exceptions& exceptions();

// Text from the library as a str (undecodable octets replaced).
py::str text(const std::string& s);
// Raises cls (an EncodeError or ConstraintsError) for a conversion failure.
[[noreturn]] void raiseConvert(PyObject* cls, const std::string& typeName, const ConvertError& e);
// Raises DecodeError with its message, component path and offset.
[[noreturn]] void raiseDecode(const std::string& message, const std::string& path, std::int64_t offset, bool bits);

}  // namespace tessel::python
