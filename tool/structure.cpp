#include "tool/structure.hpp"

#include <algorithm>
#include <sstream>
#include <string_view>
#include <vector>

namespace tessel::tool {

namespace {

// A class by its keyword (classKeyword).
bool is(const TypeDesc* t, std::string_view keyword) { return t && classKeyword(t->cls) == keyword; }
bool isTag(const TypeDesc* t) { return is(t, "IMPLICIT") || is(t, "EXPLICIT"); }
bool isComposite(const TypeDesc* t) { return is(t, "SEQUENCE") || is(t, "SET") || is(t, "CHOICE"); }

const TypeDesc* untagged(const TypeDesc* t) {
  for (int hops = 0; isTag(t) && hops < 64; ++hops) t = t->elem.get();
  return t;
}

std::string tagPrefix(const TypeDesc& t) { return tagText(t.tag) + (is(&t, "IMPLICIT") ? " IMPLICIT " : " "); }

// What a reference (behind its tags) stands for, in a few words.
std::string referent(const Metadata& m, const TypeDesc& t) {
  const TypeDesc* r = untagged(&t);
  if (!is(r, "reference")) return "";
  const TypeDesc* to = m.follow(r);
  return to ? describe(*to, 0) : "unresolved";
}

std::string pad(std::string s, std::size_t width) {
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

// The SEQUENCE, SET or CHOICE that a type writes in place, behind its tags
// and as the element of a list, with the text in front of its keyword
// ("[3] IMPLICIT SEQUENCE OF "); nullptr for any other type.
const TypeDesc* inlineComposite(const TypeDesc* t, std::string& head) {
  for (; isTag(t); t = t->elem.get()) head += tagPrefix(*t);
  if ((is(t, "SEQUENCE OF") || is(t, "SET OF")) && isComposite(untagged(t->elem.get()))) {
    const std::string list = describe(*t, 1);
    head += list.substr(0, list.find(" OF ") + 4);
    for (t = t->elem.get(); isTag(t); t = t->elem.get()) head += tagPrefix(*t);
  }
  return isComposite(t) ? t : nullptr;
}

// The components or alternatives of `body`, one a line at `indent`, each
// written in place composite as a block of its own, to `depth` levels.
void members(std::ostream& out, const Metadata& m, const TypeDesc& body, const std::string& indent, int depth) {
  struct Line {
    std::string name, type, tail, note;  // tail: OPTIONAL or DEFAULT
    const TypeDesc* block = nullptr;     // a composite written in place
    bool marker = false;                 // "...", "[[" or "]]" alone
  };
  std::vector<Line> lines;
  bool markerShown = false;
  int group = -1;
  for (const Member& mb : body.members) {
    if (mb.extension && !markerShown) {
      lines.push_back({"...", "", "", "", nullptr, true});
      markerShown = true;
    }
    if (group >= 0 && mb.group != group) lines.push_back({"]]", "", "", "", nullptr, true});
    if (mb.group >= 0 && mb.group != group) lines.push_back({"[[", "", "", "", nullptr, true});
    group = mb.group;
    Line l{mb.name, "", mb.optional ? " OPTIONAL" : mb.hasDefault ? " DEFAULT" : "", "", nullptr, false};
    std::string head;
    if (const TypeDesc* c = mb.type && depth > 0 ? inlineComposite(mb.type.get(), head) : nullptr;
        c && !c->members.empty()) {
      l.type = head + classKeyword(c->cls) + " {";
      l.block = c;
    } else {
      l.type = mb.type ? describeMember(*mb.type, 1, body) : "?";
      l.note = mb.type ? referent(m, *mb.type) : "";
    }
    lines.push_back(std::move(l));
  }
  if (group >= 0) lines.push_back({"]]", "", "", "", nullptr, true});
  if (body.extensible && !markerShown) lines.push_back({"...", "", "", "", nullptr, true});

  std::size_t nameWidth = 0, typeWidth = 0;
  for (const Line& l : lines)
    if (!l.marker) {
      nameWidth = std::max(nameWidth, l.name.size());
      if (!l.note.empty()) typeWidth = std::max(typeWidth, std::min<std::size_t>(l.type.size() + l.tail.size() + 1, 48));
    }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Line& l = lines[i];
    // Commas between the items, as in ASN.1 ("[[ a, b ]], c").
    const std::string comma = i + 1 < lines.size() && lines[i + 1].name != "]]" && l.name != "[[" ? "," : "";
    if (l.marker) {
      out << indent << l.name << comma << "\n";
    } else if (l.block) {
      out << indent << pad(l.name, nameWidth) << "  " << l.type << "\n";
      members(out, m, *l.block, indent + "  ", depth - 1);
      out << indent << "}" << l.tail << comma << "\n";
    } else {
      std::string text = pad(l.name, nameWidth) + "  " + l.type + l.tail + comma;
      if (!l.note.empty()) text = pad(text, nameWidth + 2 + typeWidth) + "  -- " + l.note;
      out << indent << text << "\n";
    }
  }
}

}  // namespace

std::string structureOf(const Metadata& m, const MetaTypeEntry& e) {
  std::ostringstream out;
  const std::string idNote = "-- type " + std::to_string(e.id);
  std::string head;
  const TypeDesc* body = inlineComposite(e.type.get(), head);
  if (!body) {
    out << e.name << " ::= " << describe(*e.type, 3) << "  " << idNote << "\n";
    if (const std::string to = referent(m, *e.type); !to.empty()) out << "  -- which is " << to << "\n";
    return out.str();
  }
  out << e.name << " ::= " << head << classKeyword(body->cls) << " {  " << idNote << "\n";
  members(out, m, *body, "  ", 8);
  out << "}\n";
  return out.str();
}

}  // namespace tessel::tool
