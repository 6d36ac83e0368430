// The annotated dump and the failure path, both read from the bit-field tree
// of a verbose decode. Each bit field is matched with the host-side type
// description (by component name and class number), which gives it a type
// name to show; trace events go to the innermost field that contains them.
#include "tool/dump.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>

namespace tessel::tool {

namespace {

std::string quote(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string jsonString(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string twoDigits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

std::string nameOf(const std::vector<NamedNumber>& list, std::int64_t n) {
  for (const NamedNumber& x : list)
    if (x.Number == n) return x.Name;
  return "";
}

}  // namespace

std::string formatValue(const Value& v, const TypeDesc* desc) {
  switch (v.named()) {
    case Named::BigInt: return v.AsBigInt().get_str();
    case Named::Decimal: {
      const Decimal& d = v.AsDecimal();
      if (d.IsPlusInfinity()) return "PLUS-INFINITY";
      if (d.IsMinusInfinity()) return "MINUS-INFINITY";
      return d.Coefficient.get_str() + "E" + std::to_string(d.Exponent);
    }
    case Named::BitString: {
      const BitString& b = v.AsBitString();
      std::string bits;
      const std::int64_t n = std::min<std::int64_t>(b.Length(), 64);
      for (std::int64_t i = 0; i < n; ++i) bits += b.Bit(i) ? '1' : '0';
      std::string s = "'" + bits + (b.Length() > 64 ? "..." : "") + "'B";
      if (desc && !desc->named.empty()) {
        std::string names;
        for (const NamedNumber& x : desc->named)
          if (b.Bit(x.Number)) names += (names.empty() ? "" : ", ") + x.Name;
        s += " { " + names + (names.empty() ? "}" : " }");
      }
      return s;
    }
    case Named::OctetString: {
      const OctetString& o = v.AsBytes();
      const std::size_t n = std::min<std::size_t>(o.size(), 32);
      return "'" + toHex(o.data(), n) + (o.size() > n ? "..." : "") + "'H";
    }
    case Named::Null: return "NULL";
    case Named::NamedNumber: return v.AsNamedNumber().Name;
    case Named::Wrapper: return "(" + std::to_string(v.AsWrapper().Raw.size()) + " encoded octets)";
    case Named::Time: {
      const Time& t = v.AsTime();
      const Time::Civil c = t.ToCivil();
      std::string s = std::to_string(c.year) + "-" + twoDigits(c.month) + "-" + twoDigits(c.day) + "T" +
                      twoDigits(c.hour) + ":" + twoDigits(c.minute) + ":" + twoDigits(c.second);
      if (t.Nanos) {
        char frac[16];
        std::snprintf(frac, sizeof frac, ".%09d", t.Nanos);
        std::string f = frac;
        while (f.back() == '0') f.pop_back();
        s += f;
      }
      if (t.Local) return s + " (local time)";
      if (t.OffsetSeconds == 0) return s + "Z";
      const int off = t.OffsetSeconds < 0 ? -t.OffsetSeconds : t.OffsetSeconds;
      return s + (t.OffsetSeconds < 0 ? "-" : "+") + twoDigits(off / 3600) + twoDigits(off / 60 % 60);
    }
    case Named::Enumerated: {
      std::string name;
      if (desc) name = nameOf(desc->named, v.AsInt());
      if (desc && name.empty()) name = nameOf(desc->extNamed, v.AsInt());
      return name.empty() ? std::to_string(v.AsInt()) : name + " (" + std::to_string(v.AsInt()) + ")";
    }
    case Named::ObjectId: {
      std::string s;
      if (v.HasWideArcs()) {
        for (const BigInt& a : v.BigArcs()) s += (s.empty() ? "" : ".") + a.get_str();
        return s;
      }
      for (std::uint64_t a : v.Arcs()) s += (s.empty() ? "" : ".") + std::to_string(a);
      return s;
    }
    case Named::Type: return "(a type)";
    case Named::Constraint: return "(a constraint)";
    case Named::Integer:
      if (v.IsBig()) return v.AsBigInt().get_str();
      break;  // a 64-bit number, shown with its name like any integer
    case Named::None: break;
  }
  switch (v.kind()) {
    case Kind::Bool: return v.AsBool() ? "TRUE" : "FALSE";
    case Kind::Int: {
      std::string s = std::to_string(v.AsInt());
      if (desc && !desc->named.empty()) {
        std::string n = nameOf(desc->named, v.AsInt());
        if (!n.empty()) s = n + " (" + s + ")";
      }
      return s;
    }
    case Kind::Uint: return std::to_string(v.AsUint());
    case Kind::Float: {
      char buf[64];
      auto r = std::to_chars(buf, buf + sizeof buf, v.AsFloat());
      return std::string(buf, r.ptr);
    }
    case Kind::String: return quote(v.Str());
    case Kind::Pointer:
    case Kind::Interface: return v.Elem() ? formatValue(*v.Elem(), desc) : "";
    default: return "";
  }
}

namespace {

// A bit field with what the dump shows of it.
struct Node {
  const BitField* f = nullptr;
  const TypeDesc* desc = nullptr;  // the matched description of the field's value
  std::string name;                // component name, [i] for a list element
  std::string segment;             // its path segment ("" when it adds none)
  std::vector<Node> children;
  std::vector<const TraceEvent*> events;  // events inside this field and no child
  const TraceEvent* marker = nullptr;     // the event this field stands for
  const TypeDesc* innermost = nullptr;    // after folding: the description of the inner layer
  // An open type (table-constrained or CONTAINING): the type its value was
  // decoded as, or, when there is none, the octets kept undecoded.
  std::optional<TypeClass> openCls;
  std::string resolved;
  const OctetString* raw = nullptr;
  // The decoded host value of the field, where the dump could follow it.
  const Value* value = nullptr;
};

bool isOpen(TypeClass cls) {
  return cls == TypeClass::TableConstraintOpen || cls == TypeClass::TypeConstraintOpen;
}

// The octets an open type's value kept undecoded: the octet string itself
// (CONTAINING), or the last filled field of the open-type record (the raw
// field follows one field per object).
// The target of a pointer or interface (nullptr when null); v itself otherwise.
const Value* deref(const Value* v) {
  for (int hops = 0; v && (v->kind() == Kind::Pointer || v->kind() == Kind::Interface); ++hops)
    v = hops < 16 ? v->Elem() : nullptr;
  return v && v->IsValid() ? v : nullptr;
}

const OctetString* rawOctets(const Value& v) {
  const Value* x = deref(&v);
  if (!x) return nullptr;
  if (x->named() == Named::OctetString) return &x->AsBytes();
  if (x->kind() != Kind::Struct || x->NumFields() == 0) return nullptr;
  const Value& last = x->Field(x->NumFields() - 1);
  const Value* r = last.kind() == Kind::Pointer ? last.Elem() : &last;
  return r && r->named() == Named::OctetString && !(last.kind() == Kind::Pointer && last.IsNil()) ? &r->AsBytes()
                                                                                                : nullptr;
}

class Annotator {
 public:
  Annotator(const Metadata& m, const TypeRef& t) : m_(m) {
    top_.cls = TypeClass::Reference;
    top_.refId = t.id;
    top_.refName = t.name;
  }

  // The tree of a decode; `value`, when given, is the decoded value, which
  // tells the dump which object an open type resolved to.
  Node tree(const BitField& root, const Value* value = nullptr) {
    value_ = value;
    Node n;
    n.f = &root;
    int counter = 0;
    addChildren(n, nullptr, true, counter);
    return n;
  }

 private:
  // The description along the tags and references of `e` whose class is tid.
  const TypeDesc* match(const TypeDesc* e, TypeClass tid) const {
    for (int hops = 0; e && hops < 64; ++hops) {
      if (e->cls == tid) return e;
      if (e->cls == TypeClass::Reference) {
        const MetaTypeEntry* entry = m_.findType(e->refId);
        e = entry ? entry->type.get() : nullptr;
      } else if (e->cls == TypeClass::Implicit || e->cls == TypeClass::Explicit) {
        e = e->elem.get();
      } else {
        return nullptr;
      }
    }
    return nullptr;
  }

  // The children of `n`, whose value has description `d`; `top` for the
  // children of the tree's root. Fields without a type (lengths, contents)
  // keep the context of their parent, so values inside them are matched too.
  void addChildren(Node& n, const TypeDesc* d, bool top, int& elementCounter) {
    for (const auto& child : n.f->SubFields) {
      Node c;
      c.f = child.get();
      if (!c.f->Type) {
        c.name = c.f->Name;
        c.value = n.value;
        int inner = elementCounter;
        addChildren(c, d, top, inner);
        elementCounter = inner;
        n.children.push_back(std::move(c));
        continue;
      }
      const auto tid = static_cast<TypeClass>(c.f->Type->TypeId());
      const TypeDesc* expected = nullptr;
      if (top) {
        expected = &top_;
        c.value = value_;
      } else if (n.f->Type && isOpen(static_cast<TypeClass>(n.f->Type->TypeId()))) {
        // The value of an open type, coded as its actual type.
        expected = d ? actualType(n, *d, tid, c.value) : nullptr;
      } else if (d) {
        // An unnamed field whose class is found along d's tags and
        // references is an inner layer of the same value; otherwise it is a
        // component (by name) or a list element of the type behind d.
        const TypeDesc* same = nullptr;
        if (c.f->Name.empty()) same = d->cls == tid ? d : match(step(d), tid);
        const TypeDesc* r = same ? nullptr : m_.resolve(d);
        if (same) {
          expected = same;
          c.value = n.value;
        } else if (r && (r->cls == TypeClass::Sequence || r->cls == TypeClass::Set ||
                         r->cls == TypeClass::Choice)) {
          for (std::size_t k = 0; k < r->members.size(); ++k)
            if (r->members[k].name == c.f->Name) {
              expected = r->members[k].type.get();
              c.segment = r->members[k].name;
              c.value = memberValue(n.value, r->cls == TypeClass::Choice, k);
            }
        } else if (r && (r->cls == TypeClass::SequenceOf || r->cls == TypeClass::SetOf)) {
          expected = r->elem.get();
          const Value* list = deref(n.value);
          const auto i = static_cast<std::size_t>(elementCounter);
          c.value = list && list->kind() == Kind::Slice && i < list->Len() ? deref(&list->At(i)) : nullptr;
          c.segment = std::to_string(elementCounter++);
        }
      }
      c.desc = match(expected, tid);
      c.name = !c.f->Name.empty() ? c.f->Name : c.segment.empty() ? "" : "[" + c.segment + "]";
      int counter = 0;
      addChildren(c, c.desc, false, counter);
      if (isOpen(tid)) openResult(c, tid);
      n.children.push_back(std::move(c));
    }
  }

  // Component k of a record value, or alternative k of a CHOICE value.
  static const Value* memberValue(const Value* v, bool choice, std::size_t k) {
    v = deref(v);
    if (!v || v->kind() != Kind::Struct) return nullptr;
    if (choice) {
      if (v->NumFields() != 2) return nullptr;
      v = &v->Field(1);
      if (v->kind() != Kind::Struct) return nullptr;
    }
    return k < v->NumFields() ? deref(&v->Field(k)) : nullptr;
  }

  // The description of the actual type of open type d, whose field is n:
  // the object whose field of the decoded open-type record holds the value
  // (field i for row i), else the only object whose type fits tid. `actual`
  // receives the actual value when it is known.
  const TypeDesc* actualType(const Node& n, const TypeDesc& d, TypeClass tid, const Value*& actual) const {
    if (d.cls == TypeClass::TypeConstraintOpen) {
      actual = n.value;
      return d.contained.get();
    }
    if (d.cls != TypeClass::TableConstraintOpen) return nullptr;
    const Value* record = deref(n.value);
    if (record && record->kind() == Kind::Struct) {
      for (std::size_t i = 0; i < d.rows.size() && i < record->NumFields(); ++i) {
        const Value& field = record->Field(i);
        if (field.kind() == Kind::Pointer && !field.IsNil()) {
          actual = deref(&field);
          return d.rows[i].type.get();
        }
      }
    }
    const TypeDesc* only = nullptr;
    for (const TableRow& r : d.rows) {
      if (!match(r.type.get(), tid)) continue;
      if (only) return nullptr;
      only = r.type.get();
    }
    return only;
  }

  // What an open type's field resolved to: the label of the child that
  // holds the actual value, or the octets that were kept instead.
  void openResult(Node& n, TypeClass tid) const {
    n.openCls = tid;
    for (const Node& c : n.children) {
      if (!c.f->Type) continue;
      if (c.desc && c.desc->cls == TypeClass::Reference && !c.desc->refName.empty())
        n.resolved = c.desc->refName;
      else if (c.desc)
        n.resolved = describe(*c.desc, 0);
      else
        n.resolved = c.f->Type->String().empty() ? c.f->Type->ClassName() : c.f->Type->String();
      return;
    }
    if (n.value) n.raw = rawOctets(*n.value);
  }

  // The next layer behind a tag or reference (nullptr for any other class).
  const TypeDesc* step(const TypeDesc* d) const {
    if (d->cls == TypeClass::Implicit || d->cls == TypeClass::Explicit || d->cls == TypeClass::TableConstraintFix)
      return d->elem.get();
    if (d->cls != TypeClass::Reference) return nullptr;
    const MetaTypeEntry* entry = m_.findType(d->refId);
    return entry ? entry->type.get() : nullptr;
  }

  const Metadata& m_;
  TypeDesc top_;
  const Value* value_ = nullptr;
};

bool hidden(TraceKind k) {
  return k == TraceKind::FIELD_BEGIN || k == TraceKind::FIELD_END || k == TraceKind::CONTENT_BEGIN ||
         k == TraceKind::CONTENT_END || k == TraceKind::FRAGMENT_BEGIN || k == TraceKind::FRAGMENT_END;
}

// Gives each shown event to the field it stands for, or to the innermost
// field that contains it.
void placeEvents(Node& root, const TraceReaper& trace) {
  std::vector<std::pair<Node*, int>> order;  // pre-order with depth
  std::function<void(Node&, int)> walk = [&](Node& n, int depth) {
    order.push_back({&n, depth});
    for (Node& c : n.children) walk(c, depth + 1);
  };
  walk(root, 0);
  for (const TraceEvent& e : trace.Events()) {
    if (hidden(e.Kind)) continue;
    Node* same = nullptr;
    for (auto& [n, depth] : order)
      if (n != &root && n->f->Start == e.StartBit && n->f->End == e.EndBit && n->f->Name == e.Label &&
          !n->marker)
        same = n;
    if (same) {
      same->marker = &e;
      continue;
    }
    Node* owner = &root;
    int best = -1;
    for (auto& [n, depth] : order) {
      if (n == &root) continue;
      const BitField& f = *n->f;
      const bool inside = e.StartBit >= f.Start && e.EndBit <= f.End &&
                          (e.StartBit < f.End || (e.StartBit == e.EndBit && f.Start == f.End));
      if (inside && depth >= best) {
        owner = n;
        best = depth;
      }
    }
    owner->events.push_back(&e);
  }
}

std::string plainTypeLabel(const Metadata& m, const Node& n) {
  if (n.desc && n.desc->cls == TypeClass::Reference)
    return describe(*n.desc, 0) + " (" + kindOf(m, *n.desc) + ")";
  if (n.desc) return describe(*n.desc, 0);
  if (!n.f->Type) return "";
  std::string s = n.f->Type->String();
  return s.empty() ? n.f->Type->ClassName() : s;
}

std::string octetCount(std::size_t n) { return std::to_string(n) + (n == 1 ? " octet" : " octets"); }

// An open type shows what it resolved to: "open type → Order", or
// "open type, unresolved: 5 octets" when its value fell back to raw octets.
std::string typeLabel(const Metadata& m, const Node& n) {
  if (!n.openCls) return plainTypeLabel(m, n);
  const bool table = n.openCls == TypeClass::TableConstraintOpen;
  const std::string base = table ? std::string("open type") : plainTypeLabel(m, n);
  if (!n.resolved.empty()) return base + " \u2192 " + n.resolved;
  const std::string size = n.raw ? octetCount(n.raw->size()) : std::string("raw octets");
  return base + (table ? ", unresolved: " : ", undecoded: ") + size;
}

std::string eventText(const TraceEvent& e) {
  std::string s = std::string(TraceKindName(e.Kind));
  if (!e.Label.empty()) s += " " + e.Label;
  if (!e.Detail.empty()) s += " (" + e.Detail + ")";
  return s;
}

class TextDump {
 public:
  TextDump(std::ostream& out, const Metadata& m, const RulesInfo& r, const OctetString& in)
      : out_(out), m_(m), r_(r), in_(in) {}

  // Folds the inner layers of one value (tags and references, which cover
  // the same bits and have no name) into the outer field's line.
  static Node folded(const Node& outer, const BitField*& valueField) {
    Node n = outer;
    valueField = outer.f;
    for (;;) {
      const Node* layer = nullptr;
      int typed = 0;
      for (const Node& c : n.children)
        if (c.f->Type) {
          ++typed;
          layer = &c;
        }
      // The actual value of an open type keeps a line of its own: it shows
      // which type the open type resolved to.
      if (typed != 1 || !layer->f->Name.empty() || layer->f->Start != n.f->Start || layer->f->End != n.f->End ||
          layer->marker || n.openCls)
        return n;
      Node inner = *layer;
      std::vector<Node> kids;
      for (Node& c : n.children)
        if (&c != layer) kids.push_back(std::move(c));
      for (Node& c : inner.children) kids.push_back(std::move(c));
      std::stable_sort(kids.begin(), kids.end(),
                       [](const Node& a, const Node& b) { return a.f->Start < b.f->Start; });
      n.children = std::move(kids);
      n.events.insert(n.events.end(), inner.events.begin(), inner.events.end());
      std::stable_sort(n.events.begin(), n.events.end(),
                       [](const TraceEvent* a, const TraceEvent* b) { return a->StartBit < b->StartBit; });
      valueField = inner.f;
      if (!n.desc) n.desc = inner.desc;
      n.innermost = inner.innermost ? inner.innermost : inner.desc;
      if (inner.openCls) {
        n.openCls = inner.openCls;
        n.resolved = inner.resolved;
        n.raw = inner.raw;
      }
    }
  }

  void node(const Node& outer, int depth) {
    const BitField* valueField = nullptr;
    const Node n = folded(outer, valueField);
    DumpLine l;
    l.name = n.name;
    l.type = typeLabel(m_, n);
    l.open = n.openCls.has_value();
    l.field = n.f;
    std::string text = n.name;
    const std::string& type = l.type;
    if (!type.empty()) text += (text.empty() ? "" : ": ") + type;
    if (n.marker) {
      l.marked = true;
      l.kind = n.marker->Kind;
      text += (text.empty() ? "" : " ") + std::string("<") + TraceKindName(n.marker->Kind) +
              (n.marker->Detail.empty() ? "" : " " + n.marker->Detail) + ">";
    }
    const bool leaf = std::none_of(n.children.begin(), n.children.end(),
                                   [](const Node& c) { return c.f->Type != nullptr; });
    if (leaf && (valueField->Value || n.raw)) {
      // Fields of the encoding itself (tags, lengths) carry their text as is.
      const Value& value = valueField->Value ? *valueField->Value : Value::Bytes(*n.raw);
      const TypeDesc* d = n.innermost ? n.innermost : n.desc;
      const bool own = !n.f->Type && value.kind() == Kind::String;
      std::string v = own ? value.Str() : formatValue(value, d ? m_.resolve(d) : nullptr);
      if (v.empty() && n.raw) v = formatValue(Value::Bytes(*n.raw), nullptr);
      if (!v.empty()) text += " = " + v;
      l.value = v;
    }
    l.text = text;
    emit(n.f->Start, n.f->End, depth, std::move(l));
    // Children and own events in order of position, events first on a tie.
    // Inside a structured value, bits that no field or event describes (a
    // presence bitmap, for one) get a line of their own.
    std::int64_t cursor = n.f->Start;
    auto gap = [&](std::int64_t upTo) {
      if (!leaf && upTo > cursor) {
        DumpLine g;
        g.what = DumpLine::What::Gap;
        g.text = r_.text ? "- syntax (names, punctuation, white space)" : "- untraced bits (presence bitmap and the like)";
        emit(cursor, upTo, depth + 1, std::move(g));
      }
    };
    std::size_t ci = 0, ei = 0;
    while (ci < n.children.size() || ei < n.events.size()) {
      if (ei < n.events.size() &&
          (ci == n.children.size() || n.events[ei]->StartBit <= n.children[ci].f->Start)) {
        const TraceEvent& e = *n.events[ei++];
        gap(e.StartBit);
        DumpLine el;
        el.what = DumpLine::What::Event;
        el.marked = true;
        el.kind = e.Kind;
        el.text = "- " + eventText(e);
        emit(e.StartBit, e.EndBit, depth + 1, std::move(el));
        cursor = std::max(cursor, e.EndBit);
      } else {
        const Node& c = n.children[ci++];
        gap(c.f->Start);
        node(c, depth + 1);
        cursor = std::max(cursor, c.f->End);
      }
    }
    gap(n.f->End);
  }

  // Collects the lines instead of printing them.
  void collectInto(std::vector<DumpLine>* lines) { lines_ = lines; }

 private:
  void emit(std::int64_t s, std::int64_t e, int depth, DumpLine l) {
    if (!lines_) return line(s, e, depth, l.text);
    l.start = s;
    l.end = e;
    l.depth = depth;
    lines_->push_back(std::move(l));
  }

  void line(std::int64_t s, std::int64_t e, int depth, const std::string& text) {
    std::string range = "[" + std::to_string(s) + "," + std::to_string(e) + ")";
    std::string shown = octets(s, e);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%-14s %-28s ", range.c_str(), shown.c_str());
    out_ << buf << std::string(static_cast<std::size_t>(depth) * 2, ' ') << text << "\n";
  }

  std::string octets(std::int64_t s, std::int64_t e) const {
    if (e <= s || s < 0) return "";
    if (r_.bits) {
      if (e - s <= 24) {
        std::string bits;
        for (std::int64_t i = s; i < e; ++i) {
          const std::size_t k = static_cast<std::size_t>(i / 8);
          bits += k < in_.size() && (in_[k] >> (7 - i % 8) & 1) ? '1' : '0';
        }
        return bits;
      }
      s /= 8;
      e = (e + 7) / 8;
    }
    const std::size_t from = std::min<std::size_t>(static_cast<std::size_t>(s), in_.size());
    const std::size_t to = std::min<std::size_t>(static_cast<std::size_t>(e), in_.size());
    if (r_.text) {
      std::string t;
      for (std::size_t i = from; i < to && t.size() < 24; ++i)
        t += in_[i] >= 0x20 && in_[i] < 0x7F ? static_cast<char>(in_[i]) : '.';
      return t + (to - from > 24 ? "..." : "");
    }
    const std::size_t n = std::min<std::size_t>(to - from, 8);
    return toHex(in_.data() + from, n, " ") + (to - from > n ? " ..." : "");
  }

  std::ostream& out_;
  const Metadata& m_;
  const RulesInfo& r_;
  const OctetString& in_;
  std::vector<DumpLine>* lines_ = nullptr;
};

void jsonNode(std::ostream& out, const Metadata& m, const Node& n) {
  out << "{\"name\":" << jsonString(n.name) << ",\"type\":" << jsonString(typeLabel(m, n));
  if (n.f->Type) out << ",\"class\":" << jsonString(n.f->Type->ClassName());
  out << ",\"start\":" << n.f->Start << ",\"end\":" << n.f->End;
  if (n.marker) out << ",\"event\":" << jsonString(TraceKindName(n.marker->Kind));
  if (n.openCls) {
    if (!n.resolved.empty())
      out << ",\"resolvedType\":" << jsonString(n.resolved);
    else if (n.raw)
      out << ",\"unresolvedOctets\":" << n.raw->size();
    else
      out << ",\"unresolvedOctets\":null";
  }
  if (n.f->Value) {
    std::string v = formatValue(*n.f->Value, n.desc ? m.resolve(n.desc) : nullptr);
    if (v.empty() && n.raw) v = formatValue(Value::Bytes(*n.raw), nullptr);
    if (!v.empty()) out << ",\"value\":" << jsonString(v);
  }
  if (!n.events.empty()) {
    out << ",\"events\":[";
    for (std::size_t i = 0; i < n.events.size(); ++i) {
      const TraceEvent& e = *n.events[i];
      out << (i ? "," : "") << "{\"kind\":" << jsonString(TraceKindName(e.Kind)) << ",\"start\":" << e.StartBit
          << ",\"end\":" << e.EndBit << ",\"label\":" << jsonString(e.Label)
          << ",\"detail\":" << jsonString(e.Detail) << "}";
    }
    out << "]";
  }
  if (!n.children.empty()) {
    out << ",\"fields\":[";
    for (std::size_t i = 0; i < n.children.size(); ++i) {
      if (i) out << ",";
      jsonNode(out, m, n.children[i]);
    }
    out << "]";
  }
  out << "}";
}

}  // namespace

std::string failurePath(const Metadata& m, const TypeRef& t, const TraceReaper& trace) {
  Annotator a(m, t);
  Node root = a.tree(trace.Root());
  std::string path;
  for (const Node* n = &root; !n->children.empty();) {
    n = &n->children.back();
    if (!n->segment.empty()) path += "/" + n->segment;
  }
  return path;
}

void renderDump(std::ostream& out, const Metadata& m, const TypeRef& t, const RulesInfo& r,
                const OctetString& in, const Decoded& d) {
  out << t.name << " in " << r.title << ": " << in.size() << " octets; the value uses " << d.usedOctets
      << (d.usedOctets == 1 ? " octet" : " octets");
  if (r.bits) out << " (" << d.position << " bits)";
  out << "\n";
  char head[64];
  std::snprintf(head, sizeof head, "%-14s %-28s ", r.bits ? "bits" : "octets", r.bits ? "bits / octets" : "hex");
  out << head << "field\n";
  if (!d.reaper) return;
  Annotator a(m, t);
  Node root = a.tree(d.reaper->Root(), &d.value.value);
  placeEvents(root, *d.reaper);
  TextDump text(out, m, r, in);
  for (const Node& c : root.children) text.node(c, 0);
  for (const TraceEvent* e : root.events) out << "  - " << eventText(*e) << "\n";
  if (d.usedOctets < in.size())
    out << (in.size() - d.usedOctets) << " octets left over after the value\n";
}

std::vector<DumpLine> dumpLines(const Metadata& m, const TypeRef& t, const RulesInfo& r, const OctetString& in,
                                const Decoded& d) {
  std::vector<DumpLine> lines;
  if (!d.reaper) return lines;
  Annotator a(m, t);
  Node root = a.tree(d.reaper->Root(), &d.value.value);
  placeEvents(root, *d.reaper);
  TextDump text(std::cout, m, r, in);
  text.collectInto(&lines);
  for (const Node& c : root.children) text.node(c, 0);
  for (const TraceEvent* e : root.events) {
    DumpLine l;
    l.what = DumpLine::What::Event;
    l.start = e->StartBit;
    l.end = e->EndBit;
    l.marked = true;
    l.kind = e->Kind;
    l.text = "- " + eventText(*e);
    lines.push_back(std::move(l));
  }
  return lines;
}

void renderDumpJson(std::ostream& out, const Metadata& m, const TypeRef& t, const RulesInfo& r,
                    const OctetString& in, const Decoded& d) {
  out << "{\"type\":" << jsonString(t.name) << ",\"typeId\":" << t.id << ",\"rules\":" << jsonString(r.name)
      << ",\"unit\":" << jsonString(r.bits ? "bit" : "octet") << ",\"size\":" << in.size()
      << ",\"used\":" << d.usedOctets << ",\"end\":" << d.position << ",\"octets\":" << jsonString(toHex(in))
      << ",\"fields\":[";
  if (d.reaper) {
    Annotator a(m, t);
    Node root = a.tree(d.reaper->Root(), &d.value.value);
    placeEvents(root, *d.reaper);
    for (std::size_t i = 0; i < root.children.size(); ++i) {
      if (i) out << ",";
      jsonNode(out, m, root.children[i]);
    }
    out << "],\"events\":[";
    for (std::size_t i = 0; i < root.events.size(); ++i) {
      const TraceEvent& e = *root.events[i];
      out << (i ? "," : "") << "{\"kind\":" << jsonString(TraceKindName(e.Kind)) << ",\"start\":" << e.StartBit
          << ",\"end\":" << e.EndBit << ",\"label\":" << jsonString(e.Label) << "}";
    }
  }
  out << "]}\n";
}

}  // namespace tessel::tool
