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

}  // namespace

std::string structureOf(const Metadata& m, const MetaTypeEntry& e) {
  std::ostringstream out;
  const TypeDesc& top = *e.type;
  const std::string idNote = "-- type " + std::to_string(e.id);
  // The tags in front, and the list around an element written in place.
  std::string head;
  const TypeDesc* body = &top;
  for (; isTag(body); body = body->elem.get()) head += tagPrefix(*body);
  if ((is(body, "SEQUENCE OF") || is(body, "SET OF")) && isComposite(untagged(body->elem.get()))) {
    const std::string list = describe(*body, 1);
    head += list.substr(0, list.find(" OF ") + 4);
    for (body = body->elem.get(); isTag(body); body = body->elem.get()) head += tagPrefix(*body);
  }
  if (!isComposite(body)) {
    out << e.name << " ::= " << describe(top, 3) << "  " << idNote << "\n";
    if (const std::string to = referent(m, top); !to.empty()) out << "  -- which is " << to << "\n";
    return out.str();
  }

  struct Line {
    std::string name, type, note;
    bool marker = false;  // "...", "[[" or "]]" alone
  };
  std::vector<Line> lines;
  bool markerShown = false;
  int group = -1;
  for (const Member& mb : body->members) {
    if (mb.extension && !markerShown) {
      lines.push_back({"...", "", "", true});
      markerShown = true;
    }
    if (group >= 0 && mb.group != group) lines.push_back({"]]", "", "", true});
    if (mb.group >= 0 && mb.group != group) lines.push_back({"[[", "", "", true});
    group = mb.group;
    std::string type = mb.type ? describeMember(*mb.type, 1, *body) : "?";
    if (mb.optional) type += " OPTIONAL";
    if (mb.hasDefault) type += " DEFAULT";
    lines.push_back({mb.name, type, mb.type ? referent(m, *mb.type) : "", false});
  }
  if (group >= 0) lines.push_back({"]]", "", "", true});
  if (body->extensible && !markerShown) lines.push_back({"...", "", "", true});

  std::size_t nameWidth = 0, typeWidth = 0;
  for (const Line& l : lines)
    if (!l.marker) {
      nameWidth = std::max(nameWidth, l.name.size());
      if (!l.note.empty()) typeWidth = std::max(typeWidth, std::min<std::size_t>(l.type.size() + 1, 48));
    }
  out << e.name << " ::= " << head << classKeyword(body->cls) << " {  " << idNote << "\n";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Line& l = lines[i];
    // Commas between the items, as in ASN.1 ("[[ a, b ]], c").
    const bool comma = i + 1 < lines.size() && lines[i + 1].name != "]]" && l.name != "[[";
    if (l.marker) {
      out << "  " << l.name << (comma ? "," : "") << "\n";
      continue;
    }
    std::string text = pad(l.name, nameWidth) + "  " + l.type + (comma ? "," : "");
    if (!l.note.empty()) text = pad(text, nameWidth + 2 + typeWidth) + "  -- " + l.note;
    out << "  " << text << "\n";
  }
  out << "}\n";
  return out.str();
}

}  // namespace tessel::tool
