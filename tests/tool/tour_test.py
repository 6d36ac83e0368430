#!/usr/bin/env python3
"""Runs every command of the README's tour against the built command, so that
the tour stays true.

The tour is the indented code between the README's markers <!-- tour --> and
<!-- end of the tour -->; a line ending in '|' goes on on the next. Each command
runs with bash (pipefail) in a temporary folder that holds the source's tool/
and examples/ (and ../shared beside it), with $T the built command. It must
exit with status 0, say nothing on standard error but the count of
convert --each, and give output that fits what it asked for: hex text for
--hex, JSON for --to jer and --json, XML for --to xer, a web page for --html,
a dump, a listing, a timing. A command that reads a file the machine lacks
(the shared schema folder, the system's certificates) is skipped, and so is
every later one that reads what it would have written.

Usage: tour_test.py README TESSEL SOURCE_DIR
"""
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile

BEGIN, END = "<!-- tour -->", "<!-- end of the tour -->"


def tour_commands(readme):
    text = open(readme, encoding="utf-8").read()
    if BEGIN not in text or END not in text:
        sys.exit(f"{readme}: no tour between {BEGIN} and {END}")
    body = text[text.index(BEGIN) + len(BEGIN):text.index(END)]
    commands, pending = [], ""
    for line in body.splitlines():
        if not line.startswith("    "):
            continue
        line = line.strip()
        pending = f"{pending} {line}" if pending else line
        if not pending.endswith("|"):
            commands.append(pending)
            pending = ""
    if pending:
        sys.exit(f"the tour's last command goes on after its end: {pending}")
    return commands


def words(command):
    """The words of a command without its comment."""
    return shlex.split(command, comments=True)


def stages(command):
    out, stage = [], []
    for w in words(command):
        if w == "|":
            out.append(stage)
            stage = []
        else:
            stage.append(w)
    return out + [stage]


def value_of(stage, *options):
    for i, w in enumerate(stage):
        if w in options and i + 1 < len(stage):
            return stage[i + 1]
    return None


def is_hex(text):
    return bool(re.fullmatch(r"([0-9A-F]+\n)+", text))


def check_output(command, last, out, folder):
    """What the last command of a pipeline gave fits what it asked for; an
    error message, or None."""
    output = value_of(last, "-o", "--output")
    cmd = last[1] if len(last) > 1 else ""
    if output:
        path = os.path.join(folder, output)
        if cmd == "compile" and "--list" in last:
            if not re.match(r"type +\d+ ", out):
                return "no listing"
        elif out:
            return "output on standard output beside -o"
        if not os.path.isfile(path) or os.path.getsize(path) == 0:
            return f"no {output}"
        out = open(path, "rb").read().decode("utf-8", "replace")
        if "--html" in last and not out.startswith("<!DOCTYPE html>"):
            return f"{output} is no web page"
        if value_of(last, "--to") == "jer" and "--each" in last:
            for line in out.splitlines():
                json.loads(line)
        return None
    if not out.strip():
        return "no output"
    to = value_of(last, "--to")
    if last[0] == "--version":
        ok = re.fullmatch(r"tessel \d+\.\d+\.\d+\n", out)
    elif cmd == "info":
        ok = out.startswith("Project: ") or " ::= " in out.splitlines()[0]
    elif cmd == "dump" and "--json" in last:
        ok = "type" in json.loads(out)
    elif cmd == "dump":
        ok = re.search(r"^\[\d+,\d+\) ", out, re.M)
    elif cmd == "bench":
        ok = "encode: " in out and "decode: " in out
    elif to == "jer":
        ok = isinstance(json.loads(out), dict)
    elif to == "xer":
        ok = out.startswith("<")
    elif to == "avn":
        ok = out.startswith("{")
    elif {"--hex", "--out-hex"} & set(last):
        ok = is_hex(out)
    elif {"--base64", "--out-base64"} & set(last):
        ok = re.fullmatch(r"[A-Za-z0-9+/]+=*\n", out)
    else:
        return f"the test does not know what {' '.join(last[:2])} should give"
    return None if ok else "unexpected output:\n" + out[:400]


def main():
    readme, tessel, source = sys.argv[1:4]
    tessel, source = os.path.abspath(tessel), os.path.abspath(source)
    commands = tour_commands(readme)
    if not commands or not commands[0].startswith("T="):
        sys.exit("the tour does not begin by naming the command (T=...)")
    commands = commands[1:]
    failures, skipped, ran = [], [], 0
    with tempfile.TemporaryDirectory() as top:
        folder = os.path.join(top, "tour")
        os.mkdir(folder)
        for name in ("tool", "examples"):
            os.symlink(os.path.join(source, name), os.path.join(folder, name))
        shared = os.path.join(source, "..", "shared")
        if os.path.isdir(shared):
            os.symlink(os.path.abspath(shared), os.path.join(top, "shared"))
        missing = set()  # what skipped commands would have written
        env = dict(os.environ, T=tessel)
        for command in commands:
            all_words = [w for s in stages(command) for w in s]
            # Files of the machine (absolute, or beside the clone); those of
            # the clone must be there.
            reads = [w for w in all_words if w.startswith(("/", "../")) or w in missing]
            absent = [w for w in reads if w in missing or
                      (not w.startswith("$") and not os.path.exists(os.path.join(folder, w)) and
                       w not in ("-", "/dev/null") and not any(value_of(s, "-o") == w for s in stages(command)))]
            if absent:
                skipped.append(f"{command}  (no {absent[0]})")
                for s in stages(command):
                    if value_of(s, "-o"):
                        missing.add(value_of(s, "-o"))
                continue
            ran += 1
            r = subprocess.run(["bash", "-c", "set -o pipefail; " + command], cwd=folder, env=env,
                               capture_output=True, timeout=120)
            err = r.stderr.decode("utf-8", "replace")
            out = r.stdout.decode("utf-8", "replace")
            stray = [l for l in err.splitlines() if not re.fullmatch(r"tessel: \d+ values? converted", l)]
            last = [w.replace("$T", tessel) for w in stages(command)[-1]]
            if last[0] == tessel:
                last = last[1:] if last[1:2] == ["--version"] else ["tessel"] + last[1:]
            problem = None
            if r.returncode != 0:
                problem = f"exit status {r.returncode}"
            elif stray:
                problem = "standard error: " + "\n".join(stray)
            else:
                problem = check_output(command, last, out, folder)
            if problem:
                failures.append(f"{command}\n  {problem}\n  {err.strip()}")
    for s in skipped:
        print(f"skipped: {s}")
    for f in failures:
        print(f"FAILED: {f}")
    print(f"tour: {ran} commands run, {len(failures)} failed, {len(skipped)} skipped")
    return 1 if failures or not ran else 0


if __name__ == "__main__":
    sys.exit(main())
