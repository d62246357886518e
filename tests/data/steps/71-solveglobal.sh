#!/usr/bin/env bash
# Frames for the global plate solution and what the solution must give.
#
# Synthetic frames (astropy.wcs, numpy): identified stars at pixel positions
# with their sky places, unidentified objects with the places the solution
# must find. Written into $1/solveglobal:
#   synthetic.txt   blocks of lines:
#     case NAME KIND COLS ROWS ORDER EIGHT ITERATE TANRA TANDEC LEVEL
#       KIND wcs:   noise-free TAN or TAN-SIP frame, CRPIX (COLS/2, ROWS/2);
#                   objects are all_pix2world of their pixels (origin 1: the
#                   frame's x, y are the WCS pixel coordinates)
#       KIND noise: the same with Gaussian noise of LEVEL arcsec (0.1 px) on
#                   the stars' pixels; the sigmas must come out near LEVEL
#       KIND lstsq: a distorted, noisy frame solved about the fixed tangent
#                   point TANRA [h], TANDEC [deg] without rejection; the
#                   stars carry numpy lstsq's residuals (model - catalogue,
#                   arcsec), the objects the lstsq model's places (inverse
#                   TAN by astropy.wcs), "sigma SX SY" the lstsq sigmas
#     star X Y RA DEC MAG1 [DSX DSY]     RA [h], Dec [deg]
#     object X Y RA DEC
#     sigma SX SY
#     end
# Real frames: solve-field (astrometry.net with the Tycho-2 index files,
# always --no-plots --cpulimit 60 and scale hints; results kept here):
#   eyuma.txt   the EY UMa thumbnail (python3-astroquery): "star X Y RA DEC"
#               for the matched pairs of the .corr file, then "object X Y RA
#               DEC" for a grid over the frame with the places of the
#               independent web solution thumbnail-wcs-sol.fit
#   m44.txt     stellarium-data's m44.png as 16-bit FITS: "star X Y RA DEC
#               R" of every .corr pair (R: its residual in the six-constant
#               linear fit of all pairs, arcsec), then "centre X Y RA DEC" from wcs-xy2rd
#               at the image centre pixel (cols/2, rows/2)
# X, Y of the .corr pairs are astrometry.net's pixel coordinates (FITS, the
# first pixel centre is 1), the same convention wcs-xy2rd takes.
set -euo pipefail
source "$TESTDATA_LIB"
base=${1:?}
out=$base/solveglobal
step_is_current "$out" m44.txt && exit 0
mkdir -p "$out"

"${PYTHON:-/usr/bin/python3}" - "$out" <<'PY'
import os, sys, warnings
import numpy as np
warnings.simplefilter("ignore")
from astropy.wcs import WCS

out = sys.argv[1]
rng = np.random.default_rng(71)
ARCSEC = 206265.0

def make_wcs(cols, rows, ra, dec, scale, rot_deg, parity, sip=None):
    w = WCS(naxis=2)
    w.wcs.crpix = [cols // 2, rows // 2]
    w.wcs.crval = [ra, dec]
    s = scale / 3600.0
    r = np.radians(rot_deg)
    cd = np.array([[-s * np.cos(r), s * np.sin(r)], [s * np.sin(r), s * np.cos(r)]])
    if parity < 0:
        cd[:, 0] *= -1
    w.wcs.cd = cd
    w.wcs.ctype = ["RA---TAN", "DEC--TAN"]
    if sip is not None:
        from astropy.wcs import Sip
        order, a, b = sip
        w.wcs.ctype = ["RA---TAN-SIP", "DEC--TAN-SIP"]
        w.sip = Sip(a, b, None, None, w.wcs.crpix)
    w.wcs.set()
    return w

def sip_matrices(order, terms):
    a = np.zeros((order + 1, order + 1))
    b = np.zeros((order + 1, order + 1))
    for (p, q), (ca, cb) in terms.items():
        a[p, q] = ca
        b[p, q] = cb
    return order, a, b

def pixels(n, cols, rows, margin=5.0):
    return (rng.uniform(margin, cols - margin, n), rng.uniform(margin, rows - margin, n))

def sky(w, x, y):
    ra, dec = w.all_pix2world(x, y, 1)
    return np.mod(ra, 360.0) / 15.0, dec

lines = []

def case_head(name, kind, cols, rows, order, eight, iterate, tanra=-1.0, tandec=0.0, level=0.0):
    lines.append("case %s %s %d %d %d %d %d %.15g %.15g %.15g" %
                 (name, kind, cols, rows, order, eight, iterate, tanra, tandec, level))

def wcs_case(name, cols, rows, ra, dec, scale, rot, parity, order=1, sip=None, nstars=40, nobj=25,
             noise=0.0):
    w = make_wcs(cols, rows, ra, dec, scale, rot, parity, sip)
    kind = "noise" if noise > 0 else "wcs"
    case_head(name, kind, cols, rows, order, 0, 1, level=noise * scale)
    x, y = pixels(nstars, cols, rows)
    r, d = sky(w, x, y)
    mx = x + rng.normal(0, noise, nstars) if noise > 0 else x
    my = y + rng.normal(0, noise, nstars) if noise > 0 else y
    for i in range(nstars):
        lines.append("star %.12f %.12f %.15f %.15f %.2f" % (mx[i], my[i], r[i], d[i], 8 + (i % 7) * 0.5))
    if noise == 0:
        ox, oy = pixels(nobj, cols, rows, 1.0)
        ox = np.concatenate([ox, [1.0, cols, 1.0, cols]])
        oy = np.concatenate([oy, [1.0, 1.0, rows, rows]])
        orr, od = sky(w, ox, oy)
        for i in range(len(ox)):
            lines.append("object %.12f %.12f %.15f %.15f" % (ox[i], oy[i], orr[i], od[i]))
    lines.append("end")

# Order 1, noise-free TAN: a middle field, a field across 0 h, fields that
# hold the north and the south celestial pole.
wcs_case("tan-middle", 512, 512, 135.6, 49.8, 9.0, 20.45, -1)
wcs_case("tan-zero-hours", 512, 400, 0.02, 5.0, 10.0, -7.0, 1)
wcs_case("tan-north-pole", 512, 512, 45.0, 89.6, 10.0, 33.0, -1)
wcs_case("tan-south-pole", 640, 480, 300.0, -89.8, 6.0, 120.0, 1)
# Order 2 with a quadratic SIP distortion.
sip2 = sip_matrices(2, {(2, 0): (2.0e-5, -1.0e-5), (1, 1): (-1.5e-5, 3.0e-5), (0, 2): (1.0e-5, 2.5e-5)})
wcs_case("sip2", 600, 500, 210.0, -30.0, 4.0, 75.0, -1, order=2, sip=sip2, nstars=60)
# 0.1 px of noise on the stars.
wcs_case("noise", 512, 512, 80.0, 20.0, 9.0, 10.0, -1, nstars=300, noise=0.1)

# lstsq on the very rows the solution builds: fixed tangent point, no
# rejection, distortion up to the cubic terms and 0.15 px noise.
sip3 = sip_matrices(3, {(2, 0): (3.0e-5, -2.0e-5), (1, 1): (-1.0e-5, 2.0e-5), (0, 2): (1.5e-5, 1.0e-5),
                        (3, 0): (4.0e-8, -3.0e-8), (2, 1): (-2.0e-8, 5.0e-8), (1, 2): (3.0e-8, 1.0e-8),
                        (0, 3): (-1.0e-8, 2.0e-8)})
w3 = make_wcs(512, 512, 250.3, 35.2, 2.0, 12.0, -1, sip3)
sx3, sy3 = pixels(70, 512, 512)
sr3, sd3 = sky(w3, sx3, sy3)
mx3 = sx3 + rng.normal(0, 0.15, sx3.size)
my3 = sy3 + rng.normal(0, 0.15, sx3.size)
ox3, oy3 = pixels(12, 512, 512, 1.0)
tan_ra, tan_dec = 250.27, 35.17

def gnomonic(ra_h, dec_d):
    a = np.radians(ra_h * 15.0); d = np.radians(dec_d)
    a0 = np.radians(tan_ra); d0 = np.radians(tan_dec)
    den = np.sin(d) * np.sin(d0) + np.cos(d) * np.cos(d0) * np.cos(a - a0)
    xi = np.cos(d) * np.sin(a - a0) / den
    eta = (np.sin(d) * np.cos(d0) - np.cos(d) * np.sin(d0) * np.cos(a - a0)) / den
    return xi * ARCSEC, eta * ARCSEC

def inverse_tan(xi, eta):
    w = WCS(naxis=2)
    w.wcs.crpix = [0.0, 0.0]  # with origin 1 below, the pixel value is the offset itself
    w.wcs.crval = [tan_ra, tan_dec]
    w.wcs.cdelt = [1.0, 1.0]
    w.wcs.ctype = ["RA---TAN", "DEC--TAN"]
    w.wcs.set()
    ra, dec = w.wcs_pix2world(np.degrees(xi / ARCSEC), np.degrees(eta / ARCSEC), 1)
    return np.mod(ra, 360.0) / 15.0, dec

def poly_rows(x, y, order):
    return np.array([[xx ** (k - j) * yy ** j for k in range(order + 1) for j in range(k + 1)]
                     for xx, yy in zip(x, y)])

xi3, eta3 = gnomonic(sr3, sd3)
for order in (1, 2, 3, 4):
    A = poly_rows(mx3, my3, order)
    cx = np.linalg.lstsq(A, xi3, rcond=None)[0]
    cy = np.linalg.lstsq(A, eta3, rcond=None)[0]
    rx = A @ cx - xi3
    ry = A @ cy - eta3
    m, n = A.shape
    B = poly_rows(ox3, oy3, order)
    orr, od = inverse_tan(B @ cx, B @ cy)
    case_head("lstsq-order%d" % order, "lstsq", 512, 512, order, 0, 0, tan_ra / 15.0, tan_dec)
    for i in range(m):
        lines.append("star %.12f %.12f %.15f %.15f %.2f %.12f %.12f" % (mx3[i], my3[i], sr3[i], sd3[i], 9.0,
                                                                      rx[i], ry[i]))
    for i in range(ox3.size):
        lines.append("object %.12f %.12f %.15f %.15f" % (ox3[i], oy3[i], orr[i], od[i]))
    lines.append("sigma %.12f %.12f" % (np.sqrt(rx @ rx / (m - n)), np.sqrt(ry @ ry / (m - n))))
    lines.append("end")

# The eight-constant model: one joint system, all xi rows then all eta rows.
m = mx3.size
A = np.zeros((2 * m, 8))
A[:m] = np.column_stack([np.ones(m), mx3, my3, mx3 ** 2, mx3 * my3, np.zeros(m), np.zeros(m), np.zeros(m)])
A[m:] = np.column_stack([np.zeros(m), np.zeros(m), np.zeros(m), mx3 * my3, my3 ** 2, np.ones(m), mx3, my3])
rhs = np.concatenate([xi3, eta3])
c = np.linalg.lstsq(A, rhs, rcond=None)[0]
r = A @ c - rhs
sigma = np.sqrt(r @ r / (2 * m - 8))
a00, a11, a10, p, q, b00, b11, b10 = c
oxi = a00 + a11 * ox3 + a10 * oy3 + p * ox3 ** 2 + q * ox3 * oy3
oeta = b00 + b11 * ox3 + b10 * oy3 + p * ox3 * oy3 + q * oy3 ** 2
orr, od = inverse_tan(oxi, oeta)
case_head("lstsq-eight", "lstsq", 512, 512, 1, 1, 0, tan_ra / 15.0, tan_dec)
for i in range(m):
    lines.append("star %.12f %.12f %.15f %.15f %.2f %.12f %.12f" % (mx3[i], my3[i], sr3[i], sd3[i], 9.0,
                                                                  r[i], r[m + i]))
for i in range(ox3.size):
    lines.append("object %.12f %.12f %.15f %.15f" % (ox3[i], oy3[i], orr[i], od[i]))
lines.append("sigma %.12f %.12f" % (sigma, sigma))
lines.append("end")

with open(os.path.join(out, "synthetic.txt.tmp"), "w") as f:
    f.write("\n".join(lines) + "\n")
os.replace(os.path.join(out, "synthetic.txt.tmp"), os.path.join(out, "synthetic.txt"))
PY

# ---- Real frames --------------------------------------------------------
cache=$base/.cache
real_frame_inputs "$out" "$cache"

# solve-field into $out/NAME/, kept for later runs.
solve_field "$cache" "$out/eyuma" eyuma "$out/thumbnail.fits" 5 15
solve_field "$cache" "$out/m44" m44 "$out/m44.fits" 7 9.5
centre=$(wcs-xy2rd -w "$out/m44/m44.wcs" -x 256 -y 256 | sed -n 's/.*RA,Dec (\([-0-9.e]*\), \([-0-9.e]*\)).*/\1 \2/p')
[ -n "$centre" ] || { echo "71-solveglobal: wcs-xy2rd gave no centre" >&2; exit 1; }

"${PYTHON:-/usr/bin/python3}" - "$out" "$centre" <<'PY'
import os, sys, warnings
import numpy as np
warnings.simplefilter("ignore")
from astropy.io import fits
from astropy.wcs import WCS

out, centre = sys.argv[1], sys.argv[2].split()

def pairs(name):
    t = fits.open(os.path.join(out, name, name + ".corr"))[1].data
    return [("star %.6f %.6f %.12f %.12f" % (x, y, (ra % 360.0) / 15.0, dec))
            for x, y, ra, dec in zip(t["field_x"], t["field_y"], t["index_ra"], t["index_dec"])]

lines = pairs("eyuma")
web = WCS(fits.open(os.path.join(out, "thumbnail-wcs-sol.fit"))[0].header)
g = np.linspace(8.0, 248.0, 7)
gx, gy = np.meshgrid(g, g)
ra, dec = web.all_pix2world(gx.ravel(), gy.ravel(), 1)
for x, y, r, d in zip(gx.ravel(), gy.ravel(), ra, dec):
    lines.append("object %.6f %.6f %.12f %.12f" % (x, y, (r % 360.0) / 15.0, d))
with open(os.path.join(out, "eyuma.txt.tmp"), "w") as f:
    f.write("\n".join(lines) + "\n")
os.replace(os.path.join(out, "eyuma.txt.tmp"), os.path.join(out, "eyuma.txt"))

# The anchors' linear fit (six constants, standard coordinates about the
# solved centre) gives every pair its residual [arcsec], the fifth number of
# its line: a pair that no linear plate fits (a blend) is no place to hold a
# star out at.
lines = pairs("m44")
t = fits.open(os.path.join(out, "m44", "m44.corr"))[1].data
a = np.radians(t["index_ra"]); d = np.radians(t["index_dec"])
a0, d0 = np.radians(129.966803), np.radians(19.630096)
den = np.sin(d) * np.sin(d0) + np.cos(d) * np.cos(d0) * np.cos(a - a0)
xi = np.cos(d) * np.sin(a - a0) / den * 206265.0
eta = (np.sin(d) * np.cos(d0) - np.cos(d) * np.sin(d0) * np.cos(a - a0)) / den * 206265.0
A = np.column_stack([np.ones(len(xi)), t["field_x"], t["field_y"]])
rx = A @ np.linalg.lstsq(A, xi, rcond=None)[0] - xi
ry = A @ np.linalg.lstsq(A, eta, rcond=None)[0] - eta
lines = ["%s %.3f" % (l, r) for l, r in zip(lines, np.hypot(rx, ry))]
lines.append("centre 256 256 %.12f %.12f" % ((float(centre[0]) % 360.0) / 15.0, float(centre[1])))
with open(os.path.join(out, "m44.txt.tmp"), "w") as f:
    f.write("\n".join(lines) + "\n")
os.replace(os.path.join(out, "m44.txt.tmp"), os.path.join(out, "m44.txt"))
PY
step_mark_current "$out"
