// The Python module `tessel`: asn1tools' functions and classes over the
// tessel runtime and compiler, and what tessel has beyond them (shipped
// metadata, the annotated dump, errors with paths and offsets).
#include <pybind11/pybind11.h>
#include <pybind11/eval.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <type_traits>
#include <vector>

#include "compiler/compiler.hpp"
#include "python/spec.hpp"
#include "runtime/dispatch/dispatch.hpp"

namespace py = pybind11;
using namespace tessel;
using namespace tessel::python;

namespace tessel::python {

// One set for the whole process. The module's initialisation fills it, so the raise functions here
// need the module to be loaded first.
Exceptions& exceptions() {
  static Exceptions e;
  return e;
}

// Bytes that are not valid UTF-8 become U+FFFD instead of raising a UnicodeDecodeError, which
// would hide the message being reported.
py::str text(const std::string& s) {
  PyObject* p = PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "replace");
  if (!p) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(p);
}

// The type's name goes into the location but not into the path: type A with the path {"b", "0"}
// gives location ['A', 'b', '0'] and path '/b/0', so str() of the exception begins 'A.b.0: '. An
// empty path gives ['A'] and ''.
void raiseConvert(PyObject* cls, const std::string& typeName, const ConvertError& e) {
  py::list location;
  location.append(text(typeName));
  for (const std::string& s : e.path) location.append(text(s));
  std::string path;
  for (const std::string& s : e.path) path += "/" + s;
  // "O" takes its own reference to each object, so the temporaries from text() may go at the end
  // of this statement while the tuple keeps their strings.
  PyObject* args = Py_BuildValue("(OOO)", text(e.message).ptr(), location.ptr(), text(path).ptr());
  if (!args) throw py::error_already_set();
  // A tuple as the value is spread into the class's constructor, so the order of its items must
  // match __init__(message, location, path).
  PyErr_SetObject(cls, args);
  Py_DECREF(args);
  // error_already_set picks up the Python error pending at this moment, so the error has to be set
  // before it is constructed.
  throw py::error_already_set();
}

// Passes the four items in the order of DecodeError.__init__: message, offset, path, unit. "L"
// reads a long long from the variable arguments, which is why the offset is cast to exactly that
// type.
void raiseDecode(const std::string& message, const std::string& path, std::int64_t offset, bool bits) {
  PyObject* args = Py_BuildValue("(OLOs)", text(message).ptr(), static_cast<long long>(offset), text(path).ptr(),
                                 bits ? "bit" : "octet");
  if (!args) throw py::error_already_set();
  PyErr_SetObject(exceptions().decode, args);
  Py_DECREF(args);
  throw py::error_already_set();
}

}  // namespace tessel::python

namespace {

// The exception classes, with asn1tools' names and bases, and what tessel
// adds: the component path and the offset of a failure.
const char* const kExceptions = R"PY(
class Error(Exception):
    """Base class of the exceptions of tessel."""


class CompileError(Error):
    """An ASN.1 module that does not compile: `filename`, `line` and
    `column` tell where (None when unknown)."""

    def __init__(self, message, filename=None, line=None, column=None):
        super().__init__(message)
        self.message = message
        self.filename = filename
        self.line = line
        self.column = column

    def __str__(self):
        return self.message


ParseError = CompileError


class _WithPath(Error):
    def __init__(self, message, location=(), path=''):
        super().__init__(message)
        self.message = message
        self.location = list(location)
        self.path = path

    @property
    def location_str(self):
        return '.'.join(str(x) for x in self.location if x != '')

    def __str__(self):
        return '{}: {}'.format(self.location_str, self.message) if self.location else self.message


class EncodeError(_WithPath):
    """A value that cannot be encoded: `location` lists the type and the
    components down to the failing one, `path` is the same as
    /component/index/..."""


class ConstraintsError(_WithPath):
    """A value that does not satisfy its constraints (with check_constraints)."""


class DecodeError(Error):
    """Octets that do not decode: `path` names the component being read
    (/component/index/...), `offset` where decoding stopped, in `unit`s
    ('bit' for PER, 'octet' otherwise)."""

    def __init__(self, message, offset=None, path='', unit='octet'):
        super().__init__(message)
        self.message = message
        self.offset = offset
        self.path = path
        self.unit = unit
        self.location = [p for p in path.split('/') if p]

    def __str__(self):
        where = ', '.join(x for x in (self.path,
                                       '' if self.offset is None else '{} {}'.format(self.unit, self.offset)) if x)
        return '{} (at {})'.format(self.message, where) if where else self.message
)PY";

[[noreturn]] void raiseCompile(const std::string& message) {
  // "file:line:col: what" from the compiler.
  py::object file = py::none(), line = py::none(), column = py::none();
  const std::size_t a = message.find(':');
  const std::size_t b = a == std::string::npos ? a : message.find(':', a + 1);
  const std::size_t c = b == std::string::npos ? b : message.find(':', b + 1);
  if (c != std::string::npos) {
    // std::stol throws out_of_range for a number too large for long. The handler swallows that, so
    // the compile error is still raised, with whatever was assigned before the throw.
    try {
      const std::string ln = message.substr(a + 1, b - a - 1), col = message.substr(b + 1, c - b - 1);
      // The digit test comes first because std::stol would also take a sign, leading spaces or
      // trailing letters, as in "12x".
      if (!ln.empty() && !col.empty() && ln.find_first_not_of("0123456789") == std::string::npos &&
          col.find_first_not_of("0123456789") == std::string::npos) {
        file = py::str(message.substr(0, a));
        line = py::int_(std::stol(ln));
        column = py::int_(std::stol(col));
      }
    } catch (const std::exception&) {
    }
  }
  // Builds the instance itself, and PyErr_SetObject then uses it as it is. The class is borrowed,
  // since exceptions() keeps the reference to it.
  py::object error = py::reinterpret_borrow<py::object>(exceptions().compile)(text(message), file, line, column);
  PyErr_SetObject(exceptions().compile, error.ptr());
  throw py::error_already_set();
}

// The class name asn1tools gives a type: the keyword in capitalised words
// (BitString, SequenceOf), a string type's name as it is (IA5String).
std::string className(const std::string& keyword) {
  // The casts to unsigned char are needed because islower and isupper are undefined for a negative
  // char.
  const bool mixed = std::any_of(keyword.begin(), keyword.end(), [](char c) { return std::islower(static_cast<unsigned char>(c)); }) &&
                     std::any_of(keyword.begin(), keyword.end(), [](char c) { return std::isupper(static_cast<unsigned char>(c)); });
  if (mixed) return keyword;
  // Each space or hyphen is dropped and makes the next letter a capital; the other letters become
  // small. "BIT STRING" gives "BitString", "SEQUENCE OF" gives "SequenceOf" and "INTEGER" gives
  // "Integer".
  std::string out;
  bool upper = true;
  for (char ch : keyword) {
    if (ch == ' ' || ch == '-') {
      upper = true;
      continue;
    }
    out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(ch)))
                 : static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    upper = false;
  }
  return out;
}

// asn1tools' repr of a type: its class and name, with its members or
// element; a type within itself is Recursive(name).
std::string planRepr(const Plan* p, const std::string& name, std::vector<const Plan*>& open) {
  // open holds the plans from the outermost type down to this one, not all those seen so far. A
  // type used by two members side by side is therefore written out twice, and just a type inside
  // itself turns into Recursive. Plans are compared by address.
  if (!p) return "None";
  const std::string cls = p->op == Op::Containing ? (p->bitsContaining ? "BitString" : "OctetString")
                                                  : className(p->typeName);
  if (std::find(open.begin(), open.end(), p) != open.end()) return "Recursive(" + name + ")";
  // Bounds the depth of the recursion: with 32 plans already open, a type is shown by class and
  // name alone, without its members.
  if (open.size() >= 32) return cls + "(" + name + ")";
  std::string out = cls + "(" + name;
  open.push_back(p);
  if (p->op == Op::Record || p->op == Op::Choice) {
    out += ", [";
    for (std::size_t i = 0; i < p->members.size(); ++i)
      out += (i ? ", " : "") + planRepr(p->members[i].plan, p->members[i].text, open);
    out += "]";
  } else if (p->op == Op::List) {
    // An element has no name of its own, so a list Foo of integers reads "SequenceOf(Foo,
    // Integer())". A Containing plan reaches neither branch and shows nothing of the type it
    // contains.
    out += ", " + planRepr(p->elem, "", open);
  }
  // Must undo the push above on the way out, or a later sibling of the same type would be taken
  // for a recursion.
  open.pop_back();
  return out + ")";
}

std::string reprOf(const Entry& e) {
  std::vector<const Plan*> open;
  return planRepr(e.plan, e.name, open);
}

// The ASN.1 type of a compiled type, as asn1tools' codec types show it.
class TypeInfoPy {
 public:
  TypeInfoPy(std::shared_ptr<Spec> spec, const Entry* entry) : spec_(std::move(spec)), entry_(entry) {}
  std::string name() const { return entry_->name; }
  // An entry may have no plan; its type name is then empty, just as planRepr gives "None" for it.
  std::string typeName() const { return entry_->plan ? entry_->plan->typeName : ""; }
  std::string repr() const { return reprOf(*entry_); }

 private:
  std::shared_ptr<Spec> spec_;  // which owns the entry
  const Entry* entry_;
};

// A type of a specification, as asn1tools' CompiledType.
class CompiledTypePy {
 public:
  // Shares ownership of the Spec that the raw entry pointer leads into, so a CompiledType stays
  // usable after Python has dropped the Specification it came from.
  CompiledTypePy(std::shared_ptr<Spec> spec, const Entry* entry) : spec_(std::move(spec)), entry_(entry) {}
  std::string name() const { return entry_->name; }
  TypeInfoPy type() const { return TypeInfoPy(spec_, entry_); }
  // The unnamed first parameter is where SpecificationPy takes the type name. It is ignored here
  // and lets fastCall call both classes in the same form; fastCall passes a null handle for it.
  py::bytes encode(py::handle, py::handle data, bool checkConstraints, bool indent) const {
    return spec_->encode(*entry_, data, checkConstraints, indent);
  }
  std::pair<py::object, std::int64_t> decode(py::handle, py::handle data, bool checkConstraints) const {
    return spec_->decode(*entry_, data, checkConstraints);
  }
  // Checking is a full encoding whose octets are thrown away: a bad value shows as the exception
  // that encode raises, and a good one returns None to Python. checkConstraints differs just in
  // the flag it passes.
  void checkTypes(py::handle data) const { (void)spec_->encode(*entry_, data, false, false); }
  void checkConstraints(py::handle data) const { (void)spec_->encode(*entry_, data, true, false); }
  std::string repr() const { return reprOf(*entry_); }

 private:
  std::shared_ptr<Spec> spec_;
  const Entry* entry_;
};

class SpecificationPy {
 public:
  // Makes every CompiledType once, up front, so CompiledTypePy must already be registered with
  // pybind11 and the GIL held. Within one dict, a later entry with the same plain name replaces an
  // earlier one.
  explicit SpecificationPy(std::shared_ptr<Spec> spec) : spec_(std::move(spec)) {
    for (const Entry* e : spec_->unique())
      types_[py::str(e->plain())] = py::cast(CompiledTypePy(spec_, e));
    for (const auto& [module, list] : spec_->modules()) {
      py::dict types;
      for (const Entry* e : list) types[py::str(e->plain())] = py::cast(CompiledTypePy(spec_, e));
      modules_[py::str(module)] = types;
    }
  }

  // The exception class given to entry() follows the direction of the call: encode's here,
  // decode's in decode, dump and dumpHtml.
  py::bytes encode(py::handle name, py::handle data, bool checkConstraints, bool indent) const {
    return spec_->encode(spec_->entry(name, exceptions().encode), data, checkConstraints, indent);
  }
  std::pair<py::object, std::int64_t> decode(py::handle name, py::handle data, bool checkConstraints) const {
    return spec_->decode(spec_->entry(name, exceptions().decode), data, checkConstraints);
  }
  py::object decodeLength(py::handle data) const { return spec_->decodeLength(data); }
  py::dict dump(py::handle name, py::handle data) const {
    return spec_->dump(spec_->entry(name, exceptions().decode), data);
  }
  py::str dumpHtml(py::handle name, py::handle data) const {
    return spec_->dumpHtml(spec_->entry(name, exceptions().decode), data);
  }
  // Hands out the stored dict, not a copy, so each read of the property gives the same object.
  py::dict types() const { return types_; }
  py::dict modules() const { return modules_; }
  std::string codec() const { return spec_->codec().name; }

 private:
  std::shared_ptr<Spec> spec_;
  py::dict types_, modules_;
};

// encode, decode and decode_with_length of both classes, called with
// Python's fast calling convention: no argument tuple or dict is made and
// nothing but the type name is looked up, which counts for small values.
enum class Call { Encode, Decode, DecodeWithLength };

// Fills slots from positional and keyword arguments by the names given;
// false with a TypeError set for a missing, unknown or repeated one.
bool parseArgs(const char* fn, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
               const std::vector<const char*>& names, std::size_t required, std::vector<PyObject*>& slots) {
  // Clears what the last call left, as the caller reuses the vector. Null then means "not given"
  // in the checks below and in fastCall's flag().
  slots.assign(names.size(), nullptr);
  if (static_cast<std::size_t>(nargs) > names.size()) {
    PyErr_Format(PyExc_TypeError, "%s() takes at most %zu arguments (%zd given)", fn, names.size(), nargs);
    return false;
  }
  // Slots hold borrowed references, which is enough because the interpreter keeps the arguments
  // alive until the call returns.
  for (Py_ssize_t i = 0; i < nargs; ++i) slots[static_cast<std::size_t>(i)] = args[i];
  // In the fast convention kwnames is null without keywords, and the keyword values follow the
  // positional ones in args. For decode("T", data=b), nargs is 1 and kwnames is ("data",), so the
  // value of keyword 0 is args[1] and goes to slot 1.
  const Py_ssize_t nk = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
  for (Py_ssize_t k = 0; k < nk; ++k) {
    const char* key = PyUnicode_AsUTF8(PyTuple_GET_ITEM(kwnames, k));
    if (!key) return false;
    std::size_t i = 0;
    while (i < names.size() && std::strcmp(names[i], key) != 0) ++i;
    if (i == names.size()) {
      PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%s'", fn, key);
      return false;
    }
    // A slot can be filled already by a positional argument as well as by a keyword, so f(x,
    // data=y) is caught here when x was data.
    if (slots[i]) {
      PyErr_Format(PyExc_TypeError, "%s() got multiple values for argument '%s'", fn, key);
      return false;
    }
    slots[i] = args[nargs + k];
  }
  // Required names must come first in names, since just the leading ones are tested.
  for (std::size_t i = 0; i < required; ++i)
    if (!slots[i]) {
      PyErr_Format(PyExc_TypeError, "%s() missing required argument '%s'", fn, names[i]);
      return false;
    }
  return true;
}

// The interpreter's entry point for three methods on two classes, fixed at compile time by Self
// and call. It returns a new reference, or null with a Python error set.
template <class Self, Call call>
PyObject* fastCall(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  constexpr bool named = std::is_same_v<Self, SpecificationPy>;
  static const std::vector<const char*> encodeNames =
      named ? std::vector<const char*>{"name", "data", "check_types", "check_constraints", "indent"}
            : std::vector<const char*>{"data", "check_types", "check_constraints", "indent"};
  static const std::vector<const char*> decodeNames =
      named ? std::vector<const char*>{"name", "data", "check_constraints"}
            : std::vector<const char*>{"data", "check_constraints"};
  const char* fn = call == Call::Encode ? "encode" : call == Call::Decode ? "decode" : "decode_with_length";
  // No C++ exception may run through the interpreter's C frames, so each one becomes a Python
  // error here. The order of the handlers matters: error_already_set and cast_error both derive
  // from std::exception and would otherwise end as a RuntimeError.
  try {
    thread_local std::vector<PyObject*> slots;
    const auto& names = call == Call::Encode ? encodeNames : decodeNames;
    if (!parseArgs(fn, args, nargs, kwnames, names, named ? 2 : 1, slots)) return nullptr;
    const Self& me = py::handle(self).cast<const Self&>();
    // Index of data, from which the other arguments are counted. Adding a name to the lists above
    // shifts the offsets used below.
    const std::size_t first = named ? 1 : 0;
    auto flag = [&](std::size_t i) {
      PyObject* v = slots[i];
      if (!v) return false;
      const int t = PyObject_IsTrue(v);
      // PyObject_IsTrue runs the object's own __bool__, which can raise; -1 reports that and must
      // not be read as true.
      if (t < 0) throw py::error_already_set();
      return t != 0;
    };
    if constexpr (call == Call::Encode) {
      // For a Specification first is 1, so check_constraints is slot 3 and indent slot 4; for a
      // CompiledType they are slots 2 and 3.
      const bool checkConstraints = flag(first + 2);
      // Tests presence, not truth: any value but None turns indenting on, 0 included, and the
      // number itself is not passed on.
      const bool indent = slots[first + 3] && slots[first + 3] != Py_None;
      return me.encode(named ? py::handle(slots[0]) : py::handle(), slots[first], checkConstraints, indent)
          .release()
          .ptr();
    } else {
      // The decode list has no check_types, so the flag sits one place earlier than in encode:
      // slot 2 for a Specification, slot 1 for a CompiledType.
      const bool checkConstraints = flag(first + 1);
      auto [value, used] = me.decode(named ? py::handle(slots[0]) : py::handle(), slots[first], checkConstraints);
      if (call == Call::Decode) return value.release().ptr();
      return py::make_tuple(value, used).release().ptr();
    }
  } catch (py::error_already_set& e) {
    e.restore();
    return nullptr;
  } catch (const py::cast_error&) {
    PyErr_Format(PyExc_TypeError, "%s() needs an instance of its class", fn);
    return nullptr;
  } catch (const std::exception& e) {
    PyErr_SetString(PyExc_RuntimeError, e.what());
    return nullptr;
  }
}

// Puts the fast methods on a class, in place of pybind11's.
template <class Self>
void addFastMethods(py::handle cls) {
  // Static because a method descriptor keeps a pointer to its PyMethodDef for as long as it lives.
  // Each Self has its own table. The functions take four arguments, unlike PyCFunction; the flags
  // tell the interpreter their real form, and the cast through void (*)() avoids a warning about
  // the mismatch.
  static PyMethodDef defs[] = {
      {"encode", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&fastCall<Self, Call::Encode>)),
       METH_FASTCALL | METH_KEYWORDS,
       "The encoding (bytes) of data as a value of the type. indent=N gives JER in lines."},
      {"decode", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&fastCall<Self, Call::Decode>)),
       METH_FASTCALL | METH_KEYWORDS, "The value of the type that data encodes."},
      {"decode_with_length",
       reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&fastCall<Self, Call::DecodeWithLength>)),
       METH_FASTCALL | METH_KEYWORDS, "The value and the number of octets it took."},
  };
  for (PyMethodDef& d : defs) {
    PyObject* descr = PyDescr_NewMethod(reinterpret_cast<PyTypeObject*>(cls.ptr()), &d);
    if (!descr || PyObject_SetAttrString(cls.ptr(), d.ml_name, descr) < 0) {
      Py_XDECREF(descr);
      throw py::error_already_set();
    }
    // The class holds its own reference once the attribute is set, so ours is released here, as it
    // is on the failing path.
    Py_DECREF(descr);
  }
}

// Both ways to a Specification end here: compiled sources, after they are written as metadata, and
// metadata given by the user. modules maps a type's id to its module's name and is empty for
// load_meta.
SpecificationPy specOf(const OctetString& meta, const std::string& codec, bool numericEnums,
                       const std::map<std::int64_t, std::string>& modules) {
  const CodecName c = codecByName(codec);
  auto [module, err] = LoadProjectMetadata(meta.data(), meta.size());
  if (err) {
    // The value is a plain string, so CompileError gets just its message, and filename, line and
    // column stay None.
    PyErr_SetObject(exceptions().compile, text("cannot load the metadata: " + err.Message()).ptr());
    throw py::error_already_set();
  }
  return SpecificationPy(std::make_shared<Spec>(module, c, numericEnums, modules));
}

// Compiles, writes the result as metadata in memory and loads that through specOf, so a compiled
// specification takes the same path as one from load_meta.
SpecificationPy compileSources(std::vector<compiler::Source> sources, const std::string& codec, bool numericEnums) {
  (void)codecByName(codec);  // an unknown codec fails before compiling
  compiler::Output out;
  OctetString meta;
  Error err;
  {
    // The GIL is given up for this block, so nothing in it may touch a Python object. Results and
    // errors leave through the variables declared outside, and raising waits until the block has
    // ended.
    NoGil release;
    auto [o, cerr] = compiler::compile(sources);
    err = cerr;
    if (!err) {
      out = std::move(o);
      auto [octets, werr] = writeMetadata(out.types, out.values);
      err = werr;
      meta = std::move(octets);
    }
  }
  if (err) raiseCompile(err.Message());
  std::map<std::int64_t, std::string> modules;
  // Keeps the types of the listing and skips the values.
  for (const compiler::Listed& l : out.listing)
    if (!l.value) modules[l.id] = l.module;
  return specOf(meta, codec, numericEnums, modules);
}

// Both compile functions call this first, so the argument is refused before a file is opened or
// anything is compiled.
void noChoices(const py::object& anyDefinedByChoices) {
  if (!anyDefinedByChoices.is_none())
    throw py::value_error("any_defined_by_choices is not supported: tessel resolves open types from the "
                          "modules' information object sets");
}

}  // namespace

// The exception classes come first, because the raise functions depend on them, then the three
// classes, then the functions that return them. No class has a py::init, so calling one from
// Python raises TypeError; instances come from the compile and load functions.
PYBIND11_MODULE(tessel, m) {
  m.doc() =
      "ASN.1 encoding and decoding with asn1tools' interface, natively: compile_files(), compile_string() and "
      "load_meta() give a Specification whose encode() and decode() code values under BER, CER, DER, PER "
      "('per' aligned, 'uper' unaligned), OER, XER, JER and ASN.1 value notation ('avn').";
  // Running the text in the module's own dict makes the classes attributes of the module and gives
  // them its name as their __module__.
  py::exec(kExceptions, m.attr("__dict__"));
  Exceptions& ex = exceptions();
  ex.error = m.attr("Error").ptr();
  ex.compile = m.attr("CompileError").ptr();
  ex.encode = m.attr("EncodeError").ptr();
  ex.decode = m.attr("DecodeError").ptr();
  ex.constraints = m.attr("ConstraintsError").ptr();
  // The pointers above are borrowed from the module's attributes. A reference of our own keeps
  // each class alive even if Python code deletes or rebinds the attribute.
  for (PyObject* p : {ex.error, ex.compile, ex.encode, ex.decode, ex.constraints}) Py_INCREF(p);

  py::class_<TypeInfoPy>(m, "Type", "The ASN.1 type of a compiled type: its name and its keyword.")
      .def_property_readonly("name", &TypeInfoPy::name)
      .def_property_readonly("type_name", &TypeInfoPy::typeName)
      .def("__repr__", &TypeInfoPy::repr);

  py::class_<CompiledTypePy> compiledType(m, "CompiledType", "One type of a specification.");
  compiledType
      .def_property_readonly("name", &CompiledTypePy::name)
      .def_property_readonly("type", &CompiledTypePy::type)
      .def("check_types", &CompiledTypePy::checkTypes, py::arg("data"))
      .def("check_constraints", &CompiledTypePy::checkConstraints, py::arg("data"))
      .def("__repr__", &CompiledTypePy::repr);
  addFastMethods<CompiledTypePy>(compiledType);

  py::class_<SpecificationPy> specification(m, "Specification",
                                            "Encodes and decodes the types of compiled ASN.1 modules under one codec.");
  specification
      .def("decode_length", &SpecificationPy::decodeLength, py::arg("data"),
           "BER, CER, DER: the length of the value that data starts with; None while its header is incomplete.")
      .def("dump", &SpecificationPy::dump, py::arg("name"), py::arg("data"),
           "The annotated dump of a decoding: a dict whose 'fields' is the tree of fields, each with its name, "
           "type, value (a simple type's, as decode gives it), shown (the value as the dump prints it), start "
           "and end (bits for PER, else octets), the event it stands for and its fields.")
      .def("dump_html", &SpecificationPy::dumpHtml, py::arg("name"), py::arg("data"),
           "The annotated dump of a decoding as one self-contained web page.")
      .def_property_readonly("types", &SpecificationPy::types)
      .def_property_readonly("modules", &SpecificationPy::modules)
      .def_property_readonly("codec", &SpecificationPy::codec);
  addFastMethods<SpecificationPy>(specification);

  m.def(
      "compile_string",
      [](const std::string& string, const std::string& codec, py::object anyDefinedByChoices, bool numericEnums) {
        noChoices(anyDefinedByChoices);
        // Text has no file, so "<string>" fills the place where compile_files puts the path.
        return compileSources({{"<string>", string}}, codec, numericEnums);
      },
      py::arg("string"), py::arg("codec") = "ber", py::arg("any_defined_by_choices") = py::none(),
      py::arg("numeric_enums") = false, "Compiles ASN.1 modules given as text.");
  m.def(
      "compile_files",
      [](py::object filenames, const std::string& codec, py::object anyDefinedByChoices, const std::string& encoding,
         py::object cacheDir, bool numericEnums) {
        (void)cacheDir;  // compiling is fast enough not to need a cache
        noChoices(anyDefinedByChoices);
        // A str is iterable itself: without the tuple, "a.asn" would be opened as "a", then ".",
        // and so on. The __fspath__ test does the same for a single pathlib path.
        if (py::isinstance<py::str>(filenames) || py::hasattr(filenames, "__fspath__"))
          filenames = py::make_tuple(filenames);
        // Python's own open decodes the file by the given encoding, and the cast to std::string
        // below turns the text into UTF-8, so the compiler gets UTF-8 whatever the file was in.
        py::object open = py::module_::import("io").attr("open");
        std::vector<compiler::Source> sources;
        for (py::handle f : filenames) {
          py::object file = open(f, "r", py::arg("encoding") = encoding);
          py::object text = file.attr("read")();
          file.attr("close")();
          sources.push_back({py::str(py::module_::import("os").attr("fspath")(f)), text.cast<std::string>()});
        }
        return compileSources(std::move(sources), codec, numericEnums);
      },
      py::arg("filenames"), py::arg("codec") = "ber", py::arg("any_defined_by_choices") = py::none(),
      py::arg("encoding") = "utf-8", py::arg("cache_dir") = py::none(), py::arg("numeric_enums") = false,
      "Compiles the ASN.1 modules of one or more files together.");
  m.def(
      "load_meta",
      [](py::object data, const std::string& codec, bool numericEnums) {
        // Any bytes-like object.
        const std::string s = py::bytes(py::module_::import("builtins").attr("bytes")(data));
        // Built from the string's iterators, so zero octets inside the metadata are kept. The
        // module map is empty because there is no compiler listing to take it from.
        return specOf(OctetString(s.begin(), s.end()), codec, numericEnums, {});
      },
      py::arg("data"), py::arg("codec") = "ber", py::arg("numeric_enums") = false,
      "A specification from project metadata (what `tessel compile` writes).");
  m.attr("__version__") = "0.1.0";
}
