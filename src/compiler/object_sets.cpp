// Object sets: the objects of a set, in order, with the operations on sets
// (UNION, INTERSECTION, EXCEPT, ALL) worked out, and the settings that
// paths of fields (&a.&b) give the objects of a set.
#include <algorithm>
#include <cctype>

#include "compiler/objects.hpp"

namespace tessel::compiler {

// The actual parameters in braces at pos, split at the commas between
// them; pos moves past the closing brace.
bool ObjectResolver::actualTokens(const std::vector<Token>& body, std::size_t& pos,
                                  std::vector<std::vector<Token>>& out) {
  const Loc loc = body[pos].loc;
  ++pos;
  std::vector<Token> cur;
  int level = 0;
  for (; pos < body.size(); ++pos) {
    const Token& t = body[pos];
    if (level == 0 && (t.punct(',') || t.punct('}'))) {
      out.push_back(std::move(cur));
      cur.clear();
      if (t.punct('}')) {
        ++pos;
        return true;
      }
      continue;
    }
    if (t.punct('{') || t.punct('(')) ++level;
    if (t.punct('}') || t.punct(')')) --level;
    cur.push_back(t);
  }
  return fail(loc, "unbalanced braces");
}

// The objects of an object set, in order.
bool ObjectResolver::objectSet(const ModInfo* mod, const std::string& module, const std::string& name, const Loc& loc,
                               const ClassInfo& cls, std::vector<Obj>& out, int depth,
                               const std::vector<std::vector<Token>>* actuals) {
  if (depth > 64) return fail(loc, "object sets refer to themselves");
  if (++objectWork_ > kMaxObjectWork) return fail(loc, "the object sets are too large to expand");
  Found f = modules_.lookup(mod, module, name, loc);
  if (!f.a) return false;
  if (f.a->kind != Assignment::ObjectA || !std::isupper(static_cast<unsigned char>(f.a->name[0])))
    return fail(loc, sprintf("%s is not an object set", name));
  if (!f.a->params.empty() || actuals) {
    const ModInfo* scope = modules_.bindTokens(mod, f, actuals, loc);
    if (!scope) return false;
    f.mod = scope;
  }
  const std::vector<Token>& body = f.a->body;
  std::size_t pos = 0;
  if (!setUnion(f.mod, body, pos, cls, out, depth)) return false;
  if (pos < body.size())
    return fail(body[pos].loc, sprintf("expected an object or object set, found %s", tokenText(body[pos])));
  return true;
}

void ObjectResolver::addObjects(std::vector<Obj>& out, std::vector<Obj>&& more) {
  for (Obj& o : more) {
    const bool known = !o.key.empty() && std::any_of(out.begin(), out.end(), [&](const Obj& x) { return x.key == o.key; });
    if (!known) out.push_back(std::move(o));
  }
}

// Objects joined by '|' or UNION (',' and '...' between them too: the
// extension marker of a set and what follows it).
bool ObjectResolver::setUnion(const ModInfo* mod, const std::vector<Token>& body, std::size_t& pos,
                              const ClassInfo& cls, std::vector<Obj>& out, int depth) {
  if (depth > 64) return fail(body.empty() ? Loc{} : body[std::min(pos, body.size() - 1)].loc,
                              "object sets nest too deeply");
  while (pos < body.size()) {
    const Token& t = body[pos];
    if (t.punct('|') || t.punct(',') || t.kind == Tok::Ellipsis || t.keyword("UNION")) {
      ++pos;
      continue;
    }
    if (t.punct(')')) break;
    std::vector<Obj> part;
    if (!setIntersection(mod, body, pos, cls, part, depth)) return false;
    addObjects(out, std::move(part));
  }
  return true;
}

// Objects in every one of the sets joined by '^' or INTERSECTION.
bool ObjectResolver::setIntersection(const ModInfo* mod, const std::vector<Token>& body, std::size_t& pos,
                                     const ClassInfo& cls, std::vector<Obj>& out, int depth) {
  if (!setExcept(mod, body, pos, cls, out, depth)) return false;
  while (pos < body.size() && (body[pos].punct('^') || body[pos].keyword("INTERSECTION"))) {
    ++pos;
    std::vector<Obj> other;
    if (!setExcept(mod, body, pos, cls, other, depth)) return false;
    std::erase_if(out, [&](const Obj& o) {
      return std::none_of(other.begin(), other.end(), [&](const Obj& x) { return x.key == o.key; });
    });
  }
  return true;
}

// The objects of a set, less those of the set after EXCEPT.
bool ObjectResolver::setExcept(const ModInfo* mod, const std::vector<Token>& body, std::size_t& pos,
                               const ClassInfo& cls, std::vector<Obj>& out, int depth) {
  if (!setItem(mod, body, pos, cls, out, depth)) return false;
  if (pos < body.size() && body[pos].keyword("EXCEPT")) {
    ++pos;
    std::vector<Obj> less;
    if (!setItem(mod, body, pos, cls, less, depth)) return false;
    std::erase_if(out, [&](const Obj& o) {
      return std::any_of(less.begin(), less.end(), [&](const Obj& x) { return x.key == o.key; });
    });
  }
  return true;
}

// One object in place, a set in parentheses, or an object or object set
// by name (with its actual parameters).
bool ObjectResolver::setItem(const ModInfo* mod, const std::vector<Token>& body, std::size_t& pos, const ClassInfo& cls,
                             std::vector<Obj>& out, int depth) {
  if (pos >= body.size()) return fail(body.empty() ? Loc{} : body.back().loc, "expected an object or object set");
  const Token& t = body[pos];
  if (t.keyword("ALL")) {
    ++pos;
    return allObjects(cls, out, t.loc);
  }
  if (t.punct('{')) {
    std::vector<Token> inner;
    if (!bracedTokens(body, pos, inner)) return fail(t.loc, "unbalanced braces");
    Obj obj;
    for (const Token& x : inner) obj.key += " " + x.text;
    obj.key = mod->m->name + ":" + obj.key;
    if (!readObject(cls, mod, inner, t.loc, obj)) return false;
    out.push_back(std::move(obj));
    return true;
  }
  if (t.punct('(')) {
    ++pos;
    if (!setUnion(mod, body, pos, cls, out, depth + 1)) return false;
    if (pos >= body.size() || !body[pos].punct(')')) return fail(t.loc, "expected ')'");
    ++pos;
    return true;
  }
  if (t.kind == Tok::Lower || t.kind == Tok::Upper) {
    std::string refModule, refName = t.text;
    ++pos;
    if (t.kind == Tok::Upper && pos + 1 < body.size() && body[pos].punct('.') &&
        (body[pos + 1].kind == Tok::Upper || body[pos + 1].kind == Tok::Lower)) {
      refModule = refName;
      refName = body[pos + 1].text;
      pos += 2;
    }
    std::vector<std::vector<Token>> actuals;
    const bool parameterized = pos < body.size() && body[pos].punct('{');
    if (parameterized && !actualTokens(body, pos, actuals)) return false;
    const auto* act = parameterized ? &actuals : nullptr;
    const bool set = std::isupper(static_cast<unsigned char>(refName[0]));
    // obj.&a or Set.&a (also .&a.&b): the objects that a field of the
    // object, or of each object of the set, holds.
    std::vector<std::string> fields;
    while (pos + 1 < body.size() && body[pos].punct('.') && body[pos + 1].kind == Tok::Field) {
      fields.push_back(body[pos + 1].text);
      pos += 2;
    }
    if (!fields.empty()) {
      ClassInfo from;
      if (!classOfObjects(mod, refModule, refName, t.loc, from)) return false;
      std::vector<Obj> heads(1);
      if (set) {
        heads.clear();
        if (!objectSet(mod, refModule, refName, t.loc, from, heads, depth + 1, act)) return false;
      } else if (!objectByName(mod, refModule, refName, t.loc, from, heads[0], depth + 1, act)) {
        return false;
      }
      for (Obj& head : heads) {
        std::vector<Obj> more;
        if (!objectsAlongPath(from, std::move(head), fields, t.loc, more, depth + 1)) return false;
        addObjects(out, std::move(more));
      }
      return true;
    }
    if (set) return objectSet(mod, refModule, refName, t.loc, cls, out, depth + 1, act);
    Obj obj;
    if (!objectByName(mod, refModule, refName, t.loc, cls, obj, depth + 1, act)) return false;
    out.push_back(std::move(obj));
    return true;
  }
  return fail(t.loc, sprintf("expected an object or object set, found %s", tokenText(t)));
}

// The name under which an object keeps the setting of a path of fields.
std::string pathKey(const std::vector<std::string>& fields) {
  std::string key;
  for (const std::string& f : fields) key += (key.empty() ? "" : ".") + f;
  return key;
}
std::vector<std::string> splitKey(const std::string& key) {
  std::vector<std::string> out;
  for (std::size_t start = 0;;) {
    const std::size_t dot = key.find('.', start);
    out.push_back(key.substr(start, dot - start));
    if (dot == std::string::npos) return out;
    start = dot + 1;
  }
}

// Gives an object of class cls the setting at the end of a path of fields
// (&a.&b: each field but the last naming an object) under the path's
// name; nothing when an object on the way leaves its field unset.
bool ObjectResolver::settlePath(Obj& o, const ClassInfo& cls, const std::vector<std::string>& path, const Loc& loc) {
  if (path.size() < 2) return true;
  const std::string key = pathKey(path);
  if (o.settings.count(key)) return true;
  ClassInfo c = cls;
  Obj cur = o;
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    const auto* field = c.field(path[i]);
    auto setting = cur.settings.find(path[i]);
    if (!field || setting == cur.settings.end()) return true;
    if (!stepIntoObject(c, cur, *field, setting->second, path[i], loc)) return false;
  }
  auto last = cur.settings.find(path.back());
  if (last == cur.settings.end()) return true;
  Setting s = last->second;
  s.mod = settingMod(cur, s);
  o.settings[key] = std::move(s);
  return true;
}

// ALL: every object of the class that the modules name, on its own or in
// an object set (sets that themselves take ALL left out), in module order.
// What the modules do not define cannot be listed: a value of an open type
// whose object is not among these keeps its encoding.
bool ObjectResolver::allObjects(const ClassInfo& cls, std::vector<Obj>& out, const Loc& loc) {
  // An ALL met while taking the objects of the sets adds nothing more.
  if (inAll_) return true;
  struct Inside {
    bool& flag;
    explicit Inside(bool& f) : flag(f) { flag = true; }
    ~Inside() { flag = false; }
  } inside(inAll_);
  for (const std::string& name : modules_.order()) {
    const ModInfo* info = &modules_.module(name);
    for (const Assignment& a : info->m->assignments) {
      if (a.kind != Assignment::ObjectA || !a.params.empty() || !a.type || a.type->kind != ast::Type::Ref) continue;
      if (std::any_of(a.body.begin(), a.body.end(), [](const Token& t) { return t.keyword("ALL"); })) continue;
      const Error saved = err_;
      ClassInfo c;
      const bool known = classInfo(info, a.type->module, a.type->name, loc, c);
      err_ = saved;
      if (!known || c.id != cls.id) continue;
      std::vector<Obj> more;
      if (std::isupper(static_cast<unsigned char>(a.name[0]))) {
        if (!objectSet(info, "", a.name, a.loc, cls, more, 1)) return false;
      } else {
        Obj o;
        if (!objectByName(info, "", a.name, a.loc, cls, o, 1)) return false;
        more.push_back(std::move(o));
      }
      addObjects(out, std::move(more));
    }
  }
  return true;
}

// Set.&field (or Set.&a.&b): the values that the objects of an object set
// give the field, where each was written; absent when t is no such path.
std::optional<std::vector<Written>> ObjectResolver::valuesFromObjects(const ModInfo* mod, const ast::Type& t) {
  if (t.kind != ast::Type::ClassField || t.fields.empty() || !std::isupper(static_cast<unsigned char>(t.name[0])))
    return std::nullopt;
  Found f = modules_.findQuietly(mod, t.module, t.name);
  if (!f.a || f.a->kind != Assignment::ObjectA || !f.a->type || f.a->type->kind != ast::Type::Ref)
    return std::nullopt;
  std::vector<Written> out;
  ClassInfo cls;
  if (!classInfo(f.mod, f.a->type->module, f.a->type->name, t.loc, cls)) return out;
  std::vector<Obj> objects;
  if (!objectSet(mod, t.module, t.name, t.loc, cls, objects, 0)) return out;
  const std::string key = pathKey(t.fields);
  for (Obj& o : objects) {
    if (!settlePath(o, cls, t.fields, t.loc)) return out;
    auto s = o.settings.find(key);
    if (s != o.settings.end() && s->second.value) out.push_back({settingMod(o, s->second), s->second.value});
  }
  return out;
}

}  // namespace tessel::compiler
