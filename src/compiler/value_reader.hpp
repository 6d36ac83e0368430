// Values that the compiler reads for itself while it builds types and
// constraints: integers (through references, named numbers and fields of
// objects) and character strings.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "compiler/context.hpp"
#include "compiler/modules.hpp"
#include "runtime/model/descriptors.hpp"

namespace tessel::compiler {

class ObjectResolver;

class ValueReader : WithContext {
 public:
  ValueReader(Context& ctx, Modules& modules, ObjectResolver& objects)
      : WithContext(ctx), modules_(modules), objects_(objects) {}

  std::optional<BigInt> intValue(const ModInfo* mod, const ValueP& v, const std::vector<NamedNumber>* named);
  // The named numbers of an INTEGER type (through references).
  std::vector<NamedNumber> namedNumbersOf(const ModInfo* mod, const TypeP& t);
  bool smallInt(const ModInfo* mod, const ValueP& v, std::int64_t& out, const std::vector<NamedNumber>* named);

  // A field path used as a value: the value its last field is set to, and
  // where that was written.
  bool fieldValue(const ModInfo*& mod, ValueP& v, std::vector<NamedNumber>* named = nullptr);

  // The value that references and fields of objects stand for (v itself
  // when it is neither), and where it was written.
  bool resolve(const ModInfo*& mod, ValueP& v);

  // The code points of a character string value.
  std::optional<std::vector<std::int32_t>> stringValue(const ModInfo* mod, ValueP v, int depth = 0);
  // A character string written as a list.
  std::optional<std::vector<std::int32_t>> characterList(const ModInfo* mod, const ast::Value& v, int depth);

 private:
  static std::optional<std::int32_t> characterAt(const ast::Value& v);

  Modules& modules_;
  ObjectResolver& objects_;
};

}  // namespace tessel::compiler
