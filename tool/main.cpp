// tessel: look inside ASN.1 encodings, convert them between encoding rules,
// and time them. Loads libtessel.so at run time like any host of the plug-in.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>

#include "tool/compile.hpp"
#include "tool/dump.hpp"
#include "tool/dump_html.hpp"
#include "tool/example_ids.hpp"
#include "tool/metadata.hpp"
#include "tool/octets.hpp"
#include "tool/session.hpp"
#include "tool/structure.hpp"

using namespace tessel;
using namespace tessel::tool;

namespace {

// Implements the command line: main calls run, which parses the arguments against a table of
// commands and passes them to one function per command. The commands that work on encodings open a
// Session on the plug-in and a project, look up a type or stored value, then decode, encode or
// render through it. Problems travel as Failure exceptions that carry the exit status, and main
// turns them into a message and that status. Input passes through a form step (hex, base64 or PEM
// to octets) before decoding, and output passes through the reverse step after encoding.
const char* const kOverview =
    "usage: tessel COMMAND [ARGS]\n"
    "\n"
    "Look inside ASN.1 encodings, convert them between encoding rules, and time them.\n"
    "\n"
    "commands:\n"
    "  compile FILE.asn... -o META [--list]          compile ASN.1 modules to project metadata\n"
    "  info [META] [TYPE]                            list the types and values of a project, or show a type\n"
    "  convert [META] TYPE --from RULES --to RULES   decode a value and encode it again\n"
    "  dump [META] TYPE --rules RULES                annotated dump of an encoding (text, JSON, web page)\n"
    "  value [META] VALUE --to RULES                 encode a stored value of the project (by id or name)\n"
    "  bench [META] TYPE --rules RULES               time encoding and decoding of a value\n"
    "  demo                                          the built-in example in every encoding\n"
    "  help [COMMAND]                                help on a command\n"
    "\n"
    "META is a project metadata file; without it the built-in example project is used\n"
    "(PersonnelRecord and friends: see tessel info). TYPE is a type id or name.\n"
    "RULES: ber, cer, der, uper, aper, oer, xer, jer, avn.\n"
    "Every command takes --plugin PATH (default: libtessel.so next to the program).\n"
    "tessel --version prints the version.\n"
    "Exit status: 0 success, 1 bad input or encoding error, 2 usage error.\n";

// One row drives parsing, help and the argument count. An option missing from valued and flags is
// refused by parse, so a new option has to be entered here before a command can read it. maxArgs
// also decides how Args::meta reads the positional arguments.
struct Command {
  const char* name;
  const char* usage;
  std::set<std::string> valued;  // options that take a value
  std::set<std::string> flags;   // options without a value
  std::size_t minArgs, maxArgs;  // positional arguments
};

// The table is built on the first call and stays in place for the life of the program, which lets
// Args keep a plain pointer to its row.
const std::vector<Command>& commands() {
  static const std::vector<Command> list = {
      {"compile",
       "usage: tessel compile FILE.asn... -o META [--list] [--strict]\n"
       "\n"
       "Reads the ASN.1 modules of the files (imports are resolved among them) and\n"
       "writes their project metadata to META (standard output without -o): a type\n"
       "entry for every type assignment and value set, a value entry for every value\n"
       "assignment. A module with an error writes nothing; the message gives the file,\n"
       "line and column. A module that breaks a rule of ASN.1 where its meaning is\n"
       "still clear compiles with a warning on standard error (file, line, column and\n"
       "the rule).\n"
       "  --list     print the entries made (kind, id, name, module) on standard output\n"
       "  --strict   treat warnings as errors\n",
       {"-o", "--output"}, {"--list", "--strict"}, 1, 100000},
      {"info",
       "usage: tessel info [META] [TYPE]\n"
       "\n"
       "Lists the type entries (id, name, kind, a one-line ASN.1 summary) and the value\n"
       "entries (id, name, type) of a project. With TYPE, shows that type's structure as\n"
       "the metadata holds it: its components or alternatives with their types, tags,\n"
       "OPTIONAL and DEFAULT, and constraints, and the stored values of the type. One\n"
       "argument that names a type of the built-in example and no file is TYPE, any\n"
       "other is META.\n",
       {"--meta"}, {}, 0, 2},
      {"convert",
       "usage: tessel convert [META] TYPE --from RULES --to RULES [-i IN] [-o OUT] [--hex | --base64]\n"
       "                      [--strict] [--compact] [--each]\n"
       "\n"
       "Decodes one value of TYPE from IN (standard input by default) under --from and\n"
       "writes it encoded under --to to OUT (standard output by default).\n"
       "A value written by hand as JSON converts with --from jer, one written in ASN.1\n"
       "value notation (as standards and protocol documents show values) with --from avn,\n"
       "also as a value assignment (johnSmith PersonnelRecord ::= { ... }), whose type\n"
       "must be TYPE or, when TYPE is left out, names it; --to jer and --to avn show any\n"
       "encoding as a readable value. BER, CER and DER are also read from PEM text\n"
       "(-----BEGIN CERTIFICATE----- and base64).\n"
       "  --hex         read and write hex text (white space ignored on input)\n"
       "  --in-hex      read hex text; --out-hex: write hex text\n"
       "  --base64      read and write base64 text\n"
       "  --in-base64   read base64 text; --out-base64: write base64 text\n"
       "  --strict      fail when octets are left over after the value (else a warning)\n"
       "  --compact     JSON without white space (--to jer), value notation on one line (--to avn)\n"
       "  --each        convert every value of IN: binary values one after another, PEM\n"
       "                blocks, or one value a line (hex, base64, JSON, XML, value notation);\n"
       "                they are written alike (text one value a line). A value that fails\n"
       "                is reported with its number and place and the others go on (after\n"
       "                binary values other than BER, CER and DER it cannot); the exit\n"
       "                status is then 1. The count goes to standard error.\n",
       {"--meta", "--from", "--to", "-i", "--input", "-o", "--output"},
       {"--hex", "--in-hex", "--out-hex", "--base64", "--in-base64", "--out-base64", "--strict", "--compact", "--each"},
       0, 2},
      {"dump",
       "usage: tessel dump [META] TYPE --rules RULES [-i IN] [-o OUT] [--hex | --base64] [--json | --html]\n"
       "                   [--strict]\n"
       "\n"
       "Decodes one value of TYPE and shows every field: its name, type, position\n"
       "(bits for PER, octets otherwise), the octets and the decoded value, with\n"
       "lengths, padding, extension bits, choice indices and tags where they occur.\n"
       "  --json     the same as a JSON document\n"
       "  --html     the same as a web page of its own (no network, no other files):\n"
       "             the octets (and bits for PER, text for text rules) beside the\n"
       "             fields, pointing at either showing the other; a failed decode\n"
       "             is written too, with where it stopped, and exits with status 1\n"
       "  --hex      read hex text (also --in-hex)\n"
       "  --base64   read base64 text (also --in-base64)\n"
       "  --strict   fail when octets are left over after the value\n",
       {"--meta", "--rules", "-i", "--input", "-o", "--output"},
       {"--hex", "--in-hex", "--base64", "--in-base64", "--json", "--html", "--strict"}, 1, 2},
      {"value",
       "usage: tessel value [META] VALUE --to RULES [-o OUT] [--hex | --base64] [--compact]\n"
       "\n"
       "Writes the stored value VALUE of the project, given by its id or its name (see:\n"
       "tessel info), encoded under RULES.\n"
       "  --hex      write hex text (also --out-hex)\n"
       "  --base64   write base64 text (also --out-base64)\n"
       "  --compact  JSON without white space (--to jer), value notation on one line (--to avn)\n",
       {"--meta", "--to", "-o", "--output"}, {"--hex", "--out-hex", "--base64", "--out-base64", "--compact"}, 1, 2},
      {"bench",
       "usage: tessel bench [META] TYPE --rules RULES [-i IN] [--hex | --base64] [--time SECONDS]\n"
       "\n"
       "Decodes a value of TYPE from IN, then encodes and decodes it repeatedly for\n"
       "about SECONDS (default 1) and prints the median time per value and the\n"
       "throughput of each direction. The encodings go into one output buffer,\n"
       "cleared each time, as in a host that encodes many values.\n"
       "  --hex      read hex text (also --in-hex)\n"
       "  --base64   read base64 text (also --in-base64)\n",
       {"--meta", "--rules", "-i", "--input", "--time"}, {"--hex", "--in-hex", "--base64", "--in-base64"}, 1, 2},
      {"demo",
       "usage: tessel demo\n"
       "\n"
       "Shows the built-in example record (John P Smith) and an Envelope with an open\n"
       "type encoded under every rule the plug-in supports, checks that each encoding\n"
       "decodes back to the same value, and prints annotated dumps of their unaligned\n"
       "PER encodings.\n",
       {}, {}, 0, 0},
      {"help", "usage: tessel help [COMMAND]\n", {}, {}, 0, 1},
  };
  return list;
}

struct Args {
  const Command* cmd = nullptr;
  std::map<std::string, std::string> opts;
  std::set<std::string> flags;
  std::vector<std::string> positional;
  std::string plugin;

  // Looks up a and then its other spelling b, so with both -o and --output given, -o wins. An
  // empty result means the option was not given, because parse refuses empty values.
  std::string get(const std::string& a, const std::string& b = "") const {
    auto it = opts.find(a);
    if (it != opts.end()) return it->second;
    it = b.empty() ? opts.end() : opts.find(b);
    return it != opts.end() ? it->second : "";
  }
  bool has(const std::string& f) const { return flags.count(f) != 0; }
  std::string require(const std::string& o) const {
    std::string v = get(o);
    if (v.empty()) throw Failure{std::string(cmd->name) + " needs " + o + " (see: tessel " + cmd->name + " --help)", 2};
    return v;
  }
  // META and the main argument: one positional is the main argument.
  std::string meta() const {
    // With maxArgs 2, "dump my.meta Order" has the full count, so its first argument is the
    // project. "dump Order" has one fewer and returns --meta or an empty string, which stands for
    // the built-in project. A command whose maxArgs is not 2 can't rely on this rule.
    std::string m = get("--meta");
    if (positional.size() == cmd->maxArgs && cmd->maxArgs > 0) {
      if (!m.empty()) throw Failure{"the project is given twice (--meta and " + positional[0] + ")", 2};
      return positional[0];
    }
    return m;
  }
  // Needs at least one positional argument. Commands with minArgs 1 get that from parse, while
  // info and convert test for it themselves.
  const std::string& main() const { return positional.back(); }
};

Failure usageFailure(const Command& c, const std::string& what) {
  // The usage texts run over many lines. Cutting at the first line feed leaves the synopsis line
  // for the message.
  const std::string usage = c.usage;
  return Failure{what + " for " + c.name + " (" + usage.substr(0, usage.find('\n')) + ")", 2};
}

// Reads argv[1] as the command, so run has to make sure that it exists. Options may stand before,
// between or after the positional arguments.
Args parse(int argc, char** argv) {
  Args a;
  const std::string name = argv[1];
  for (const Command& c : commands())
    if (name == c.name) a.cmd = &c;
  if (!a.cmd) throw Failure{"unknown command \"" + name + "\" (see: tessel --help)", 2};
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      a.flags.insert("--help");
      continue;
    }
    // A lone "-" is too short to be an option and counts as a positional argument. As the value of
    // an option, as in "-o -", it is taken along with that option below.
    if (arg.size() > 1 && arg[0] == '-') {
      std::string value;
      bool inlineValue = false;
      // Only long options can carry their value after an equals sign. "--from=ber" becomes --from
      // with the value ber, and the split is at the first sign, so the value may contain others.
      // "-o=x" is left whole and refused as unknown.
      if (auto eq = arg.find('='); eq != std::string::npos && arg.rfind("--", 0) == 0) {
        value = arg.substr(eq + 1);
        arg = arg.substr(0, eq);
        inlineValue = true;
      }
      if (arg == "--plugin" || a.cmd->valued.count(arg)) {
        if (!inlineValue) {
          if (i + 1 >= argc) throw Failure{"option " + arg + " needs a value", 2};
          value = argv[++i];
        }
        // This also catches "--meta=", so an empty string from Args::get can stand for an option
        // that is absent. When an option is repeated, the last value replaces the earlier ones.
        if (value.empty()) throw Failure{"option " + arg + " needs a value", 2};
        (arg == "--plugin" ? a.plugin : a.opts[arg]) = value;
      } else if (a.cmd->flags.count(arg) && !inlineValue) {
        a.flags.insert(arg);
      } else {
        throw Failure{"unknown option " + arg + " for " + a.cmd->name + " (see: tessel " + a.cmd->name + " --help)", 2};
      }
      continue;
    }
    a.positional.push_back(arg);
  }
  // Help is returned before the arguments are counted, so "tessel dump --help" works without a
  // TYPE. Unknown options have been refused by then.
  if (a.has("--help")) return a;
  if (a.positional.size() < a.cmd->minArgs || a.positional.size() > a.cmd->maxArgs)
    throw usageFailure(*a.cmd, a.positional.size() < a.cmd->minArgs ? "missing argument" : "too many arguments");
  return a;
}

// How binary octets are read (`in`) or written: --hex and --base64 say it of
// both sides, --in-hex and the like of one. A text encoding (JER, XER, value
// notation) is read and written as the text it is.
Form formOf(const Args& a, const RulesInfo& r, const char* side) {
  // For a text encoding the hex and base64 options have no effect on this side. Converting UPER to
  // JER with --hex reads hex and writes plain JSON.
  if (r.text) return Form::Binary;
  const std::string s = side;
  const bool hex = a.has("--hex") || a.has("--" + s + "-hex"), base64 = a.has("--base64") || a.has("--" + s + "-base64");
  // side is "in" or "out", which makes the word input or output here and the option names --in-hex
  // or --out-hex above.
  if (hex && base64) throw Failure{"the " + s + "put is either hex or base64 text, not both", 2};
  return hex ? Form::Hex : base64 ? Form::Base64 : Form::Binary;
}

bool berFamily(const RulesInfo& r) { return r.code == BER || r.code == CER || r.code == DER; }

OctetString fromForm(const OctetString& in, Form f) {
  if (f == Form::Hex) return fromHex(std::string(in.begin(), in.end()));
  if (f == Form::Base64) return fromBase64(std::string_view(reinterpret_cast<const char*>(in.data()), in.size()));
  return in;
}

// The octets of one value of the rules: hex or base64 text decoded, the
// first PEM block of BER family input (the others are left over).
OctetString readInput(const Args& a, const RulesInfo& r, const OctetString& raw) {
  // PEM is looked for in base64 input as well as binary input, and its blocks come back already
  // decoded. Hex input skips the search. Without PEM the whole input goes through fromForm.
  const Form f = formOf(a, r, "in");
  if (berFamily(r) && f != Form::Hex)
    if (auto pem = readPem(raw)) {
      // Three blocks give more = 2: the first is used and two are reported. The hint at --each
      // appears only for commands that have that flag.
      if (const std::size_t more = pem->size() - 1) {
        const std::string msg = std::to_string(more) + " more PEM block" + (more == 1 ? "" : "s") +
                                " after the first left over" + (a.cmd->flags.count("--each") ? " (see --each)" : "");
        if (a.has("--strict")) throw Failure{msg, 1};
        std::cerr << "tessel: warning: " << msg << "\n";
      }
      return std::move(pem->front().octets);
    }
  return fromForm(raw, f);
}

// One value's encoding as it is written: hex or base64 text on a line, text
// rules with their last line ended.
OctetString written(OctetString out, const RulesInfo& r, Form f) {
  if (f == Form::Binary) {
    // A text ends its last line (readers of the text skip the line feed).
    if (r.text) out.push_back('\n');
    return out;
  }
  // The line feed ends the text, so with --each the values come out one to a line, the layout that
  // convertEach reads back for hex and base64.
  const std::string h = (f == Form::Hex ? toHex(out) : toBase64(out)) + "\n";
  return OctetString(h.begin(), h.end());
}

void writeOutput(const Args& a, const RulesInfo& r, OctetString out) {
  writeAll(a.get("-o", "--output"), written(std::move(out), r, formOf(a, r, "out")));
}

// Octets after the value: a warning, or a failure under --strict. Text
// encodings may end with white space.
void checkLeftover(const Args& a, const RulesInfo& r, std::span<const std::uint8_t> in, const Decoded& d,
                   const std::string* where = nullptr) {
  std::size_t end = in.size();
  if (r.text)
    while (end > d.usedOctets && std::strchr(" \t\r\n", in[end - 1])) --end;
  if (end <= d.usedOctets) return;
  // The count runs to the real end of the input, white space included. With 10 octets used of a
  // 12-octet text that ends in "x" and a line feed, the x stops the trimming and 2 octets are
  // reported, from octet 10.
  const std::size_t extra = in.size() - d.usedOctets;
  const std::string msg = std::to_string(extra) + (extra == 1 ? " octet" : " octets") +
                          " left over after the value (from octet " + std::to_string(d.usedOctets) + ")";
  if (a.has("--strict")) throw Failure{msg, 1};
  std::cerr << "tessel: warning: " << (where ? *where + ": " : "") << msg << "\n";
}

// A stored value's id with its name, where the project has one, in a column
// as wide as the longest name.
std::string valueLabel(const Session& s, std::int64_t vid) {
  std::size_t width = 0;
  for (const auto& [id, name] : s.valueNames()) width = std::max(width, name.size());
  auto it = s.valueNames().find(vid);
  std::string name = it == s.valueNames().end() ? "" : it->second;
  // A value without a name gets blanks here, so the columns after it stay aligned. In a project
  // with no names at all, width is 0 and the label is the bare id.
  name.resize(std::max(width, name.size()), ' ');
  return std::to_string(vid) + (width ? "  " + name : "");
}

int cmdInfo(const Args& a) {
  // One argument: a type of the built-in example when it names one and is
  // no file, else the project.
  std::string meta = a.meta(), type;
  // With two arguments, or with one beside --meta, the project is settled and the last argument is
  // the type. Two arguments together with --meta have already been refused by a.meta() above.
  if (a.positional.size() == 2 || (a.positional.size() == 1 && !a.get("--meta").empty())) {
    type = a.main();
  } else if (a.positional.size() == 1) {
    // This session serves only to test whether the argument names a built-in type, which
    // Session::type answers by throwing or not. A regular file of the same name takes precedence:
    // with a file called Order in the current directory, "info Order" opens that file as the
    // project.
    Session builtIn;
    builtIn.open(a.plugin, "");
    const std::string& arg = a.main();
    bool isType = true;
    try {
      (void)builtIn.type(arg);
    } catch (const Failure&) {
      isType = false;
    }
    (isType && !std::filesystem::is_regular_file(arg) ? type : meta) = arg;
  }
  Session s;
  s.open(a.plugin, meta);
  const Metadata& m = s.metadata();
  if (!type.empty()) {
    const TypeRef t = s.type(type);
    std::cout << structureOf(m, *m.findType(t.id));
    std::string values;
    for (const MetaValueEntry& v : m.values)
      if (v.tid == t.id) {
        std::string label = valueLabel(s, v.vid);
        // Cuts off the padding that valueLabel adds to line up columns, since nothing follows the
        // name here. The label starts with the id, so a character other than a blank is always
        // found.
        values += "  " + label.erase(label.find_last_not_of(' ') + 1) + "\n";
      }
    if (!values.empty()) std::cout << "\nValues of the type:\n" << values;
    return 0;
  }
  std::cout << "Project: " << s.projectName() << " (" << m.types.size() << " types, " << m.values.size()
            << " values)\n\nTypes:\n";
  // 4 is the least width of the name column. The row head is limited to the size of buf and a
  // longer one is cut there, while the description is streamed separately and has no such limit.
  std::size_t width = 4;
  for (const MetaTypeEntry& e : m.types) width = std::max(width, e.name.size());
  for (const MetaTypeEntry& e : m.types) {
    char buf[256];
    std::snprintf(buf, sizeof buf, "  %4lld  %-*s  %-17s ", static_cast<long long>(e.id), static_cast<int>(width),
                  e.name.c_str(), kindOf(m, *e.type).c_str());
    std::cout << buf << describe(*e.type) << "\n";
  }
  if (!m.values.empty()) {
    std::cout << "\nValues:\n";
    for (const MetaValueEntry& v : m.values) {
      // A value entry may refer to a type id that the project does not hold. It is still listed,
      // with "?" for the name and the id in brackets.
      const MetaTypeEntry* t = m.findType(v.tid);
      std::cout << "  " << valueLabel(s, v.vid) << "  of type " << (t ? t->name : "?") << " (" << v.tid << "), "
                << v.octets.size() << " octets in unaligned PER\n";
    }
  }
  return 0;
}

// Value notation may be a whole value assignment; its type must be the one
// converted to.
void checkAssigned(const TypeRef& t, const std::optional<Assignment>& assigned) {
  if (assigned && !namesType(assigned->type, t.name))
    throw Failure{"the value " + assigned->value + " is of type " + assigned->type + ", not " + t.name, 1};
}

// Where converted values go, one after another.
class Sink {
 public:
  // Opening the file empties it, even if no value converts afterwards. The input has been read
  // completely before a Sink is made, so reading and writing the same path works.
  explicit Sink(const std::string& path) : toStdout_(path.empty() || path == "-"), path_(path) {
    if (!toStdout_) file_.open(path, std::ios::binary | std::ios::trunc);
    if (!toStdout_ && !file_) throw Failure{"cannot write " + path + ": " + std::strerror(errno), 1};
  }
  void write(const OctetString& o) {
    std::ostream& out = toStdout_ ? std::cout : file_;
    out.write(reinterpret_cast<const char*>(o.data()), static_cast<std::streamsize>(o.size()));
    if (!out) throw Failure{"cannot write " + (toStdout_ ? std::string("standard output") : path_), 1};
  }
  // Written data may sit in a buffer, so a full disk can show up only at this flush. Call it
  // before reporting success.
  void close() {
    std::ostream& out = toStdout_ ? std::cout : file_;
    out.flush();
    if (!toStdout_) file_.close();
    if (!out) throw Failure{"cannot write " + (toStdout_ ? std::string("standard output") : path_), 1};
  }

 private:
  bool toStdout_;
  std::string path_;
  std::ofstream file_;
};

// A line on standard error that counts the values of a long input (from the
// thousandth value on, ten times a second), where standard error is a
// terminal; cleared before any other message.
class Progress {
 public:
  explicit Progress(std::size_t total) : tty_(::isatty(STDERR_FILENO) == 1), total_(total) {}
  // Clears the line also when an exception ends the run, so main's message starts on an empty
  // line.
  ~Progress() { clear(); }
  void update(std::size_t values, std::size_t offset) {
    if (!tty_ || values < 1000) return;
    const auto now = clock::now();
    if (shown_ && now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    // An offset of 0 means that the position is not known, as for PEM blocks, and prints the count
    // alone. A nonzero offset lies inside the input, so total_ cannot be 0 in the division. Offset
    // 512 of 2048 gives 25%.
    if (offset)
      std::fprintf(stderr, "\r\033[Ktessel: %zu values, %zu%% of the input", values, offset * 100 / total_);
    else
      std::fprintf(stderr, "\r\033[Ktessel: %zu values", values);
    std::fflush(stderr);
    shown_ = true;
  }
  void clear() {
    if (shown_) std::fputs("\r\033[K", stderr);
    shown_ = false;
  }

 private:
  using clock = std::chrono::steady_clock;
  bool tty_, shown_ = false;
  std::size_t total_;
  clock::time_point last_{};
};

// convert --each: every value of the input, each written as it is converted.
int convertEach(const Args& a, const RulesInfo& from, const RulesInfo& to, const OctetString& raw) {
  // parse and cmdConvert let the type be left out for value notation, but here one type has to
  // serve the whole input, so it must be given.
  if (a.positional.empty()) throw usageFailure(*a.cmd, "missing argument");
  Session s;
  s.open(a.plugin, a.meta());
  const TypeRef t = s.type(a.main());
  // Types, forms and the output path are settled before the first value is read, so a mistake in
  // them stops the run at once instead of failing once per value.
  const Form in = formOf(a, from, "in"), out = formOf(a, to, "out");
  Sink sink(a.get("-o", "--output"));
  Progress progress(raw.size());
  std::size_t number = 0, failed = 0;
  auto report = [&](const std::string& where, const std::string& message) {
    progress.clear();
    std::cerr << "tessel: value " << number << " (" << where << "): " << message << "\n";
  };
  // One value; false when it failed. Output that cannot be written ends the run.
  auto convert = [&](std::span<const std::uint8_t> octets, const std::string& where, bool whole, std::size_t* used) {
    OctetString encoded;
    try {
      OctetString text;
      std::optional<Assignment> assigned;
      if (from.code == AVN) {
        // The input may not be changed, so takeAssignment gets a copy. octets is then pointed at
        // that copy, and text is declared outside this block so that it lives until the value has
        // been encoded.
        text.assign(octets.begin(), octets.end());
        assigned = takeAssignment(text);
        octets = text;
      }
      checkAssigned(t, assigned);
      Decoded d = s.decode(t, from, octets, false);
      // whole is false for binary values that follow one another, where the octets after this
      // value belong to the next. Under --strict, leftover octets throw with status 1 and so count
      // as a failure of this value alone.
      if (whole) checkLeftover(a, from, octets, d, &where);
      // Set before encoding, but the caller uses it only when the whole conversion succeeds.
      if (used) *used = d.usedOctets;
      // Text output is forced into its compact form whatever the options say, because each value
      // has to fit on one line to be told from the next.
      encoded = written(s.encode(t, to, d.value.value, a.has("--compact") || to.text), to, out);
    } catch (const Failure& f) {
      // Status 1 marks a bad value, which is reported and passed over. Other failures, such as
      // usage errors, would recur for each value and end the run.
      if (f.status != 1) throw;
      report(where, f.message);
      ++failed;
      return false;
    }
    // This stands outside the try block on purpose: a write error also has status 1, and inside it
    // would be taken for a bad value.
    sink.write(encoded);
    return true;
  };

  std::optional<std::vector<PemBlock>> pem;
  if (berFamily(from) && in != Form::Hex) pem = readPem(raw);
  if (pem) {
    for (PemBlock& b : *pem) {
      ++number;
      convert(b.octets, "PEM block of line " + std::to_string(b.line), true, nullptr);
      progress.update(number, 0);
    }
  } else if (from.text || in != Form::Binary) {
    for (Piece& p : splitLines(raw)) {
      ++number;
      OctetString octets;
      // A line that is not proper hex or base64 fails before convert is reached, so it is reported
      // and counted here.
      try {
        octets = fromForm(p.octets, in);
      } catch (const Failure& f) {
        report(p.where, f.message);
        ++failed;
        continue;
      }
      convert(octets, p.where, true, nullptr);
      progress.update(number, p.end);
    }
  } else {
    // Binary values one after another: each starts where the one before it
    // ended; after one that fails, a BER value's own length tells where.
    for (std::size_t at = 0; at < raw.size();) {
      ++number;
      const std::span<const std::uint8_t> rest(raw.data() + at, raw.size() - at);
      std::size_t used = 0;
      const bool converted = convert(rest, "octet " + std::to_string(at), false, &used);
      // next stays empty when the start of the following value can't be told. Two values of 5 and
      // 7 octets move at from 0 to 5 and then to 12. If the first fails in BER, berExtent may
      // still supply the 5. Under PER or OER nothing can, and the loop ends.
      std::optional<std::size_t> next;
      if (converted && used > 0) next = used;
      else if (!converted && berFamily(from)) next = berExtent(rest);
      if (!next) {
        // A type can encode to nothing, as NULL does in OER. Without this stop the loop would
        // convert the same position forever. The value has been written by now, but counting it as
        // failed makes the exit status 1.
        if (converted) ++failed;  // a value of no octets: the next one would start where it did
        progress.clear();
        std::cerr << "tessel: the end of value " << number << " is not known: the " << rest.size()
                  << " octets from octet " << at << " are not converted\n";
        break;
      }
      at += *next;
      progress.update(number, at);
    }
  }
  // Output errors surface here, before the count below claims that the values were converted.
  sink.close();
  progress.clear();
  if (failed)
    std::cerr << "tessel: " << number - failed << " of " << number << " values converted, " << failed << " failed\n";
  else
    std::cerr << "tessel: " << number << (number == 1 ? " value" : " values") << " converted\n";
  return failed ? 1 : 0;
}

// META and TYPE of a convert: TYPE may be left out when value notation
// names its type; one argument is then the project when it is a file that
// the type does not name.
std::pair<std::string, std::string> convertTarget(const Args& a, const std::optional<Assignment>& assigned) {
  // For an assignment "x Order ::= ...", no argument takes Order from the text. A single argument
  // my.meta that is a file and does not match Order becomes the project. The argument Order
  // matches the assigned type, so it is the type even if a file has that name.
  const auto& p = a.positional;
  if (p.empty()) {
    if (!assigned) throw Failure{"convert needs TYPE, or value notation that names it (name Type ::= value)", 2};
    return {a.get("--meta"), assigned->type};
  }
  if (p.size() == 1 && assigned && a.get("--meta").empty() && !namesType(assigned->type, p[0]) &&
      std::filesystem::is_regular_file(p[0]))
    return {p[0], assigned->type};
  return {a.meta(), a.main()};
}

// The input of one value of t: value notation may be its assignment.
OctetString readValue(const Args& a, const RulesInfo& r, const TypeRef& t) {
  OctetString in = readInput(a, r, readAll(a.get("-i", "--input")));
  if (r.code == AVN) checkAssigned(t, takeAssignment(in));
  return in;
}

int cmdConvert(const Args& a) {
  // Value notation can name its own type, so only there may the arguments be empty. The table has
  // minArgs 0 for this reason, and the test that parse would make is made here.
  if (a.positional.empty() && a.get("--from") != "avn") throw usageFailure(*a.cmd, "missing argument");
  const RulesInfo& from = rulesByName(a.require("--from"));
  const RulesInfo& to = rulesByName(a.require("--to"));
  const OctetString raw = readAll(a.get("-i", "--input"));
  if (a.has("--each")) return convertEach(a, from, to, raw);
  // The input is read and its assignment taken off before the session opens, because the project
  // and type may depend on what the assignment says. The other commands open the session first.
  OctetString in = readInput(a, from, raw);
  const std::optional<Assignment> assigned = from.code == AVN ? takeAssignment(in) : std::nullopt;
  const auto [meta, type] = convertTarget(a, assigned);
  Session s;
  s.open(a.plugin, meta);
  TypeRef t = s.type(type);
  checkAssigned(t, assigned);
  Decoded d = s.decode(t, from, in, false);
  checkLeftover(a, from, in, d);
  writeOutput(a, to, s.encode(t, to, d.value.value, a.has("--compact")));
  return 0;
}

int cmdDump(const Args& a) {
  const RulesInfo& r = rulesByName(a.require("--rules"));
  Session s;
  s.open(a.plugin, a.meta());
  TypeRef t = s.type(a.main());
  const OctetString in = readValue(a, r, t);
  if (a.has("--json") && a.has("--html")) throw Failure{"dump takes one of --json and --html", 2};
  const bool html = a.has("--html");
  // Only --html passes true last. That lets a failed decode come back with its message in d.error
  // and the fields read so far, which the page then shows.
  Decoded d = s.decode(t, r, in, true, html);
  std::vector<const BitField*> unfinished;
  // A failed decode has no end of value to compare with, so leftover octets are checked only after
  // success. After a failure the fields still open are closed at the position where decoding
  // stopped, and the page is told which they were.
  if (d.error.empty()) checkLeftover(a, r, in, d);
  else if (d.reaper) unfinished = closeUnfinished(*d.reaper, d.position);
  std::ostringstream out;
  if (html)
    renderDumpHtml(out, s.metadata(), t, r, in, d, unfinished);
  else if (a.has("--json"))
    renderDumpJson(out, s.metadata(), t, r, in, d);
  else
    renderDump(out, s.metadata(), t, r, in, d);
  const std::string text = out.str();
  // The document is written before the error is thrown, so a failed decode leaves its page behind
  // and still exits with status 1.
  writeAll(a.get("-o", "--output"), OctetString(text.begin(), text.end()));
  if (!d.error.empty()) throw Failure{d.error, 1};
  return 0;
}

int cmdValue(const Args& a) {
  const RulesInfo& to = rulesByName(a.require("--to"));
  Session s;
  s.open(a.plugin, a.meta());
  TypeRef t;
  // The value determines its type here: storedValue fills in t, which encode then needs.
  OwnedValue v = s.storedValue(s.valueId(a.main()), &t);
  writeOutput(a, to, s.encode(t, to, v.value, a.has("--compact")));
  return 0;
}

// Takes a copy because it sorts, and needs at least one element. {3, 1, 2} gives 2, and {4, 1, 3,
// 2} gives the mean of the middle two, 2.5.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

std::string human(double perSecond, const char* unit) {
  char buf[64];
  // The prefixes are decimal: 2500000 with the unit "B" prints as "2.50 MB/s", and 999 stays
  // without a prefix.
  if (perSecond >= 1e6)
    std::snprintf(buf, sizeof buf, "%.2f M%s/s", perSecond / 1e6, unit);
  else if (perSecond >= 1e3)
    std::snprintf(buf, sizeof buf, "%.2f k%s/s", perSecond / 1e3, unit);
  else
    std::snprintf(buf, sizeof buf, "%.2f %s/s", perSecond, unit);
  return buf;
}

int cmdBench(const Args& a) {
  const RulesInfo& r = rulesByName(a.require("--rules"));
  double seconds = 1;
  if (const std::string time = a.get("--time"); !time.empty()) {
    char* end = nullptr;
    seconds = std::strtod(time.c_str(), &end);
    // A character left after the number, as in "2s", is refused. The range is written as a negated
    // test so that "nan", which strtod accepts, fails it too.
    if (*end || !(seconds > 0 && seconds <= 3600)) throw Failure{"--time needs a number of seconds (0 < s <= 3600)", 2};
  }
  Session s;
  s.open(a.plugin, a.meta());
  TypeRef t = s.type(a.main());
  const OctetString in = readValue(a, r, t);
  Decoded d = s.decode(t, r, in, false);
  checkLeftover(a, r, in, d);
  const Value& value = d.value.value;
  // Decoding is timed on this fresh encoding and not on the input, whose octets may differ, for
  // instance in BER lengths or JSON white space. The size printed and the throughput refer to it
  // as well.
  const OctetString encoded = s.encode(t, r, value);

  using clock = std::chrono::steady_clock;
  auto measure = [&](const std::function<void()>& once, const char* what) {
    auto run = [&](long n) {
      const auto t0 = clock::now();
      for (long i = 0; i < n; ++i) once();
      return std::chrono::duration<double>(clock::now() - t0).count();
    };
    // Doubles the batch until it takes at least 10 ms, so that the clock's resolution and the cost
    // of reading it hardly count. At 1 us per value, 8192 values take about 8.2 ms and 16384 about
    // 16.4 ms, so n ends at 16384.
    long n = 1;
    double batch = run(n);
    while (batch < 0.01 && n < (1L << 30)) {
      n *= 2;
      batch = run(n);
    }
    std::vector<double> perValue{batch / static_cast<double>(n)};
    // Encoding and decoding each get half the time. The last batch of the search is the first
    // sample. With the default of 1 second and batches of 16.4 ms, 31 samples fill the 0.5
    // seconds. Slow values still get 3 samples, even past the budget, and fast ones stop at 101.
    const double budget = seconds / 2;
    double spent = batch;
    while ((spent < budget || perValue.size() < 3) && perValue.size() < 101) {
      const double b = run(n);
      spent += b;
      perValue.push_back(b / static_cast<double>(n));
    }
    // The median keeps a few samples disturbed by other processes from shifting the result. It is
    // in seconds per value, so its inverse is the rate.
    const double m = median(perValue);
    char buf[160];
    std::snprintf(buf, sizeof buf, "%s: %10.3f us per value  %16s  %14s   (median of %zu runs of %ld)\n", what,
                  m * 1e6, human(1 / m, "values").c_str(),
                  human(static_cast<double>(encoded.size()) / m, "B").c_str(), perValue.size(), n);
    std::cout << buf;
  };

  std::cout << t.name << " in " << r.title << ": " << encoded.size() << " octets per value\n";
  // One output buffer serves every encoding, as in a host that encodes many
  // values; each decoding makes its value and its input buffer anew.
  const std::unique_ptr<Buffer> out = s.newBuffer(r);
  measure([&] { s.encodeInto(*out, t, r, value); }, "encode");
  measure([&] { (void)s.decode(t, r, encoded, false); }, "decode");
  return 0;
}

void printEncoding(const RulesInfo& r, const OctetString& e) {
  if (r.text) {
    std::string text(e.begin(), e.end());
    std::string line;
    for (char c : text) {
      if (c == '\n') {
        std::cout << "    " << line << "\n";
        line.clear();
      } else {
        line += c;
      }
    }
    // Prints a last line that has no line feed at its end.
    if (!line.empty()) std::cout << "    " << line << "\n";
    return;
  }
  // Prints 24 octets to a line: 50 octets make lines of 24, 24 and 2.
  for (std::size_t i = 0; i < e.size(); i += 24)
    std::cout << "    " << toHex(e.data() + i, std::min<std::size_t>(24, e.size() - i), " ") << "\n";
}

// Shows a stored value encoded under every rule the plug-in supports,
// checking that each encoding decodes back to the same value; returns the
// number of failures and the unaligned-PER encoding.
int showEverywhere(const Session& s, const TypeRef& t, const Value& v, OctetString& uper) {
  int failures = 0;
  for (const RulesInfo& r : allRules()) {
    OctetString e;
    try {
      e = s.encode(t, r, v);
    } catch (const Failure& f) {
      // A rule that cannot encode the value is shown as not available and is not counted as a
      // failure. Only an encoding that was made and does not decode to the same value counts.
      std::cout << r.title << ": not available (" << f.message << ")\n\n";
      continue;
    }
    std::string check;
    try {
      Decoded back = s.decode(t, r, e, false);
      check = back.value.value == v ? "decodes back to the same value" : "DECODES TO ANOTHER VALUE";
      if (!(back.value.value == v)) ++failures;
    } catch (const Failure& f) {
      check = "DOES NOT DECODE: " + f.message;
      ++failures;
    }
    std::cout << r.title << " (" << r.name << "), " << e.size() << " octets, " << check << ":\n";
    printEncoding(r, e);
    std::cout << "\n";
    // When unaligned PER is not available, uper stays as the caller passed it, which is empty, and
    // dumpUper then prints nothing.
    if (r.code == UPER) uper = e;
  }
  return failures;
}

void dumpUper(const Session& s, const TypeRef& t, const OctetString& uper) {
  if (uper.empty()) return;
  const RulesInfo& r = rulesByName("uper");
  std::cout << "Annotated dump of the unaligned PER encoding (tessel dump " << t.name << " --rules uper):\n\n";
  Decoded d = s.decode(t, r, uper, true);
  renderDump(std::cout, s.metadata(), t, r, uper, d);
}

int cmdDemo(const Args& a) {
  Session s;
  // The demo is tied to the built-in project because the value ids below are those of
  // example_ids.hpp and mean nothing in another project.
  s.open(a.plugin, "");
  TypeRef t;
  OwnedValue v = s.storedValue(example::JohnSmith, &t);
  std::cout << "The personnel record of John P Smith (value " << example::JohnSmith << " of the built-in\n"
            << "example project, type " << t.name << ") in every encoding:\n\n";
  OctetString uper;
  int failures = showEverywhere(s, t, v.value, uper);
  dumpUper(s, t, uper);

  TypeRef et;
  OwnedValue envelope = s.storedValue(example::OrderEnvelope, &et);
  std::cout << "\nAn " << et.name << " (value " << example::OrderEnvelope << ") whose open type payload carries an\n"
            << "Order, chosen by its kind, and whose sender holds the encoding of a Name:\n\n";
  OctetString envelopeUper;
  // The second value is shown even when the first one failed, and the two counts are added for the
  // exit status.
  failures += showEverywhere(s, et, envelope.value, envelopeUper);
  dumpUper(s, et, envelopeUper);
  return failures ? 1 : 0;
}

int run(int argc, char** argv) {
  if (argc < 2) {
    // Without arguments the overview is an error message, on standard error with status 2. When
    // asked for with --help it is regular output with status 0.
    std::cerr << kOverview;
    return 2;
  }
  const std::string first = argv[1];
  if (first == "--help" || first == "-h") {
    std::cout << kOverview;
    return 0;
  }
  // Handled before parse, which would take it for the name of a command.
  if (first == "--version") {
    std::cout << "tessel " << TESSEL_VERSION << "\n";
    return 0;
  }
  Args a = parse(argc, argv);
  if (a.has("--help")) {
    std::cout << a.cmd->usage;
    return 0;
  }
  const std::string name = a.cmd->name;
  if (name == "help") {
    if (a.positional.empty()) {
      std::cout << kOverview;
      return 0;
    }
    for (const Command& c : commands())
      if (a.positional[0] == c.name) {
        std::cout << c.usage;
        return 0;
      }
    throw Failure{"unknown command \"" + a.positional[0] + "\" (see: tessel --help)", 2};
  }
  if (name == "compile")
    return compileModules(a.positional, a.get("-o", "--output"), a.has("--list"), a.has("--strict"));
  if (name == "info") return cmdInfo(a);
  if (name == "convert") return cmdConvert(a);
  if (name == "dump") return cmdDump(a);
  if (name == "value") return cmdValue(a);
  if (name == "bench") return cmdBench(a);
  // What is left is demo. A command added to the table without a line above would run the demo
  // instead.
  return cmdDemo(a);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const Failure& f) {
    // Pushes out what was printed so far, so that the message comes after it when both streams go
    // to the same place.
    std::cout.flush();
    std::cerr << "tessel: " << f.message << "\n";
    return f.status;
  } catch (const std::bad_alloc&) {
    // This handler has to come before the one for std::exception, from which bad_alloc derives.
    // Its fixed text needs no string to be built when memory is short.
    std::cerr << "tessel: out of memory\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "tessel: " << e.what() << "\n";
    return 1;
  }
}
