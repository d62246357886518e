#!/usr/bin/env bash
# Fixtures of the view's measuring commands.
#   measuretools/key-a.txt   sky positions of pixel positions through linear
#                            plate constants and the tangent projection,
#                            computed by ERFA's eraTpsts (python3-erfa): per
#                            line "rows cols ra0[h] dec0[deg] xi_x eta_x xi_y
#                            eta_y xi_0 eta_0 x y ra[h] dec[deg]" (x, y the
#                            pixel position on the frame; frames of 1529 x
#                            1529 have 764 added to both before the plate)
#   measuretools/eyuma-offset.fits  the EY UMa thumbnail (step 67's copy
#                            without WCS) with the linear part of its
#                            solution (thumbnail-wcs-sol.fit) as TAN WCS
#                            cards, the reference pixel moved by (+12, -7)
#   measuretools/eyuma-stars.txt  the Tycho-2 stars of step 67 that fall on
#                            the frame: "ra dec x y" (degrees; 0-based pixel
#                            position through the full solution)
set -euo pipefail
source "$TESTDATA_LIB"
base=$(cd "${1:?}" && pwd)
out=$base/measuretools
step_is_current "$out" eyuma-stars.txt && exit 0
mkdir -p "$out"
[ -s "$base/idresults/eyuma.fits" ] || { echo "68-measuretools: step 67's frame is missing" >&2; exit 1; }

"${PYTHON:-/usr/bin/python3}" - "$base" "$out" <<'PY'
import math, os, sys, warnings
warnings.simplefilter("ignore")
import numpy as np
import erfa
from astropy.io import fits
from astropy.wcs import WCS

base, out = sys.argv[1], sys.argv[2]

def publish(name, data):
    tmp = os.path.join(out, name + ".tmp")
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, os.path.join(out, name))

# Key A: fields over the sky, a field across the pole, fields whose points
# lie west of 0 h, and frames of 1529 x 1529.
rng = np.random.default_rng(32)
lines = []
fields = [(2.5, 30.0, 1.2), (23.99, -10.0, 3.0), (0.01, 45.0, 2.0), (12.0, 89.95, 5.0), (6.0, -89.9, 4.0),
          (18.0, 0.0, 0.5), (9.04, 49.82, 2.4)]
for ra0, dec0, scale in fields:
    for rows, cols in [(600, 800), (1529, 1529)]:
        rot = math.radians(rng.uniform(0, 360))
        par = 1 if rng.random() < 0.5 else -1
        cx = cols / 2 + (764 if rows == 1529 else 0)
        cy = rows / 2 + (764 if rows == 1529 else 0)
        xi_x, xi_y = scale * math.cos(rot) * par, -scale * math.sin(rot)
        eta_x, eta_y = scale * math.sin(rot) * par, scale * math.cos(rot)
        xi_0, eta_0 = -(xi_x * cx + xi_y * cy), -(eta_x * cx + eta_y * cy)
        for _ in range(6):
            x, y = rng.uniform(0, cols - 1), rng.uniform(0, rows - 1)
            xp, yp = (x + 764, y + 764) if rows == 1529 else (x, y)
            xi = (xi_x * xp + xi_y * yp + xi_0) / 206265.0
            eta = (eta_x * xp + eta_y * yp + eta_0) / 206265.0
            a, d = erfa.tpsts(xi, eta, math.radians(ra0 * 15), math.radians(dec0))
            ra = math.degrees(a) / 15
            # The program reduces only a negative RA into the day; keep the
            # ERFA value within half a day of the field centre the same way.
            if ra - ra0 > 12:
                ra -= 24
            elif ra - ra0 < -12:
                ra += 24
            if ra < 0:
                ra += 24
            lines.append("%d %d %.15g %.15g %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.15f %.15f" % (
                rows, cols, ra0, dec0, xi_x, eta_x, xi_y, eta_y, xi_0, eta_0, x, y, ra, math.degrees(d)))
publish("key-a.txt", ("\n".join(lines) + "\n").encode("ascii"))

# The catalogue sample on the EY UMa thumbnail.
sol = WCS(fits.getheader(os.path.join(base, "idresults", "thumbnail-wcs-sol.fit")))
with fits.open(os.path.join(base, "idresults", "eyuma.fits")) as f:
    h = f[0].header.copy()
    data = f[0].data
rows, cols = data.shape
h["CTYPE1"], h["CTYPE2"] = "RA---TAN", "DEC--TAN"
h["CRVAL1"], h["CRVAL2"] = float(sol.wcs.crval[0]), float(sol.wcs.crval[1])
h["CRPIX1"], h["CRPIX2"] = float(sol.wcs.crpix[0]) + 12, float(sol.wcs.crpix[1]) - 7
cd = sol.wcs.cd
h["CD1_1"], h["CD1_2"], h["CD2_1"], h["CD2_2"] = float(cd[0][0]), float(cd[0][1]), float(cd[1][0]), float(cd[1][1])
tmp = os.path.join(out, "eyuma-offset.fits.tmp")
fits.PrimaryHDU(data=data, header=h).writeto(tmp, overwrite=True, output_verify="silentfix")
os.replace(tmp, os.path.join(out, "eyuma-offset.fits"))

stars = []
for line in open(os.path.join(base, "idresults", "stars.txt")):
    p, ra, dec, vt = line.split()
    if p != "eyuma":
        continue
    x, y = sol.all_world2pix([[float(ra), float(dec)]], 0)[0]
    if 8 <= x <= cols - 9 and 8 <= y <= rows - 9:
        stars.append((float(vt), float(ra), float(dec), x, y))
stars.sort()
assert len(stars) >= 8, len(stars)
publish("eyuma-stars.txt", "".join("%.9f %.9f %.4f %.4f\n" % (ra, dec, x, y) for _, ra, dec, x, y in stars).encode())
PY
step_mark_current "$out"
