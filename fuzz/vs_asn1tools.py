#!/usr/bin/env python3
"""Differential run of tessel against asn1tools, an independent ASN.1 implementation.

Random values of the fuzz schemas (the hostile types of fuzz/schemas.cpp, written
here as ASN.1, and the example project of tool/example.asn) and of a few fixture
modules of the tests (FIXTURE_MODULES; --fuzz-schemas-only leaves them out) are
encoded by each implementation and decoded by the other, under BER, DER, UPER,
APER, OER and JER:

  1. asn1tools writes the value as JER; `tessel convert --from jer --to RULE`
     encodes it; asn1tools decodes that and must find the value again.
  2. asn1tools encodes the value under RULE; `tessel convert --from RULE --to jer`
     decodes it; asn1tools reads that JER and must find the value again.
  3. Under DER, UPER, APER and OER (whose encodings of a value are unique) both
     encodings must be the same octets.

Both sides compile the same ASN.1 text (tessel with `tessel compile`; types that
asn1tools cannot compile are left out, see EXAMPLE_LEFT_OUT and PER_LEFT_OUT).
Values keep to the bounds, sizes and alphabets of their types (with sizes past an
extensible root now and then), take optional components, DEFAULTs, extension
additions and alternatives at random, and are compared after normalising what a
value may legitimately lose (DEFAULTs, trailing zero bits of named bits, the
century of a UTCTime). Times are instants in UTC with whole seconds or
milliseconds: tessel reads the canonical form of a time alone, by design.

Every disagreement is reported with the type, rules, value and both encodings;
those that are known faults of asn1tools (EXCEPTIONS, each checked against the
ITU-T text) are counted apart. The exit status is 1 when there is a
disagreement, 77 when asn1tools cannot be loaded (the vendored copy in
../shared/peers/vendor, which needs Python's pyparsing).

Usage: vs_asn1tools.py [--seconds S | --count N] [--seed K] [--tessel PATH]
                       [--types T,T] [--rules R,R] [--max-reports N] [--fuzz-schemas-only]
"""

import argparse
import datetime
import json
import math
import os
import random
import re
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent
VENDOR = Path(os.environ.get('ASN1TOOLS_VENDOR', ROOT.parent / 'shared' / 'peers' / 'vendor'))
RULES = ['ber', 'der', 'uper', 'aper', 'oer', 'jer']
CANONICAL = {'der', 'uper', 'aper', 'oer'}
PEER_CODEC = {'aper': 'per'}  # asn1tools' names, where they differ


def load_peer():
    for p in (VENDOR / 'asn1tools', VENDOR / 'bitstruct' / 'src'):
        if p.is_dir() and str(p) not in sys.path:
            sys.path.insert(0, str(p))
    try:
        import asn1tools  # noqa: F401
        return asn1tools
    except Exception as e:  # pyparsing missing, or no vendored copy
        print(f'vs_asn1tools: asn1tools cannot be loaded ({e}); skipped', file=sys.stderr)
        sys.exit(77)


# ---------------------------------------------------------------------------
# The schemas

def hostile_module():
    """The hostile types of fuzz/schemas.cpp as ASN.1 (Kinds without its
    RELATIVE-OID, which asn1tools does not have)."""
    kinds = ['INTEGER', 'OCTET STRING', 'NULL', None]
    wide = []
    for i in range(300):
        if i == 250:
            wide.append('...')
        wide.append('a%d [%d] %s' % (i, i, kinds[i % 4] or 'INTEGER (0..%d)' % i))
    grown, tag = [], 2
    for i in range(40):
        if i % 3 == 2:
            grown.append('[[ g%da [%d] INTEGER (0..1000), g%db [%d] OCTET STRING (SIZE (0..4)) OPTIONAL ]]'
                         % (i, tag, i, tag + 1))
            tag += 2
        else:
            grown.append('e%d [%d] %s OPTIONAL' % (i, tag, 'BOOLEAN' if i % 2 else 'UTF8String'))
            tag += 1
    return '''Hostile DEFINITIONS IMPLICIT TAGS ::= BEGIN

Chain ::= SEQUENCE { a Chain OPTIONAL }

Nest ::= CHOICE { leaf [0] INTEGER, node [1] Nest }

Bush ::= SEQUENCE { kids SEQUENCE (SIZE (0..3)) OF Bush, tag INTEGER (0..7) OPTIONAL }

Wide ::= CHOICE { %s }

Grown ::= SEQUENCE { id [0] INTEGER, flag [1] BOOLEAN OPTIONAL, ..., %s }

Sizes ::= SEQUENCE {
  list [0] SEQUENCE (SIZE (2..5)) OF INTEGER (0..255), set [1] SET (SIZE (0..2)) OF OCTET STRING,
  fixed [2] OCTET STRING (SIZE (3)), bits [3] BIT STRING (SIZE (0..70000)),
  name [4] IA5String (SIZE (1..10, ...)), digits [5] NumericString (SIZE (4)), wide [6] BMPString,
  huge [7] UniversalString (SIZE (0..2)), big [8] SEQUENCE (SIZE (0..70000)) OF NULL }

Numbers ::= SEQUENCE {
  small [0] INTEGER (-5..5), word [1] INTEGER (0..18446744073709551615), ext [2] INTEGER (0..100, ...),
  free [3] INTEGER, semi [4] INTEGER (1..MAX), neg [5] INTEGER (MIN..-1),
  colour [6] ENUMERATED { red, green, blue, ..., violet(10) } }

Kinds ::= SEQUENCE {
  r [0] REAL, o [1] OBJECT IDENTIFIER, u [3] UTCTime, g [4] GeneralizedTime, b [5] BOOLEAN,
  n [6] NULL, d [7] ObjectDescriptor OPTIONAL }

Canon ::= SET { z [2] INTEGER, a [0] BOOLEAN, m [1] UTF8String OPTIONAL, s VisibleString }

Uncon ::= INTEGER

Real ::= REAL

Oid ::= OBJECT IDENTIFIER

GenTime ::= GeneralizedTime

BigList ::= SEQUENCE OF OCTET STRING

-- Sizes without the component that asn1tools' PER gets wrong (see PER_LEFT_OUT).
SizesPer ::= SEQUENCE {
  list [0] SEQUENCE (SIZE (2..5)) OF INTEGER (0..255), set [1] SET (SIZE (0..2)) OF OCTET STRING,
  fixed [2] OCTET STRING (SIZE (3)), bits [3] BIT STRING (SIZE (0..70000)),
  name [4] IA5String (SIZE (1..10, ...)), digits [5] NumericString (SIZE (4)), wide [6] BMPString,
  big [8] SEQUENCE (SIZE (0..70000)) OF NULL }

END
''' % (',\n  '.join(wide), ',\n  '.join(grown))


def without(text, names):
    """The module text without its value assignments and without the
    assignments of the given names (paragraphs separated by blank lines)."""
    out = []
    for para in re.split(r'\n\s*\n', text):
        lines = [ln for ln in para.split('\n') if ln.strip() and not ln.strip().startswith('--')]
        first = lines[0] if lines else ''
        m = re.match(r'([A-Za-z][\w-]*)', first)
        value = re.match(r'[a-z][\w-]*\s+[A-Z][\w-]*\s*::=', first)
        if (m and m.group(1) in names) or value:
            if para.rstrip().endswith('\nEND'):
                out.append('END')
            continue
        out.append(para)
    text = '\n\n'.join(out)
    return text if text.rstrip().endswith('END') else text + '\nEND\n'


# Types that asn1tools cannot take part with, and why (its faults or gaps).
# The open type of Envelope is selected by a table constraint, which
# asn1tools does not resolve (it cannot compile the type at all).
EXAMPLE_LEFT_OUT = {'Envelope', 'PAYLOAD', 'Payloads'}
# asn1tools' PER cannot compile a SET with a component whose tag is not
# written beside it (it sorts the components by tags it has not computed),
# and writes the length of a UniversalString with a SIZE constraint as if it
# had none (8 bits for Sizes' huge, SIZE (0..2): 2 bits): SizesPer, Sizes
# without it, stands in for Sizes under PER.
PER_LEFT_OUT = {'PersonnelRecord', 'ChildInformation', 'Canon', 'Sizes'}
BOTH_PER = {'uper', 'aper'}

# Known faults of asn1tools, as predicates over a disagreement: a dict with
# type, rule, step ('tessel->peer', 'peer->tessel', 'octets'), value (the
# Python value tried), error, the encodings (ours, theirs) and the schema
# set's generator, codecs (peer) and tessel. Each is checked against the
# ITU-T text; most look at what the value holds (leaves, inside).
EXCEPTIONS = []


def exception(description):
    def add(predicate):
        EXCEPTIONS.append((description, predicate))
        return predicate
    return add


def bounds(t):
    """An INTEGER's root bounds (None for none) and whether its constraint is
    extensible."""
    ranges = t.get('restricted-to') or []
    root = [r for r in ranges if r is not None]
    if len(root) != 1:
        return None, None, None in ranges
    r = root[0]
    lo, hi = (r[0], r[1]) if isinstance(r, (list, tuple)) else (r, r)
    return (None if lo == 'MIN' else lo), (None if hi == 'MAX' else hi), None in ranges


def sizes(t):
    """A type's root size bounds (None for none) and whether its SIZE
    constraint is extensible."""
    lo = hi = None
    ext = False
    for z in t.get('size') or []:
        if z is None:
            ext = True
        elif isinstance(z, (list, tuple)):
            lo, hi = z[0], (None if z[1] == 'MAX' else z[1])
        else:
            lo = hi = z
    return lo, hi, ext


def length(t, v):
    return v[1] if t['type'] == 'BIT STRING' else len(v)


@exception("asn1tools' PER writes a semi-constrained INTEGER (lb..MAX) as an unconstrained one, in two's "
           "complement, where X.691 writes n - lb as a non-negative binary integer (and cannot write one with "
           "an extension marker)")
def _semi(d):
    return d['rule'] in BOTH_PER and inside(d, {'INTEGER'}, lambda t, v: bounds(t)[1] is None and
                                            bounds(t)[0] is not None)


def leaves(gen, t, v, kinds=None):
    """The (type, value) pairs of the given kinds (of every kind: None)
    inside a value, the value itself included."""
    t = gen.resolve(t)
    kind = t['type']
    if kinds is None or kind in kinds:
        yield t, v
    if kind in ('SEQUENCE', 'SET') and isinstance(v, dict):
        for m in t['members']:
            for g in (m if isinstance(m, list) else [m]):
                if g is not None and g['name'] in v:
                    yield from leaves(gen, g, v[g['name']], kinds)
    elif kind in ('SEQUENCE OF', 'SET OF'):
        for x in v:
            yield from leaves(gen, t['element'], x, kinds)
    elif kind == 'CHOICE':
        for m in t['members']:
            if m is not None and m['name'] == v[0]:
                yield from leaves(gen, m, v[1], kinds)


def inside(d, kinds, test):
    """Whether a value of the given kinds inside the value tried passes test."""
    return any(test(t, v) for t, v in leaves(d['gen'], {'type': d['type']}, d['value'], kinds))


@exception("asn1tools reads an OBJECT IDENTIFIER whose first arc is 2 and second arc 40 or more as one with "
           "a first arc of 3 or more (X.690 gives the first subidentifier 80 + the second arc)")
def _oid_joint_arcs(d):
    return d['step'] == 'tessel->peer' and inside(
        d, {'OBJECT IDENTIFIER'}, lambda t, v: v.split('.')[0] == '2' and int(v.split('.')[1]) >= 40)


@exception("asn1tools loses the sign of a REAL minus zero: DER, PER and OER write it as plus zero, and JER "
           "reads \"-0\" as 0")
def _minus_zero(d):
    return inside(d, {'REAL'}, lambda t, v: v == 0 and math.copysign(1.0, v) < 0)


@exception("asn1tools' JER cannot read a REAL written as a JSON number without a fraction or exponent (1, 0)")
def _integral_real(d):
    return 'KeyError' in d['error'] and (d['rule'] == 'jer' or 'cannot read the JER' in d['error']) and \
        inside(d, {'REAL'}, lambda t, v: math.isfinite(v) and float(v).is_integer())


def mantissa_top_bit(v):
    """Whether the odd mantissa of a finite, non-zero REAL has its top bit set."""
    if not math.isfinite(v) or v == 0:
        return False
    n = abs(v).as_integer_ratio()[0]
    while n % 2 == 0:
        n //= 2
    return (n >> (8 * ((n.bit_length() + 7) // 8 - 1))) >= 0x80


@exception("asn1tools writes a binary REAL's mantissa with a leading zero octet when its top bit is set, "
           "where the DER form (which PER and OER use too) is the shortest")
def _real_mantissa(d):
    return d['step'] == 'octets' and inside(d, {'REAL'}, lambda t, v: mantissa_top_bit(v))


@exception("asn1tools keeps the trailing zero bits of a BIT STRING with named bits in DER and OER, which "
           "X.690 (DER) and canonical OER remove (X.680 lets a value have them or not)")
def _named_bits(d):
    return d['step'] == 'octets' and d['rule'] in ('der', 'oer') and inside(
        d, {'BIT STRING'}, lambda t, v: t.get('named-bits') and v[1] and
        ''.join(format(b, '08b') for b in bytes(v[0]))[:v[1]].endswith('0'))


@exception("asn1tools' PER writes an empty open type (a NULL extension alternative or addition) with no "
           "octet, and an empty complete encoding (a value of no bits) as no octet; X.691 writes a single zero "
           "octet for both")
def _empty_encoding(d):
    def empty_extension(t, v):
        names = [m if m is None or isinstance(m, list) else m['name'] for m in t['members']]
        if None not in names:
            return False
        later = names[names.index(None):]
        if t['type'] == 'CHOICE':
            return v[0] in later and v[1] is None
        return any(isinstance(n, str) and n in v and v[n] is None for n in later)
    return d['rule'] in BOTH_PER and (inside(d, {'CHOICE', 'SEQUENCE'}, empty_extension) or
                                      (d.get('ours') == b'\x00' and d.get('theirs') == b''))


@exception("asn1tools' OER writes each member of an extension addition group as an addition of its own; "
           "X.696 writes the group as one addition (the group's members as a SEQUENCE)")
def _oer_groups(d):
    def grouped(t, v):
        return any(isinstance(m, list) and any(g is not None and g['name'] in v for g in m) for m in t['members'])
    return d['rule'] == 'oer' and inside(d, {'SEQUENCE'}, grouped)


@exception("asn1tools writes the year of a GeneralizedTime before 1000 with fewer than four digits")
def _short_year(d):
    return inside(d, {'GeneralizedTime'}, lambda t, v: v.year < 1000)


@exception("asn1tools' OER keeps the bounds of an extensible INTEGER constraint (0..100, ...), which X.696 "
           "ignores (the value is written as an unconstrained INTEGER), and cannot write a negative one")
def _oer_extensible(d):
    # Two's complement and asn1tools' unsigned form agree on 0..127 alone.
    return d['rule'] == 'oer' and inside(d, {'INTEGER'}, lambda t, v: bounds(t)[2] and bounds(t)[0] == 0 and
                                         not 0 <= v <= 127)


STRINGS = {'BIT STRING', 'OCTET STRING', 'VisibleString', 'IA5String', 'PrintableString', 'NumericString',
           'BMPString', 'UniversalString', 'UTF8String'}


@exception("asn1tools has no PER for a string whose size is outside the root of an extensible SIZE "
           "constraint (SIZE (1..4, ...))")
def _size_extension(d):
    def outside(t, v):
        lo, hi, ext = sizes(t)
        return ext and not (lo or 0) <= length(t, v) <= (hi if hi is not None else length(t, v))
    return d['rule'] in BOTH_PER and inside(d, STRINGS, outside)


@exception("asn1tools' OER writes a length before a BMPString or UniversalString of fixed size; X.696 writes "
           "none")
def _fixed_wide_string(d):
    return d['rule'] == 'oer' and inside(d, {'BMPString', 'UniversalString'},
                                         lambda t, v: sizes(t)[0] is not None and sizes(t)[0] == sizes(t)[1])


@exception("asn1tools' aligned PER octet-aligns the characters of a string of variable size whose upper "
           "bound times the character width is 16 bits or less; X.691 does not (the fixture vectors of "
           "PerSimple agree)")
def _short_string_alignment(d):
    widths = {'NumericString': 4, 'BMPString': 16, 'UniversalString': 32}

    def short(t, v):
        lo, hi, ext = sizes(t)
        if hi is None or lo == hi:
            return False
        width = widths.get(t['type'], 8)
        if t.get('from'):
            n = sum(ord(f[1]) - ord(f[0]) + 1 if isinstance(f, (list, tuple)) else len(f) for f in t['from'])
            width = next(w for w in (1, 2, 4, 8, 16, 32) if 2 ** w >= n)
        return hi * width <= 16
    return d['rule'] == 'aper' and inside(d, STRINGS - {'BIT STRING', 'OCTET STRING', 'UTF8String'}, short)


@exception("asn1tools' aligned PER leaves out the padding before the empty field of an empty string of "
           "variable size; tessel pads, as the vectors of PerComposite (from two independent implementations) do")
def _empty_string_alignment(d):
    return d['rule'] == 'aper' and inside(d, STRINGS, lambda t, v: length(t, v) == 0 and sizes(t)[0] != sizes(t)[1])


TAG_CLASSES = {'UNIVERSAL': 0, 'APPLICATION': 1, None: 2, 'PRIVATE': 3}


@exception("asn1tools numbers the alternatives of a CHOICE in PER in their textual order; X.691 takes the "
           "canonical order of their tags (an APPLICATION tag before context ones)")
def _choice_order(d):
    def reordered(t, v):
        root = []
        for m in t['members']:
            if m is None:
                break
            if 'tag' not in m:
                return False
            root.append((TAG_CLASSES.get(m['tag'].get('class'), 2), m['tag']['number']))
        return root != sorted(root)
    return d['rule'] in BOTH_PER and inside(d, {'CHOICE'}, reordered)


@exception("asn1tools takes a written [UNIVERSAL n] tag for a context-specific one, and tags that component "
           "automatically in an AUTOMATIC TAGS module; X.680 tags no component of a SEQUENCE automatically "
           "when one has a written tag")
def _universal_tag(d):
    return d['rule'] in ('ber', 'der') and inside(
        d, {'SEQUENCE', 'SET'}, lambda t, v: any(m and not isinstance(m, list) and
                                                 m.get('tag', {}).get('class') == 'UNIVERSAL' for m in t['members']))


@exception("asn1tools' DER keeps the components of a SET in their textual order and the elements of a SET "
           "OF in the order given; X.690 (DER) sorts them (by tag, by encoding). Under OER both orders are "
           "valid (basic OER), and tessel writes canonical OER's")
def _set_order(d):
    if d['step'] != 'octets' or d['rule'] not in ('der', 'oer') or not inside(d, {'SET', 'SET OF'}, lambda t, v: True):
        return False
    # The same value, only in another order: tessel writes asn1tools' octets again as its own.
    again, err = d['tessel'].convert(d['type'], d['rule'], d['rule'], d['theirs'])
    return not err and again == d['ours']


# ---------------------------------------------------------------------------
# Random values from asn1tools' parsed types

PRINTABLE = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 '()+,-./:=?"


class Generator:
    def __init__(self, parsed, rng):
        self.types = {}
        for module in parsed.values():
            self.types.update(module['types'])
        self.rng = rng

    def resolve(self, t):
        """The type behind references, with the constraints written beside
        the reference (an outer constraint narrows the inner one)."""
        seen = 0
        while t['type'] in self.types and seen < 50:
            inner = dict(self.types[t['type']])
            for k in ('restricted-to', 'size', 'from'):
                if k in t:
                    inner[k] = t[k]
            t = inner
            seen += 1
        return t

    def size(self, t, small=4, cap=12):
        lo, hi, ext = 0, None, False
        for s in t.get('size') or []:
            if s is None:
                ext = True
            elif isinstance(s, (list, tuple)):
                lo, hi = s[0], s[1]
            else:
                lo = hi = s
        if hi == 'MAX':
            hi = None
        r = self.rng.random()
        if hi is None:
            n = lo + (self.rng.randint(0, small) if r < 0.9 else self.rng.randint(0, cap))
        elif r < 0.15:
            n = lo
        elif r < 0.3:
            n = min(hi, lo + cap)
        else:
            n = self.rng.randint(lo, min(hi, lo + small))
        if ext and self.rng.random() < 0.1:
            n = (hi or lo) + self.rng.randint(1, 3)
        return n

    def integer(self, t):
        ranges = [r for r in t.get('restricted-to') or [] if r is not None]
        ext = any(r is None for r in t.get('restricted-to') or [])
        magnitudes = [2, 8, 16, 40, 70, 200]
        free = self.rng.choice([0, 1, -1, 127, 128, -128, -129, 255, 256, 65535, 65536, 2 ** 31, -2 ** 31,
                                2 ** 63 - 1, -2 ** 63, 2 ** 64,
                                self.rng.randint(-2 ** 70, 2 ** 70),
                                self.rng.randint(-2 ** self.rng.choice(magnitudes), 2 ** self.rng.choice(magnitudes))])
        if not ranges or (ext and self.rng.random() < 0.2):
            return free
        r = self.rng.choice(ranges)
        lo, hi = (r, r) if not isinstance(r, (list, tuple)) else (r[0], r[1])
        lo = None if lo == 'MIN' else lo
        hi = None if hi == 'MAX' else hi
        if lo is None and hi is None:
            return free
        if lo is None:
            return hi - abs(free)
        if hi is None:
            return lo + abs(free)
        pick = self.rng.random()
        if pick < 0.2:
            return lo
        if pick < 0.4:
            return hi
        return self.rng.randint(lo, hi)

    def chars(self, t, kind):
        alphabet = None
        if t.get('from'):
            alphabet = []
            for f in t['from']:
                if isinstance(f, (list, tuple)):
                    alphabet += [chr(c) for c in range(ord(f[0]), ord(f[1]) + 1)]
                else:
                    alphabet += list(f)
        n = self.size(t)
        if alphabet:
            return ''.join(self.rng.choice(alphabet) for _ in range(n))
        pick = {
            'VisibleString': lambda: chr(self.rng.randint(0x20, 0x7e)),
            'ObjectDescriptor': lambda: chr(self.rng.randint(0x20, 0x7e)),
            'IA5String': lambda: chr(self.rng.randint(0, 0x7f)),
            'PrintableString': lambda: self.rng.choice(PRINTABLE),
            'NumericString': lambda: self.rng.choice('0123456789 '),
            'BMPString': lambda: self.bmp(),
            'UniversalString': lambda: self.unicode(),
            'UTF8String': lambda: self.unicode(),
        }[kind]
        return ''.join(pick() for _ in range(n))

    def bmp(self):
        while True:
            c = self.rng.choice([self.rng.randint(0x20, 0x7e), self.rng.randint(0xa0, 0x7ff),
                                 self.rng.randint(0x800, 0xfffd)])
            if not 0xd800 <= c <= 0xdfff:
                return chr(c)

    def unicode(self):
        if self.rng.random() < 0.2:
            return chr(self.rng.randint(0x10000, 0x10ffff))
        return self.bmp()

    def time(self, kind):
        # Instants in UTC, in the forms both write and read: tessel reads the
        # canonical form of a time alone (its design: seconds present, a
        # fraction of at most three digits without trailing zeros, Z for UTC),
        # and BASIC-PER lets each keep or drop an offset. asn1tools writes a
        # naive datetime as a UTCTime with Z, an aware one in UTC as a
        # GeneralizedTime with Z.
        rng = self.rng
        second = rng.randint(1, 59)
        if kind == 'UTCTime':
            return datetime.datetime(rng.randint(1950, 2049), rng.randint(1, 12), rng.randint(1, 28),
                                     rng.randint(0, 23), rng.randint(0, 59), second)
        year = rng.choice([rng.randint(1, 9999), rng.randint(1950, 2100)])
        micro = 0 if rng.random() < 0.5 else rng.choice([100000, 120000, 123000, rng.randint(1, 999) * 1000])
        return datetime.datetime(year, rng.randint(1, 12), rng.randint(1, 28), rng.randint(0, 23),
                                 rng.randint(0, 59), second, micro, tzinfo=datetime.timezone.utc)

    def real(self):
        rng = self.rng
        return rng.choice([0.0, -0.0, 1.0, -1.5, 0.1, 1e300, -1e-300, 5e-324, float('inf'), float('-inf'),
                           float('nan'), rng.uniform(-1e6, 1e6), rng.randint(-2 ** 53, 2 ** 53) * 2.0 ** rng.randint(-60, 60)])

    def oid(self, relative=False):
        rng = self.rng
        arcs = [] if relative else [rng.randint(0, 2)]
        if not relative:
            arcs.append(rng.randint(0, 39) if arcs[0] < 2 else rng.choice([rng.randint(0, 100), rng.randint(0, 2 ** 40)]))
        for _ in range(rng.randint(0, 6)):
            arcs.append(rng.choice([rng.randint(0, 127), rng.randint(128, 2 ** 14), rng.randint(0, 2 ** 64)]))
        return '.'.join(str(a) for a in arcs)

    def value(self, t, depth=0):
        t = self.resolve(t)
        kind = t['type']
        deep = depth > 6
        if kind == 'INTEGER':
            if t.get('named-numbers') and self.rng.random() < 0.3:
                return self.rng.choice(list(t['named-numbers'].values()))
            return self.integer(t)
        if kind == 'BOOLEAN':
            return self.rng.random() < 0.5
        if kind == 'NULL':
            return None
        if kind == 'REAL':
            return self.real()
        if kind == 'ENUMERATED':
            return self.rng.choice([v[0] for v in t['values'] if v is not None])
        if kind == 'OBJECT IDENTIFIER':
            return self.oid()
        if kind in ('UTCTime', 'GeneralizedTime'):
            return self.time(kind)
        if kind == 'OCTET STRING':
            return bytes(self.rng.randint(0, 255) for _ in range(self.size(t)))
        if kind == 'BIT STRING':
            n = self.size(t, small=20, cap=80) if not t.get('named-bits') or t.get('size') else self.rng.randint(0, 6)
            data = bytearray(self.rng.randint(0, 255) for _ in range((n + 7) // 8))
            if n % 8:
                data[-1] &= (0xff << (8 - n % 8)) & 0xff
            return (bytes(data), n)
        if kind in ('VisibleString', 'IA5String', 'PrintableString', 'NumericString', 'BMPString',
                    'UniversalString', 'UTF8String', 'ObjectDescriptor'):
            return self.chars(t, kind)
        if kind in ('SEQUENCE OF', 'SET OF'):
            n = self.size(t) if not deep else self.size({'size': [t['size'][0]]} if t.get('size') else {'size': [0]})
            if deep and isinstance(n, int):
                n = min(n, self.min_size(t))
            return [self.value(t['element'], depth + 1) for _ in range(n)]
        if kind in ('SEQUENCE', 'SET'):
            out = {}
            for m in t['members']:
                if m is None:
                    continue
                group = m if isinstance(m, list) else None
                if group is not None:
                    if deep or self.rng.random() < 0.5:
                        continue
                    for g in group:
                        if g is not None and (not (g.get('optional') or 'default' in g) or self.rng.random() < 0.5):
                            out[g['name']] = self.value(g, depth + 1)
                    continue
                if (m.get('optional') or 'default' in m) and (deep or self.rng.random() < 0.4):
                    continue
                out[m['name']] = self.value(m, depth + 1)
            return out
        if kind == 'CHOICE':
            alts = [m for m in t['members'] if m is not None]
            if deep:
                alts = alts[:1]
            m = self.rng.choice(alts)
            return (m['name'], self.value(m, depth + 1))
        raise ValueError('no values for ' + kind)

    def min_size(self, t):
        for s in t.get('size') or []:
            if isinstance(s, (list, tuple)):
                return s[0]
            if s is not None:
                return s
        return 0


# ---------------------------------------------------------------------------
# Comparing values

def norm(gen, t, v):
    """A value in a form that compares equal when the value is the same:
    DEFAULT components left out when equal to the default, named-bit BIT
    STRINGs without trailing zero bits, times in UTC, REAL by its bits."""
    t = gen.resolve(t)
    kind = t['type']
    if kind in ('SEQUENCE', 'SET'):
        members = {}
        for m in t['members']:
            for g in (m if isinstance(m, list) else [m]):
                if g is not None:
                    members[g['name']] = g
        out = {}
        for k, x in (v or {}).items():
            m = members.get(k)
            if m is None:
                out[k] = repr(x)
                continue
            if 'default' in m and norm(gen, m, x) == norm(gen, m, m['default']):
                continue
            out[k] = norm(gen, m, x)
        return out
    if kind in ('SEQUENCE OF', 'SET OF'):
        items = [norm(gen, t['element'], x) for x in v]
        return sorted(items, key=repr) if kind == 'SET OF' else items
    if kind == 'CHOICE':
        name, x = v
        for m in t['members']:
            if m is not None and m['name'] == name:
                return (name, norm(gen, m, x))
        return (name, repr(x))
    if kind == 'BIT STRING':
        data, n = v
        bits = ''.join(format(b, '08b') for b in bytes(data))[:n]
        if t.get('named-bits'):
            bits = bits.rstrip('0')
        return 'bits:' + bits
    if kind == 'OCTET STRING':
        return bytes(v).hex()
    if kind == 'REAL':
        if isinstance(v, float) and math.isnan(v):
            return 'nan'
        return repr(float(v)) + ('-' if math.copysign(1.0, float(v)) < 0 else '')
    if kind in ('UTCTime', 'GeneralizedTime'):
        if v.tzinfo is not None:
            v = v.astimezone(datetime.timezone.utc).replace(tzinfo=None)
        # A UTCTime holds two digits of the year, whose century each side
        # reads its own way (tessel: 1950..2049, asn1tools: 1969..2068).
        return v.strftime('%y%m%d%H%M%S') if kind == 'UTCTime' else v.isoformat()
    if kind == 'INTEGER' and isinstance(v, str):
        return (t.get('named-numbers') or {}).get(v, v)
    return v


def show(v):
    """A value as JSON-like text for a report."""
    def conv(x):
        if isinstance(x, (bytes, bytearray)):
            return bytes(x).hex()
        if isinstance(x, tuple):
            return [conv(y) for y in x]
        if isinstance(x, list):
            return [conv(y) for y in x]
        if isinstance(x, dict):
            return {k: conv(y) for k, y in x.items()}
        if isinstance(x, datetime.datetime):
            return x.isoformat()
        if isinstance(x, float) and not math.isfinite(x):
            return repr(x)
        return x
    text = json.dumps(conv(v), ensure_ascii=False)
    return text if len(text) < 2000 else text[:2000] + '...'


# ---------------------------------------------------------------------------
# tessel

class Tessel:
    def __init__(self, exe, meta):
        self.exe, self.meta = exe, meta

    def convert(self, type_name, src, dst, data):
        """The conversion's output and None, or None and the error. Binary
        encodings travel as hex (--hex), JER as it is."""
        args = [self.exe, 'convert', self.meta, type_name, '--from', src, '--to', dst, '--strict']
        if src != 'jer' or dst != 'jer':
            args.append('--hex')
        p = subprocess.run(args, input=data.hex().encode() if src != 'jer' else data, capture_output=True,
                           timeout=60)
        if p.returncode != 0:
            return None, (p.stderr.decode(errors='replace').strip() or 'status %d' % p.returncode)
        return (bytes.fromhex(p.stdout.decode()) if dst != 'jer' else p.stdout), None


# ---------------------------------------------------------------------------

def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    ap.add_argument('--seconds', type=float, default=None)
    ap.add_argument('--count', type=int, default=None, help='values per type (default: run for --seconds)')
    ap.add_argument('--seed', type=int, default=1)
    ap.add_argument('--tessel', default=str(ROOT / 'build' / 'tessel'))
    ap.add_argument('--types', default='')
    ap.add_argument('--rules', default=','.join(RULES))
    ap.add_argument('--max-reports', type=int, default=20, help='disagreements shown in full (all are counted)')
    ap.add_argument('--fuzz-schemas-only', action='store_true', help='leave out the fixture modules of the tests')
    args = ap.parse_args()
    if args.seconds is None and args.count is None:
        args.seconds = 10
    peer = load_peer()
    if not Path(args.tessel).exists():
        sys.exit(f'vs_asn1tools: no tessel command at {args.tessel} (build it, or give --tessel)')

    with tempfile.TemporaryDirectory(prefix='vs-asn1tools-') as tmp:
        return run(args, peer, Path(tmp))


# Fixture modules of the tests whose types take part too, each compiled on
# its own (asn1tools cannot read the others' notation: information object
# classes, INSTANCE OF, parameterized types).
FIXTURE_MODULES = ['per/PerSimple.asn', 'per/PerComposite.asn', 'oer/OerPeer.asn', 'ber/BerComposite.asn',
                   'jer/PeerTest.asn']


class SchemaSet:
    """Modules compiled by both sides: tessel's metadata, asn1tools' codecs
    by rule (None where asn1tools cannot compile them), and the types."""

    def __init__(self, name, full, per, args, peer, work, rules, rng):
        self.name = name
        folder = work / re.sub(r'\W', '_', name)
        for sub, texts in (('full', full), ('per', per)):
            (folder / sub).mkdir(parents=True)
            for n, text in texts.items():
                (folder / sub / n).write_text(text)
        files = lambda sub: [str(folder / sub / n) for n in full]
        meta = folder / 'schemas.meta'
        p = subprocess.run([args.tessel, 'compile', *files('full'), '-o', str(meta)], capture_output=True)
        if p.returncode != 0:
            sys.exit('vs_asn1tools: tessel cannot compile %s: %s' % (name, p.stderr.decode()))
        self.tessel = Tessel(args.tessel, str(meta))
        self.specs = {}
        for r in set(rules) | {'jer'}:
            try:
                self.specs[r] = peer.compile_files(files('per' if r in BOTH_PER else 'full'), PEER_CODEC.get(r, r))
            except Exception as e:
                print('%s: asn1tools cannot compile it for %s (%s); left out' % (name, r, str(e)[:200]))
                self.specs[r] = None
        self.gen = Generator(peer.parse_files(files('full')), rng)
        self.names = [n for n in (args.types.split(',') if args.types else sorted(self.gen.types))
                      if n in self.gen.types and n not in EXAMPLE_LEFT_OUT]


def schema_sets(args, peer, work, rules, rng):
    example = (ROOT / 'tool' / 'example.asn').read_text()
    full = {'hostile.asn': hostile_module(), 'example.asn': without(example, EXAMPLE_LEFT_OUT)}
    per = {n: without(text, PER_LEFT_OUT) for n, text in full.items()}
    sets = [SchemaSet('fuzz schemas', full, per, args, peer, work, rules, rng)]
    for module in FIXTURE_MODULES if not args.fuzz_schemas_only else []:
        text = (ROOT / 'tests' / 'fixtures' / module).read_text()
        sets.append(SchemaSet(module, {'module.asn': text}, {'module.asn': text}, args, peer, work, rules, rng))
    return sets


def run(args, peer, work):
    rules = [r for r in args.rules.split(',') if r]
    rng = random.Random(args.seed)
    sets = schema_sets(args, peer, work, rules, rng)

    stats = {'values': 0, 'checks': 0, 'agree': 0, 'excepted': 0, 'disagree': 0, 'skipped': 0, 'disagreements': 0}
    per_exception = {}
    reports = []
    start = time.monotonic()

    def disagree(d):
        """Whether the disagreement is one of the known ones."""
        for description, predicate in EXCEPTIONS:
            if predicate(d):
                per_exception[description] = per_exception.get(description, 0) + 1
                return True
        stats['disagreements'] += 1
        if len(reports) < args.max_reports:
            reports.append(d)
        return False

    def check(sset, type_name, r, value, jer):
        """One value under one rule, both ways: 'agree', 'excepted' (known
        disagreements only) or 'disagree'."""
        gen, specs, tessel = sset.gen, sset.specs, sset.tessel

        def same(a, b):
            return norm(gen, {'type': type_name}, a) == norm(gen, {'type': type_name}, b)

        base = {'type': type_name, 'rule': r, 'value': value, 'gen': gen, 'peer': specs, 'ours': None,
                'set': sset.name, 'tessel': tessel}
        ok = 'agree'

        def bad(**kw):
            nonlocal ok
            ok = 'excepted' if disagree(dict(base, **kw)) and ok != 'disagree' else 'disagree'

        # tessel encodes, asn1tools decodes.
        ours, err = tessel.convert(type_name, 'jer', r, jer)
        found = None
        if err:
            bad(step='tessel->peer', error='tessel: ' + err, jer=jer)
        else:
            try:
                found = specs[r].decode(type_name, ours)
                if not same(found, value):
                    bad(step='tessel->peer', error='asn1tools decodes ' + show(found), ours=ours)
            except Exception as e:
                bad(step='tessel->peer', error='asn1tools: ' + repr(e), ours=ours)
        # asn1tools encodes, tessel decodes.
        try:
            theirs = specs[r].encode(type_name, value)
        except Exception as e:
            bad(step='peer->tessel', error='asn1tools cannot encode what it writes as JER: ' + repr(e))
            return ok
        if r in CANONICAL and ours is not None and ours != theirs:
            bad(step='octets', error='the encodings differ', ours=ours, theirs=theirs)
        text, err = tessel.convert(type_name, r, 'jer', theirs)
        if err:
            bad(step='peer->tessel', error='tessel: ' + err, theirs=theirs)
            return ok
        try:
            back = specs['jer'].decode(type_name, text)
        except Exception as e:
            bad(step='peer->tessel', error='asn1tools cannot read the JER: ' + repr(e), theirs=theirs, text=text)
            return ok
        if not same(back, value):
            bad(step='peer->tessel', error='tessel decodes ' + show(back), theirs=theirs)
        return ok

    unmade = set()
    round_ = 0
    while True:
        if args.count is not None and round_ >= args.count:
            break
        if args.seconds is not None and time.monotonic() - start > args.seconds:
            break
        round_ += 1
        for sset in sets:
            for type_name in sset.names:
                if args.seconds is not None and time.monotonic() - start > args.seconds:
                    break
                try:
                    value = sset.gen.value({'type': type_name})
                    jer = sset.specs['jer'].encode(type_name, value)
                except ValueError as e:
                    unmade.add('%s %s: %s' % (sset.name, type_name, e))  # a kind the generator lacks
                    continue
                except Exception:
                    stats['skipped'] += 1  # a value asn1tools refuses (outside a constraint it checks)
                    continue
                stats['values'] += 1
                for r in rules:
                    if sset.specs[r] is None or (r in BOTH_PER and type_name in PER_LEFT_OUT):
                        continue
                    if r not in BOTH_PER and type_name == 'SizesPer':
                        continue
                    stats['checks'] += 1
                    try:
                        status = check(sset, type_name, r, value, jer)
                    except Exception as e:
                        status = 'disagree'
                        stats['disagreements'] += 1
                        reports.append({'type': type_name, 'rule': r, 'value': value, 'step': 'script',
                                        'error': repr(e), 'set': sset.name})
                    stats[status] += 1

    elapsed = time.monotonic() - start
    for d in reports:
        print('DISAGREEMENT %s (%s) under %s (%s): %s' % (d['type'], d['set'], d['rule'], d['step'], d['error']))
        print('  value:  ' + show(d['value']))
        for k, label in (('ours', 'tessel:   '), ('theirs', 'asn1tools:'), ('jer', 'JER in:   '),
                         ('text', 'JER out:  ')):
            if d.get(k) is not None:
                x = d[k]
                print('  %s %s' % (label, x.decode(errors='replace') if k in ('jer', 'text') or d['rule'] == 'jer' else x.hex()))
    for what in sorted(unmade):
        print('no values for ' + what)
    for description, n in sorted(per_exception.items()):
        print('excepted %d: %s' % (n, description))
    print('seed %d, %.0f s, %d types, %d values (%d skipped), %d checks (a value under a rule, both ways): '
          '%d agree, %d excepted, %d disagree (%d disagreements)'
          % (args.seed, elapsed, sum(len(x.names) for x in sets), stats['values'], stats['skipped'], stats['checks'], stats['agree'],
             stats['excepted'], stats['disagree'], stats['disagreements']))
    return 1 if stats['disagree'] else 0


if __name__ == '__main__':
    sys.exit(main())
