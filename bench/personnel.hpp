// The personnel record that the codec benchmarks encode and decode, and the
// encode and decode loops they share:
//
//   PersonnelRecord ::= SEQUENCE {
//     name         Name,
//     title        VisibleString,
//     number       INTEGER (0..9999),
//     dateOfHire   GeneralizedTime,
//     nameOfSpouse Name,
//     children     SEQUENCE OF ChildInformation }
//   ChildInformation ::= SEQUENCE { name Name, dateOfBirth GeneralizedTime }
//   Name ::= SEQUENCE { givenName VisibleString,
//                       initial VisibleString (SIZE (1)), familyName VisibleString }
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <string>

#include "runtime/dispatch/dispatch.hpp"
#include "runtime/model/descriptors.hpp"

namespace tessel::bench {

inline Component component(std::string name, TypePtr type) {
  Component c;
  c.Name = std::move(name);
  c.Type = std::move(type);
  return c;
}

// The one argument sets both size bounds, so visible(1) gives the SIZE (1) of initial, while a
// call without it passes nullopt for both. The bounds go in before updateDerived, which must run
// again if they change later.
inline TypePtr visible(std::optional<std::int64_t> size = std::nullopt) {
  auto t = make<VisibleStringType>();
  t->SetLmin(size);
  t->SetLmax(size);
  t->updateDerived();
  return t;
}

// Holds the same record three ways: the ASN.1 type, the shape of its C++ value, and the value
// itself. The value is built from a Shape pointer that shapes hands out, so shapes is declared
// first and is destroyed after it.
struct Project {
  TypePtr record;
  Shapes shapes;
  Value value;

  Project() {
    // This one type object serves name, nameOfSpouse and the name inside each child, so a change
    // to it reaches all three places.
    auto name = make<SequenceType>();
    name->SetRootComponents({component("givenName", visible()), component("initial", visible(1)),
                             component("familyName", visible())});
    auto date = make<GeneralizedTimeType>();
    auto child = make<SequenceType>();
    child->SetRootComponents({component("name", name), component("dateOfBirth", date)});
    auto children = make<SequenceOfType>();
    children->SetComponentType(child);
    auto number = make<IntegerType>();
    // The range 0 to 9999 has 10000 values, more than 2^13 = 8192 and fewer than 2^14 = 16384, so
    // unaligned PER writes the number in 14 bits.
    number->SetBmin(BigInt(0));
    number->SetBmax(BigInt(9999));
    number->updateDerived();
    auto rec = make<SequenceType>();
    rec->SetRootComponents({component("name", name), component("title", visible()),
                            component("number", number), component("dateOfHire", date),
                            component("nameOfSpouse", name), component("children", children)});
    record = rec;

    // The shapes repeat the component names and order of the types above. A component added or
    // renamed there needs the same change here and in the Field calls below.
    const Shape* nameShape = shapes.Record("Name", {{"givenName", shapes::String()},
                                                    {"initial", shapes::String()},
                                                    {"familyName", shapes::String()}});
    const Shape* childShape =
        shapes.Record("ChildInformation", {{"name", nameShape}, {"dateOfBirth", shapes::Time()}});
    const Shape* recShape = shapes.Record(
        "PersonnelRecord", {{"name", nameShape}, {"title", shapes::String()},
                            {"number", shapes::Int64()}, {"dateOfHire", shapes::Time()},
                            {"nameOfSpouse", nameShape}, {"children", shapes.SliceOf(childShape)}});
    auto setName = [](Value& n, const char* given, const char* initial, const char* family) {
      n.Field("givenName").SetString(given);
      n.Field("initial").SetString(initial);
      n.Field("familyName").SetString(family);
    };
    value = Value(recShape);
    setName(value.Field("name"), "John", "P", "Smith");
    value.Field("title").SetString("Director");
    value.Field("number").SetInt(51);
    value.Field("dateOfHire").AsTime() = Time::FromCivil(1971, 9, 17, 0, 0, 0);
    setName(value.Field("nameOfSpouse"), "Mary", "T", "Smith");
    // Ralph is filled in completely before Susan is appended, so no reference to an element is
    // used after a later append.
    Value& kids = value.Field("children");
    Value& ralph = kids.AppendNew();
    setName(ralph.Field("name"), "Ralph", "T", "Smith");
    ralph.Field("dateOfBirth").AsTime() = Time::FromCivil(1957, 11, 11, 0, 0, 0);
    Value& susan = kids.AppendNew();
    setName(susan.Field("name"), "Susan", "B", "Jones");
    susan.Field("dateOfBirth").AsTime() = Time::FromCivil(1959, 7, 17, 0, 0, 0);
  }
};

// Built on the first call and shared by every benchmark after that. Both loops call it before
// timing starts, so construction is not measured.
inline const Project& project() {
  static const Project p;
  return p;
}

inline void fail(benchmark::State& state, const Error& e) { state.SkipWithError(e.Message().c_str()); }

// Encodes the record under the rules in state.range(0), one fresh buffer per
// iteration as a host would allocate it.
inline void encodeRecord(benchmark::State& state) {
  const std::uint8_t code = static_cast<std::uint8_t>(state.range(0));
  const Project& p = project();
  std::size_t octets = 0;
  for (auto _ : state) {
    auto [buffer, err] = AllocateBuffer(64, code);
    // The buffer is dereferenced only when allocation gave no error. On failure the benchmark is
    // marked as skipped and the return leaves the timing loop.
    if (Error e = err ? err : EncodeValue(*buffer, p.value, *p.record)) return fail(state, e);
    octets = buffer->Array().size();
    benchmark::DoNotOptimize(octets);
  }
  state.counters["octets"] = static_cast<double>(octets);
  // The size comes from the last pass but stands for all of them, since each pass encodes the same
  // constant value.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * octets));
}

// Decodes the record's encoding under the rules in state.range(0) into a
// fresh value per iteration.
inline void decodeRecord(benchmark::State& state) {
  const std::uint8_t code = static_cast<std::uint8_t>(state.range(0));
  const Project& p = project();
  auto [out, err] = AllocateBuffer(64, code);
  // One untimed encoding supplies the input, so a rule that cannot encode the record is reported
  // here and its decoding is never timed.
  if (Error e = err ? err : EncodeValue(*out, p.value, *p.record)) return fail(state, e);
  const auto view = out->Array();
  const OctetString encoding(view.begin(), view.end());
  for (auto _ : state) {
    // Wrapping anew in each pass starts the decoder at the first octet again. The wrapping and the
    // construction of the target both count towards the measured time.
    auto [in, werr] = WrapBuffer(encoding.data(), encoding.size(), code);
    Value target(p.value.shape());
    if (Error e = werr ? werr : DecodeValue(*in, target, *p.record)) return fail(state, e);
    benchmark::DoNotOptimize(target);
  }
  state.counters["octets"] = static_cast<double>(encoding.size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * encoding.size()));
}

}  // namespace tessel::bench
