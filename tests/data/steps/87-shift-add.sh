#!/usr/bin/env bash
# Oracles of shift-and-add:
#   shiftadd/fits.txt     one case a line: W H, the reference's plate
#                         constants (xi_x xi_y xi_0 eta_x eta_y eta_0, arcsec),
#                         field centre (h, deg) and exposure start (Y M D h m
#                         s); the frame's inverse plate constants (x_xi x_eta
#                         x_0 y_xi y_eta y_0), field centre and exposure start;
#                         rate ("/min) and position angle (deg); then the
#                         forward (Xx Yx Xy Yy X0 Y0) and inverse coefficients
#                         fitted by numpy.linalg.lstsq over the 11 x 11 grid,
#                         each frame's sky mapping by astropy.wcs from a TAN
#                         header built from its plate constants.
#   shiftadd/sum.bin      the aligned-sum fixture: a reference of 8 rows x 10
#                         columns and three frames of 9 x 12, int16 LE;
#   shiftadd/sum.txt      the three frames' forward maps (ax ay a0 bx by b0);
#   shiftadd/sum.f32      the reference after the three nearest-pixel
#                         additions, float32 LE (numpy).
# Redone when this script changes.
set -euo pipefail
source "${TESTDATA_LIB:?}"
out=${1:?}/shiftadd
mkdir -p "$out"
sum=$(md5sum "${BASH_SOURCE[0]}" | cut -d' ' -f1)
if [ -s "$out/done" ] && [ "$(cat "$out/done")" = "$sum" ]; then
  exit 0
fi
"${PYTHON:-/usr/bin/python3}" - "$out" <<'PY'
import math, sys
import numpy as np
from astropy.wcs import WCS

out = sys.argv[1]
# The program's plate constants are arc seconds of the tangent plane with the
# rounded 206265 per radian; the headers carry the same scale in degrees.
ARCS = 206265.0
DEG = 180.0 / math.pi


def plate(scale, theta, flip, cx, cy, ox=0.0, oy=0.0):
    """Forward constants (xi, eta in arcsec from pixels) and their inverse."""
    t = math.radians(theta)
    a = scale * np.array([[math.cos(t), -math.sin(t)], [math.sin(t), math.cos(t)]]) @ np.diag([flip, 1.0])
    b = -a @ np.array([cx, cy]) + np.array([ox, oy])
    inv = np.linalg.inv(a)
    c = -inv @ b
    return a, b, inv, c


def wcs(a, b, ra_h, dec):
    w = WCS(naxis=2)
    w.wcs.ctype = ['RA---TAN', 'DEC--TAN']
    w.wcs.crval = [ra_h * 15.0, dec]
    w.wcs.cd = a / ARCS * DEG
    w.wcs.crpix = (-np.linalg.inv(a) @ b) + 1.0  # 1-based; pixels below are 0-based
    return w


def jd(y, m, d, h, mi, s):
    hours = h + mi / 60.0 + s / 3600.0
    if m <= 2:
        y, m = y - 1, m + 12
    a = y // 100
    b = 2 - a + a // 4
    return int(365.25 * (y + 4716)) + int(30.6001 * (m + 1)) + d + b - 1524.5 + hours / 24.0


def case(W, H, ref, ref_centre, ref_time, frm, frm_centre, frm_time, rate, angle):
    ra_, rb_, _, _ = ref
    fa, fb, fi, fc = frm
    wr, wf = wcs(ra_, rb_, *ref_centre), wcs(fa, fb, *frm_centre)
    minutes = (jd(*frm_time) - jd(*ref_time)) * 1440.0
    va = math.sin(math.radians(angle)) * rate / 3600.0 / 15.0
    vd = math.cos(math.radians(angle)) * rate / 3600.0
    pts = np.array([(k * W / 10.0, l * H / 10.0) for k in range(11) for l in range(11)])
    sky = wr.wcs_pix2world(pts, 0)
    ra_h = sky[:, 0] / 15.0
    # The reference's RA near its centre: astropy puts it in [0, 24) h.
    ra_h = ref_centre[0] + ((ra_h - ref_centre[0] + 12.0) % 24.0 - 12.0)
    dec = sky[:, 1]
    moved = np.column_stack([(ra_h + va * minutes / np.cos(np.radians(dec))) * 15.0, dec + vd * minutes])
    px = wf.wcs_world2pix(moved, 0)
    ones = np.ones(len(pts))
    fwd = np.linalg.lstsq(np.column_stack([pts, ones]), px, rcond=None)[0]
    back = np.linalg.lstsq(np.column_stack([px, ones]), pts, rcond=None)[0]
    # Columns of fwd: the x' and y' fits; rows: the coefficients of x, y, 1.
    coeff = [fwd[0, 0], fwd[0, 1], fwd[1, 0], fwd[1, 1], fwd[2, 0], fwd[2, 1],
             back[0, 0], back[0, 1], back[1, 0], back[1, 1], back[2, 0], back[2, 1]]
    row = [W, H, ra_[0, 0], ra_[0, 1], rb_[0], ra_[1, 0], ra_[1, 1], rb_[1], *ref_centre, *ref_time,
           fi[0, 0], fi[0, 1], fc[0], fi[1, 0], fi[1, 1], fc[1], *frm_centre, *frm_time, rate, angle] + coeff
    return ' '.join('%.17g' % v for v in row)


night = (2023, 9, 14)
rows = [
    # Motion 0: the plain alignment of a turned and shifted frame.
    case(1024, 768, plate(2.1, 0.0, 1, 512, 384), (5.5, -5.5), (*night, 21, 0, 0),
         plate(2.1, 1.0, 1, 520, 380), (5.5, -5.5), (*night, 21, 20, 0), 0.0, 0.0),
    # Position angle 90: east only, 30 minutes later, mirrored plates.
    case(1024, 768, plate(1.5, 0.5, -1, 512, 384), (10.25, 20.0), (*night, 22, 0, 0),
         plate(1.5, -0.3, -1, 500, 390), (10.2505, 20.01), (*night, 22, 30, 0), 2.0, 90.0),
    # Position angle 180 (south), a frame taken 20 minutes before.
    case(800, 600, plate(3.0, 90.0, 1, 400, 300), (1.0, 45.0), (*night, 1, 20, 30.5),
         plate(3.0, 89.0, 1, 410, 305), (1.0, 45.0), (*night, 1, 0, 30.5), 1.5, 180.0),
    # A general angle with different field centres.
    case(1024, 1024, plate(2.0, 10.0, 1, 512, 512), (18.0, -30.0), (*night, 3, 0, 0),
         plate(2.0, 12.0, 1, 500, 520, 120.0, -180.0), (18.0022, -30.05), (*night, 3, 45, 0), 3.0, 36.8699),
    # High declination, across midnight.
    case(1024, 768, plate(2.5, -20.0, 1, 512, 384), (7.0, 62.0), (*night, 23, 50, 0),
         plate(2.5, -18.0, 1, 512, 384), (7.01, 62.02), (2023, 9, 15, 0, 20, 0), 1.0, 300.0),
    # A field across 0 h of right ascension.
    case(1024, 768, plate(2.0, 0.0, -1, 512, 384), (23.999, 5.0), (*night, 2, 0, 0),
         plate(2.0, 0.5, -1, 512, 384), (0.0008, 5.0), (*night, 2, 40, 0), 4.0, 250.0),
]
open(out + '/fits.txt', 'w').write('\n'.join(rows) + '\n')

# The aligned sum: a reference and three frames, each mapped with a shift, a
# turn or a scale so that some samples fall on the other frame's border or
# outside (its mean taken instead).
rng = np.random.default_rng(106)
ref = rng.integers(-300, 3000, size=(8, 10)).astype(np.int16)
frames = [rng.integers(-300, 3000, size=(9, 12)).astype(np.int16) for _ in range(3)]
maps = [(1.0, 0.0, 1.4, 0.0, 1.0, -0.6),
        (0.98, -0.17, 2.2, 0.17, 0.98, 0.3),
        (1.1, 0.05, -0.49, -0.03, 0.9, 1.5)]
acc = ref.astype(np.float64)
r, c = np.indices(ref.shape).astype(np.float64)
for f, (ax, ay, a0, bx, by, b0) in zip(frames, maps):
    level = f.astype(np.float64).sum() / f.size
    xr = np.trunc(ax * c + ay * r + a0 + 0.5)
    yr = np.trunc(bx * c + by * r + b0 + 0.5)
    inside = (xr > 0) & (xr < f.shape[1] - 1) & (yr > 0) & (yr < f.shape[0] - 1)
    sample = np.where(inside, f[np.where(inside, yr, 0).astype(int), np.where(inside, xr, 0).astype(int)], level)
    acc = (acc + sample).astype(np.float32).astype(np.float64)
with open(out + '/sum.bin', 'wb') as fh:
    fh.write(ref.astype('<i2').tobytes())
    for f in frames:
        fh.write(f.astype('<i2').tobytes())
open(out + '/sum.txt', 'w').write(''.join(' '.join('%.17g' % v for v in m) + '\n' for m in maps))
acc.astype('<f4').tofile(out + '/sum.f32')
PY
echo "$sum" > "$out/done"
