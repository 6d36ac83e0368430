/*
 * Checks how a trace of coded bits is recorded, from single events up to whole fields. TraceReaper
 * holds a flat list of events and the root of a tree of BitField nodes; TraceStack holds the
 * reaper, the current node, the stack of values and the path. FieldTracer drives both records:
 * starting a field adds a child to the current node and makes it current, and ending it returns to
 * the parent. Starts and ends must therefore pair up, innermost first. A tracer that is off leaves
 * events and tree alone.
 */
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "runtime/base/stack.hpp"
#include "tessel/trace.hpp"

namespace tessel {
namespace {

// A descriptor that only has a class name, enough to label fields.
class NamedClass : public AsnType {
 public:
  explicit NamedClass(const char* cls) : cls_(cls) {}
  bool MatchTag(std::int64_t) const override { return false; }
  std::int64_t Tag(const Value&) const override { return 0; }
  std::uint8_t TypeId() const override { return 0; }
  std::string String() const override { return ""; }
  const char* ClassName() const override { return cls_; }

 private:
  // The pointer is stored without copying the text, so the name must outlive the descriptor.
  const char* cls_;
};

// Turns the events into texts in recorded order, so one comparison covers their number, order and
// content.
std::vector<std::string> eventTexts(const TraceReaper& r) {
  std::vector<std::string> out;
  for (const TraceEvent& e : r.Events()) out.push_back(e.String());
  return out;
}

TEST(TraceKindTest, Names) {
  // Plain numbers pin the value of each kind along with its name, so a kind inserted in the middle
  // would fail here. Numbers outside 0 to 13 must give UNKNOWN.
  const std::vector<std::pair<int, const char*>> cases = {
      {0, "FIELD_BEGIN"},     {1, "FIELD_END"},       {2, "CONTENT_BEGIN"}, {3, "CONTENT_END"},
      {4, "FRAGMENT_BEGIN"},  {5, "FRAGMENT_END"},    {6, "FIXED_LEN"},     {7, "EXTENSION_FLAG"},
      {8, "EXT_GROUP_BITMAP"}, {9, "CHOICE_INDEX"},   {10, "LENGTH_DET"},   {11, "OPEN_TYPE_LEN"},
      {12, "PAD"},            {13, "VALUE"},          {14, "UNKNOWN"},      {20, "UNKNOWN"},
      {-1, "UNKNOWN"},
  };
  for (const auto& [k, name] : cases)
    EXPECT_STREQ(TraceKindName(static_cast<TraceKind>(k)), name) << k;
}

TEST(TraceEventTest, StringForms) {
  struct Case {
    TraceEvent e;
    const char* want;
  };
  // The members are kind, start, end, label and detail. An empty label or detail leaves no stray
  // space or parentheses behind.
  const std::vector<Case> cases = {
      {{TraceKind::EXTENSION_FLAG, 5, 6, "extension absent (0)", ""},
       "EXTENSION_FLAG [5,6) extension absent (0)"},
      {{TraceKind::CONTENT_END, 24, 24, "", ""}, "CONTENT_END [24,24)"},
      {{TraceKind::PAD, 3, 8, "Padding", "5 bits"}, "PAD [3,8) Padding (5 bits)"},
      {{TraceKind::EXT_GROUP_BITMAP, 0, 3, "", "101"}, "EXT_GROUP_BITMAP [0,3) (101)"},
      {{static_cast<TraceKind>(20), -2, 1 << 20, "x", ""}, "UNKNOWN [-2,1048576) x"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.e.String(), c.want);
  // Ranges are half open, so the length is 8 - 3 = 5 with nothing added.
  EXPECT_EQ((TraceEvent{TraceKind::PAD, 3, 8, "", ""}).BitLength(), 5);
}

TEST(TraceReaperTest, BeginEndNestAndEmitStaysClosed) {
  TraceReaper r;
  r.Begin(TraceKind::LENGTH_DET, "outer", "", 3);
  // Emit records an event that is already complete, so it does not count as open and the next End
  // does not close it.
  r.Emit(TraceKind::PAD, "Padding", "5 bits", 3, 8);
  r.Begin(TraceKind::FRAGMENT_BEGIN, "inner", "", 8);
  EXPECT_EQ(r.OpenCount(), 2u);
  r.End(16);  // closes "inner"
  r.End(24);  // closes "outer"
  r.End(99);  // nothing open: ignored
  EXPECT_EQ(r.OpenCount(), 0u);
  // Events keep the order in which they began. "outer" comes first although it closes last,
  // because End fills in the end of an event already in the list.
  EXPECT_EQ(eventTexts(r), (std::vector<std::string>{"LENGTH_DET [3,24) outer",
                                                     "PAD [3,8) Padding (5 bits)",
                                                     "FRAGMENT_BEGIN [8,16) inner"}));
  EXPECT_EQ(r.Size(), 3u);
}

TEST(TraceStackTest, FreshStackAsACallStarts) {
  TraceStack a, b;
  EXPECT_EQ(a.Len(), 0);
  EXPECT_TRUE(a.path.empty());
  ASSERT_TRUE(a.reaper);
  EXPECT_EQ(a.reaper->Size(), 0u);
  // The root is the current field from the start, so the first field of a call becomes its child.
  EXPECT_EQ(a.bitField, &a.reaper->Root());
  EXPECT_EQ(a.bitField->Name, "ROOT");
  EXPECT_EQ(a.bitField->Parent, nullptr);
  EXPECT_NE(a.reaper, b.reaper);  // one reaper per call

  // Without a reaper there is no tree, so the current field is null and not a dangling root.
  TraceStack none(nullptr);
  EXPECT_EQ(none.bitField, nullptr);
}

TEST(TraceStackTest, PeekLevelsAndPath) {
  const NamedClass outer("SequenceType"), mid("SetType"), inner("IntegerType");
  const Value a = Value::Int(1);
  // The only non-const value here, which lets push record it as a target that can be written; the
  // const ones get a null target.
  Value b = Value::Int(2);
  const Value c = Value::Int(3);
  TraceStack s;
  s.push(a, &outer);
  s.push(b, &mid);  // a decoding target
  s.push(c, &inner);
  ASSERT_EQ(s.Len(), 3);

  // Levels count down from the top of the stack. Level 3 equals the length and -1 is negative, so
  // both give an entry with null members.
  const std::vector<std::pair<std::int64_t, const AsnType*>> levels = {
      {0, &inner}, {1, &mid}, {2, &outer}, {3, nullptr}, {-1, nullptr}};
  for (const auto& [level, type] : levels) EXPECT_EQ(s.Peek(level).t, type) << level;
  // The stack keeps addresses, not copies, so a pushed value must stay alive until it is popped.
  EXPECT_EQ(s.Peek(0).v, &c);
  EXPECT_EQ(s.Peek(0).target, nullptr);  // pushed read-only
  EXPECT_EQ(s.Peek(1).target, &b);
  EXPECT_EQ(s.Peek(3).v, nullptr);

  s.pop();
  EXPECT_EQ(s.Len(), 2);
  EXPECT_EQ(s.Peek(0).t, &mid);
  s.pop();
  s.pop();
  s.pop();  // popping an empty stack is harmless
  EXPECT_EQ(s.Len(), 0);

  s.stepin("a");
  s.stepin("b");
  s.stepout();
  s.stepin("c");
  // stepout removed "b" before "c" was added, so the path shows only the steps still open.
  EXPECT_EQ(s.path, (std::vector<std::string>{"a", "c"}));
}

TEST(TraceLabelTest, TypeLabelAndLabelOf) {
  const NamedClass seq("SequenceType"), nameless("");
  EXPECT_EQ(typeLabel(nullptr), "field");
  // An empty class name counts as no type at all, so a label is never empty.
  EXPECT_EQ(typeLabel(&nameless), "field");
  EXPECT_EQ(typeLabel(&seq), "SequenceType");

  // The label is chosen in steps: the name if there is one, else the type's class name, else
  // "field".
  BitField f;
  EXPECT_EQ(labelOf(f), "field");
  f.Type = &seq;
  EXPECT_EQ(labelOf(f), "SequenceType");
  f.Name = "header";
  EXPECT_EQ(labelOf(f), "header");

  EXPECT_EQ(bitmapDetail(std::vector<bool>{true, false, true, true}), "1011");
  EXPECT_EQ(bitmapDetail(std::vector<bool>{}), "");
  BitString bits;
  bits.SetBit(0, true);
  bits.SetBit(4, true);
  // Setting bit 4 makes the string five bits long, with zeros between the two set bits.
  EXPECT_EQ(bitmapDetail(bits), "10001");
}

// A record { flag BOOLEAN, count INTEGER } traced as a codec would: the
// record by type label, its components by name, a nameless one by "field".
TEST(FieldTracerTest, NestedFieldsBuildTreeAndEvents) {
  const NamedClass seqT("SequenceType"), boolT("BooleanType");
  Shapes shapes;
  const Shape* rec = shapes.Record("Rec", {{"flag", shapes::Bool()}, {"count", shapes::Int32()}});
  Value v(rec);
  v.Field(0).SetBool(true);
  v.Field(1).SetInt(7);

  TraceStack s;
  FieldTracer t(&s, true);
  ASSERT_TRUE(t.on());
  t.startBitField(&seqT, "", 0);
  t.startBitField(&boolT, "flag", 0);
  // The value is handed over when the field ends, and no name is repeated: the tracer closes
  // whichever field is current.
  t.endBitField(&v.Field(0), 1);
  t.startBitField(nullptr, "", 1);
  t.endBitField(&v.Field(1), 9);
  t.endBitField(&v, 9);

  // A field gives two events of zero width, one at each end. The full span, such as 1 to 9 for the
  // second component, is kept in the tree node.
  EXPECT_EQ(eventTexts(*s.reaper),
            (std::vector<std::string>{"FIELD_BEGIN [0,0) SequenceType", "FIELD_BEGIN [0,0) flag",
                                      "FIELD_END [1,1) flag", "FIELD_BEGIN [1,1) field",
                                      "FIELD_END [9,9) field", "FIELD_END [9,9) SequenceType"}));

  const BitField& root = s.reaper->Root();
  // Three starts and three ends balance, so the current field is the root again.
  EXPECT_EQ(s.bitField, &root);
  ASSERT_EQ(root.SubFields.size(), 1u);
  const BitField& seq = *root.SubFields[0];
  EXPECT_EQ(seq.Parent, &root);
  EXPECT_EQ(seq.Type, &seqT);
  EXPECT_TRUE(seq.Name.empty());
  EXPECT_EQ(seq.Start, 0);
  EXPECT_EQ(seq.End, 9);
  EXPECT_FALSE(seq.Value.has_value());  // records are not copied
  ASSERT_EQ(seq.SubFields.size(), 2u);
  const BitField& flag = *seq.SubFields[0];
  EXPECT_EQ(flag.Parent, &seq);
  EXPECT_EQ(flag.Name, "flag");
  EXPECT_EQ(flag.Type, &boolT);
  EXPECT_EQ(flag.Start, 0);
  EXPECT_EQ(flag.End, 1);
  ASSERT_TRUE(flag.Value.has_value());
  EXPECT_TRUE(flag.Value->AsBool());
  const BitField& count = *seq.SubFields[1];
  EXPECT_EQ(count.Start, 1);
  EXPECT_EQ(count.End, 9);
  ASSERT_TRUE(count.Value.has_value());
  EXPECT_EQ(count.Value->AsInt(), 7);
  // The copy keeps the int32 shape of the component and is not widened to int64.
  EXPECT_EQ(count.Value->TypeName(), "int32");
}

TEST(FieldTracerTest, WhichValuesAreRecorded) {
  Shapes shapes;
  const Shape* ptrInt = shapes.PointerTo(shapes::Int64());
  const Shape* list = shapes.SliceOf(shapes::Int64());
  const Shape* rec = shapes.Record("R", {{"a", shapes::Int64()}});
  const Shape* ptrRec = shapes.PointerTo(rec);

  Value setPtr(ptrInt);
  setPtr.Set(Value::Int(42));
  Value nilPtr(ptrInt);
  Value ints(list);
  ints.Append(Value::Int(1));
  Value toRec(ptrRec);
  // Gives the pointer a record to point to, so its value is left out because of the record and not
  // because of a null.
  toRec.New();
  const Value bytes = Value::Bytes({1, 2, 3});
  const Value nilBytes(shapes::OctetString());
  const Value text = Value::Text("hi");
  const Value invalid;

  struct Case {
    const char* what;
    const Value* value;
    bool recorded;
  };
  // Numbers, texts and octet strings are recorded, also behind a pointer, while lists and records
  // are not. Null, nil, invalid and absent values leave the field without a value.
  const std::vector<Case> cases = {
      {"pointer to a number", &setPtr, true}, {"null pointer", &nilPtr, false},
      {"list", &ints, false},                 {"pointer to a record", &toRec, false},
      {"octet string", &bytes, true},         {"nil octet string", &nilBytes, false},
      {"text", &text, true},                  {"invalid value", &invalid, false},
      {"no value", nullptr, false},
  };
  TraceStack s;
  FieldTracer t(&s, true);
  for (const Case& c : cases) {
    t.startBitField(nullptr, c.what, 0);
    t.endBitField(c.value, 0);
  }
  // Each start is ended before the next, so the fields are siblings in case order. The count must
  // match before the loop below may index them.
  ASSERT_EQ(s.reaper->Root().SubFields.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(s.reaper->Root().SubFields[i]->Value.has_value(), cases[i].recorded)
        << cases[i].what;
  // The node holds the number itself rather than the pointer, so AsInt works on it directly.
  EXPECT_EQ(s.reaper->Root().SubFields[0]->Value->AsInt(), 42);
  EXPECT_EQ(s.reaper->Root().SubFields[4]->Value->AsBytes(), (OctetString{1, 2, 3}));
}

// The octet run of an unconstrained 200-octet string in aligned PER that
// starts after 3 bits; the buffer reports the padding itself.
TEST(FieldTracerTest, LengthContentAndPadding) {
  const NamedClass octT("OctetStringType");
  TraceStack s;
  FieldTracer t(&s, true);
  t.startBitField(&octT, "", 3);
  t.traceBegin(TraceKind::LENGTH_DET, "Length", "", 3);
  // Sent straight to the reaper, so the padding becomes an event but no node, and the field below
  // has two children, not three.
  s.reaper->Emit(TraceKind::PAD, "Padding", "5 bits", 3, 8);
  t.traceEnd(24);
  t.startContent(24);
  // 200 octets are 1600 bits, so content that starts at 24 ends at 1624.
  t.endContent(1624);
  t.endBitField(nullptr, 1624);

  // The length is one event whose range is completed by traceEnd, from the unaligned start at 3
  // through 5 bits of padding and 16 bits of length. The content instead gives a begin and an end
  // event of zero width.
  EXPECT_EQ(eventTexts(*s.reaper),
            (std::vector<std::string>{
                "FIELD_BEGIN [3,3) OctetStringType", "LENGTH_DET [3,24) Length",
                "PAD [3,8) Padding (5 bits)", "CONTENT_BEGIN [24,24) Content",
                "CONTENT_END [1624,1624) Content", "FIELD_END [1624,1624) OctetStringType"}));
  EXPECT_EQ(s.reaper->OpenCount(), 0u);
  ASSERT_EQ(s.reaper->Root().SubFields.size(), 1u);
  const BitField& f = *s.reaper->Root().SubFields[0];
  ASSERT_EQ(f.SubFields.size(), 2u);
  const std::vector<std::tuple<std::string, std::int64_t, std::int64_t>> want = {
      {"Length", 3, 24}, {"Content", 24, 1624}};
  for (std::size_t i = 0; i < want.size(); ++i) {
    const BitField& sub = *f.SubFields[i];
    EXPECT_EQ(std::tuple(sub.Name, sub.Start, sub.End), want[i]);
    EXPECT_EQ(sub.Parent, &f);
  }
}

TEST(FieldTracerTest, FragmentsBitmapsAndFixedLength) {
  TraceStack s;
  FieldTracer t(&s, true);
  t.startFragment(0);
  t.startBitField(nullptr, "inside", 8);  // nested under the open fragment
  t.endBitField(nullptr, 16);
  t.endFragment(16);
  // A bitmap leaf adds an event and a tree node that is already closed, whereas traceLeaf below
  // adds the event only.
  t.traceBitmapLeaf("bitmap", TraceKind::EXT_GROUP_BITMAP, "Extension Bitmap",
                    bitmapDetail(std::vector<bool>{true, false, true}), 16, 19);
  t.traceLeaf(TraceKind::EXTENSION_FLAG, "extension present (1)", "", 19, 20);
  // The first argument is the length, kept as the node's value; the second is the position. No
  // bits are used, so start and end are both 20.
  t.fixedLength(8, 20);
  EXPECT_EQ(s.bitField, &s.reaper->Root());  // leaves do not become current

  EXPECT_EQ(eventTexts(*s.reaper),
            (std::vector<std::string>{"FRAGMENT_BEGIN [0,0) Fragment", "FIELD_BEGIN [8,8) inside",
                                      "FIELD_END [16,16) inside", "FRAGMENT_END [16,16) Fragment",
                                      "EXT_GROUP_BITMAP [16,19) Extension Bitmap (101)",
                                      "EXTENSION_FLAG [19,20) extension present (1)",
                                      "FIXED_LEN [20,20) Fixed Length"}));
  const auto& subs = s.reaper->Root().SubFields;
  ASSERT_EQ(subs.size(), 3u);  // the flag is an event only
  EXPECT_EQ(std::tuple(subs[0]->Name, subs[0]->Start, subs[0]->End),
            std::tuple(std::string("Fragment"), std::int64_t{0}, std::int64_t{16}));
  // The field was opened between startFragment and endFragment, so it hangs below the fragment and
  // not below the root.
  ASSERT_EQ(subs[0]->SubFields.size(), 1u);
  EXPECT_EQ(subs[0]->SubFields[0]->Name, "inside");
  EXPECT_EQ(std::tuple(subs[1]->Name, subs[1]->Start, subs[1]->End),
            std::tuple(std::string("bitmap"), std::int64_t{16}, std::int64_t{19}));
  EXPECT_EQ(std::tuple(subs[2]->Name, subs[2]->Start, subs[2]->End),
            std::tuple(std::string("Fixed Length"), std::int64_t{20}, std::int64_t{20}));
  ASSERT_TRUE(subs[2]->Value.has_value());
  EXPECT_EQ(subs[2]->Value->AsInt(), 8);
}

// A quiet tracer records nothing and builds no fields, while the value stack
// is kept as usual. A verbose tracer without a tree is quiet as well.
TEST(FieldTracerTest, QuietTracerRecordsNothing) {
  const NamedClass boolT("BooleanType");
  const Value b = Value::Bool(true);
  TraceStack s;
  TraceStack noReaper(nullptr);
  // Four ways to be quiet: switched off, a stack without a reaper, no stack at all, and a default
  // tracer. The last two have no stack to reach, so each call below must return before using it.
  for (FieldTracer t : {FieldTracer(&s, false), FieldTracer(&noReaper, true),
                        FieldTracer(nullptr, true), FieldTracer()}) {
    EXPECT_FALSE(t.on());
    t.startBitField(&boolT, "x", 0);
    t.traceBegin(TraceKind::LENGTH_DET, "Length", "", 0);
    t.traceEnd(8);
    t.startContent(8);
    t.startFragment(8);
    t.endFragment(9);
    t.endContent(9);
    t.traceLeaf(TraceKind::EXTENSION_FLAG, "extension absent (0)", "", 9, 10);
    t.traceBitmapLeaf("b", TraceKind::EXT_GROUP_BITMAP, "Extension Bitmap", "1", 10, 11);
    t.fixedLength(1, 11);
    t.endBitField(&b, 11);
  }
  // Only the first tracer was tied to this stack, so these checks show that the switch alone keeps
  // events and tree empty.
  EXPECT_EQ(s.reaper->Size(), 0u);
  EXPECT_TRUE(s.reaper->Root().SubFields.empty());
  EXPECT_EQ(s.bitField, &s.reaper->Root());

  // Pushing and popping do not go through a tracer, so the value stack works even when nothing is
  // traced.
  s.push(b, &boolT);
  EXPECT_EQ(s.Len(), 1);
  EXPECT_EQ(s.Peek(0).v, &b);
  s.pop();
  EXPECT_EQ(s.Len(), 0);
}

}  // namespace
}  // namespace tessel
