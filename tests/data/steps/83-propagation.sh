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
set -euo pipefail
source "${TESTDATA_LIB:?}"
out=$(cd "${1:?}" && pwd)/propagation
mkdir -p "$out"
step_is_current "$out" twobody.txt && exit 0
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
PY
step_mark_current "$out"
