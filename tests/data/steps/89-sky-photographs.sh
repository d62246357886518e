#!/usr/bin/env bash
# Wide-field night-sky photographs rendered without the project's code or its
# star tables, for the sky chart's model on sparse and gradient-lit frames,
# written into $1/skyphotos:
#   NAME.jpg    a 3000 x 2000 grey JPEG (first line = row 0) with the EXIF
#               camera data of 6-micron pixels (model "Synthetic", focal
#               length, focal-plane resolution), as 88-widefield.sh writes
#   truth.txt   per photograph:
#     field NAME COLS ROWS RA0 DEC0 SCALE ROT PARITY FOCAL   (as 88-widefield.sh)
#     stars N    the number of stars drawn on the frame
#     point X Y RA DEC   a 12 x 12 grid over the whole frame (fractions 0,
#                        0.05, 0.15 .. 0.85 in steps of 0.1, 0.95, 1 of the
#                        last pixel each way) with its true sky places [deg]
#     end
# The camera is an ideal gnomonic one (numpy here, independent of the
# project's projection), rotated, one field mirrored. The stars brighter than
# V 6.3 come from the Bright Star Catalogue that xplanet ships, the fainter
# ones from the Tycho-2 stars of astrometry.net's index 07 (query-starkd);
# the chart's own tables are made from kstars' data. Each field draws its
# stars down to its own limit: two sparse fields (12 to 30 stars), one under
# a strong sky gradient with a bright glow in a corner and a lumpy Milky Way
# band, and one rich field.
# Gaussian stars, Gaussian noise and hot pixels.
set -euo pipefail
source "$TESTDATA_LIB"
mkdir -p "${1:?}"
base=$(cd "$1" && pwd)
out=$base/skyphotos
cache=$base/.cache
step_is_current "$out" truth.txt && exit 0
mkdir -p "$out" "$cache"

deb_extract astrometry-data-tycho2-07-littleendian usr/share/astrometry/index-tycho2-07.littleendian.fits \
  "$cache/index-tycho2-07.littleendian.fits"
deb_extract xplanet usr/share/xplanet/stars/BSC "$out/BSC"

# name ra0 dec0 longside[deg] rotation mirrored limit[mag] gradient[ADU]
cat >"$out/fields.txt" <<'EOF'
pup35s 120.0 -40.0 35 -40 1 4.4 0
aql35s 290.0 0.0 35 15 0 5.0 0
aur40g 85.0 38.0 40 100 0 6.0 6000
cas35r 15.0 60.0 35 -120 0 7.0 0
EOF

if ! [ -s "$out/tycho.txt" ]; then
  awk '{ print $1, $2, $3, $4 * 0.65 + 3 }' "$out/fields.txt" |
    starkd_stars "$cache/index-tycho2-07.littleendian.fits" "$out/tycho.all"
  awk '$4 >= 6.3 && $4 <= 7.0' "$out/tycho.all" >"$out/tycho.tmp"
  publish "$out/tycho.tmp" "$out/tycho.txt"
  rm -f "$out/tycho.all"
fi

"${PYTHON:-/usr/bin/python3}" - "$out" <<'PY'
import os, sys
import numpy as np

out = sys.argv[1]
PIXEL = 0.006                     # mm
COLS, ROWS = 3000, 2000
ARCSEC = 180 * 3600 / np.pi

bright = []                       # BSC: Dec [deg], RA [h], V
for l in open(out + "/BSC", encoding="latin-1"):
    p = l.split()
    if len(p) < 3 or l.lstrip().startswith("#"):
        continue
    try:
        dec, ra, v = float(p[0]), float(p[1]) * 15, float(p[2])
    except ValueError:
        continue
    if v < 6.3:
        bright.append((ra, dec, v))
bright = np.array(bright)
faint = {}
for l in open(out + "/tycho.txt"):
    n, ra, dec, vt = l.split()
    faint.setdefault(n, []).append((float(ra), float(dec), float(vt)))

truth = []
for k, f in enumerate(l.split() for l in open(out + "/fields.txt")):
    name = f[0]
    ra0, dec0, side, rot = map(float, f[1:5])
    mirror, limit, gradient = f[5] == "1", float(f[6]), float(f[7])
    cx, cy = (COLS - 1) / 2.0, (ROWS - 1) / 2.0
    step = 2 * np.tan(np.radians(side) / 2) / max(COLS, ROWS)
    r = np.radians(rot)
    m = np.array([[-np.cos(r), np.sin(r)], [-np.sin(r), -np.cos(r)]]) / step  # east left, north up
    if mirror:
        m[:, 0] *= -1
    minv = np.linalg.inv(m)
    a0, d0 = np.radians(ra0), np.radians(dec0)

    def pixel(ra, dec):
        a, d = np.radians(ra) - a0, np.radians(dec)
        cz = np.sin(d) * np.sin(d0) + np.cos(d) * np.cos(d0) * np.cos(a)
        xi = np.cos(d) * np.sin(a) / cz
        eta = (np.cos(d0) * np.sin(d) - np.sin(d0) * np.cos(d) * np.cos(a)) / cz
        p = m @ np.vstack([xi, eta])
        return cx + p[0], cy + p[1], cz

    def sky(x, y):
        q = minv @ np.vstack([np.atleast_1d(x) - cx, np.atleast_1d(y) - cy])
        xi, eta = q[0], q[1]
        ra = a0 + np.arctan2(xi, np.cos(d0) - eta * np.sin(d0))
        dec = np.arctan2(np.sin(d0) + eta * np.cos(d0), np.hypot(xi, np.cos(d0) - eta * np.sin(d0)))
        return np.degrees(ra) % 360, np.degrees(dec)

    st = np.vstack([bright] + ([np.array(faint[name])] if name in faint else []))
    st = st[st[:, 2] <= limit]
    x, y, cz = pixel(st[:, 0], st[:, 1])
    keep = (cz > 0.2) & (x > -10) & (y > -10) & (x < COLS + 10) & (y < ROWS + 10)
    x, y, v = x[keep], y[keep], st[keep, 2]
    drawn = int(np.sum((x >= 0) & (y >= 0) & (x < COLS) & (y < ROWS)))

    rng = np.random.default_rng(89 + k)
    yy, xx = np.mgrid[0:ROWS, 0:COLS]
    img = 1000 + rng.normal(0, 8, (ROWS, COLS))
    if gradient > 0:
        # A ramp across the frame and a glow out of one corner (a town's light).
        img += gradient * 0.5 * (xx / (COLS - 1) + 0.3 * yy / (ROWS - 1))
        img += gradient * np.exp(-((xx - COLS) ** 2 + (yy - ROWS) ** 2) / (2 * 700.0 ** 2))
        # A lumpy Milky Way band through the middle: clouds of 8 to 40 px.
        along = rng.uniform(-1800, 1800, 400)
        across = rng.normal(0, 300, 400)
        bx = cx + along * np.cos(0.5) - across * np.sin(0.5)
        by = cy + along * np.sin(0.5) + across * np.cos(0.5)
        for ux, uy, s, a in zip(bx, by, rng.uniform(8, 40, 400), rng.uniform(0.05, 0.4, 400) * gradient):
            x0, x1 = max(int(ux - 4 * s), 0), min(int(ux + 4 * s) + 1, COLS)
            y0, y1 = max(int(uy - 4 * s), 0), min(int(uy + 4 * s) + 1, ROWS)
            if x0 < x1 and y0 < y1:
                img[y0:y1, x0:x1] += a * np.exp(-((xx[y0:y1, x0:x1] - ux) ** 2 + (yy[y0:y1, x0:x1] - uy) ** 2) / (2 * s * s))
    gy, gx = np.mgrid[-12:13, -12:13]
    for sx, sy, mag in zip(x, y, v):
        sigma = 1.2 + 0.25 * max(0.0, 6 - mag)
        peak = 60000 * 10 ** (-0.4 * (mag - 2))
        ix, iy = int(round(sx)), int(round(sy))
        x0, x1, y0, y1 = max(ix - 12, 0), min(ix + 13, COLS), max(iy - 12, 0), min(iy + 13, ROWS)
        if x0 >= x1 or y0 >= y1:
            continue
        ux = gx[y0 - iy + 12:y1 - iy + 12, x0 - ix + 12:x1 - ix + 12] + ix - sx
        uy = gy[y0 - iy + 12:y1 - iy + 12, x0 - ix + 12:x1 - ix + 12] + iy - sy
        img[y0:y1, x0:x1] += peak * np.exp(-(ux * ux + uy * uy) / (2 * sigma * sigma))
    hot = rng.integers(0, COLS * ROWS, 150)
    img.flat[hot] += rng.uniform(2000, 12000, hot.size)
    img = np.clip(img, 0, 65535)
    grey = np.clip(15 + 240 * np.arcsinh((img - 1000) / 300) / np.arcsinh(64535 / 300), 0, 255).astype(np.uint8)
    with open(out + "/" + name + ".pgm", "wb") as p:
        p.write(b"P5 %d %d 255\n" % (COLS, ROWS) + grey.tobytes())

    # Scale, position angle and parity at the centre from the model itself.
    def at(px, py):
        ra, dec = sky(px, py)
        a, d = np.radians(ra) - a0, np.radians(dec)
        c = np.sin(d) * np.sin(d0) + np.cos(d) * np.cos(d0) * np.cos(a)
        return np.array([np.cos(d) * np.sin(a) / c, (np.cos(d0) * np.sin(d) - np.sin(d0) * np.cos(d) * np.cos(a)) / c]).ravel() * ARCSEC
    h = 5.0
    jx = (at(cx + h, cy) - at(cx - h, cy)) / (2 * h)
    jy = (at(cx, cy + h) - at(cx, cy - h)) / (2 * h)
    det = jx[0] * jy[1] - jx[1] * jy[0]
    lines = ["field %s %d %d %.8f %.8f %.6f %.5f %d %.6f" % (name, COLS, ROWS, ra0, dec0, np.sqrt(abs(det)),
             np.degrees(np.arctan2(jx[1], jx[0])), 1 if det > 0 else -1, PIXEL / step), "stars %d" % drawn]
    frac = np.r_[0, 0.05, np.linspace(0.15, 0.85, 8), 0.95, 1]
    px, py = np.meshgrid(frac * (COLS - 1), frac * (ROWS - 1))
    ra, dec = sky(px.ravel(), py.ravel())
    lines += ["point %.3f %.3f %.8f %.8f" % q for q in zip(px.ravel(), py.ravel(), ra, dec)]
    truth.append("\n".join(lines + ["end"]))
open(out + "/truth.tmp", "w").write("\n".join(truth) + "\n")
PY

while read -r name focal; do
  convert "$out/$name.pgm" -quality 95 "$out/$name.tmp.jpg"
  exiftool -q -overwrite_original -ExifByteOrder=II -Model=Synthetic -FocalLength="$focal" -FocalPlaneXResolution=4233.3333 \
    -FocalPlaneYResolution=4233.3333 -FocalPlaneResolutionUnit=inches \
    -DateTimeOriginal="2000:01:01 12:00:00" "$out/$name.tmp.jpg"
  publish "$out/$name.tmp.jpg" "$out/$name.jpg"
  rm -f "$out/$name.pgm"
done < <(awk '$1 == "field" { print $2, $10 }' "$out/truth.tmp")
publish "$out/truth.tmp" "$out/truth.txt"
step_mark_current "$out"
