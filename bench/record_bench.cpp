// Encoding and decoding speed of a realistic record under every rule: the
// type Record of data/record.asn (integers with and without bounds, DEFAULT
// and OPTIONAL components, strings, octets, bits, REAL, an OID, a list of an
// extensible CHOICE, extension additions and a group), loaded from its
// project metadata as a host would, with the value of data/record.der.
// JER and value notation run alongside, as the text rules.
// A fresh buffer per encoding and a fresh value per decoding, as hosts do.
// The second argument turns the quick coders off (PER and the BER family
// have them), so that both paths are timed side by side.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "runtime/dispatch/dispatch.hpp"
#include "runtime/meta/project.hpp"

namespace tessel::bench {
namespace {

OctetString readFile(const std::string& name) {
  std::ifstream in(std::string(TESSEL_BENCH_DATA) + "/" + name, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read bench data " + name);
  return OctetString(std::istreambuf_iterator<char>(in), {});
}

struct Workload {
  std::shared_ptr<AsnModule> module;
  std::shared_ptr<AsnType> type;
  OwnedValue value;

  Workload() {
    const OctetString meta = readFile("record.meta");
    auto [m, err] = LoadProjectMetadata(meta.data(), meta.size());
    if (err) throw std::runtime_error(err.Message());
    module = m;
    type = module->GetType(3);  // Record
    value = module->NewValue(*type);
    const OctetString der = readFile("record.der");
    auto [in, werr] = WrapBuffer(der.data(), der.size(), DER);
    if (Error e = werr ? werr : DecodeValue(*in, value.value, *type)) throw std::runtime_error(e.Message());
  }
};

const Workload& workload() {
  static const Workload w;
  return w;
}

void fail(benchmark::State& state, const Error& e) { state.SkipWithError(e.Message().c_str()); }

CodingOptions optionsOf(const benchmark::State& state) { return CodingOptions{.quick = state.range(1) != 0}; }

void BM_RecordEncode(benchmark::State& state) {
  const auto code = static_cast<std::uint8_t>(state.range(0));
  const CodingOptions options = optionsOf(state);
  const Workload& w = workload();
  std::size_t octets = 0;
  for (auto _ : state) {
    auto [buffer, err] = AllocateBuffer(0, code);
    if (Error e = err ? err : EncodeValue(*buffer, w.value.value, *w.type, options)) return fail(state, e);
    octets = buffer->Array().size();
    benchmark::DoNotOptimize(octets);
  }
  state.counters["octets"] = static_cast<double>(octets);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * octets));
}

void BM_RecordDecode(benchmark::State& state) {
  const auto code = static_cast<std::uint8_t>(state.range(0));
  const CodingOptions options = optionsOf(state);
  const Workload& w = workload();
  auto [out, err] = AllocateBuffer(0, code);
  if (Error e = err ? err : EncodeValue(*out, w.value.value, *w.type)) return fail(state, e);
  const auto view = out->Array();
  const OctetString encoding(view.begin(), view.end());
  for (auto _ : state) {
    OwnedValue target = w.module->NewValue(*w.type);
    auto [in, werr] = WrapBuffer(encoding.data(), encoding.size(), code);
    if (Error e = werr ? werr : DecodeValue(*in, target.value, *w.type, options)) return fail(state, e);
    benchmark::DoNotOptimize(target);
  }
  state.counters["octets"] = static_cast<double>(encoding.size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * encoding.size()));
}

}  // namespace
}  // namespace tessel::bench

// Every rule with its quick coders on (quick:1), and the rules that have
// them also with them off (quick:0).
void recordArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"rules", "quick"});
  for (std::uint8_t code : {tessel::BER, tessel::CER, tessel::DER, tessel::UPER, tessel::APER, tessel::OER,
                            tessel::XER, tessel::JER, tessel::AVN})
    b->Args({code, 1});
  for (std::uint8_t code : {tessel::BER, tessel::CER, tessel::DER, tessel::UPER, tessel::APER}) b->Args({code, 0});
}

BENCHMARK(tessel::bench::BM_RecordEncode)->Apply(recordArgs);
BENCHMARK(tessel::bench::BM_RecordDecode)->Apply(recordArgs);
