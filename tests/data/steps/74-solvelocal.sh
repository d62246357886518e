#!/usr/bin/env bash
# A distorted field for the local plate solution (astropy.wcs): a 2048 x
# 2048 TAN-SIP frame of 1.5"/px with a third-order distortion of about 5 px
# at the corners, CRPIX (1024, 1024), 2000 identified stars and 200 objects
# at seeded random pixels. Written into $1/solvelocal/sip3.txt:
#   star X Y RA DEC      RA [h], Dec [deg] of all_pix2world (origin 1)
#   object X Y RA DEC
# and sip3-lstsq.txt, "object X Y RA DEC" with each object's place from
# numpy lstsq of order 1 on the stars the local solution selects (the 10
# nearest, completed nearest first into every empty sector wider than 90
# degrees or than all the stars leave), about the middle of the stars'
# catalogue places, without rejection.
set -euo pipefail
source "$TESTDATA_LIB"
base=${1:?}
out=$base/solvelocal
step_is_current "$out" sip3-lstsq.txt && exit 0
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

# The local solution's selection and fit, independently.
rows = [l.split() for l in lines]
st = np.array([[float(v) for v in r[1:]] for r in rows if r[0] == "star"])
ob = np.array([[float(v) for v in r[1:]] for r in rows if r[0] == "object"])
ra_h = st[:, 2]; first = ra_h[0]
ra_about = first + ((ra_h - first + 12.0) % 24.0 - 12.0)
A0 = np.radians(((ra_about.max() + ra_about.min()) / 2.0 % 24.0) * 15.0)
D0 = np.radians((st[:, 3].max() + st[:, 3].min()) / 2.0)
a = np.radians(st[:, 2] * 15.0); d = np.radians(st[:, 3])
den = np.sin(d) * np.sin(D0) + np.cos(d) * np.cos(D0) * np.cos(a - A0)
xi = np.cos(d) * np.sin(a - A0) / den
eta = (np.sin(d) * np.cos(D0) - np.cos(d) * np.sin(D0) * np.cos(a - A0)) / den

def widest(angles):
    s = np.sort(angles)
    best, lo, hi, wraps = -1.0, 0.0, 0.0, True
    for e in range(1, len(s)):
        if s[e] - s[e - 1] > best:
            best, lo, hi, wraps = s[e] - s[e - 1], s[e - 1], s[e], False
    around = s[0] - s[-1] + 2 * np.pi
    if around > best:
        best, lo, hi, wraps = around, s[-1], s[0], True
    return best, lo, hi, wraps

out_lines = []
for ox, oy, _, _ in ob:
    dx = st[:, 0] - ox; dy = st[:, 1] - oy
    order = np.argsort(dx * dx + dy * dy, kind="stable")
    ang = np.arctan2(dy, dx)
    limit = max(np.radians(90.0), widest(ang)[0])
    sel = np.zeros(len(st), bool); sel[order[:10]] = True
    while True:
        gap, lo, hi, wraps = widest(ang[sel])
        if gap <= limit or sel.all():
            break
        inside = (ang > lo) | (ang < hi) if wraps else (ang > lo) & (ang < hi)
        pick = [j for j in order if not sel[j] and inside[j]]
        if not pick:
            break
        sel[pick[0]] = True
    M = np.column_stack([np.ones(sel.sum()), st[sel, 0], st[sel, 1]])
    cx = np.linalg.lstsq(M, xi[sel], rcond=None)[0]
    cy = np.linalg.lstsq(M, eta[sel], rcond=None)[0]
    X = cx @ [1, ox, oy]; Y = cy @ [1, ox, oy]
    ra = A0 + np.arctan2(X, np.cos(D0) - Y * np.sin(D0))
    dec = np.arctan2(np.sin(D0) + Y * np.cos(D0), np.hypot(X, np.cos(D0) - Y * np.sin(D0)))
    out_lines.append("object %.6f %.6f %.12f %.12f" % (ox, oy, (np.degrees(ra) / 15.0) % 24.0, np.degrees(dec)))
with open(os.path.join(out, "sip3-lstsq.txt.tmp"), "w") as f:
    f.write("\n".join(out_lines) + "\n")
os.replace(os.path.join(out, "sip3-lstsq.txt.tmp"), os.path.join(out, "sip3-lstsq.txt"))
PY
step_mark_current "$out"
