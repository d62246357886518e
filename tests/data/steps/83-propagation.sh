#!/usr/bin/env bash
# Oracles of the orbit propagation, from python3-skyfield's two-body
# propagation (keplerlib.propagate, universal variables, GM = k^2) and JPL
# Horizons' Ceres files shipped with python3-astroquery (taken out of the
# package, not installed).
#
# Writes propagation/:
#   kepler.txt    "e a i node w M x y z vx vy vz": the heliocentric state in
#                 the frame of the elements at mean anomaly M (radians, from
#                 perihelion; AU, AU/day), skyfield propagating the
#                 perihelion state of ele_to_vec by M / n days; ellipses,
#                 e = 0.999999999 and hyperbolas.
#   twobody.txt   "e t0 t1 x0 y0 z0 vx0 vy0 vz0 x y z vx vy vz": a state at t0
#                 and the two-body state at t1, 3652.5 days later or earlier.
#   ceres_elements.txt, ceres_vectors.txt: Horizons' files as they stand.
#   perturbed.txt "epochJD t x y z": barycentric equatorial positions [AU] of
#                 the orbits of perturbed_elements.txt ("name yyyymmdd M w node
#                 i e a", degrees) after 3 and 10 years, integrated by
#                 python3-scipy's solve_ivp (DOP853, rtol 1e-13) with the
#                 direct attraction of the eleven DE405 bodies read by
#                 python3-jplephem from de405/de405_deb.bsp; the start is the
#                 elements' state (skyfield, GM = k^2) turned to the equator
#                 (obliquity 23.43929111 deg) plus the Sun's state at 0 h of
#                 the epoch date.
set -euo pipefail
source "${TESTDATA_LIB:?}"
out=$(cd "${1:?}" && pwd)/propagation
mkdir -p "$out"
step_is_current "$out" perturbed.txt && exit 0
[ -s "$(dirname "$out")/de405/de405_deb.bsp" ] || bash "$(dirname "$0")/80-de405.sh" "$(dirname "$out")"
for f in ceres_elements.txt ceres_vectors.txt; do
  deb_extract python3-astroquery usr/lib/python3/dist-packages/astroquery/jplhorizons/tests/data/$f "$out/$f"
done
"${PYTHON:-/usr/bin/python3}" - "$out" <<'PY'
import os, sys
import numpy as np
from skyfield.keplerlib import ele_to_vec, propagate

out = sys.argv[1]
k = 0.01720209895
gm = k * k

def state(e, a, i, node, w, M):
    # Perihelion state, then M / n days along the orbit.
    p = a * (1 - e * e)
    pos, vel = ele_to_vec(p, e, i, node, w, 0.0, gm)
    n = k / np.sqrt(abs(a) ** 3)
    r, v = propagate(np.array(pos, float), np.array(vel, float), 0.0, M / n, gm)
    return list(np.ravel(r)) + list(np.ravel(v))

rows = []
angles = [(0.2, 1.1, 0.7), (0.05, 4.0, 2.5), (1.4, 0.3, 5.9)]
for e in (0.0, 0.1, 0.3, 0.6, 0.79, 0.8, 0.9, 0.95, 0.99):
    for a in (1.0, 2.7, 30.0):
        for M in (0.0, 0.4, 2.0, 3.1, 4.5, 6.2):
            i, node, w = angles[len(rows) % 3]
            rows.append((e, a, i, node, w, M))
for M in (1e-9, 3e-9, -2e-9):                       # e exactly 1 as comets carry it
    rows.append((0.999999999, 1.0 / (1 - 0.999999999), 0.3, 1.0, 2.0, M))
for e in (1.2, 2.0, 5.0):
    for M in (-3.0, -0.5, 0.1, 2.0, 10.0):
        i, node, w = angles[len(rows) % 3]
        rows.append((e, 1.5 / (1 - e), i, node, w, M))
with open(os.path.join(out, 'kepler.txt.tmp'), 'w') as t:
    for r in rows:
        t.write(' '.join(repr(float(x)) for x in list(r) + state(*r)) + '\n')
os.replace(os.path.join(out, 'kepler.txt.tmp'), os.path.join(out, 'kepler.txt'))

with open(os.path.join(out, 'twobody.txt.tmp'), 'w') as t:
    for e, a in ((0.1, 2.7), (0.6, 2.2), (0.95, 8.0)):
        s0 = state(e, a, 0.3, 1.2, 0.8, 1.0)
        t0 = 2451544.5
        for dt in (3652.5, -3652.5):
            r, v = propagate(np.array(s0[:3]), np.array(s0[3:]), t0, t0 + dt, gm)
            t.write(' '.join(repr(float(x)) for x in [e, t0, t0 + dt] + s0 + list(np.ravel(r)) + list(np.ravel(v))) + '\n')
os.replace(os.path.join(out, 'twobody.txt.tmp'), os.path.join(out, 'twobody.txt'))

# The whole propagation with the planets.
from jplephem.spk import SPK
from scipy.integrate import solve_ivp
import erfa
AU = 149597870.691
GM = [4.912547451450812e-11, 7.243452486162703e-10, 8.997011346712499e-10, 9.549535105779258e-11,
      2.8253459095242264e-07, 8.459715185680659e-08, 1.2920249167819694e-08, 1.5243589007842763e-08,
      2.1886997654259697e-12, 0.0, 0.0002959122082855911]
kernel = SPK.open(os.path.join(os.path.dirname(out), 'de405', 'de405_deb.bsp'))
segments = [kernel[0, b + 1] for b in range(9)] + [None, kernel[0, 10]]
def body(b, jd):
    return segments[b].compute(jd) / AU
def accel(t, s):
    out = np.zeros(6)
    out[:3] = s[3:]
    for b in range(11):
        if GM[b] == 0.0:
            continue
        d = s[:3] - body(b, t)
        out[3:] -= GM[b] * d / np.linalg.norm(d) ** 3
    return out
eps = np.radians(23.43929111)
rows = [('ceres', 20200101, 130.3159688200986, 73.80896808746482, 80.3011901917491, 10.59127767086216,
         0.07687465013145245, 2.769289292143484),
        ('eros', 20200531, 40.0, 178.9, 304.3, 10.8, 0.2229, 1.458)]
with open(os.path.join(out, 'perturbed_elements.txt'), 'w') as t:
    for r in rows:
        t.write(' '.join(str(x) for x in r) + '\n')
with open(os.path.join(out, 'perturbed.txt.tmp'), 'w') as t:
    for name, epoch, M, w, node, i, e, a in rows:
        y, mo, d = epoch // 10000, epoch // 100 % 100, epoch % 100
        jd0 = sum(erfa.cal2jd(y, mo, d))
        # The state at mean anomaly M: perihelion state carried M / n days.
        p = a * (1 - e * e)
        pos, vel = ele_to_vec(p, e, np.radians(i), np.radians(node), np.radians(w), 0.0, gm)
        n = k / np.sqrt(a ** 3)
        r, v = propagate(np.array(pos, float), np.array(vel, float), 0.0, np.radians(M) / n, gm)
        r, v = np.ravel(r), np.ravel(v)
        rot = np.array([[1, 0, 0], [0, np.cos(eps), -np.sin(eps)], [0, np.sin(eps), np.cos(eps)]])
        sun_p, sun_v = segments[10].compute_and_differentiate(jd0)
        s0 = np.concatenate([rot @ r + sun_p / AU, rot @ v + sun_v / AU])
        for years in (3, 10):
            t1 = jd0 + 365.25 * years
            sol = solve_ivp(accel, (jd0, t1), s0, method='DOP853', rtol=1e-13, atol=1e-16)
            assert sol.success, sol.message
            t.write(' '.join(repr(float(x)) for x in [jd0, t1] + list(sol.y[:3, -1])) + '\n')
os.replace(os.path.join(out, 'perturbed.txt.tmp'), os.path.join(out, 'perturbed.txt'))
PY
step_mark_current "$out"
