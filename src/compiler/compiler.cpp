#include "compiler/compiler.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <map>
#include <set>

#include "compiler/ast.hpp"
#include "compiler/parser.hpp"
#include "runtime/meta/factory.hpp"
#include "runtime/meta/builders.hpp"
#include "runtime/dispatch/dispatch.hpp"
#include "runtime/model/descriptors.hpp"
#include "runtime/base/format.hpp"
#include "runtime/model/shapes.hpp"
#include "runtime/base/unicode.hpp"

namespace tessel::compiler {

namespace {

using ast::Assignment;
using ast::ConstraintP;
using ast::ElementsP;
using ast::TypeP;
using ast::ValueP;

// How deeply the compiler follows references and nested types before it
// reports a definition that refers to itself without end.
constexpr int kMaxDepth = 400;

// The largest permitted alphabet spelt out character by character.
constexpr std::int32_t kMaxAlphabet = 1 << 16;

struct ModInfo {
  const ast::Module* m = nullptr;
  std::map<std::string, const Assignment*> names;
  std::map<std::string, std::string> imported;  // symbol -> module
  // An instance of a parameterized assignment: its parameters in `names`,
  // everything else as in the module of the assignment.
  const ModInfo* parent = nullptr;
};

struct Found {
  const ModInfo* mod = nullptr;
  const Assignment* a = nullptr;
};

// A range of integers; an absent bound is MIN or MAX.
struct Bounds {
  std::optional<BigInt> lo, hi;
};

// What a constraint tells PER: the effective value range, size range and
// permitted alphabet, each absent when the constraint does not restrict it.
struct Effect {
  std::optional<Bounds> value;
  bool valueExt = false;
  std::optional<Bounds> size;
  bool sizeExt = false;
  std::optional<std::set<std::int32_t>> alpha;
};

Bounds hull(const Bounds& a, const Bounds& b) {
  Bounds r;
  if (a.lo && b.lo) r.lo = std::min(*a.lo, *b.lo);
  if (a.hi && b.hi) r.hi = std::max(*a.hi, *b.hi);
  return r;
}

Bounds meet(const Bounds& a, const Bounds& b) {
  Bounds r;
  r.lo = a.lo ? (b.lo ? std::max(*a.lo, *b.lo) : *a.lo) : b.lo;
  r.hi = a.hi ? (b.hi ? std::min(*a.hi, *b.hi) : *a.hi) : b.hi;
  return r;
}

Effect unite(const Effect& a, const Effect& b) {
  Effect r;
  if (a.value && b.value) r.value = hull(*a.value, *b.value);
  r.valueExt = a.valueExt || b.valueExt;
  if (a.size && b.size) r.size = hull(*a.size, *b.size);
  r.sizeExt = a.sizeExt || b.sizeExt;
  if (a.alpha && b.alpha) {
    r.alpha = *a.alpha;
    r.alpha->insert(b.alpha->begin(), b.alpha->end());
  }
  return r;
}

Effect intersect(const Effect& a, const Effect& b) {
  Effect r;
  if (a.value && b.value) r.value = meet(*a.value, *b.value);
  else r.value = a.value ? a.value : b.value;
  r.valueExt = a.valueExt && b.valueExt;
  if (a.size && b.size) r.size = meet(*a.size, *b.size);
  else r.size = a.size ? a.size : b.size;
  r.sizeExt = (a.size && a.sizeExt) || (b.size && b.sizeExt);
  if (a.alpha && b.alpha) {
    std::set<std::int32_t> both;
    for (std::int32_t c : *a.alpha)
      if (b.alpha->count(c)) both.insert(c);
    r.alpha = std::move(both);
  } else {
    r.alpha = a.alpha ? a.alpha : b.alpha;
  }
  return r;
}

bool isKnownMultiplier(TypeClass c) {
  switch (c) {
    case TypeClass::NumericString:
    case TypeClass::PrintableString:
    case TypeClass::VisibleString:
    case TypeClass::IA5String:
    case TypeClass::BMPString:
    case TypeClass::UniversalString: return true;
    default: return false;
  }
}

bool isSized(TypeClass c) {
  return c == TypeClass::BitString || c == TypeClass::OctetString || c == TypeClass::SequenceOf ||
         c == TypeClass::SetOf || isKnownMultiplier(c);
}

// The place of a tag in the canonical order: class (universal, application,
// context, private), then number.
std::uint64_t tagKey(std::int64_t tag) {
  const std::uint64_t first = static_cast<std::uint64_t>(tag) & 0xFF;
  std::uint64_t number = first & 0x1F;
  if (number == 0x1F) {
    number = 0;
    for (int shift = 8; shift < 64; shift += 8) {
      const std::uint64_t o = (static_cast<std::uint64_t>(tag) >> shift) & 0xFF;
      number = (number << 7) | (o & 0x7F);
      if (!(o & 0x80)) break;
    }
  }
  return ((first >> 6) << 40) | number;
}

// The canonical sort key of a type: its tag, or the smallest tag of its
// alternatives for an untagged CHOICE. Open types sort last.
std::uint64_t sortKey(const AsnType* t, int depth = 0) {
  if (!t || depth > kMaxDepth) return UINT64_MAX;
  switch (classOf(*t)) {
    case TypeClass::Implicit:
    case TypeClass::Explicit: return tagKey(static_cast<const TaggedType&>(*t).TheTag);
    case TypeClass::Reference: return sortKey(static_cast<const ReferencedType&>(*t).UnderlyingType, depth + 1);
    case TypeClass::Choice: {
      const auto& c = static_cast<const ChoiceType&>(*t);
      std::uint64_t best = UINT64_MAX;
      for (const Alternative& a : c.RootAlternatives) best = std::min(best, sortKey(a.Type.get(), depth + 1));
      for (const Alternative& a : c.ExtensionAlternatives) best = std::min(best, sortKey(a.Type.get(), depth + 1));
      return best;
    }
    case TypeClass::TableConstraintOpen: return UINT64_MAX;
    case TypeClass::TableConstraintFix:
      return sortKey(static_cast<const TableConstraintFixType&>(*t).ActualType.get(), depth + 1);
    case TypeClass::TypeConstraintOpen:
      return sortKey(static_cast<const TypeConstraintOpenType&>(*t).ContainingType.get(), depth + 1);
    default: return tagKey(t->Tag(Value()));
  }
}

// The names of object identifier arcs that a value may use without a number.
std::optional<std::uint64_t> wellKnownArc(const std::vector<std::uint64_t>& before, const std::string& name) {
  if (before.empty()) {
    if (name == "itu-t" || name == "ccitt") return 0;
    if (name == "iso") return 1;
    if (name == "joint-iso-itu-t" || name == "joint-iso-ccitt") return 2;
  } else if (before.size() == 1 && before[0] == 0) {
    static const char* const itu[] = {"recommendation", "question", "administration", "network-operator",
                                      "identified-organization"};
    for (std::uint64_t k = 0; k < std::size(itu); ++k)
      if (name == itu[k]) return k;
  } else if (before.size() == 1 && before[0] == 1) {
    if (name == "standard") return 0;
    if (name == "registration-authority") return 1;
    if (name == "member-body") return 2;
    if (name == "identified-organization") return 3;
  }
  return std::nullopt;
}

const char* keywordOf(TypeClass c) {
  switch (c) {
    case TypeClass::Boolean: return "BOOLEAN";
    case TypeClass::Null: return "NULL";
    case TypeClass::Integer: return "INTEGER";
    case TypeClass::Real: return "REAL";
    case TypeClass::BitString: return "BIT STRING";
    case TypeClass::OctetString: return "OCTET STRING";
    case TypeClass::ObjectIdentifier: return "OBJECT IDENTIFIER";
    case TypeClass::RelativeOid: return "RELATIVE-OID";
    case TypeClass::NumericString: return "NumericString";
    case TypeClass::PrintableString: return "PrintableString";
    case TypeClass::VisibleString: return "VisibleString";
    case TypeClass::IA5String: return "IA5String";
    case TypeClass::TeletexString: return "TeletexString";
    case TypeClass::VideotexString: return "VideotexString";
    case TypeClass::GraphicString: return "GraphicString";
    case TypeClass::GeneralString: return "GeneralString";
    case TypeClass::UniversalString: return "UniversalString";
    case TypeClass::BMPString: return "BMPString";
    case TypeClass::UTF8String: return "UTF8String";
    case TypeClass::CharacterString: return "CHARACTER STRING";
    case TypeClass::ObjectDescriptor: return "ObjectDescriptor";
    case TypeClass::GeneralizedTime: return "GeneralizedTime";
    case TypeClass::UTCTime: return "UTCTime";
    default: return "";
  }
}

// A component of a SEQUENCE, SET or CHOICE with the module it was written
// in (components taken over by COMPONENTS OF keep theirs).
struct Comp {
  const ast::Component* c;
  const ModInfo* mod;
  bool inherited = false;
};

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

// One information object: the settings of its fields.
struct Setting {
  TypeP type;
  ValueP value;
  const ModInfo* mod = nullptr;  // where it was written, when not in the object's own module
};
struct Obj {
  std::string name;
  std::string key;  // tells objects apart in the operations on sets: where and how it was written
  const ModInfo* mod = nullptr;
  std::map<std::string, Setting> settings;
};

class Compiler {
 public:
  Result<Output> run(const std::vector<Source>& sources) {
    if (!parseAll(sources) || !index() || !buildTypes() || !buildValueTypes()) return {{}, err_};
    out_.types = entries_.finish();
    if (!checkFinite() || !checkTags()) return {{}, err_};
    sortCanonically();
    if (!finishTables() || !encodeDefaults() || !encodeValues()) return {{}, err_};
    return {std::move(out_), {}};
  }

 private:
  std::vector<ast::Module> modules_;
  std::map<std::string, ModInfo> mods_;
  std::vector<std::string> modOrder_;
  builders::Entries entries_;
  std::map<const Assignment*, std::int64_t> typeIds_;
  std::map<std::int64_t, Found> byId_;
  std::map<std::int64_t, std::string> entryNames_;
  std::set<std::string> usedNames_;
  std::map<const Assignment*, TypeP> setTypes_;  // the type of a value set: its type constrained by the set
  std::int64_t nextTypeId_ = 1;
  std::int64_t nextValueId_ = 1;
  Error err_;
  int depth_ = 0;
  Output out_;

  std::set<std::string> classes_;
  // Instances of parameterized assignments: their scopes, the assignments
  // that bind the dummy parameters, and the module each actual was written in.
  std::deque<ModInfo> scopes_;
  std::deque<Assignment> bound_;
  std::map<const Assignment*, const ModInfo*> actualMod_;
  std::string builtinFile_ = "<built-in>";
  std::map<std::string, ClassInfo> builtinClasses_;
  std::map<std::string, std::vector<Token>> builtinSyntax_;
  ast::Module associated_;
  ModInfo associatedMod_;
  std::vector<ast::TypeP> made_;  // types the compiler wrote itself (INSTANCE OF)
  // Instances of parameterized types: built, being built (with the entry
  // id a use within itself gave it), and the scope and assignment of each
  // shared one, for a fresh copy.
  static constexpr int kMaxInstanceDepth = 64;
  static constexpr int kMaxInstances = 1 << 14;
  struct Building {
    std::int64_t id = 0;
    const ast::Type* use = nullptr;  // the outermost use, which names the entry
  };
  std::map<std::int64_t, Found> instanceEntries_;
  std::map<std::string, TypePtr> instances_;
  // How many types each instance holds, counting those of the instances in
  // it; how many types all the types built so far hold; and how many of
  // these are copies of instances used again, which the metadata spells out
  // at every use.
  static constexpr int kMaxCopied = 1 << 16;
  std::map<std::string, std::uint64_t> instanceWeight_;
  std::uint64_t expanded_ = 0;
  std::uint64_t copied_ = 0;
  std::map<std::string, Building> building_;
  std::map<const AsnType*, Found> shared_;
  int instanceDepth_ = 0;
  int instanceCount_ = 0;
  bool freshInstance_ = false;  // the next instance is built anew (its caller changes it)
  // The types around the one being built within its assignment, outermost
  // first: the SEQUENCE, SET, CHOICE and list types that a codec's trace
  // stack holds while it codes the type.
  struct Enclosing {
    std::shared_ptr<Descriptor> d;
    bool composite;  // SEQUENCE, SET or CHOICE (an @-path counts only these)
  };
  std::vector<Enclosing> structPath_;
  struct PendingLink {
    std::shared_ptr<Descriptor> start;
    std::int64_t level = 0;
    std::vector<std::string> names;
    Loc loc;
  };
  struct PendingTable {
    std::shared_ptr<TableConstraintOpenType> open;
    std::shared_ptr<TableConstraintFixType> fix;
    std::string field;  // the field, or the path of fields (&a.&b), whose settings the rows hold
    Loc loc;
    ClassInfo cls;             // the class of the objects
    std::vector<Obj> objects;  // one per row
    std::vector<PendingLink> links;
  };
  std::vector<PendingTable> tables_;
  std::map<const AsnType*, std::string> fixFields_;  // the class field behind each table-constrained field
  std::vector<std::shared_ptr<SetType>> sets_;
  std::vector<std::shared_ptr<ChoiceType>> choices_;
  // The SEQUENCE, SET and CHOICE types whose tags must be distinct, with
  // where each member was written and whether it is OPTIONAL or DEFAULT.
  struct TagCheck {
    std::shared_ptr<Descriptor> d;
    struct Member {
      Loc loc;
      bool optional = false;
      bool addition = false;  // an extension addition of a SEQUENCE
    };
    std::map<std::string, Member> members;
    std::vector<std::string> order;  // a SEQUENCE's components as written
  };
  std::vector<TagCheck> tagChecks_;
  struct PendingDefault {
    std::shared_ptr<CompositeType> owner;
    std::string name;
    std::shared_ptr<ExtensionAdditionType> addition;  // when the component is an extension addition
    std::shared_ptr<ExtensionAdditionGroup> group;    // the group of that addition, if any
    const ModInfo* mod;
    ValueP value;
  };
  std::vector<PendingDefault> defaults_;
  struct PendingValue {
    std::int64_t vid, tid;
    const ModInfo* mod;
    const Assignment* a;  // a value, or a value set (a.value absent)
  };
  std::vector<PendingValue> values_;

  struct Nest {
    Compiler& c;
    bool ok;
    Nest(Compiler& comp, const Loc& loc) : c(comp), ok(++comp.depth_ <= kMaxDepth) {
      if (!ok) c.fail(loc, "definitions nest too deeply or refer to themselves without end");
    }
    ~Nest() { --c.depth_; }
  };

  bool fail(const Loc& loc, const std::string& message) {
    if (!err_) err_ = errorf("%s: %s", locText(loc), message);
    return false;
  }
  template <class T>
  T failed(const Loc& loc, const std::string& message) {
    fail(loc, message);
    return T{};
  }

  // ---- reading and indexing ----

  bool parseAll(const std::vector<Source>& sources) {
    std::vector<std::vector<Token>> toks;
    std::set<std::string> classes;
    for (const Source& s : sources) {
      auto [t, err] = tokenize(s.text, &s.name);
      if (err) {
        err_ = err;
        return false;
      }
      classNames(t, classes);
      toks.push_back(std::move(t));
    }
    classes_ = classes;
    for (auto& t : toks) {
      auto [mods, err] = parseTokens(std::move(t), classes);
      if (err) {
        err_ = err;
        return false;
      }
      for (auto& m : mods) modules_.push_back(std::move(m));
    }
    return true;
  }

  bool index() {
    for (const ast::Module& m : modules_) {
      if (mods_.count(m.name)) return fail(m.loc, sprintf("module %s is defined twice", m.name));
      ModInfo& info = mods_[m.name];
      modOrder_.push_back(m.name);
      info.m = &m;
      for (const Assignment& a : m.assignments) {
        if (!info.names.emplace(a.name, &a).second)
          return fail(a.loc, sprintf("%s is assigned twice in module %s", a.name, m.name));
      }
    }
    for (const std::string& name : modOrder_) {
      ModInfo& info = mods_[name];
      for (const ast::Import& imp : info.m->imports) {
        auto it = mods_.find(imp.module);
        if (it == mods_.end())
          return fail(imp.loc, sprintf("module %s, imported by %s, is not among the modules given", imp.module,
                                       name));
        for (const std::string& s : imp.symbols) {
          if (!it->second.names.count(s) && !it->second.imported.count(s) && !importsSymbol(*it->second.m, s))
            return fail(imp.loc, sprintf("module %s does not define %s", imp.module, s));
          info.imported[s] = imp.module;
        }
      }
    }
    // Type entries: every type assignment and value set, in module order.
    for (const std::string& name : modOrder_) {
      ModInfo& info = mods_[name];
      for (const Assignment& a : info.m->assignments) {
        if (!a.params.empty()) continue;
        if (a.kind != Assignment::TypeA && a.kind != Assignment::ValueSetA) {
          continue;
        }
        const std::int64_t id = nextTypeId_++;
        typeIds_[&a] = id;
        byId_[id] = Found{&info, &a};
        entryNames_[id] = uniqueName(a.name, name);
      }
    }
    return true;
  }

  static bool importsSymbol(const ast::Module& m, const std::string& s) {
    for (const ast::Import& imp : m.imports)
      if (std::find(imp.symbols.begin(), imp.symbols.end(), s) != imp.symbols.end()) return true;
    return false;
  }

  std::string uniqueName(const std::string& name, const std::string& module) {
    std::string n = usedNames_.count(name) ? module + "." + name : name;
    usedNames_.insert(n);
    return n;
  }

  Found lookup(const ModInfo* mod, const std::string& module, const std::string& name, const Loc& loc) {
    if (!module.empty()) {
      auto it = mods_.find(module);
      if (it == mods_.end()) return failed<Found>(loc, sprintf("unknown module %s", module));
      mod = &it->second;
    }
    for (int hops = 0; hops < 64; ++hops) {
      for (; mod->parent; mod = mod->parent) {
        auto a = mod->names.find(name);
        if (a != mod->names.end()) {
          auto actual = actualMod_.find(a->second);
          return Found{actual != actualMod_.end() ? actual->second : mod, a->second};
        }
      }
      auto a = mod->names.find(name);
      if (a != mod->names.end()) return Found{mod, a->second};
      auto imp = mod->imported.find(name);
      if (imp == mod->imported.end()) break;
      mod = &mods_.at(imp->second);
    }
    return failed<Found>(loc, sprintf("undefined reference %s", name));
  }

  // The assignment a value reference names; for a parameterized value, in
  // a scope that binds its actual parameters.
  Found valueRef(const ModInfo* mod, const ast::Value& v) {
    Found f = lookup(mod, v.module, v.text, v.loc);
    if (!f.a || (f.a->params.empty() && v.params.empty())) return f;
    if (f.a->kind != Assignment::ValueA) return failed<Found>(v.loc, sprintf("%s is not a parameterized value", v.text));
    const ModInfo* scope = bindActuals(mod, f, v.params, v.loc, v.text);
    if (!scope) return Found{};
    f.mod = scope;
    return f;
  }

  // The type of a type assignment, or of a value set: its type constrained
  // by the set.
  const TypeP& typeOf(const Assignment* a) {
    if (a->kind != Assignment::ValueSetA || !a->set) return a->type;
    auto it = setTypes_.find(a);
    if (it != setTypes_.end()) return it->second;
    auto t = std::make_shared<ast::Type>(*a->type);
    auto c = std::make_shared<ast::Constraint>();
    c->loc = a->loc;
    c->root = a->set;
    c->ext = a->setExt;
    t->constraints.push_back(c);
    return setTypes_[a] = t;
  }

  // ---- values needed while building types ----

  std::optional<BigInt> intValue(const ModInfo* mod, const ValueP& v, const std::vector<NamedNumber>* named) {
    Nest nest(*this, v->loc);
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
      Found f = valueRef(mod, *v);
      if (!f.a) return std::nullopt;
      if (f.a->kind != Assignment::ValueA || !f.a->value) {
        fail(v->loc, sprintf("%s is not a value", v->text));
        return std::nullopt;
      }
      std::vector<NamedNumber> targetNamed = namedNumbersOf(f.mod, f.a->type);
      return intValue(f.mod, f.a->value, &targetNamed);
    }
    fail(v->loc, "expected an integer value");
    return std::nullopt;
  }

  // The named numbers of an INTEGER type (through references), for values
  // written as names.
  std::vector<NamedNumber> namedNumbersOf(const ModInfo* mod, const TypeP& t) {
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
      Found f = lookup(mod, cur->module, cur->name, cur->loc);
      if (!f.a || f.a->kind != Assignment::TypeA) break;
      mod = f.mod;
      cur = f.a->type.get();
    }
    return {};
  }

  bool smallInt(const ModInfo* mod, const ValueP& v, std::int64_t& out, const std::vector<NamedNumber>* named) {
    auto n = intValue(mod, v, named);
    if (!n) return false;
    if (!n->fits_slong_p()) return fail(v->loc, "number out of range");
    out = n->get_si();
    return true;
  }

  // ---- types ----

  TypePtr ref(std::int64_t id) { return entries_.ref(id, entryNames_.at(id)); }

  // Whether a type is an untagged CHOICE, an open type or ANY (through
  // references): such types take an EXPLICIT tag whatever the default.
  bool untaggedChoiceLike(const ModInfo* mod, const ast::Type& t, int depth = 0) {
    if (depth > 64) return false;
    switch (t.kind) {
      case ast::Type::Choice:
      case ast::Type::Any: return true;
      case ast::Type::ClassField: return classFieldOpen(mod, t);
      case ast::Type::Ref: {
        Found f = lookup(mod, t.module, t.name, t.loc);
        if (!f.a || f.a->kind != Assignment::TypeA) return false;
        return untaggedChoiceLike(f.mod, *f.a->type, depth + 1);
      }
      default: return false;
    }
  }

  TypePtr wrapTag(TypePtr inner, std::int64_t cls, std::int64_t number, bool explicitTag) {
    if (explicitTag) return builders::tagged<ExplicitType>(cls, number, std::move(inner));
    return builders::tagged<ImplicitType>(cls, number, std::move(inner));
  }

  TypePtr build(const ModInfo* mod, const ast::Type& t) {
    Nest nest(*this, t.loc);
    if (!nest.ok) return nullptr;
    ++expanded_;
    const ast::Constraint* instanceTable = nullptr;
    if (t.kind == ast::Type::External && t.name == "INSTANCE OF")
      for (const ConstraintP& c : t.constraints)
        if (c->kind == ast::Constraint::Table) instanceTable = c.get();
    TypePtr d = instanceTable ? buildInstanceOf(mod, t, instanceTable) : buildCore(mod, t);
    if (!d) return nullptr;
    if (instanceTable) return d;
    std::vector<ConstraintP> subtype;
    for (const ConstraintP& c : t.constraints)
      if (c->kind != ast::Constraint::Table) subtype.push_back(c);
    if (!subtype.empty()) d = constrain(mod, d, subtype);
    for (const ConstraintP& c : t.constraints)
      if (d && c->kind == ast::Constraint::Table) d = applyTable(mod, d, t, *c);
    return d;
  }

  // A type built apart from the types around the one being built: another
  // assignment's type, a contained type. Its @-paths start afresh.
  TypePtr buildDetached(const ModInfo* mod, const ast::Type& t) {
    std::vector<Enclosing> saved;
    saved.swap(structPath_);
    TypePtr d = build(mod, t);
    structPath_.swap(saved);
    return d;
  }

  // Keeps a structured type on structPath_ while its components are built.
  struct Enter {
    std::vector<Enclosing>& path;
    Enter(std::vector<Enclosing>& p, std::shared_ptr<Descriptor> d, bool composite) : path(p) {
      path.push_back({std::move(d), composite});
    }
    ~Enter() { path.pop_back(); }
  };

  TypePtr buildCore(const ModInfo* mod, const ast::Type& t) {
    switch (t.kind) {
      case ast::Type::Builtin: return buildBuiltin(mod, t);
      case ast::Type::Enumerated: return buildEnumerated(mod, t);
      case ast::Type::Sequence:
      case ast::Type::Set: return buildComposite(mod, t);
      case ast::Type::Choice: return buildChoice(mod, t);
      case ast::Type::SequenceOf:
      case ast::Type::SetOf: {
        std::shared_ptr<ListType> l;
        if (t.kind == ast::Type::SequenceOf) l = make<SequenceOfType>();
        else l = make<SetOfType>();
        Enter enter(structPath_, l, false);
        TypePtr elem = build(mod, *t.elem);
        if (!elem) return nullptr;
        l->ComponentType = std::move(elem);
        l->ComponentName = t.elemName;
        return builders::done(l);
      }
      case ast::Type::Tagged: {
        std::int64_t number = 0;
        if (!smallInt(mod, t.tag.number, number, nullptr)) return nullptr;
        if (number < 0 || number >= (1 << 21)) return failed<TypePtr>(t.tag.loc, "tag number out of range");
        bool explicitTag = t.tag.mode == ast::Tag::Explicit ||
                           (t.tag.mode == ast::Tag::Default && mod->m->tagDefault == ast::Tag::Explicit) ||
                           untaggedChoiceLike(mod, *t.elem);
        TypePtr inner = build(mod, *t.elem);
        if (!inner) return nullptr;
        return wrapTag(std::move(inner), t.tag.cls, number, explicitTag);
      }
      case ast::Type::Ref: {
        Found f = lookup(mod, t.module, t.name, t.loc);
        if (!f.a) return nullptr;
        if (!f.a->params.empty() || !t.params.empty()) return instantiate(mod, t, f);
        if (actualMod_.count(f.a)) {
          // A type or value set parameter: the actual type or set, built
          // where it was written.
          if (f.a->kind != Assignment::TypeA && f.a->kind != Assignment::ValueSetA)
            return failed<TypePtr>(t.loc, sprintf("%s is not a type", t.name));
          return build(f.mod, *typeOf(f.a));
        }
        auto id = typeIds_.find(f.a);
        if (id == typeIds_.end()) return failed<TypePtr>(t.loc, sprintf("%s is not a type", t.name));
        return ref(id->second);
      }
      case ast::Type::Selection: return buildSelection(mod, t);
      case ast::Type::Any: return builders::done(make<TableConstraintOpenType>());
      case ast::Type::ClassField: return buildClassField(mod, t);
      case ast::Type::External: return buildAssociated(mod, t);
    }
    return nullptr;
  }

  // The types that encode EXTERNAL, EMBEDDED PDV and the time types, as a
  // module of their own (tags written out, so that the tag default of the
  // module that uses them does not matter). EXTERNAL takes the form its
  // encodings use; EMBEDDED PDV its associated type without the
  // data-value-descriptor, which that type's constraint forbids; a time
  // type is kept as its character form under its own universal tag.
  static constexpr const char* kAssociated = R"(Associated DEFINITIONS EXPLICIT TAGS ::= BEGIN
External ::= [UNIVERSAL 8] IMPLICIT SEQUENCE {
  direct-reference OBJECT IDENTIFIER OPTIONAL,
  indirect-reference INTEGER OPTIONAL,
  data-value-descriptor ObjectDescriptor OPTIONAL,
  encoding CHOICE {
    single-ASN1-type [0] EXPLICIT ABSTRACT-SYNTAX.&Type,
    octet-aligned [1] IMPLICIT OCTET STRING,
    arbitrary [2] IMPLICIT BIT STRING } }
EmbeddedPdv ::= [UNIVERSAL 11] IMPLICIT SEQUENCE {
  identification [0] EXPLICIT CHOICE {
    syntaxes [0] IMPLICIT SEQUENCE {
      abstract [0] IMPLICIT OBJECT IDENTIFIER,
      transfer [1] IMPLICIT OBJECT IDENTIFIER },
    syntax [1] IMPLICIT OBJECT IDENTIFIER,
    presentation-context-id [2] IMPLICIT INTEGER,
    context-negotiation [3] IMPLICIT SEQUENCE {
      presentation-context-id [0] IMPLICIT INTEGER,
      transfer-syntax [1] IMPLICIT OBJECT IDENTIFIER },
    transfer-syntax [4] IMPLICIT OBJECT IDENTIFIER,
    fixed [5] IMPLICIT NULL },
  data-value [2] IMPLICIT OCTET STRING }
Time ::= [UNIVERSAL 14] IMPLICIT VisibleString
Date ::= [UNIVERSAL 31] IMPLICIT VisibleString
TimeOfDay ::= [UNIVERSAL 32] IMPLICIT VisibleString
DateTime ::= [UNIVERSAL 33] IMPLICIT VisibleString
Duration ::= [UNIVERSAL 34] IMPLICIT VisibleString
END
)";

  TypePtr buildAssociated(const ModInfo* mod, const ast::Type& t) {
    if (t.name == "INSTANCE OF") return buildInstanceOf(mod, t, nullptr);
    static const std::map<std::string, std::string> names = {
        {"EXTERNAL", "External"}, {"EMBEDDED PDV", "EmbeddedPdv"}, {"TIME", "Time"},         {"DATE", "Date"},
        {"TIME-OF-DAY", "TimeOfDay"}, {"DATE-TIME", "DateTime"}, {"DURATION", "Duration"}};
    auto name = names.find(t.name);
    if (name == names.end()) return failed<TypePtr>(t.loc, sprintf("unknown type %s", t.name));
    if (!associatedMod_.m) {
      auto [mods, err] = parseModules(kAssociated, &builtinFile_);
      if (err || mods.size() != 1) return failed<TypePtr>(t.loc, "the built-in associated types do not read");
      associated_ = std::move(mods.front());
      associatedMod_.m = &associated_;
      for (const Assignment& a : associated_.assignments) associatedMod_.names[a.name] = &a;
    }
    return buildDetached(&associatedMod_, *associatedMod_.names.at(name->second)->type);
  }

  // INSTANCE OF C, with the object set of its constraint when it has one:
  // [UNIVERSAL 8] IMPLICIT SEQUENCE { type-id C.&id, value [0] C.&Type },
  // the set constraining type-id and, through it, value.
  TypePtr buildInstanceOf(const ModInfo* mod, const ast::Type& t, const ast::Constraint* table) {
    auto field = [&](const char* name) {
      auto f = std::make_shared<ast::Type>();
      f->kind = ast::Type::ClassField;
      f->loc = t.loc;
      f->module = t.elem->module;
      f->name = t.elem->name;
      f->fields = {name};
      return f;
    };
    auto tagged = [&](std::int64_t cls, const char* number, ast::Tag::Mode mode, ast::TypeP inner) {
      auto g = std::make_shared<ast::Type>();
      g->kind = ast::Type::Tagged;
      g->loc = t.loc;
      g->tag.cls = cls;
      g->tag.number = std::make_shared<ast::Value>();
      g->tag.number->kind = ast::Value::Number;
      g->tag.number->text = number;
      g->tag.mode = mode;
      g->tag.loc = t.loc;
      g->elem = std::move(inner);
      return g;
    };
    ast::TypeP id = field("&id"), value = field("&Type");
    if (table) {
      auto c = std::make_shared<ast::Constraint>(*table);
      c->at.clear();
      id->constraints.push_back(c);
      auto linked = std::make_shared<ast::Constraint>(*c);
      linked->at.push_back({1, {"type-id"}, table->loc});
      value->constraints.push_back(linked);
    }
    auto seq = std::make_shared<ast::Type>();
    seq->kind = ast::Type::Sequence;
    seq->loc = t.loc;
    seq->root.push_back({"type-id", id, false, nullptr, false, t.loc});
    seq->root.push_back({"value", tagged(TAG_CONTEXT, "0", ast::Tag::Explicit, value), false, nullptr, false, t.loc});
    ast::TypeP whole = tagged(TAG_UNIVERSAL, "8", ast::Tag::Implicit, seq);
    made_.push_back(whole);
    return build(mod, *whole);
  }

  // A parameterized type with its actual parameters: the assignment's type
  // built in a scope where each dummy parameter names its actual one.
  //
  // An instance is built once for each assignment and actual parameters
  // (told apart by what the actual parameters resolve to) and shared by its
  // uses; constrain() builds a fresh copy before it changes one. An
  // instance used within itself becomes a type entry of its own, which the
  // inner use refers to.
  TypePtr instantiate(const ModInfo* mod, const ast::Type& t, const Found& f) {
    const Assignment& a = *f.a;
    if (a.kind != Assignment::TypeA && a.kind != Assignment::ValueSetA)
      return failed<TypePtr>(t.loc, sprintf("%s is not a parameterized type", t.name));
    const bool fresh = freshInstance_;
    freshInstance_ = false;
    std::string key = addr(f.mod) + " " + addr(&a);
    for (const ast::Actual& act : t.params) key += " " + actualKey(mod, act, 0);
    if (!fresh) {
      auto done = instances_.find(key);
      if (done != instances_.end()) {
        // The metadata holds a copy of the instance at every use.
        const std::uint64_t weight = instanceWeight_[key];
        expanded_ += weight;
        copied_ += weight;
        if (copied_ > kMaxCopied)
          return failed<TypePtr>(t.loc, sprintf("parameterized types expand to more than %d copied types", kMaxCopied));
        return done->second;
      }
    }
    auto building = building_.find(key);
    if (building != building_.end()) {
      // A use within the instance itself.
      if (!building->second.id) {
        const std::int64_t id = nextTypeId_++;
        building->second.id = id;
        entryNames_[id] = instanceName(a, *building->second.use);
      }
      return ref(building->second.id);
    }
    if (instanceDepth_ >= kMaxInstanceDepth)
      return failed<TypePtr>(t.loc, sprintf("parameterized types instantiated within one another more than %d deep",
                                            kMaxInstanceDepth));
    if (++instanceCount_ > kMaxInstances)
      return failed<TypePtr>(t.loc, sprintf("parameterized types need more than %d instances", kMaxInstances));
    const ModInfo* scope = bindActuals(mod, f, t.params, t.loc, t.name);
    if (!scope) return nullptr;
    building_[key] = {0, &t};
    const std::uint64_t before = expanded_;
    ++instanceDepth_;
    std::vector<Enclosing> saved;
    saved.swap(structPath_);
    TypePtr d = build(scope, *typeOf(&a));
    structPath_.swap(saved);
    --instanceDepth_;
    const std::int64_t id = building_[key].id;
    building_.erase(key);
    if (!d) return nullptr;
    if (id) {
      instanceEntries_[id] = Found{scope, &a};
      entries_.add(id, entryNames_.at(id), d);
      out_.listing.push_back({id, false, entryNames_.at(id), scope->m->name, 0});
      d = ref(id);
    } else if (!fresh) {
      shared_[d.get()] = Found{scope, &a};
    }
    if (!fresh) {
      instances_[key] = d;
      instanceWeight_[key] = expanded_ - before;
    }
    return d;
  }

  // What an actual parameter written in mod stands for, as a key: the
  // assignment it names, or the place it was written and the scope it is
  // read in (a dummy parameter followed to its own actual one).
  std::string actualKey(const ModInfo* mod, const ast::Actual& act, int depth) {
    auto place = [&](const void* node) { return addr(node) + "@" + addr(mod); };
    if (depth > 64) return place(&act);
    std::string name, module;
    bool plain = false;
    if (act.type && act.type->kind == ast::Type::Ref && act.type->params.empty() && act.type->constraints.empty()) {
      name = act.type->name;
      module = act.type->module;
      plain = true;
    } else if (act.value && act.value->kind == ast::Value::Ref && act.value->params.empty()) {
      name = act.value->text;
      module = act.value->module;
      plain = true;
    }
    if (!plain) {
      if (act.type) return place(act.type.get());
      if (act.value) return place(act.value.get());
      std::string k = "{";
      for (const Token& tok : act.braced) k += " " + tok.text;
      return k + "}" + place(nullptr);
    }
    Found f = findQuietly(mod, module, name);
    if (!f.a) return place(act.type ? static_cast<const void*>(act.type.get()) : act.value.get());
    if (!actualMod_.count(f.a)) return addr(f.a);
    // A dummy parameter: the actual parameter it is bound to.
    const Assignment& b = *f.a;
    ast::Actual inner;
    if (b.kind == Assignment::TypeA) inner.type = b.type;
    else if (b.kind == Assignment::ValueA) inner.value = b.value;
    else return addr(f.a);
    return actualKey(f.mod, inner, depth + 1);
  }

  static std::string addr(const void* p) { return std::to_string(reinterpret_cast<std::uintptr_t>(p)); }

  std::string instanceName(const Assignment& a, const ast::Type& t) {
    std::string name = a.name + " {";
    for (std::size_t i = 0; i < t.params.size(); ++i) {
      const ast::Actual& act = t.params[i];
      name += i ? ", " : " ";
      const bool bare = act.type && act.type->constraints.empty() && act.type->params.empty();
      if (bare && act.type->kind == ast::Type::Ref) name += act.type->name;
      else if (bare && act.type->kind == ast::Type::Builtin && act.type->named.empty()) name += keywordOf(act.type->cls);
      else name += "...";
    }
    name += " }";
    std::string unique = name;
    for (int k = 2; usedNames_.count(unique); ++k) unique = name + " #" + std::to_string(k);
    usedNames_.insert(unique);
    return unique;
  }

  // A scope in which each dummy parameter of the assignment f names its
  // actual parameter (written in mod), pushed onto scopes_.
  const ModInfo* bindActuals(const ModInfo* mod, const Found& f, const std::vector<ast::Actual>& actuals,
                             const Loc& loc, const std::string& name) {
    const Assignment& a = *f.a;
    using R = const ModInfo*;
    if (a.params.size() != actuals.size())
      return failed<R>(loc, sprintf("%s takes %d parameters, not %d", name, a.params.size(), actuals.size()));
    ModInfo& scope = scopes_.emplace_back();
    scope.m = f.mod->m;
    scope.parent = f.mod;
    for (std::size_t i = 0; i < a.params.size(); ++i) {
      const ast::Param& p = a.params[i];
      const ast::Actual& act = actuals[i];
      Assignment& bound = bound_.emplace_back();
      bound.name = p.name;
      bound.loc = act.loc;
      const bool upper = std::isupper(static_cast<unsigned char>(p.name[0])) != 0;
      const bool classGoverned = p.governor && p.governor->kind == ast::Type::Ref && classes_.count(p.governor->name);
      if (!p.governor) {
        // A type (obj.&Type reads as a value until its parameter says otherwise).
        ast::TypeP type = act.type;
        if (!type && act.value && act.value->kind == ast::Value::FieldRef) {
          type = std::make_shared<ast::Type>();
          type->kind = ast::Type::ClassField;
          type->loc = act.value->loc;
          type->module = act.value->module;
          type->name = act.value->text;
          type->fields = act.value->fields;
        }
        if (!type) return failed<R>(loc, sprintf("parameter %s of %s needs a type", p.name, name));
        bound.kind = Assignment::TypeA;
        bound.type = type;
      } else if (classGoverned && upper) {
        // An object set: in braces, or by name.
        bound.kind = Assignment::ObjectA;
        bound.type = p.governor;
        if (!act.braced.empty()) {
          bound.body.assign(act.braced.begin() + 1, act.braced.end() - 1);
        } else if (act.type && act.type->kind == ast::Type::Ref) {
          Token ref;
          ref.kind = Tok::Upper;
          ref.text = act.type->name;
          ref.loc = act.type->loc;
          bound.body.push_back(ref);
        } else {
          return failed<R>(loc, sprintf("parameter %s of %s needs an object set", p.name, name));
        }
      } else if (!upper) {
        // A value (or an object, kept as a reference).
        bound.kind = classGoverned ? Assignment::ObjectA : Assignment::ValueA;
        bound.type = p.governor;
        if (classGoverned && act.braced.size() >= 2) {
          // An object written in place.
          bound.body.assign(act.braced.begin() + 1, act.braced.end() - 1);
        } else if (act.value) {
          bound.value = act.value;
        } else if (!act.braced.empty()) {
          std::size_t pos = 0;
          auto [v, err] = parseValueAt(act.braced, pos, classes_);
          if (err) return err_ ? nullptr : (err_ = err, nullptr);
          bound.value = v;
        } else {
          return failed<R>(loc, sprintf("parameter %s of %s needs a value", p.name, name));
        }
        if (classGoverned && bound.value && bound.value->kind != ast::Value::Ref)
          return failed<R>(loc, sprintf("parameter %s of %s needs an object", p.name, name));
      } else {
        // A value set: its elements in braces.
        if (act.braced.empty())
          return failed<R>(loc, sprintf("parameter %s of %s needs a value set in braces", p.name, name));
        std::vector<Token> toks = act.braced;
        Token end;
        end.kind = Tok::End;
        end.loc = toks.back().loc;
        toks.push_back(end);
        std::size_t pos = 0;
        auto [set, err] = parseValueSetAt(toks, pos, classes_, bound.setExt);
        if (err) return err_ ? nullptr : (err_ = err, nullptr);
        bound.kind = Assignment::ValueSetA;
        bound.type = p.governor;
        bound.set = set;
      }
      actualMod_[&bound] = mod;
      scope.names[p.name] = &bound;
    }
    return &scope;
  }

  TypePtr buildBuiltin(const ModInfo* mod, const ast::Type& t) {
    if (t.cls == TypeClass::Integer) {
      auto d = make<IntegerType>();
      for (const ast::NamedNumber& n : t.named) {
        std::int64_t v = 0;
        if (!smallInt(mod, n.value, v, nullptr)) return nullptr;
        d->NamedNumbers.push_back({n.name, v});
      }
      return builders::done(d);
    }
    if (t.cls == TypeClass::BitString) {
      auto d = make<BitStringType>();
      for (const ast::NamedNumber& n : t.named) {
        std::int64_t v = 0;
        if (!smallInt(mod, n.value, v, nullptr)) return nullptr;
        if (v < 0) return failed<TypePtr>(n.loc, "a named bit needs a number of 0 or more");
        d->NamedBits.push_back({n.name, v});
      }
      return builders::done(d);
    }
    TypePtr d = createAsnTypeById(static_cast<std::uint8_t>(t.cls));
    updateDerivedFields(*d);
    return d;
  }

  TypePtr buildEnumerated(const ModInfo* mod, const ast::Type& t) {
    auto d = make<EnumeratedType>();
    std::set<std::int64_t> used;
    std::vector<std::optional<std::int64_t>> given;
    for (const ast::NamedNumber& n : t.named) {
      if (!n.value) {
        given.push_back(std::nullopt);
        continue;
      }
      std::int64_t v = 0;
      if (!smallInt(mod, n.value, v, nullptr)) return nullptr;
      if (!used.insert(v).second) return failed<TypePtr>(n.loc, sprintf("the number %d is used twice", v));
      given.push_back(v);
    }
    std::int64_t next = 0;
    for (std::size_t k = 0; k < t.named.size(); ++k) {
      if (!given[k]) {
        while (used.count(next)) ++next;
        given[k] = next;
        used.insert(next);
      }
      d->RootEnumeration.push_back({t.named[k].name, *given[k]});
    }
    std::stable_sort(d->RootEnumeration.begin(), d->RootEnumeration.end(),
                     [](const NamedNumber& a, const NamedNumber& b) { return a.Number < b.Number; });
    d->Extensible = t.ext || mod->m->extensibilityImplied;
    std::int64_t last = -1;
    for (const ast::NamedNumber& n : t.extNamed) {
      std::int64_t v = 0;
      if (n.value) {
        if (!smallInt(mod, n.value, v, nullptr)) return nullptr;
        if (used.count(v)) return failed<TypePtr>(n.loc, sprintf("the number %d is used twice", v));
      } else {
        v = last + 1;
        while (used.count(v)) ++v;
      }
      used.insert(v);
      last = v;
      d->ExtensionEnumeration.push_back({n.name, v});
    }
    return builders::done(d);
  }

  // The components of a SEQUENCE or SET type, COMPONENTS OF expanded.
  // `split` receives how many of them come before the extension additions.
  bool rootComponents(const ModInfo* mod, const ast::Type& t, std::vector<Comp>& out, bool inherited, int depth,
                      std::size_t* split = nullptr) {
    if (depth > 64) return fail(t.loc, "COMPONENTS OF refers to itself");
    if (split) *split = SIZE_MAX;
    for (std::size_t k = 0; k < t.root.size(); ++k) {
      const ast::Component& c = t.root[k];
      if (split && k == t.extAt) *split = out.size();
      if (!c.componentsOf) {
        out.push_back({&c, mod, inherited});
        continue;
      }
      const ModInfo* m = mod;
      const ast::Type* cur = c.type.get();
      for (int hops = 0; cur && hops < 64; ++hops) {
        if (cur->kind == ast::Type::Tagged) {
          cur = cur->elem.get();
        } else if (cur->kind == ast::Type::Ref) {
          Found f = lookup(m, cur->module, cur->name, cur->loc);
          if (!f.a) return false;
          if (f.a->kind != Assignment::TypeA) return fail(cur->loc, sprintf("%s is not a type", cur->name));
          m = f.mod;
          cur = f.a->type.get();
        } else {
          break;
        }
      }
      if (!cur || (cur->kind != ast::Type::Sequence && cur->kind != ast::Type::Set) || cur->kind != t.kind)
        return fail(c.loc, t.kind == ast::Type::Set ? "COMPONENTS OF in a SET needs a SET type"
                                                    : "COMPONENTS OF in a SEQUENCE needs a SEQUENCE type");
      if (!rootComponents(m, *cur, out, true, depth + 1)) return false;
    }
    if (split && *split == SIZE_MAX) *split = out.size();
    return true;
  }

  // Whether automatic tags apply: the module says AUTOMATIC and no
  // component written in the type itself carries a tag.
  static bool automatic(const ModInfo* mod, const std::vector<Comp>& comps) {
    if (!mod->m->automatic) return false;
    for (const Comp& c : comps)
      if (!c.inherited && c.c->type->kind == ast::Type::Tagged) return false;
    return true;
  }

  TypePtr componentType(const Comp& c, bool autoTag, std::int64_t& nextTag) {
    TypePtr d = build(c.mod, *c.c->type);
    if (!d || !autoTag) return d;
    const bool explicitTag = untaggedChoiceLike(c.mod, *c.c->type);
    return wrapTag(std::move(d), TAG_CONTEXT, nextTag++, explicitTag);
  }

  TypePtr buildComposite(const ModInfo* mod, const ast::Type& t) {
    std::vector<Comp> root;
    std::size_t split = 0;
    if (!rootComponents(mod, t, root, false, 0, &split)) return nullptr;
    std::vector<std::vector<Comp>> additions;
    std::vector<bool> groups;
    std::vector<Comp> all = root;
    for (const ast::Addition& a : t.additions) {
      std::vector<Comp> members;
      for (const ast::Component& c : a.members) {
        if (c.componentsOf) return failed<TypePtr>(c.loc, "COMPONENTS OF among the extension additions is not supported");
        members.push_back({&c, mod, false});
        all.push_back(members.back());
      }
      additions.push_back(std::move(members));
      groups.push_back(a.group);
    }
    const bool autoTag = automatic(mod, all);
    std::int64_t nextTag = 0;
    std::shared_ptr<CompositeType> d;
    if (t.kind == ast::Type::Sequence) {
      d = make<SequenceType>();
    } else {
      auto s = make<SetType>();
      sets_.push_back(s);
      d = s;
    }
    Enter enter(structPath_, d, true);
    std::set<std::string> names;
    for (const Comp& c : root) {
      if (!names.insert(c.c->name).second)
        return failed<TypePtr>(c.c->loc, sprintf("component %s is defined twice", c.c->name));
      TypePtr ct = componentType(c, autoTag, nextTag);
      if (!ct) return nullptr;
      d->RootComponents.push_back(builders::comp(c.c->name, std::move(ct), c.c->optional));
      if (c.c->defval) defaults_.push_back({d, c.c->name, nullptr, nullptr, c.mod, c.c->defval});
    }
    std::int64_t index = static_cast<std::int64_t>(root.size());
    for (std::size_t k = 0; k < additions.size(); ++k) {
      std::vector<std::shared_ptr<ExtensionAdditionType>> members;
      for (const Comp& c : additions[k]) {
        if (!names.insert(c.c->name).second)
          return failed<TypePtr>(c.c->loc, sprintf("component %s is defined twice", c.c->name));
        TypePtr ct = componentType(c, autoTag, nextTag);
        if (!ct) return nullptr;
        auto a = builders::addition(c.c->name, std::move(ct), index++, c.c->optional);
        if (c.c->defval) defaults_.push_back({d, c.c->name, a, nullptr, c.mod, c.c->defval});
        members.push_back(std::move(a));
      }
      if (groups[k]) {
        auto g = builders::group(members);
        for (PendingDefault& p : defaults_)
          if (p.owner == d && p.addition && std::find(members.begin(), members.end(), p.addition) != members.end())
            p.group = g;
        d->ExtensionAdditions.push_back(std::move(g));
      } else {
        for (auto& m : members) d->ExtensionAdditions.push_back(std::move(m));
      }
    }
    d->Extensible = t.ext || mod->m->extensibilityImplied;
    TagCheck& check = tagChecks_.emplace_back();
    check.d = d;
    for (const Comp& c : all) check.members[c.c->name] = {c.c->loc, c.c->optional || c.c->defval != nullptr};
    // The order in which the components are written: the root up to the
    // extension marker, the additions, the rest of the root.
    for (std::size_t k = 0; k < split && k < root.size(); ++k) check.order.push_back(root[k].c->name);
    for (std::size_t k = 0; k < additions.size(); ++k)
      for (const Comp& c : additions[k]) {
        check.order.push_back(c.c->name);
        check.members[c.c->name].addition = true;
      }
    for (std::size_t k = split; k < root.size(); ++k) check.order.push_back(root[k].c->name);
    return builders::done(d);
  }

  TypePtr buildChoice(const ModInfo* mod, const ast::Type& t) {
    std::vector<Comp> root, ext;
    for (const ast::Component& c : t.root) root.push_back({&c, mod, false});
    for (const ast::Addition& a : t.additions)
      for (const ast::Component& c : a.members) ext.push_back({&c, mod, false});
    std::vector<Comp> all = root;
    all.insert(all.end(), ext.begin(), ext.end());
    const bool autoTag = automatic(mod, all);
    std::int64_t nextTag = 0;
    auto d = make<ChoiceType>();
    choices_.push_back(d);
    Enter enter(structPath_, d, true);
    std::set<std::string> names;
    for (int part = 0; part < 2; ++part) {
      for (const Comp& c : part == 0 ? root : ext) {
        if (!names.insert(c.c->name).second)
          return failed<TypePtr>(c.c->loc, sprintf("alternative %s is defined twice", c.c->name));
        TypePtr ct = componentType(c, autoTag, nextTag);
        if (!ct) return nullptr;
        (part == 0 ? d->RootAlternatives : d->ExtensionAlternatives).push_back(builders::alt(c.c->name, std::move(ct)));
      }
    }
    if (root.empty()) return failed<TypePtr>(t.loc, "a CHOICE needs at least one alternative");
    d->Extensible = t.ext || mod->m->extensibilityImplied;
    TagCheck& check = tagChecks_.emplace_back();
    check.d = d;
    for (const Comp& c : all) check.members[c.c->name] = {c.c->loc, false};
    return builders::done(d);
  }

  // a < T: the type of alternative a of the CHOICE T, as T gives it (with the
  // tag T's tagging gives it).
  TypePtr buildSelection(const ModInfo* mod, const ast::Type& t) {
    // The alternative's type may be changed by the caller: the CHOICE
    // must not be an instance that other uses share.
    freshInstance_ = true;
    TypePtr chosen = buildDetached(mod, *t.elem);
    freshInstance_ = false;
    if (!chosen) return nullptr;
    freshInstance_ = true;
    chosen = expandTop(chosen);
    freshInstance_ = false;
    if (!chosen) return nullptr;
    const AsnType* r = realType(chosen.get());
    if (!r || classOf(*r) != TypeClass::Choice)
      return failed<TypePtr>(t.loc, sprintf("the selection %s < needs a CHOICE type", t.name));
    const auto& c = static_cast<const ChoiceType&>(*r);
    for (const auto* list : {&c.RootAlternatives, &c.ExtensionAlternatives})
      for (const Alternative& a : *list)
        if (a.Name == t.name) return a.Type;
    return failed<TypePtr>(t.loc, sprintf("the CHOICE has no alternative %s", t.name));
  }

  // The type of a contained subtype, expanded, for reading its constraint.
  // A type assignment is built once for all the constraints that name it:
  // sets that name other sets many times over stay cheap.
  TypePtr containedType(const ModInfo* mod, const ast::Type& t) {
    const Assignment* key = nullptr;
    if (t.kind == ast::Type::Ref && t.params.empty() && t.constraints.empty()) {
      Found f = lookup(mod, t.module, t.name, t.loc);
      if (!f.a) return nullptr;
      if (f.a->params.empty() && typeIds_.count(f.a)) key = f.a;
    }
    if (key) {
      auto it = contained_.find(key);
      if (it != contained_.end()) return it->second;
    }
    TypePtr d = buildDetached(mod, t);
    if (d) d = expandTop(d);
    if (d && key) contained_[key] = d;
    return d;
  }

  // A reference expanded into a fresh copy of the type it names (tags
  // around it kept), so that its fields can be changed.
  TypePtr expandTop(TypePtr d) {
    for (int hops = 0; d && hops < 64; ++hops) {
      if (classOf(*d) != TypeClass::Reference) return d;
      const auto& r = static_cast<const ReferencedType&>(*d);
      auto known = byId_.find(r.RefId);
      const Found f = known != byId_.end() ? known->second : instanceEntries_.at(r.RefId);
      d = buildDetached(f.mod, *typeOf(f.a));
    }
    return d;
  }

  // ---- information object classes, objects and object sets ----

  // The built-in classes, as if assigned in a module of their own.
  const ClassInfo& builtinClass(const std::string& name) {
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
    auto [toks, err] = tokenize(syntax, &builtinFile_);
    toks.pop_back();  // the End token
    builtinSyntax_[name] = std::move(toks);
    c.syntax = &builtinSyntax_[name];
    return c;
  }

  bool classInfo(const ModInfo* mod, const std::string& module, const std::string& name, const Loc& loc,
                 ClassInfo& out) {
    const bool builtin = name == "TYPE-IDENTIFIER" || name == "ABSTRACT-SYNTAX";
    if (module.empty() && builtin && !mod->names.count(name) && !mod->imported.count(name)) {
      out = builtinClass(name);
      out.mod = mod;
      out.id = &builtinClass(name);
      return true;
    }
    Found f = lookup(mod, module, name, loc);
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
      f = lookup(f.mod, "", f.a->alias, loc);
    }
    return false;
  }

  bool classFieldOpen(const ModInfo* mod, const ast::Type& t) {
    if (t.fields.empty() || !std::isupper(static_cast<unsigned char>(t.name[0]))) return false;
    ClassInfo c;
    const Error saved = err_;
    const auto* f = fieldPath(mod, t, c);
    err_ = saved;
    return f && !f->type;
  }

  // The field that a path of fields names, from the class of t on: each
  // field but the last holds objects, whose class the next field is of.
  const Assignment::ClassField* fieldPath(const ModInfo* mod, const ast::Type& t, ClassInfo& c) {
    if (!classInfo(mod, t.module, t.name, t.loc, c)) return nullptr;
    for (std::size_t i = 0; i < t.fields.size(); ++i) {
      const auto* f = c.field(t.fields[i]);
      if (!f) return failed<const Assignment::ClassField*>(t.loc, sprintf("the class has no field %s", t.fields[i]));
      if (i + 1 == t.fields.size()) return f;
      if (!f->type || f->type->kind != ast::Type::Ref || !classes_.count(f->type->name))
        return failed<const Assignment::ClassField*>(t.loc, sprintf("%s is not a field of objects", t.fields[i]));
      ClassInfo next;
      if (!classInfo(c.mod, f->type->module, f->type->name, t.loc, next)) return nullptr;
      c = std::move(next);
    }
    return nullptr;
  }

  // CLASS.&field (or CLASS.&object.&field ...): an open type for a type
  // field (or a value field whose type another field gives), the field's
  // type for a fixed-type value field. obj.&field: the type an object sets.
  TypePtr buildClassField(const ModInfo* mod, const ast::Type& t) {
    if (!std::isupper(static_cast<unsigned char>(t.name[0]))) return buildObjectField(mod, t);
    ClassInfo c;
    const auto* f = fieldPath(mod, t, c);
    if (!f) return nullptr;
    if (!f->type) return builders::done(make<TableConstraintOpenType>());
    return buildDetached(c.mod, *f->type);
  }

  TypePtr buildObjectField(const ModInfo* mod, const ast::Type& t) {
    FieldSetting fs;
    if (!objectField(mod, t.module, t.name, t.fields, t.loc, fs)) return nullptr;
    if (!fs.setting.type) return failed<TypePtr>(t.loc, sprintf("the field %s is not a type", t.fields.back()));
    return buildDetached(fs.mod, *fs.setting.type);
  }

  // What the last field of a path from an object on is set to (obj.&a.&b:
  // each field but the last names an object), with the class field itself
  // and the module of its class.
  struct FieldSetting {
    Setting setting;
    const ModInfo* mod = nullptr;  // where the setting was written
    Assignment::ClassField field;
    const ModInfo* classMod = nullptr;
  };

  bool objectField(const ModInfo* mod, const std::string& module, const std::string& name,
                   const std::vector<std::string>& fields, const Loc& loc, FieldSetting& out) {
    if (fields.empty()) return fail(loc, "a field path without fields");
    Found f = lookup(mod, module, name, loc);
    if (!f.a) return false;
    if (f.a->kind != Assignment::ObjectA || !f.a->type || f.a->type->kind != ast::Type::Ref ||
        std::isupper(static_cast<unsigned char>(f.a->name[0])))
      return fail(loc, sprintf("%s is not an information object", name));
    ClassInfo c;
    if (!classInfo(f.mod, f.a->type->module, f.a->type->name, loc, c)) return false;
    Obj o;
    if (!objectByName(mod, module, name, loc, c, o, 0)) return false;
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

  // A field path used as a value: the value its last field is set to, and
  // where that was written; `named` receives the named numbers of the
  // field's type when asked for.
  bool fieldValue(const ModInfo*& mod, ValueP& v, std::vector<NamedNumber>* named = nullptr) {
    FieldSetting fs;
    if (!objectField(mod, v->module, v->text, v->fields, v->loc, fs)) return false;
    if (!fs.setting.value) return fail(v->loc, sprintf("the field %s is not set to a value", v->fields.back()));
    if (named && fs.field.type) *named = namedNumbersOf(fs.classMod, fs.field.type);
    mod = fs.mod;
    v = fs.setting.value;
    return true;
  }

  // What a field's setting is: a type, a value (also an object, read as a
  // reference and not used), or a set in braces (kept unread).
  enum class SettingKind { Type, Value, Set };
  static SettingKind settingKind(const Assignment::ClassField& f) {
    const bool upper = f.name.size() > 1 && std::isupper(static_cast<unsigned char>(f.name[1]));
    if (upper) return f.type ? SettingKind::Set : SettingKind::Type;
    return SettingKind::Value;
  }

  bool readSetting(const ModInfo* mod, const Assignment::ClassField& f, const std::vector<Token>& toks,
                   std::size_t& pos, Obj& obj) {
    Setting s;
    switch (settingKind(f)) {
      case SettingKind::Type: {
        auto [t, err] = parseTypeAt(toks, pos, classes_);
        if (err) return err_ ? false : (err_ = err, false);
        s.type = t;
        break;
      }
      case SettingKind::Value: {
        auto [v, err] = parseValueAt(toks, pos, classes_);
        if (err) return err_ ? false : (err_ = err, false);
        s.value = v;
        break;
      }
      case SettingKind::Set: {
        if (pos < toks.size() && toks[pos].punct('{')) {
          int level = 0;
          do {
            if (toks[pos].punct('{')) ++level;
            if (toks[pos].punct('}')) --level;
            ++pos;
          } while (level > 0 && pos < toks.size());
        } else if (pos < toks.size()) {
          ++pos;
        }
        break;
      }
    }
    (void)mod;
    obj.settings[f.name] = std::move(s);
    return true;
  }

  // A syntax of WITH SYNTAX: words and commas to match, fields, optional groups.
  struct SyntaxItem {
    enum Kind { Word, Field, Group } kind = Word;
    std::string text;
    std::vector<SyntaxItem> group;
  };

  bool parseSyntax(const std::vector<Token>& toks, std::size_t& pos, std::vector<SyntaxItem>& out, int depth,
                   int& pendingClose) {
    if (depth > 32) return fail(toks[pos].loc, "optional groups nest too deeply");
    while (pos < toks.size()) {
      if (pendingClose > 0) return true;
      const Token& t = toks[pos];
      if (t.punct(']') || t.kind == Tok::RVersion) {
        if (depth == 0) return fail(t.loc, "']' without '['");
        // "]]" closes two groups at once.
        if (t.kind == Tok::RVersion) pendingClose = 1;
        ++pos;
        return true;
      }
      if (t.punct('[') || t.kind == Tok::LVersion) {
        ++pos;
        SyntaxItem g;
        g.kind = SyntaxItem::Group;
        if (t.kind == Tok::LVersion) {
          SyntaxItem inner;
          inner.kind = SyntaxItem::Group;
          if (!parseSyntax(toks, pos, inner.group, depth + 2, pendingClose)) return false;
          g.group.push_back(std::move(inner));
          if (pendingClose > 0) {
            pendingClose = 0;
          } else if (!parseSyntax(toks, pos, g.group, depth + 1, pendingClose)) {
            return false;
          }
        } else if (!parseSyntax(toks, pos, g.group, depth + 1, pendingClose)) {
          return false;
        }
        if (pendingClose > 0 && depth > 0) {
          --pendingClose;
          out.push_back(std::move(g));
          return true;
        }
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
  bool matchSyntax(const ClassInfo& cls, const ModInfo* mod, const std::vector<SyntaxItem>& items,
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
          if (!readSetting(mod, *f, toks, pos, obj)) return false;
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

  bool readObject(const ClassInfo& cls, const ModInfo* mod, const std::vector<Token>& body, const Loc& loc,
                  Obj& obj) {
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
        if (!readSetting(mod, *f, body, pos, obj)) return false;
        if (pos < body.size()) {
          if (!body[pos].punct(',')) return fail(body[pos].loc, "expected ',' or '}'");
          ++pos;
        }
      }
      return true;
    }
    std::vector<SyntaxItem> items;
    std::size_t spos = 0;
    int pendingClose = 0;
    if (!parseSyntax(*cls.syntax, spos, items, 0, pendingClose)) return false;
    if (!matchSyntax(cls, mod, items, body, pos, obj) || pos != body.size()) {
      if (err_) return false;
      return fail(pos < body.size() ? body[pos].loc : loc, "the object does not follow the syntax of its class");
    }
    return true;
  }

  // The most objects that expanding every object set may read (sets that
  // name other sets many times over stay cheap).
  static constexpr std::size_t kMaxObjectWork = 1 << 18;
  std::size_t objectWork_ = 0;
  bool inAll_ = false;  // taking the objects of ALL

  // An object by reference, with its actual parameters when it is
  // parameterized.
  bool objectByName(const ModInfo* mod, const std::string& module, const std::string& name, const Loc& loc,
                    const ClassInfo& cls, Obj& out, int depth, const std::vector<std::vector<Token>>* actuals = nullptr) {
    if (depth > 64) return fail(loc, "objects refer to themselves");
    Found f = lookup(mod, module, name, loc);
    if (!f.a) return false;
    if (f.a->kind != Assignment::ObjectA || std::isupper(static_cast<unsigned char>(f.a->name[0])))
      return fail(loc, sprintf("%s is not an information object", name));
    if (!f.a->params.empty() || actuals) {
      if (!bindTokens(mod, f, actuals, loc)) return false;
      f.mod = &scopes_.back();
    }
    if (f.a->value) {
      const ValueP& v = f.a->value;
      if (v->kind != ast::Value::Ref) return fail(v->loc, "expected an object");
      return objectByName(f.mod, v->module, v->text, v->loc, cls, out, depth + 1);
    }
    // An object written in place as an actual parameter has no name of its own.
    out.name = actualMod_.count(f.a) ? "" : f.a->name;
    out.key = f.mod->m->name + "." + f.a->name;
    for (const auto& a : actuals ? *actuals : std::vector<std::vector<Token>>{})
      for (const Token& t : a) out.key += " " + t.text;
    return readObject(cls, f.mod, f.a->body, f.a->loc, out);
  }

  // The actual parameters of a parameterized object or object set, as
  // tokens (each without the commas between them): a scope in which every
  // dummy parameter names its actual one, pushed onto scopes_.
  bool bindTokens(const ModInfo* mod, const Found& f, const std::vector<std::vector<Token>>* actuals, const Loc& loc) {
    const Assignment& a = *f.a;
    const std::size_t given = actuals ? actuals->size() : 0;
    if (a.params.size() != given)
      return fail(loc, sprintf("%s takes %d parameters, not %d", a.name, a.params.size(), given));
    ModInfo& scope = scopes_.emplace_back();
    scope.m = f.mod->m;
    scope.parent = f.mod;
    for (std::size_t i = 0; i < given; ++i) {
      const ast::Param& p = a.params[i];
      const std::vector<Token>& act = (*actuals)[i];
      if (act.empty()) return fail(loc, sprintf("parameter %s of %s is empty", p.name, a.name));
      Assignment& bound = bound_.emplace_back();
      bound.name = p.name;
      bound.loc = act.front().loc;
      const bool upper = std::isupper(static_cast<unsigned char>(p.name[0])) != 0;
      const bool classGoverned = p.governor && p.governor->kind == ast::Type::Ref && classes_.count(p.governor->name);
      std::vector<Token> toks = act;
      Token end;
      end.kind = Tok::End;
      end.loc = act.back().loc;
      toks.push_back(end);
      std::size_t pos = 0;
      const bool braced = act.front().punct('{') && act.back().punct('}');
      if (classGoverned) {
        bound.kind = Assignment::ObjectA;
        bound.type = p.governor;
        if (braced) {
          bound.body.assign(act.begin() + 1, act.end() - 1);
        } else if (upper) {
          bound.body = act;
        } else {
          auto [v, err] = parseValueAt(toks, pos, classes_);
          if (err) return err_ ? false : (err_ = err, false);
          bound.value = v;
        }
      } else if (!p.governor) {
        bound.kind = Assignment::TypeA;
        auto [t, err] = parseTypeAt(toks, pos, classes_);
        if (err) return err_ ? false : (err_ = err, false);
        bound.type = t;
      } else if (!upper) {
        bound.kind = Assignment::ValueA;
        bound.type = p.governor;
        auto [v, err] = parseValueAt(toks, pos, classes_);
        if (err) return err_ ? false : (err_ = err, false);
        bound.value = v;
      } else {
        return fail(bound.loc, sprintf("value set parameter %s of %s is not supported", p.name, a.name));
      }
      actualMod_[&bound] = mod;
      scope.names[p.name] = &bound;
    }
    return true;
  }

  // The actual parameters in braces at pos, split at the commas between
  // them; pos moves past the closing brace.
  bool actualTokens(const std::vector<Token>& body, std::size_t& pos, std::vector<std::vector<Token>>& out) {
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
  bool objectSet(const ModInfo* mod, const std::string& module, const std::string& name, const Loc& loc,
                 const ClassInfo& cls, std::vector<Obj>& out, int depth,
                 const std::vector<std::vector<Token>>* actuals = nullptr) {
    if (depth > 64) return fail(loc, "object sets refer to themselves");
    if (++objectWork_ > kMaxObjectWork) return fail(loc, "the object sets are too large to expand");
    Found f = lookup(mod, module, name, loc);
    if (!f.a) return false;
    if (f.a->kind != Assignment::ObjectA || !std::isupper(static_cast<unsigned char>(f.a->name[0])))
      return fail(loc, sprintf("%s is not an object set", name));
    if (!f.a->params.empty() || actuals) {
      if (!bindTokens(mod, f, actuals, loc)) return false;
      f.mod = &scopes_.back();
    }
    const std::vector<Token>& body = f.a->body;
    std::size_t pos = 0;
    if (!setUnion(f.mod, body, pos, cls, out, depth)) return false;
    if (pos < body.size())
      return fail(body[pos].loc, sprintf("expected an object or object set, found %s", tokenText(body[pos])));
    return true;
  }

  static void addObjects(std::vector<Obj>& out, std::vector<Obj>&& more) {
    for (Obj& o : more) {
      const bool known = !o.key.empty() && std::any_of(out.begin(), out.end(), [&](const Obj& x) { return x.key == o.key; });
      if (!known) out.push_back(std::move(o));
    }
  }

  // Objects joined by '|' or UNION (',' and '...' between them too: the
  // extension marker of a set and what follows it).
  bool setUnion(const ModInfo* mod, const std::vector<Token>& body, std::size_t& pos, const ClassInfo& cls,
                std::vector<Obj>& out, int depth) {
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
  bool setIntersection(const ModInfo* mod, const std::vector<Token>& body, std::size_t& pos, const ClassInfo& cls,
                       std::vector<Obj>& out, int depth) {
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
  bool setExcept(const ModInfo* mod, const std::vector<Token>& body, std::size_t& pos, const ClassInfo& cls,
                 std::vector<Obj>& out, int depth) {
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
  bool setItem(const ModInfo* mod, const std::vector<Token>& body, std::size_t& pos, const ClassInfo& cls,
               std::vector<Obj>& out, int depth) {
    if (pos >= body.size()) return fail(body.empty() ? Loc{} : body.back().loc, "expected an object or object set");
    const Token& t = body[pos];
    if (t.keyword("ALL")) {
      ++pos;
      return allObjects(cls, out, t.loc);
    }
    if (t.punct('{')) {
      const std::size_t start = pos;
      int level = 0;
      do {
        if (body[pos].punct('{')) ++level;
        if (body[pos].punct('}')) --level;
        ++pos;
      } while (level > 0 && pos < body.size());
      if (level > 0) return fail(t.loc, "unbalanced braces");
      Obj obj;
      const std::vector<Token> inner(body.begin() + static_cast<std::ptrdiff_t>(start) + 1,
                                     body.begin() + static_cast<std::ptrdiff_t>(pos) - 1);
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
      if (std::isupper(static_cast<unsigned char>(refName[0])))
        return objectSet(mod, refModule, refName, t.loc, cls, out, depth + 1, parameterized ? &actuals : nullptr);
      Obj obj;
      if (!objectByName(mod, refModule, refName, t.loc, cls, obj, depth + 1, parameterized ? &actuals : nullptr))
        return false;
      out.push_back(std::move(obj));
      return true;
    }
    return fail(t.loc, sprintf("expected an object or object set, found %s", tokenText(t)));
  }

  // The name under which an object keeps the setting of a path of fields.
  static std::string pathKey(const std::vector<std::string>& fields) {
    std::string key;
    for (const std::string& f : fields) key += (key.empty() ? "" : ".") + f;
    return key;
  }
  static std::vector<std::string> splitKey(const std::string& key) {
    std::vector<std::string> out;
    for (std::size_t start = 0;;) {
      const std::size_t dot = key.find('.', start);
      out.push_back(key.substr(start, dot - start));
      if (dot == std::string::npos) return out;
      start = dot + 1;
    }
  }
  static const ModInfo* settingMod(const Obj& o, const Setting& s) { return s.mod ? s.mod : o.mod; }

  // One step along a path of fields: the object that o's setting of field
  // (named name) names becomes o, and its class c.
  bool stepIntoObject(ClassInfo& c, Obj& o, const Assignment::ClassField& field, const Setting& setting,
                      const std::string& name, const Loc& loc) {
    const ValueP& v = setting.value;
    if (!v || v->kind != ast::Value::Ref || !field.type || field.type->kind != ast::Type::Ref)
      return fail(loc, sprintf("the field %s does not name an object", name));
    ClassInfo next;
    if (!classInfo(c.mod, field.type->module, field.type->name, loc, next)) return false;
    Obj inner;
    if (!objectByName(settingMod(o, setting), v->module, v->text, v->loc, next, inner, 1)) return false;
    c = std::move(next);
    o = std::move(inner);
    return true;
  }

  // Gives an object of class cls the setting at the end of a path of fields
  // (&a.&b: each field but the last naming an object) under the path's
  // name; nothing when an object on the way leaves its field unset.
  bool settlePath(Obj& o, const ClassInfo& cls, const std::vector<std::string>& path, const Loc& loc) {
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
  bool allObjects(const ClassInfo& cls, std::vector<Obj>& out, const Loc& loc) {
    // An ALL met while taking the objects of the sets adds nothing more.
    if (inAll_) return true;
    struct Inside {
      bool& flag;
      explicit Inside(bool& f) : flag(f) { flag = true; }
      ~Inside() { flag = false; }
    } inside(inAll_);
    for (const std::string& name : modOrder_) {
      const ModInfo* info = &mods_.at(name);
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

  // A table constraint on a field of a class: the rows of its objects, and
  // links to the components its @-paths name (resolved once every SET is in
  // its final order).
  TypePtr applyTable(const ModInfo* mod, TypePtr d, const ast::Type& t, const ast::Constraint& c) {
    if (t.kind != ast::Type::ClassField || t.fields.empty() || !std::isupper(static_cast<unsigned char>(t.name[0])))
      return d;
    ClassInfo cls;
    if (!classInfo(mod, t.module, t.name, t.loc, cls)) return nullptr;
    std::vector<Obj> objects;
    if (!objectSet(mod, "", c.objectSet, c.loc, cls, objects, 0)) return nullptr;
    const std::string field = pathKey(t.fields);
    PendingTable p;
    p.field = field;
    p.loc = c.loc;
    p.cls = cls;
    ClassInfo last;
    const auto* f = fieldPath(mod, t, last);
    if (!f) return nullptr;
    for (Obj& o : objects)
      if (!settlePath(o, cls, t.fields, c.loc)) return nullptr;
    if (!f->type) {
      if (classOf(*d) != TypeClass::TableConstraintOpen) return d;
      auto open = std::static_pointer_cast<TableConstraintOpenType>(d);
      for (Obj& o : objects) {
        auto s = o.settings.find(field);
        if (s == o.settings.end() || !s->second.type) continue;
        TableConstraintRow row;
        row.ActualType = buildDetached(settingMod(o, s->second), *s->second.type);
        if (!row.ActualType) return nullptr;
        row.ObjectName = o.name;
        open->Rows.push_back(std::move(row));
        p.objects.push_back(std::move(o));
      }
      p.open = open;
    } else {
      auto fix = make<TableConstraintFixType>();
      fix->ActualType = d;
      for (Obj& o : objects) {
        auto s = o.settings.find(field);
        if (s == o.settings.end() || !s->second.value) continue;
        TableConstraintRow row;
        row.ActualType = d;
        row.ObjectName = o.name;
        fix->Rows.push_back(std::move(row));
        p.objects.push_back(std::move(o));
      }
      p.fix = fix;
      fixFields_[fix.get()] = field;
      d = fix;
    }
    for (const auto& at : c.at) {
      PendingLink link;
      link.names = at.names;
      link.loc = at.loc;
      // No dots: from the outermost type of the assignment; each dot one
      // SEQUENCE, SET or CHOICE further out from the innermost.
      int index = -1;
      if (at.level == 0) {
        for (std::size_t k = 0; k < structPath_.size() && index < 0; ++k)
          if (structPath_[k].composite) index = static_cast<int>(k);
      } else {
        int dots = at.level;
        for (int k = static_cast<int>(structPath_.size()) - 1; k >= 0; --k)
          if (structPath_[static_cast<std::size_t>(k)].composite && --dots == 0) {
            index = k;
            break;
          }
      }
      if (index < 0) return failed<TypePtr>(at.loc, "the @-path leads outside the types around the constraint");
      link.start = structPath_[static_cast<std::size_t>(index)].d;
      link.level = static_cast<std::int64_t>(structPath_.size()) - 1 - index;
      p.links.push_back(std::move(link));
    }
    tables_.push_back(std::move(p));
    return d;
  }

  // After linking: the links' component indices, the rows' selector values
  // and the fixed values, all in unaligned PER.
  bool finishTables() {
    for (PendingTable& p : tables_) {
      std::vector<TableLink> links;
      std::vector<std::pair<std::string, const AsnType*>> selectors;  // the field and the type of each link
      for (const PendingLink& l : p.links) {
        TableLink link;
        link.RelativeLevel = l.level;
        const AsnType* cur = l.start.get();
        const AsnType* found = nullptr;
        for (std::size_t k = 0; k < l.names.size(); ++k) {
          const AsnType* r = realType(cur);
          if (!r || (classOf(*r) != TypeClass::Sequence && classOf(*r) != TypeClass::Set))
            return fail(l.loc, sprintf("%s is not a component of a SEQUENCE or SET", l.names[k]));
          const auto& comp = static_cast<const CompositeType&>(*r);
          std::int64_t index = -1;
          for (std::size_t i = 0; i < comp.RootComponents.size(); ++i)
            if (comp.RootComponents[i].Name == l.names[k]) index = static_cast<std::int64_t>(i);
          if (index < 0) return fail(l.loc, sprintf("no root component %s for the @-path", l.names[k]));
          link.ComponentIndices.push_back(index);
          cur = found = comp.RootComponents[static_cast<std::size_t>(index)].Type.get();
        }
        const AsnType* r = realType(found);
        if (!r || classOf(*r) != TypeClass::TableConstraintFix || !fixFields_.count(r))
          return fail(l.loc, "the component of the @-path is not constrained by an object set");
        const auto& fix = static_cast<const TableConstraintFixType&>(*r);
        selectors.push_back({fixFields_.at(r), fix.ActualType.get()});
        links.push_back(std::move(link));
      }
      std::vector<TableConstraintRow>& rows = p.open ? p.open->Rows : p.fix->Rows;
      for (std::size_t i = 0; i < rows.size(); ++i) {
        Obj& o = p.objects[i];
        for (const auto& [field, type] : selectors) {
          if (!settlePath(o, p.cls, splitKey(field), p.loc)) return false;
          auto s = o.settings.find(field);
          if (s == o.settings.end() || !s->second.value) {
            rows[i].SelectorValues.push_back({});
            continue;
          }
          auto [octets, err] =
              encode(settingMod(o, s->second), *type, s->second.value, "the " + field + " of object " + o.name);
          if (err) {
            if (!err_) err_ = err;
            return false;
          }
          rows[i].SelectorValues.push_back(std::move(octets));
        }
        if (p.fix) {
          const Setting& fixed = o.settings.at(p.field);
          auto [octets, err] =
              encode(settingMod(o, fixed), *p.fix->ActualType, fixed.value, "the " + p.field + " of object " + o.name);
          if (err) {
            if (!err_) err_ = err;
            return false;
          }
          rows[i].FixedValue = std::move(octets);
        }
      }
      if (p.open) p.open->Links = std::move(links);
      else p.fix->Links = std::move(links);
    }
    return true;
  }

  // Set.&field (or Set.&a.&b): the values that the objects of an object set
  // give the field, where each was written; absent when t is no such path.
  using Written = std::pair<const ModInfo*, ValueP>;
  std::optional<std::vector<Written>> valuesFromObjects(const ModInfo* mod, const ast::Type& t) {
    if (t.kind != ast::Type::ClassField || t.fields.empty() || !std::isupper(static_cast<unsigned char>(t.name[0])))
      return std::nullopt;
    Found f = findQuietly(mod, t.module, t.name);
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

  // ---- constraints ----

  TypePtr constrain(const ModInfo* mod, TypePtr d, const std::vector<ConstraintP>& cs) {
    for (int hops = 0; d && hops < 64; ++hops) {
      if (auto shared = shared_.find(d.get()); shared != shared_.end()) {
        // A shared instance of a parameterized type: a copy of its own.
        const Found f = shared->second;
        std::vector<Enclosing> saved;
        saved.swap(structPath_);
        freshInstance_ = false;
        d = build(f.mod, *typeOf(f.a));
        structPath_.swap(saved);
        continue;
      }
      switch (classOf(*d)) {
        case TypeClass::Implicit:
        case TypeClass::Explicit: {
          auto& tagged = static_cast<TaggedType&>(*d);
          tagged.UnderlyingType = constrain(mod, tagged.UnderlyingType, cs);
          return tagged.UnderlyingType ? d : nullptr;
        }
        case TypeClass::Reference: d = expandTop(d); continue;
        default: break;
      }
      for (const ConstraintP& c : cs) {
        d = apply(mod, d, *c);
        if (!d) return nullptr;
      }
      updateDerivedFields(*d);
      return d;
    }
    return d;
  }

  TypePtr apply(const ModInfo* mod, TypePtr d, const ast::Constraint& c) {
    const TypeClass k = classOf(*d);
    if (c.kind == ast::Constraint::Containing) {
      if (!c.type) return d;
      if (k != TypeClass::OctetString && k != TypeClass::BitString && k != TypeClass::TypeConstraintOpen)
        return failed<TypePtr>(c.loc, "CONTAINING needs an OCTET STRING or BIT STRING");
      TypePtr contained = buildDetached(mod, *c.type);
      if (!contained) return nullptr;
      if (k == TypeClass::TypeConstraintOpen) {
        static_cast<TypeConstraintOpenType&>(*d).ContainedType = contained;
        return d;
      }
      return builders::containing(d, contained);
    }
    if (c.kind != ast::Constraint::Subtype || !c.root) return d;
    if (k == TypeClass::TypeConstraintOpen) {
      auto& open = static_cast<TypeConstraintOpenType&>(*d);
      open.ContainingType = apply(mod, open.ContainingType, c);
      return open.ContainingType ? d : nullptr;
    }
    const std::vector<NamedNumber>* named = nullptr;
    if (k == TypeClass::Integer) named = &static_cast<IntegerType&>(*d).NamedNumbers;
    std::optional<Effect> e = eval(mod, *c.root, k, named);
    if (!e) return nullptr;
    if (!keepRecord(mod, *d, c, named)) return nullptr;
    if (k == TypeClass::Real && !realForm(mod, static_cast<RealType&>(*d), *c.root)) return nullptr;
    if (k == TypeClass::Integer && e->value) {
      auto& it = static_cast<IntegerType&>(*d);
      Bounds now{it.Bmin, it.Bmax};
      Bounds b = meet(now, *e->value);
      it.Bmin = b.lo;
      it.Bmax = b.hi;
      it.Extensible = c.ext || e->valueExt;
    }
    if (isSized(k) && e->size) {
      std::optional<std::int64_t>* lmin = nullptr;
      std::optional<std::int64_t>* lmax = nullptr;
      bool* ext = nullptr;
      sizeFields(*d, lmin, lmax, ext);
      Bounds now;
      if (*lmin) now.lo = BigInt(static_cast<long>(**lmin));
      if (*lmax) now.hi = BigInt(static_cast<long>(**lmax));
      Bounds b = meet(now, *e->size);
      if (b.lo && *b.lo < 0) b.lo = BigInt(0);
      if ((b.lo && !b.lo->fits_slong_p()) || (b.hi && !b.hi->fits_slong_p()))
        return failed<TypePtr>(c.loc, "size bound out of range");
      *lmin = b.lo ? std::optional<std::int64_t>(b.lo->get_si()) : std::nullopt;
      *lmax = b.hi ? std::optional<std::int64_t>(b.hi->get_si()) : std::nullopt;
      *ext = c.ext || e->sizeExt;
    }
    if (isKnownMultiplier(k) && e->alpha && !c.ext) {
      auto& s = static_cast<KnownMultiplierStringType&>(*d);
      std::set<std::int32_t> alpha = *e->alpha;
      if (s.PermittedAlphabets && !s.PermittedAlphabets->empty()) {
        std::set<std::int32_t> both;
        for (std::int32_t ch : *s.PermittedAlphabets)
          if (alpha.count(ch)) both.insert(ch);
        alpha = std::move(both);
      }
      s.PermittedAlphabets = std::vector<std::int32_t>(alpha.begin(), alpha.end());
    }
    return d;
  }

  // ---- constraint records: the full constraint in the descriptor, as a
  // union of intersections, for hosts that validate values ----

  using Dnf = std::vector<Conjunction>;
  static constexpr std::size_t kMaxConjunctions = 64;

  // Every value passes: one conjunction without members.
  static Dnf anything() { return Dnf(1); }

  static Dnf product(const Dnf& a, const Dnf& b) {
    Dnf out;
    for (const Conjunction& x : a)
      for (const Conjunction& y : b) {
        if (out.size() >= kMaxConjunctions) return anything();
        Conjunction c;
        c.Extensible = x.Extensible || y.Extensible;
        c.Members = x.Members;
        c.Members.insert(c.Members.end(), y.Members.begin(), y.Members.end());
        out.push_back(std::move(c));
      }
    return out;
  }

  static void markExtensible(Dnf& d) {
    for (Conjunction& c : d) {
      c.Extensible = true;
      for (Leaf& l : c.Members) l.Extensible = true;
    }
  }

  static Dnf single(Leaf leaf) {
    Conjunction c;
    c.Members.push_back(std::move(leaf));
    return Dnf{std::move(c)};
  }

  // The record of an element set on a type of class k; `size` when the
  // elements are sizes (inside SIZE). Elements a record cannot express
  // let every value pass.
  std::optional<Dnf> record(const ModInfo* mod, const ast::Elements& e, TypeClass k,
                            const std::vector<NamedNumber>* named, bool size) {
    Nest nest(*this, e.loc);
    if (!nest.ok) return std::nullopt;
    switch (e.kind) {
      case ast::Elements::Union: {
        Dnf out;
        for (const ElementsP& x : e.list) {
          auto r = record(mod, *x, k, named, size);
          if (!r) return std::nullopt;
          for (const Conjunction& c : *r)
            if (c.Members.empty() && !c.Extensible) return anything();
          out.insert(out.end(), r->begin(), r->end());
          if (out.size() > kMaxConjunctions) return anything();
        }
        return out;
      }
      case ast::Elements::Intersection: {
        Dnf out = anything();
        for (const ElementsP& x : e.list) {
          auto r = record(mod, *x, k, named, size);
          if (!r) return std::nullopt;
          out = product(out, *r);
        }
        return out;
      }
      case ast::Elements::All: {
        // ALL EXCEPT x: every value but those of x, kept where x is one member.
        if (e.list.empty()) return anything();
        auto x = record(mod, *e.list[0], k, named, size);
        if (!x) return std::nullopt;
        if (x->size() != 1 || (*x)[0].Members.size() != 1 || (*x)[0].Extensible) return anything();
        Leaf ex;
        ex.Kind = 5;
        ex.Excluded = std::make_shared<Leaf>((*x)[0].Members[0]);
        return single(std::move(ex));
      }
      case ast::Elements::Except: {
        auto a = record(mod, *e.list[0], k, named, size);
        auto b = record(mod, *e.list[1], k, named, size);
        if (!a || !b) return std::nullopt;
        if (b->size() == 1 && (*b)[0].Members.size() == 1 && !(*b)[0].Extensible) {
          Leaf ex;
          ex.Kind = 5;
          ex.Excluded = std::make_shared<Leaf>((*b)[0].Members[0]);
          for (Conjunction& c : *a) c.Members.push_back(ex);
        }
        return a;
      }
      case ast::Elements::Single:
      case ast::Elements::Range: {
        if (k == TypeClass::Boolean && e.kind == ast::Elements::Single && e.value->kind == ast::Value::Bool) {
          Leaf l;
          l.Kind = 3;
          l.SingleValue = {static_cast<std::uint8_t>(e.value->flag ? 0x80 : 0x00)};
          return single(std::move(l));
        }
        if (k != TypeClass::Integer && !size) return anything();
        auto eff = eval(mod, e, TypeClass::Integer, named);
        if (!eff) return std::nullopt;
        if (!eff->value) return anything();
        Leaf l;
        l.Kind = size ? 1 : 0;
        l.Lower = eff->value->lo;
        l.Upper = eff->value->hi;
        return single(std::move(l));
      }
      case ast::Elements::Size: {
        const ast::Constraint& c = *e.constraint;
        if (c.kind != ast::Constraint::Subtype || !c.root) return anything();
        auto r = record(mod, *c.root, TypeClass::Integer, nullptr, true);
        if (r && c.ext) markExtensible(*r);
        return r;
      }
      case ast::Elements::From: {
        const ast::Constraint& c = *e.constraint;
        if (c.kind != ast::Constraint::Subtype || !c.root) return anything();
        auto alpha = alphabet(mod, *c.root);
        if (!err_.Ok()) return std::nullopt;
        if (!alpha) return anything();
        Leaf l;
        l.Kind = 2;
        l.Ranges.emplace();
        for (std::int32_t ch : *alpha) {
          if (!l.Ranges->empty() && l.Ranges->back().second + 1 == ch) l.Ranges->back().second = ch;
          else l.Ranges->push_back({ch, ch});
        }
        l.Extensible = c.ext;
        Dnf out = single(std::move(l));
        if (c.ext) out[0].Extensible = true;
        return out;
      }
      case ast::Elements::Contained: {
        if (auto values = valuesFromObjects(mod, *e.type)) {
          if (!err_.Ok()) return std::nullopt;
          if (k != TypeClass::Integer || size || values->empty()) return anything();
          Dnf out;
          for (const auto& [m, v] : *values) {
            auto n = intValue(m, v, named);
            if (!n) return std::nullopt;
            Leaf l;
            l.Lower = l.Upper = *n;
            for (Conjunction& c : single(std::move(l))) out.push_back(std::move(c));
            if (out.size() > kMaxConjunctions) return anything();
          }
          return out;
        }
        TypePtr t = containedType(mod, *e.type);
        if (!t) return std::nullopt;
        const auto* r = dynamic_cast<const ConstrainedType*>(realType(t.get()));
        if (!r || !r->Constraint || r->Constraint->isNone()) return anything();
        return r->Constraint->Conjunctions;
      }
      case ast::Elements::Nested: {
        const ast::Constraint& c = *e.constraint;
        if (c.kind != ast::Constraint::Subtype || !c.root) return anything();
        auto r = record(mod, *c.root, k, named, size);
        if (r && c.ext) markExtensible(*r);
        return r;
      }
      case ast::Elements::Inner: {
        // WITH COMPONENTS: one member per named component, all to hold.
        Conjunction all;
        for (const auto& ic : e.components) {
          Leaf l;
          l.Kind = 4;
          l.ComponentName = ic.name;
          l.Presence = ic.presence;
          if (ic.constraint && ic.constraint->kind == ast::Constraint::Subtype && ic.constraint->root) {
            auto inner = record(mod, *ic.constraint->root, TypeClass::Integer, nullptr, false);
            if (!inner) return std::nullopt;
            if (ic.constraint->ext) markExtensible(*inner);
            l.ComponentConstraint = std::make_shared<Constraint>();
            l.ComponentConstraint->Conjunctions = std::move(*inner);
          }
          all.Members.push_back(std::move(l));
        }
        return Dnf{std::move(all)};
      }
      default: return anything();
    }
  }

  // Adds a subtype constraint to the record the descriptor keeps (the
  // records of serial constraints all hold).
  bool keepRecord(const ModInfo* mod, AsnType& d, const ast::Constraint& c, const std::vector<NamedNumber>* named) {
    auto* t = dynamic_cast<ConstrainedType*>(&d);
    if (!t) return true;
    auto r = record(mod, *c.root, classOf(d), named, false);
    if (!r) return false;
    if (c.ext) markExtensible(*r);
    const bool trivial = r->size() == 1 && (*r)[0].Members.empty() && !(*r)[0].Extensible;
    if (trivial) return true;
    if (!t->Constraint) {
      t->Constraint = std::make_shared<Constraint>();
      t->Constraint->Conjunctions = std::move(*r);
    } else {
      // A copy: the record may be shared with the type this one was expanded from.
      auto both = std::make_shared<Constraint>();
      both->Conjunctions = product(t->Constraint->Conjunctions, *r);
      t->Constraint = std::move(both);
    }
    return true;
  }

  // A REAL whose components are constrained to a binary32 or binary64
  // range (mantissa, base 2, exponent) is written in that form under OER.
  bool realForm(const ModInfo* mod, RealType& t, const ast::Elements& e) {
    const ast::Elements* inner = nullptr;
    if (e.kind == ast::Elements::Inner) inner = &e;
    if (e.kind == ast::Elements::Intersection)
      for (const ElementsP& x : e.list)
        if (x->kind == ast::Elements::Inner) inner = x.get();
    if (!inner) return true;
    std::optional<Bounds> mantissa, base, exponent;
    for (const auto& ic : inner->components) {
      if (!ic.constraint || ic.constraint->kind != ast::Constraint::Subtype || !ic.constraint->root) continue;
      auto eff = eval(mod, *ic.constraint->root, TypeClass::Integer, nullptr);
      if (!eff) return false;
      if (ic.name == "mantissa") mantissa = eff->value;
      if (ic.name == "base") base = eff->value;
      if (ic.name == "exponent") exponent = eff->value;
    }
    const auto within = [](const std::optional<Bounds>& b, long lo, long hi) {
      return b && b->lo && b->hi && *b->lo >= lo && *b->hi <= hi;
    };
    if (!within(base, 2, 2)) return true;
    if (within(mantissa, -16777215, 16777215) && within(exponent, -125, 128)) t.OerEncoding = 1;
    else if (within(mantissa, -9007199254740991, 9007199254740991) && within(exponent, -1022, 1023))
      t.OerEncoding = 2;
    return true;
  }

  static void sizeFields(AsnType& d, std::optional<std::int64_t>*& lmin, std::optional<std::int64_t>*& lmax,
                         bool*& ext) {
    auto& t = static_cast<SizedType&>(d);
    lmin = &t.Lmin;
    lmax = &t.Lmax;
    ext = &t.Extensible;
  }

  // The effect of an element set on a type of class k.
  std::optional<Effect> eval(const ModInfo* mod, const ast::Elements& e, TypeClass k,
                             const std::vector<NamedNumber>* named) {
    Nest nest(*this, e.loc);
    if (!nest.ok) return std::nullopt;
    switch (e.kind) {
      case ast::Elements::Union:
      case ast::Elements::Intersection: {
        std::optional<Effect> r;
        for (const ElementsP& x : e.list) {
          auto next = eval(mod, *x, k, named);
          if (!next) return std::nullopt;
          r = !r ? *next : e.kind == ast::Elements::Union ? unite(*r, *next) : intersect(*r, *next);
        }
        return r ? r : Effect{};
      }
      case ast::Elements::Except: return eval(mod, *e.list[0], k, named);
      case ast::Elements::Single:
      case ast::Elements::Range: {
        if (k != TypeClass::Integer) return Effect{};
        Effect r;
        Bounds b;
        if (e.value->kind != ast::Value::Special) {
          auto v = intValue(mod, e.value, named);
          if (!v) return std::nullopt;
          b.lo = *v + (e.lowerOpen ? 1 : 0);
        } else if (e.value->text != "MIN") {
          fail(e.value->loc, "expected MIN or a number");
          return std::nullopt;
        }
        if (e.kind == ast::Elements::Single) {
          b.hi = b.lo;
        } else if (e.value2->kind != ast::Value::Special) {
          auto v = intValue(mod, e.value2, named);
          if (!v) return std::nullopt;
          b.hi = *v - (e.upperOpen ? 1 : 0);
        } else if (e.value2->text != "MAX") {
          fail(e.value2->loc, "expected MAX or a number");
          return std::nullopt;
        }
        r.value = b;
        return r;
      }
      case ast::Elements::Size: {
        const ast::Constraint& c = *e.constraint;
        if (c.kind != ast::Constraint::Subtype || !c.root) return Effect{};
        auto inner = eval(mod, *c.root, TypeClass::Integer, nullptr);
        if (!inner) return std::nullopt;
        Effect r;
        r.size = inner->value;
        r.sizeExt = c.ext || inner->valueExt;
        return r;
      }
      case ast::Elements::From: {
        const ast::Constraint& c = *e.constraint;
        if (c.kind != ast::Constraint::Subtype || !c.root) return Effect{};
        auto alpha = alphabet(mod, *c.root);
        if (!err_.Ok()) return std::nullopt;
        Effect r;
        if (!c.ext) r.alpha = std::move(alpha);
        return r;
      }
      case ast::Elements::Contained: {
        if (auto values = valuesFromObjects(mod, *e.type)) {
          if (!err_.Ok()) return std::nullopt;
          if (k != TypeClass::Integer || values->empty()) return Effect{};
          Bounds b;
          for (std::size_t i = 0; i < values->size(); ++i) {
            auto v = intValue((*values)[i].first, (*values)[i].second, named);
            if (!v) return std::nullopt;
            b = i == 0 ? Bounds{*v, *v} : hull(b, Bounds{*v, *v});
          }
          Effect out;
          out.value = b;
          return out;
        }
        TypePtr t = containedType(mod, *e.type);
        if (!t) return std::nullopt;
        const AsnType* r = realType(t.get());
        Effect out;
        if (!r) return out;
        const TypeClass rk = classOf(*r);
        if (rk == TypeClass::Integer) {
          const auto& it = static_cast<const IntegerType&>(*r);
          if (it.Bmin || it.Bmax) out.value = Bounds{it.Bmin, it.Bmax};
        } else if (isSized(rk)) {
          std::optional<std::int64_t>* lmin = nullptr;
          std::optional<std::int64_t>* lmax = nullptr;
          bool* ext = nullptr;
          sizeFields(const_cast<AsnType&>(*r), lmin, lmax, ext);
          if (*lmin || *lmax) {
            Bounds b;
            if (*lmin) b.lo = BigInt(static_cast<long>(**lmin));
            if (*lmax) b.hi = BigInt(static_cast<long>(**lmax));
            out.size = b;
          }
          if (isKnownMultiplier(rk)) {
            const auto& s = static_cast<const KnownMultiplierStringType&>(*r);
            if (s.PermittedAlphabets && !s.PermittedAlphabets->empty() && !defaultAlphabet(s))
              out.alpha = std::set<std::int32_t>(s.PermittedAlphabets->begin(), s.PermittedAlphabets->end());
          }
        }
        return out;
      }
      case ast::Elements::Nested: {
        const ast::Constraint& c = *e.constraint;
        if (c.kind != ast::Constraint::Subtype || !c.root) return Effect{};
        auto r = eval(mod, *c.root, k, named);
        if (r && c.ext) {
          r->valueExt = true;
          if (r->size) r->sizeExt = true;
          r->alpha.reset();
        }
        return r;
      }
      default: return Effect{};
    }
  }

  // Whether a string type's alphabet is the one its class has anyway.
  static bool defaultAlphabet(const KnownMultiplierStringType& s) {
    auto fresh = createAsnTypeById(static_cast<std::uint8_t>(classOf(s)));
    updateDerivedFields(*fresh);
    const auto& f = static_cast<const KnownMultiplierStringType&>(*fresh);
    return f.PermittedAlphabets == s.PermittedAlphabets;
  }

  // The characters an element set of FROM permits; absent when it does not
  // restrict them.
  std::optional<std::set<std::int32_t>> alphabet(const ModInfo* mod, const ast::Elements& e) {
    Nest nest(*this, e.loc);
    if (!nest.ok) return std::nullopt;
    switch (e.kind) {
      case ast::Elements::Union:
      case ast::Elements::Intersection: {
        std::optional<std::set<std::int32_t>> r;
        bool first = true;
        for (const ElementsP& x : e.list) {
          auto next = alphabet(mod, *x);
          if (!err_.Ok()) return std::nullopt;
          if (first) {
            r = std::move(next);
            first = false;
          } else if (e.kind == ast::Elements::Union) {
            if (!r || !next) r.reset();
            else r->insert(next->begin(), next->end());
            if (r && r->size() > static_cast<std::size_t>(kMaxAlphabet)) r.reset();
          } else if (next) {
            if (!r) {
              r = std::move(next);
            } else {
              std::set<std::int32_t> both;
              for (std::int32_t ch : *r)
                if (next->count(ch)) both.insert(ch);
              r = std::move(both);
            }
          }
        }
        return r;
      }
      case ast::Elements::Except: {
        auto r = alphabet(mod, *e.list[0]);
        auto x = alphabet(mod, *e.list[1]);
        if (r && x)
          for (std::int32_t ch : *x) r->erase(ch);
        return r;
      }
      case ast::Elements::Single: {
        auto s = stringValue(mod, e.value);
        if (!s) return std::nullopt;
        return std::set<std::int32_t>(s->begin(), s->end());
      }
      case ast::Elements::Range: {
        auto lo = stringValue(mod, e.value);
        auto hi = stringValue(mod, e.value2);
        if (!lo || !hi) return std::nullopt;
        if (lo->size() != 1 || hi->size() != 1) {
          fail(e.loc, "a range of characters needs single characters");
          return std::nullopt;
        }
        std::set<std::int32_t> r;
        const std::int32_t a = (*lo)[0] + (e.lowerOpen ? 1 : 0), b = (*hi)[0] - (e.upperOpen ? 1 : 0);
        // An alphabet this large leaves the characters as they are under PER
        // in practice; it is kept as no restriction rather than spelt out.
        if (b - a >= kMaxAlphabet) return std::nullopt;
        for (std::int32_t ch = a; ch <= b; ++ch) r.insert(ch);
        return r;
      }
      case ast::Elements::Nested: {
        const ast::Constraint& c = *e.constraint;
        if (c.kind != ast::Constraint::Subtype || !c.root || c.ext) return std::nullopt;
        return alphabet(mod, *c.root);
      }
      case ast::Elements::Contained: {
        auto eff = eval(mod, e, TypeClass::IA5String, nullptr);
        if (!eff) return std::nullopt;
        return eff->alpha;
      }
      default: return std::nullopt;
    }
  }

  // The code points of a character string value (a literal or a reference to one).
  std::optional<std::vector<std::int32_t>> stringValue(const ModInfo* mod, ValueP v, int depth = 0) {
    if (depth > 64) {
      fail(v->loc, "character string values refer to themselves");
      return std::nullopt;
    }
    for (int hops = 0; hops < 64; ++hops) {
      if (v->kind == ast::Value::CString) {
        auto [cps, err] = utf8CodePoints(v->text);
        if (err) {
          fail(v->loc, "a character string that is not UTF-8");
          return std::nullopt;
        }
        return cps;
      }
      if (v->kind == ast::Value::Braces) return characterList(mod, *v, depth);
      if (v->kind == ast::Value::FieldRef) {
        if (!fieldValue(mod, v)) return std::nullopt;
        continue;
      }
      if (v->kind != ast::Value::Ref) break;
      Found f = valueRef(mod, *v);
      if (!f.a) return std::nullopt;
      if (f.a->kind != Assignment::ValueA) break;
      mod = f.mod;
      v = f.a->value;
    }
    fail(v->loc, "expected a character string");
    return std::nullopt;
  }

  // { group, plane, row, cell } or { column, row }: one character by its place.
  static std::optional<std::int32_t> characterAt(const ast::Value& v) {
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
  std::optional<std::vector<std::int32_t>> characterList(const ModInfo* mod, const ast::Value& v, int depth) {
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

  // ---- entries ----

  bool buildTypes() {
    for (const auto& [id, f] : byId_) {
      TypePtr d = build(f.mod, *typeOf(f.a));
      if (!d) return false;
      entries_.add(id, entryNames_.at(id), std::move(d));
      out_.listing.push_back({id, false, entryNames_.at(id), f.mod->m->name, 0});
    }
    return true;
  }

  // Value assignments: the type entry of each value's type (an entry of its
  // own when the type is written in place).
  bool buildValueTypes() {
    std::map<std::string, std::int64_t> plain;
    for (const std::string& name : modOrder_) {
      const ModInfo& info = mods_.at(name);
      for (const Assignment& a : info.m->assignments) {
        if (a.kind != Assignment::ValueA || !a.params.empty()) continue;
        std::int64_t tid = 0;
        const ast::Type& t = *a.type;
        if (t.kind == ast::Type::Ref && t.constraints.empty() && t.params.empty()) {
          Found f = lookup(&info, t.module, t.name, t.loc);
          if (!f.a) return false;
          auto id = typeIds_.find(f.a);
          if (id == typeIds_.end()) continue;  // a value of a class field or the like: not kept
          tid = id->second;
        } else {
          const bool isPlain = t.kind == ast::Type::Builtin && t.constraints.empty() && t.named.empty();
          const std::string key = isPlain ? keywordOf(t.cls) : "";
          auto known = isPlain ? plain.find(key) : plain.end();
          if (known != plain.end()) {
            tid = known->second;
          } else {
            TypePtr d = build(&info, t);
            if (!d) return false;
            // A value of an open type (a class's type field) keeps no entry.
            if (classOf(*d) == TypeClass::TableConstraintOpen) continue;
            tid = nextTypeId_++;
            std::string entryName = uniqueName(isPlain ? key : a.name + ".type", name);
            entryNames_[tid] = entryName;
            entries_.add(tid, entryName, std::move(d));
            out_.listing.push_back({tid, false, entryName, "", 0});
            if (isPlain) plain[key] = tid;
          }
        }
        values_.push_back({nextValueId_++, tid, &info, &a});
      }
    }
    // Value sets that list their values: a value-set entry of the set's own type.
    for (const std::string& name : modOrder_) {
      const ModInfo& info = mods_.at(name);
      for (const Assignment& a : info.m->assignments) {
        if (a.kind != Assignment::ValueSetA || !a.params.empty() || !a.set) continue;
        if (!enumerable(&info, *a.set, 0)) continue;
        values_.push_back({nextValueId_++, typeIds_.at(&a), &info, &a});
      }
    }
    return true;
  }

  // The tags a type may start with: its own, or every tag of an untagged
  // CHOICE's alternatives. An open type has none that can be known.
  static void tagsOf(const AsnType* t, std::vector<std::uint64_t>& out, int depth = 0) {
    if (!t || depth > kMaxDepth) return;
    switch (classOf(*t)) {
      case TypeClass::Implicit:
      case TypeClass::Explicit: out.push_back(tagKey(static_cast<const TaggedType&>(*t).TheTag)); return;
      case TypeClass::Reference: return tagsOf(static_cast<const ReferencedType&>(*t).UnderlyingType, out, depth + 1);
      case TypeClass::Choice: {
        const auto& c = static_cast<const ChoiceType&>(*t);
        for (const auto* list : {&c.RootAlternatives, &c.ExtensionAlternatives})
          for (const Alternative& a : *list) tagsOf(a.Type.get(), out, depth + 1);
        return;
      }
      case TypeClass::TableConstraintOpen: return;
      case TypeClass::TableConstraintFix:
        return tagsOf(static_cast<const TableConstraintFixType&>(*t).ActualType.get(), out, depth + 1);
      case TypeClass::TypeConstraintOpen:
        return tagsOf(static_cast<const TypeConstraintOpenType&>(*t).ContainingType.get(), out, depth + 1);
      default: out.push_back(tagKey(t->Tag(Value()))); return;
    }
  }

  // The parts every value of a type holds: the type under a tag or a
  // reference, the mandatory (and DEFAULT) root components of a SEQUENCE or
  // SET, the type of a table-constrained field.
  static void heldParts(const AsnType& t, std::vector<const AsnType*>& out) {
    switch (classOf(t)) {
      case TypeClass::Implicit:
      case TypeClass::Explicit: out.push_back(static_cast<const TaggedType&>(t).UnderlyingType.get()); return;
      case TypeClass::Reference: out.push_back(static_cast<const ReferencedType&>(t).UnderlyingType); return;
      case TypeClass::Sequence:
      case TypeClass::Set:
        for (const ComponentBase& c : static_cast<const CompositeType&>(t).RootComponents)
          if (!c.Optional) out.push_back(c.Type.get());
        return;
      case TypeClass::TableConstraintFix:
        out.push_back(static_cast<const TableConstraintFixType&>(t).ActualType.get());
        return;
      default: return;
    }
  }

  // A type that holds itself in every value has no value of finite size,
  // and none could be made: an error at its assignment. A depth-first walk
  // over the parts every value holds, with a stack of its own.
  bool checkFinite() {
    std::map<const AsnType*, int> state;  // 1 on the walk's path, 2 done
    for (const TypeEntry& e : out_.types) {
      struct Frame {
        const AsnType* t;
        std::vector<const AsnType*> parts;
        std::size_t next = 0;
      };
      std::vector<Frame> stack;
      auto enter = [&](const AsnType* t) {
        if (!t || state[t]) return;
        state[t] = 1;
        Frame f{t, {}, 0};
        heldParts(*t, f.parts);
        stack.push_back(std::move(f));
      };
      enter(e.Type.get());
      while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next == top.parts.size()) {
          state[top.t] = 2;
          stack.pop_back();
          continue;
        }
        const AsnType* part = top.parts[top.next++];
        if (part && state[part] == 1) {
          auto found = byId_.find(e.Id);
          const Found f = found != byId_.end() ? found->second : instanceEntries_.count(e.Id) ? instanceEntries_.at(e.Id) : Found{};
          return fail(f.a ? f.a->loc : Loc{},
                      sprintf("%s holds itself in every value (through components that are neither OPTIONAL nor in a "
                              "CHOICE): it has no value",
                              e.Name));
        }
        enter(part);
      }
    }
    return true;
  }

  // The alternatives of a CHOICE and the components of a SET need distinct
  // tags, and so do the components of each run of OPTIONAL or DEFAULT
  // components of a SEQUENCE together with the mandatory one after it: a
  // decoder of tag-based encodings could not tell them apart otherwise.
  bool checkTags() {
    for (const TagCheck& check : tagChecks_) {
      std::vector<std::pair<const std::string*, const AsnType*>> members;  // in textual order
      const TypeClass k = classOf(*check.d);
      if (k == TypeClass::Choice) {
        const auto& c = static_cast<const ChoiceType&>(*check.d);
        for (const auto* list : {&c.RootAlternatives, &c.ExtensionAlternatives})
          for (const Alternative& a : *list) members.push_back({&a.Name, a.Type.get()});
      } else if (k == TypeClass::Sequence) {
        const auto& c = static_cast<const CompositeType&>(*check.d);
        for (const std::string& name : check.order) {
          const AsnType* type = nullptr;
          for (const ComponentBase& m : c.RootComponents)
            if (m.Name == name) type = m.Type.get();
          for (const auto& a : c.extensionComponents)
            if (a->Name == name) type = a->Type.get();
          members.push_back({&name, type});
        }
      } else {
        const auto& c = static_cast<const CompositeType&>(*check.d);
        for (const ComponentBase& m : c.RootComponents) members.push_back({&m.Name, m.Type.get()});
        if (k == TypeClass::Set)
          for (const auto& a : c.ExtensionAdditions) {
            if (a->isGroup()) {
              for (const auto& m : static_cast<const ExtensionAdditionGroup&>(*a).ExtensionAdditionTypes)
                members.push_back({&m->Name, m->Type.get()});
            } else {
              const auto& m = static_cast<const ExtensionAdditionType&>(*a);
              members.push_back({&m.Name, m.Type.get()});
            }
          }
      }
      std::vector<std::vector<std::uint64_t>> tags(members.size());
      for (std::size_t i = 0; i < members.size(); ++i) tagsOf(members[i].second, tags[i]);
      const TagCheck::Member unknown;
      auto member = [&](std::size_t i) -> const TagCheck::Member& {
        auto it = check.members.find(*members[i].first);
        return it != check.members.end() ? it->second : unknown;
      };
      for (std::size_t j = 0; j < members.size(); ++j) {
        const TagCheck::Member& mj = member(j);
        for (std::size_t i = 0; i < j; ++i) {
          if (k == TypeClass::Sequence) {
            // i and j are in one run when everything from i up to j-1 may
            // be absent while j is present: OPTIONAL or DEFAULT, or an
            // extension addition ahead of a root component (an encoder of
            // an earlier version leaves every addition out; one of the
            // same or a later version writes each mandatory addition).
            bool run = true;
            for (std::size_t x = i; x < j && run; ++x)
              run = member(x).optional || (member(x).addition && !mj.addition);
            if (!run) continue;
          }
          for (std::uint64_t a : tags[i])
            if (std::find(tags[j].begin(), tags[j].end(), a) != tags[j].end())
              return fail(mj.loc, sprintf("%s has the same tag as %s", *members[j].first, *members[i].first));
        }
        // Two alternatives of one untagged CHOICE with the same tag.
        std::vector<std::uint64_t> own = tags[j];
        std::sort(own.begin(), own.end());
        if (std::adjacent_find(own.begin(), own.end()) != own.end())
          return fail(mj.loc, sprintf("%s holds two alternatives with the same tag", *members[j].first));
      }
    }
    return true;
  }

  void sortCanonically() {
    const auto byTag = [](const auto& a, const auto& b) { return sortKey(a.Type.get()) < sortKey(b.Type.get()); };
    for (auto& s : sets_) {
      std::stable_sort(s->RootComponents.begin(), s->RootComponents.end(), byTag);
      updateDerivedFields(*s);
    }
    for (auto& c : choices_) {
      std::stable_sort(c->RootAlternatives.begin(), c->RootAlternatives.end(), byTag);
      std::stable_sort(c->ExtensionAlternatives.begin(), c->ExtensionAlternatives.end(), byTag);
      updateDerivedFields(*c);
    }
  }

  // The unaligned-PER encoding of a value; `what` names it in a failure of
  // the encoder (a value outside its type's constraints, for example).
  Result<OctetString> encode(const ModInfo* mod, const AsnType& type, const ValueP& v, const std::string& what) {
    auto [dyn, err] = newValueOf(type);
    if (err) return {{}, errorf("%s: %s: %w", locText(v->loc), what, err)};
    if (!fill(mod, dyn.value, &type, v)) return {{}, err_};
    auto [buffer, berr] = AllocateBuffer(0, UPER);
    if (berr) return {{}, berr};
    if (Error e = EncodeValue(*buffer, dyn.value, type))
      return {{}, errorf("%s: %s: %w", locText(v->loc), what, e)};
    auto octets = buffer->Array();
    return {OctetString(octets.begin(), octets.end()), {}};
  }

  bool encodeDefaults() {
    for (const PendingDefault& p : defaults_) {
      ComponentBase* c = p.addition.get();
      if (!c)
        for (Component& rc : p.owner->RootComponents)
          if (rc.Name == p.name) c = &rc;
      if (!c) return fail(p.value->loc, sprintf("component %s lost", p.name));
      auto [octets, err] = encode(p.mod, *c->Type, p.value, "the DEFAULT of " + p.name);
      if (err) {
        if (!err_) err_ = err;
        return false;
      }
      c->Defval = std::move(octets);
      // The presence bitmaps count the components with a default.
      if (p.group) p.group->updateDerived();
      updateDerivedFields(*p.owner);
    }
    return true;
  }

  // Whether the values of a set can be listed: single values, ranges with
  // both bounds given, other value sets, and unions, intersections and
  // EXCEPT of these. Sets of sizes, alphabets or types have no value-set entry.
  bool enumerable(const ModInfo* mod, const ast::Elements& e, int depth) {
    if (depth > kMaxDepth) return false;
    switch (e.kind) {
      case ast::Elements::Single: return true;
      case ast::Elements::Range:
        return e.value->kind != ast::Value::Special && e.value2->kind != ast::Value::Special;
      case ast::Elements::Union:
      case ast::Elements::Except:
        for (const ElementsP& x : e.list)
          if (!enumerable(mod, *x, depth + 1)) return false;
        return !e.list.empty();
      case ast::Elements::Intersection: {
        // ALL EXCEPT x takes values away from the others'.
        bool some = false;
        for (const ElementsP& x : e.list) {
          if (x->kind == ast::Elements::All) {
            if (!x->list.empty() && !enumerable(mod, *x->list[0], depth + 1)) return false;
            continue;
          }
          if (!enumerable(mod, *x, depth + 1)) return false;
          some = true;
        }
        return some;
      }
      case ast::Elements::Nested:
        return e.constraint && e.constraint->kind == ast::Constraint::Subtype && e.constraint->root &&
               enumerable(mod, *e.constraint->root, depth + 1);
      case ast::Elements::Contained: {
        const ast::Type& t = *e.type;
        if (t.kind == ast::Type::ClassField && !t.fields.empty() && std::isupper(static_cast<unsigned char>(t.name[0]))) {
          Found f = findQuietly(mod, t.module, t.name);
          return f.a && f.a->kind == Assignment::ObjectA;
        }
        if (t.kind != ast::Type::Ref || !t.params.empty() || !t.constraints.empty()) return false;
        Found f = findQuietly(mod, t.module, t.name);
        if (!f.a || f.a->kind != Assignment::ValueSetA || !f.a->set) return false;
        // Each set is looked at once (false while it is: a set that
        // contains itself lists nothing).
        auto known = enumerable_.find(f.a);
        if (known != enumerable_.end()) return known->second;
        enumerable_[f.a] = false;
        return enumerable_[f.a] = enumerable(f.mod, *f.a->set, depth + 1);
      }
      default: return false;
    }
  }

  // A lookup that reports nothing when the name is not found.
  Found findQuietly(const ModInfo* mod, const std::string& module, const std::string& name) {
    Error saved = err_;
    Found f = lookup(mod, module, name, Loc{});
    err_ = saved;
    return f;
  }

  struct Member {
    const ModInfo* mod;
    ValueP value;
    OctetString key;  // its encoding, which tells equal values apart
  };
  struct Members {
    std::vector<Member> list;
    std::set<OctetString> keys;
  };

  // The most values a value set may list (ranges spelt out value by value),
  // and the most values that listing every value set of the modules may
  // encode (sets that name other sets many times over stay cheap).
  static constexpr std::size_t kMaxSetValues = 4096;
  static constexpr std::size_t kMaxSetWork = 1 << 16;
  std::size_t setWork_ = 0;
  std::map<const Assignment*, bool> enumerable_;
  std::map<const Assignment*, TypePtr> contained_;  // contained subtypes built once

  // The values of an enumerable set, each once, in the order written. A
  // value outside the set's type is an error where the set lists it (strict)
  // and simply not a member where it only takes values away (the right of
  // EXCEPT, an intersection).
  bool setMembers(const ModInfo* mod, const ast::Elements& e, const AsnType& type, Members& out, bool strict,
                  int depth) {
    Nest nest(*this, e.loc);
    if (!nest.ok) return false;
    auto add = [&](const ModInfo* m, const ValueP& v) {
      if (++setWork_ > kMaxSetWork) return fail(e.loc, "the value sets are too large to list");
      const Error saved = err_;
      auto [key, err] = encode(m, type, v, "a value of the set");
      if (err) {
        if (!strict) {
          err_ = saved;
          return true;
        }
        if (!err_) err_ = err;
        return false;
      }
      if (!out.keys.insert(key).second) return true;
      if (out.list.size() >= kMaxSetValues)
        return fail(e.loc, sprintf("a value set lists at most %d values", kMaxSetValues));
      out.list.push_back({m, v, std::move(key)});
      return true;
    };
    switch (e.kind) {
      case ast::Elements::Single: return add(mod, e.value);
      case ast::Elements::Range: {
        auto lo = intValue(mod, e.value, nullptr);
        auto hi = intValue(mod, e.value2, nullptr);
        if (!lo || !hi) return false;
        if (e.lowerOpen) *lo += 1;
        if (e.upperOpen) *hi -= 1;
        if (*hi >= *lo && BigInt(*hi - *lo) >= static_cast<long>(kMaxSetValues))
          return fail(e.loc, sprintf("a value set lists at most %d values", kMaxSetValues));
        for (BigInt n = *lo; n <= *hi; n += 1) {
          auto v = std::make_shared<ast::Value>();
          v->kind = ast::Value::Number;
          v->loc = e.loc;
          v->negative = n < 0;
          v->text = BigInt(abs(n)).get_str();
          if (!add(mod, v)) return false;
        }
        return true;
      }
      case ast::Elements::Union:
        for (const ElementsP& x : e.list)
          if (!setMembers(mod, *x, type, out, strict, depth + 1)) return false;
        return true;
      case ast::Elements::Intersection:
      case ast::Elements::Except: {
        // The first set that lists values; ALL EXCEPT x in an intersection
        // takes x's values away.
        std::size_t base = 0;
        while (base + 1 < e.list.size() && e.list[base]->kind == ast::Elements::All) ++base;
        Members first;
        if (!setMembers(mod, *e.list[base], type, first, strict && e.kind == ast::Elements::Except, depth + 1))
          return false;
        for (std::size_t i = 0; i < e.list.size(); ++i) {
          if (i == base) continue;
          const ast::Elements& x = *e.list[i];
          const bool all = x.kind == ast::Elements::All;
          if (all && x.list.empty()) continue;
          Members other;
          if (!setMembers(mod, all ? *x.list[0] : x, type, other, false, depth + 1)) return false;
          const bool keep = e.kind == ast::Elements::Intersection && !all;
          std::erase_if(first.list, [&](const Member& m) { return (other.keys.count(m.key) != 0) != keep; });
        }
        for (Member& m : first.list)
          if (!add(m.mod, m.value)) return false;
        return true;
      }
      case ast::Elements::Nested: return setMembers(mod, *e.constraint->root, type, out, strict, depth + 1);
      case ast::Elements::Contained: {
        if (++setWork_ > kMaxSetWork) return fail(e.loc, "the value sets are too large to list");
        if (auto values = valuesFromObjects(mod, *e.type)) {
          if (!err_.Ok()) return false;
          for (const auto& [m, v] : *values)
            if (!add(m, v)) return false;
          return true;
        }
        Found f = lookup(mod, e.type->module, e.type->name, e.type->loc);
        if (!f.a || !f.a->set) return fail(e.loc, "expected a value set");
        return setMembers(f.mod, *f.a->set, type, out, strict, depth + 1);
      }
      default: return fail(e.loc, "a value set lists values, ranges and other value sets");
    }
  }

  // A value set in unaligned PER: a SEQUENCE OF its type holding its values.
  Result<OctetString> encodeSet(const PendingValue& p, const TypePtr& type) {
    Members members;
    if (!setMembers(p.mod, *p.a->set, *type, members, true, 0)) return {{}, err_};
    auto list = make<SequenceOfType>();
    list->ComponentType = type;
    updateDerivedFields(*list);
    auto [dyn, err] = newValueOf(*list);
    if (err) return {{}, errorf("%s: the value set %s: %w", locText(p.a->loc), p.a->name, err)};
    dyn.value.SetNonNil();
    for (const Member& m : members.list)
      if (!fill(m.mod, dyn.value.AppendNew(), type.get(), m.value)) return {{}, err_};
    auto [buffer, berr] = AllocateBuffer(0, UPER);
    if (berr) return {{}, berr};
    if (Error e = EncodeValue(*buffer, dyn.value, *list))
      return {{}, errorf("%s: the value set %s: %w", locText(p.a->loc), p.a->name, e)};
    auto octets = buffer->Array();
    return {OctetString(octets.begin(), octets.end()), {}};
  }

  bool encodeValues() {
    std::map<std::int64_t, TypePtr> types;
    for (const TypeEntry& e : out_.types) types[e.Id] = e.Type;
    for (const PendingValue& p : values_) {
      auto [octets, err] = p.a->value ? encode(p.mod, *types.at(p.tid), p.a->value, "the value " + p.a->name)
                                      : encodeSet(p, types.at(p.tid));
      if (err) {
        if (!err_) err_ = err;
        return false;
      }
      out_.values.push_back({p.tid, p.vid, std::move(octets)});
      out_.listing.push_back({p.vid, true, p.a->name, p.mod->m->name, p.tid});
    }
    return true;
  }

  // ---- values ----

  bool fill(const ModInfo* mod, Value& target, const AsnType* type, ValueP v) {
    Nest nest(*this, v->loc);
    if (!nest.ok) return false;
    Value* x = &target;
    while (x->kind() == Kind::Pointer && x->named() == Named::None) x = &x->New();
    const AsnType* r = realType(type);
    if (!r) return fail(v->loc, "a value of an unresolved type");
    const TypeClass k = classOf(*r);
    // A field of an object: the value it is set to, read where it was written.
    if (v->kind == ast::Value::FieldRef) {
      if (!fieldValue(mod, v)) return false;
      return fill(mod, target, type, v);
    }
    // Identifiers that the type itself gives meaning to.
    if (v->kind == ast::Value::Ref && v->module.empty()) {
      if (k == TypeClass::Integer)
        for (const NamedNumber& n : static_cast<const IntegerType&>(*r).NamedNumbers)
          if (n.Name == v->text) return x->SetBig(BigInt(static_cast<long>(n.Number))), true;
      if (k == TypeClass::Enumerated) {
        const auto& e = static_cast<const EnumeratedType&>(*r);
        std::int32_t ordinal = 0;
        for (const auto* list : {&e.RootEnumeration, &e.ExtensionEnumeration})
          for (const NamedNumber& n : *list) {
            if (n.Name == v->text) return x->SetEnum(n.Number, ordinal), true;
            ++ordinal;
          }
        Found f = findQuietly(mod, "", v->text);
        if (!f.a || f.a->kind != Assignment::ValueA)
          return fail(v->loc, sprintf("%s is not an enumerator of the type", v->text));
      }
    }
    // A value reference: the value it names, read where it was written
    // (an enumerator or named number there too).
    if (v->kind == ast::Value::Ref) {
      Found f = valueRef(mod, *v);
      if (!f.a) return false;
      if (f.a->kind != Assignment::ValueA || !f.a->value) return fail(v->loc, sprintf("%s is not a value", v->text));
      return fill(f.mod, target, type, f.a->value);
    }
    switch (k) {
      case TypeClass::Boolean:
        if (v->kind != ast::Value::Bool) return fail(v->loc, "expected TRUE or FALSE");
        x->SetBool(v->flag);
        return true;
      case TypeClass::Null:
        if (v->kind != ast::Value::Null) return fail(v->loc, "expected NULL");
        return true;
      case TypeClass::Integer: {
        auto n = intValue(mod, v, &static_cast<const IntegerType&>(*r).NamedNumbers);
        if (!n) return false;
        x->SetBig(*n);
        return true;
      }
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
        if (x->named() != Named::Time) return fail(v->loc, "a time value in a place that holds no time");
        x->AsTime() = t;
        return true;
      }
      case TypeClass::Sequence:
      case TypeClass::Set: return fillComposite(mod, *x, static_cast<const CompositeType&>(*r), v);
      case TypeClass::Choice: {
        if (v->kind != ast::Value::Choice) return fail(v->loc, "expected a CHOICE value (name: value)");
        const auto& c = static_cast<const ChoiceType&>(*r);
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
        x->SetNonNil();
        for (const auto& item : v->items) {
          if (item.size() != 1) return fail(item[0]->loc, "expected one value per list element");
          if (!fill(mod, x->AppendNew(), l.ComponentType.get(), item[0])) return false;
        }
        return true;
      }
      case TypeClass::TableConstraintOpen: return fillOpen(mod, *x, static_cast<const TableConstraintOpenType&>(*r), v);
      case TypeClass::TableConstraintFix:
        return fill(mod, *x, static_cast<const TableConstraintFixType&>(*r).ActualType.get(), v);
      case TypeClass::TypeConstraintOpen: {
        const auto& c = static_cast<const TypeConstraintOpenType&>(*r);
        if (v->kind == ast::Value::Containing) {
          if (!c.ContainedType) return fail(v->loc, "CONTAINING a value where the type names no contained type");
          return fill(mod, *x, c.ContainedType.get(), v->inner);
        }
        // The octets themselves, or the contained value written directly.
        if (v->kind == ast::Value::HString || (v->kind == ast::Value::BString && c.ContainedType == nullptr)) {
          if (x->named() != Named::OctetString) return fail(v->loc, "expected a value of the contained type");
          auto b = octets(v);
          if (!b) return false;
          x->SetBytes(std::move(*b));
          return true;
        }
        if (!c.ContainedType) return fail(v->loc, "expected a hexadecimal or binary string");
        return fill(mod, *x, c.ContainedType.get(), v);
      }
      default: {
        if (v->kind == ast::Value::CString) {
          x->SetString(v->text);
          return true;
        }
        if (v->kind != ast::Value::Braces) return fail(v->loc, "expected a character string");
        auto chars = characterList(mod, *v, 0);
        if (!chars) return false;
        std::string text;
        for (std::int32_t ch : *chars) {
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
  bool sameType(const ModInfo* ma, const ast::Type& a, const ModInfo* mb, const ast::Type& b, int depth = 0) {
    if (depth < 64 && b.kind == ast::Type::Ref && a.kind != ast::Type::Ref && b.constraints.empty()) {
      // A reference names the same type as what it refers to.
      Found fb = lookup(mb, b.module, b.name, b.loc);
      if (fb.a && fb.a->kind == Assignment::TypeA && fb.a->params.empty())
        return sameType(ma, a, fb.mod, *fb.a->type, depth + 1);
    }
    if (a.kind != b.kind || !a.constraints.empty() || !b.constraints.empty()) return false;
    if (a.kind == ast::Type::Builtin) return a.cls == b.cls && a.named.empty() && b.named.empty();
    if (a.kind != ast::Type::Ref) return false;
    Found fa = lookup(ma, a.module, a.name, a.loc);
    Found fb = lookup(mb, b.module, b.name, b.loc);
    return fa.a && fa.a == fb.a;
  }

  // Type : value, for an open type whose rows list that type.
  bool fillOpen(const ModInfo* mod, Value& x, const TableConstraintOpenType& t, const ValueP& v) {
    if (v->kind != ast::Value::Open) return fail(v->loc, "expected a value of an open type (Type : value)");
    for (const PendingTable& p : tables_) {
      if (p.open.get() != &t) continue;
      for (std::size_t i = 0; i < p.objects.size(); ++i) {
        auto s = p.objects[i].settings.find(p.field);
        if (s == p.objects[i].settings.end() || !s->second.type) continue;
        if (sameType(settingMod(p.objects[i], s->second), *s->second.type, mod, *v->openType))
          return fill(mod, x.Field(i), t.Rows[i].ActualType.get(), v->inner);
      }
    }
    return fail(v->loc, "no object of the open type's object set has the type of this value");
  }

  // The row of an open type chosen by components of the same record: the
  // selector values of its links (all at level 0) computed from the record
  // as filled so far. Absent when the links lead elsewhere or nothing matches.
  std::optional<std::size_t> rowBySelectors(const Value& record, const CompositeType& c,
                                            const TableConstraintOpenType& open) {
    if (open.Links.empty()) return std::nullopt;
    std::vector<OctetString> selectors;
    for (const TableLink& l : open.Links) {
      if (l.RelativeLevel != 0 || l.ComponentIndices.empty()) return std::nullopt;
      const Value* value = &record;
      const AsnType* type = &c;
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
      auto [octets, err] = encodeSelectorValue(value, type, codings());
      if (err) return std::nullopt;
      selectors.push_back(std::move(octets));
    }
    for (std::size_t i = 0; i < open.Rows.size(); ++i)
      if (matchSelectorValues(open.Rows[i].SelectorValues, selectors)) return i;
    return std::nullopt;
  }

  bool fillComposite(const ModInfo* mod, Value& x, const CompositeType& c, const ValueP& v) {
    if (v->kind != ast::Value::Braces) return fail(v->loc, "expected a value in braces");
    // Values of open types are filled last, in the row their record's
    // selector components choose.
    struct Deferred {
      Value* field;
      const TableConstraintOpenType* open;
      ValueP value;
    };
    std::vector<Deferred> deferred;
    for (const auto& item : v->items) {
      if (item.size() != 2 || item[0]->kind != ast::Value::Ref || !item[0]->module.empty())
        return fail(item[0]->loc, "expected a component name and its value");
      const std::string& name = item[0]->text;
      Value* field = nullptr;
      const AsnType* type = nullptr;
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
      if (r && classOf(*r) == TypeClass::TableConstraintOpen && item[1]->kind == ast::Value::Open) {
        deferred.push_back({field, static_cast<const TableConstraintOpenType*>(r), item[1]});
        continue;
      }
      if (!fill(mod, *field, type, item[1])) return false;
    }
    for (const Deferred& d : deferred) {
      Value* target = d.field;
      while (target->kind() == Kind::Pointer && target->named() == Named::None) target = &target->New();
      if (auto row = rowBySelectors(x, c, *d.open)) {
        if (!fill(mod, target->Field(*row), d.open->Rows[*row].ActualType.get(), d.value->inner)) return false;
        continue;
      }
      if (!fillOpen(mod, *target, *d.open, d.value)) return false;
    }
    return true;
  }

  bool fillReal(const ModInfo* mod, Value& x, const ValueP& v) {
    double d = 0;
    if (v->kind == ast::Value::Number || v->kind == ast::Value::Real) {
      d = std::strtod(v->text.c_str(), nullptr);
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
        if (item.size() != 2 || item[0]->text != names[k]) return fail(item[0]->loc, sprintf("expected %s", names[k]));
        auto n = intValue(mod, item[1], nullptr);
        if (!n) return false;
        parts[k] = *n;
      }
      d = parts[0].get_d() * std::pow(parts[1].get_d(), parts[2].get_d());
    } else {
      return fail(v->loc, "expected a REAL value");
    }
    x.SetFloat(d);
    return true;
  }

  bool fillBits(Value& x, const BitStringType& t, const ValueP& v) {
    BitString bits;
    if (v->kind == ast::Value::BString) {
      for (std::size_t i = 0; i < v->text.size(); ++i) bits.SetBit(static_cast<std::int64_t>(i), v->text[i] == '1');
    } else if (v->kind == ast::Value::HString) {
      for (std::size_t i = 0; i < v->text.size(); ++i) {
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
        if (bit->Number > 1 << 20) return fail(item[0]->loc, "named bit too large");
        bits.SetBit(bit->Number, true);
      }
    } else {
      return fail(v->loc, "expected a bit string value");
    }
    x.AsBitString() = std::move(bits);
    return true;
  }

  std::optional<OctetString> octets(const ValueP& v) {
    OctetString out;
    if (v->kind == ast::Value::HString) {
      std::string hex = v->text;
      if (hex.size() % 2) hex += '0';
      for (std::size_t i = 0; i < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
      return out;
    }
    if (v->kind == ast::Value::BString) {
      for (std::size_t i = 0; i < v->text.size(); i += 8) {
        std::uint8_t o = 0;
        for (std::size_t b = 0; b < 8; ++b)
          o = static_cast<std::uint8_t>((o << 1) | (i + b < v->text.size() && v->text[i + b] == '1'));
        out.push_back(o);
      }
      return out;
    }
    fail(v->loc, "expected a hexadecimal or binary string");
    return std::nullopt;
  }

  bool oidArcs(const ModInfo* mod, const ValueP& v, std::vector<std::uint64_t>& arcs, bool absolute, int depth) {
    if (depth > 64) return fail(v->loc, "object identifier values refer to themselves");
    if (v->kind != ast::Value::Braces) return fail(v->loc, "expected an object identifier value in braces");
    for (const auto& item : v->items) {
      for (const ValueP& part : item) {
        if (part->kind == ast::Value::Number) {
          const std::size_t digits = part->text.find_first_not_of('0');
          const std::string number = digits == std::string::npos ? "0" : part->text.substr(digits);
          if (part->negative || number.size() > 19) return fail(part->loc, "arc out of range");
          arcs.push_back(std::stoull(number));
        } else if (part->kind == ast::Value::NameNumber) {
          std::int64_t n = 0;
          if (!smallInt(mod, part->inner, n, nullptr)) return false;
          if (n < 0) return fail(part->loc, "arc out of range");
          arcs.push_back(static_cast<std::uint64_t>(n));
        } else if (part->kind == ast::Value::FieldRef) {
          const ModInfo* m = mod;
          ValueP inner = part;
          if (!fieldValue(m, inner)) return false;
          if (arcs.empty() && inner->kind == ast::Value::Braces) {
            if (!oidArcs(m, inner, arcs, absolute, depth + 1)) return false;
          } else {
            std::int64_t n = 0;
            if (!smallInt(m, inner, n, nullptr)) return false;
            if (n < 0) return fail(part->loc, "arc out of range");
            arcs.push_back(static_cast<std::uint64_t>(n));
          }
        } else if (part->kind == ast::Value::Ref) {
          if (auto known = absolute && part->module.empty() ? wellKnownArc(arcs, part->text) : std::nullopt) {
            if (!mod->names.count(part->text) && !mod->imported.count(part->text)) {
              arcs.push_back(*known);
              continue;
            }
          }
          Found f = lookup(mod, part->module, part->text, part->loc);
          if (!f.a) return false;
          if (f.a->kind != Assignment::ValueA) return fail(part->loc, sprintf("%s is not a value", part->text));
          if (arcs.empty() && f.a->value->kind == ast::Value::Braces) {
            if (!oidArcs(f.mod, f.a->value, arcs, absolute, depth + 1)) return false;
          } else {
            std::int64_t n = 0;
            if (!smallInt(f.mod, f.a->value, n, nullptr)) return false;
            arcs.push_back(static_cast<std::uint64_t>(n));
          }
        } else {
          return fail(part->loc, "expected an arc of an object identifier");
        }
      }
    }
    return true;
  }
};

}  // namespace

Result<Output> compile(const std::vector<Source>& sources) { return Compiler().run(sources); }

Result<OctetString> compileToMetadata(const std::vector<Source>& sources) {
  auto [out, err] = compile(sources);
  if (err) return {{}, err};
  return writeMetadata(out.types, out.values);
}

}  // namespace tessel::compiler
