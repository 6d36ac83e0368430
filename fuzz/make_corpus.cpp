// Writes the seed corpus of the fuzz targets from the project's own material:
// the example project's metadata and stored values, the zero value of every
// fuzzed type, and the PER test vectors whose types the targets also have.
// Each decoder seed starts with the selector octet of its type and rules.
//
// Usage: make_corpus FIXTURES_DIR OUT_DIR [EXTRA.meta...]
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include "fuzz/harness.hpp"
#include "fuzz/schemas.hpp"
#include "runtime/dispatch/dispatch.hpp"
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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: make_corpus FIXTURES_DIR OUT_DIR [EXTRA.meta...]\n";
    return 2;
  }
  const fs::path fixtures = argv[1], out = argv[2];
  for (const char* d : {"fuzz_meta", "fuzz_ber", "fuzz_per", "fuzz_diff", "fuzz_jer", "fuzz_oer", "fuzz_xer", "fuzz_avn"}) fs::create_directories(out / d);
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
    if (derr) continue;
    for (std::uint8_t code : kAll) {
      auto [octets, err] = encode(value.value, code, type);
      if (err) continue;
      const std::string label = "stored" + std::to_string(v.Vid);
      if (code <= DER) ok &= seed(out / "fuzz_ber", label, t, code, kBer, octets);
      else ok &= seed(out / "fuzz_per", label, t, code, kPer, octets);
      ok &= seed(out / "fuzz_diff", label, t, code, kAll, octets);
    }
    auto [text, jerr] = encode(value.value, JER, type);
    if (!jerr) ok &= seed(out / "fuzz_jer", "stored" + std::to_string(v.Vid), t, JER, kJer, text);
    auto [oer, oerr] = encode(value.value, OER, type);
    if (!oerr) ok &= seed(out / "fuzz_oer", "stored" + std::to_string(v.Vid), t, OER, kOer, oer);
    auto [avn, aerr] = encode(value.value, AVN, type);
    if (!aerr) ok &= seed(out / "fuzz_avn", "stored" + std::to_string(v.Vid), t, AVN, kAvn, avn);
    auto [xer, xerr] = encode(value.value, XER, type);
    if (!xerr) ok &= seed(out / "fuzz_xer", "stored" + std::to_string(v.Vid), t, XER, kXer, xer);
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
