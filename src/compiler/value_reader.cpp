#include "compiler/value_reader.hpp"

#include "compiler/objects.hpp"
#include "runtime/base/unicode.hpp"

namespace tessel::compiler {

std::optional<BigInt> ValueReader::intValue(const ModInfo* mod, const ValueP& v,
                                            const std::vector<NamedNumber>* named) {
  Nest nest(ctx_, v->loc);
  if (!nest.ok) return std::nullopt;
  if (v->kind == ast::Value::Number) {
    BigInt n(v->text, 10);  // decimal even with leading zeros
    return v->negative ? BigInt(-n) : n;
  }
  if (v->kind == ast::Value::FieldRef) {
    std::vector<NamedNumber> fieldNamed;
    const ModInfo* m = mod;
    ValueP inner = v;
    if (!fieldValue(m, inner, &fieldNamed)) return std::nullopt;
    return intValue(m, inner, &fieldNamed);
  }
  if (v->kind == ast::Value::Ref) {
    if (named && v->module.empty())
      for (const NamedNumber& n : *named)
        if (n.Name == v->text) return BigInt(static_cast<long>(n.Number));
    Found f = modules_.valueRef(mod, *v);
    if (!f.a) return std::nullopt;
    if (f.a->kind != Assignment::ValueA || !f.a->value) {
      fail(v->loc, sprintf("%s is not a value", v->text));
      return std::nullopt;
    }
    const ModInfo* governor = modules_.governorScope(f.a);
    std::vector<NamedNumber> targetNamed = namedNumbersOf(governor ? governor : f.mod, f.a->type);
    return intValue(f.mod, f.a->value, &targetNamed);
  }
  fail(v->loc, "expected an integer value");
  return std::nullopt;
}

// The named numbers of an INTEGER type (through references), for values
// written as names.
std::vector<NamedNumber> ValueReader::namedNumbersOf(const ModInfo* mod, const TypeP& t) {
  const ast::Type* cur = t.get();
  for (int hops = 0; cur && hops < 64; ++hops) {
    if (cur->kind == ast::Type::Tagged) {
      cur = cur->elem.get();
      continue;
    }
    if (cur->kind == ast::Type::Builtin && cur->cls == TypeClass::Integer) {
      std::vector<NamedNumber> out;
      for (const ast::NamedNumber& n : cur->named) {
        auto v = intValue(mod, n.value, nullptr);
        if (v && v->fits_slong_p()) out.push_back({n.name, v->get_si()});
      }
      return out;
    }
    if (cur->kind != ast::Type::Ref) break;
    Found f = modules_.lookup(mod, cur->module, cur->name, cur->loc);
    if (!f.a || f.a->kind != Assignment::TypeA) break;
    mod = f.mod;
    cur = f.a->type.get();
  }
  return {};
}

bool ValueReader::smallInt(const ModInfo* mod, const ValueP& v, std::int64_t& out,
                           const std::vector<NamedNumber>* named) {
  auto n = intValue(mod, v, named);
  if (!n) return false;
  if (!n->fits_slong_p()) return fail(v->loc, "number out of range");
  out = n->get_si();
  return true;
}

// A field path used as a value: the value its last field is set to, and
// where that was written; `named` receives the named numbers of the
// field's type when asked for.
bool ValueReader::fieldValue(const ModInfo*& mod, ValueP& v, std::vector<NamedNumber>* named) {
  FieldSetting fs;
  if (!objects_.objectField(mod, v->module, v->text, v->fields, v->loc, fs)) return false;
  if (!fs.setting.value) return fail(v->loc, sprintf("the field %s is not set to a value", v->fields.back()));
  if (named && fs.field.type) *named = namedNumbersOf(fs.classMod, fs.field.type);
  mod = fs.mod;
  v = fs.setting.value;
  return true;
}

// The value that references to values and fields of objects stand for, and
// where it was written (v itself when it is neither).
bool ValueReader::resolve(const ModInfo*& mod, ValueP& v) {
  for (int hops = 0; hops < 64; ++hops) {
    if (v->kind == ast::Value::FieldRef) {
      if (!fieldValue(mod, v)) return false;
      continue;
    }
    if (v->kind != ast::Value::Ref) return true;
    Found f = modules_.valueRef(mod, *v);
    if (!f.a) return false;
    if (f.a->kind != Assignment::ValueA || !f.a->value) return fail(v->loc, sprintf("%s is not a value", v->text));
    mod = f.mod;
    v = f.a->value;
  }
  return fail(v->loc, "values refer to themselves");
}

// The code points of a character string value (a literal or a reference to one).
std::optional<std::vector<std::int32_t>> ValueReader::stringValue(const ModInfo* mod, ValueP v, int depth) {
  if (depth > 64) {
    fail(v->loc, "character string values refer to themselves");
    return std::nullopt;
  }
  if (!resolve(mod, v)) return std::nullopt;
  if (v->kind == ast::Value::CString) {
    auto [cps, err] = utf8CodePoints(v->text);
    if (err) {
      fail(v->loc, "a character string that is not UTF-8");
      return std::nullopt;
    }
    return cps;
  }
  if (v->kind == ast::Value::Braces) return characterList(mod, *v, depth);
  fail(v->loc, "expected a character string");
  return std::nullopt;
}

// { group, plane, row, cell } or { column, row }: one character by its place.
std::optional<std::int32_t> ValueReader::characterAt(const ast::Value& v) {
  if (v.kind != ast::Value::Braces || (v.items.size() != 4 && v.items.size() != 2)) return std::nullopt;
  std::int64_t code = 0;
  for (const auto& item : v.items) {
    if (item.size() != 1 || item[0]->kind != ast::Value::Number || item[0]->negative || item[0]->text.size() > 3)
      return std::nullopt;
    const std::int64_t n = std::stoll(item[0]->text);
    const std::int64_t limit = v.items.size() == 4 ? 255 : 15;
    if (n > limit) return std::nullopt;
    code = v.items.size() == 4 ? code * 256 + n : code * 16 + n;
  }
  if (code > 0x7FFFFFFF) return std::nullopt;
  return static_cast<std::int32_t>(code);
}

// A character string written as a list: strings, references to strings,
// and characters by their place, one after the other.
std::optional<std::vector<std::int32_t>> ValueReader::characterList(const ModInfo* mod, const ast::Value& v,
                                                                    int depth) {
  if (auto ch = characterAt(v)) return std::vector<std::int32_t>{*ch};
  std::vector<std::int32_t> out;
  for (const auto& item : v.items) {
    if (item.size() != 1) {
      fail(item[0]->loc, "expected a character string, a reference to one, or a character by its place");
      return std::nullopt;
    }
    auto part = stringValue(mod, item[0], depth + 1);
    if (!part) return std::nullopt;
    out.insert(out.end(), part->begin(), part->end());
  }
  return out;
}

}  // namespace tessel::compiler
