// Information object classes and objects: the class a name stands for,
// the field a path of fields names, and an object read in the syntax of its
// class (WITH SYNTAX, with its optional groups, or the default syntax).
#include "compiler/objects.hpp"

#include <algorithm>
#include <cctype>

#include "compiler/parser.hpp"

namespace tessel::compiler {

// The built-in classes, as if assigned in a module of their own.
const ClassInfo& ObjectResolver::builtinClass(const std::string& name) {
  auto it = builtinClasses_.find(name);
  if (it != builtinClasses_.end()) return it->second;
  ClassInfo& c = builtinClasses_[name];
  auto oid = std::make_shared<ast::Type>();
  oid->cls = TypeClass::ObjectIdentifier;
  c.fields = {{"&id", oid, false}, {"&Type", nullptr, true}};
  std::string syntax = "&Type IDENTIFIED BY &id";
  if (name == "ABSTRACT-SYNTAX") {
    auto bits = std::make_shared<ast::Type>();
    bits->cls = TypeClass::BitString;
    c.fields.push_back({"&property", bits, false});
    syntax += " [HAS PROPERTY &property]";
  }
  auto [toks, err] = tokenize(syntax, &ctx_.builtinFile);
  toks.pop_back();  // the End token
  builtinSyntax_[name] = std::move(toks);
  c.syntax = &builtinSyntax_[name];
  return c;
}

bool ObjectResolver::classInfo(const ModInfo* mod, const std::string& module, const std::string& name, const Loc& loc,
                               ClassInfo& out) {
  const bool builtin = name == "TYPE-IDENTIFIER" || name == "ABSTRACT-SYNTAX";
  if (module.empty() && builtin && !mod->names.count(name) && !mod->imported.count(name)) {
    out = builtinClass(name);
    out.mod = mod;
    out.id = &builtinClass(name);
    return true;
  }
  Found f = modules_.lookup(mod, module, name, loc);
  for (int hops = 0; f.a && hops < 64; ++hops) {
    if (f.a->kind != Assignment::ClassA) return fail(loc, sprintf("%s is not a class", name));
    if (f.a->alias.empty()) {
      out.fields = f.a->classFields;
      out.syntax = f.a->syntax.empty() ? nullptr : &f.a->syntax;
      out.mod = f.mod;
      out.id = f.a;
      return true;
    }
    if (f.a->alias == "TYPE-IDENTIFIER" || f.a->alias == "ABSTRACT-SYNTAX")
      return classInfo(f.mod, "", f.a->alias, loc, out);
    f = modules_.lookup(f.mod, "", f.a->alias, loc);
  }
  return false;
}

bool ObjectResolver::classFieldOpen(const ModInfo* mod, const ast::Type& t) {
  if (t.fields.empty() || !std::isupper(static_cast<unsigned char>(t.name[0]))) return false;
  ClassInfo c;
  const Error saved = err_;
  const auto* f = fieldPath(mod, t, c);
  err_ = saved;
  return f && !f->type;
}

// The field that a path of fields names, from the class of t on: each
// field but the last holds objects, whose class the next field is of.
const Assignment::ClassField* ObjectResolver::fieldPath(const ModInfo* mod, const ast::Type& t, ClassInfo& c) {
  if (!classInfo(mod, t.module, t.name, t.loc, c)) return nullptr;
  for (std::size_t i = 0; i < t.fields.size(); ++i) {
    const auto* f = c.field(t.fields[i]);
    if (!f) return failed<const Assignment::ClassField*>(t.loc, sprintf("the class has no field %s", t.fields[i]));
    if (i + 1 == t.fields.size()) return f;
    if (!f->type || f->type->kind != ast::Type::Ref || !modules_.classes().count(f->type->name))
      return failed<const Assignment::ClassField*>(t.loc, sprintf("%s is not a field of objects", t.fields[i]));
    ClassInfo next;
    if (!classInfo(c.mod, f->type->module, f->type->name, t.loc, next)) return nullptr;
    c = std::move(next);
  }
  return nullptr;
}

bool ObjectResolver::objectField(const ModInfo* mod, const std::string& module, const std::string& name,
                                 const std::vector<std::string>& fields, const Loc& loc, FieldSetting& out) {
  if (fields.empty()) return fail(loc, "a field path without fields");
  ClassInfo c;
  Obj o;
  if (!namedObject(mod, module, name, loc, c, o)) return false;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const auto* field = c.field(fields[i]);
    auto setting = o.settings.find(fields[i]);
    if (!field || setting == o.settings.end())
      return fail(loc, sprintf("the object sets no field %s", fields[i]));
    if (i + 1 == fields.size()) {
      out.setting = setting->second;
      out.mod = setting->second.mod ? setting->second.mod : o.mod;
      out.field = *field;
      out.classMod = c.mod;
      return true;
    }
    if (!stepIntoObject(c, o, *field, setting->second, fields[i], loc)) return false;
  }
  return false;
}

// The class of an object or object set by name, as its assignment gives it.
bool ObjectResolver::classOfObjects(const ModInfo* mod, const std::string& module, const std::string& name,
                                    const Loc& loc, ClassInfo& cls) {
  Found f = modules_.lookup(mod, module, name, loc);
  if (!f.a) return false;
  if (f.a->kind != Assignment::ObjectA || !f.a->type || f.a->type->kind != ast::Type::Ref)
    return fail(loc, sprintf("%s is not an information object or object set", name));
  return classInfo(f.mod, f.a->type->module, f.a->type->name, loc, cls);
}

// An object by name, and the class its assignment gives it.
bool ObjectResolver::namedObject(const ModInfo* mod, const std::string& module, const std::string& name,
                                 const Loc& loc, ClassInfo& cls, Obj& out, int depth) {
  return classOfObjects(mod, module, name, loc, cls) && objectByName(mod, module, name, loc, cls, out, depth);
}

// The object or objects at the end of a path of fields from the object o of
// class c: each field but the last names an object; the last an object or an
// object set. An object that leaves a field of the path unset adds none.
bool ObjectResolver::objectsAlongPath(ClassInfo c, Obj o, const std::vector<std::string>& fields, const Loc& loc,
                                      std::vector<Obj>& out, int depth) {
  Nest nest(ctx_, loc);
  if (!nest.ok) return false;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const auto* field = c.field(fields[i]);
    if (!field) return fail(loc, sprintf("the class has no field %s", fields[i]));
    auto setting = o.settings.find(fields[i]);
    if (setting == o.settings.end()) return true;
    if (i + 1 == fields.size() && settingKind(*field) == SettingKind::Set) {
      ClassInfo members;
      if (!classInfo(c.mod, field->type->module, field->type->name, loc, members)) return false;
      std::size_t pos = 0;
      const std::vector<Token>& body = setting->second.body;
      if (!setUnion(settingMod(o, setting->second), body, pos, members, out, depth + 1)) return false;
      if (pos < body.size()) return fail(body[pos].loc, "expected an object or object set");
      return true;
    }
    if (!stepIntoObject(c, o, *field, setting->second, fields[i], loc)) return false;
  }
  out.push_back(std::move(o));
  return true;
}

ObjectResolver::SettingKind ObjectResolver::settingKind(const Assignment::ClassField& f) const {
  const bool upper = f.name.size() > 1 && std::isupper(static_cast<unsigned char>(f.name[1]));
  if (upper) return f.type ? SettingKind::Set : SettingKind::Type;
  if (f.type && f.type->kind == ast::Type::Ref && modules_.classes().count(f.type->name)) return SettingKind::Object;
  return SettingKind::Value;
}

// The tokens of the braces at pos, without them; pos moves past them.
bool bracedTokens(const std::vector<Token>& toks, std::size_t& pos, std::vector<Token>& out) {
  const std::size_t start = pos;
  int level = 0;
  do {
    if (toks[pos].punct('{')) ++level;
    if (toks[pos].punct('}')) --level;
    ++pos;
  } while (level > 0 && pos < toks.size());
  if (level > 0) return false;
  out.assign(toks.begin() + static_cast<std::ptrdiff_t>(start) + 1, toks.begin() + static_cast<std::ptrdiff_t>(pos) - 1);
  return true;
}

bool ObjectResolver::readSetting(const Assignment::ClassField& f, const std::vector<Token>& toks, std::size_t& pos,
                                 Obj& obj) {
  Setting s;
  const SettingKind kind = settingKind(f);
  if ((kind == SettingKind::Object || kind == SettingKind::Set) && pos < toks.size() && toks[pos].punct('{')) {
    // An object or object set written in place, read when it is used.
    s.inPlace = true;
    if (!bracedTokens(toks, pos, s.body)) return fail(toks[pos - 1].loc, "unbalanced braces");
  } else if (kind == SettingKind::Type) {
    auto [t, err] = parseTypeAt(toks, pos, modules_.classes());
    if (err) return err_ ? false : (err_ = err, false);
    s.type = t;
  } else if (kind == SettingKind::Set) {
    // An object set by name.
    if (pos < toks.size()) s.body.push_back(toks[pos++]);
  } else {
    auto [v, err] = parseValueAt(toks, pos, modules_.classes());
    if (err) return err_ ? false : (err_ = err, false);
    s.value = v;
  }
  obj.settings[f.name] = std::move(s);
  return true;
}

// The items of a syntax up to the bracket that closes the group being read
// (`close`: ']' or ']]'; none at the top). The lexer pairs the brackets:
// "[[" is closed by "]]", and stands for a group whose only item is a group.
bool ObjectResolver::parseSyntax(const std::vector<Token>& toks, std::size_t& pos, std::vector<SyntaxItem>& out,
                                 int depth, Tok close) {
  const Loc here = toks.empty() ? Loc{} : toks[std::min(pos, toks.size() - 1)].loc;
  if (depth > 32) return fail(here, "optional groups nest too deeply");
  while (pos < toks.size()) {
    const Token& t = toks[pos];
    if (t.punct(']') || t.kind == Tok::RVersion) {
      const Tok kind = t.kind == Tok::RVersion ? Tok::RVersion : Tok::Punct;
      if (depth == 0 || kind != close) return fail(t.loc, sprintf("%s without its opening bracket", tokenText(t)));
      ++pos;
      return true;
    }
    if (t.punct('[') || t.kind == Tok::LVersion) {
      const bool twice = t.kind == Tok::LVersion;
      ++pos;
      SyntaxItem g;
      g.kind = SyntaxItem::Group;
      std::vector<SyntaxItem>* into = &g.group;
      if (twice) {
        g.group.emplace_back().kind = SyntaxItem::Group;
        into = &g.group.back().group;
      }
      if (!parseSyntax(toks, pos, *into, depth + (twice ? 2 : 1), twice ? Tok::RVersion : Tok::Punct)) return false;
      out.push_back(std::move(g));
      continue;
    }
    SyntaxItem item;
    item.kind = t.kind == Tok::Field ? SyntaxItem::Field : SyntaxItem::Word;
    item.text = t.text;
    out.push_back(std::move(item));
    ++pos;
  }
  if (depth > 0) return fail(toks.empty() ? Loc{} : toks.back().loc, "'[' without ']'");
  return true;
}

// Matches the settings of an object against a syntax; false without an
// error when the words do not match (an optional group then is left out).
bool ObjectResolver::matchSyntax(const ClassInfo& cls, const ModInfo* mod, const std::vector<SyntaxItem>& items,
                                 const std::vector<Token>& toks, std::size_t& pos, Obj& obj) {
  for (const SyntaxItem& item : items) {
    switch (item.kind) {
      case SyntaxItem::Word:
        if (pos >= toks.size() || toks[pos].text != item.text) return false;
        ++pos;
        break;
      case SyntaxItem::Field: {
        const auto* f = cls.field(item.text);
        if (!f) return fail(toks.empty() ? Loc{} : toks[std::min(pos, toks.size() - 1)].loc,
                            sprintf("the syntax names %s, which the class lacks", item.text));
        if (pos >= toks.size()) return false;
        if (!readSetting(*f, toks, pos, obj)) return false;
        break;
      }
      case SyntaxItem::Group: {
        const std::size_t save = pos;
        Obj trial = obj;
        if (matchSyntax(cls, mod, item.group, toks, pos, trial)) {
          obj = std::move(trial);
        } else {
          if (err_) return false;
          pos = save;
        }
        break;
      }
    }
  }
  return true;
}

bool ObjectResolver::readObject(const ClassInfo& cls, const ModInfo* mod, const std::vector<Token>& body,
                                const Loc& loc, Obj& obj) {
  if (++objectWork_ > kMaxObjectWork) return fail(loc, "the object sets are too large to expand");
  obj.mod = mod;
  std::size_t pos = 0;
  if (!cls.syntax) {
    // The default syntax: { &field setting, ... }.
    while (pos < body.size()) {
      if (body[pos].kind != Tok::Field) return fail(body[pos].loc, "expected a field name starting with '&'");
      const auto* f = cls.field(body[pos].text);
      if (!f) return fail(body[pos].loc, sprintf("the class has no field %s", body[pos].text));
      ++pos;
      if (!readSetting(*f, body, pos, obj)) return false;
      if (pos < body.size()) {
        if (!body[pos].punct(',')) return fail(body[pos].loc, "expected ',' or '}'");
        ++pos;
      }
    }
    return true;
  }
  std::vector<SyntaxItem> items;
  std::size_t spos = 0;
  if (!parseSyntax(*cls.syntax, spos, items, 0, Tok::End)) return false;
  if (!matchSyntax(cls, mod, items, body, pos, obj) || pos != body.size()) {
    if (err_) return false;
    return fail(pos < body.size() ? body[pos].loc : loc, "the object does not follow the syntax of its class");
  }
  return true;
}

// An object by reference, with its actual parameters when it is
// parameterized.
bool ObjectResolver::objectByName(const ModInfo* mod, const std::string& module, const std::string& name,
                                  const Loc& loc, const ClassInfo& cls, Obj& out, int depth,
                                  const std::vector<std::vector<Token>>* actuals) {
  if (depth > 64) return fail(loc, "objects refer to themselves");
  Found f = modules_.lookup(mod, module, name, loc);
  if (!f.a) return false;
  if (f.a->kind != Assignment::ObjectA || std::isupper(static_cast<unsigned char>(f.a->name[0])))
    return fail(loc, sprintf("%s is not an information object", name));
  if (!f.a->params.empty() || actuals) {
    const ModInfo* scope = modules_.bindTokens(mod, f, actuals, loc);
    if (!scope) return false;
    f.mod = scope;
  }
  if (f.a->value) {
    // Another object, by name or as the field of an object (obj.&field).
    const ValueP& v = f.a->value;
    if (v->kind == ast::Value::Ref) return objectByName(f.mod, v->module, v->text, v->loc, cls, out, depth + 1);
    if (v->kind != ast::Value::FieldRef) return fail(v->loc, "expected an object");
    return objectAtPath(f.mod, *v, out, depth + 1);
  }
  // An object written in place as an actual parameter has no name of its own.
  out.name = modules_.isActual(f.a) ? "" : f.a->name;
  out.key = f.mod->m->name + "." + f.a->name;
  for (const auto& a : actuals ? *actuals : std::vector<std::vector<Token>>{})
    for (const Token& t : a) out.key += " " + t.text;
  return readObject(cls, f.mod, f.a->body, f.a->loc, out);
}

// The object that obj.&a.&b (a value written in mod) names.
bool ObjectResolver::objectAtPath(const ModInfo* mod, const ast::Value& v, Obj& out, int depth) {
  if (depth > 64) return fail(v.loc, "objects refer to themselves");
  std::vector<Obj> found;
  ClassInfo from;
  Obj head;
  if (!namedObject(mod, v.module, v.text, v.loc, from, head, depth + 1) ||
      !objectsAlongPath(from, std::move(head), v.fields, v.loc, found, depth))
    return false;
  if (found.size() != 1) return fail(v.loc, "the path of fields does not lead to an object");
  out = std::move(found.front());
  return true;
}

// One step along a path of fields: the object that o's setting of field
// (named name) names, by name, by a path of fields or written in place,
// becomes o, and its class c.
bool ObjectResolver::stepIntoObject(ClassInfo& c, Obj& o, const Assignment::ClassField& field, const Setting& setting,
                                    const std::string& name, const Loc& loc) {
  Nest nest(ctx_, loc);
  if (!nest.ok) return false;
  const ValueP& v = setting.value;
  const bool named = v && (v->kind == ast::Value::Ref || v->kind == ast::Value::FieldRef);
  if ((!named && !setting.inPlace) || !field.type || field.type->kind != ast::Type::Ref ||
      settingKind(field) != SettingKind::Object)
    return fail(loc, sprintf("the field %s does not name an object", name));
  ClassInfo next;
  if (!classInfo(c.mod, field.type->module, field.type->name, loc, next)) return false;
  const ModInfo* where = settingMod(o, setting);
  Obj inner;
  if (setting.inPlace) {
    inner.key = o.key + "." + name;
    if (!readObject(next, where, setting.body, loc, inner)) return false;
  } else if (v->kind == ast::Value::Ref) {
    if (!objectByName(where, v->module, v->text, v->loc, next, inner, 1)) return false;
  } else if (!objectAtPath(where, *v, inner, 1)) {
    return false;
  }
  c = std::move(next);
  o = std::move(inner);
  return true;
}

}  // namespace tessel::compiler
