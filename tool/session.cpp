// Loading the plug-in and a project; decoding and encoding through the entry
// points; reading and writing octets.
#include "tool/session.hpp"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

#include "tool/dump.hpp"
#include "tool/embedded.hpp"
#include "tool/example_ids.hpp"
#include "tool/octets.hpp"

#ifndef TESSEL_BIN_TO_LIB
#define TESSEL_BIN_TO_LIB "../lib"
#endif
#ifndef TESSEL_PLUGIN_FALLBACK
#define TESSEL_PLUGIN_FALLBACK ""
#endif

namespace tessel::tool {

// The table is a function-local static, so references to its entries, such as rulesByName returns,
// stay valid. The last two fields are bits and text, in that order; names must be lower case for
// rulesByName to find them.
const std::vector<RulesInfo>& allRules() {
  static const std::vector<RulesInfo> rules = {
      {"ber", "BER", BER, false, false},        {"cer", "CER", CER, false, false},
      {"der", "DER", DER, false, false},        {"uper", "unaligned PER", UPER, true, false},
      {"aper", "aligned PER", APER, true, false}, {"oer", "OER", OER, false, false},
      {"xer", "XER", XER, false, true},         {"jer", "JER", JER, false, true},
      {"avn", "ASN.1 value notation", AVN, false, true},
  };
  return rules;
}

// The case of the given name does not matter, as "UPER" is lowered before it is compared. The list
// in the message is built from the table and follows any change to it.
const RulesInfo& rulesByName(const std::string& name) {
  std::string lower;
  for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const RulesInfo& r : allRules())
    if (lower == r.name) return r;
  std::string known;
  for (const RulesInfo& r : allRules()) known += (known.empty() ? "" : ", ") + std::string(r.name);
  throw Failure{"unknown encoding rules \"" + name + "\" (expected one of " + known + ")", 2};
}

namespace {

// On Linux this link leads to the real executable, so a symbolic link used to start the command
// does not change where the plug-in is sought. An empty path tells the caller that the place is
// unknown.
std::filesystem::path executableDir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe.parent_path();
}

// The order is the order of preference: open takes the first candidate that exists.
std::vector<std::string> pluginCandidates() {
  std::vector<std::string> out;
  const auto dir = executableDir();
  if (!dir.empty()) {
    out.push_back((dir / "libtessel.so").string());
    out.push_back((dir / ".." / "lib" / "libtessel.so").string());
    // The default would only repeat the candidate above.
    if (std::string(TESSEL_BIN_TO_LIB) != "../lib") out.push_back((dir / TESSEL_BIN_TO_LIB / "libtessel.so").string());
  }
  if (*TESSEL_PLUGIN_FALLBACK) out.push_back(TESSEL_PLUGIN_FALLBACK);
  return out;
}

// Why a file given as META did not load: what it looks like, and what to do
// with ASN.1 source.
std::string notMetadata(const std::string& path, const OctetString& octets) {
  const std::string ext = std::filesystem::path(path).extension().string();
  const std::string_view text(reinterpret_cast<const char*>(octets.data()), octets.size());
  // Either the extension or the content is enough. The content must hold both words and no NUL,
  // which makes a chance match in binary data less likely.
  if (ext == ".asn" || ext == ".asn1" ||
      (text.find("DEFINITIONS") != std::string_view::npos && text.find("::=") != std::string_view::npos &&
       text.find('\0') == std::string_view::npos))
    return path + " is not tessel metadata but ASN.1 source, it seems: compile it first (tessel compile " + path +
           " -o " + std::filesystem::path(path).stem().string() + ".meta) and give the .meta file";
  std::string what = " is not tessel metadata (what tessel compile writes)";
  // readPem throws only after it has seen a BEGIN line, so even a broken block shows that the file
  // is PEM.
  try {
    if (auto pem = readPem(octets)) what = " is PEM text (" + pem->front().label + "), not tessel metadata";
  } catch (const Failure&) {
    what = " is PEM text, not tessel metadata";
  }
  // The loader's own words name the meta-schema's components, which say
  // nothing to someone who gave the wrong file.
  return path + what;
}

}  // namespace

// The steps depend on one another: the plug-in must be loaded before its LoadMeta can make the
// module, and the module is needed to describe the project. An explicit plug-in path is the only
// one tried.
void Session::open(const std::string& pluginPath, const std::string& metaPath) {
  if (!pluginPath.empty()) {
    if (Error e = plugin_.Open(pluginPath)) throw Failure{e.Message(), 1};
  } else {
    std::string tried;
    bool loaded = false;
    for (const std::string& p : pluginCandidates()) {
      if (!std::filesystem::exists(p)) {
        tried += (tried.empty() ? "" : ", ") + p;
        continue;
      }
      // A candidate that exists but does not load ends the search with its own error, instead of
      // being passed over for a later one.
      if (Error e = plugin_.Open(p)) throw Failure{e.Message(), 1};
      loaded = true;
      break;
    }
    if (!loaded)
      throw Failure{"cannot find the plug-in libtessel.so (looked at " + tried + "); use --plugin PATH", 1};
  }
  // Checked once here so that the other methods can call the entry points without testing them.
  if (!plugin_.Allocate || !plugin_.Wrap || !plugin_.Encode || !plugin_.Decode || !plugin_.LoadMeta)
    throw Failure{"the plug-in lacks one of its five entry points", 1};

  OctetString octets;
  if (metaPath.empty()) {
    octets.assign(example::kMetadata, example::kMetadata + example::kMetadataSize);
    projectName_ = "built-in example";
    for (const example::NamedValue& n : example::kValueNames) valueNames_[n.id] = n.name;
  } else {
    octets = readAll(metaPath);
    projectName_ = metaPath;
    // The names are read from the end of the same octets that go whole to LoadMeta. A file without
    // them gives an empty map and is no error.
    valueNames_ = readValueNames(octets);
  }
  const Error e = plugin_.LoadMeta(octets.data(), octets.size(), &module_);
  // For the built-in example the loader's own message is shown, since there is no file whose look
  // could explain the failure.
  if (metaPath.empty() && (e || !module_))
    throw Failure{"cannot load " + projectName_ + ": " + (e ? e.Message() : "no project"), 1};
  if (e || !module_) throw Failure{notMetadata(metaPath, octets), 1};
  meta_ = describeProject(*module_);
  // Metadata without entries takes a few octets; more are something else
  // that happened to read as an empty project.
  if (meta_.types.empty() && meta_.values.empty() && valueNames_.empty() && octets.size() > 8)
    throw Failure{notMetadata(metaPath, octets), 1};
}

// An id is tried first, then a name. A number that overflows or matches no id falls through to the
// lookup by name.
TypeRef Session::type(const std::string& idOrName) const {
  const MetaTypeEntry* e = nullptr;
  // Stays true for digits with an optional leading '-': "-5" is numeric, "1-2" is not. A lone "-"
  // passes the loop and is excluded below.
  bool numeric = !idOrName.empty();
  for (std::size_t i = 0; i < idOrName.size(); ++i)
    numeric &= std::isdigit(static_cast<unsigned char>(idOrName[i])) || (i == 0 && idOrName[i] == '-');
  if (numeric && idOrName != "-") {
    errno = 0;
    const long long id = std::strtoll(idOrName.c_str(), nullptr, 10);
    if (errno == 0) e = meta_.findType(id);
  }
  if (!e) e = meta_.findType(idOrName);
  if (!e) throw Failure{"unknown type \"" + idOrName + "\" in " + projectName_ + " (see: tessel info)", 2};
  TypeRef t;
  t.id = e->id;
  t.name = e->name;
  // A raw pointer to what the entry in meta_ holds, so a TypeRef must not be used after the
  // session's metadata is gone.
  t.desc = e->type.get();
  t.type = module_->GetType(e->id);
  if (!t.type) throw Failure{"the project has no type with id " + std::to_string(e->id), 1};
  return t;
}

// Decodes once in the mode asked for; on failure a second, verbose run may follow just to find the
// component for the message. Without keepFailure the value decoded so far is lost with the
// exception.
Decoded Session::decode(const TypeRef& t, const RulesInfo& r, std::span<const std::uint8_t> in, bool verbose,
                        bool keepFailure) const {
  Decoded d;
  d.value = module_->NewValue(*t.type);
  if (!d.value.value.IsValid())
    throw Failure{"the plug-in cannot make a value of type " + t.name, 1};
  std::unique_ptr<Buffer> buffer;
  if (Error e = plugin_.Wrap(in.data(), in.size(), r.code, &buffer)) throw Failure{e.Message(), 1};
  buffer->SetVerbose(verbose);
  Error err = plugin_.Decode(buffer.get(), &d.value.value, t.type.get());
  // Read before the error is looked at, because the message and a kept failure both need the place
  // where decoding stopped.
  d.position = buffer->AbsPosition();
  // Only a verbose call leaves a trace worth keeping.
  if (verbose) d.reaper = buffer->Reaper();
  if (err) {
    // Decode again verbosely to learn which component failed.
    std::shared_ptr<TraceReaper> trace = d.reaper;
    if (!verbose) {
      // The second run fills a scratch value and its own buffer, so the partial value and the
      // position in d stay those of the first run. If the buffer cannot be made, the message
      // simply lacks the component path.
      OwnedValue scratch = module_->NewValue(*t.type);
      std::unique_ptr<Buffer> again;
      if (!plugin_.Wrap(in.data(), in.size(), r.code, &again)) {
        again->SetVerbose(true);
        (void)plugin_.Decode(again.get(), &scratch.value, t.type.get());
        trace = again->Reaper();
      }
    }
    std::string where = trace ? failurePath(meta_, t, *trace) : std::string();
    // For bit positions the octet is rounded down: position 13 is shown as "bit 13 (octet 1)".
    std::string at = r.bits ? "bit " + std::to_string(d.position) + " (octet " +
                                  std::to_string(d.position / 8) + ")"
                            : "octet " + std::to_string(d.position);
    std::string message = "cannot decode " + t.name + " from " + r.name + ": " + err.Message() + " (at " +
                          (where.empty() ? "" : where + ", ") + at + " of " + std::to_string(in.size()) + " octets)";
    // Text rules get no hint, as text is what they expect.
    if (const std::string hint = r.text ? "" : looksLike(in); !hint.empty()) message += "; " + hint;
    if (!keepFailure) throw Failure{std::move(message), 1};
    d.error = std::move(message);
  }
  // Here a bit position is rounded up, since an octet used in part is used: 13 bits give (13 + 7)
  // / 8 = 2 octets. The next line keeps the count within the input, so callers can cut the input
  // with it.
  d.usedOctets = static_cast<std::size_t>(r.bits ? (d.position + 7) / 8 : d.position);
  if (d.usedOctets > in.size()) d.usedOctets = in.size();
  return d;
}

OctetString Session::encode(const TypeRef& t, const RulesInfo& r, const Value& v, bool compact) const {
  std::unique_ptr<Buffer> buffer = newBuffer(r);
  buffer->SetCompact(compact);
  encodeInto(*buffer, t, r, v);
  // The octets are copied out because the buffer is destroyed on return.
  auto a = buffer->Array();
  return OctetString(a.begin(), a.end());
}

std::unique_ptr<Buffer> Session::newBuffer(const RulesInfo& r) const {
  std::unique_ptr<Buffer> buffer;
  if (Error e = plugin_.Allocate(0, r.code, &buffer)) throw Failure{e.Message(), 1};
  return buffer;
}

// The rules in r serve only the error message; Encode is not given them, so the buffer must have
// been made for the same rules. Clearing first keeps a reused buffer from carrying over the last
// encoding.
void Session::encodeInto(Buffer& buffer, const TypeRef& t, const RulesInfo& r, const Value& v) const {
  buffer.Clear();
  if (Error e = plugin_.Encode(&buffer, &v, t.type.get()))
    throw Failure{"cannot encode " + t.name + " in " + r.name + ": " + e.Message(), 1};
}

// Names go before numbers, and a name whose id the metadata does not hold is passed over. The map
// is walked by ascending id, so of two values with one name the lower id wins.
std::int64_t Session::valueId(const std::string& idOrName) const {
  for (const auto& [id, name] : valueNames_)
    if (name == idOrName && meta_.findValue(id)) return id;
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(idOrName.c_str(), &end, 10);
  // The test for an empty argument is needed because strtoll turns it into 0 without an error. A
  // number is returned as parsed; storedValue checks that a value has that id.
  if (idOrName.empty() || *end || errno)
    throw Failure{"no value named \"" + idOrName + "\" in " + projectName_ + " (see: tessel info)", 2};
  return v;
}

// Finds the type through the stored value's type id, makes an empty value of it and lets the
// module fill that in. typeOut may be null when the caller does not need the type.
OwnedValue Session::storedValue(std::int64_t vid, TypeRef* typeOut) const {
  const MetaValueEntry* v = meta_.findValue(vid);
  if (!v) throw Failure{"no value with id " + std::to_string(vid) + " in " + projectName_ + " (see: tessel info)", 2};
  TypeRef t = type(std::to_string(v->tid));
  OwnedValue out = module_->NewValue(*t.type);
  if (!out.value.IsValid()) throw Failure{"the plug-in cannot make a value of type " + t.name, 1};
  // GetValue reports by exception, unlike the entry points that return an Error; both kinds of
  // catch turn it into the Failure that the command reports.
  try {
    module_->GetValue(vid, out.value);
  } catch (const std::exception& e) {
    throw Failure{e.what(), 1};
  } catch (...) {
    throw Failure{"cannot decode value " + std::to_string(vid), 1};
  }
  if (typeOut) *typeOut = t;
  return out;
}

OctetString readAll(const std::string& path) {
  OctetString out;
  if (path.empty() || path == "-") {
    char buf[65536];
    for (;;) {
      const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
      // A read interrupted by a signal has not failed and is tried again.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw Failure{std::string("cannot read standard input: ") + std::strerror(errno), 1};
      if (n == 0) break;
      out.insert(out.end(), buf, buf + n);
    }
    return out;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Failure{"cannot open " + path + ": " + std::strerror(errno), 1};
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) throw Failure{"cannot read " + path, 1};
  return out;
}

void writeAll(const std::string& path, const OctetString& data) {
  if (path.empty() || path == "-") {
    std::cout.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    // Flushed before the test, since an error in writing buffered output may show only then.
    std::cout.flush();
    if (!std::cout) throw Failure{"cannot write standard output", 1};
    return;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  // A failed open or write leaves the stream in a failed state, and close adds an error from the
  // last flush, so the one test below covers all three.
  out.close();
  if (!out) throw Failure{"cannot write " + path + ": " + std::strerror(errno), 1};
}

OctetString fromHex(const std::string& text) {
  OctetString out;
  // Holds the first digit of a pair, or -1 between pairs. White space may stand even inside a
  // pair: "3 0" gives the octet 0x30.
  int pending = -1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (std::isspace(c)) continue;
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else {
      std::string shown = std::isprint(c) ? std::string(1, static_cast<char>(c)) : "\\x" + toHex(&c, 1);
      throw Failure{"invalid hex input: unexpected character '" + shown + "' at offset " + std::to_string(i), 1};
    }
    if (pending < 0) {
      pending = v;
    } else {
      out.push_back(static_cast<std::uint8_t>(pending << 4 | v));
      pending = -1;
    }
  }
  // A digit still waiting here has no partner; it is refused rather than padded with a zero.
  if (pending >= 0) throw Failure{"invalid hex input: odd number of hex digits", 1};
  return out;
}

std::string toHex(const std::uint8_t* p, std::size_t n, const char* sep) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    // The separator goes between octets only: 0A and FF with ":" give "0A:FF". It must not be
    // null, as it is dereferenced here.
    if (i && *sep) s += sep;
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

}  // namespace tessel::tool
