#include "runtime/codec/textcodec.hpp"

#include <cmath>
#include <limits>

#include "runtime/base/decimal.hpp"
#include "runtime/base/format.hpp"
#include "runtime/codec/record.hpp"
#include "runtime/codec/text.hpp"
#include "runtime/model/shapes.hpp"

namespace tessel::textcodec {

Error badValue(const char* codec, const Value& v, const char* what) {
  return errorf("%s codec cannot encode a value of shape %s as %s", codec, v.TypeName(), what);
}

Error badTarget(const char* codec, const Value& v, const char* what) {
  return errorf("%s codec cannot decode %s into a value of shape %s", codec, what, v.TypeName());
}

const NamedNumber* enumeratorOf(const EnumeratedType& type, std::int64_t number) {
  for (const auto* list : {&type.RootEnumeration, &type.ExtensionEnumeration})
    for (const NamedNumber& nn : *list)
      if (nn.Number == number) return &nn;
  return nullptr;
}

const NamedNumber* enumeratorNamed(const EnumeratedType& type, std::string_view name, std::int32_t& ordinal) {
  ordinal = 0;
  for (const auto* list : {&type.RootEnumeration, &type.ExtensionEnumeration})
    for (const NamedNumber& nn : *list) {
      if (nn.Name == name) return &nn;
      ++ordinal;
    }
  return nullptr;
}

bool storeEnumerator(Value& target, const NamedNumber& found, std::int32_t ordinal) {
  if (target.kind() == Kind::Interface)
    target.Set(Value::Enum(found.Number, ordinal));
  else if (target.named() == Named::Enumerated)
    target.SetEnum(found.Number, ordinal);
  else
    return false;
  return true;
}

Error storeReal(Value& target, RealForm form, std::string_view number, const RealWording& wording) {
  if (target.named() == Named::Decimal) {
    switch (form) {
      case RealForm::PlusInfinity: target.AsDecimal() = Decimal::PlusInfinity(); return {};
      case RealForm::MinusInfinity: target.AsDecimal() = Decimal::MinusInfinity(); return {};
      case RealForm::NaN: return Error(std::string(wording.prefix) + "a decimal REAL cannot hold NaN");
      case RealForm::MinusZero: target.AsDecimal() = Decimal{}; return {};  // decimals have one zero
      case RealForm::Number: break;
    }
    // A decimal keeps every digit it is given: their number is bounded.
    if (number.size() > jer::kMaxIntegerDigits)
      return errorf("%sdecimal REAL of %d characters is longer than %d", wording.prefix, number.size(),
                    jer::kMaxIntegerDigits);
    auto d = parseDecimal(number);
    if (d.error) return d.error;
    target.AsDecimal() = std::move(d.value);
    return {};
  }
  double x = 0;
  switch (form) {
    case RealForm::PlusInfinity: x = std::numeric_limits<double>::infinity(); break;
    case RealForm::MinusInfinity: x = -std::numeric_limits<double>::infinity(); break;
    case RealForm::NaN: x = std::numeric_limits<double>::quiet_NaN(); break;
    case RealForm::MinusZero: x = -0.0; break;
    case RealForm::Number: {
      auto r = jer::parseFloat(number);
      if (r.error) return r.error;
      x = r.value;
    }
  }
  if (target.kind() == Kind::Interface) {
    target.Set(Value::Float(x));
    return {};
  }
  if (target.kind() != Kind::Float) return badTarget(wording.codec, target, "a REAL");
  if (target.shape()->bits == 32 && std::isfinite(x) && std::isinf(static_cast<float>(x))) {
    if (wording.cutNumber) return errorf("REAL %s is out of the range of a 32-bit float", jer::shown(number));
    return errorf("REAL %s is out of the range of a 32-bit float", number);
  }
  target.SetFloat(x);
  return {};
}

std::size_t appendArcs(std::string& out, const Value& oid, char sep) {
  if (oid.HasWideArcs()) {
    const auto& arcs = oid.BigArcs();
    for (std::size_t i = 0; i < arcs.size(); ++i) {
      if (i) out += sep;
      out += arcs[i].get_str();
    }
    return arcs.size();
  }
  const auto& arcs = oid.Arcs();
  out.reserve(out.size() + 4 * arcs.size());
  NumberBuffer buf;
  for (std::size_t i = 0; i < arcs.size(); ++i) {
    if (i) out += sep;
    out += decimal(buf, arcs[i]);
  }
  return arcs.size();
}

void storeArcs(Value& target, std::vector<std::uint64_t> arcs, std::vector<BigInt> wide) {
  Value& oid = target.kind() == Kind::Interface ? target.Set(Value(shapes::ObjectId())) : target;
  if (wide.empty())
    oid.SetArcs(std::move(arcs));
  else
    oid.SetBigArcs(std::move(wide));
}

Result<ChosenValue> chosenValue(const Value& value, const ChoiceType& type) {
  auto [chosen, err] = chosenAlternative(value, type);
  if (err) return {{}, err};
  const Value* v = chosen.field ? unbox(chosen.field) : nullptr;
  if (!v || !v->IsValid()) return {{}, missingComponentValue(chosen.alt->Name)};
  return {{chosen.alt, v}, {}};
}

}  // namespace tessel::textcodec
