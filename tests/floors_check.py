#!/usr/bin/env python3
"""Checks that the runtime's floors depend only downward.

Each folder of src/runtime/ is a floor; a file may include the public headers
(include/tessel/), its own floor and the floors below it. The codec folders
(codec/per, codec/ber, ...) stand on the codec floor, and a codec folder may
include another only where it is built on it (value notation on JER).
Prints every include that runs upward or sideways and exits 1 when there is one.
Usage: floors_check.py [ROOT]   (ROOT: the source tree, by default this file's parent's parent)
"""
import os
import re
import sys

# Floors from the bottom up; a floor may include any floor of a lower rank.
RANK = {'base': 0, 'model': 1, 'meta': 2, 'codec': 3, 'codec/rule': 4, 'dispatch': 5}
RULES = ('per', 'ber', 'oer', 'xer', 'jer', 'avn')
# A codec folder built on another.
BUILT_ON = {'avn': {'jer'}}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def floor_of(path):
    """(floor, rule folder or None) of a path below src/runtime/, or None."""
    parts = path.split('/')
    if parts[0] == 'codec' and len(parts) > 2 and parts[1] in RULES:
        return 'codec/rule', parts[1]
    if parts[0] in RANK:
        return parts[0], None
    return None


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    runtime = os.path.join(root, 'src', 'runtime')
    bad = []
    for dirpath, _, files in os.walk(runtime):
        for f in sorted(files):
            if not f.endswith(('.cpp', '.hpp')):
                continue
            full = os.path.join(dirpath, f)
            rel = os.path.relpath(full, runtime).replace(os.sep, '/')
            mine = floor_of(rel)
            if mine is None:
                bad.append(f'{rel}: not in a floor')
                continue
            with open(full, encoding='utf-8') as fh:
                text = fh.read()
            for inc in INCLUDE.findall(text):
                if inc.startswith('tessel/'):
                    continue
                if not inc.startswith('runtime/'):
                    bad.append(f'{rel}: includes "{inc}", which is outside the runtime')
                    continue
                theirs = floor_of(inc[len('runtime/'):])
                if theirs is None:
                    bad.append(f'{rel}: includes "{inc}", which is in no floor')
                    continue
                (fl, rule), (tfl, trule) = mine, theirs
                if RANK[tfl] > RANK[fl]:
                    bad.append(f'{rel}: includes "{inc}", a floor above ({tfl} over {fl})')
                elif fl == tfl == 'codec/rule' and rule != trule and trule not in BUILT_ON.get(rule, ()):
                    bad.append(f'{rel}: includes "{inc}", another codec\'s folder')
    # The public headers stand below every floor.
    public = os.path.join(root, 'include', 'tessel')
    for f in sorted(os.listdir(public)):
        with open(os.path.join(public, f), encoding='utf-8') as fh:
            for inc in INCLUDE.findall(fh.read()):
                if not inc.startswith('tessel/'):
                    bad.append(f'include/tessel/{f}: includes "{inc}", which hosts do not have')
    for line in bad:
        print(line)
    if bad:
        print(f'{len(bad)} includes break the floors')
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
