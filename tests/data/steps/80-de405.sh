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
"${PYTHON:-/usr/bin/python3}" - "$(cd "$(dirname "${TESTDATA_LIB}")" && pwd)" <<'PY'
import os, struct, sys, numpy as np
sys.path.insert(0, sys.argv[1])
import ephemeris_data                                # the conversion tools/ephemeris-data.sh uses too
from jplephem.daf import DAF, FTPSTR
de = ephemeris_data.write_de405('.')                 # unxp1950.405 (572 records), unxp2000.405 (571)
kw, X, JD0, IPT = de.kw, de.X, de.JD0, ephemeris_data.IPT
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
