#!/usr/bin/env bash
# Oracles of the night-series measurement (numpy):
#   nightseries/star.txt   rows cols, then the mark x y r of the resampling
#                          frame;
#   nightseries/star.i16   that frame's pixels, int16 LE, row after row (a
#                          Moffat star with a companion, noise);
#   nightseries/star.fsm   its sample file (window 18 x 18, radius 10) as an
#                          independent re-implementation computes it;
#   nightseries/rings.fs2  a mean star image (int32 columns, rows, doubles);
#   nightseries/rings.txt  cx cy ex ey, then one line per ring: ring, equation
#                          count, and for more than 15 equations the 15
#                          coefficients of numpy.linalg.lstsq;
#   nightseries/q0001.txt  the night folder: rows cols frames, rho theta of
#                          the companion, then per frame the mark x y r;
#   nightseries/q0001_N.i16 the frames' pixels, int16 LE.
# Redone when this script changes.
set -euo pipefail
source "${TESTDATA_LIB:?}"
out=${1:?}/nightseries
mkdir -p "$out"
sum=$(md5sum "${BASH_SOURCE[0]}" | cut -d' ' -f1)
if [ -s "$out/done" ] && [ "$(cat "$out/done")" = "$sum" ]; then
  exit 0
fi
"${PYTHON:-/usr/bin/python3}" - "$out" <<'PY'
import math, struct, sys
import numpy as np

out = sys.argv[1]
M = (4.1915745088837, -0.29966371350006, 0.30039799287977, 4.1942797303907)
rng = np.random.default_rng(20261212)


def moffat(rows, cols, x, y, peak, alpha=3.0, beta=2.5):
    yy, xx = np.mgrid[0:rows, 0:cols].astype(float)
    r2 = (xx - x) ** 2 + (yy - y) ** 2
    return peak * (1.0 + r2 / alpha ** 2) ** (-beta)


def frame(rows, cols, x, y, dx, dy):
    f = 500.0 + moffat(rows, cols, x, y, 20000.0) + moffat(rows, cols, x + dx, y + dy, 3000.0)
    f += rng.normal(0.0, 10.0, f.shape)
    return np.clip(np.rint(f), -32768, 32767).astype('<i2')


def offset(rho, theta, scale):
    t = theta * math.pi / 180.0
    s, c = rho * math.sin(t), rho * math.cos(t)
    return M[0] * scale * s + M[1] * scale * c, M[2] * scale * s + M[3] * scale * c


# ---- The sample file of one frame -------------------------------------------

def surface(f, col, row):
    v = f[row - 1:row + 2, col - 1:col + 2].astype(float)
    by = np.empty((3, 3))
    for j in range(3):
        by[j, 0] = v[j, 1]
        by[j, 1] = (v[j, 2] - v[j, 0]) / 2.0
        by[j, 2] = (v[j, 2] + v[j, 0]) / 2.0 - v[j, 1]
    c = np.empty((3, 3))
    for p in range(3):
        c[p, 0] = by[1, p]
        c[p, 1] = (by[2, p] - by[0, p]) / 2.0
        c[p, 2] = (by[2, p] + by[0, p]) / 2.0 - by[1, p]
    return c


def evaluate(c, u, v):
    a0 = c[0, 0] + u * (c[1, 0] + u * c[2, 0])
    a1 = c[0, 1] + u * (c[1, 1] + u * c[2, 1])
    a2 = c[0, 2] + u * (c[1, 2] + u * c[2, 2])
    return a0 + v * (a1 + v * a2)


def resample(f, mx, my, mr, W, H):
    rows, cols = f.shape
    x0, y0, r0 = int(mx), int(my), int(mr)
    best, px, py = -1e39, -1, -1
    for col in range(x0 - r0, x0 + r0):
        h = math.sqrt(max(0.0, r0 * r0 - (x0 - col) ** 2))
        for row in range(int(y0 - h) + 1, int(y0 + h)):
            if 0 <= col < cols and 0 <= row < rows and f[row, col] > best:
                best, px, py = float(f[row, col]), col, row
    c = surface(f, px, py)
    i = np.arange(-1000, 1001) / 1000.0
    grid = evaluate(c, i[:, None], i[None, :])  # [i][j]: i outer
    k = int(np.argmax(grid))
    sx, sy = px + (k // 2001 - 1000) / 1000.0, py + (k % 2001 - 1000) / 1000.0
    hw, hh = W // 2, H // 2
    A = min(max(int(sx - hw - 2), 2), cols - 3)
    C = min(max(int(sx + hw + 2), 2), cols - 3)
    F = min(max(int(sy - hh - 2), 2), rows - 3)
    G = min(max(int(sy + hh + 2), 2), rows - 3)
    out = np.zeros((10 * H, 10 * W), dtype='<u2')
    for m in range(10 * H):
        y = sy + (m - 5 * H) / 10.0
        Y = int(y + 0.5)
        for kk in range(10 * W):
            x = sx + (kk - 5 * W) / 10.0
            X = int(x + 0.5)
            v = 0.0
            if A <= X <= C and F <= Y <= G:
                v = evaluate(surface(f, X, Y), x - X, y - Y)
            v = 0.0 if not v >= 0 else min(v, 65535.0)
            out[m, kk] = int(v)
    return struct.pack('<ii', 10 * W, 10 * H) + out.tobytes()


x1, y1 = offset(1.0, 0.0, 1.0)
f = frame(64, 64, 31.3, 30.6, x1, y1)
with open(f'{out}/star.txt', 'w') as t:
    t.write('64 64\n31.7 30.2 12\n')
f.tofile(f'{out}/star.i16')
with open(f'{out}/star.fsm', 'wb') as b:
    b.write(resample(f, 31.7, 30.2, 12, 18, 18))

# ---- Ring coefficients ---------------------------------------------------------

J = K = 120
cx, cy = J // 2, K // 2
ex, ey = cx + 6.0, cy + 84.0
yy, xx = np.mgrid[0:K, 0:J].astype(float)
r = np.hypot(yy - cy, xx - cx)
phi = np.arctan2(xx - cx, yy - cy)
phi = np.where(phi < 0, phi + 2 * math.pi, phi)
phi = np.where(r == 0, 0.0, phi)
img = 9000.0 / (1.0 + (r / 25.0) ** 2) + 700.0 + 40.0 * np.cos(phi) * np.exp(-r / 40.0) \
    + 15.0 * np.sin(3 * phi) + rng.normal(0.0, 3.0, r.shape)
with open(f'{out}/rings.fs2', 'wb') as b:
    b.write(struct.pack('<ii', J, K) + img.astype('<f8').tobytes())
with open(f'{out}/rings.txt', 'w') as t:
    t.write(f'{cx} {cy} {ex!r} {ey!r}\n')
    de = (yy - ey) ** 2 + (xx - ex) ** 2
    for R in range(int(r.min()), int(r.max()) + 1):
        sel = np.flatnonzero(((np.abs(R - r) < 1.5) & (de > 6400.0)).ravel())[:10000]
        line = f'{R} {len(sel)}'
        if len(sel) > 15:
            rr, pp = r.ravel()[sel], phi.ravel()[sel]
            cols = [rr * rr, rr, np.ones_like(rr)]
            for j in range(1, 7):
                cols += [np.cos(j * pp), np.sin(j * pp)]
            a = np.stack(cols, axis=1)
            k = np.linalg.lstsq(a, img.ravel()[sel], rcond=None)[0]
            line += ' ' + ' '.join(repr(float(v)) for v in k)
        t.write(line + '\n')

# ---- A night folder ------------------------------------------------------------

rows = cols = 320
dx, dy = offset(2.0, 0.0, 1.0)
with open(f'{out}/q0001.txt', 'w') as t:
    t.write(f'{rows} {cols} 3\n2 0\n')
    for n, (x, y) in enumerate([(150.3, 160.7), (151.1, 159.8), (149.6, 160.2)]):
        frame(rows, cols, x, y, dx, dy).tofile(f'{out}/q0001_{n}.i16')
        t.write(f'{int(round(x))} {int(round(y))} 25\n')
PY
echo "$sum" > "$out/done"
