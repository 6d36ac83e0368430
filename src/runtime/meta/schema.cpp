#include "runtime/meta/schema.hpp"

#include <array>
#include <initializer_list>
#include <type_traits>

#include "runtime/model/values.hpp"

namespace tessel {

namespace {

// What a component of a meta-schema record holds.
enum class Slot : std::uint8_t {
  Int,         // INTEGER into a 64-bit number
  Big,         // INTEGER into a BigInt
  Bool,        // BOOLEAN
  Text,        // UTF8String
  Octets,      // OCTET STRING
  Type,        // AsnType, through the reference "AsnType"
  MetaType,    // AsnType, the meta-type itself (top-level type entries)
  Constraint,  // the constraint pseudo-type
  Oer,         // ENUMERATED { DEFAULT, BINARY32, BINARY64 }
  List,        // SEQUENCE OF a sub-record
  IntList,     // SEQUENCE OF INTEGER
  OctetsList,  // SEQUENCE OF OCTET STRING
  Additions,   // SEQUENCE OF ExtensionAddition
};

struct Comp {
  const char* name;   // the component's name
  const char* field;  // the host field's name
  Slot slot;
  bool optional = false;
  MetaRecord sub = MetaRecord::Simple;  // the element record of a List
};

struct RecordSpec {
  const char* name;
  std::initializer_list<Comp> comps;
};

constexpr Comp c(const char* name, Slot s, bool opt = false, MetaRecord sub = MetaRecord::Simple) {
  return {name, name, s, opt, sub};
}
constexpr bool OPT = true;
constexpr Comp kConstraint = c("constraint", Slot::Constraint, OPT);
constexpr Comp kLmin = c("lmin", Slot::Int, OPT);
constexpr Comp kLmax = c("lmax", Slot::Int, OPT);
constexpr Comp kExtensible = c("extensible", Slot::Bool);

// The meta-schema, record by record, in the order of MetaRecord.
const RecordSpec& specOf(MetaRecord r) {
  using M = MetaRecord;
  static const std::array<RecordSpec, kMetaRecordCount> specs = {{
      {"Simple", {kConstraint}},
      {"IntegerContent",
       {c("bmin", Slot::Big, OPT), c("bmax", Slot::Big, OPT), kExtensible,
        c("namedNumbers", Slot::List, OPT, M::NamedNumber), kConstraint}},
      {"EnumeratedContent",
       {c("rootEnumeration", Slot::List, false, M::NamedNumber), kExtensible,
        c("extensionEnumeration", Slot::List, false, M::NamedNumber), kConstraint}},
      {"RealContent", {c("oerEncoding", Slot::Oer), kConstraint}},
      {"BitStringContent",
       {kLmin, kLmax, kExtensible, c("namedBits", Slot::List, OPT, M::NamedNumber), kConstraint}},
      {"OctetStringContent", {kLmin, kLmax, kExtensible, kConstraint}},
      {"AlphabetStringContent",
       {kLmin, kLmax, kExtensible, c("permittedAlphabets", Slot::IntList, OPT), kConstraint}},
      {"CompositeContent",
       {c("rootComponents", Slot::List, false, M::ComponentContent), kExtensible,
        c("ExtensionAdditions", Slot::Additions), kConstraint}},
      {"ListContent",
       {kLmin, kLmax, kExtensible, c("componentName", Slot::Text, OPT),
        c("componentType", Slot::Type), kConstraint}},
      {"ChoiceContent",
       {c("RootAlternatives", Slot::List, false, M::AlternativeContent), kExtensible,
        c("ExtensionAlternatives", Slot::List, false, M::AlternativeContent), kConstraint}},
      {"TaggedContent", {c("tag", Slot::Int), c("underlyingType", Slot::Type)}},
      {"ReferenceContent", {c("refId", Slot::Int), c("name", Slot::Text)}},
      {"FixTypeContent",
       {c("actualType", Slot::Type), c("rows", Slot::List, false, M::RowContent),
        c("links", Slot::List, false, M::LinkContent)}},
      {"OpenTypeContent",
       {c("rows", Slot::List, false, M::RowContent), c("links", Slot::List, false, M::LinkContent)}},
      {"ContainingContent", {c("containingType", Slot::Type), c("containedType", Slot::Type)}},
      {"NamedNumber", {c("name", Slot::Text), c("number", Slot::Int)}},
      {"ComponentContent",
       {c("name", Slot::Text), c("type", Slot::Type), c("optional", Slot::Bool),
        c("Defval", Slot::Octets, OPT), c("label", Slot::Text, OPT), c("comment", Slot::Text, OPT)}},
      {"AdditionContent",
       {c("index", Slot::Int), c("name", Slot::Text), c("type", Slot::Type), c("optional", Slot::Bool),
        c("Defval", Slot::Octets, OPT), c("label", Slot::Text, OPT), c("comment", Slot::Text, OPT)}},
      {"GroupContent", {c("extensionAdditionTypes", Slot::List, false, M::AdditionContent)}},
      {"AlternativeContent",
       {c("name", Slot::Text), c("type", Slot::Type), c("label", Slot::Text, OPT),
        c("comment", Slot::Text, OPT)}},
      {"RowContent",
       {c("selectorValues", Slot::OctetsList), c("actualType", Slot::Type),
        c("objectName", Slot::Text, OPT), c("fixedValue", Slot::Octets, OPT)}},
      {"LinkContent", {c("relativeLevel", Slot::Int), c("componentIndices", Slot::IntList)}},
      {"TypeEntry", {{"", "Id", Slot::Int}, {"", "Name", Slot::Text}, {"", "Type", Slot::MetaType}}},
      {"ValueEntry", {{"", "Tid", Slot::Int}, {"", "Vid", Slot::Int}, {"", "Octets", Slot::Octets}}},
      {"Metadata",
       {{"", "Types", Slot::List, false, M::TypeEntry}, {"", "Values", Slot::List, false, M::ValueEntry}}},
  }};
  return specs[static_cast<std::size_t>(r)];
}

// The alternatives of the meta-type: name and content, by TypeId.
struct AltSpec {
  const char* name;
  MetaRecord content;
};
constexpr std::array<AltSpec, kAsnTypeAlternatives> kAlternatives = {{
    {"BOOLEAN", MetaRecord::Simple},
    {"tessel.NULL", MetaRecord::Simple},
    {"INTEGER", MetaRecord::IntegerContent},
    {"ENUMERATED", MetaRecord::EnumeratedContent},
    {"REAL", MetaRecord::RealContent},
    {"BIT STRING", MetaRecord::BitStringContent},
    {"OCTET STRING", MetaRecord::OctetStringContent},
    {"OBJECT IDENTIFIER", MetaRecord::Simple},
    {"RELATIVE-OID", MetaRecord::Simple},
    {"NumericString", MetaRecord::AlphabetStringContent},
    {"PrintableString", MetaRecord::AlphabetStringContent},
    {"VisibleString", MetaRecord::AlphabetStringContent},
    {"IA5String", MetaRecord::AlphabetStringContent},
    {"TeletexString", MetaRecord::Simple},
    {"VideotexString", MetaRecord::Simple},
    {"GraphicString", MetaRecord::Simple},
    {"GeneralString", MetaRecord::Simple},
    {"UniversalString", MetaRecord::AlphabetStringContent},
    {"BMPString", MetaRecord::AlphabetStringContent},
    {"UTF8String", MetaRecord::Simple},
    {"CharacterString", MetaRecord::Simple},
    {"ObjectDescriptor", MetaRecord::Simple},
    {"GeneralizedTime", MetaRecord::Simple},
    {"UTCTimeType", MetaRecord::Simple},
    {"SEQUENCE", MetaRecord::CompositeContent},
    {"SET", MetaRecord::CompositeContent},
    {"SEQUENCE OF", MetaRecord::ListContent},
    {"SET OF", MetaRecord::ListContent},
    {"CHOICE", MetaRecord::ChoiceContent},
    {"IMPLICIT", MetaRecord::TaggedContent},
    {"EXPLICIT", MetaRecord::TaggedContent},
    {"ReferencedType", MetaRecord::ReferenceContent},
    {"TableConstraintFixType", MetaRecord::FixTypeContent},
    {"TableConstraintOpenType", MetaRecord::OpenTypeContent},
    {"TypeConstraintOpenType", MetaRecord::ContainingContent},
}};

// ---------------------------------------------------------------------------
// Host record shapes, built once.

class MetaShapes {
 public:
  MetaShapes() {
    // Records refer to their element records, which build() makes on demand.
    for (std::size_t i = 0; i < kMetaRecordCount; ++i) build(static_cast<MetaRecord>(i));
  }
  const Shape* record(MetaRecord r) const { return records_[static_cast<std::size_t>(r)]; }
  const Shape* addition() const { return addition_; }

 private:
  const Shape* build(MetaRecord r) {
    const Shape*& slot = records_[static_cast<std::size_t>(r)];
    if (slot) return slot;
    std::vector<Field> fields;
    for (const Comp& comp : specOf(r).comps) {
      const Shape* s = slotShape(comp);
      fields.push_back({comp.field, comp.optional ? owner_.PointerTo(s) : s});
    }
    slot = owner_.Record(std::string("metadata.") + specOf(r).name, std::move(fields));
    return slot;
  }

  const Shape* slotShape(const Comp& comp) {
    switch (comp.slot) {
      case Slot::Int: return shapes::Int64();
      case Slot::Big: return shapes::BigInt();
      case Slot::Bool: return shapes::Bool();
      case Slot::Text: return shapes::String();
      case Slot::Octets: return shapes::OctetString();
      case Slot::Type:
      case Slot::MetaType: return shapes::Type();
      case Slot::Constraint: return shapes::Constraint();
      case Slot::Oer: return shapes::Enumerated();
      case Slot::List: return owner_.SliceOf(build(comp.sub));
      case Slot::IntList: return owner_.SliceOf(shapes::Int64());
      case Slot::OctetsList: return owner_.SliceOf(shapes::OctetString());
      case Slot::Additions: {
        if (!addition_)
          addition_ = owner_.Choice("metadata.ExtensionAddition",
                                    {{"extensionAdditionType", build(MetaRecord::AdditionContent)},
                                     {"extensionAdditionGroup", build(MetaRecord::GroupContent)}});
        return owner_.SliceOf(addition_);
      }
    }
    return nullptr;
  }

  Shapes owner_;
  std::array<const Shape*, kMetaRecordCount> records_{};
  const Shape* addition_ = nullptr;
};

const MetaShapes& metaShapes() {
  static const MetaShapes s;
  return s;
}

// ---------------------------------------------------------------------------
// Descriptors of the meta-schema, built afresh for every schema.

class SchemaBuilder {
 public:
  SchemaBuilder() : meta_(make<AsnTypeType>()), ref_(make<ReferencedType>()) {
    ref_->RefId = 0;
    ref_->Name = "AsnType";
    ref_->UnderlyingType = meta_.get();
    std::vector<Alternative> alts;
    for (const AltSpec& a : kAlternatives) alts.push_back({a.name, record(a.content), "", ""});
    meta_->SetRootAlternatives(std::move(alts));
  }

  std::shared_ptr<AsnTypeType> meta() const { return meta_; }
  std::shared_ptr<SequenceType> record(MetaRecord r) {
    auto& slot = records_[static_cast<std::size_t>(r)];
    if (slot) return slot;
    std::vector<Component> comps;
    for (const Comp& comp : specOf(r).comps) {
      Component k;
      k.Name = comp.name;
      k.Type = slotType(comp);
      k.Optional = comp.optional;
      comps.push_back(std::move(k));
    }
    slot = make<SequenceType>();
    slot->SetRootComponents(std::move(comps));
    return slot;
  }

 private:
  static std::shared_ptr<SequenceOfType> listOf(TypePtr element) {
    auto l = make<SequenceOfType>();
    l->SetComponentType(std::move(element));
    return l;
  }

  TypePtr slotType(const Comp& comp) {
    switch (comp.slot) {
      case Slot::Int:
      case Slot::Big: return integer_;
      case Slot::Bool: return boolean_;
      case Slot::Text: return utf8_;
      case Slot::Octets: return octets_;
      case Slot::Type: return ref_;
      case Slot::MetaType: return meta_;
      case Slot::Constraint: return constraint_;
      case Slot::Oer: {
        auto e = make<EnumeratedType>();
        e->SetRootEnumeration({{"DEFAULT", 0}, {"BINARY32", 1}, {"BINARY64", 2}});
        return e;
      }
      case Slot::List: return listOf(record(comp.sub));
      case Slot::IntList: return listOf(integer_);
      case Slot::OctetsList: return listOf(octets_);
      case Slot::Additions: {
        auto ext = make<ExtensionType>();
        ext->SetRootAlternatives({{"extensionAdditionType", record(MetaRecord::AdditionContent), "", ""},
                                  {"extensionAdditionGroup", record(MetaRecord::GroupContent), "", ""}});
        return listOf(ext);
      }
    }
    return nullptr;
  }

  std::shared_ptr<AsnTypeType> meta_;
  std::shared_ptr<ReferencedType> ref_;
  TypePtr integer_ = make<IntegerType>();
  TypePtr boolean_ = make<BooleanType>(TypeClass::Boolean);
  TypePtr utf8_ = make<UTF8StringType>(TypeClass::UTF8String);
  TypePtr octets_ = make<OctetStringType>();
  TypePtr constraint_ = make<ConstraintType>();
  std::array<std::shared_ptr<SequenceType>, kMetaRecordCount> records_{};
};

// ---------------------------------------------------------------------------
// Bindings between content records and descriptor fields. One function per
// content kind names the fields in component order; it serves both
// directions through a reader (record to descriptor) or a writer
// (descriptor to record).

template <class T>
struct IsShared : std::false_type {};
template <class T>
struct IsShared<std::shared_ptr<T>> : std::true_type {};

// Record to descriptor.
class Reader {
 public:
  explicit Reader(const Value& rec) : rec_(rec) {}

  void integer(std::size_t i, std::int64_t& out) { out = rec_.Field(i).AsInt(); }
  void flag(std::size_t i, bool& out) { out = rec_.Field(i).AsBool(); }
  void text(std::size_t i, std::string& out) { out = rec_.Field(i).Str(); }
  void type(std::size_t i, TypePtr& out) { out = rec_.Field(i).TypeRef(); }
  void bytes(std::size_t i, OctetString& out) { out = rec_.Field(i).AsBytes(); }
  void optText(std::size_t i, std::string& out) {
    const Value& v = getField(rec_, i);
    out = v.IsValid() ? v.Str() : std::string();
  }
  void optInt(std::size_t i, std::optional<std::int64_t>& out) {
    const Value& v = getField(rec_, i);
    out = v.IsValid() ? std::optional<std::int64_t>(v.AsInt()) : std::nullopt;
  }
  void optBig(std::size_t i, std::optional<BigInt>& out) {
    const Value& v = getField(rec_, i);
    out = v.IsValid() ? std::optional<BigInt>(v.AsBigInt()) : std::nullopt;
  }
  void optBytes(std::size_t i, std::optional<OctetString>& out) {
    const Value& v = getField(rec_, i);
    out = v.IsValid() ? std::optional<OctetString>(v.AsBytes()) : std::nullopt;
  }
  void constraint(std::size_t i, std::shared_ptr<Constraint>& out) {
    const Value& v = getField(rec_, i);
    out = v.IsValid() ? v.ConstraintRef() : nullptr;
  }
  // A list of records (or of shared records), each bound by f.
  template <class T, class F>
  void list(std::size_t i, std::vector<T>& out, F f, bool = false) {
    out.clear();
    const Value& l = getField(rec_, i);
    if (!l.IsValid() || l.IsNil()) return;
    for (const Value& e : l.Elements()) {
      Reader sub(e);
      if constexpr (IsShared<T>::value) {
        auto x = std::make_shared<typename T::element_type>();
        f(sub, *x);
        out.push_back(std::move(x));
      } else {
        T x{};
        f(sub, x);
        out.push_back(std::move(x));
      }
    }
  }
  template <class T>
  void numbers(std::size_t i, std::vector<T>& out) {
    out.clear();
    const Value& l = getField(rec_, i);
    if (!l.IsValid() || l.IsNil()) return;
    for (const Value& e : l.Elements()) out.push_back(static_cast<T>(e.AsInt()));
  }
  template <class T>
  void optNumbers(std::size_t i, std::optional<std::vector<T>>& out) {
    out.reset();
    if (getField(rec_, i).IsValid()) numbers(i, out.emplace());
  }
  void octetsList(std::size_t i, std::vector<OctetString>& out) {
    out.clear();
    for (const Value& e : rec_.Field(i).Elements()) out.push_back(e.AsBytes());
  }
  void oer(std::size_t i, std::int64_t& out) { out = rec_.Field(i).AsInt(); }
  void additions(std::size_t i, std::vector<std::shared_ptr<ExtensionAddition>>& out);

 private:
  const Value& rec_;
};

// Descriptor to record.
class Writer {
 public:
  explicit Writer(Value& rec) : rec_(rec) {}

  void integer(std::size_t i, std::int64_t v) { rec_.Field(i).SetInt(v); }
  void flag(std::size_t i, bool v) { rec_.Field(i).SetBool(v); }
  void text(std::size_t i, const std::string& v) { rec_.Field(i).SetString(v); }
  void type(std::size_t i, const TypePtr& v) { rec_.Field(i).SetTypeRef(v); }
  void bytes(std::size_t i, const OctetString& v) { rec_.Field(i).SetBytes(v); }
  void optText(std::size_t i, const std::string& v) {
    if (!v.empty()) createField(rec_, i).SetString(v);
  }
  void optInt(std::size_t i, const std::optional<std::int64_t>& v) {
    if (v) createField(rec_, i).SetInt(*v);
  }
  void optBig(std::size_t i, const std::optional<BigInt>& v) {
    if (v) createField(rec_, i).AsBigInt() = *v;
  }
  void optBytes(std::size_t i, const std::optional<OctetString>& v) {
    if (v) createField(rec_, i).SetBytes(*v);
  }
  void constraint(std::size_t i, const std::shared_ptr<Constraint>& v) {
    if (v) createField(rec_, i).SetConstraintRef(v);
  }
  // An OPTIONAL list is written only when it has elements.
  template <class T, class F>
  void list(std::size_t i, const std::vector<T>& in, F f, bool optional = false) {
    if (optional && in.empty()) return;
    Value& l = createField(rec_, i);
    l.Resize(0);
    for (const T& x : in) {
      Writer sub(l.AppendNew());
      if constexpr (IsShared<T>::value) {
        if (x) f(sub, *x);
      } else {
        f(sub, x);
      }
    }
  }
  template <class T>
  void numbers(std::size_t i, const std::vector<T>& in) {
    Value& l = createField(rec_, i);
    l.Resize(0);
    for (T n : in) l.AppendNew().SetInt(n);
  }
  template <class T>
  void optNumbers(std::size_t i, const std::optional<std::vector<T>>& in) {
    if (in) numbers(i, *in);
  }
  void octetsList(std::size_t i, const std::vector<OctetString>& in) {
    Value& l = rec_.Field(i);
    l.Resize(0);
    for (const OctetString& o : in) l.AppendNew().SetBytes(o);
  }
  void oer(std::size_t i, std::int64_t v) { rec_.Field(i).SetEnum(v, static_cast<std::int32_t>(v)); }
  void additions(std::size_t i, const std::vector<std::shared_ptr<ExtensionAddition>>& in);

 private:
  Value& rec_;
};

// The same class with the constness of D.
template <class T, class D>
using Like = std::conditional_t<std::is_const_v<D>, const T, T>;
template <class T, class D>
Like<T, D>& as(D& d) {
  return static_cast<Like<T, D>&>(d);
}

template <class IO, class N>
void bindNamedNumber(IO& io, N& n) {
  io.text(0, n.Name);
  io.integer(1, n.Number);
}

// The six fields that components and extension addition types share, from
// field `at` on.
template <class IO, class C>
void bindComponentBase(IO& io, C& c, std::size_t at) {
  io.text(at, c.Name);
  io.type(at + 1, c.Type);
  io.flag(at + 2, c.Optional);
  io.optBytes(at + 3, c.Defval);
  io.optText(at + 4, c.Label);
  io.optText(at + 5, c.Comment);
}

template <class IO, class A>
void bindAddition(IO& io, A& a) {
  io.integer(0, a.Index);
  bindComponentBase(io, a, 1);
}

template <class IO, class A>
void bindAlternative(IO& io, A& a) {
  io.text(0, a.Name);
  io.type(1, a.Type);
  io.optText(2, a.Label);
  io.optText(3, a.Comment);
}

template <class IO, class R>
void bindRow(IO& io, R& r) {
  io.octetsList(0, r.SelectorValues);
  io.type(1, r.ActualType);
  io.optText(2, r.ObjectName);
  io.optBytes(3, r.FixedValue);
}

template <class IO, class L>
void bindLink(IO& io, L& l) {
  io.integer(0, l.RelativeLevel);
  io.numbers(1, l.ComponentIndices);
}

inline constexpr auto kNamedNumber = [](auto& io, auto& x) { bindNamedNumber(io, x); };
inline constexpr auto kAlternative = [](auto& io, auto& x) { bindAlternative(io, x); };
inline constexpr auto kRow = [](auto& io, auto& x) { bindRow(io, x); };
inline constexpr auto kLink = [](auto& io, auto& x) { bindLink(io, x); };

void Reader::additions(std::size_t i, std::vector<std::shared_ptr<ExtensionAddition>>& out) {
  out.clear();
  for (const Value& e : rec_.Field(i).Elements()) {
    const Value* content = e.Chosen();
    if (!content) continue;
    Reader sub(*content);
    if (e.ChoiceIndex() == 0) {
      auto a = std::make_shared<ExtensionAdditionType>();
      bindAddition(sub, *a);
      out.push_back(std::move(a));
    } else {
      auto g = std::make_shared<ExtensionAdditionGroup>();
      sub.list(0, g->ExtensionAdditionTypes, [](auto& io, auto& x) { bindAddition(io, x); });
      g->updateDerived();  // bitmapSize: the OPTIONAL and DEFAULT members
      out.push_back(std::move(g));
    }
  }
}

void Writer::additions(std::size_t i, const std::vector<std::shared_ptr<ExtensionAddition>>& in) {
  Value& l = rec_.Field(i);
  l.Resize(0);
  for (const auto& addition : in) {
    if (!addition) continue;
    Value& e = l.AppendNew();
    if (const auto* a = dynamic_cast<const ExtensionAdditionType*>(addition.get())) {
      Writer sub(e.Choose(0));
      bindAddition(sub, *a);
    } else if (const auto* g = dynamic_cast<const ExtensionAdditionGroup*>(addition.get())) {
      Writer sub(e.Choose(1));
      sub.list(0, g->ExtensionAdditionTypes, [](auto& io, auto& x) { bindAddition(io, x); });
    }
  }
}

template <class IO, class S>
void bindSize(IO& io, S& s) {
  io.optInt(0, s.Lmin);
  io.optInt(1, s.Lmax);
  io.flag(2, s.Extensible);
}

// The fields of descriptor d from or into the record of its content kind.
template <class IO, class D>
void bindContent(IO& io, D& d) {
  using M = MetaRecord;
  if (d.TypeId() >= kAsnTypeAlternatives) return;  // no content (the constraint pseudo-class)
  switch (contentOf(d.TypeId())) {
    case M::Simple: io.constraint(0, as<ConstrainedType>(d).Constraint); return;
    case M::IntegerContent: {
      auto& t = as<IntegerType>(d);
      io.optBig(0, t.Bmin);
      io.optBig(1, t.Bmax);
      io.flag(2, t.Extensible);
      io.list(3, t.NamedNumbers, kNamedNumber, OPT);
      io.constraint(4, t.Constraint);
      return;
    }
    case M::EnumeratedContent: {
      auto& t = as<EnumeratedType>(d);
      io.list(0, t.RootEnumeration, kNamedNumber);
      io.flag(1, t.Extensible);
      io.list(2, t.ExtensionEnumeration, kNamedNumber);
      io.constraint(3, t.Constraint);
      return;
    }
    case M::RealContent: {
      auto& t = as<RealType>(d);
      io.oer(0, t.OerEncoding);
      io.constraint(1, t.Constraint);
      return;
    }
    case M::BitStringContent: {
      auto& t = as<BitStringType>(d);
      bindSize(io, t);
      io.list(3, t.NamedBits, kNamedNumber, OPT);
      io.constraint(4, t.Constraint);
      return;
    }
    case M::OctetStringContent: {
      auto& t = as<SizedType>(d);
      bindSize(io, t);
      io.constraint(3, t.Constraint);
      return;
    }
    case M::AlphabetStringContent: {
      auto& t = as<KnownMultiplierStringType>(d);
      bindSize(io, t);
      io.optNumbers(3, t.PermittedAlphabets);
      io.constraint(4, t.Constraint);
      return;
    }
    case M::CompositeContent: {
      auto& t = as<CompositeType>(d);
      io.list(0, t.RootComponents, [](auto& sub, auto& x) { bindComponentBase(sub, x, 0); });
      io.flag(1, t.Extensible);
      io.additions(2, t.ExtensionAdditions);
      io.constraint(3, t.Constraint);
      return;
    }
    case M::ListContent: {
      auto& t = as<ListType>(d);
      bindSize(io, t);
      io.optText(3, t.ComponentName);
      io.type(4, t.ComponentType);
      io.constraint(5, t.Constraint);
      return;
    }
    case M::ChoiceContent: {
      auto& t = as<ChoiceType>(d);
      io.list(0, t.RootAlternatives, kAlternative);
      io.flag(1, t.Extensible);
      io.list(2, t.ExtensionAlternatives, kAlternative);
      io.constraint(3, t.Constraint);
      return;
    }
    case M::TaggedContent: {
      auto& t = as<TaggedType>(d);
      io.integer(0, t.TheTag);
      io.type(1, t.UnderlyingType);
      return;
    }
    case M::ReferenceContent: {
      auto& t = as<ReferencedType>(d);
      io.integer(0, t.RefId);
      io.text(1, t.Name);
      return;
    }
    case M::FixTypeContent: {
      auto& t = as<TableConstraintFixType>(d);
      io.type(0, t.ActualType);
      io.list(1, t.Rows, kRow);
      io.list(2, t.Links, kLink);
      return;
    }
    case M::OpenTypeContent: {
      auto& t = as<TableConstraintOpenType>(d);
      io.list(0, t.Rows, kRow);
      io.list(1, t.Links, kLink);
      return;
    }
    case M::ContainingContent: {
      auto& t = as<TypeConstraintOpenType>(d);
      io.type(0, t.ContainingType);
      io.type(1, t.ContainedType);
      return;
    }
    default: return;
  }
}

}  // namespace

MetaRecord contentOf(std::uint8_t typeId) {
  return typeId < kAlternatives.size() ? kAlternatives[typeId].content : MetaRecord::Simple;
}

const Shape* metaRecordShape(MetaRecord r) { return metaShapes().record(r); }
const Shape* extensionAdditionShape() { return metaShapes().addition(); }

std::shared_ptr<AsnTypeType> createAsnTypeType() { return SchemaBuilder().meta(); }

MetadataSchema createMetadataSchema() {
  SchemaBuilder b;
  return {b.meta(), b.record(MetaRecord::TypeEntry), b.record(MetaRecord::ValueEntry),
          b.record(MetaRecord::Metadata)};
}

void descriptorFromRecord(const Value& record, Descriptor& type) {
  Reader io(record);
  bindContent(io, type);
}

void descriptorToRecord(const Descriptor& type, Value& record) {
  Writer io(record);
  bindContent(io, type);
}

}  // namespace tessel
