// The command's view of a loaded project, made from the descriptions the
// library gives of its entries (the library's loader is the one reader of
// metadata), and the one-line summaries of types.
#include "tool/metadata.hpp"

#include <iterator>
#include <string>
#include <utility>

namespace tessel::tool {
namespace {

// Declared ahead because convertRows and convert call each other: a row holds a type and a type
// holds rows.
TypeDescPtr convert(const TypeInfoPtr& t);

std::vector<TableRow> convertRows(const std::vector<RowInfo>& rows) {
  std::vector<TableRow> out;
  for (const RowInfo& r : rows) out.push_back({r.Selectors, convert(r.Type), r.Object, r.Fixed});
  return out;
}

// The library's description of a type in the command's own terms.
TypeDescPtr convert(const TypeInfoPtr& t) {
  if (!t) return nullptr;
  auto d = std::make_shared<TypeDesc>();
  d->cls = static_cast<TypeClass>(t->Class);
  d->constrained = t->Constrained;
  d->lower = t->Lower;
  d->upper = t->Upper;
  d->extensible = t->Extensible;
  d->named = t->Named;
  d->extNamed = t->ExtNamed;
  d->alphabet = t->Alphabet;
  for (const MemberInfo& m : t->Members)
    d->members.push_back({m.Name, convert(m.Type), m.Optional, m.HasDefault, m.Extension, m.Group});
  d->elem = convert(t->Elem);
  d->tag = t->Tag;
  d->refId = t->RefId;
  d->refName = t->RefName;
  d->contained = convert(t->Contained);
  d->rows = convertRows(t->Rows);
  for (const LinkInfo& l : t->Links) d->links.push_back({l.Level, l.Path});
  return d;
}

}  // namespace

// Entry order is kept, and it matters: the find functions let the last match win.
Metadata describeProject(const AsnModule& module) {
  Metadata m;
  for (const TypeEntryInfo& e : module.TypeEntries()) m.types.push_back({e.Id, e.Name, convert(e.Type)});
  for (const ValueEntryInfo& v : module.ValueEntries()) m.values.push_back({v.Tid, v.Vid, v.Octets});
  return m;
}

// Returns a pointer into types, so it stays valid only while that vector is unchanged; null when
// no entry matches.
const MetaTypeEntry* Metadata::findType(std::int64_t id) const {
  const MetaTypeEntry* found = nullptr;  // a later entry with the same id wins
  for (const MetaTypeEntry& e : types)
    if (e.id == id) found = &e;
  return found;
}

const MetaTypeEntry* Metadata::findType(const std::string& name) const {
  const MetaTypeEntry* found = nullptr;
  for (const MetaTypeEntry& e : types)
    if (e.name == name) found = &e;
  return found;
}

// Compares vid alone; tid takes no part in the match, and the last entry with the vid is returned.
const MetaValueEntry* Metadata::findValue(std::int64_t vid) const {
  const MetaValueEntry* found = nullptr;
  for (const MetaValueEntry& v : values)
    if (v.vid == vid) found = &v;
  return found;
}

const TypeDesc* Metadata::follow(const TypeDesc* t) const {
  for (int hops = 0; t && t->cls == TypeClass::Reference; ++hops) {
    if (hops > 64) return nullptr;
    const MetaTypeEntry* e = findType(t->refId);
    t = e ? e->type.get() : nullptr;
  }
  return t;
}

const TypeDesc* Metadata::resolve(const TypeDesc* t) const {
  for (int hops = 0; t; ++hops) {
    if (hops > 64) return nullptr;
    if (t->cls == TypeClass::Reference)
      t = follow(t);
    else if (t->cls == TypeClass::Implicit || t->cls == TypeClass::Explicit)
      t = t->elem.get();
    else
      return t;
  }
  return nullptr;
}

const char* classKeyword(TypeClass cls) {
  static const char* const names[] = {
      "BOOLEAN", "NULL", "INTEGER", "ENUMERATED", "REAL", "BIT STRING", "OCTET STRING",
      "OBJECT IDENTIFIER", "RELATIVE-OID", "NumericString", "PrintableString", "VisibleString",
      "IA5String", "TeletexString", "VideotexString", "GraphicString", "GeneralString",
      "UniversalString", "BMPString", "UTF8String", "CHARACTER STRING", "ObjectDescriptor",
      "GeneralizedTime", "UTCTime", "SEQUENCE", "SET", "SEQUENCE OF", "SET OF", "CHOICE",
      "IMPLICIT", "EXPLICIT", "reference", "fixed-type field", "open type", "CONTAINING"};
  const auto i = static_cast<std::size_t>(cls);
  return i < std::size(names) ? names[i] : "unknown";
}

std::string tagText(std::int64_t tag) {
  // The tag holds the identifier octets with the first one in the lowest byte: its top two bits
  // are the class, its low five the number. So 0x61 gives "[APPLICATION 1]" and 0xA0 gives "[0]".
  const auto first = static_cast<std::uint64_t>(tag) & 0xFF;
  std::uint64_t number = first & 0x1F;
  // Five set bits mean that the number follows in later octets, seven bits each, with the high bit
  // set on all but the last. For 0x01819F the first octet is 0x9F, then 0x81 gives 1 and 0x01
  // gives 1 * 128 + 1, so the text is "[129]".
  if (number == 0x1F) {
    number = 0;
    for (int k = 1; k < 8; ++k) {
      const std::uint64_t o = (static_cast<std::uint64_t>(tag) >> (8 * k)) & 0xFF;
      number = number << 7 | (o & 0x7F);
      if (!(o & 0x80)) break;
    }
  }
  static const char* const classes[] = {"UNIVERSAL ", "APPLICATION ", "", "PRIVATE "};
  return "[" + std::string(classes[first >> 6]) + std::to_string(number) + "]";
}

namespace {

std::string bound(const std::optional<BigInt>& b, const char* none) {
  return b ? b->get_str() : none;
}

std::string range(const TypeDesc& t) {
  // Equal bounds shrink to one value, as in SIZE (5); a missing bound otherwise becomes MIN or
  // MAX, as in 0..MAX.
  if (t.lower && t.upper && *t.lower == *t.upper) return t.lower->get_str();
  return bound(t.lower, "MIN") + ".." + bound(t.upper, "MAX");
}

std::string namedList(const std::vector<NamedNumber>& n) {
  std::string s;
  for (const NamedNumber& x : n) s += (s.empty() ? "" : ", ") + x.Name + "(" + std::to_string(x.Number) + ")";
  return s;
}

std::string alphabetText(const std::vector<std::int64_t>& cps) {
  std::string s;
  // Each pass takes one run of consecutive codes, i to j. The codes for 0 to 9, A and B give
  // "0".."9" | "A" | "B": a run of three or more becomes a range, a run of two is written as two
  // items.
  for (std::size_t i = 0; i < cps.size();) {
    std::size_t j = i;
    while (j + 1 < cps.size() && cps[j + 1] == cps[j] + 1) ++j;
    // Printable ASCII is quoted; other codes appear as numbers, so 10 becomes {10}.
    auto ch = [](std::int64_t c) {
      return c >= 0x20 && c < 0x7F ? std::string("\"") + static_cast<char>(c) + "\""
                                   : "{" + std::to_string(c) + "}";
    };
    s += (s.empty() ? "" : " | ") + (j > i + 1 ? ch(cps[i]) + ".." + ch(cps[j]) : ch(cps[i]));
    if (j == i + 1) s += " | " + ch(cps[j]);
    i = j + 1;
  }
  return s;
}

// Whether an alphabet is the whole character set of its class (the loader
// fills that in when a type has no FROM constraint).
bool defaultAlphabet(TypeClass cls, const std::vector<std::int64_t>& a) {
  std::vector<std::int64_t> d;
  auto range = [&](std::int64_t lo, std::int64_t hi) {
    for (std::int64_t c = lo; c <= hi; ++c) d.push_back(c);
  };
  switch (cls) {
    case TypeClass::NumericString: d = {' '}; range('0', '9'); break;
    case TypeClass::PrintableString:
      d = {' ', '\'', '(', ')', '+', ',', '-', '.', '/'};
      range('0', '9');
      d.insert(d.end(), {':', '=', '?'});
      range('A', 'Z');
      range('a', 'z');
      break;
    case TypeClass::VisibleString: range(32, 126); break;
    case TypeClass::IA5String: range(0, 127); break;
    default: return false;
  }
  return a == d;
}

std::string describeIn(const TypeDesc& t, int depth, const TypeDesc* enclosing);

// A link as a component reference: "@kind" when it starts at the enclosing
// SEQUENCE or SET, else the level and the component numbers.
std::string linkText(const TableLink& l, const TypeDesc* enclosing) {
  // The first path number counts only components that are not extensions. With members a, b (an
  // extension) and c, path {1} names c and gives "@c".
  std::vector<const Member*> root;
  if (enclosing)
    for (const Member& m : enclosing->members)
      if (!m.extension) root.push_back(&m);
  std::string s = "@";
  std::size_t from = 0;
  // The sign is tested before the cast, as a negative number would turn into a huge index. A link
  // that fails any of these tests keeps its whole path, as in "@(level 1).2.0".
  if (l.level == 0 && !l.path.empty() && l.path[0] >= 0 && static_cast<std::size_t>(l.path[0]) < root.size()) {
    s += root[static_cast<std::size_t>(l.path[0])]->name;
    from = 1;
  } else {
    s += "(level " + std::to_string(l.level) + ")";
  }
  for (std::size_t i = from; i < l.path.size(); ++i) s += "." + std::to_string(l.path[i]);
  return s;
}

// The object set of a table as text: "({a | b}{@kind})"; `types` adds each
// object's actual type.
std::string tableText(const TypeDesc& t, int depth, const TypeDesc* enclosing, bool types) {
  if (t.rows.empty()) return "";
  if (depth <= 0) return " ({...})";
  std::string objects;
  for (std::size_t i = 0; i < t.rows.size(); ++i) {
    const TableRow& r = t.rows[i];
    std::string item = r.object;
    // An object without a name is shown by its type even when types is false, so no item is left
    // blank.
    if (types || item.empty()) {
      // Lowering the depth here bounds tables nested inside row types.
      const std::string type = r.type ? describeIn(*r.type, depth - 1, nullptr) : "?";
      item = item.empty() ? type : item + " " + type;
    }
    objects += (i ? " | " : "") + item;
  }
  std::string links;
  for (const TableLink& l : t.links) links += (links.empty() ? "" : ", ") + linkText(l, enclosing);
  return " ({" + objects + "}" + (links.empty() ? "" : "{" + links + "}") + ")";
}

}  // namespace

std::string describe(const TypeDesc& t, int depth) { return describeIn(t, depth, nullptr); }
std::string describeMember(const TypeDesc& t, int depth, const TypeDesc& enclosing) {
  return describeIn(t, depth, &enclosing);
}

namespace {

std::string describeIn(const TypeDesc& t, int depth, const TypeDesc* enclosing) {
  const auto describe = [](const TypeDesc& d, int n) { return describeIn(d, n, nullptr); };
  std::string s;
  const bool sized = t.cls == TypeClass::BitString || t.cls == TypeClass::OctetString ||
                     t.cls == TypeClass::SequenceOf || t.cls == TypeClass::SetOf ||
                     (t.cls >= TypeClass::NumericString && t.cls <= TypeClass::BMPString);
  switch (t.cls) {
    case TypeClass::Reference:
      return t.refName.empty() ? "#" + std::to_string(t.refId) : t.refName;
    case TypeClass::Implicit:
      return tagText(t.tag) + " IMPLICIT " + (t.elem ? describe(*t.elem, depth) : "?");
    case TypeClass::Explicit:
      return tagText(t.tag) + " " + (t.elem ? describe(*t.elem, depth) : "?");
    case TypeClass::Sequence: case TypeClass::Set: case TypeClass::Choice: {
      s = classKeyword(t.cls);
      if (depth <= 0) return s + " {...}";
      s += " { ";
      bool first = true, markerShown = false;
      int group = -1;
      for (const Member& m : t.members) {
        std::string item;
        if (m.extension && !markerShown) {
          item = "...";
          markerShown = true;
          s += (first ? "" : ", ") + item;
          first = false;
        }
        if (group >= 0 && m.group != group) s += " ]]";
        std::string text = m.name + " " + (m.type ? describeIn(*m.type, depth - 1, &t) : "?");
        if (m.optional) text += " OPTIONAL";
        if (m.hasDefault) text += " DEFAULT";
        if (m.group >= 0 && m.group != group) text = "[[ " + text;
        group = m.group;
        s += (first ? "" : ", ") + text;
        first = false;
      }
      if (group >= 0) s += " ]]";
      if (t.extensible && !markerShown) s += first ? "..." : ", ...";
      return s + " }";
    }
    case TypeClass::SequenceOf: case TypeClass::SetOf: {
      s = t.cls == TypeClass::SequenceOf ? "SEQUENCE" : "SET";
      if (t.lower || t.upper) s += " (SIZE (" + range(t) + (t.extensible ? ", ..." : "") + "))";
      return s + " OF " + (t.elem ? describe(*t.elem, depth - 1) : "?");
    }
    case TypeClass::Integer:
      s = "INTEGER";
      if (!t.named.empty()) s += " { " + namedList(t.named) + " }";
      if (t.lower || t.upper) s += " (" + range(t) + (t.extensible ? ", ..." : "") + ")";
      break;
    case TypeClass::Enumerated:
      s = "ENUMERATED { " + namedList(t.named);
      if (t.extensible) s += ", ...";
      if (!t.extNamed.empty()) s += ", " + namedList(t.extNamed);
      s += " }";
      break;
    case TypeClass::BitString:
      s = "BIT STRING";
      if (!t.named.empty()) s += " { " + namedList(t.named) + " }";
      break;
    case TypeClass::TypeConstraintOpen:
      return std::string(t.elem ? describe(*t.elem, depth) : "?") + " (CONTAINING " +
             (t.contained ? describe(*t.contained, depth) : "?") + ")";
    case TypeClass::TableConstraintFix:
      return (t.elem ? describe(*t.elem, depth) : "fixed-type field") + tableText(t, depth, enclosing, false);
    case TypeClass::TableConstraintOpen:
      return "OPEN TYPE" + tableText(t, depth, enclosing, true);
    default:
      s = classKeyword(t.cls);
  }
  if (sized) {
    std::string c;
    if (t.alphabet && !defaultAlphabet(t.cls, *t.alphabet)) c = "FROM (" + alphabetText(*t.alphabet) + ")";
    if (t.lower || t.upper)
      c += (c.empty() ? "" : " ^ ") + std::string("SIZE (") + range(t) + (t.extensible ? ", ..." : "") + ")";
    if (!c.empty()) s += " (" + c + ")";
  }
  if (t.constrained) s += " (constrained)";
  return s;
}

}  // namespace

std::string kindOf(const Metadata& m, const TypeDesc& t) {
  // Null covers a missing entry, a missing type and a chain beyond the hop limit alike.
  const TypeDesc* r = m.resolve(&t);
  return r ? classKeyword(r->cls) : "unresolved";
}

}  // namespace tessel::tool
