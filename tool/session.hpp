// What every subcommand works with: the plug-in, a loaded project with its
// host-side description, encoding rules by name, and octets in and out.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tessel/plugin.hpp"
#include "tool/metadata.hpp"
#include "tool/names.hpp"

namespace tessel::tool {

// A failure the command reports: its message and the exit status.
struct Failure {
  std::string message;
  int status = 1;  // 1 bad input or encoding error, 2 usage
};

// Encoding rules by name.
struct RulesInfo {
  const char* name;   // "uper"
  const char* title;  // "unaligned PER"
  std::uint8_t code;
  bool bits;  // positions are bits (PER), else octets
  bool text;  // the encoding is text (XER, JER, AVN)
};
const std::vector<RulesInfo>& allRules();
// The rules of a name; Failure (status 2) for an unknown name.
const RulesInfo& rulesByName(const std::string& name);

// A type entry chosen on the command line.
struct TypeRef {
  std::int64_t id = 0;
  std::string name;
  std::shared_ptr<AsnType> type;  // the plug-in's descriptor
  const TypeDesc* desc = nullptr;  // the host-side description of the entry
};

// A decoded value, with the extent of its encoding.
struct Decoded {
  OwnedValue value;
  std::int64_t position = 0;  // where decoding stopped, in the buffer's unit
  std::size_t usedOctets = 0;
  std::shared_ptr<TraceReaper> reaper;  // when decoded verbosely
  std::string error;  // a failed decode kept by decode(..., keepFailure): its message
};

class Session {
 public:
  // Loads the plug-in (explicit path, or next to the executable) and the
  // project (a metadata file, or the built-in example when metaPath is empty).
  // A file that is not metadata fails with what it looks like.
  void open(const std::string& pluginPath, const std::string& metaPath);

  const Metadata& metadata() const { return meta_; }
  AsnModule& module() const { return *module_; }
  const std::string& projectName() const { return projectName_; }
  // The names of the stored values, where the project has them.
  const ValueNames& valueNames() const { return valueNames_; }

  // A type entry by id or name; Failure (status 2) when there is none.
  TypeRef type(const std::string& idOrName) const;

  // Decodes one value; Failure (status 1) with the library's message, the
  // component path and the offset where decoding failed.
  // With keepFailure, a failed decode returns what it decoded and traced up
  // to the failure (position: where it stopped) with the message in error.
  Decoded decode(const TypeRef& t, const RulesInfo& r, std::span<const std::uint8_t> in, bool verbose,
                 bool keepFailure = false) const;
  // Encodes a value; Failure (status 1) on error. `compact` asks text rules
  // for their form without white space.
  OctetString encode(const TypeRef& t, const RulesInfo& r, const Value& v, bool compact = false) const;
  // An empty output buffer of the rules, for encodeInto.
  std::unique_ptr<Buffer> newBuffer(const RulesInfo& r) const;
  // Encodes a value into a buffer that is cleared first, as a host that
  // encodes many values does with one buffer: its storage is kept. The
  // encoding is the buffer's Array(). Failure (status 1) on error.
  void encodeInto(Buffer& buffer, const TypeRef& t, const RulesInfo& r, const Value& v) const;
  // A stored value of the project.
  OwnedValue storedValue(std::int64_t vid, TypeRef* typeOut) const;
  // The id of a stored value given by id or name; Failure (status 2) when
  // there is none.
  std::int64_t valueId(const std::string& idOrName) const;

 private:
  Plugin plugin_;  // declared first: everything below comes from it
  std::shared_ptr<AsnModule> module_;
  Metadata meta_;
  std::string projectName_;
  ValueNames valueNames_;
};

// Input and output.
OctetString readAll(const std::string& path);  // "" or "-" for standard input
void writeAll(const std::string& path, const OctetString& data);
// Hex text to octets (white space ignored); Failure (status 1) on bad text.
OctetString fromHex(const std::string& text);
std::string toHex(const std::uint8_t* p, std::size_t n, const char* sep = "");
inline std::string toHex(const OctetString& o, const char* sep = "") {
  return toHex(o.data(), o.size(), sep);
}

}  // namespace tessel::tool
