#!/usr/bin/env bash
# Oracle of the synthetic test frames: a numpy re-implementation of the
# generator with the same run-time generator, for two track files
#   synthetic/empty.bin   a track with an empty catalogue extract
#   synthetic/field.bin   the same track with 30 stars, one off the frame and
#                         one on its right edge
# and their frames synthetic/<name>_<j>.i16 (j = 0, 1, 2: 1024 × 1024
# little-endian int16, row 0 first), the three drawn in turn from a fresh
# generator; synthetic/<name>_<j>.pos lists "x y mag" of every object on
# frame j before its random shift (0-based pixels, the moving object last);
# synthetic/field_<j>.se holds Source Extractor's "x y flux fluxerr" of the
# field frames (1-based FITS pixels).
# Redone when this script changes.
set -euo pipefail
source "${TESTDATA_LIB:?}"
out=${1:?}/synthetic
mkdir -p "$out"
sum=$(md5sum "${BASH_SOURCE[0]}" | cut -d' ' -f1)
if [ ! -s "$out/done" ] || [ "$(cat "$out/done")" != "$sum" ]; then
"${PYTHON:-/usr/bin/python3}" - "$out" <<'PY'
import math, struct, sys
import numpy as np

out = sys.argv[1]
MASK = 0xFFFFFFFF
A1, C1 = 214013, 2531011
SIDE = 1024


class Rand:
    def __init__(self):
        self.s = 1

    def next(self):
        self.s = (self.s * A1 + C1) & MASK
        return (self.s >> 16) & 0x7FFF

    def noise(self):
        return sum(self.next() for _ in range(6)) / 32767.0 - 3.0


def jump_tables(n):
    a = np.array([A1], dtype=np.uint64)
    c = np.array([C1], dtype=np.uint64)
    m = np.uint64(MASK)
    while len(a) < n:
        al, cl = a[-1], c[-1]
        a = np.concatenate([a, (al * a) & m])
        c = np.concatenate([c, (al * c + cl) & m])
    return a[:n], c[:n]


JA, JC = jump_tables(SIDE * SIDE * 6)


def background(rng):
    states = (JA * np.uint64(rng.s) + JC) & np.uint64(MASK)
    rng.s = int(states[-1])
    r = ((states >> np.uint64(16)) & np.uint64(0x7FFF)).astype(np.int64)
    noise = r.reshape(-1, 6).sum(axis=1) / 32767.0 - 3.0
    return np.trunc(100.0 + 5.0 * noise).astype(np.int64).reshape(SIDE, SIDE)


def mjd(day, month, year, hours):
    key = float(year) * 10000.0 + month * 100.0 + day
    y, m = year, month
    if m in (1, 2):
        m += 12
        y -= 1
    tdiv = lambda p, q: int(p / q)
    b = tdiv(y, 400) - tdiv(y, 100) + tdiv(y, 4) if key > 15821004.1 else tdiv(y + 4716, 4) - 1181
    return float((y * 365 - 679004) + b + int(30.6001 * float(m + 1)) + day) + hours / 24.0


RAD = math.pi / 180.0
PLATE = ((0.028790038394466, -1.0509153094184, 451.54882276151),
         (1.0519526550608, 0.027905966426773, 688.3848381988))


def project(ra, dec, ra0, dec0):
    d = (ra - ra0) * 15.0 * RAD
    s, s0 = dec * RAD, dec0 * RAD
    cosc = math.sin(s0) * math.sin(s) + math.cos(s0) * math.cos(s) * math.cos(d)
    xi = math.cos(s) * math.sin(d) / cosc * 206265.0
    eta = (math.cos(s0) * math.sin(s) - math.sin(s0) * math.cos(s) * math.cos(d)) / cosc * 206265.0
    return xi, eta


def draw(img, rng, ra, dec, mag, ra0, dec0, angle, positions):
    flux = math.pow(10.0, -((mag - 19.809085135884) + 0.06 * rng.noise()) / 0.85280773212643 / 2.5)
    xi, eta = project(ra, dec, ra0, dec0)
    x = PLATE[0][0] * xi + PLATE[0][1] * eta + PLATE[0][2]
    y = PLATE[1][0] * xi + PLATE[1][1] * eta + PLATE[1][2]
    x0, y0 = x, y
    x += 0.1 * rng.noise()
    y += 0.1 * rng.noise()
    ca, sa = math.cos(angle), math.sin(angle)
    xr = 512.0 + ca * (x - 512.0) + sa * (y - 512.0)
    yr = 512.0 - sa * (x - 512.0) + ca * (y - 512.0)
    b = 0.2392715808762542 + 0.002653150157146057 * rng.noise()
    e = -0.07679305579595141 + 0.02852607477211532 * rng.noise()
    k = 0.02988624752668358 * rng.noise()
    xs, ys = 512.0 + ca * (x0 - 512.0) + sa * (y0 - 512.0), 512.0 - sa * (x0 - 512.0) + ca * (y0 - 512.0)
    positions.append('%.6f %.6f %.3f\n' % (xs, ys, mag))
    if not (0 <= xr < SIDE and 0 <= yr < SIDE):
        return
    floor = flux / math.pow(1.0 + 625.0 * b, 1.4)
    c = int(xr - 25.0)
    while c < xr + 26.0:
        h = math.sqrt(max(0.0, 625.0 - (xr - c) * (xr - c)))
        for r in range(int(yr - h), int(yr + h)):
            dx, dy = c - xr, r - yr
            d2 = dx * dx + (1.0 + e) * dy * dy + k * dx * dy
            v = flux / math.pow(1.0 + b * d2, 1.4) - floor
            if 0 <= c < SIDE and 0 <= r < SIDE:
                img[r, c] = min(max(math.trunc(img[r, c] + v), 0), 32767)
        c += 1


def render(head, stars, name):
    year, month, day, ra1, dec1, mag, dra, ddec = head
    hours = (day - int(day)) * 24.0
    jd = mjd(int(day), int(month), int(year), hours) + 2400000.5
    years = (jd - 2451545.0) / 36525.0 * 100.0
    objects = [(r[0] / 60.0 + r[2] * years / 3600000.0, r[1] / 60.0 + r[3] * years / 3600000.0, r[5])
               for r in stars]
    rng = Rand()  # one stream through the three frames
    for j in range(3):
        angle = 3.05 * j * RAD
        mover = (ra1 + j * dra * 20.0 / 1440.0, dec1 + j * ddec * 20.0 / 1440.0, mag)
        img = background(rng)
        positions = []
        for o in objects + [mover]:
            draw(img, rng, o[0], o[1], o[2], ra1, dec1, angle, positions)
        open('%s/%s_%d.pos' % (out, name, j), 'w').write(''.join(positions))
        img.astype('<i2').tofile('%s/%s_%d.i16' % (out, name, j))


def record(r):
    return struct.pack('<10d', r[0], r[1], r[2], r[3], r[4], r[5], 0, 0, 0, 0) + bytes(80)


head = (2021.0, 3.0, 14.4, 5.5, -5.5, 14.5, 0.0015, 0.02)
inv = np.linalg.inv(np.array([PLATE[0][:2], PLATE[1][:2]]))
rnd = np.random.default_rng(71)
pixels = [(float(px), float(py)) for px, py in rnd.uniform(60, 960, size=(28, 2))]
pixels += [(1021.5, 400.0), (-40.0, 500.0)]  # on the right edge, off the frame
stars = []
for i, (px, py) in enumerate(pixels):
    xi, eta = inv @ np.array([px - PLATE[0][2], py - PLATE[1][2]]) / 206265.0
    d0 = head[4] * RAD
    ra = head[3] + math.atan2(xi, math.cos(d0) - eta * math.sin(d0)) / RAD / 15.0
    dec = math.atan((math.sin(d0) + eta * math.cos(d0)) * math.cos((ra - head[3]) * 15.0 * RAD)
                    / (math.cos(d0) - eta * math.sin(d0))) / RAD
    stars.append((ra * 60.0, dec * 60.0, 3.0 * (i % 5 - 2), 20.0 * (i % 3 - 1), 0.0, 11.0 + 5.0 * i / 29.0))

for name, recs in (('empty', []), ('field', stars)):
    data = struct.pack('<8d', *head) + b''.join(record(r) for r in recs)
    open('%s/%s.bin' % (out, name), 'wb').write(data)
    render(head, recs, name)
PY
share=/usr/share/source-extractor
printf 'XWIN_IMAGE\nYWIN_IMAGE\nFLUX_AUTO\nFLUXERR_AUTO\n' >"$out/se.param"
for j in 0 1 2; do
  "${PYTHON:-/usr/bin/python3}" -c "
import sys, numpy as np
from astropy.io import fits
a = np.fromfile(sys.argv[1], '<i2').reshape(1024, 1024)
fits.PrimaryHDU(a).writeto(sys.argv[2], overwrite=True)" "$out/field_$j.i16" "$out/field_$j.fits"
  (cd "$out" && source-extractor "field_$j.fits" -c "$share/default.sex" -PARAMETERS_NAME se.param \
    -FILTER_NAME "$share/default.conv" -CATALOG_TYPE ASCII -CATALOG_NAME "field_$j.se" \
    -DETECT_THRESH 3 -CHECKIMAGE_TYPE NONE -VERBOSE_TYPE QUIET)
  rm -f "$out/field_$j.fits"
done
echo "$sum" > "$out/done"
fi
