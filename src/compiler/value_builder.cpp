/*
 * Fills a value of the syntax tree into a run-time value by walking the type and the written value
 * together, and encodes the result in unaligned PER. encode makes an empty value of the type, has
 * fill set it and hands it to the encoder; fill picks the form by the class of the resolved type
 * and calls itself for alternatives, list elements and components. The module travels with the
 * value as the scope of its names, so it changes whenever a reference leads into another module.
 * Open types also need the pending tables and the components already filled in the same record. A
 * false or absent result passes up to encode, which returns the recorded err_.
 */
#include "compiler/value_builder.hpp"

#include <cmath>

#include "compiler/tables.hpp"
#include "compiler/value_reader.hpp"
#include "runtime/base/unicode.hpp"
#include "runtime/dispatch/dispatch.hpp"
#include "runtime/model/shapes.hpp"

namespace tessel::compiler {

namespace {

// The names of object identifier arcs that a value may use without a
// number, by their place under the arcs before them: the top arcs, the arcs
// under itu-t (recommendation and the others), the letters of the series of
// recommendations under recommendation, and the arcs under iso.
std::optional<std::uint64_t> wellKnownArc(const std::vector<std::uint64_t>& before, const std::string& name) {
  // The same name can stand for different numbers by place: identified-organization is 4 after
  // itu-t but 3 after iso. That is why the arcs read so far decide which list applies.
  if (before.empty()) {
    if (name == "itu-t" || name == "ccitt") return 0;
    if (name == "iso") return 1;
    if (name == "joint-iso-itu-t" || name == "joint-iso-ccitt") return 2;
  } else if (before.size() == 1 && before[0] == 0) {
    // The position in this array is the arc number, so the order of the names must stay as it is.
    static const char* const itu[] = {"recommendation", "question", "administration", "network-operator",
                                      "identified-organization"};
    for (std::uint64_t k = 0; k < std::size(itu); ++k)
      if (name == itu[k]) return k;
  } else if (before.size() == 2 && before[0] == 0 && before[1] == 0) {
    // One lowercase letter counts from a = 1 to z = 26, so { itu-t recommendation x } gives 0 0
    // 24.
    if (name.size() == 1 && name[0] >= 'a' && name[0] <= 'z') return static_cast<std::uint64_t>(name[0] - 'a' + 1);
  } else if (before.size() == 1 && before[0] == 1) {
    if (name == "standard") return 0;
    if (name == "registration-authority") return 1;
    if (name == "member-body") return 2;
    if (name == "identified-organization") return 3;
  }
  // With no number found here, oidArcs goes on to treat the name as a reference.
  return std::nullopt;
}

}  // namespace

// The unaligned-PER encoding of a value; `what` names it in a failure of
// the encoder (a value outside its type's constraints, for example).
Result<OctetString> ValueBuilder::encode(const ModInfo* mod, const AsnType& type, const ValueP& v,
                                         const std::string& what) {
  auto [dyn, err] = newValueOf(type);
  if (err) return {{}, errorf("%s: %s: %w", locText(v->loc), what, err)};
  // A failure of fill is already recorded in err_ and goes back as it is, while failures of
  // newValueOf and EncodeValue get the location of the value and `what` put in front.
  if (!fill(mod, dyn.value, &type, v)) return {{}, err_};
  auto [buffer, berr] = AllocateBuffer(0, UPER);
  if (berr) return {{}, berr};
  if (Error e = EncodeValue(*buffer, dyn.value, type))
    return {{}, errorf("%s: %s: %w", locText(v->loc), what, e)};
  auto octets = buffer->Array();
  return {OctetString(octets.begin(), octets.end()), {}};
}

// mod and v are the function's own copies because fieldValue below replaces both with the scope
// and value it finds. A failure part of the way through can leave target partly filled.
bool ValueBuilder::fill(const ModInfo* mod, Value& target, const AsnType* type, ValueP v) {
  // fill takes no depth argument although it follows references and nested values by recursion, so
  // this check is where it gives up on going deeper.
  Nest nest(ctx_, v->loc);
  if (!nest.ok) return false;
  // Unnamed pointers are followed by creating what they point to, so x ends at the place that
  // holds the value itself.
  Value* x = &target;
  while (x->kind() == Kind::Pointer && x->named() == Named::None) x = &x->New();
  const AsnType* r = realType(type);
  if (!r) return fail(v->loc, "a value of an unresolved type");
  const TypeClass k = classOf(*r);
  // A field of an object: the value it is set to, read where it was written.
  if (v->kind == ast::Value::FieldRef) {
    if (!reader_.fieldValue(mod, v)) return false;
    return fill(mod, target, type, v);
  }
  // Identifiers that the type itself gives meaning to.
  if (v->kind == ast::Value::Ref && v->module.empty()) {
    // The type's own named numbers come before value references of the same name. A name that
    // matches none of them goes on to the reference lookup below.
    if (k == TypeClass::Integer)
      for (const NamedNumber& n : static_cast<const IntegerType&>(*r).NamedNumbers)
        if (n.Name == v->text) return x->SetBig(BigInt(static_cast<long>(n.Number))), true;
    if (k == TypeClass::Enumerated) {
      const auto& e = static_cast<const EnumeratedType&>(*r);
      // The ordinal is the position in the root list followed by the extension list, separate from
      // the enumerator's number: with root a(0), b(5) and extension c(7), c is stored as number 7
      // with ordinal 2.
      std::int32_t ordinal = 0;
      for (const auto* list : {&e.RootEnumeration, &e.ExtensionEnumeration})
        for (const NamedNumber& n : *list) {
          if (n.Name == v->text) return x->SetEnum(n.Number, ordinal), true;
          ++ordinal;
        }
      // The name may still refer to a value defined in a module. If it does not, the message
      // speaks of the missing enumerator, which tells the user more than an undefined reference
      // would.
      Found f = modules_.findQuietly(mod, "", v->text);
      if (!f.a || f.a->kind != Assignment::ValueA)
        return fail(v->loc, sprintf("%s is not an enumerator of the type", v->text));
    }
  }
  // A value reference: the value it names, read where it was written
  // (an enumerator or named number there too).
  if (v->kind == ast::Value::Ref) {
    Found f = modules_.valueRef(mod, *v);
    if (!f.a) return false;
    if (f.a->kind != Assignment::ValueA || !f.a->value) return fail(v->loc, sprintf("%s is not a value", v->text));
    // The scope becomes that of the assignment, but the type stays the one being filled. An
    // enumerator name in the referenced value is therefore matched against this type's list, not
    // against the type the assignment was declared with.
    return fill(f.mod, target, type, f.a->value);
  }
  // References and fields of objects have returned by now, so v is written out literally in each
  // case below.
  switch (k) {
    case TypeClass::Boolean:
      if (v->kind != ast::Value::Bool) return fail(v->loc, "expected TRUE or FALSE");
      x->SetBool(v->flag);
      return true;
    case TypeClass::Null:
      if (v->kind != ast::Value::Null) return fail(v->loc, "expected NULL");
      return true;
    case TypeClass::Integer: {
      auto n = reader_.intValue(mod, v, &static_cast<const IntegerType&>(*r).NamedNumbers);
      if (!n) return false;
      x->SetBig(*n);
      return true;
    }
    // Enumerator names were handled before the switch; what arrives here is some other form, such
    // as a plain number, and is refused.
    case TypeClass::Enumerated: return fail(v->loc, "expected an enumerator");
    case TypeClass::Real: return fillReal(mod, *x, v);
    case TypeClass::BitString: return fillBits(*x, static_cast<const BitStringType&>(*r), v);
    case TypeClass::OctetString: {
      auto b = octets(v);
      if (!b) return false;
      x->SetBytes(std::move(*b));
      return true;
    }
    case TypeClass::ObjectIdentifier:
    case TypeClass::RelativeOid: {
      std::vector<std::uint64_t> arcs;
      // The flag allows well-known arc names for OBJECT IDENTIFIER alone. A relative identifier
      // does not start at the root, so a name's place in it says nothing about its number.
      if (!oidArcs(mod, v, arcs, k == TypeClass::ObjectIdentifier, 0)) return false;
      x->SetArcs(std::move(arcs));
      return true;
    }
    case TypeClass::GeneralizedTime:
    case TypeClass::UTCTime: {
      if (v->kind != ast::Value::CString) return fail(v->loc, "expected a time as a character string");
      auto [t, terr] = k == TypeClass::UTCTime ? UTCTimeType::decodeUTCTime(v->text)
                                               : GeneralizedTimeType::decodeGeneralizedTime(v->text);
      if (terr) return fail(v->loc, terr.Message());
      // The place must hold a time before AsTime is used to write into it.
      if (x->named() != Named::Time) return fail(v->loc, "a time value in a place that holds no time");
      x->AsTime() = t;
      return true;
    }
    case TypeClass::Sequence:
    case TypeClass::Set: return fillComposite(mod, *x, static_cast<const CompositeType&>(*r), v);
    case TypeClass::Choice: {
      if (v->kind != ast::Value::Choice) return fail(v->loc, "expected a CHOICE value (name: value)");
      const auto& c = static_cast<const ChoiceType&>(*r);
      // The index runs through the root alternatives and on into the extension ones: after two
      // root alternatives, the first extension alternative is 2. Choose expects this combined
      // index.
      std::uint64_t index = 0;
      for (const auto* list : {&c.RootAlternatives, &c.ExtensionAlternatives})
        for (const Alternative& a : *list) {
          if (a.Name == v->text) return fill(mod, x->Choose(index), a.Type.get(), v->inner);
          ++index;
        }
      return fail(v->loc, sprintf("the CHOICE has no alternative %s", v->text));
    }
    case TypeClass::SequenceOf:
    case TypeClass::SetOf: {
      if (v->kind != ast::Value::Braces) return fail(v->loc, "expected a list value in braces");
      const auto& l = static_cast<const ListType&>(*r);
      // Marking the list as present before the loop keeps an empty list { } distinct from a list
      // that was never set.
      x->SetNonNil();
      for (const auto& item : v->items) {
        if (item.size() != 1) return fail(item[0]->loc, "expected one value per list element");
        if (!fill(mod, x->AppendNew(), l.ComponentType.get(), item[0])) return false;
      }
      return true;
    }
    case TypeClass::TableConstraintOpen: return fillOpen(mod, *x, static_cast<const TableConstraintOpenType&>(*r), v);
    case TypeClass::TableConstraintFix:
      // The table settles the actual type of this component, so the value is filled in place as
      // that type with no further wrapping.
      return fill(mod, *x, static_cast<const TableConstraintFixType&>(*r).ActualType.get(), v);
    case TypeClass::TypeConstraintOpen: {
      const auto& c = static_cast<const TypeConstraintOpenType&>(*r);
      if (v->kind == ast::Value::Containing) {
        if (!c.ContainedType) return fail(v->loc, "CONTAINING a value where the type names no contained type");
        return fill(mod, *x, c.ContainedType.get(), v->inner);
      }
      // The octets themselves, or the contained value written directly.
      if (v->kind == ast::Value::HString || (v->kind == ast::Value::BString && c.ContainedType == nullptr)) {
        // A hexadecimal string stands for the octets even when there is a contained type. A binary
        // string does so only without one; otherwise it is read below as a value of the contained
        // type, which may be a BIT STRING.
        if (x->named() != Named::OctetString) return fail(v->loc, "expected a value of the contained type");
        auto b = octets(v);
        if (!b) return false;
        x->SetBytes(std::move(*b));
        return true;
      }
      if (!c.ContainedType) return fail(v->loc, "expected a hexadecimal or binary string");
      return fill(mod, *x, c.ContainedType.get(), v);
    }
    // The classes without a case of their own are filled as character strings, from a literal or
    // from a list in braces.
    default: {
      if (v->kind == ast::Value::CString) {
        x->SetString(v->text);
        return true;
      }
      if (v->kind != ast::Value::Braces) return fail(v->loc, "expected a character string");
      auto chars = reader_.characterList(mod, *v, 0);
      if (!chars) return false;
      std::string text;
      for (std::int32_t ch : *chars) {
        // A character given by its place can have a code that is no Unicode scalar value: { 0, 0,
        // 216, 0 } is 55296, a surrogate, and { 0, 17, 0, 0 } is 1114112, just past the last code
        // point. Neither has a UTF-8 form.
        if (!isScalarValue(static_cast<std::uint32_t>(ch))) return fail(v->loc, "a character outside Unicode");
        appendUtf8(text, static_cast<std::uint32_t>(ch));
      }
      x->SetString(std::move(text));
      return true;
    }
  }
}

// Two types written alike: references to the same assignment, or the
// same built-in type without constraints.
bool ValueBuilder::sameType(const ModInfo* ma, const ast::Type& a, const ModInfo* mb, const ast::Type& b, int depth) {
  // b is followed through plain references while a is not a reference itself, so with Age ::=
  // INTEGER the value `Age : 5` matches a row set to INTEGER. The depth limit ends references that
  // run in a circle, and parameterized types are not followed.
  if (depth < 64 && b.kind == ast::Type::Ref && a.kind != ast::Type::Ref && b.constraints.empty()) {
    // A reference names the same type as what it refers to.
    Found fb = modules_.lookup(mb, b.module, b.name, b.loc);
    if (fb.a && fb.a->kind == Assignment::TypeA && fb.a->params.empty())
      return sameType(ma, a, fb.mod, *fb.a->type, depth + 1);
  }
  // Constraints on either side rule out a match, also those met after following b: Age ::= INTEGER
  // (0..99) is not the same as INTEGER.
  if (a.kind != b.kind || !a.constraints.empty() || !b.constraints.empty()) return false;
  if (a.kind == ast::Type::Builtin) return a.cls == b.cls && a.named.empty() && b.named.empty();
  if (a.kind != ast::Type::Ref) return false;
  Found fa = modules_.lookup(ma, a.module, a.name, a.loc);
  Found fb = modules_.lookup(mb, b.module, b.name, b.loc);
  // Testing fa.a first keeps two failed lookups, both null, from counting as the same type.
  return fa.a && fa.a == fb.a;
}

// Type : value, for an open type whose rows list that type.
bool ValueBuilder::fillOpen(const ModInfo* mod, Value& x, const TableConstraintOpenType& t, const ValueP& v) {
  if (v->kind != ast::Value::Open) return fail(v->loc, "expected a value of an open type (Type : value)");
  for (const PendingTable& p : tables_.tables()) {
    // The table belonging to this open type is recognized by the identity of its descriptor, so t
    // must be the very object that was registered, not a copy.
    if (p.open.get() != &t) continue;
    for (std::size_t i = 0; i < p.objects.size(); ++i) {
      auto s = p.objects[i].settings.find(p.field);
      if (s == p.objects[i].settings.end() || !s->second.type) continue;
      // The two types are looked up in different scopes: the object's type where its setting was
      // written, the value's type in mod. The index i serves the object, the field of x and the
      // row alike, so those three must keep the same order. The first matching object wins.
      if (sameType(settingMod(p.objects[i], s->second), *s->second.type, mod, *v->openType))
        return fill(mod, x.Field(i), t.Rows[i].ActualType.get(), v->inner);
    }
  }
  return fail(v->loc, "no object of the open type's object set has the type of this value");
}

// The row of an open type chosen by components of the same record: the
// selector values of its links (all at level 0) computed from the record
// as filled so far. Absent when the links lead elsewhere or nothing matches.
std::optional<std::size_t> ValueBuilder::rowBySelectors(const Value& record, const CompositeType& c,
                                                        const TableConstraintOpenType& open) {
  // No failure is recorded on any of the absent results here, because the caller then falls back
  // on the type written with the value.
  if (open.Links.empty()) return std::nullopt;
  std::vector<OctetString> selectors;
  for (const TableLink& l : open.Links) {
    if (l.RelativeLevel != 0 || l.ComponentIndices.empty()) return std::nullopt;
    const Value* value = &record;
    const AsnType* type = &c;
    // Value and type step down together along the path: indices 1, 0 mean component 1 of the
    // record, then component 0 inside it. Each step must start from a filled SEQUENCE or SET and
    // stay within its root components.
    for (std::int64_t index : l.ComponentIndices) {
      const AsnType* r = realType(type);
      if (!r || (classOf(*r) != TypeClass::Sequence && classOf(*r) != TypeClass::Set)) return std::nullopt;
      const auto& comp = static_cast<const CompositeType&>(*r);
      if (index < 0 || static_cast<std::size_t>(index) >= comp.RootComponents.size()) return std::nullopt;
      while (value && value->kind() == Kind::Pointer && value->named() == Named::None) value = value->Elem();
      if (!value || value->kind() != Kind::Struct) return std::nullopt;
      value = &value->Field(static_cast<std::size_t>(index));
      type = comp.RootComponents[static_cast<std::size_t>(index)].Type.get();
    }
    while (value && value->kind() == Kind::Pointer && value->named() == Named::None) value = value->Elem();
    // Selectors are compared in encoded form, one octet string per link, in the order of Links.
    // matchSelectorValues receives them as a list, so that order has to be kept.
    auto [octets, err] = encodeSelectorValue(value, type, codings());
    if (err) return std::nullopt;
    selectors.push_back(std::move(octets));
  }
  for (std::size_t i = 0; i < open.Rows.size(); ++i)
    if (matchSelectorValues(open.Rows[i].SelectorValues, selectors)) return i;
  return std::nullopt;
}

// Components are matched by name, so the order in which the value lists them does not matter. Open
// type values wait until the other components are in place.
bool ValueBuilder::fillComposite(const ModInfo* mod, Value& x, const CompositeType& c, const ValueP& v) {
  if (v->kind != ast::Value::Braces) return fail(v->loc, "expected a value in braces");
  // Values of open types are filled last, in the row their record's
  // selector components choose.
  struct Deferred {
    Value* field;
    const TableConstraintOpenType* open;
    ValueP value;
  };
  // In { value INTEGER : 5, id 1 } the selector id comes after the value it governs. Filling at
  // once would look for the row before id is set.
  std::vector<Deferred> deferred;
  for (const auto& item : v->items) {
    if (item.size() != 2 || item[0]->kind != ast::Value::Ref || !item[0]->module.empty())
      return fail(item[0]->loc, "expected a component name and its value");
    const std::string& name = item[0]->text;
    Value* field = nullptr;
    const AsnType* type = nullptr;
    // A root component's position is also its field index in the run-time value; extension
    // components carry their field index themselves.
    for (std::size_t i = 0; i < c.RootComponents.size() && !field; ++i)
      if (c.RootComponents[i].Name == name) {
        field = &x.Field(i);
        type = c.RootComponents[i].Type.get();
      }
    for (const auto& a : c.extensionComponents)
      if (!field && a->Name == name) {
        field = &x.Field(static_cast<std::size_t>(a->Index));
        type = a->Type.get();
      }
    if (!field) return fail(item[0]->loc, sprintf("the type has no component %s", name));
    const AsnType* r = realType(type);
    // Only a value written directly as Type : value is put aside. One reached through a reference
    // goes through fill to fillOpen and is matched by its type. An unresolved type also goes to
    // fill, which reports it.
    if (r && classOf(*r) == TypeClass::TableConstraintOpen && item[1]->kind == ast::Value::Open) {
      deferred.push_back({field, static_cast<const TableConstraintOpenType*>(r), item[1]});
      continue;
    }
    if (!fill(mod, *field, type, item[1])) return false;
  }
  for (const Deferred& d : deferred) {
    // Deferred values bypass the start of fill, so the unnamed pointers have to be created here as
    // well.
    Value* target = d.field;
    while (target->kind() == Kind::Pointer && target->named() == Named::None) target = &target->New();
    // The selectors can tell apart two rows that have the same type, where fillOpen would take the
    // first. That is why they are tried before it.
    if (auto row = rowBySelectors(x, c, *d.open)) {
      if (!fill(mod, target->Field(*row), d.open->Rows[*row].ActualType.get(), d.value->inner)) return false;
      continue;
    }
    if (!fillOpen(mod, *target, *d.open, d.value)) return false;
  }
  return true;
}

// Accepts a number, one of the three special names, or the form with mantissa, base and exponent.
// The result is a double, so longer decimals are rounded.
bool ValueBuilder::fillReal(const ModInfo* mod, Value& x, const ValueP& v) {
  double d = 0;
  if (v->kind == ast::Value::Number || v->kind == ast::Value::Real) {
    d = std::strtod(v->text.c_str(), nullptr);
    // The sign is kept apart from the text, and negating afterwards turns a written -0 into
    // negative zero.
    if (v->negative) d = -d;
  } else if (v->kind == ast::Value::Special && v->text == "PLUS-INFINITY") {
    d = HUGE_VAL;
  } else if (v->kind == ast::Value::Special && v->text == "MINUS-INFINITY") {
    d = -HUGE_VAL;
  } else if (v->kind == ast::Value::Special && v->text == "NOT-A-NUMBER") {
    d = std::nan("");
  } else if (v->kind == ast::Value::Braces && v->items.size() == 3) {
    // { mantissa m, base b, exponent e }
    BigInt parts[3];
    static const char* const names[] = {"mantissa", "base", "exponent"};
    for (int k = 0; k < 3; ++k) {
      const auto& item = v->items[static_cast<std::size_t>(k)];
      // The three parts must come in this order, each with its name.
      if (item.size() != 2 || item[0]->text != names[k]) return fail(item[0]->loc, sprintf("expected %s", names[k]));
      auto n = reader_.intValue(mod, item[1], nullptr);
      if (!n) return false;
      parts[k] = *n;
    }
    // { mantissa 5, base 10, exponent -2 } gives 5 * 10^-2, or 0.05, computed in floating point.
    d = parts[0].get_d() * std::pow(parts[1].get_d(), parts[2].get_d());
  } else {
    return fail(v->loc, "expected a REAL value");
  }
  x.SetFloat(d);
  return true;
}

// The bits are collected in a local string and moved into x at the end, so a failure leaves x as
// it was.
bool ValueBuilder::fillBits(Value& x, const BitStringType& t, const ValueP& v) {
  BitString bits;
  if (v->kind == ast::Value::BString) {
    // The first character is bit 0. Zeros are set as well as ones, since trailing zeros belong to
    // the value as written.
    for (std::size_t i = 0; i < v->text.size(); ++i) bits.SetBit(static_cast<std::int64_t>(i), v->text[i] == '1');
  } else if (v->kind == ast::Value::HString) {
    for (std::size_t i = 0; i < v->text.size(); ++i) {
      // Each digit gives four bits, highest first: 'A5'H becomes 1010 0101, with bit 0 set from
      // the 8 of the A. std::stoi throws on a character that is no hexadecimal digit, so the text
      // must hold digits only.
      const int nibble = std::stoi(std::string(1, v->text[i]), nullptr, 16);
      for (int b = 0; b < 4; ++b)
        bits.SetBit(static_cast<std::int64_t>(i * 4 + static_cast<std::size_t>(b)), (nibble >> (3 - b)) & 1);
    }
  } else if (v->kind == ast::Value::Braces) {
    for (const auto& item : v->items) {
      if (item.size() != 1 || item[0]->kind != ast::Value::Ref) return fail(item[0]->loc, "expected a named bit");
      const NamedNumber* bit = nullptr;
      for (const NamedNumber& n : t.NamedBits)
        if (n.Name == item[0]->text) bit = &n;
      if (!bit) return fail(item[0]->loc, sprintf("%s is not a named bit of the type", item[0]->text));
      // The size of the string follows from the highest bit set, so this limit of 1048576 stops
      // one large named bit from claiming a huge amount of memory.
      if (bit->Number > 1 << 20) return fail(item[0]->loc, "named bit too large");
      bits.SetBit(bit->Number, true);
    }
  } else {
    return fail(v->loc, "expected a bit string value");
  }
  x.AsBitString() = std::move(bits);
  return true;
}

// Both notations are filled up with zero bits on the right to whole octets; an empty string gives
// no octets.
std::optional<OctetString> ValueBuilder::octets(const ValueP& v) {
  OctetString out;
  if (v->kind == ast::Value::HString) {
    std::string hex = v->text;
    // An odd digit count gets a zero at the end, not the front: 'ABC'H becomes AB C0.
    if (hex.size() % 2) hex += '0';
    for (std::size_t i = 0; i < hex.size(); i += 2)
      out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
  }
  if (v->kind == ast::Value::BString) {
    for (std::size_t i = 0; i < v->text.size(); i += 8) {
      std::uint8_t o = 0;
      // Positions past the end of the text count as 0 but are still shifted in, so '101'B gives
      // 10100000, or A0.
      for (std::size_t b = 0; b < 8; ++b)
        o = static_cast<std::uint8_t>((o << 1) | (i + b < v->text.size() && v->text[i + b] == '1'));
      out.push_back(o);
    }
    return out;
  }
  fail(v->loc, "expected a hexadecimal or binary string");
  return std::nullopt;
}

// Appends to arcs, which a nested call shares with its caller. An empty arcs therefore means that
// the first arc is still to come, and wellKnownArc sees the full path so far.
bool ValueBuilder::oidArcs(const ModInfo* mod, const ValueP& v, std::vector<std::uint64_t>& arcs, bool absolute,
                           int depth) {
  if (depth > 64) return fail(v->loc, "object identifier values refer to themselves");
  if (v->kind != ast::Value::Braces) return fail(v->loc, "expected an object identifier value in braces");
  for (const auto& item : v->items) {
    // How the parser grouped the parts into items makes no difference; they are read one after the
    // other as successive arcs.
    for (const ValueP& part : item) {
      if (part->kind == ast::Value::Number) {
        // Leading zeros are dropped so that the digit count bounds the number: "007" becomes "7"
        // and "000" becomes "0". Nineteen digits stay below 2^64, so std::stoull cannot overflow.
        const std::size_t digits = part->text.find_first_not_of('0');
        const std::string number = digits == std::string::npos ? "0" : part->text.substr(digits);
        if (part->negative || number.size() > 19) return fail(part->loc, "arc out of range");
        arcs.push_back(std::stoull(number));
      } else if (part->kind == ast::Value::NameNumber) {
        std::int64_t n = 0;
        // In the form name(number) the number alone counts; the name is not compared with
        // anything.
        if (!reader_.smallInt(mod, part->inner, n, nullptr)) return false;
        if (n < 0) return fail(part->loc, "arc out of range");
        arcs.push_back(static_cast<std::uint64_t>(n));
      } else if (part->kind == ast::Value::FieldRef || part->kind == ast::Value::Ref) {
        // A name the modules define stands for its value; the others are
        // known by their place.
        if (auto known = absolute && part->kind == ast::Value::Ref && part->module.empty()
                             ? wellKnownArc(arcs, part->text)
                             : std::nullopt) {
          // A definition visible in the module takes precedence over the well-known name, so a
          // module that defines its own iso gets that value.
          if (!modules_.findQuietly(mod, "", part->text).a) {
            arcs.push_back(*known);
            continue;
          }
        }
        // The first arc may stand for a whole object identifier (through
        // references and fields of objects), any other for a number.
        const ModInfo* m = mod;
        // resolve replaces both scope and value, so it works on copies; mod and part are still
        // needed for the remaining parts and for messages.
        ValueP inner = part;
        if (arcs.empty()) {
          if (!reader_.resolve(m, inner)) return false;
          if (inner->kind == ast::Value::Braces) {
            // With base ::= { 1 2 }, the value { base 3 } first takes over 1 and 2 from the nested
            // call and then adds 3.
            if (!oidArcs(m, inner, arcs, absolute, depth + 1)) return false;
            continue;
          }
        }
        std::int64_t n = 0;
        // Past the first arc, inner is still the name as written and smallInt follows the
        // reference. A name for a whole identifier fails there, as an integer is expected.
        if (!reader_.smallInt(m, inner, n, nullptr)) return false;
        if (n < 0) return fail(part->loc, "arc out of range");
        arcs.push_back(static_cast<std::uint64_t>(n));
      } else {
        return fail(part->loc, "expected an arc of an object identifier");
      }
    }
  }
  return true;
}

}  // namespace tessel::compiler
