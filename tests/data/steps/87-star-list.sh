#!/usr/bin/env bash
# Oracle of the star-list marking: a frame of Gaussian stars on a rippled
# background of 200 ADU (starlist/frame.u16: 320 × 260 little-endian uint16,
# row 0 first) and starlist/expected.txt with the list ("list u v"), the five
# measured objects ("measured x y"), numpy.linalg.lstsq's map of the 4 × 3
# systems ("map a0 a1 a2 b0 b1 b2") and the marks of a numpy
# re-implementation of the command for five and for three measured objects,
# in order: "m5 p x y" for a mark left at its predicted position, "m5 c sxv
# syv sv sx sy n" for a centroid's sums over the pixels of at least 1000 ADU
# (the test takes the sampled background off); "m3 ..." likewise.
# Redone when this script changes.
set -euo pipefail
source "${TESTDATA_LIB:?}"
out=${1:?}/starlist
mkdir -p "$out"
if ! step_is_current "$out" expected.txt; then
"${PYTHON:-/usr/bin/python3}" - "$out" <<'PY'
import math, sys
import numpy as np

out = sys.argv[1]
W, H, B = 320, 260, 200.0
true_x = lambda u, v: 20 + 0.9 * u - 0.15 * v
true_y = lambda u, v: 15 + 0.12 * u + 0.95 * v
lst = [(30, 40), (250, 60), (120, 200), (60, 120), (200, 150), (100, 60), (230, 180), (150, 100), (10, 5)]
ref_shift = [(0.3, -0.2), (-0.1, 0.25), (0.2, 0.1)]
measured = [(true_x(*lst[i]) + ref_shift[i][0], true_y(*lst[i]) + ref_shift[i][1]) for i in range(3)]
pattern = [(14.0, 5.0), (-9.0, 12.0)]
measured += [(measured[2][0] + dx, measured[2][1] + dy) for dx, dy in pattern]

A = np.array([[1.0, lst[i][0], lst[i][1]] for i in (0, 1, 2, 2)])
bx = np.array([measured[0][0], measured[1][0], measured[2][0], measured[2][0] + 0.1])
by = np.array([measured[0][1], measured[1][1], measured[2][1], measured[2][1] + 0.1])
a = np.linalg.lstsq(A, bx, rcond=None)[0]
b = np.linalg.lstsq(A, by, rcond=None)[0]
fx = lambda u, v: a[0] + a[1] * u + a[2] * v
fy = lambda u, v: b[0] + b[1] * u + b[2] * v

# Stars a little off the predictions, so that the centroids move them.
yy, xx = np.mgrid[0:H, 0:W]
# A fixed ripple of +-10 ADU, so that the frame's sampled noise is not 0 and
# the run keeps the background it samples first.
img = B + ((yy * 7919 + xx * 104729) % 21 - 10).astype(float)
def star(x, y, amp=6000.0, s=2.0):
    global img
    img = img + amp * np.exp(-((xx - x) ** 2 + (yy - y) ** 2) / (2 * s * s))
for g in range(3, len(lst)):
    px, py = fx(*lst[g]), fy(*lst[g])
    star(px + 1.3, py - 0.8)
    for dx, dy in pattern:
        star(px + dx + 0.6, py + dy + 0.4, amp=3000.0)
img = np.clip(np.rint(img), 0, 65535).astype('<u2')
img.tofile(out + '/frame.u16')
pix = img.astype(float)

def centroid(x, y, r):
    """The sums of the list's centroid over the pixels of at least 1000 ADU,
    so that the test forms it with the background the run sampled:
    cx = (sxv - B sx) / (sv - B n), cy likewise."""
    t = math.trunc
    if not (t(x - r) > 0 and t(y - r) > 0 and t(x + r) < W - 1 and t(y + r) < H - 1):
        return None
    sxv = syv = sv = sx = sy = n = 0.0
    for i in range(t(-r), t(r + 1)):
        h = math.sqrt(max(0.0, r * r - i * i))
        for j in range(t(-h), t(h)):
            v = pix[t(y + i), t(x + j)]
            if v < 1000:
                continue
            sxv += (x + j) * v
            syv += (y + i) * v
            sv += v
            sx += x + j
            sy += y + i
            n += 1
    return None if n == 0 else (sxv, syv, sv, sx, sy, n)

def marks(m):
    res = []
    for g in range(3, len(lst)):
        px, py = fx(*lst[g]), fy(*lst[g])
        c = centroid(px, py, 20.0) if g > 4 else None
        res.append(('c',) + c if c else ('p', px, py))
        for k in range(1, m - 2):
            qx = px + measured[2 + k][0] - measured[2][0]
            qy = py + measured[2 + k][1] - measured[2][1]
            c = centroid(qx, qy, 15.0)
            res.append(('c',) + c if c else ('p', qx, qy))
    return res

with open(out + '/expected.tmp', 'w') as f:
    for u, v in lst:
        f.write('list %r %r\n' % (float(u), float(v)))
    for x, y in measured:
        f.write('measured %r %r\n' % (x, y))
    f.write('map %r %r %r %r %r %r\n' % tuple(float(c) for c in list(a) + list(b)))
    for m in (5, 3):
        for mark in marks(m):
            f.write('m%d %s %s\n' % (m, mark[0], ' '.join(repr(float(v)) for v in mark[1:])))
PY
publish "$out/expected.tmp" "$out/expected.txt"
step_mark_current "$out"
fi
