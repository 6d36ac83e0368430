// Writes the seed corpus of the fuzz targets from the project's own material:
// the example project's metadata and stored values, the zero value of every
// fuzzed type, the PER test vectors whose types the targets also have, real
// data of the real modules (two CA certificates of the machine, LTE RRC
// messages), and values long enough that PER fragments their lengths.
// Each decoder seed starts with the selector octet of its type and rules
// (fuzz_verbose: one octet for the rules, one for the type).
//
// Usage: make_corpus FIXTURES_DIR OUT_DIR [EXTRA.meta...]
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include "fuzz/harness.hpp"
#include "fuzz/schemas.hpp"
#include "runtime/dispatch/dispatch.hpp"
#include "runtime/codec/certificates.hpp"
#include "runtime/meta/project.hpp"
#include "tool/example_project.hpp"

namespace fs = std::filesystem;
using namespace tessel;
using namespace tessel::fuzz;

namespace {

const std::vector<std::uint8_t> kBer = {BER, CER, DER};
const std::vector<std::uint8_t> kPer = {UPER, APER};
const std::vector<std::uint8_t> kAll = {BER, CER, DER, UPER, APER};
const std::vector<std::uint8_t> kJer = {JER};
const std::vector<std::uint8_t> kOer = {OER};
const std::vector<std::uint8_t> kAvn = {AVN};
const std::vector<std::uint8_t> kXer = {XER};
// fuzz_verbose's rules octet indexes the command's rules, in their order.
const std::vector<std::uint8_t> kVerbose = {BER, CER, DER, UPER, APER, OER, XER, JER, AVN};

const char* shortName(std::uint8_t code) {
  switch (code) {
    case BER: return "ber";
    case CER: return "cer";
    case DER: return "der";
    case UPER: return "uper";
    case JER: return "jer";
    case OER: return "oer";
    case AVN: return "avn";
    case XER: return "xer";
    default: return "aper";
  }
}

bool write(const fs::path& path, const Octets& octets) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(octets.data()), static_cast<std::streamsize>(octets.size()));
  return static_cast<bool>(out);
}

// A decoder seed: the selector for (type t, code) within `codes`, then the octets.
bool seed(const fs::path& dir, const std::string& label, std::size_t t, std::uint8_t code,
          const std::vector<std::uint8_t>& codes, const Octets& octets) {
  std::size_t c = 0;
  while (codes[c] != code) ++c;
  Octets data{selectorOf(t, c, codes.size())};
  data.insert(data.end(), octets.begin(), octets.end());
  return write(dir / (targets()[t].name + "-" + label + "-" + shortName(code)), data);
}

std::size_t indexOf(const std::string& name) {
  for (std::size_t i = 0; i < targets().size(); ++i)
    if (targets()[i].name == name) return i;
  return targets().size();
}

Octets fromHex(const std::string& hex) {
  Octets out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// A fuzz_verbose seed: the rules octet, the type octet, then the octets.
bool verboseSeed(const fs::path& dir, const std::string& label, std::size_t t, std::uint8_t code,
                 const Octets& octets) {
  std::size_t c = 0;
  while (kVerbose[c] != code) ++c;
  Octets data{static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(t)};
  data.insert(data.end(), octets.begin(), octets.end());
  return write(dir / "fuzz_verbose" / (targets()[t].name + "-" + label + "-" + shortName(code)), data);
}

// Seeds of one value of type t under every rule of codes, for every decoder
// target of those rules.
bool seedEverywhere(const fs::path& out, const std::string& label, std::size_t t, const Value& value,
                    const std::vector<std::uint8_t>& codes = kVerbose) {
  const AsnType& type = *targets()[t].type;
  bool ok = true;
  for (std::uint8_t code : codes) {
    auto [octets, err] = encode(value, code, type);
    if (err) continue;
    if (code <= DER) ok &= seed(out / "fuzz_ber", label, t, code, kBer, octets);
    if (code == UPER || code == APER) ok &= seed(out / "fuzz_per", label, t, code, kPer, octets);
    if (code <= APER) ok &= seed(out / "fuzz_diff", label, t, code, kAll, octets);
    if (code == JER) ok &= seed(out / "fuzz_jer", label, t, JER, kJer, octets);
    if (code == OER) ok &= seed(out / "fuzz_oer", label, t, OER, kOer, octets);
    if (code == AVN) ok &= seed(out / "fuzz_avn", label, t, AVN, kAvn, octets);
    if (code == XER) ok &= seed(out / "fuzz_xer", label, t, XER, kXer, octets);
    ok &= verboseSeed(out, label, t, code, octets);
  }
  return ok;
}

std::string repeat(const std::string& s, std::size_t n, const char* sep = "") {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += (i ? sep : "") + s;
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: make_corpus FIXTURES_DIR OUT_DIR [EXTRA.meta...]\n";
    return 2;
  }
  const fs::path fixtures = argv[1], out = argv[2];
  for (const char* d : {"fuzz_meta", "fuzz_ber", "fuzz_per", "fuzz_diff", "fuzz_jer", "fuzz_oer", "fuzz_xer", "fuzz_avn",
                        "fuzz_verbose"}) fs::create_directories(out / d);
  bool ok = true;

  // Metadata: the example project, the hostile schemas, and any file given.
  const auto exampleTypes = example::types();
  auto [stored, verr] = example::values(exampleTypes);
  if (verr) {
    std::cerr << "make_corpus: " << verr.Message() << "\n";
    return 1;
  }
  auto [exampleMeta, e1] = writeMetadata(exampleTypes, stored);
  auto [nastyMeta, e2] = writeMetadata(nastyTypes(), {});
  if (e1 || e2) {
    std::cerr << "make_corpus: cannot write metadata\n";
    return 1;
  }
  ok &= write(out / "fuzz_meta" / "example.meta", exampleMeta);
  ok &= write(out / "fuzz_meta" / "hostile.meta", nastyMeta);
  for (int i = 3; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    if (!in) continue;
    Octets extra((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ok &= write(out / "fuzz_meta" / fs::path(argv[i]).filename(), extra);
  }

  // The stored values of the example project, under every rule.
  for (const ValueEntry& v : stored) {
    const std::size_t t = indexOf([&] {
      for (const TypeEntry& e : exampleTypes)
        if (e.Id == v.Tid) return e.Name;
      return std::string();
    }());
    const AsnType& type = *targets()[t].type;
    auto [value, derr] = decode(v.Octets.data(), v.Octets.size(), UPER, type);
    if (!derr) ok &= seedEverywhere(out, "stored" + std::to_string(v.Vid), t, value.value);
  }

  // Real data: two CA certificates of the machine (the first by name), and
  // LTE RRC messages (a real one, else what a run of zero bits decodes to).
  {
    std::vector<fs::path> files = peertest::certificateFiles();
    std::sort(files.begin(), files.end());
    int n = 0;
    for (const fs::path& file : files) {
      for (const OctetString& der : peertest::certificatesIn(file)) {
        if (n == 2) break;
        const std::size_t t = indexOf("Certificate");
        auto [value, err] = decode(der.data(), der.size(), DER, *targets()[t].type);
        if (!err) ok &= seedEverywhere(out, "real" + std::to_string(++n), t, value.value);
      }
    }
    const std::map<std::string, std::string> rrc = {{"DL-DCCH-Message", "2A3200C4E824189E860E76"}};
    for (const char* name : {"DL-DCCH-Message", "UL-DCCH-Message", "BCCH-DL-SCH-Message", "PCCH-Message"}) {
      const std::size_t t = indexOf(name);
      const Octets octets = rrc.count(name) ? fromHex(rrc.at(name)) : Octets(32, 0);
      auto [value, err] = decode(octets.data(), octets.size(), UPER, *targets()[t].type);
      if (!err) ok &= seedEverywhere(out, "real", t, value.value);
    }
  }

  // Values whose PER lengths fragment (16K units and more): an octet string
  // of 17000 octets, a list of 16400 elements, and 70000 bits with a list of
  // 17000 NULLs in Sizes. Given as JER and seeded under PER alone (the other
  // rules fragment nothing at that size, and their encodings are large).
  {
    const std::pair<const char*, std::string> long_[] = {
        {"BigList", "[\"" + repeat("A5", 17000) + "\"]"},
        {"BigList", "[" + repeat("\"\"", 16400, ",") + "]"},
        {"Sizes", "{\"list\":[1,2],\"set\":[],\"fixed\":\"010203\",\"bits\":{\"value\":\"" + repeat("5A", 8750) +
                      "\",\"length\":70000},\"name\":\"a\",\"digits\":\"1234\",\"wide\":\"\",\"huge\":\"\",\"big\":[" +
                      repeat("null", 17000, ",") + "]}"},
    };
    int n = 0;
    for (const auto& [name, jer] : long_) {
      const std::size_t t = indexOf(name);
      const Octets text(jer.begin(), jer.end());
      auto [value, err] = decode(text.data(), text.size(), JER, *targets()[t].type);
      if (err) {
        std::cerr << "make_corpus: " << name << ": " << err.Message() << "\n";
        return 1;
      }
      ok &= seedEverywhere(out, "fragments" + std::to_string(++n), t, value.value, kPer);
    }
  }

  // The zero value of every type: DER for fuzz_ber, unaligned PER for
  // fuzz_per, and one rule per type in turn for fuzz_diff.
  for (std::size_t t = 0; t < targets().size(); ++t) {
    const AsnType& type = *targets()[t].type;
    auto [zero, err] = newValueOf(type);
    if (err) continue;
    const Value& value = zero.value;
    auto put = [&](const fs::path& dir, std::uint8_t code, const std::vector<std::uint8_t>& codes) {
      auto [octets, eerr] = encode(value, code, type);
      if (!eerr) ok &= seed(dir, "zero", t, code, codes, octets);
    };
    put(out / "fuzz_ber", DER, kBer);
    put(out / "fuzz_per", UPER, kPer);
    put(out / "fuzz_diff", kAll[t % kAll.size()], kAll);
    put(out / "fuzz_jer", JER, kJer);
    put(out / "fuzz_oer", OER, kOer);
    put(out / "fuzz_avn", AVN, kAvn);
    put(out / "fuzz_xer", XER, kXer);
    auto [octets, eerr] = encode(value, kVerbose[t % kVerbose.size()], type);
    if (!eerr) ok &= verboseSeed(out, "zero", t, kVerbose[t % kVerbose.size()], octets);
  }

  // PER test vectors of types the targets share: type name in the vectors
  // file, target type name.
  const std::map<std::string, std::string> shared = {
      {"PersonnelRecord", "PersonnelRecord"}, {"IntUncon", "Uncon"}, {"Real", "Real"}, {"Oid", "Oid"}};
  for (const char* file : {"PersonnelA1.vectors", "PerSimple.vectors"}) {
    std::ifstream in(fixtures / "per" / file);
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::vector<std::string> cols;
      std::stringstream ss(line);
      for (std::string col; std::getline(ss, col, '\t');) cols.push_back(col);
      if (cols.size() < 4 || !shared.count(cols[0])) continue;
      const std::size_t t = indexOf(shared.at(cols[0]));
      if (t == targets().size()) continue;
      const std::string label = "vector" + std::to_string(++n);
      ok &= seed(out / "fuzz_per", label, t, APER, kPer, fromHex(cols[2]));
      ok &= seed(out / "fuzz_per", label, t, UPER, kPer, fromHex(cols[3]));
    }
  }
  if (!ok) {
    std::cerr << "make_corpus: cannot write the corpus\n";
    return 1;
  }
  return 0;
}
