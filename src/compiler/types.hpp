// Types: a type of the syntax tree built into a descriptor, with its
// constraints applied; instances of parameterized types; the associated
// types of EXTERNAL, EMBEDDED PDV, INSTANCE OF and the time types.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "compiler/context.hpp"
#include "compiler/modules.hpp"
#include "runtime/model/descriptors.hpp"

namespace tessel::compiler {

class EntryTable;
class ValueReader;
class ConstraintEvaluator;
class ObjectResolver;
class TableConstraints;

// A component of a SEQUENCE, SET or CHOICE with the module it was written
// in (components taken over by COMPONENTS OF keep theirs).
struct Comp {
  const ast::Component* c;
  const ModInfo* mod;
  bool inherited = false;
};

// A type around the one being built within its assignment: the SEQUENCE,
// SET, CHOICE and list types that a codec's trace stack holds while it
// codes the type.
struct Enclosing {
  std::shared_ptr<Descriptor> d;
  bool composite;  // SEQUENCE, SET or CHOICE (an @-path counts only these)
};

// A SEQUENCE, SET or CHOICE type whose tags must be distinct, with where
// each member was written and whether it is OPTIONAL or DEFAULT.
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

// A DEFAULT value, encoded once the types are final.
struct PendingDefault {
  std::shared_ptr<CompositeType> owner;
  std::string name;
  std::shared_ptr<ExtensionAdditionType> addition;  // when the component is an extension addition
  std::shared_ptr<ExtensionAdditionGroup> group;    // the group of that addition, if any
  const ModInfo* mod;
  ValueP value;
};

class TypeBuilder : WithContext {
 public:
  TypeBuilder(Context& ctx, Modules& modules, EntryTable& table, ValueReader& reader,
              ConstraintEvaluator& constraints, ObjectResolver& objects, TableConstraints& tables)
      : WithContext(ctx), modules_(modules), table_(table), reader_(reader), constraints_(constraints),
        objects_(objects), tables_(tables) {}

  TypePtr build(const ModInfo* mod, const ast::Type& t);
  // A type built apart from the types around the one being built.
  TypePtr buildDetached(const ModInfo* mod, const ast::Type& t);
  // The type of a contained subtype, expanded, for reading its constraint.
  TypePtr containedType(const ModInfo* mod, const ast::Type& t);
  // A reference expanded into a fresh copy of the type it names (`bare`:
  // without that type's own constraints, for looking at its structure).
  TypePtr expandTop(TypePtr d, bool bare = false);

  // The types around the one being built, outermost first.
  const std::vector<Enclosing>& enclosing() const { return structPath_; }

  // What the later passes check and finish: the SET and CHOICE types (to
  // be put in canonical order), the types whose tags must differ, the
  // DEFAULT values.
  const std::vector<std::shared_ptr<SetType>>& sets() const { return sets_; }
  const std::vector<std::shared_ptr<ChoiceType>>& choices() const { return choices_; }
  const std::vector<TagCheck>& tagChecks() const { return tagChecks_; }
  const std::vector<PendingDefault>& defaults() const { return defaults_; }

 private:
  // ---- types.cpp ----
  bool untaggedChoiceLike(const ModInfo* mod, const ast::Type& t, int depth = 0);
  TypePtr wrapTag(TypePtr inner, std::int64_t cls, std::int64_t number, bool explicitTag);
  TypePtr buildCore(const ModInfo* mod, const ast::Type& t);
  TypePtr buildBuiltin(const ModInfo* mod, const ast::Type& t);
  TypePtr buildEnumerated(const ModInfo* mod, const ast::Type& t);
  bool rootComponents(const ModInfo* mod, const ast::Type& t, std::vector<Comp>& out, bool inherited, int depth,
                      std::size_t* split = nullptr);
  static bool automatic(const ModInfo* mod, const std::vector<Comp>& comps);
  TypePtr componentType(const Comp& c, bool autoTag, std::int64_t& nextTag);
  TypePtr buildComposite(const ModInfo* mod, const ast::Type& t);
  TypePtr buildChoice(const ModInfo* mod, const ast::Type& t);
  TypePtr buildSelection(const ModInfo* mod, const ast::Type& t);
  TypePtr buildClassField(const ModInfo* mod, const ast::Type& t);
  TypePtr buildObjectField(const ModInfo* mod, const ast::Type& t);
  TypePtr constrain(const ModInfo* mod, TypePtr d, const std::vector<ConstraintP>& cs);

  // ---- instances.cpp ----
  TypePtr buildAssociated(const ModInfo* mod, const ast::Type& t);
  TypePtr buildInstanceOf(const ModInfo* mod, const ast::Type& t, const ast::Constraint* table);
  TypePtr instantiate(const ModInfo* mod, const ast::Type& t, const Found& f);

  // Keeps a structured type on structPath_ while its components are built.
  struct Enter {
    std::vector<Enclosing>& path;
    Enter(std::vector<Enclosing>& p, std::shared_ptr<Descriptor> d, bool composite) : path(p) {
      path.push_back({std::move(d), composite});
    }
    ~Enter() { path.pop_back(); }
  };

  Modules& modules_;
  EntryTable& table_;
  ValueReader& reader_;
  ConstraintEvaluator& constraints_;
  ObjectResolver& objects_;
  TableConstraints& tables_;

  std::vector<Enclosing> structPath_;
  std::vector<std::shared_ptr<SetType>> sets_;
  std::vector<std::shared_ptr<ChoiceType>> choices_;
  std::vector<TagCheck> tagChecks_;
  std::vector<PendingDefault> defaults_;
  std::map<const Assignment*, TypePtr> contained_;  // contained subtypes built once

  ast::Module associated_;
  ModInfo associatedMod_;
  std::vector<ast::TypeP> made_;  // types the compiler wrote itself (INSTANCE OF)
  std::map<const Assignment*, ast::TypeP> bare_;  // assignments' types without their own constraints
  // Instances of parameterized types: built, being built (with the entry
  // id a use within itself gave it), and the scope and assignment of each
  // shared one, for a fresh copy.
  static constexpr int kMaxInstanceDepth = 64;
  static constexpr int kMaxInstances = 1 << 14;
  struct Building {
    std::int64_t id = 0;
    const ast::Type* use = nullptr;  // the outermost use, which names the entry
  };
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
};

}  // namespace tessel::compiler
