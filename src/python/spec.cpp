// Encoding, decoding and dumping through a compiled specification. Encoders
// and decoders run without the GIL; only the conversions hold it.
#include "python/spec.hpp"

#include <sstream>

#include "runtime/dispatch/dispatch.hpp"
#include "tool/dump.hpp"
#include "tool/dump_html.hpp"

namespace tessel::python {

namespace {

// The octets of data: a bytes-like object, or a str under the text rules.
class Input {
 public:
  // In the text case ptr_ points at the UTF-8 form that the str object keeps itself, so nothing is
  // released later, but the object must outlive this Input. Otherwise the buffer protocol lends
  // the octets until the destructor. Both ways need the GIL.
  Input(py::handle data, bool text) {
    PyObject* obj = data.ptr();
    if (text && PyUnicode_Check(obj)) {
      Py_ssize_t n = 0;
      const char* s = PyUnicode_AsUTF8AndSize(obj, &n);
      if (!s) throw py::error_already_set();
      ptr_ = reinterpret_cast<const std::uint8_t*>(s);
      size_ = static_cast<std::size_t>(n);
      return;
    }
    // A str under binary rules takes the same path as an object without a buffer, so both raise
    // the message below. PyErr_Clear drops the error PyObject_GetBuffer set, and repr may fail in
    // its turn, in which case a question mark is shown.
    if (PyUnicode_Check(obj) || PyObject_GetBuffer(obj, &view_, PyBUF_SIMPLE) != 0) {
      PyErr_Clear();
      Ref repr(PyObject_Repr(obj));
      const char* shown = repr ? PyUnicode_AsUTF8(repr.get()) : nullptr;
      if (!shown) PyErr_Clear();
      const std::string message = std::string("Expected data of type bytes") + (text ? " or str" : "") +
                                  ", but got " + (shown ? shown : "?") + ".";
      PyErr_SetString(exceptions().decode, message.c_str());
      throw py::error_already_set();
    }
    // Set only once PyObject_GetBuffer has succeeded, so that the destructor does not release a
    // view that was never filled, as in the str case.
    held_ = true;
    ptr_ = static_cast<const std::uint8_t*>(view_.buf);
    size_ = static_cast<std::size_t>(view_.len);
  }
  // A copy would release the same view a second time.
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;
  ~Input() {
    if (held_) PyBuffer_Release(&view_);
  }
  const std::uint8_t* data() const { return ptr_; }
  std::size_t size() const { return size_; }
  OctetString copy() const { return OctetString(ptr_, ptr_ + size_); }

 private:
  Py_buffer view_{};
  bool held_ = false;
  const std::uint8_t* ptr_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace

std::string Entry::plain() const {
  const std::string prefix = module + ".";
  // With module M, the name M.T gives T, while T stays T. An empty module leaves the name whole.
  return !module.empty() && name.rfind(prefix, 0) == 0 ? name.substr(prefix.size()) : name;
}

// The name is kept as the caller spelled it, apart from the rules it selects: 'per' yields a
// CodecName called per with the rules of aper. A name in the table whose rules allRules does not
// list ends in the same error as an unknown one.
CodecName codecByName(const std::string& name) {
  static const std::pair<const char*, const char*> names[] = {
      {"ber", "ber"}, {"cer", "cer"}, {"der", "der"}, {"per", "aper"}, {"aper", "aper"}, {"uper", "uper"},
      {"oer", "oer"}, {"xer", "xer"}, {"jer", "jer"}, {"avn", "avn"}};
  for (const auto& [py, rules] : names)
    if (name == py) {
      for (const tool::RulesInfo& r : tool::allRules())
        if (std::string(r.name) == rules) return CodecName{name, &r};
    }
  std::string message = "Unsupported codec '" + name + "'.";
  PyErr_SetString(exceptions().compile, message.c_str());
  throw py::error_already_set();
}

Spec::Spec(std::shared_ptr<AsnModule> module, const CodecName& codec, bool numericEnums,
           const std::map<std::int64_t, std::string>& modules)
    : module_(std::move(module)),
      codec_(codec),
      // asn1tools gives the times of DER and both PERs as naive datetimes in
      // UTC, and tessel's CER, which writes them in UTC too.
      plans_(Style{codec.rules->code, numericEnums,
                   codec.rules->code == CER || codec.rules->code == DER || codec.rules->code == UPER ||
                       codec.rules->code == APER}) {
  // Counts how many entries share a plain name. Entries without a type are skipped before they are
  // counted, so they cannot make a name look shared.
  std::map<std::string, int> plainCount;
  std::vector<Entry> all;
  for (const TypeEntryInfo& info : module_->TypeEntries()) {
    Entry e;
    e.id = info.Id;
    e.name = info.Name;
    auto m = modules.find(info.Id);
    if (m != modules.end()) e.module = m->second;
    e.type = module_->GetType(info.Id);
    if (!e.type) continue;
    e.plan = plans_.of(e.type.get());
    ++plainCount[e.plain()];
    all.push_back(std::move(e));
  }
  for (Entry& e : all) {
    // The plain name and the copy of the entry's name must be taken before the entry is moved into
    // the map.
    const std::string plain = e.plain();
    // A duplicate's entry name is qualified already; the first of a name
    // is reached by its qualified name too.
    std::string name = e.name;
    auto [it, fresh] = byName_.emplace(name, std::move(e));
    if (!fresh) continue;
    const Entry* stored = &it->second;
    // Entry T of module M is stored under T and again under M.T. The second is a copy whose name
    // is still T, so its key and name differ; the loop below uses that to list the entry once. The
    // pointers taken there stay good because an unordered_map does not move its elements when it
    // grows.
    if (!stored->module.empty() && name == plain) byName_.emplace(stored->module + "." + plain, *stored);
  }
  // The lists point at the entries under their names as given.
  for (const auto& [name, e] : byName_) {
    if (name != e.name) continue;
    const std::string plain = e.plain();
    // If modules A and B both have a T, the count is 2 and neither enters unique_, though each is
    // still listed under its own module.
    if (plainCount[plain] == 1) unique_.push_back(&e);
    if (!e.module.empty()) modules_[e.module].push_back(&e);
  }
  // The hash map is walked in no defined order, so sorting by id makes the lists come out the same
  // each time.
  std::sort(unique_.begin(), unique_.end(), [](const Entry* a, const Entry* b) { return a->id < b->id; });
  for (auto& [m, list] : modules_)
    std::sort(list.begin(), list.end(), [](const Entry* a, const Entry* b) { return a->id < b->id; });
}

const Entry& Spec::entry(py::handle name, PyObject* errorType) const {
  // A name that is not a str is not looked up; it falls through to the not found error, shown
  // through str().
  if (PyUnicode_Check(name.ptr())) {
    Py_ssize_t n = 0;
    const char* s = PyUnicode_AsUTF8AndSize(name.ptr(), &n);
    if (!s) throw py::error_already_set();
    auto it = byName_.find(std::string_view(s, static_cast<std::size_t>(n)));
    if (it != byName_.end()) return it->second;
  }
  const std::string message = "Type '" + std::string(py::str(name)) + "' not found in types dictionary.";
  PyErr_SetString(errorType, message.c_str());
  throw py::error_already_set();
}

const tool::Metadata& Spec::metadata() const {
  // The description is made on first need, by a failed coding or a dump. Callers come here with
  // and without the GIL, so the once_flag, not the GIL, keeps two threads from filling meta_
  // together. If describeProject throws, the next call tries again.
  std::call_once(metaOnce_, [&] { meta_ = tool::describeProject(*module_); });
  return meta_;
}

tool::TypeRef Spec::typeRef(const Entry& e) const {
  tool::TypeRef t;
  t.id = e.id;
  t.name = e.name;
  t.type = e.type;
  const tool::MetaTypeEntry* m = metadata().findType(e.id);
  // desc is borrowed from meta_, so a TypeRef must not outlive this Spec. It is null when the
  // metadata has no entry for the id.
  t.desc = m ? m->type.get() : nullptr;
  return t;
}

py::bytes Spec::encode(const Entry& e, py::handle data, bool checkConstraints, bool indent) const {
  OwnedValue value = module_->NewValue(*e.type);
  if (!value.value.IsValid()) raiseConvert(exceptions().encode, e.name, {"No value can be made of this type.", {}});
  try {
    // Conversion and constraint failures both arrive as ConvertError. The inner try catches those
    // of the constraints first, so that they raise their own exception class and not the encode
    // one. The python:: qualifier is needed because the bool parameter hides the function's name.
    fromPython(*e.plan, data.ptr(), value.value, style());
    if (checkConstraints) {
      try {
        python::checkConstraints(*e.plan, value.value);
      } catch (const ConvertError& c) {
        raiseConvert(exceptions().constraints, e.name, c);
      }
    }
  } catch (const ConvertError& c) {
    raiseConvert(exceptions().encode, e.name, c);
  }
  // Declared outside the block so that they survive it: raising an error and building the bytes
  // object both need the GIL back.
  std::unique_ptr<Buffer> out;
  Error err;
  {
    NoGil release;
    auto [buffer, aerr] = AllocateBuffer(0, codec_.rules->code);
    out = std::move(buffer);
    if (!aerr) out->SetCompact(!indent);
    err = aerr ? aerr : EncodeValue(*out, value.value, *e.type);
  }
  if (err) {
    // The trace of a verbose encoding names the component that failed.
    std::string path;
    {
      NoGil release;
      auto [again, aerr] = AllocateBuffer(0, codec_.rules->code);
      if (!aerr) {
        again->SetVerbose(true);
        (void)EncodeValue(*again, value.value, *e.type);
        if (auto reaper = again->Reaper()) path = tool::failurePath(metadata(), typeRef(e), *reaper);
      }
    }
    ConvertError c{err.Message(), {}};
    std::size_t i = 1;
    // Splits the path at its slashes, skipping the leading one. For /a/bc, i = 1 finds the slash
    // at 2 and yields a; i = 3 finds none, so j becomes the size, 5, and yields bc. An empty path
    // yields no components.
    while (i < path.size()) {
      const std::size_t j = std::min(path.find('/', i), path.size());
      c.path.push_back(path.substr(i, j - i));
      i = j + 1;
    }
    raiseConvert(exceptions().encode, e.name, c);
  }
  const auto a = out->Array();
  return py::bytes(reinterpret_cast<const char*>(a.data()), a.size());
}

std::pair<py::object, std::int64_t> Spec::decode(const Entry& e, py::handle data, bool checkConstraints) const {
  const tool::RulesInfo& r = *codec_.rules;
  // Must be made before the GIL is released and live through both decoding runs, which read its
  // octets in place. While the view is held, a bytearray refuses to be resized by other threads.
  Input in(data, r.text);
  OwnedValue target;
  Error err;
  std::int64_t position = 0;
  {
    NoGil release;
    target = module_->NewValue(*e.type);
    auto [buffer, werr] = WrapBuffer(in.data(), in.size(), r.code);
    if (werr) {
      err = werr;
    } else if (!target.value.IsValid()) {
      err = Error("no value can be made of type " + e.name);
    } else {
      err = DecodeValue(*buffer, target.value, *e.type);
      // Taken on failure too, since it is then the offset reported with the error.
      position = buffer->AbsPosition();
    }
  }
  if (err) {
    std::string path;
    {
      // A verbose decoding again, for the component that failed.
      NoGil release;
      // A fresh value, because the first run may have left target partly filled.
      OwnedValue scratch = module_->NewValue(*e.type);
      auto [again, werr] = WrapBuffer(in.data(), in.size(), r.code);
      if (!werr && scratch.value.IsValid()) {
        again->SetVerbose(true);
        (void)DecodeValue(*again, scratch.value, *e.type);
        if (auto reaper = again->Reaper()) {
          path = tool::failurePath(metadata(), typeRef(e), *reaper);
          // Decoders that read the whole text first (XER) stop at its
          // start: the field being read tells where the fault lies.
          const BitField* f = &reaper->Root();
          while (!f->SubFields.empty()) f = f->SubFields.back().get();
          // The offset only moves forward: a stop at 0 with the last innermost field starting at
          // 42 reports 42, but a field starting before the stop changes nothing.
          position = std::max(position, f->Start);
        }
      }
    }
    raiseDecode(err.Message(), path, position, r.bits);
  }
  // Constraints are checked on the library's value before any Python object is made, so a
  // violation is raised ahead of a conversion failure.
  if (checkConstraints) {
    try {
      python::checkConstraints(*e.plan, target.value);
    } catch (const ConvertError& c) {
      raiseConvert(exceptions().constraints, e.name, c);
    }
  }
  py::object value;
  try {
    value = py::reinterpret_steal<py::object>(toPython(*e.plan, target.value, style()));
  } catch (const ConvertError& c) {
    std::string path;
    for (const std::string& s : c.path) path += "/" + s;
    raiseDecode(c.message, path, position, r.bits);
  }
  // Bit positions round up to whole octets: 9 bits give (9 + 7) / 8 = 2. The result is then capped
  // at the size of the input.
  std::int64_t used = r.bits ? (position + 7) / 8 : position;
  if (used > static_cast<std::int64_t>(in.size())) used = static_cast<std::int64_t>(in.size());
  return {std::move(value), used};
}

// A decoding error is returned in d.error and not raised, so that the dumps can still show what
// was read before it.
tool::Decoded Spec::decodeVerbose(const Entry& e, const OctetString& in) const {
  const tool::RulesInfo& r = *codec_.rules;
  tool::Decoded d;
  // Held until the function returns, so the caller must have the GIL and nothing below may touch a
  // Python object. That is why the input comes as an OctetString.
  NoGil release;
  d.value = module_->NewValue(*e.type);
  auto [buffer, werr] = WrapBuffer(in.data(), in.size(), r.code);
  if (werr) {
    d.error = werr.Message();
    return d;
  }
  buffer->SetVerbose(true);
  Error err = DecodeValue(*buffer, d.value.value, *e.type);
  d.position = buffer->AbsPosition();
  d.reaper = buffer->Reaper();
  if (err) {
    const std::string where = d.reaper ? tool::failurePath(metadata(), typeRef(e), *d.reaper) : std::string();
    d.error = err.Message() + (where.empty() ? "" : " (at " + where + ")");
  }
  d.usedOctets = static_cast<std::size_t>(r.bits ? (d.position + 7) / 8 : d.position);
  if (d.usedOctets > in.size()) d.usedOctets = in.size();
  return d;
}

py::object Spec::fieldValue(const tool::DumpLine& l) const {
  // The Python value of a field of a simple type, as decode gives it.
  if (l.what != tool::DumpLine::What::Field || !l.field || !l.field->Type || !l.field->Value) return py::none();
  const Plan* p = plans_.of(l.field->Type);
  switch (p->op) {
    case Op::Record:
    case Op::List:
    case Op::Choice:
    case Op::Open:
    case Op::Containing:
    case Op::Unsupported: return py::none();
    default: break;
  }
  try {
    // Follows pointers to the value itself; a null one on the way gives None.
    const Value* v = &*l.field->Value;
    while (v && v->kind() == Kind::Pointer) v = v->Elem();
    return v ? py::reinterpret_steal<py::object>(toPython(*p, *v, style())) : py::none();
  } catch (const ConvertError&) {
    // One field that cannot be converted shows None and does not end the whole dump.
    return py::none();
  }
}

py::dict Spec::dump(const Entry& e, py::handle data) const {
  const tool::RulesInfo& r = *codec_.rules;
  // The temporary Input gives its view back at the end of this statement; decoding and listing
  // then work on the same private copy.
  const OctetString in = Input(data, r.text).copy();
  tool::Decoded d = decodeVerbose(e, in);
  const std::vector<tool::DumpLine> lines = tool::dumpLines(metadata(), typeRef(e), r, in, d);
  // The lines nest by depth; the events outside every field come last.
  py::list top;
  // open[k] is the list that takes nodes of depth k, sharing its object with the parent's
  // "fields". For depths 0, 1, 1, 0, the second 1 first cuts the stack back to two lists and so
  // becomes a sibling; the last 0 cuts it to top alone. A line that skips a depth goes into the
  // innermost open list.
  std::vector<py::list> open{top};
  for (const tool::DumpLine& l : lines) {
    py::dict node;
    node["kind"] = l.what == tool::DumpLine::What::Field ? "field" : l.what == tool::DumpLine::What::Event ? "event" : "gap";
    node["name"] = text(l.name);
    node["type"] = text(l.type);
    node["shown"] = l.what == tool::DumpLine::What::Field && !l.value.empty() ? py::object(text(l.value)) : py::none();
    node["value"] = fieldValue(l);
    node["start"] = l.start;
    node["end"] = l.end;
    node["event"] = l.marked ? py::object(py::str(TraceKindName(l.kind))) : py::none();
    node["text"] = text(l.text);
    py::list children;
    node["fields"] = children;
    const std::size_t depth = static_cast<std::size_t>(l.depth < 0 ? 0 : l.depth);
    if (open.size() > depth + 1) open.resize(depth + 1);
    (open.size() > depth ? open[depth] : open.back()).append(node);
    open.push_back(children);
  }
  py::dict out;
  out["type"] = text(e.name);
  out["codec"] = codec_.name;
  out["unit"] = r.bits ? "bit" : "octet";
  out["size"] = in.size();
  // "used" counts whole octets, while "end" keeps the unit of the rules: a decode ending at bit 9
  // has end 9 and used 2.
  out["used"] = d.usedOctets;
  out["end"] = d.position;
  out["error"] = d.error.empty() ? py::object(py::none()) : py::object(text(d.error));
  out["fields"] = top;
  return out;
}

py::str Spec::dumpHtml(const Entry& e, py::handle data) const {
  const tool::RulesInfo& r = *codec_.rules;
  const OctetString in = Input(data, r.text).copy();
  tool::Decoded d = decodeVerbose(e, in);
  std::vector<const BitField*> unfinished;
  // Done before rendering, which takes the result, and only when decoding failed and left a trace.
  if (!d.error.empty() && d.reaper) unfinished = tool::closeUnfinished(*d.reaper, d.position);
  std::ostringstream page;
  tool::renderDumpHtml(page, metadata(), typeRef(e), r, in, d, unfinished);
  return text(page.str());
}

py::object Spec::decodeLength(py::handle data) const {
  const std::uint8_t c = codec_.rules->code;
  if (c != BER && c != CER && c != DER) {
    PyErr_SetString(exceptions().decode, "Decode length is not supported for this codec.");
    throw py::error_already_set();
  }
  Input in(data, false);
  const std::uint8_t* p = in.data();
  const std::size_t n = in.size();
  // Walks the tag and length of one value, and of the values inside one of
  // indefinite length; the total once the header is read (also past the
  // octets given), None while a header is incomplete.
  std::size_t offset = 0;
  std::vector<bool> indefinite;  // open values of indefinite length
  int depth = 0;
  do {
    // Two zero octets close the innermost open value, and continue goes to the loop's condition,
    // so closing the outermost one ends the walk. For 30 80 02 01 05 00 00 the offset runs 2, 5, 7
    // and 7 is returned. A lone zero at the end falls through and gives None.
    if (offset + 2 <= n && p[offset] == 0 && p[offset + 1] == 0 && !indefinite.empty()) {
      offset += 2;
      indefinite.pop_back();
      continue;
    }
    if (offset >= n) return py::none();
    const bool constructed = p[offset] & 0x20;
    // Low five bits all set mean the tag number follows in further octets, the last having its top
    // bit clear. The extra step passes that last octet; if the data ran out first, it lands beyond
    // n and gives None.
    if ((p[offset++] & 0x1F) == 0x1F) {
      while (offset < n && (p[offset] & 0x80)) ++offset;
      if (++offset > n) return py::none();
    }
    if (offset >= n) return py::none();
    const std::uint8_t first = p[offset++];
    if (first == 0x80) {
      if (!constructed || ++depth > 256) {
        PyErr_SetString(exceptions().decode, "Expected a constructed value of indefinite length.");
        throw py::error_already_set();
      }
      indefinite.push_back(true);
      continue;
    }
    std::size_t length = first;
    // The long form: 82 01 00 has k = 2 and length 1 << 8 | 0 = 256. Eight octets are as many as a
    // 64-bit size_t can hold.
    if (first & 0x80) {
      const std::size_t k = first & 0x7F;
      if (k > 8) {
        PyErr_SetString(exceptions().decode, "Expected a length of at most 8 octets.");
        throw py::error_already_set();
      }
      if (offset + k > n) return py::none();
      length = 0;
      for (std::size_t i = 0; i < k; ++i) length = length << 8 | p[offset++];
    }
    // A definite outermost value needs only its header: 02 01 alone already gives 2 + 1 = 3.
    if (indefinite.empty()) return py::int_(offset + length);
    // Inside an indefinite value, contents of definite length are skipped whole, not walked. If
    // they reach past the data, the next turn returns None.
    offset += length;
  } while (!indefinite.empty());
  return py::int_(offset);
}

}  // namespace tessel::python
