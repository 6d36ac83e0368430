#!/usr/bin/env python3
"""Speed of the Python module beside asn1tools and beside tessel's own C++
bench (`tessel bench`), in one run with the same values: the peers' Record
and an RRC message (SystemInformationBlockType1 of rrc_8_6_0.asn), encode
and decode under every rule both have. Each figure is the median of several
runs, in microseconds per value.

    python3 bench/python/bench.py [--build build] [--runs 7] [--time 0.05]

The module is taken from BUILD/python, the command from BUILD/tessel, and
asn1tools from ../shared/peers/vendor (its columns stay empty without it).
The last two columns are the ratios the module is held to: asn1tools' time
over the module's (at least 50) and the module's over the C++ bench's (at
most 3).
"""

import argparse
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
SHARED = os.path.join(os.path.dirname(REPO), 'shared')
ORACLE = os.path.join(REPO, 'tests', 'python', 'oracle')
RULES = ['ber', 'der', 'per', 'uper', 'oer', 'xer', 'jer']
COMMAND_RULES = {'per': 'aper'}
CASES = [('Record', 'record'), ('RRC SIB1', 'rrc_sib1')]


def per_value(fn, runs, seconds):
    """The median time of fn in microseconds, over runs of a count that
    takes about `seconds` each."""
    n, t = 1, 0.0
    while t < seconds / 4:
        n *= 2
        t0 = time.perf_counter()
        for _ in range(n):
            fn()
        t = time.perf_counter() - t0
    n = max(1, int(n * seconds / t))
    times = []
    for _ in range(runs):
        t0 = time.perf_counter()
        for _ in range(n):
            fn()
        times.append((time.perf_counter() - t0) / n * 1e6)
    return statistics.median(times)


def command_bench(tessel, meta, type_name, rule, encoding):
    with tempfile.NamedTemporaryFile(suffix='.bin') as f:
        f.write(encoding)
        f.flush()
        out = subprocess.run([tessel, 'bench', meta, type_name, '--rules', COMMAND_RULES.get(rule, rule), '-i', f.name],
                             check=True, capture_output=True, text=True).stdout
    found = dict(re.findall(r'^(encode|decode):\s+([0-9.]+) us', out, re.M))
    return float(found['encode']), float(found['decode'])


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    ap.add_argument('--build', default=os.path.join(REPO, 'build'))
    ap.add_argument('--runs', type=int, default=7)
    ap.add_argument('--time', type=float, default=0.05, help='seconds per run')
    args = ap.parse_args()

    sys.path[:0] = [os.path.join(args.build, 'python'), os.path.join(REPO, 'tests', 'python')]
    import tessel
    from values import unpack
    try:
        sys.path[:0] = [os.path.join(SHARED, 'peers', 'vendor', 'asn1tools'),
                        os.path.join(SHARED, 'peers', 'vendor', 'bitstruct', 'src')]
        import asn1tools
    except ImportError:
        asn1tools = None
    command = os.path.join(args.build, 'tessel')

    print('{:9} {:5} {:7} {:>10} {:>10} {:>10} {:>9} {:>9}'.format(
        'value', 'rule', 'op', 'asn1tools', 'module', 'C++', 'a1t/mod', 'mod/C++'))
    with tempfile.TemporaryDirectory() as tmp:
        for label, name in CASES:
            with open(os.path.join(ORACLE, name + '.json')) as f:
                case = json.load(f)
            files = [os.path.join(SHARED if p.startswith('shared:') else REPO, p.split(':', 1)[1])
                     for p in case['files']]
            type_name, value = case['type'], unpack(case['value'])
            meta = os.path.join(tmp, name + '.meta')
            subprocess.run([command, 'compile', *files, '-o', meta], check=True, capture_output=True)
            for rule in RULES:
                spec = tessel.compile_files(files, rule)
                encoding = spec.encode(type_name, value)
                mine = (per_value(lambda: spec.encode(type_name, value), args.runs, args.time),
                        per_value(lambda: spec.decode(type_name, encoding), args.runs, args.time))
                cpp = command_bench(command, meta, type_name, rule, encoding)
                theirs = (None, None)
                if asn1tools:
                    a1t = asn1tools.compile_files(files, rule)
                    theirs_encoding = a1t.encode(type_name, value)
                    theirs = (per_value(lambda: a1t.encode(type_name, value), 3, args.time),
                              per_value(lambda: a1t.decode(type_name, theirs_encoding), 3, args.time))
                for k, op in enumerate(('encode', 'decode')):
                    ratio = '{:9.0f}'.format(theirs[k] / mine[k]) if theirs[k] else '{:>9}'.format('-')
                    print('{:9} {:5} {:7} {:>10} {:10.2f} {:10.2f} {} {:9.2f}'.format(
                        label, rule, op, '{:.1f}'.format(theirs[k]) if theirs[k] else '-', mine[k], cpp[k], ratio,
                        mine[k] / cpp[k]))
                sys.stdout.flush()


if __name__ == '__main__':
    main()
