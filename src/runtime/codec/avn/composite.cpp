// Value notation of SEQUENCE and SET ({ name value, ... }, extension
// additions after the root components), SEQUENCE OF and SET OF
// ({ value, ... }) and CHOICE (name : value).
//
// Records go through the shared record walk: it decides which components are
// written and restores the defaults of the components a text leaves out. A
// record's text is first read for where each member's value lies, then the
// members are decoded in declaration order, open types after the other
// components, so that the component that selects an open type's type is
// known before the open type whatever the order of the text.
#include <string>

#include "runtime/codec/avn/avn_codec.hpp"
#include "runtime/model/descriptors.hpp"
#include "runtime/base/format.hpp"
#include "runtime/model/records.hpp"
#include "runtime/codec/textcodec.hpp"
#include "runtime/model/tagged.hpp"
#include "runtime/model/values.hpp"
#include "runtime/codec/record.hpp"

namespace tessel {

namespace {

// Whether a component's type is, behind tags and references, an open type
// whose actual type a table decides.
bool isOpenType(const AsnType* t) {
  const Descriptor* d = descriptorOf(realType(t));
  return d && d->Class() == TypeClass::TableConstraintOpen;
}

}  // namespace

// ---------------------------------------------------------------------------
// SEQUENCE and SET

Error AvnCodec::encodeComposite(const Value& value, const CompositeType& type) {
  RecordOut r(*this);
  if (Error err = r.open(value, type)) return err;
  if (Error err = beginBraces()) return err;
  bool first = true;
  auto member = [&](const ComponentBase& c, const Value& v) -> Error {
    if (Error err = writeMemberName(c.Name, first)) return err;
    first = false;
    fieldName = c.Name;
    return encode(v, c.Type.get());
  };
  if (Error err = r.eachComponent(member)) return err;
  return endBraces(first);
}

Error AvnCodec::decodeComposite(Value& target, const CompositeType& type) {
  if (Error err = expect('{')) return err;
  RecordIn r(*this);
  if (Error err = r.open(target, type)) return err;
  records.emplace_back(&target, &r);
  ScopeExit unlist([this] { records.pop_back(); });
  const std::size_t roots = type.RootComponents.size();
  const auto& members = type.extensionComponents;
  const std::size_t n = roots + members.size();
  // Where each member's value lies: two entries a component on the shared
  // span stack (start 0 for a member the text leaves out; no value starts
  // at offset 0, which is before the opening brace).
  const std::size_t b = spans.size();
  spans.resize(b + 2 * n, 0);
  ScopeExit drop([this, b] { spans.resize(b); });

  for (bool first = true;; first = false) {
    if (first) {
      auto close = consume('}');
      if (close.error) return close.error;
      if (close.value) break;
    }
    auto id = readIdentifier();
    if (id.error) return id.error;
    const std::string_view name = id.value;
    auto eq = consume('=');
    if (eq.error) return eq.error;
    std::size_t i = n;
    for (std::size_t k = 0; k < roots && i == n; ++k)
      if (type.RootComponents[k].Name == name) i = k;
    for (std::size_t k = 0; k < members.size() && i == n; ++k)
      if (members[k] && members[k]->Name == name) i = roots + k;
    if (Error err = skipSpace()) return err;
    if (i == n) {
      // A member of a later version of an extensible type is passed over.
      if (!type.Extensible) return syntaxError(sprintf("Unknown component: %s", name));
      if (Error err = skipValue()) return err;
    } else {
      if (spans[b + 2 * i]) return syntaxError(sprintf("Repeated component: %s", name));
      const std::size_t start = pos;
      if (Error err = skipValue()) return err;
      spans[b + 2 * i] = start;
      spans[b + 2 * i + 1] = pos;
    }
    auto comma = consume(',');
    if (comma.error) return comma.error;
    if (comma.value) {
      // A comma before the closing brace is let through.
      auto close = consume('}');
      if (close.error) return close.error;
      if (close.value) break;
      continue;
    }
    if (Error err = expect('}')) return err;
    break;
  }
  const std::size_t end = pos;

  // Open types come last, after every component that may select their type
  // (a DEFAULT one the text leaves out has its default by then).
  for (int round = 0; round < 2; ++round) {
    if (round == 1)
      for (std::size_t i = 0; i < roots; ++i)
        if (!spans[b + 2 * i] && type.RootComponents[i].hasDefault())
          if (Error err = r.absent(i)) return err;
    for (std::size_t i = 0; i < roots; ++i) {
      const Component& c = type.RootComponents[i];
      if (isOpenType(c.Type.get()) != (round == 1)) continue;
      const std::size_t start = spans[b + 2 * i];
      if (!start) {
        if (c.isMandatory()) return syntaxErrorAt(sprintf("Missing component: %s", c.Name), end);
        continue;
      }
      pos = start;
      fieldName = c.Name;
      Error err = decode(r.field(i), c.Type.get());
      if (!err) err = finishSpan(spans[b + 2 * i + 1]);
      if (err) return inComponent(static_cast<std::int64_t>(i), c.Name, err);
    }
  }
  for (std::size_t k = 0; k < members.size(); ++k) {
    const std::size_t start = spans[b + 2 * (roots + k)];
    if (!start) continue;
    const ExtensionAdditionType* a = members[k].get();
    Value* field = r.memberField(k);
    if (!field) return r.noFieldFor(*a);
    pos = start;
    fieldName = a->Name;
    Error err = decode(*field, a->Type.get());
    if (!err) err = finishSpan(spans[b + 2 * (roots + k) + 1]);
    if (err) return inComponent(a->Index, a->Name, err);
  }
  pos = end;
  // Components the text left out get their defaults.
  return r.finish();
}

// ---------------------------------------------------------------------------
// CHOICE

Error AvnCodec::encodeChoice(const Value& value, const ChoiceType& type) {
  return textcodec::writeChosen(*this, value, type, [&](const Alternative& alt, const Value& v) -> Error {
    if (Error err = write(alt.Name)) return err;
    if (Error err = write(" : ")) return err;
    fieldName = alt.Name;
    return encode(v, alt.Type.get());
  });
}

Error AvnCodec::decodeChoice(Value& target, const ChoiceType& type) {
  if (Error err = enterValue(target, type)) return err;
  ScopeExit done([this] { leaveValue(); });
  Value* choice = choiceTarget(target);
  if (!choice) return notAChoiceTarget(target);
  if (Error err = skipSpace()) return err;
  const std::size_t start = pos;
  auto id = atIdentifier();
  if (id.error) return id.error;
  if (id.value) {
    auto name = readIdentifier();
    auto colon = consume(':');
    if (colon.error) return colon.error;
    if (colon.value) {
      const std::int64_t named = type.alternativeNamed(name.value);
      if (named < 0) return syntaxErrorAt(sprintf("No such alternative: %s", name.value), start);
      const auto index = static_cast<std::uint64_t>(named);
      const Alternative* alt = type.alternative(index);
      if (index >= choice->Field(1).NumFields())
        return noAlternativeField(*choice, index);
      Value& dst = choice->Choose(index);
      fieldName = alt->Name;
      if (Error err = decode(dst, alt->Type.get())) return errorf("alternative %q: %w", alt->Name, err);
      return {};
    }
    // An identifier without a colon is the value itself (TRUE, an
    // enumerator, PLUS-INFINITY, ...).
    pos = start;
  }
  return decodeChoiceByContent(*choice, type, start);
}

Error AvnCodec::decodeChoiceByContent(Value& choice, const ChoiceType& type, std::size_t start) {
  const std::size_t count = type.RootAlternatives.size() + (type.Extensible ? type.ExtensionAlternatives.size() : 0);
  const std::size_t fields = choice.Field(1).NumFields();
  std::int64_t found = -1;
  std::size_t foundEnd = start;
  Value winner;
  std::string fits;  // the names of the alternatives that fit
  {
    // The attempts record no bit fields; each one decodes into a value of
    // its own, so a failed one leaves nothing behind in the target.
    ++trying;
    ScopeExit quiet([this] { --trying; });
    for (std::size_t k = 0; k < count && k < fields; ++k) {
      if (tryBudget <= 0)
        return syntaxErrorAt("CHOICE alternatives tried too often to recognise the value by its content", start);
      const Alternative* alt = type.alternative(k);
      pos = start;
      Value attempt(choice.Field(1).shape()->fields[k].shape);
      Error err = decode(attempt, alt->Type.get());
      // A value fits only when it ends where a value can end.
      if (!err) {
        auto next = peek();
        if (next.error || (pos < text.size() && next.value != ',' && next.value != '}' && next.value != ')'))
          err = Error("trailing text");
      }
      tryBudget -= static_cast<std::int64_t>(std::max(pos, start + 1) - start) + 16;
      if (err) {
        if (err.Is(ErrorKind::DepthLimit)) return err;
        continue;
      }
      if (!fits.empty()) fits += ", ";
      fits += alt->Name;
      if (found >= 0) continue;
      found = static_cast<std::int64_t>(k);
      foundEnd = pos;
      winner = std::move(attempt);
    }
  }
  if (found < 0) {
    pos = start;
    return syntaxErrorAt("Cannot determine CHOICE alternative from content", start);
  }
  if (fits.find(',') != std::string::npos) {
    pos = start;
    return syntaxErrorAt(sprintf("Ambiguous CHOICE value: it fits the alternatives %s", fits), start);
  }
  const auto k = static_cast<std::uint64_t>(found);
  const Alternative* alt = type.alternative(k);
  if (tracer.on() && trying == 0) {
    // Once more, into the target, for the bit fields.
    pos = start;
    Value& dst = choice.Choose(k);
    fieldName = alt->Name;
    if (Error err = decode(dst, alt->Type.get())) return errorf("alternative %q: %w", alt->Name, err);
    return {};
  }
  choice.Choose(k);
  choice.Field(1).Field(k) = std::move(winner);
  pos = foundEnd;
  return {};
}

// ---------------------------------------------------------------------------
// SEQUENCE OF and SET OF

Error AvnCodec::encodeList(const Value& value, const ListType& type) {
  ListOut walk(*this);
  if (Error err = walk.open(value, type, true)) return err;
  const Value* list = &walk.list();
  const AsnType* elementType = type.ComponentType.get();
  const std::size_t n = list->Len();
  if (Error err = beginBraces()) return err;
  for (std::size_t i = 0; i < n; ++i) {
    const Value* e = unbox(&list->At(i));
    if (!e || !e->IsValid()) return errorf("list element %d is null", i);
    if (Error err = writeElementPrefix(i == 0)) return err;
    if (Error err = encode(*e, elementType)) return errorf("list index %d: %w", i, err);
  }
  return endBraces(n == 0);
}

Error AvnCodec::decodeList(Value& target, const ListType& type) {
  if (Error err = expect('{')) return err;
  ListIn walk(*this);
  if (Error err = walk.open(target, type, true)) return err;
  Value* list = &walk.list();
  const bool isSlice = walk.isSlice();
  const AsnType* elementType = type.ComponentType.get();
  // The text gives the whole list: whatever the target held goes.
  if (isSlice) list->Resize(0);
  std::size_t i = 0;
  for (bool first = true;; first = false) {
    if (first) {
      auto close = consume('}');
      if (close.error) return close.error;
      if (close.value) break;
    }
    Value* dst = nullptr;
    if (isSlice) {
      dst = &list->AppendNew();
    } else {
      if (i >= list->Len()) return errorf("more than %d elements do not fit %s", list->Len(), list->TypeName());
      dst = &list->At(i);
    }
    if (Error err = decode(*dst, elementType)) return errorf("list index %d: %w", i, err);
    ++i;
    auto comma = consume(',');
    if (comma.error) return comma.error;
    if (comma.value) {
      auto close = consume('}');
      if (close.error) return close.error;
      if (close.value) break;
      continue;
    }
    if (Error err = expect('}')) return err;
    break;
  }
  if (!isSlice && i != list->Len())
    return errorf("a list of %d elements does not fit %s", i, list->TypeName());
  return {};
}

}  // namespace tessel
