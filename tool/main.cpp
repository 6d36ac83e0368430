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

#include "tool/compile.hpp"
#include "tool/dump.hpp"
#include "tool/dump_html.hpp"
#include "tool/example_ids.hpp"
#include "tool/metadata.hpp"
#include "tool/session.hpp"

using namespace tessel;
using namespace tessel::tool;

namespace {

const char* const kOverview =
    "usage: tessel COMMAND [ARGS]\n"
    "\n"
    "Look inside ASN.1 encodings, convert them between encoding rules, and time them.\n"
    "\n"
    "commands:\n"
    "  compile FILE.asn... -o META [--list]          compile ASN.1 modules to project metadata\n"
    "  info [META]                                   list the types and values of a project\n"
    "  convert [META] TYPE --from RULES --to RULES   decode a value and encode it again\n"
    "  dump [META] TYPE --rules RULES                annotated dump of an encoding (text, JSON, web page)\n"
    "  value [META] ID --to RULES                    encode a stored value of the project\n"
    "  bench [META] TYPE --rules RULES               time encoding and decoding of a value\n"
    "  demo                                          the built-in example in every encoding\n"
    "  help [COMMAND]                                help on a command\n"
    "\n"
    "META is a project metadata file; without it the built-in example project is used\n"
    "(PersonnelRecord and friends: see tessel info). TYPE is a type id or name.\n"
    "RULES: ber, cer, der, uper, aper, oer, xer, jer, avn.\n"
    "Every command takes --plugin PATH (default: libtessel.so next to the program).\n"
    "Exit status: 0 success, 1 bad input or encoding error, 2 usage error.\n";

struct Command {
  const char* name;
  const char* usage;
  std::set<std::string> valued;  // options that take a value
  std::set<std::string> flags;   // options without a value
  std::size_t minArgs, maxArgs;  // positional arguments
};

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
       "  --list     print the entries made (kind, id, name, module) on standard error\n"
       "  --strict   treat warnings as errors\n",
       {"-o", "--output"}, {"--list", "--strict"}, 1, 100000},
      {"info",
       "usage: tessel info [META]\n"
       "\n"
       "Lists the type entries (id, name, kind, a one-line ASN.1 summary) and the value\n"
       "entries of a project.\n",
       {"--meta"}, {}, 0, 1},
      {"convert",
       "usage: tessel convert [META] TYPE --from RULES --to RULES [-i IN] [-o OUT] [--hex] [--strict]\n"
       "                      [--compact]\n"
       "\n"
       "Decodes one value of TYPE from IN (standard input by default) under --from and\n"
       "writes it encoded under --to to OUT (standard output by default).\n"
       "A value written by hand as JSON converts with --from jer, one written in ASN.1\n"
       "value notation (as standards and protocol documents show values) with --from avn;\n"
       "--to jer and --to avn show any encoding as a readable value.\n"
       "  --hex      read and write hex text (white space ignored on input)\n"
       "  --strict   fail when octets are left over after the value (else a warning)\n"
       "  --compact  JSON without white space (--to jer), value notation on one line (--to avn)\n",
       {"--meta", "--from", "--to", "-i", "--input", "-o", "--output"}, {"--hex", "--strict", "--compact"}, 1, 2},
      {"dump",
       "usage: tessel dump [META] TYPE --rules RULES [-i IN] [-o OUT] [--hex] [--json | --html] [--strict]\n"
       "\n"
       "Decodes one value of TYPE and shows every field: its name, type, position\n"
       "(bits for PER, octets otherwise), the octets and the decoded value, with\n"
       "lengths, padding, extension bits, choice indices and tags where they occur.\n"
       "  --json     the same as a JSON document\n"
       "  --html     the same as a web page of its own (no network, no other files):\n"
       "             the octets (and bits for PER, text for text rules) beside the\n"
       "             fields, pointing at either showing the other; a failed decode\n"
       "             is written too, with where it stopped, and exits with status 1\n"
       "  --hex      read hex text\n"
       "  --strict   fail when octets are left over after the value\n",
       {"--meta", "--rules", "-i", "--input", "-o", "--output"}, {"--hex", "--json", "--html", "--strict"}, 1, 2},
      {"value",
       "usage: tessel value [META] ID --to RULES [-o OUT] [--hex] [--compact]\n"
       "\n"
       "Writes the stored value ID of the project encoded under RULES.\n"
       "  --compact  JSON without white space (--to jer), value notation on one line (--to avn)\n",
       {"--meta", "--to", "-o", "--output"}, {"--hex", "--compact"}, 1, 2},
      {"bench",
       "usage: tessel bench [META] TYPE --rules RULES [-i IN] [--hex] [--time SECONDS]\n"
       "\n"
       "Decodes a value of TYPE from IN, then encodes and decodes it repeatedly for\n"
       "about SECONDS (default 1) and prints the median time per value and the\n"
       "throughput of each direction. The encodings go into one output buffer,\n"
       "cleared each time, as in a host that encodes many values.\n",
       {"--meta", "--rules", "-i", "--input", "--time"}, {"--hex"}, 1, 2},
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
    std::string m = get("--meta");
    if (positional.size() == cmd->maxArgs && cmd->maxArgs > 0) {
      if (!m.empty()) throw Failure{"the project is given twice (--meta and " + positional[0] + ")", 2};
      return positional[0];
    }
    return m;
  }
  const std::string& main() const { return positional.back(); }
};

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
    if (arg.size() > 1 && arg[0] == '-') {
      std::string value;
      bool inlineValue = false;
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
  if (a.has("--help")) return a;
  if (a.positional.size() < a.cmd->minArgs || a.positional.size() > a.cmd->maxArgs) {
    std::string what = a.positional.size() < a.cmd->minArgs ? "missing argument" : "too many arguments";
    const std::string usage = a.cmd->usage;
    throw Failure{what + " for " + a.cmd->name + " (" + usage.substr(0, usage.find('\n')) + ")", 2};
  }
  return a;
}

// --hex concerns binary encodings: a text encoding (JER, XER, value
// notation) is read and written as the text it is.
OctetString readInput(const Args& a, const RulesInfo& r) {
  OctetString in = readAll(a.get("-i", "--input"));
  if (a.has("--hex") && !r.text) in = fromHex(std::string(in.begin(), in.end()));
  return in;
}

void writeOutput(const Args& a, const RulesInfo& r, OctetString out) {
  if (a.has("--hex") && !r.text) {
    std::string h = toHex(out) + "\n";
    writeAll(a.get("-o", "--output"), OctetString(h.begin(), h.end()));
  } else {
    // A text ends its last line (readers of the text skip the line feed).
    if (r.text) out.push_back('\n');
    writeAll(a.get("-o", "--output"), out);
  }
}

// Octets after the value: a warning, or a failure under --strict. Text
// encodings may end with white space.
void checkLeftover(const Args& a, const RulesInfo& r, const OctetString& in, const Decoded& d) {
  std::size_t end = in.size();
  if (r.text)
    while (end > d.usedOctets && std::strchr(" \t\r\n", in[end - 1])) --end;
  if (end <= d.usedOctets) return;
  const std::size_t extra = in.size() - d.usedOctets;
  const std::string msg = std::to_string(extra) + (extra == 1 ? " octet" : " octets") +
                          " left over after the value (from octet " + std::to_string(d.usedOctets) + ")";
  if (a.has("--strict")) throw Failure{msg, 1};
  std::cerr << "tessel: warning: " << msg << "\n";
}

int cmdInfo(const Args& a) {
  Session s;
  s.open(a.plugin, a.meta());
  const Metadata& m = s.metadata();
  std::cout << "Project: " << s.projectName() << " (" << m.types.size() << " types, " << m.values.size()
            << " values)\n\nTypes:\n";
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
      const MetaTypeEntry* t = m.findType(v.tid);
      std::cout << "  " << v.vid << "  of type " << (t ? t->name : "?") << " (" << v.tid << "), "
                << v.octets.size() << " octets in unaligned PER\n";
    }
  }
  return 0;
}

int cmdConvert(const Args& a) {
  const RulesInfo& from = rulesByName(a.require("--from"));
  const RulesInfo& to = rulesByName(a.require("--to"));
  Session s;
  s.open(a.plugin, a.meta());
  TypeRef t = s.type(a.main());
  const OctetString in = readInput(a, from);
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
  const OctetString in = readInput(a, r);
  if (a.has("--json") && a.has("--html")) throw Failure{"dump takes one of --json and --html", 2};
  const bool html = a.has("--html");
  Decoded d = s.decode(t, r, in, true, html);
  std::vector<const BitField*> unfinished;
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
  writeAll(a.get("-o", "--output"), OctetString(text.begin(), text.end()));
  if (!d.error.empty()) throw Failure{d.error, 1};
  return 0;
}

std::int64_t parseId(const std::string& text) {
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (text.empty() || *end || errno) throw Failure{"not a value id: \"" + text + "\"", 2};
  return v;
}

int cmdValue(const Args& a) {
  const RulesInfo& to = rulesByName(a.require("--to"));
  Session s;
  s.open(a.plugin, a.meta());
  TypeRef t;
  OwnedValue v = s.storedValue(parseId(a.main()), &t);
  writeOutput(a, to, s.encode(t, to, v.value, a.has("--compact")));
  return 0;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

std::string human(double perSecond, const char* unit) {
  char buf[64];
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
    if (*end || !(seconds > 0 && seconds <= 3600)) throw Failure{"--time needs a number of seconds (0 < s <= 3600)", 2};
  }
  Session s;
  s.open(a.plugin, a.meta());
  TypeRef t = s.type(a.main());
  const OctetString in = readInput(a, r);
  Decoded d = s.decode(t, r, in, false);
  checkLeftover(a, r, in, d);
  const Value& value = d.value.value;
  const OctetString encoded = s.encode(t, r, value);

  using clock = std::chrono::steady_clock;
  auto measure = [&](const std::function<void()>& once, const char* what) {
    auto run = [&](long n) {
      const auto t0 = clock::now();
      for (long i = 0; i < n; ++i) once();
      return std::chrono::duration<double>(clock::now() - t0).count();
    };
    long n = 1;
    double batch = run(n);
    while (batch < 0.01 && n < (1L << 30)) {
      n *= 2;
      batch = run(n);
    }
    std::vector<double> perValue{batch / static_cast<double>(n)};
    const double budget = seconds / 2;
    double spent = batch;
    while ((spent < budget || perValue.size() < 3) && perValue.size() < 101) {
      const double b = run(n);
      spent += b;
      perValue.push_back(b / static_cast<double>(n));
    }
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
    if (!line.empty()) std::cout << "    " << line << "\n";
    return;
  }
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
  failures += showEverywhere(s, et, envelope.value, envelopeUper);
  dumpUper(s, et, envelopeUper);
  return failures ? 1 : 0;
}

int run(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << kOverview;
    return 2;
  }
  const std::string first = argv[1];
  if (first == "--help" || first == "-h") {
    std::cout << kOverview;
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
  return cmdDemo(a);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const Failure& f) {
    std::cout.flush();
    std::cerr << "tessel: " << f.message << "\n";
    return f.status;
  } catch (const std::bad_alloc&) {
    std::cerr << "tessel: out of memory\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "tessel: " << e.what() << "\n";
    return 1;
  }
}
