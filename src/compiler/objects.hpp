// Information object classes, objects and object sets: the class a name
// stands for (TYPE-IDENTIFIER and ABSTRACT-SYNTAX built in), the fields a
// path of fields names, objects read in the syntax of their class, and the
// objects of an object set, its operations (UNION, INTERSECTION, EXCEPT,
// ALL) worked out.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "compiler/context.hpp"
#include "compiler/modules.hpp"

namespace tessel::compiler {

// A class (built-in or assigned): its fields and its syntax for objects.
struct ClassInfo {
  std::vector<Assignment::ClassField> fields;
  const std::vector<Token>* syntax = nullptr;  // WITH SYNTAX, absent for the default syntax
  const ModInfo* mod = nullptr;
  const void* id = nullptr;  // the same for every name of one class
  const Assignment::ClassField* field(const std::string& name) const {
    for (const auto& f : fields)
      if (f.name == name) return &f;
    return nullptr;
  }
};

// One information object: the settings of its fields. A type field holds
// a type, a value field a value; an object field a reference (as a value)
// or, in place, the object's definition; an object set field the set's
// definition, or its name.
struct Setting {
  TypeP type;
  ValueP value;
  std::vector<Token> body;  // an object or object set: written in place (without braces), or by name
  bool inPlace = false;     // body holds an object or object set written in place
  const ModInfo* mod = nullptr;  // where it was written, when not in the object's own module
};
struct Obj {
  std::string name;
  std::string key;  // tells objects apart in the operations on sets: where and how it was written
  const ModInfo* mod = nullptr;
  std::map<std::string, Setting> settings;
};

// What the last field of a path from an object on is set to (obj.&a.&b:
// each field but the last names an object), with the class field itself
// and the module of its class.
struct FieldSetting {
  Setting setting;
  const ModInfo* mod = nullptr;  // where the setting was written
  Assignment::ClassField field;
  const ModInfo* classMod = nullptr;
};

// A value and where it was written.
using Written = std::pair<const ModInfo*, ValueP>;

// The name under which an object keeps the setting of a path of fields,
// and the path of such a name.
std::string pathKey(const std::vector<std::string>& fields);
std::vector<std::string> splitKey(const std::string& key);
// The tokens of the braces at pos, without them; pos moves past them
// (false when they do not close).
bool bracedTokens(const std::vector<Token>& toks, std::size_t& pos, std::vector<Token>& out);
// Where a setting of an object was written.
inline const ModInfo* settingMod(const Obj& o, const Setting& s) { return s.mod ? s.mod : o.mod; }

class ObjectResolver : WithContext {
 public:
  ObjectResolver(Context& ctx, Modules& modules) : WithContext(ctx), modules_(modules) {}

  // ---- objects.cpp: classes, fields, objects ----
  bool classInfo(const ModInfo* mod, const std::string& module, const std::string& name, const Loc& loc,
                 ClassInfo& out);
  // Whether CLASS.&field names a type field (an open type).
  bool classFieldOpen(const ModInfo* mod, const ast::Type& t);
  // The field that a path of fields names, from the class of t on.
  const Assignment::ClassField* fieldPath(const ModInfo* mod, const ast::Type& t, ClassInfo& c);
  // What the last field of a path from an object on is set to.
  bool objectField(const ModInfo* mod, const std::string& module, const std::string& name,
                   const std::vector<std::string>& fields, const Loc& loc, FieldSetting& out);

  // ---- object_sets.cpp: object sets ----
  // The objects of an object set, in order.
  bool objectSet(const ModInfo* mod, const std::string& module, const std::string& name, const Loc& loc,
                 const ClassInfo& cls, std::vector<Obj>& out, int depth,
                 const std::vector<std::vector<Token>>* actuals = nullptr);
  // Gives an object the setting at the end of a path of fields under the
  // path's name.
  bool settlePath(Obj& o, const ClassInfo& cls, const std::vector<std::string>& path, const Loc& loc);
  // Set.&field: the values that the objects of an object set give the
  // field; absent when t is no such path.
  std::optional<std::vector<Written>> valuesFromObjects(const ModInfo* mod, const ast::Type& t);

 private:
  // A syntax of WITH SYNTAX: words and commas to match, fields, optional groups.
  struct SyntaxItem {
    enum Kind { Word, Field, Group } kind = Word;
    std::string text;
    std::vector<SyntaxItem> group;
  };
  // What a field's setting is: a type, a value, an object, or an object set
  // (the last two kept unread until they are used).
  enum class SettingKind { Type, Value, Object, Set };

  // ---- objects.cpp ----
  const ClassInfo& builtinClass(const std::string& name);
  SettingKind settingKind(const Assignment::ClassField& f) const;
  bool readSetting(const Assignment::ClassField& f, const std::vector<Token>& toks, std::size_t& pos, Obj& obj);
  bool parseSyntax(const std::vector<Token>& toks, std::size_t& pos, std::vector<SyntaxItem>& out, int depth,
                   Tok close);
  bool matchSyntax(const ClassInfo& cls, const ModInfo* mod, const std::vector<SyntaxItem>& items,
                   const std::vector<Token>& toks, std::size_t& pos, Obj& obj);
  bool readObject(const ClassInfo& cls, const ModInfo* mod, const std::vector<Token>& body, const Loc& loc,
                  Obj& obj);
  bool objectByName(const ModInfo* mod, const std::string& module, const std::string& name, const Loc& loc,
                    const ClassInfo& cls, Obj& out, int depth, const std::vector<std::vector<Token>>* actuals = nullptr);
  bool classOfObjects(const ModInfo* mod, const std::string& module, const std::string& name, const Loc& loc,
                      ClassInfo& cls);
  bool namedObject(const ModInfo* mod, const std::string& module, const std::string& name, const Loc& loc,
                   ClassInfo& cls, Obj& out, int depth = 0);
  bool objectsAlongPath(ClassInfo c, Obj o, const std::vector<std::string>& fields, const Loc& loc,
                        std::vector<Obj>& out, int depth);
  bool objectAtPath(const ModInfo* mod, const ast::Value& v, Obj& out, int depth);
  bool stepIntoObject(ClassInfo& c, Obj& o, const Assignment::ClassField& field, const Setting& setting,
                      const std::string& name, const Loc& loc);

  // ---- object_sets.cpp ----
  bool actualTokens(const std::vector<Token>& body, std::size_t& pos, std::vector<std::vector<Token>>& out);
  static void addObjects(std::vector<Obj>& out, std::vector<Obj>&& more);
  bool setUnion(const ModInfo* mod, const std::vector<Token>& body, std::size_t& pos, const ClassInfo& cls,
                std::vector<Obj>& out, int depth);
  bool setIntersection(const ModInfo* mod, const std::vector<Token>& body, std::size_t& pos, const ClassInfo& cls,
                       std::vector<Obj>& out, int depth);
  bool setExcept(const ModInfo* mod, const std::vector<Token>& body, std::size_t& pos, const ClassInfo& cls,
                 std::vector<Obj>& out, int depth);
  bool setItem(const ModInfo* mod, const std::vector<Token>& body, std::size_t& pos, const ClassInfo& cls,
               std::vector<Obj>& out, int depth);
  bool allObjects(const ClassInfo& cls, std::vector<Obj>& out, const Loc& loc);

  Modules& modules_;
  std::map<std::string, ClassInfo> builtinClasses_;
  std::map<std::string, std::vector<Token>> builtinSyntax_;
  // The most objects that expanding every object set may read (sets that
  // name other sets many times over stay cheap).
  static constexpr std::size_t kMaxObjectWork = 1 << 18;
  std::size_t objectWork_ = 0;
  bool inAll_ = false;  // taking the objects of ALL
};

}  // namespace tessel::compiler
