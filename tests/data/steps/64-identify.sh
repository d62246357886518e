#!/usr/bin/env bash
# Synthetic fields for field identification from a tangent-plane WCS
# (astropy.wcs of Debian's python3): per case a CD matrix of the given scale,
# rotation and parity about the frame centre, random pixel positions and
# their sky positions. The tangent point is moved to the midpoint of the
# extract's extents (RA unwrapped), which is where the identifier projects,
# keeping the pixel grid on the sky.
#   identify/fields.txt   "case scale rotation parity size records"
#                         then `records` lines "x y ra dec mag" (x, y 0-based
#                         pixel positions, ra and dec in degrees)
set -euo pipefail
out=${1:?}/identify
mkdir -p "$out"
[ -s "$out/done" ] && exit 0
"${PYTHON:-/usr/bin/python3}" - "$out" <<'PY'
import sys, math
import numpy as np
from astropy.wcs import WCS
out = sys.argv[1]
rng = np.random.default_rng(2024)
scales = [0.5, 2.0, 20.0]
sizes = [50, 1000, 10000]
lines = []
cases = [(k * 23.0, 1 if k % 2 == 0 else -1) for k in range(16)] + [(11.0, -1), (97.0, 1), (181.0, -1), (271.0, 1)]
for n, (rot, parity) in enumerate(cases):
    scale = scales[n % 3]
    records = sizes[(n // 3) % 3]
    size = 600
    w = WCS(naxis=2)
    w.wcs.ctype = ["RA---TAN", "DEC--TAN"]
    w.wcs.crpix = [size / 2 + 1, size / 2 + 1]
    c, s = math.cos(math.radians(rot)), math.sin(math.radians(rot))
    k = scale / 3600.0
    w.wcs.cd = [[k * parity * c, k * s], [-k * parity * s, k * c]]
    w.wcs.crval = [150.0 + 7 * n, 30.0 - 3 * n]
    # Stars in a disc that fits the frame at any rotation.
    r = (size / 2 - 10) * np.sqrt(rng.random(records))
    phi = 2 * math.pi * rng.random(records)
    x = size / 2 + r * np.cos(phi)
    y = size / 2 + r * np.sin(phi)
    mag = 8 + 8 * rng.random(records)
    for _ in range(10):
        ra, dec = w.wcs_pix2world(x, y, 0)
        ra = np.asarray(ra) % 360.0
        ref = ra[0]
        un = np.where(ra - ref > 180, ra - 360, np.where(ra - ref < -180, ra + 360, ra))
        # The identifier takes the midpoint in hours: the same in degrees.
        mid = [((un.max() + un.min()) / 2) % 360.0, (dec.max() + dec.min()) / 2]
        # The tangent point moves to the midpoint, the pixel grid stays put
        # on the sky to first order; the midpoint then moves far less.
        px, py = w.wcs_world2pix([mid[0]], [mid[1]], 0)
        w.wcs.crpix = [float(px[0]) + 1, float(py[0]) + 1]
        w.wcs.crval = mid
        w.wcs.set()
    ra, dec = w.wcs_pix2world(x, y, 0)
    lines.append("%d %r %r %d %d %d" % (n, scale, rot, parity, size, records))
    for i in range(records):
        lines.append("%.6f %.6f %.12f %.12f %.4f" % (x[i], y[i], ra[i] % 360.0, dec[i], mag[i]))
with open(out + "/fields.txt.tmp", "w") as f:
    f.write("\n".join(lines) + "\n")
import os
os.replace(out + "/fields.txt.tmp", out + "/fields.txt")
with open(out + "/done", "w") as f:
    f.write("1\n")
PY
