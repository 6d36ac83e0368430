// Reads project metadata on the host side. The layout is the unaligned-PER
// encoding of the metadata schema: a list of type entries (id, name, type
// description) and a list of value entries (type id, value id, octets).
#include "tool/metadata.hpp"

#include <string>
#include <utility>

namespace tessel::tool {
namespace {

// Thrown inside the reader only; readMetadata turns it into an error value.
struct ReadError {
  std::string message;
};

class BitReader {
 public:
  BitReader(const std::uint8_t* p, std::size_t n) : p_(p), bits_(n * 8) {}

  std::uint64_t bits(int n) {
    if (static_cast<std::uint64_t>(n) > remaining()) fail("metadata ends too early");
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i, ++pos_) v = v << 1 | ((p_[pos_ / 8] >> (7 - pos_ % 8)) & 1);
    return v;
  }
  bool bit() { return bits(1) != 0; }
  std::uint64_t remaining() const { return bits_ - pos_; }
  std::uint64_t position() const { return pos_; }

  // An unconstrained length determinant. Fragmented lengths (16K blocks)
  // come back as `more` = true: the caller reads the block and asks again.
  std::uint64_t length(bool& more) {
    const std::uint64_t b = bits(8);
    more = false;
    if (!(b & 0x80)) return b;
    if ((b & 0xC0) == 0x80) return (b & 0x3F) << 8 | bits(8);
    const std::uint64_t m = b & 0x3F;
    if (m < 1 || m > 4) fail("invalid length determinant in metadata");
    more = true;
    return m * 16384;
  }
  // A count of list elements, each taking at least `minBits`.
  template <class F>
  void list(std::uint64_t minBits, F&& each) {
    bool more = true;
    while (more) {
      const std::uint64_t n = length(more);
      if (n * minBits > remaining()) fail("metadata ends too early");
      for (std::uint64_t i = 0; i < n; ++i) each();
    }
  }
  OctetString octets() {
    OctetString out;
    bool more = true;
    while (more) {
      const std::uint64_t n = length(more);
      if (n * 8 > remaining()) fail("metadata ends too early");
      for (std::uint64_t i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(bits(8)));
    }
    return out;
  }
  std::string text() {
    OctetString o = octets();
    return std::string(o.begin(), o.end());
  }
  BigInt integer() {
    OctetString o = octets();
    if (o.empty()) fail("empty INTEGER in metadata");
    BigInt v = 0;
    for (std::uint8_t b : o) v = v * 256 + b;
    if (o[0] & 0x80) {
      BigInt mod = 1;
      mod <<= 8 * o.size();
      v -= mod;
    }
    return v;
  }
  std::int64_t int64() {
    BigInt v = integer();
    if (!v.fits_slong_p()) fail("metadata number out of range: " + v.get_str());
    return v.get_si();
  }

  [[noreturn]] static void fail(std::string m) { throw ReadError{std::move(m)}; }

 private:
  const std::uint8_t* p_;
  std::uint64_t bits_;
  std::uint64_t pos_ = 0;
};

class Reader {
 public:
  explicit Reader(BitReader& in) : in_(in) {}

  TypeDescPtr type() {
    if (++depth_ > 200) BitReader::fail("type descriptions nested too deeply");
    auto t = std::make_shared<TypeDesc>();
    t->cls = static_cast<int>(in_.bits(6));
    switch (t->cls) {
      case kBoolean: case kNull: case kObjectIdentifier: case kRelativeOid: case kTeletexString:
      case kVideotexString: case kGraphicString: case kGeneralString: case kUTF8String:
      case kCharacterString: case kObjectDescriptor: case kGeneralizedTime: case kUTCTime:
        if (in_.bit()) constraint(*t);
        break;
      case kInteger: {
        const bool lo = in_.bit(), hi = in_.bit(), nn = in_.bit(), c = in_.bit();
        if (lo) t->lower = in_.integer();
        if (hi) t->upper = in_.integer();
        t->extensible = in_.bit();
        if (nn) namedNumbers(t->named);
        if (c) constraint(*t);
        break;
      }
      case kEnumerated: {
        const bool c = in_.bit();
        namedNumbers(t->named);
        t->extensible = in_.bit();
        namedNumbers(t->extNamed);
        if (c) constraint(*t);
        break;
      }
      case kReal: {
        const bool c = in_.bit();
        in_.bits(2);  // the OER form
        if (c) constraint(*t);
        break;
      }
      case kBitString: {
        const bool lo = in_.bit(), hi = in_.bit(), nb = in_.bit(), c = in_.bit();
        sizes(*t, lo, hi);
        if (nb) namedNumbers(t->named);
        if (c) constraint(*t);
        break;
      }
      case kOctetString: {
        const bool lo = in_.bit(), hi = in_.bit(), c = in_.bit();
        sizes(*t, lo, hi);
        if (c) constraint(*t);
        break;
      }
      case kNumericString: case kPrintableString: case kVisibleString: case kIA5String:
      case kUniversalString: case kBMPString: {
        const bool lo = in_.bit(), hi = in_.bit(), pa = in_.bit(), c = in_.bit();
        sizes(*t, lo, hi);
        if (pa) {
          t->alphabet.emplace();
          in_.list(16, [&] { t->alphabet->push_back(in_.int64()); });
        }
        if (c) constraint(*t);
        break;
      }
      case kSequence: case kSet: {
        const bool c = in_.bit();
        in_.list(8, [&] { t->members.push_back(component()); });
        t->extensible = in_.bit();
        int group = 0;
        in_.list(1, [&] {
          if (!in_.bit()) {
            t->members.push_back(addition(-1));
          } else {
            in_.list(8, [&] { t->members.push_back(addition(group)); });
            ++group;
          }
        });
        if (c) constraint(*t);
        break;
      }
      case kSequenceOf: case kSetOf: {
        const bool lo = in_.bit(), hi = in_.bit(), cn = in_.bit(), c = in_.bit();
        sizes(*t, lo, hi);
        if (cn) t->refName = in_.text();  // the element's name, when given
        t->elem = type();
        if (c) constraint(*t);
        break;
      }
      case kChoice: {
        const bool c = in_.bit();
        in_.list(8, [&] { t->members.push_back(alternative(false)); });
        t->extensible = in_.bit();
        in_.list(8, [&] { t->members.push_back(alternative(true)); });
        if (c) constraint(*t);
        break;
      }
      case kImplicit: case kExplicit:
        t->tag = in_.int64();
        t->elem = type();
        break;
      case kReference:
        t->refId = in_.int64();
        t->refName = in_.text();
        break;
      case kTableConstraintFix:
        t->elem = type();
        rows(*t);
        links(*t);
        break;
      case kTableConstraintOpen:
        rows(*t);
        links(*t);
        break;
      case kTypeConstraintOpen:
        t->elem = type();
        t->contained = type();
        break;
      default:
        BitReader::fail("unsupported ASN.1 metadata type id: " + std::to_string(t->cls));
    }
    --depth_;
    return t;
  }

 private:
  void sizes(TypeDesc& t, bool lo, bool hi) {
    if (lo) t.lower = in_.integer();
    if (hi) t.upper = in_.integer();
    t.extensible = in_.bit();
  }
  void namedNumbers(std::vector<NamedNumber>& out) {
    in_.list(16, [&] {
      NamedNumber n;
      n.Name = in_.text();
      n.Number = in_.int64();
      out.push_back(std::move(n));
    });
  }
  Member component() {
    const bool dv = in_.bit(), label = in_.bit(), comment = in_.bit();
    Member m;
    m.name = in_.text();
    m.type = type();
    m.optional = in_.bit();
    if (dv) {
      in_.octets();
      m.hasDefault = true;
    }
    if (label) in_.text();
    if (comment) in_.text();
    return m;
  }
  Member addition(int group) {
    const bool dv = in_.bit(), label = in_.bit(), comment = in_.bit();
    in_.integer();  // the host field index
    Member m;
    m.name = in_.text();
    m.type = type();
    m.optional = in_.bit();
    if (dv) {
      in_.octets();
      m.hasDefault = true;
    }
    if (label) in_.text();
    if (comment) in_.text();
    m.extension = true;
    m.group = group;
    return m;
  }
  Member alternative(bool extension) {
    const bool label = in_.bit(), comment = in_.bit();
    Member m;
    m.name = in_.text();
    m.type = type();
    if (label) in_.text();
    if (comment) in_.text();
    m.extension = extension;
    return m;
  }
  void rows(TypeDesc& t) {
    in_.list(8, [&] {
      const bool name = in_.bit(), fixed = in_.bit();
      TableRow r;
      in_.list(8, [&] { r.selectors.push_back(in_.octets()); });
      r.type = type();
      if (name) r.object = in_.text();
      if (fixed) r.fixed = in_.octets();
      t.rows.push_back(std::move(r));
    });
  }
  void links(TypeDesc& t) {
    in_.list(16, [&] {
      TableLink l;
      l.level = in_.int64();
      in_.list(16, [&] { l.path.push_back(in_.int64()); });
      t.links.push_back(std::move(l));
    });
  }
  // Constraints are skipped; the type only notes that it has one.
  void constraint(TypeDesc& t) {
    t.constrained = true;
    constraintBody();
  }
  void constraintBody() {
    if (++depth_ > 200) BitReader::fail("constraints nested too deeply");
    if (in_.bit()) {
      in_.list(9, [&] {
        in_.bit();  // extensible
        in_.list(3, [&] { leaf(); });
      });
    }
    --depth_;
  }
  void leaf() {
    if (++depth_ > 200) BitReader::fail("constraints nested too deeply");
    const std::uint64_t kind = in_.bits(3);
    switch (kind) {
      case 0: case 1: {
        const bool lo = in_.bit(), hi = in_.bit();
        if (lo) in_.integer();
        if (hi) in_.integer();
        in_.bits(3);
        break;
      }
      case 2:
        in_.list(32, [&] {
          in_.integer();
          in_.integer();
        });
        in_.bit();
        break;
      case 3:
        in_.octets();
        break;
      case 4: {
        const bool presence = in_.bit(), cc = in_.bit();
        in_.octets();
        if (presence) in_.octets();
        if (cc) constraintBody();
        break;
      }
      case 5:
        leaf();
        break;
      default:
        break;
    }
    --depth_;
  }

  BitReader& in_;
  int depth_ = 0;
};

}  // namespace

Result<Metadata> readMetadata(const std::uint8_t* octets, std::size_t size) {
  Metadata m;
  try {
    BitReader in(octets, size);
    Reader r(in);
    in.list(8 + 8 + 6, [&] {
      MetaTypeEntry e;
      e.id = in.int64();
      e.name = in.text();
      e.type = r.type();
      m.types.push_back(std::move(e));
    });
    in.list(24, [&] {
      MetaValueEntry v;
      v.tid = in.int64();
      v.vid = in.int64();
      v.octets = in.octets();
      m.values.push_back(std::move(v));
    });
  } catch (const ReadError& e) {
    return {{}, Error("invalid metadata: " + e.message)};
  }
  return {std::move(m), {}};
}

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

const MetaValueEntry* Metadata::findValue(std::int64_t vid) const {
  const MetaValueEntry* found = nullptr;
  for (const MetaValueEntry& v : values)
    if (v.vid == vid) found = &v;
  return found;
}

const TypeDesc* Metadata::follow(const TypeDesc* t) const {
  for (int hops = 0; t && t->cls == kReference; ++hops) {
    if (hops > 64) return nullptr;
    const MetaTypeEntry* e = findType(t->refId);
    t = e ? e->type.get() : nullptr;
  }
  return t;
}

const TypeDesc* Metadata::resolve(const TypeDesc* t) const {
  for (int hops = 0; t; ++hops) {
    if (hops > 64) return nullptr;
    if (t->cls == kReference)
      t = follow(t);
    else if (t->cls == kImplicit || t->cls == kExplicit)
      t = t->elem.get();
    else
      return t;
  }
  return nullptr;
}

const char* classKeyword(int cls) {
  static const char* const names[] = {
      "BOOLEAN", "NULL", "INTEGER", "ENUMERATED", "REAL", "BIT STRING", "OCTET STRING",
      "OBJECT IDENTIFIER", "RELATIVE-OID", "NumericString", "PrintableString", "VisibleString",
      "IA5String", "TeletexString", "VideotexString", "GraphicString", "GeneralString",
      "UniversalString", "BMPString", "UTF8String", "CHARACTER STRING", "ObjectDescriptor",
      "GeneralizedTime", "UTCTime", "SEQUENCE", "SET", "SEQUENCE OF", "SET OF", "CHOICE",
      "IMPLICIT", "EXPLICIT", "reference", "fixed-type field", "open type", "CONTAINING"};
  return cls >= 0 && cls < 35 ? names[cls] : "unknown";
}

std::string tagText(std::int64_t tag) {
  const auto first = static_cast<std::uint64_t>(tag) & 0xFF;
  std::uint64_t number = first & 0x1F;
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
  for (std::size_t i = 0; i < cps.size();) {
    std::size_t j = i;
    while (j + 1 < cps.size() && cps[j + 1] == cps[j] + 1) ++j;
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
bool defaultAlphabet(int cls, const std::vector<std::int64_t>& a) {
  std::vector<std::int64_t> d;
  auto range = [&](std::int64_t lo, std::int64_t hi) {
    for (std::int64_t c = lo; c <= hi; ++c) d.push_back(c);
  };
  switch (cls) {
    case kNumericString: d = {' '}; range('0', '9'); break;
    case kPrintableString:
      d = {' ', '\'', '(', ')', '+', ',', '-', '.', '/'};
      range('0', '9');
      d.insert(d.end(), {':', '=', '?'});
      range('A', 'Z');
      range('a', 'z');
      break;
    case kVisibleString: range(32, 126); break;
    case kIA5String: range(0, 127); break;
    default: return false;
  }
  return a == d;
}

std::string describeIn(const TypeDesc& t, int depth, const TypeDesc* enclosing);

// A link as a component reference: "@kind" when it starts at the enclosing
// SEQUENCE or SET, else the level and the component numbers.
std::string linkText(const TableLink& l, const TypeDesc* enclosing) {
  std::vector<const Member*> root;
  if (enclosing)
    for (const Member& m : enclosing->members)
      if (!m.extension) root.push_back(&m);
  std::string s = "@";
  std::size_t from = 0;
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
    if (types || item.empty()) {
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

namespace {

std::string describeIn(const TypeDesc& t, int depth, const TypeDesc* enclosing) {
  const auto describe = [](const TypeDesc& d, int n) { return describeIn(d, n, nullptr); };
  std::string s;
  const bool sized = t.cls == kBitString || t.cls == kOctetString || t.cls == kSequenceOf ||
                     t.cls == kSetOf || (t.cls >= kNumericString && t.cls <= kBMPString);
  switch (t.cls) {
    case kReference:
      return t.refName.empty() ? "#" + std::to_string(t.refId) : t.refName;
    case kImplicit:
      return tagText(t.tag) + " IMPLICIT " + (t.elem ? describe(*t.elem, depth) : "?");
    case kExplicit:
      return tagText(t.tag) + " " + (t.elem ? describe(*t.elem, depth) : "?");
    case kSequence: case kSet: case kChoice: {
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
    case kSequenceOf: case kSetOf: {
      s = t.cls == kSequenceOf ? "SEQUENCE" : "SET";
      if (t.lower || t.upper) s += " (SIZE (" + range(t) + (t.extensible ? ", ..." : "") + "))";
      return s + " OF " + (t.elem ? describe(*t.elem, depth - 1) : "?");
    }
    case kInteger:
      s = "INTEGER";
      if (!t.named.empty()) s += " { " + namedList(t.named) + " }";
      if (t.lower || t.upper) s += " (" + range(t) + (t.extensible ? ", ..." : "") + ")";
      break;
    case kEnumerated:
      s = "ENUMERATED { " + namedList(t.named);
      if (t.extensible) s += ", ...";
      if (!t.extNamed.empty()) s += ", " + namedList(t.extNamed);
      s += " }";
      break;
    case kBitString:
      s = "BIT STRING";
      if (!t.named.empty()) s += " { " + namedList(t.named) + " }";
      break;
    case kTypeConstraintOpen:
      return std::string(t.elem ? describe(*t.elem, depth) : "?") + " (CONTAINING " +
             (t.contained ? describe(*t.contained, depth) : "?") + ")";
    case kTableConstraintFix:
      return (t.elem ? describe(*t.elem, depth) : "fixed-type field") + tableText(t, depth, enclosing, false);
    case kTableConstraintOpen:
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
  const TypeDesc* r = m.resolve(&t);
  return r ? classKeyword(r->cls) : "unresolved";
}

}  // namespace tessel::tool
