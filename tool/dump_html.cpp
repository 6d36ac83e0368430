// The annotated dump as a web page. The page carries everything itself: the
// style sheet, the script and the encoding; it fetches nothing.
//
// The field tree is the text dump's list of lines (dumpLines), one row each,
// with its range in data-s/data-e (in the rules' unit) and its depth in
// data-d. The encoding is a pane of cells, each with its first octet in
// data-i and, for a text character of several octets, their number in
// data-n; PER adds a pane of bits. The script links rows and cells: pointing
// at a row lights its cells, pointing at a cell lights the innermost row that
// covers it. Lit rows and cells carry the class "hl".
#include "tool/dump_html.hpp"

#include <algorithm>
#include <cstdio>
#include <set>

namespace tessel::tool {

namespace {

// A PER encoding longer than this shows no bit pane (eight cells an octet).
constexpr std::size_t kMaxBitPaneOctets = 4096;

// One pass over the octets, so an ampersand that comes from a replacement is never escaped again.
// Octets above 0x7F match no case and pass through unchanged, which keeps UTF-8 characters whole.
// The double quote is replaced as well, so the result also fits inside a double-quoted attribute.
std::string escape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// The class naming what an event marks, shared by its row and its cells.
const char* markClass(TraceKind k) {
  // The classes returned here have their colours in kStyle; a new one needs a rule there, and an
  // entry in the legend of renderDumpHtml if readers are to recognise it. Kinds not listed share
  // k-other.
  switch (k) {
    case TraceKind::LENGTH_DET:
    case TraceKind::OPEN_TYPE_LEN:
    case TraceKind::FIXED_LEN: return "k-len";
    case TraceKind::PAD: return "k-pad";
    case TraceKind::EXTENSION_FLAG:
    case TraceKind::EXT_GROUP_BITMAP: return "k-ext";
    case TraceKind::CHOICE_INDEX: return "k-choice";
    default: return "k-other";
  }
}

// Tags are fields of the encoding itself, named so by the octet codecs.
bool isTagLine(const DumpLine& l) {
  // A field with a type is a component of the value, so one that happens to be called "tag" is not
  // taken for an encoding tag. rfind with position 0 tests for a prefix, and the space in the
  // prefix keeps out longer words such as "tagged".
  return l.what == DumpLine::What::Field && !l.marked && l.type.empty() &&
         (l.name == "tag" || l.name == "Tag" || l.name.rfind("tag ", 0) == 0 || l.name.rfind("Tag ", 0) == 0);
}
// Works like isTagLine: only an untyped, unmarked field counts, so a component named "length" that
// has a type keeps its plain look. Marked lengths do not come through here; rows() gets their
// class from markClass.
bool isLengthLine(const DumpLine& l) {
  return l.what == DumpLine::What::Field && !l.marked && l.type.empty() &&
         (l.name == "length" || l.name == "Length" || l.name.rfind("length ", 0) == 0);
}

// The number of octets of the UTF-8 character that starts with b (1 for a
// byte that starts none).
std::size_t utf8Length(const OctetString& in, std::size_t i) {
  // For the octets E2 82 AC the lead octet gives 3, both followers have the form 10xxxxxx, and the
  // result is 3. For E2 41 the result is 1, so the 41 gets a cell of its own.
  const std::uint8_t b = in[i];
  std::size_t n = b >= 0xF0 && b < 0xF8 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
  // The chain above gives 3 for 0xF8 and up, which start no UTF-8 character, so they are set back
  // to one octet.
  if (b >= 0xF8) n = 1;
  // A character cut off by the end of the input counts as single octets; this test also keeps the
  // loop below from reading past the end.
  if (i + n > in.size()) return 1;
  for (std::size_t k = 1; k < n; ++k)
    if ((in[i + k] & 0xC0) != 0x80) return 1;
  return n;
}

// The class names are a contract with Page and kScript: rows use --d for their indent, and cells
// get the k- classes from the script. Order matters among the .c rules, which are equally
// specific: .c.hl comes after the k- colours so that a lit cell shows the highlight and not its
// mark.
const char* const kStyle = R"CSS(
:root { --hl: #ffd54f; --len: #d7ecff; --tag: #e5dcff; --pad: #e8e8e8; --ext: #d9f5d0; --choice: #ffe0c7;
        --other: #f3f0d8; --err: #c62828; }
* { box-sizing: border-box; }
body { margin: 0; font: 13px/1.45 system-ui, sans-serif; color: #1d1d1d; background: #fafafa; }
header { padding: 10px 16px; border-bottom: 1px solid #ddd; background: #fff; }
header h1 { font-size: 16px; margin: 0 0 4px; }
header p { margin: 2px 0; }
.error { color: var(--err); font-weight: 600; }
.legend span { display: inline-block; padding: 0 6px; margin-right: 6px; border-radius: 3px; }
main { display: flex; gap: 12px; padding: 12px 16px; align-items: flex-start; }
#tree { flex: 1 1 55%; min-width: 0; background: #fff; border: 1px solid #ddd; padding: 6px 0;
        max-height: calc(100vh - 120px); overflow: auto; }
#panes { flex: 1 1 45%; min-width: 0; display: flex; flex-direction: column; gap: 12px;
         position: sticky; top: 12px; max-height: calc(100vh - 120px); overflow: auto; }
.pane { background: #fff; border: 1px solid #ddd; padding: 6px 8px; }
.pane h2, #tree h2 { font-size: 12px; margin: 0 0 4px; color: #666; font-weight: 600; padding: 0 8px; }
.pane h2 { padding: 0; }
.mono, .row, .pane .line { font-family: ui-monospace, "DejaVu Sans Mono", monospace; }
.row { padding: 1px 8px 1px calc(8px + var(--d) * 18px); white-space: pre-wrap; cursor: default;
       border-left: 3px solid transparent; }
.row .rng { color: #888; display: inline-block; min-width: 9em; }
.row .nm { font-weight: 600; }
.row .ty { color: #1a5fb4; }
.row .mk { color: #8a4b00; }
.row .val { color: #1b7a1b; }
.row.event, .row.gap { color: #555; }
.row.gap { font-style: italic; }
.row.open > .ty::before { content: "\25B8 "; }
.row.open { border-left-color: #9575cd; }
.row.unfinished { border-left-color: var(--err); }
.row.unfinished::after { content: "  \2190 decoding stopped in here"; color: var(--err); }
.row.hl { background: var(--hl); }
.line { white-space: nowrap; }
.off { color: #999; display: inline-block; min-width: 6ch; margin-right: 1ch; user-select: none; }
.c { display: inline-block; padding: 0 1px; border-radius: 2px; }
#hex .c { min-width: 2.4ch; text-align: center; }
#bits .c { min-width: 1.2ch; text-align: center; }
#bits .c.octet-end { margin-right: 0.8ch; }
#text .line { white-space: pre; }
#text .c { padding: 0; border-radius: 0; }
.c.k-len { background: var(--len); } .c.k-tag { background: var(--tag); } .c.k-pad { background: var(--pad); color: #777; }
.c.k-ext { background: var(--ext); } .c.k-choice { background: var(--choice); } .c.k-other { background: var(--other); }
.c.rest { color: #bbb; }
.c.stop { outline: 2px solid var(--err); }
.c.hl { background: var(--hl); box-shadow: 0 0 0 1px #c8a000 inset; }
.c.at { box-shadow: -2px 0 0 0 #c8a000; }
)CSS";

// Runs as soon as it is parsed, so it must stand after the tree and the panes. Rows keep their
// range in the rules' unit; pane() scales cells to the same unit, so with data-bits 1 the hex cell
// of octet 2 covers bits 16 to 24. The binary search in first() relies on cells being written in
// ascending order. A missing pane yields an empty list. An empty range lights nothing but gets a
// mark at the cell where it lies. In rowAt a field beats a gap at whatever depth, then depth
// decides, then the shorter range.
const char* const kScript = R"JS(
(function () {
  'use strict';
  var bits = document.body.getAttribute('data-bits') === '1';
  var rows = Array.prototype.map.call(document.querySelectorAll('#tree .row'), function (el) {
    return { el: el, s: +el.getAttribute('data-s'), e: +el.getAttribute('data-e'), d: +el.getAttribute('data-d'),
             gap: el.classList.contains('gap') };
  });
  // Each pane: its cells with the range of units each covers, sorted by start.
  function pane(id, scale) {
    var list = [];
    var box = document.getElementById(id);
    if (!box) return list;
    Array.prototype.forEach.call(box.querySelectorAll('.c'), function (el) {
      var i = +el.getAttribute('data-i'), n = +(el.getAttribute('data-n') || 1);
      list.push({ el: el, a: i * scale, b: (i + n) * scale });
    });
    return list;
  }
  var panes = [pane('hex', bits ? 8 : 1), pane('text', 1), pane('bits', 1)];
  var lit = [];
  function light(el, cls) { el.classList.add(cls); lit.push([el, cls]); }
  function clear() { lit.forEach(function (p) { p[0].classList.remove(p[1]); }); lit = []; }
  // The first cell whose range ends after unit u.
  function first(cells, u) {
    var lo = 0, hi = cells.length;
    while (lo < hi) { var mid = (lo + hi) >> 1; if (cells[mid].b <= u) lo = mid + 1; else hi = mid; }
    return lo;
  }
  function cellsOf(s, e, fn) {
    panes.forEach(function (cells) {
      if (e <= s) {  // an empty range: the cell where it lies
        var k = first(cells, s);
        if (k < cells.length && cells[k].a <= s) fn(cells[k], true);
        return;
      }
      for (var i = first(cells, s); i < cells.length && cells[i].a < e; ++i) fn(cells[i], false);
    });
  }
  // Marks the cells of every length, tag, padding, extension and choice.
  rows.forEach(function (r) {
    var k = r.el.getAttribute('data-k');
    if (k) cellsOf(r.s, r.e, function (c) { c.el.classList.add(k); });
  });
  function showRow(r) {
    clear();
    light(r.el, 'hl');
    cellsOf(r.s, r.e, function (c, point) { light(c.el, point ? 'at' : 'hl'); });
  }
  // The innermost row over units [a,b): the deepest, then the shortest;
  // bits that only a gap describes light the gap.
  function rowAt(a, b) {
    var best = null;
    rows.forEach(function (r) {
      var over = r.e > r.s ? r.s < b && r.e > a : r.s >= a && r.s < b;
      if (!over) return;
      if (!best || (best.gap && !r.gap) || (best.gap === r.gap && (r.d > best.d || (r.d === best.d && r.e - r.s < best.e - best.s))))
        best = r;
    });
    return best;
  }
  rows.forEach(function (r) { r.el.addEventListener('mouseover', function () { showRow(r); }); });
  panes.forEach(function (cells) {
    cells.forEach(function (c) {
      c.el.addEventListener('mouseover', function () {
        var r = rowAt(c.a, c.b);
        if (!r) { clear(); return; }
        showRow(r);
        if (r.el.scrollIntoView) r.el.scrollIntoView({ block: 'nearest' });
      });
    });
  });
  document.getElementById('tree').addEventListener('mouseleave', clear);
  document.getElementById('panes').addEventListener('mouseleave', clear);
})();
)JS";

// Writes the two columns inside the main element. It holds references only, so the stream, rules,
// input and decode result must outlive it; renderDumpHtml uses it as a local for that reason.
class Page {
 public:
  Page(std::ostream& out, const RulesInfo& r, const OctetString& in, const Decoded& d)
      : out_(out), r_(r), in_(in), d_(d) {}

  // unfinished holds the fields that closeUnfinished returned. They are matched with
  // DumpLine::field by address, so they must point into the same trace the lines were made from.
  void rows(const std::vector<DumpLine>& lines, const std::vector<const BitField*>& unfinished) {
    // This set has nothing to do with DumpLine::open, which tells of an open type or a CONTAINING
    // value; a row can be both open and unfinished.
    const std::set<const BitField*> open(unfinished.begin(), unfinished.end());
    out_ << "<section id=\"tree\"><h2>fields</h2>\n";
    for (const DumpLine& l : lines) {
      std::string cls = "row";
      // Stays null for gaps and ordinary fields, whose rows then carry no data-k and leave their
      // cells uncoloured.
      const char* mark = nullptr;
      if (l.what == DumpLine::What::Gap) {
        cls += " gap";
      } else if (l.what == DumpLine::What::Event) {
        cls += " event";
        mark = markClass(l.kind);
      } else {
        cls += " field";
        // An event the field stands for decides first; the name is looked at only for unmarked
        // fields.
        if (l.marked) mark = markClass(l.kind);
        else if (isTagLine(l)) mark = "k-tag";
        else if (isLengthLine(l)) mark = "k-len";
        if (l.open) cls += " open";
        if (l.field && open.count(l.field)) cls += " unfinished";
      }
      out_ << "<div class=\"" << cls << "\" data-s=\"" << l.start << "\" data-e=\"" << l.end << "\" data-d=\""
           << l.depth << "\" style=\"--d:" << l.depth << "\"";
      // The script reads data-k and adds the class to the cells in the row's range, so the panes
      // need no knowledge of the trace.
      if (mark) out_ << " data-k=\"" << mark << "\"";
      out_ << "><span class=\"rng\">[" << l.start << "," << l.end << ")</span>";
      if (l.what != DumpLine::What::Field) {
        out_ << escape(l.text);
      } else {
        // The text dump's line, its parts set apart.
        std::string rest = l.text;
        // Moves part from the front of rest into a span of its own, together with the separator if
        // that follows. When rest does not begin with part, nothing is written or removed, and the
        // text stays in rest for the marker below. The separators are written unescaped, so they
        // must not contain HTML characters.
        auto take = [&](const std::string& part, const char* sep, const char* spanClass) {
          if (part.empty() || rest.rfind(part, 0) != 0) return;
          out_ << "<span class=\"" << spanClass << "\">" << escape(part) << "</span>";
          rest.erase(0, part.size());
          if (*sep && rest.rfind(sep, 0) == 0) {
            out_ << sep;
            rest.erase(0, std::char_traits<char>::length(sep));
          }
        };
        take(l.name, ": ", "nm");
        take(l.type, " ", "ty");
        const std::size_t eq = l.value.empty() ? std::string::npos : rest.rfind(" = " + l.value);
        // With eq at npos, substr returns the whole of rest, so text that matched no part is still
        // shown, in the marker span.
        const std::string marker = rest.substr(0, eq);
        if (!marker.empty()) out_ << "<span class=\"mk\">" << escape(marker) << "</span>";
        if (eq != std::string::npos) out_ << " = <span class=\"val\">" << escape(l.value) << "</span>";
      }
      out_ << "</div>\n";
    }
    if (lines.empty()) out_ << "<p class=\"mono\" style=\"padding:0 8px\">(no fields traced)</p>\n";
    out_ << "</section>\n";
  }

  void panes() {
    out_ << "<section id=\"panes\">\n";
    // A text encoding gets the text pane alone. The others get octets, with bits above them for
    // PER, and the script copes with whichever panes exist.
    if (r_.text) {
      textPane();
    } else {
      // At the limit the pane already holds 32768 cells, each an element with its own mouse
      // listener.
      if (r_.bits && in_.size() <= kMaxBitPaneOctets) bitPane();
      else if (r_.bits)
        out_ << "<div class=\"pane\"><h2>bits</h2>not shown for more than " << kMaxBitPaneOctets
             << " octets: pointing at a field lights the octets that hold its bits</div>\n";
      hexPane();
    }
    out_ << "</section>\n";
  }

 private:
  // The unit index where decoding stopped, and the first unit after the value.
  std::int64_t stopUnit() const { return d_.position; }

  std::string cellClass(std::size_t octet) const {
    std::string cls = "c";
    const std::int64_t unit = r_.bits ? static_cast<std::int64_t>(octet) * 8 : static_cast<std::int64_t>(octet);
    // After a failure the stop position decides; after a success the number of octets used does.
    // If decoding stopped at the very end of the input, no cell matches and none is outlined.
    if (!d_.error.empty()) {
      const std::int64_t stop = stopUnit();
      // With PER stopped at bit 19, octet 2 holds that bit (19 / 8 = 2) and is outlined, octet 3
      // starts at bit 24 and is greyed, and octets 0 and 1 stay plain.
      if (r_.bits ? octet == static_cast<std::size_t>(stop / 8) : unit == stop) cls += " stop";
      else if (unit > stop) cls += " rest";
    } else if (octet >= d_.usedOctets) {
      cls += " rest";
    }
    return cls;
  }

  void hexPane() {
    out_ << "<div class=\"pane\" id=\"hex\"><h2>octets (hex)</h2>\n";
    static const char digits[] = "0123456789ABCDEF";
    for (std::size_t row = 0; row < in_.size(); row += 16) {
      // Room for 20 decimal digits and the terminator, enough for a 64-bit size in hex here or in
      // decimal in bitPane.
      char off[24];
      std::snprintf(off, sizeof off, "%06zx", row);
      out_ << "<div class=\"line mono\"><span class=\"off\">" << off << "</span>";
      // The last line may be short, so the row ends at the input's size. The high four bits are
      // printed first: 0x4F becomes 4F.
      for (std::size_t i = row; i < std::min(row + 16, in_.size()); ++i)
        out_ << "<span class=\"" << cellClass(i) << "\" data-i=\"" << i << "\">" << digits[in_[i] >> 4]
             << digits[in_[i] & 15] << "</span>";
      out_ << "</div>\n";
    }
    if (in_.empty()) out_ << "<div class=\"line mono\">(no octets)</div>\n";
    out_ << "</div>\n";
  }

  void bitPane() {
    out_ << "<div class=\"pane\" id=\"bits\"><h2>bits</h2>\n";
    // Four octets make a line of 32 bits. The offset is a decimal bit number, unlike the
    // hexadecimal octet offset of hexPane.
    for (std::size_t row = 0; row < in_.size(); row += 4) {
      char off[24];
      std::snprintf(off, sizeof off, "%6zu", row * 8);
      out_ << "<div class=\"line mono\"><span class=\"off\">" << off << "</span>";
      for (std::size_t i = row; i < std::min(row + 4, in_.size()); ++i) {
        const std::string base = cellClass(i);
        for (int b = 0; b < 8; ++b) {
          // Bit numbers run through the whole encoding, most significant bit first: b = 0 in octet
          // 1 is bit 8 and shows in_[1] >> 7. This number goes into data-i, which the script uses
          // unscaled for this pane.
          const std::int64_t bit = static_cast<std::int64_t>(i) * 8 + b;
          std::string cls = "c";
          // Same choice as in cellClass but to the exact bit, so one octet can hold plain,
          // outlined and grey bits.
          if (!d_.error.empty()) {
            if (bit == stopUnit()) cls += " stop";
            else if (bit > stopUnit()) cls += " rest";
          } else if (bit >= d_.position) {
            cls += " rest";
          }
          if (b == 7) cls += " octet-end";
          out_ << "<span class=\"" << cls << "\" data-i=\"" << bit << "\">" << (in_[i] >> (7 - b) & 1) << "</span>";
        }
      }
      out_ << "</div>\n";
    }
    out_ << "</div>\n";
  }

  // The text of a text encoding, a cell per character, lines as in the text.
  void textPane() {
    out_ << "<div class=\"pane\" id=\"text\"><h2>text</h2>\n<div class=\"line\">";
    // utf8Length returns at least 1, so the loop advances on each pass and takes every octet into
    // exactly one cell.
    for (std::size_t i = 0; i < in_.size();) {
      const std::size_t n = utf8Length(in_, i);
      const std::uint8_t b = in_[i];
      std::string shown;
      // A character of several octets is copied whole into one cell. Line feeds and tabs get
      // visible signs, and other octets without a printable ASCII form get a middle dot, so there
      // is still something to point at.
      if (n > 1) shown.assign(in_.begin() + static_cast<std::ptrdiff_t>(i),
                              in_.begin() + static_cast<std::ptrdiff_t>(i + n));
      else if (b == '\n') shown = "\u21B5";
      else if (b == '\t') shown = "\u2192";
      else if (b >= 0x20 && b < 0x7F) shown = std::string(1, static_cast<char>(b));
      else shown = "\u00B7";
      // data-i counts octets, not characters, to agree with the ranges of the rows. data-n is left
      // out for single octets because the script takes 1 as its default.
      out_ << "<span class=\"" << cellClass(i) << "\" data-i=\"" << i << "\"" << (n > 1 ? " data-n=\"" + std::to_string(n) + "\"" : "")
           << ">" << escape(shown) << "</span>";
      // The line feed's own cell ends its line, and the next line is opened at once. The line open
      // after the last character is closed behind the loop.
      if (b == '\n') out_ << "</div>\n<div class=\"line\">";
      i += n;
    }
    out_ << "</div>\n";
    if (in_.empty()) out_ << "<div class=\"line mono\">(no octets)</div>\n";
    out_ << "</div>\n";
  }

  std::ostream& out_;
  const RulesInfo& r_;
  const OctetString& in_;
  const Decoded& d_;
};

}  // namespace

// Changes the trace in place and returns pointers into it, outermost field first, so the tree must
// stay unaltered while they are used. It has to run before the dump lines are made if they are to
// show the corrected ranges. It does not check that the decode failed: on a successful one it
// would return the last path just the same.
std::vector<const BitField*> closeUnfinished(TraceReaper& trace, std::int64_t position) {
  // The failure lies on the path of last children from the root, the path
  // the error message names. Codecs close their fields as they return with
  // the error; one that did not keeps the end it was made with (0) and is
  // closed here where decoding stopped.
  std::vector<BitField*> chain;
  // The root itself is not put on the chain and its end is not touched. An empty trace gives an
  // empty chain and an empty result.
  for (BitField* f = &trace.Root(); !f->SubFields.empty();) {
    f = f->SubFields.back().get();
    chain.push_back(f);
  }
  std::int64_t end = position;
  // Goes from the innermost field outwards, so that an end set on a child can carry over to its
  // unfinished parents.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    BitField& f = **it;
    // With position 37, a field with Start 30 and End 0 fails the first test and gets End 37. Its
    // parent with Start 0 and End 0 is not caught by End < Start, hence the second test, and gets
    // 37 too. Taking the maximum with Start keeps the range from running backwards when a field
    // starts after the position.
    if (f.End < f.Start || (f.End == 0 && position > 0)) f.End = std::max(end, f.Start);
    end = std::max(end, f.End);
  }
  // The typed fields of the path were being read when decoding failed; the
  // lengths and tags around them were read whole.
  std::vector<const BitField*> out;
  for (BitField* f : chain)
    if (f->Type) out.push_back(f);
  return out;
}

void renderDumpHtml(std::ostream& out, const Metadata& m, const TypeRef& t, const RulesInfo& r,
                    const OctetString& in, const Decoded& d, const std::vector<const BitField*>& unfinished) {
  // The same lines as in the text dump, so both show the same fields in the same order.
  const std::vector<DumpLine> lines = dumpLines(m, t, r, in, d);
  const std::string title = t.name + " in " + r.title;
  // The policy forbids all loading; the two unsafe-inline entries are needed because the style
  // sheet, the style attributes of the rows and the script all stand in the page itself.
  out << "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
      << "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'; "
         "script-src 'unsafe-inline'\">\n"
      << "<title>" << escape(title) << " \u2014 tessel dump</title>\n<style>" << kStyle << "</style></head>\n"
      << "<body data-bits=\"" << (r.bits ? 1 : 0) << "\" data-rules=\"" << r.name << "\">\n<header><h1>"
      << escape(title) << "</h1>\n<p>" << in.size() << (in.size() == 1 ? " octet" : " octets");
  if (d.error.empty()) {
    out << "; the value uses " << d.usedOctets << (d.usedOctets == 1 ? " octet" : " octets");
    if (r.bits) out << " (" << d.position << " bits)";
    // The comparison also guards the subtraction, which is unsigned and would wrap if more octets
    // were used than given.
    if (d.usedOctets < in.size()) out << "; " << (in.size() - d.usedOctets) << " left over after the value (grey)";
  } else {
    // The position is in the rules' unit, so PER also names the octet: bit 19 lies in octet 2.
    out << "; decoding stopped at " << (r.bits ? "bit " : "octet ") << d.position;
    if (r.bits) out << " (octet " << d.position / 8 << ")";
  }
  out << ".</p>\n";
  if (!d.error.empty()) out << "<p class=\"error\" id=\"error\">" << escape(d.error) << "</p>\n";
  // The legend borrows the cell classes for their colours. It stands outside the panes, where the
  // script does not look for cells, so it never lights up.
  out << "<p class=\"legend\">Point at a field to see its " << (r.text ? "text" : r.bits ? "bits and octets" : "octets")
      << ", or at the encoding to find its field. Marked: <span class=\"c k-tag\">tags</span>"
      << "<span class=\"c k-len\">lengths</span><span class=\"c k-pad\">padding</span>"
      << "<span class=\"c k-ext\">extension bits</span><span class=\"c k-choice\">choice indices</span>"
      << "<span class=\"c k-other\">other events</span></p>\n</header>\n<main>\n";
  Page page(out, r, in, d);
  page.rows(lines, unfinished);
  page.panes();
  // The script is written last because it looks up the rows and panes when it runs.
  out << "</main>\n<script>" << kScript << "</script>\n</body></html>\n";
}

}  // namespace tessel::tool
