// The quick coders against the full codec: a quiet call (which tries the
// quick coder first) must end exactly as the full codec alone ends, on valid
// encodings and on every cut and every flipped bit of them, into fresh
// targets and into targets that hold an earlier value.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "runtime/dispatch/dispatch.hpp"
#include "runtime/meta/project.hpp"
#include "tessel/asn_type.hpp"
#include "tessel/value.hpp"

namespace tessel::quicktest {

// How one decode ended: the error message ("" on success), the input
// position and the target.
struct Outcome {
  std::string error;
  std::int64_t position = 0;
  Value value;
};

// Decodes the first `limit` units (bits or octets, as the rules count) of
// octets into a copy of start, the way of a call (full false: the quick coder
// first) or with the full codec alone.
using DecodeOnce = std::function<Outcome(const OctetString& octets, std::int64_t limit, const Value& start, bool full)>;
// Encodes value the way of a call or with the full codec alone: the written
// octets and the error, as text.
using EncodeOnce = std::function<std::string(const Value& value, bool full)>;

// One quiet decode by codec, over buf, into a copy of start: the way of a
// call (full false: the quick coder first) or with the quick coder off.
template <class C, class B>
Outcome decodeWithCodec(C& codec, const B& buf, const AsnType& type, const Value& start, bool full) {
  Outcome o;
  o.value = start;
  codec.quick = !full;
  const Error e = decodeWith(codec, o.value, type);
  o.error = e ? e.Message() : "";
  o.position = buf.Position;
  return o;
}

// Every cut of the encoding (at each unit) and every single flipped bit, each
// decoded both ways into each start value, must end alike; every value so
// decoded must encode alike both ways too.
inline void expectSameAsFullCodec(const OctetString& good, std::int64_t unitsPerOctet, const DecodeOnce& decode,
                                  const EncodeOnce& encode, const std::vector<Value>& starts) {
  const auto units = static_cast<std::int64_t>(good.size()) * unitsPerOctet;
  int decoded = 0, refused = 0;
  auto check = [&](const OctetString& octets, std::int64_t limit, const std::string& what) {
    for (const Value& start : starts) {
      const Outcome quick = decode(octets, limit, start, false);
      const Outcome full = decode(octets, limit, start, true);
      ASSERT_EQ(quick.error, full.error) << what;
      ASSERT_EQ(quick.position, full.position) << what;
      // A REAL NOT-A-NUMBER equals no value, itself included: values that
      // compare unequal must at least encode alike.
      ASSERT_TRUE(quick.value == full.value || encode(quick.value, true) == encode(full.value, true)) << what;
      if (quick.error.empty()) {
        ASSERT_EQ(encode(quick.value, false), encode(quick.value, true)) << what << ", encoded again";
      }
      (quick.error.empty() ? decoded : refused)++;
    }
  };
  for (std::int64_t cut = 0; cut <= units; ++cut) check(good, cut, "cut at " + std::to_string(cut));
  for (std::int64_t i = 0; i < 8 * static_cast<std::int64_t>(good.size()); ++i) {
    OctetString bad = good;
    bad[static_cast<std::size_t>(i >> 3)] ^= static_cast<std::uint8_t>(0x80 >> (i & 7));
    check(bad, units, "bit " + std::to_string(i) + " flipped");
  }
  // Both kinds of outcome were compared.
  EXPECT_GT(decoded, 0);
  EXPECT_GT(refused, 0);
}

// The bench's Record (integers with and without bounds, DEFAULT and OPTIONAL
// components, strings, octets, bits, REAL, an OID, a list of an extensible
// CHOICE, extension additions and a group) and its full value.
struct RecordCase {
  std::shared_ptr<AsnModule> module;
  TypePtr type;
  OwnedValue value;
};

inline OctetString readRecordData(const std::string& name) {
  std::ifstream in(std::string(TESSEL_RECORD_DATA) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << "cannot read " << name;
  return OctetString(std::istreambuf_iterator<char>(in), {});
}

RecordCase recordCase();

}  // namespace tessel::quicktest
