// Value sets that list their values: whether a set's values can be listed,
// and the list of them encoded as the metadata keeps it.
#pragma once

#include <cstddef>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "compiler/context.hpp"
#include "compiler/modules.hpp"
#include "runtime/model/descriptors.hpp"

namespace tessel::compiler {

class ValueReader;
class ObjectResolver;
class ValueBuilder;

class ValueSets : WithContext {
 public:
  ValueSets(Context& ctx, Modules& modules, ValueReader& reader, ObjectResolver& objects, ValueBuilder& values)
      : WithContext(ctx), modules_(modules), reader_(reader), objects_(objects), values_(values) {}

  // Whether the values of a set can be listed.
  bool enumerable(const ModInfo* mod, const ast::Elements& e, int depth);
  // The value set a (its set written in mod) in unaligned PER: a SEQUENCE
  // OF its type holding its values.
  Result<OctetString> encode(const ModInfo* mod, const Assignment& a, const TypePtr& type);

 private:
  struct Member {
    const ModInfo* mod;
    ValueP value;
    OctetString key;  // its encoding, which tells equal values apart
  };
  // Tells encodings apart: by length, then by content. (The members need
  // no other order, and std::less of two vectors of octets draws a false
  // -Wstringop-overread from GCC 12 here.)
  struct ByOctets {
    bool operator()(const OctetString& a, const OctetString& b) const {
      if (a.size() != b.size()) return a.size() < b.size();
      return !a.empty() && std::memcmp(a.data(), b.data(), a.size()) < 0;
    }
  };
  struct Members {
    std::vector<Member> list;
    std::set<OctetString, ByOctets> keys;
  };
  bool setMembers(const ModInfo* mod, const ast::Elements& e, const AsnType& type, Members& out, bool strict,
                  int depth);

  Modules& modules_;
  ValueReader& reader_;
  ObjectResolver& objects_;
  ValueBuilder& values_;
  // The most values a value set may list (ranges spelt out value by value),
  // and the most values that listing every value set of the modules may
  // encode (sets that name other sets many times over stay cheap).
  static constexpr std::size_t kMaxSetValues = 4096;
  static constexpr std::size_t kMaxSetWork = 1 << 16;
  std::size_t setWork_ = 0;
  std::map<const Assignment*, bool> enumerable_;
};

}  // namespace tessel::compiler
