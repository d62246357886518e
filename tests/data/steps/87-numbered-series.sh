#!/usr/bin/env bash
# Fixtures and oracles of the numbered frame series:
#   series/ser001.fit .. ser020.fit  16-bit FITS (BZERO 32768) of 128 to 256
#       pixels a side (each file its own size), 10 minutes apart, fixed
#       stars and a Gaussian object moving 3.1 px and 1.7 px per file;
#   series/motion.txt   per file: number, dx, dy (the object's offset from its
#       place on ser001, %.17g), then a last line "object x y" on ser001;
#   series/stack_x10.i16, series/stack_plain.i16   the stack of all 20 files
#       along those offsets into ser001's size (little-endian int16, row 0
#       first) for a background level of 1003.25, by a numpy
#       re-implementation that repeats the engine's order of operations;
#   series/cross.txt    rows "v0 vl vr vd vu du dw value": the five-point
#       cross's surface solved by numpy.linalg.solve of the 5 x 5 system;
#   dsum/d10001.fit .. d10299.fit   268 x 298 16-bit FITS with BZERO and
#       BSCALE cards, and dsum/sums.f32: their float32 sums (little-endian),
#       added file after file as the command adds them.
# fitsverify is installed by the package list (tools/packages/series.txt).
# Redone when this script changes.
set -euo pipefail
source "${TESTDATA_LIB:?}"
root=${1:?}
sum=$(md5sum "${BASH_SOURCE[0]}" | cut -d' ' -f1)
if [ -s "$root/series/done" ] && [ "$(cat "$root/series/done")" = "$sum" ]; then
  exit 0
fi
mkdir -p "$root/series" "$root/dsum"
"${PYTHON:-/usr/bin/python3}" - "$root" <<'PY'
import sys
import numpy as np
from astropy.io import fits

root = sys.argv[1]
rng = np.random.default_rng(81)

# ---- the numbered series ----------------------------------------------------
FILES = 20
A_X, A_Y = 40.3, 60.6
STEP_X, STEP_Y = 3.1, 1.7
stars = [(20.0 + 9.7 * k, 30.0 + 11.3 * ((k * 7) % 9)) for k in range(10)]
frames, offsets = [], []
for k in range(FILES):
    cols = 128 + (k * 67) % 129
    rows = 256 - (k * 41) % 129
    yy, xx = np.mgrid[0:rows, 0:cols]
    phys = 1000.0 + rng.normal(0.0, 4.0, size=(rows, cols))
    for (sx, sy) in stars:
        phys += 2500.0 * np.exp(-((xx - sx) ** 2 + (yy - sy) ** 2) / (2 * 1.3 ** 2))
    ox, oy = A_X + STEP_X * k, A_Y + STEP_Y * k
    phys += 3000.0 * np.exp(-((xx - ox) ** 2 + (yy - oy) ** 2) / (2 * 1.6 ** 2))
    stored = (np.clip(np.round(phys), 0, 65535) - 32768).astype(np.int16)
    frames.append(stored)
    offsets.append((ox - A_X, oy - A_Y))
    minutes = 20 * 60 + 10 * k
    hdr = fits.Header()
    hdr['DATE-OBS'] = '2024-03-05T%02d:%02d:00' % (minutes // 60, minutes % 60)
    hdu = fits.PrimaryHDU((stored.astype(np.int32) + 32768).astype(np.uint16), header=hdr)
    hdu.writeto('%s/series/ser%03d.fit' % (root, k + 1), overwrite=True)

with open('%s/series/motion.txt' % root, 'w') as f:
    for k, (dx, dy) in enumerate(offsets):
        f.write('%d %.17g %.17g\n' % (k + 1, dx, dy))
    f.write('object %.17g %.17g\n' % (A_X, A_Y))


def centre(v, n):
    c = np.trunc(v + 0.5)
    ok = (c >= 1.0) & (c <= n - 2.0)
    return np.where(ok, c, 1).astype(np.int64), ok, v - c


R, C = frames[0].shape
total = np.zeros((R, C))
count = np.zeros((R, C), dtype=np.int64)
for s, (dx, dy) in zip(frames, offsets):
    sr, sc = s.shape
    xi, xok, du = centre(np.arange(C, dtype=np.float64) + dx, sc)
    yi, yok, dw = centre(np.arange(R, dtype=np.float64) + dy, sr)
    cu1 = 0.5 * du
    cu2 = cu1 * du
    cw1 = 0.5 * dw
    cw2 = cw1 * dw
    X, Y = np.meshgrid(xi, yi)
    ok = np.outer(yok, xok)
    sd = s.astype(np.float64)
    zc = sd[Y, X]
    l = sd[Y, X - 1] - zc
    r = sd[Y, X + 1] - zc
    d = sd[Y - 1, X] - zc
    u = sd[Y + 1, X] - zc
    f = cu1[None, :] * (r - l) + cu2[None, :] * (r + l) + cw1[:, None] * (u - d) + cw2[:, None] * (u + d)
    total = np.where(ok, total + (f + zc), total)
    count += ok

level, bz, bscale = 1003.25, 32768.0, 1.0
L = (level - bz) / bscale
with np.errstate(invalid='ignore', divide='ignore'):
    m = total / count
m1 = np.where(m >= 0, m + 0.5, m - 0.5)
for name, v in (('x10', np.where(count == 0, 2000.0 - bz, (m1 - L) * 10.0 + 2000.0 - bz)),
                ('plain', np.where(count == 0, level - bz, m1))):
    v = np.trunc(np.clip(v, -32768.0, 32767.0)).astype('<i2')
    v.tofile('%s/series/stack_%s.i16' % (root, name))

# ---- the cross surface --------------------------------------------------------
lines = []
for k in range(300):
    vals = rng.integers(-32768, 32768, size=5) if k % 2 else rng.integers(900, 1200, size=5)
    du, dw = rng.uniform(-0.5, 0.5, size=2)
    v0, vl, vr, vd, vu = (float(x) for x in vals)
    pts = [(3, 3, v0), (2, 3, vl), (4, 3, vr), (3, 2, vd), (3, 4, vu)]
    M = np.array([[u * u, w * w, u, w, 1.0] for (u, w, _) in pts])
    rhs = np.array([v - v0 for (_, _, v) in pts])
    a = np.linalg.solve(M, rhs)
    u, w = du + 3.0, dw + 3.0
    value = a[0] * u * u + a[1] * w * w + a[2] * u + a[3] * w + a[4] + v0
    lines.append('%d %d %d %d %d %.17g %.17g %.17g\n' % (v0, vl, vr, vd, vu, du, dw, value))
open('%s/series/cross.txt' % root, 'w').write(''.join(lines))

# ---- the fixed numbered files -------------------------------------------------
sums = np.zeros(79864, dtype=np.float32)
for i in range(1, 300):
    data = rng.integers(-32768, 32768, size=(298, 268)).astype(np.int16)
    hdu = fits.PrimaryHDU(data)
    hdu.header['BZERO'] = 32768
    hdu.header['BSCALE'] = 1
    hdu.header['OBJECT'] = 'd%d' % (10000 + i)
    # Written raw: astropy would apply the scaling to the values given.
    raw = hdu.header.tostring().encode('ascii')
    body = data.astype('>i2').tobytes()
    body += b'\0' * ((2880 - len(body) % 2880) % 2880)
    open('%s/dsum/d%d.fit' % (root, 10000 + i), 'wb').write(raw + body)
    sums = sums + data.reshape(-1).astype(np.float32)
sums.astype('<f4').tofile('%s/dsum/sums.f32' % root)
PY
echo "$sum" > "$root/series/done"
