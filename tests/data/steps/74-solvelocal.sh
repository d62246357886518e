#!/usr/bin/env bash
# A distorted field for the local plate solution (astropy.wcs): a 2048 x
# 2048 TAN-SIP frame of 1.5"/px with a third-order distortion of about 5 px
# at the corners, CRPIX (1024, 1024), 2000 identified stars and 200 objects
# at seeded random pixels. Written into $1/solvelocal/sip3.txt:
#   star X Y RA DEC      RA [h], Dec [deg] of all_pix2world (origin 1)
#   object X Y RA DEC
set -euo pipefail
source "$TESTDATA_LIB"
base=${1:?}
out=$base/solvelocal
step_is_current "$out" sip3.txt && exit 0
mkdir -p "$out"

"${PYTHON:-/usr/bin/python3}" - "$out" <<'PY'
import os, sys, warnings
import numpy as np
warnings.simplefilter("ignore")
from astropy.wcs import WCS, Sip

out = sys.argv[1]
rng = np.random.default_rng(74)
w = WCS(naxis=2)
w.wcs.crpix = [1024, 1024]
w.wcs.crval = [150.0, 35.0]
s = 1.5 / 3600.0
w.wcs.cd = np.array([[-s, 0.0], [0.0, s]])
w.wcs.ctype = ["RA---TAN-SIP", "DEC--TAN-SIP"]
a = np.zeros((4, 4)); b = np.zeros((4, 4))
a[3, 0] = 2.0e-9; a[1, 2] = 2.0e-9; b[0, 3] = 2.0e-9; b[2, 1] = 2.0e-9
w.sip = Sip(a, b, None, None, w.wcs.crpix)
w.wcs.set()
lines = []
for tag, n in (("star", 2000), ("object", 200)):
    x = rng.uniform(5.0, 2043.0, n); y = rng.uniform(5.0, 2043.0, n)
    ra, dec = w.all_pix2world(x, y, 1)
    for i in range(n):
        lines.append("%s %.6f %.6f %.12f %.12f" % (tag, x[i], y[i], (ra[i] % 360.0) / 15.0, dec[i]))
with open(os.path.join(out, "sip3.txt.tmp"), "w") as f:
    f.write("\n".join(lines) + "\n")
os.replace(os.path.join(out, "sip3.txt.tmp"), os.path.join(out, "sip3.txt"))
PY
step_mark_current "$out"
