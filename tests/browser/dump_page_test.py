#!/usr/bin/env python3
"""The web page of `tessel dump --html` in a real browser (headless Chromium).

For each case the page is loaded with a probe script added at its end. The
probe points at rows and cells the way a mouse does (mouseover events) and
writes what lit up into the page, which Chromium then prints (--dump-dom).
Every row must light exactly the cells of its range and every cell a row that
covers it; a table of known fields pins ranges, marks and the link back from
the encoding to the field. A screenshot of each page is kept in OUTDIR.

Usage: dump_page_test.py TESSEL OUTDIR
Exits 77 (skipped) when no Chromium can be found.
"""
import html
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

PROBE = r"""
(function () {
  var P = __PROBES__;
  function over(el) { el.dispatchEvent(new MouseEvent('mouseover', { bubbles: true })); }
  function rowText(el) { return el.textContent.slice(el.querySelector('.rng').textContent.length); }
  function cells(pane) { return Array.prototype.slice.call(document.querySelectorAll('#' + pane + ' .c')); }
  function lit(pane) { return cells(pane).filter(function (c) { return c.classList.contains('hl'); })
                                          .map(function (c) { return +c.getAttribute('data-i'); }); }
  var bits = document.body.getAttribute('data-bits') === '1';
  var panes = ['hex', 'bits', 'text'].filter(function (p) { return document.getElementById(p); });
  function span(pane, c) {  // the units a cell covers
    var i = +c.getAttribute('data-i'), n = +(c.getAttribute('data-n') || 1), k = pane === 'hex' && bits ? 8 : 1;
    return [i * k, (i + n) * k];
  }
  var rows = Array.prototype.slice.call(document.querySelectorAll('#tree .row'));
  var out = { panes: panes, rows: rows.length, rowErrors: [], cellErrors: [], probes: [] };
  // Every row lights the cells overlapping its range, no others.
  rows.forEach(function (r) {
    var s = +r.getAttribute('data-s'), e = +r.getAttribute('data-e');
    if (e <= s) return;
    over(r);
    panes.forEach(function (p) {
      var want = cells(p).filter(function (c) { var u = span(p, c); return u[0] < e && u[1] > s; })
                         .map(function (c) { return +c.getAttribute('data-i'); });
      var got = lit(p);
      if (JSON.stringify(want) !== JSON.stringify(got))
        out.rowErrors.push({ row: rowText(r), pane: p, want: [want[0], want[want.length - 1], want.length],
                              got: [got[0], got[got.length - 1], got.length] });
    });
  });
  // Every cell that a row covers lights such a row; any other cell none.
  function covers(r, u) { return +r.getAttribute('data-s') < u[1] && +r.getAttribute('data-e') > u[0]; }
  panes.forEach(function (p) {
    cells(p).forEach(function (c) {
      over(c);
      var r = document.querySelector('#tree .row.hl'), u = span(p, c);
      var covered = rows.some(function (x) { return covers(x, u); });
      var ok = covered ? r && covers(r, u) : !r;
      if (!ok) out.cellErrors.push({ pane: p, i: +c.getAttribute('data-i'), row: r ? rowText(r) : null });
    });
  });
  // The table's probes.
  P.forEach(function (q) {
    var res = { q: q };
    if (q.row !== undefined) {
      var r = rows.filter(function (x) { return rowText(x).indexOf(q.row) === 0; })[0];
      res.found = !!r;
      if (r) {
        over(r);
        res.classes = r.className;
        res.depth = +r.getAttribute('data-d');
        panes.forEach(function (p) { res[p] = lit(p); });
        res.litText = cells('text').filter(function (c) { return c.classList.contains('hl'); })
                                   .map(function (c) { return c.textContent; }).join('');
      }
    } else {
      var c = document.querySelector('#' + q.pane + ' .c[data-i="' + q.i + '"]');
      res.found = !!c;
      if (c) {
        res.classes = c.className;
        over(c);
        var hl = document.querySelector('#tree .row.hl');
        res.row = hl ? rowText(hl) : null;
      }
    }
    out.probes.push(res);
  });
  var err = document.getElementById('error');
  out.error = err ? err.textContent : null;
  var pre = document.createElement('pre');
  pre.id = 'probe-results';
  pre.textContent = JSON.stringify(out);
  document.body.appendChild(pre);
})();
"""


def units(a, b):
    return list(range(a, b))


# name, type, rules, how the encoding is made, probes with what they expect.
# A row probe names the start of a row's text (after its range) and gives the
# cells it must light per pane, or parts of its classes, or the text it lights;
# a cell probe points at a cell and names the start of the row it must light.
CASES = [
    ("ber-record", "PersonnelRecord", "ber", ["value", "1"], [
        ({"row": "number: EmployeeNumber"}, {"hex": units(22, 24)}),
        ({"row": "Tag = [APPLICATION 2]"}, {"hex": [21], "classes": "field"}),
        ({"pane": "hex", "i": 23}, {"row": "number: "}),
        ({"pane": "hex", "i": 22}, {"row": "Length = 1"}),
        ({"pane": "hex", "i": 21}, {"classes": "k-tag"}),
        ({"pane": "hex", "i": 22}, {"classes": "k-len"}),
        ({"pane": "hex", "i": 8}, {"row": "givenName: "}),
    ]),
    ("uper-record", "PersonnelRecord", "uper", ["value", "1"], [
        ({"row": "number: EmployeeNumber"}, {"bits": units(95, 111), "hex": units(11, 14)}),
        ({"pane": "bits", "i": 100}, {"row": "Length"}),
        ({"pane": "bits", "i": 105}, {"row": "number: "}),
        ({"pane": "bits", "i": 96}, {"classes": "k-len"}),
    ]),
    ("uper-open-type", "Envelope", "uper", ["value", "5"], [
        ({"row": "payload: "}, {"bits": units(9, 353), "hex": units(1, 45), "classes": "open", "depth": 1}),
        ({"row": "Order (SEQUENCE)"}, {"bits": units(17, 346), "depth": 2}),
        ({"row": "sender: "}, {"classes": "open"}),
        ({"row": "givenName: "}, {"bits": units(361, 390), "depth": 3}),
        ({"pane": "bits", "i": 25}, {"row": "id: "}),
        ({"pane": "bits", "i": 0}, {"classes": "k-ext", "row": "- EXTENSION_FLAG"}),
        ({"pane": "bits", "i": 12}, {"classes": "k-len", "row": "Length"}),
    ]),
    ("der-open-type", "Envelope", "der", ["value", "5"], [
        ({"row": "payload: "}, {"classes": "open"}),
        ({"row": "id: "}, {"depth": 3}),
    ]),
    ("jer-open-type", "Envelope", "jer", ["value", "5"], [
        ({"row": "destination: "}, {"litText": '"NZ"'}),
        ({"row": "payload: "}, {"classes": "open"}),
    ]),
    # The record cut after 20 octets: decoding stops inside the title.
    ("uper-failed", "PersonnelRecord", "uper", ["cut", "1", "20"], [
        ({"row": "title: "}, {"classes": "unfinished"}),
        ({"row": "PersonnelRecord"}, {"classes": "unfinished"}),
        ({"row": "number: "}, {"classes": "field", "not": "unfinished"}),
        ({"pane": "bits", "i": 119}, {"classes": "stop"}),
        ({"pane": "bits", "i": 120}, {"classes": "rest"}),
    ]),
]


def find_browser():
    for name in ("chromium", "chromium-browser"):
        path = shutil.which(name)
        if path:
            return path
    return None


def run_browser(browser, profile, args, timeout=120):
    cmd = [browser, "--headless", "--disable-gpu", "--no-first-run", "--disable-extensions",
           "--hide-scrollbars", "--user-data-dir=" + profile]
    if os.geteuid() == 0:
        cmd.append("--no-sandbox")  # the sandbox refuses to run as root
    return subprocess.run(cmd + args, capture_output=True, text=True, timeout=timeout)


def make_page(tessel, work, name, type_name, rules, how):
    enc = os.path.join(work, name + ".enc")
    vid = how[1]
    subprocess.run([tessel, "value", vid, "--to", rules, "-o", enc], check=True)
    if how[0] == "cut":
        with open(enc, "rb") as f:
            data = f.read()[: int(how[2])]
        with open(enc, "wb") as f:
            f.write(data)
    page = os.path.join(work, name + ".html")
    r = subprocess.run([tessel, "dump", type_name, "--rules", rules, "-i", enc, "--html", "-o", page],
                       capture_output=True, text=True)
    expect_fail = how[0] == "cut"
    if (r.returncode != 0) != expect_fail:
        raise AssertionError(f"{name}: tessel dump exited {r.returncode}: {r.stderr}")
    return page


def check(name, res, probes):
    errors = []
    if res["rowErrors"]:
        errors.append(f"{name}: rows light other cells than their range (first, last, count): {res['rowErrors'][:3]}")
    if res["cellErrors"]:
        errors.append(f"{name}: cells light no row covering them, or a row where none covers them: {res['cellErrors'][:3]}")
    for (q, want), got in zip(probes, res["probes"]):
        if not got["found"]:
            errors.append(f"{name}: {q} not on the page")
            continue
        for key, value in want.items():
            if key == "classes":
                ok = value in got["classes"].split()
            elif key == "not":
                ok = value not in got["classes"].split()
            elif key == "row":
                ok = (got["row"] or "").startswith(value)
            else:
                ok = got.get(key) == value
            if not ok:
                shown = got.get(key if key != "not" else "classes")
                if isinstance(shown, list) and len(shown) > 12:
                    shown = f"{shown[:4]}...{shown[-4:]} ({len(shown)} cells)"
                errors.append(f"{name}: {q}: {key} should be {value!r}, is {shown!r}")
    return errors


def main():
    tessel, outdir = sys.argv[1], sys.argv[2]
    browser = find_browser()
    if not browser:
        print("no Chromium found (Debian package chromium): the browser test is skipped")
        return 77
    os.makedirs(outdir, exist_ok=True)
    errors = []
    with tempfile.TemporaryDirectory() as work:
        profile = os.path.join(work, "profile")
        for name, type_name, rules, how, probes in CASES:
            page = make_page(tessel, work, name, type_name, rules, how)
            with open(page, encoding="utf-8") as f:
                text = f.read()
            # Self-contained: nothing is fetched from anywhere.
            if re.search(r"""(src|href)\s*=\s*["'](?!#)""", text) or "@import" in text or "url(" in text:
                errors.append(f"{name}: the page refers to other resources")
            probed = os.path.join(work, name + "-probed.html")
            script = PROBE.replace("__PROBES__", json.dumps([q for q, _ in probes]))
            with open(probed, "w", encoding="utf-8") as f:
                f.write(text.replace("</body>", "<script>" + script + "</script></body>"))
            r = run_browser(browser, profile, ["--dump-dom", "file://" + probed])
            m = re.search(r'<pre id="probe-results">(.*?)</pre>', r.stdout, re.S)
            if not m:
                errors.append(f"{name}: the page gave no results (exit {r.returncode}): {r.stderr[-400:]}")
                continue
            res = json.loads(html.unescape(m.group(1)))
            if res["rows"] == 0:
                errors.append(f"{name}: no rows")
            if how[0] == "cut" and not res["error"]:
                errors.append(f"{name}: the failed decode shows no error")
            errors += check(name, res, probes)
            shot = os.path.join(outdir, name + ".png")
            run_browser(browser, profile, ["--window-size=1400,900", "--screenshot=" + shot, "file://" + page])
            if not os.path.exists(shot):
                errors.append(f"{name}: no screenshot")
            shutil.copy(page, os.path.join(outdir, name + ".html"))
            print(f"{name}: {res['rows']} rows, panes {', '.join(res['panes'])}; screenshot {shot}")
    for e in errors:
        print("FAIL", e)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
