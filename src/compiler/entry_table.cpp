#include "compiler/entry_table.hpp"

namespace tessel::compiler {

void EntryTable::assignTypeIds(const Modules& modules) {
  for (const std::string& name : modules.order()) {
    const ModInfo& info = modules.module(name);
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
}

std::optional<std::int64_t> EntryTable::idOf(const Assignment* a) const {
  auto it = typeIds_.find(a);
  if (it == typeIds_.end()) return std::nullopt;
  return it->second;
}

Found EntryTable::entry(std::int64_t id) const {
  auto known = byId_.find(id);
  return known != byId_.end() ? known->second : instanceEntries_.at(id);
}

void EntryTable::add(std::int64_t id, TypePtr d, const std::string& module) {
  entries_.add(id, entryNames_.at(id), std::move(d));
  listing_.push_back({id, false, entryNames_.at(id), module, 0});
}

void EntryTable::addInstance(std::int64_t id, const Found& f, TypePtr d) {
  instanceEntries_[id] = f;
  add(id, std::move(d), f.mod->m->name);
}

std::string EntryTable::uniqueName(const std::string& name, const std::string& module) {
  std::string n = usedNames_.count(name) ? module + "." + name : name;
  usedNames_.insert(n);
  return n;
}

std::string EntryTable::instanceName(const Assignment& a, const ast::Type& t) {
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

}  // namespace tessel::compiler
