/*
 * Turns mismatches between host values and type descriptors into errors, and works out which
 * alternative a CHOICE value names. The error builders only format a message from the value's
 * shape name and the descriptor's class name, so they touch no state and leave the reporting to
 * their caller. The CHOICE lookup checks the record's shape first, then the index against the
 * type, and only then picks the field.
 */
#include "runtime/model/records.hpp"

#include "runtime/base/format.hpp"
#include "runtime/model/values.hpp"

namespace tessel {

Error notARecord(const Value& v, const Descriptor& type) {
  return errorf("cannot code a value of shape %s as %s: it is not a record", v.TypeName(), type.ClassName());
}

Error tooFewFields(const Value& record, std::size_t needed, const Descriptor& type) {
  return errorf("record %s has %d fields, but %s has %d components", record.TypeName(), record.NumFields(),
                type.ClassName(), needed);
}

Error notAList(const Value& value, const Descriptor& type) {
  return errorf("cannot encode a value of shape %s as %s: it is not a list of values", value.TypeName(),
                type.ClassName());
}

Error notAListTarget(const Value& target, const Descriptor& type) {
  return errorf("cannot decode %s into a value of shape %s: it is not a list of values", type.ClassName(),
                target.TypeName());
}

Error noComponentType(const Descriptor& type) { return errorf("%s has no component type", type.ClassName()); }

Error notAChoiceTarget(const Value& target) {
  return errorf("cannot decode a CHOICE into a value of shape %s: it is not a choice record", target.TypeName());
}

Error noAlternativeField(const Value& choice, std::uint64_t index) {
  return errorf("choice record %s has no field for alternative %d", choice.TypeName(), index);
}

Result<ChosenAlternative> chosenAlternative(const Value& value, const ChoiceType& type) {
  const Value* choice = unbox(&value);
  // The order matters: the null test and the field count come before Field(0) and Field(1) are
  // touched.
  if (!choice || choice->kind() != Kind::Struct || choice->NumFields() < 2 || !isInteger(choice->Field(0)) ||
      choice->Field(1).kind() != Kind::Struct)
    return {{}, errorf("cannot encode a value of shape %s as a CHOICE: it is not a choice record",
                       value.TypeName())};
  const std::uint64_t i = choice->Field(0).AsUint();
  // With 3 root and 2 extension alternatives, index 3 is accepted only if the type is extensible;
  // otherwise known is 3 and the lookup fails.
  const std::uint64_t known = type.Extensible ? type.numAlternatives() : type.RootAlternatives.size();
  const Alternative* alt = i < known ? type.alternative(i) : nullptr;
  if (!alt || !alt->Type) return {{}, errorf("choice index %d names no alternative (%d known)", i, known)};
  // A missing field is not a failure here: the result then carries a null field, which the caller
  // has to test.
  return {{i, alt, fieldAt(choice->Field(1), static_cast<std::int64_t>(i))}, {}};
}

}  // namespace tessel
