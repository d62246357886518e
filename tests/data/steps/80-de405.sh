#!/usr/bin/env bash
# The DE405 planetary ephemeris in the two big-endian binary files the
# program reads, and the same coefficients as an SPK kernel for python3-
# jplephem, all from casacore-data-jpl-de405 (public domain; 1959-12-10 to
# 2060). Records before 1959-12-10 are zero-filled: no package holds them.
# Writes de405/:
#   unxp1950.405   572 records from JD 2433264.5 (the last repeats the first
#                  record of unxp2000.405)
#   unxp2000.405   571 records from JD 2451536.5
#   de405_deb.bsp  the SPK kernel
#   oracle.txt     "body jd x y z vx vy vz" (km, km/day) from jplephem's
#                  compute_and_differentiate, for the eleven DE bodies at
#                  about 200 instants on a 1/64-day grid (exact doubles)
#                  from 1960 to 2049, record and sub-interval boundaries and
#                  both sides of JD 2451536.5 included; numbers as repr().
set -euo pipefail
source "${TESTDATA_LIB:?}"
out=$(cd "${1:?}" && pwd)/de405
mkdir -p "$out"
step_is_current "$out" oracle.txt && exit 0
cd "$out"
"${PYTHON:-/usr/bin/python3}" - <<'PY'
import os, struct, numpy as np, casacore.tables as ct
from jplephem.daf import DAF, FTPSTR
tb = ct.table('/' + 'usr/share/casacore/data/ephemerides/DE405', ack=False)
kw = tb.getkeywords(); X = tb.getcol('x'); JD0 = tb.getcol('MJD') + 2400000.5   # row = record starting at JD0[i]
NAMES = list(kw)[7:]; VALS = [float(kw[n]) for n in NAMES]                     # the 156 constants DENUM..ROTEY
IPT = [(3,14,4),(171,10,2),(231,13,2),(309,11,1),(342,8,1),(366,7,1),(387,6,1),(405,6,1),(423,6,1),(441,13,8),(753,11,2),(819,10,4)]
REC = 1018 * 8                                       # X[i][:1016] = coefficients 3..1018 (1-based) of the JPL record
def unxp(fn, jd0, jd1):
    ttl = ''.join(s.ljust(84) for s in ('JPL Planetary Ephemeris DE405/LE405', 'Start Epoch: JED= %9.1f' % jd0, 'Final Epoch: JED= %9.1f' % jd1))
    h = ttl.encode() + b''.join(n.ljust(6).encode() for n in NAMES).ljust(2400) + struct.pack('>3di2d', jd0, jd1, 32.0, len(NAMES), kw['AU'], kw['EMRAT'])
    h += b''.join(struct.pack('>3i', *p) for p in IPT) + struct.pack('>4i', 405, 899, 10, 4)
    out = [h.ljust(REC, b'\0'), struct.pack('>%dd' % len(VALS), *VALS).ljust(REC, b'\0')]
    for k in range(int(round((jd1 - jd0) / 32))):
        s = jd0 + 32 * k; i = int(round((s - JD0[0]) / 32))
        out.append(struct.pack('>1018d', s, s + 32, *(X[i][:1016] if 0 <= i < len(X) else np.zeros(1016))))
    open(fn + '.tmp', 'wb').write(b''.join(out))
    os.replace(fn + '.tmp', fn)
unxp('unxp1950.405', 2433264.5, 2451568.5)   # 572 records (last overlaps unxp2000.405); before 1959-12-10 zero-filled
unxp('unxp2000.405', 2451536.5, 2469808.5)   # 571 records
T0, DAY = 2451545.0, 86400.0; SPAN = ((JD0[0] - T0) * DAY, (JD0[-1] + 32 - T0) * DAY)
f = open('de405_deb.bsp.tmp', 'w+b')
f.write(struct.pack('<8sII60sIII8s603s28s297s', b'DAF/SPK ', 2, 6, b'DE405 (casacore-data-jpl-de405)'.ljust(60), 2, 2, 385, b'LTL-IEEE', b'\0'*603, FTPSTR, b'\0'*297))
f.write(b'\0' * 1024 + b' ' * 1024)                 # record 2: empty summary record, record 3: names; data from word 385
d = DAF(f)
def seg(tgt, ctr, ipt, scale=1.0):
    off, n, s = ipt; L = 32.0 / s
    recs = [np.concatenate([[((JD0[i] + (k + .5) * L) - T0) * DAY, L / 2 * DAY], X[i][off - 3 + k * 3 * n: off - 3 + (k + 1) * 3 * n] * scale]) for i in range(len(X)) for k in range(s)]
    d.add_array(b'DE405 %d/%d' % (tgt, ctr), SPAN + (tgt, ctr, 1, 2), np.concatenate(recs + [[SPAN[0], L * DAY, 2 + 3 * n, len(recs)]]))
for b in range(9): seg(b + 1, 0, IPT[b])
seg(10, 0, IPT[10]); mu = kw['EMRAT'] / (1 + kw['EMRAT'])
seg(301, 3, IPT[9], mu); seg(399, 3, IPT[9], mu - 1)    # Moon and Earth relative to the Earth-Moon barycentre
for t, c in ((199, 1), (299, 2)):                          # planet centre = barycentre, as in JPL's kernels
    d.add_array(b'DE405 %d/%d' % (t, c), SPAN + (t, c, 1, 2), [(SPAN[0] + SPAN[1]) / 2, (SPAN[1] - SPAN[0]) / 2, 0, 0, 0, 0, 0, 0, SPAN[0], SPAN[1] - SPAN[0], 8, 1])
f.close()
os.replace('de405_deb.bsp.tmp', 'de405_deb.bsp')

# The oracle: jplephem on the kernel, at instants on a 1/64-day grid.
from jplephem.spk import SPK
kernel = SPK.open('de405_deb.bsp')
def state(body, jd):
    if body <= 8:
        return kernel[0, body + 1].compute_and_differentiate(jd)
    if body == 10:
        return kernel[0, 10].compute_and_differentiate(jd)
    pm, vm = kernel[3, 301].compute_and_differentiate(jd)
    pe, ve = kernel[3, 399].compute_and_differentiate(jd)
    return pm - pe, vm - ve
rng = np.random.default_rng(405)
first, last = 2436934.5, 2469807.5                 # 1960-01-01 .. 2050-01-01
instants = set(float(first + k / 64.0) for k in rng.integers(0, int((last - first) * 64), 150))
for jd in (2451536.5, 2451536.5 - 1 / 64, 2451536.5 + 1 / 64, 2451568.5, 2451568.5 - 1 / 64,
           2436944.5, 2451540.5, 2451544.5, 2451552.5, 2451560.5,      # sub-interval boundaries
           2442000.5 + 32 * 5 + 4, 2469776.5, 2469776.5 + 8, 2469807.5, 2436944.5 + 1 / 64):
    instants.add(float(jd))
for k in rng.integers(0, 1000, 20):                                   # record starts
    instants.add(float(2436944.5 + 32 * int(k)))
with open('oracle.txt.tmp', 'w') as t:
    for jd in sorted(instants):
        for body in range(11):
            p, v = state(body, jd)
            t.write(' '.join([str(body), repr(jd)] + [repr(float(x)) for x in p] + [repr(float(x)) for x in v]) + '\n')
os.replace('oracle.txt.tmp', 'oracle.txt')
PY
step_mark_current "$out"
