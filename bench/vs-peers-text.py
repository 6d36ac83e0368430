#!/usr/bin/env python3
"""Time `tessel bench` against the peers on the same value, in one run.

Schema examples/peertest.asn, type Record, value examples/record.json (every member present);
examples/peertest.meta is the project metadata of that schema. The input octets come from Erlang
(DER), converted by tessel to each rule and compared with the peers' octets. Each side runs ROUNDS
times, interleaved, so the machine's noise hits both; the table shows medians in values per second
and the ratio tessel / best peer.

Usage: vs-peers-text.py TESSEL [--rules der,xer,jer] [--rounds 3] [--seconds 0.5]
Last line: "perf: tessel / best peer ..., worst cell X.XX (rule dir); ..."; exit 0 when every cell >= 1.
Text rules (xer, jer) are timed on their text as tessel writes it; DER must be among the rules
(the input comes from it). Run the peers' setup.sh once first.
"""
import argparse, json, os, re, statistics, subprocess, sys, tempfile

# The peers' harness beside the repository (../shared/peers), or PEERS_DIR.
HERE = os.environ.get('PEERS_DIR', os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'shared', 'peers'))
PEERS = HERE
SCHEMA = os.path.join(PEERS, 'examples', 'peertest.asn')
VALUE = '@' + os.path.join(PEERS, 'examples', 'record.json')
PEER_RULE = {'der': 'der', 'ber': 'ber', 'uper': 'uper', 'aper': 'per', 'oer': 'oer', 'xer': 'xer', 'jer': 'jer'}


def sh(args, **kw):
    return subprocess.run(args, capture_output=True, text=True, **kw)


def tessel_rate(cli, meta, rule, octets, seconds):
    with tempfile.NamedTemporaryFile(delete=False) as f:
        f.write(octets)
    p = sh([cli, 'bench', meta, 'Record', '--rules', rule, '-i', f.name, '--time', str(seconds)])
    os.unlink(f.name)
    if p.returncode:
        raise SystemExit(f'tessel bench {rule} failed: {p.stderr.strip()}')
    got = {}
    for d in ('encode', 'decode'):
        m = re.search(d + r':\s*([\d.]+) us per value', p.stdout)
        got[d] = 1e6 / float(m.group(1))
    return got


def peer_rates(rules, seconds):
    p = sh([sys.executable, os.path.join(PEERS, 'peer.py'), 'bench', '-s', SCHEMA, '-t', 'Record', '-v', VALUE,
            '-r', ','.join(PEER_RULE[r] for r in rules), '-p', 'erlang,asn1c', '--runs', '1', '--seconds', str(seconds)])
    out = {}
    for line in p.stdout.splitlines():
        m = re.match(r'(\w+)\s+(\w+)\s+encode\s+([\d,]+)/s\s+decode\s+([\d,]+)/s', line)
        if m:
            out[(m.group(1), m.group(2))] = {'encode': int(m.group(3).replace(',', '')),
                                             'decode': int(m.group(4).replace(',', ''))}
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('cli')
    ap.add_argument('--rules', default='der,ber,uper,aper')
    ap.add_argument('--rounds', type=int, default=3)
    ap.add_argument('--seconds', type=float, default=0.5)
    a = ap.parse_args()
    rules = a.rules.split(',')
    meta = os.path.join(PEERS, 'examples', 'peertest.meta')
    p = sh([sys.executable, os.path.join(PEERS, 'peer.py'), 'encode', '-s', SCHEMA, '-t', 'Record', '-v', VALUE,
            '-r', ','.join(PEER_RULE[r] for r in rules), '-p', 'erlang'])
    peer_hex = {}
    cur = None
    for line in p.stdout.splitlines():
        if line.endswith(':') and not line.startswith(' '):
            cur = line[:-1]
        m = re.match(r'\s+erlang\s+([0-9a-f]+)$', line)
        if m and cur:
            peer_hex[cur] = m.group(1)
    der = bytes.fromhex(peer_hex['der'])
    octets = {}
    for r in rules:
        c = sh([a.cli, 'convert', meta, 'Record', '--from', 'der', '--to', r, '--hex'], input=der.hex())
        if c.returncode:
            raise SystemExit(f'tessel convert der->{r} failed: {c.stderr.strip()}')
        if r in ('xer', 'jer'):
            octets[r] = c.stdout.rstrip('\n').encode()
            continue
        h = re.sub(r'\s+', '', c.stdout).lower()
        want = peer_hex.get(PEER_RULE[r])
        if want and want != h:
            print(f'note: tessel {r} octets differ from Erlang\'s ({len(h)//2} vs {len(want)//2} octets)')
        octets[r] = bytes.fromhex(h)
    t_runs = {r: {'encode': [], 'decode': []} for r in rules}
    p_runs = {}
    for _ in range(a.rounds):
        for r in rules:
            got = tessel_rate(a.cli, meta, r, octets[r], a.seconds * 2)
            for d in got:
                t_runs[r][d].append(got[d])
        for key, got in peer_rates(rules, a.seconds).items():
            for d in got:
                p_runs.setdefault(key, {'encode': [], 'decode': []})[d].append(got[d])
    print(f"{'rule':6} {'octets':>6} {'dir':7} {'tessel':>10} {'erlang':>10} {'asn1c':>10} {'tessel/best':>12}")
    worst = None
    summary = []
    for r in rules:
        pr = PEER_RULE[r]
        for d in ('encode', 'decode'):
            t = statistics.median(t_runs[r][d])
            peers = {n: statistics.median(p_runs[(pr, n)][d]) for n in ('erlang', 'asn1c') if (pr, n) in p_runs}
            best = max(peers.values()) if peers else None
            ratio = t / best if best else None
            cells = [f"{peers[n]:>10,.0f}" if n in peers else f"{'-':>10}" for n in ('erlang', 'asn1c')]
            print(f"{r:6} {len(octets[r]):>6} {d:7} {t:>10,.0f} {' '.join(cells)} {ratio:>12.2f}" if ratio else
                  f"{r:6} {len(octets[r]):>6} {d:7} {t:>10,.0f} {' '.join(cells)} {'-':>12}")
            if ratio:
                summary.append(f"{r} {d} {ratio:.2f}")
                if worst is None or ratio < worst[0]:
                    worst = (ratio, r, d)
    print(f"perf: tessel / best peer (values/s, median of {a.rounds}), worst cell {worst[0]:.2f} ({worst[1]} {worst[2]}); "
          + ', '.join(summary))
    sys.exit(0 if worst and worst[0] >= 1 else 1)


if __name__ == '__main__':
    main()
