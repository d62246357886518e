#!/usr/bin/env bash
# Orbit catalogue texts in the two published layouts with their expected rows.
#
# MPCORB: the real lines of (1) Ceres and (2) Pallas from python3-skyfield's
# tests (skyfield/tests/test_keplerlib.py), then hand-written lines of the
# same layout (numbers A0001 and ~0000, unnumbered 2004 AB and 1998 SQ108)
# behind a free-text header, with the blank separator line between the
# numbered and unnumbered objects; once with CR LF and once with LF ends.
# The expected fields come from skyfield's load_mpcorb_dataframe on the
# object lines (python3-pandas), the name from the line's own characters.
#
# astorb: lines in the published ASTORB layout, written by this script from
# the real elements of kstars-data's asteroids.dat (JPL SBDB: H, epoch, M, w,
# node, i, e, a), the package itself not installed; numbers 360001 and
# 620000 given to two of them. The expected fields are the written texts
# read back by Python.
#
# Writes orbits/: mpcorb_crlf.dat, mpcorb_lf.dat, mpcorb_expected.txt,
# astorb.dat, astorb_expected.txt. An expected line is
#   code|name|epoch|M|w|node|i|e|a|H
# with the numbers as repr().
set -euo pipefail
source "${TESTDATA_LIB:?}"
out=$(cd "${1:?}" && pwd)/orbits
mkdir -p "$out"
step_is_current "$out" astorb_expected.txt && exit 0
deb_extract kstars-data usr/share/kstars/asteroids.dat "$out/asteroids.dat"
"${PYTHON:-/usr/bin/python3}" - "$out" <<'PY'
import ast, datetime, io, json, os, re, sys
import skyfield.tests.test_keplerlib as kt
from skyfield.data import mpc

out = sys.argv[1]

# The two real MPCORB lines, as the skyfield tests hold them.
src = open(kt.__file__, encoding='utf-8').read()
real = []
for m in re.finditer(r"text = \((b'0000[12].*?)\)\n", src, re.S):
    real.append(b''.join(ast.literal_eval(p) for p in re.findall(r"b'[^']*'(?:\\n)?'?", m.group(1))).decode().rstrip('\n'))
assert len(real) == 2 and all(len(l) == 202 for l in real), real

def put(line, start, end, text):
    text = text.rjust(end - start) if len(text) < end - start else text
    assert len(text) == end - start, (text, start, end)
    return line[:start] + text + line[end:]

def mpc_line(packed, H, epoch, M, w, node, i, e, a, readable):
    l = real[0]
    l = put(l, 0, 7, packed.ljust(7))
    l = put(l, 8, 13, '%5.2f' % H if H is not None else '     ')
    l = put(l, 20, 25, epoch)
    l = put(l, 26, 35, '%9.5f' % M)
    l = put(l, 37, 46, '%9.5f' % w)
    l = put(l, 48, 57, '%9.5f' % node)
    l = put(l, 59, 68, '%9.5f' % i)
    l = put(l, 70, 79, '%9.7f' % e)
    l = put(l, 92, 103, '%11.7f' % a)
    l = put(l, 166, 194, readable.ljust(28))
    return l

numbered = real + [
    mpc_line('A0001', 15.2, 'K23AV', 12.34567, 123.45678, 234.56789, 5.4321, 0.1234567, 2.3456789, '(100001) Testname'),
    mpc_line('~0000', 17.05, 'J9611', 359.99999, 0.00001, 10.5, 28.75, 0.0000001, 3.1, '(620000) Farout'),
]
unnumbered = [
    mpc_line('K04A00B', 18.4, 'K239D', 200.0, 300.0, 100.0, 15.0, 0.35, 2.05, '2004 AB'),
    mpc_line('J98SA8Q', None, 'K1411', 1.0, 2.0, 3.0, 4.0, 0.5, 1.5, '1998 SQ108'),
]
header = ['MINOR PLANET CENTER ORBIT DATABASE (MPCORB)', '',
          'This file contains published orbital elements for all numbered and',
          'unnumbered multi-opposition minor planets.', '',
          'Des\'n     H     G   Epoch     M        Peri.      Node       Incl.       e            n           a',
          '-' * 160]
for name, end in (('mpcorb_crlf.dat', '\r\n'), ('mpcorb_lf.dat', '\n')):
    text = end.join(header + numbered + [''] + unnumbered) + end
    assert '00001' not in end.join(header)
    with open(os.path.join(out, name + '.tmp'), 'w', newline='') as f:
        f.write(text)
    os.replace(os.path.join(out, name + '.tmp'), os.path.join(out, name))

df = mpc.load_mpcorb_dataframe(io.BytesIO('\n'.join(numbered + unnumbered).encode()))
def n(c):
    return ord(c) - (48 if c.isdigit() else 55)
with open(os.path.join(out, 'mpcorb_expected.txt.tmp'), 'w') as t:
    for line, row in zip(numbered + unnumbered, df.itertuples()):
        s = row.epoch_packed
        epoch = (100 * n(s[0]) + int(s[1:3])) * 10000 + n(s[3]) * 100 + n(s[4])
        if line[0] in 'KJI':
            code, name = '     ', ' ' + row.designation_packed + ' ' * 11
        else:
            code, name = row.designation_packed[:5], ' ' + line[174:192]
        H = 0.0 if row.magnitude_H != row.magnitude_H else float(row.magnitude_H)   # NaN: blank field
        values = [float(epoch), row.mean_anomaly_degrees, row.argument_of_perihelion_degrees,
                  row.longitude_of_ascending_node_degrees, row.inclination_degrees, row.eccentricity,
                  row.semimajor_axis_au, H]
        t.write('|'.join([code, name] + [repr(float(v)) for v in values]) + '\n')
os.replace(os.path.join(out, 'mpcorb_expected.txt.tmp'), os.path.join(out, 'mpcorb_expected.txt'))

# astorb.dat in the published layout (columns counted from 1 in comments).
rows = json.load(open(os.path.join(out, 'asteroids.dat')))['data']
by_name = {r[0].strip(): r for r in rows}
def number_and_name(full):
    m = re.match(r'^(\d+) (.*?)(?: \(.*\))?$', full)
    if m:
        return int(m.group(1)), m.group(2)
    return None, full.strip('()')
picked = ['1 Ceres (A801 AA)', '2 Pallas (A802 FA)', '4 Vesta (A807 FA)', '3 Juno (A804 RA)']
picked += [r[0].strip() for r in rows if r[0].strip().startswith('105808')]
unnum = [r[0].strip() for r in rows if r[0].strip().startswith('(')]
picked += unnum[:3]
picked += [u for u in unnum if re.match(r'^\(\d{4} [A-Z]{2}\d{3}\)$', u)][:1]
def packed(prov):
    year, rest = prov.split(' ')
    cycle = int(rest[2:] or 0)
    digits = '0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz'
    c = '%02d' % cycle if cycle < 100 else digits[cycle // 10] + str(cycle % 10)
    return {'18': 'I', '19': 'J', '20': 'K'}[year[:2]] + year[2:] + rest[0] + c + rest[1]
def pack_number(number):
    digits = '0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz'
    if number < 100000:
        return '%5d' % number
    if number < 620000:
        return digits[number // 10000] + '%04d' % (number % 10000)
    rest, s = number - 620000, ''
    for _ in range(4):
        s = digits[rest % 62] + s
        rest //= 62
    return '~' + s
lines, expected = [], []
for k, full in enumerate(picked):
    r = by_name[full]
    number, name = number_and_name(full)
    if k == 2:
        number = 360001
    if k == 3:
        number = 620000
    H = float(r[2]) if r[2] else 0.0
    e, a, i, node, w, M = (float(r[c]) for c in (10, 11, 13, 14, 15, 16))
    epoch = (datetime.date(1858, 11, 17) + datetime.timedelta(days=int(float(r[9])))).strftime('%Y%m%d')
    f = {
        'number': '%6s' % ('' if number is None else number),
        'name': name[:18].ljust(18), 'computer': 'JPL SBDB'.ljust(15),
        'H': '%5.2f' % H, 'G': ' 0.15', 'bv': '    ', 'diam': '  0.0', 'cls': '    ',
        'codes': '   0   0   0   0   0   0', 'arc': '%5d' % 9000, 'nobs': '%4d' % 5000,
        'epoch': epoch, 'M': '%10.6f' % M, 'w': '%10.6f' % w, 'node': '%10.6f' % node, 'i': '%9.6f' % i,
        'e': '%10.8f' % e, 'a': '%12.8f' % a, 'rest': '20221231 5.6E-02  1.2E-04 20221231 5.6E-02 20230101 5.6E-02 20230101 5.6E-02 20230101',
    }
    line = ' '.join(f[x] for x in ('number', 'name', 'computer', 'H', 'G', 'bv', 'diam', 'cls', 'codes', 'arc',
                                   'nobs', 'epoch', 'M', 'w', 'node', 'i', 'e', 'a', 'rest'))
    assert line[42:47] == f['H'] and line[106:114] == epoch and line[169:181] == f['a'], line
    lines.append(line)
    code = pack_number(number) if number is not None else '     '
    name19 = line[6:25]
    if number is None and name[0] in '12':
        name19 = ' ' + packed(name) + ' ' * 11
    values = [float(epoch), float(f['M']), float(f['w']), float(f['node']), float(f['i']), float(f['e']),
              float(f['a']), float(f['H'])]
    expected.append('|'.join([code, name19] + [repr(v) for v in values]))
assert len(set(len(l) for l in lines)) == 1
with open(os.path.join(out, 'astorb.dat.tmp'), 'w', newline='') as t:
    t.write(''.join(l + '\r\n' for l in lines))
os.replace(os.path.join(out, 'astorb.dat.tmp'), os.path.join(out, 'astorb.dat'))
with open(os.path.join(out, 'astorb_expected.txt.tmp'), 'w') as t:
    t.write(''.join(l + '\n' for l in expected))
os.replace(os.path.join(out, 'astorb_expected.txt.tmp'), os.path.join(out, 'astorb_expected.txt'))
PY
step_mark_current "$out"
