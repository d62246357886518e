#!/usr/bin/env bash
# Synthetic wide-field camera photographs and what their identification must
# give, written into $1/widefield:
#   NAME.fits   16-bit grey FITS, the first stored row is the frame's row 0
#   NAME.jpg    the same picture stretched to 8 bits (first line = row 0)
#               with little-endian EXIF camera data as cameras write it
#               (ImageMagick, exiftool): model "Synthetic", the focal
#               length and the focal-plane resolution of 6-micron pixels
#   truth.txt   per photograph:
#     field NAME COLS ROWS RA0 DEC0 SCALE ROT PARITY FOCAL
#       RA0, DEC0 [deg] the sky at the centre pixel ((COLS-1)/2, (ROWS-1)/2);
#       SCALE ["/px] at the centre; ROT [deg] the position angle of the
#       frame's +x axis in standard coordinates (atan2(deta, dxi));
#       PARITY the sign of the Jacobian d(xi, eta)/d(x, y); FOCAL [mm]
#     point X Y RA DEC   20 pixels over the middle 70 % of the frame each way
#                        with their sky places [deg]
#     end
#   The stars are the Tycho-2 stars of astrometry.net's index 07
#   (query-starkd, VT <= 8.5) through a TAN projection with a 5th-order
#   radial distortion r' = r (1 + k3 u^2 + k5 u^4) (u: r over the half
#   diagonal), rotated, one field mirrored; pixel centres are integers.
#   big.fits    a 6000 x 4000 photograph of the first field, for benchmarks
#   sh2-264-1024.jpg, sh2-264-1300.jpg   stellarium-data's photograph of
#               sh2-264 (28.44"/px) as JPEG with the camera data of that
#               scale, as it is (8.1 degrees) and padded with black to 1300
#               pixels (10.3 degrees)
# solve-field (astrometry.net with the Tycho-2 index files 10-19, scale hints
# +-10 %, --cpulimit 60) on the first two FITS photographs: its files in
# solved/NAME/, and solved/NAME.txt with "point X Y RA DEC" of wcs-xy2rd at
# the 20 points (X, Y in the frame's pixels; wcs-xy2rd is given X + 1, Y + 1).
set -euo pipefail
source "$TESTDATA_LIB"
mkdir -p "${1:?}"
base=$(cd "$1" && pwd)
out=$base/widefield
cache=$base/.cache
step_is_current "$out" solved/done && exit 0
mkdir -p "$out/solved" "$cache"

deb_extract astrometry-data-tycho2-07-littleendian usr/share/astrometry/index-tycho2-07.littleendian.fits \
  "$cache/index-tycho2-07.littleendian.fits"
for k in 10 11 12 13 14 15 16 17 18 19; do
  deb_extract astrometry-data-tycho2-10-19-littleendian usr/share/astrometry/index-tycho2-$k.littleendian.fits \
    "$cache/index-tycho2-$k.littleendian.fits"
done

# name ra0 dec0 longside[deg] rotation mirrored k3 k5 cols rows
cat >"$out/fields.txt" <<'EOF'
ori40 83.8 0.0 40 20 0 -0.030 0.006 3000 2000
uma25m 165.0 55.0 25 -65 1 -0.020 0.000 3000 2000
cyg12 305.0 40.0 12 120 0 0.010 -0.003 3000 2000
peg30 355.0 15.0 30 -150 0 -0.015 0.004 3000 2000
sco60 255.0 -30.0 60 200 0 -0.050 0.010 3000 2000
big 83.8 0.0 40 20 0 -0.030 0.006 6000 4000
EOF

# The catalogue stars about each field: the half diagonal and a margin.
if ! [ -s "$out/stars.txt" ]; then
  awk '{ print $1, $2, $3, $4 * 0.65 + 3 }' "$out/fields.txt" |
    starkd_stars "$cache/index-tycho2-07.littleendian.fits" "$out/stars.all"
  awk '$4 <= 8.5' "$out/stars.all" >"$out/stars.tmp"
  publish "$out/stars.tmp" "$out/stars.txt"
  rm -f "$out/stars.all"
fi

"${PYTHON:-/usr/bin/python3}" - "$out" <<'PY'
import os, sys, warnings
import numpy as np
warnings.simplefilter("ignore")
from astropy.io import fits

out = sys.argv[1]
PIXEL = 0.006                       # mm
ARCSEC = 180 * 3600 / np.pi
fields = [l.split() for l in open(out + "/fields.txt")]
stars = {}
for l in open(out + "/stars.txt"):
    n, ra, dec, vt = l.split()
    if float(vt) <= 8.5:
        stars.setdefault(n, []).append((float(ra), float(dec), float(vt)))

class Field:
    def __init__(s, f):
        s.name = f[0]
        s.ra0, s.dec0, s.side, s.rot = map(float, f[1:5])
        s.mirror = f[5] == "1"
        s.k3, s.k5 = float(f[6]), float(f[7])
        s.cols, s.rows = int(f[8]), int(f[9])
        s.cx, s.cy = (s.cols - 1) / 2.0, (s.rows - 1) / 2.0
        # radians of the tangent plane per pixel at the centre
        s.step = 2 * np.tan(np.radians(s.side) / 2) / max(s.cols, s.rows)
        s.rho = s.step * np.hypot(s.cols, s.rows) / 2
        r = np.radians(s.rot)
        # (xi, eta) -> pixel offset: east to the left, north up
        m = np.array([[-np.cos(r), np.sin(r)], [-np.sin(r), -np.cos(r)]]) / s.step
        if s.mirror:
            m[:, 0] *= -1
        s.m, s.minv = m, np.linalg.inv(m)

    def std(s, ra, dec):
        a, d, d0 = np.radians(ra - s.ra0), np.radians(dec), np.radians(s.dec0)
        cz = np.sin(d) * np.sin(d0) + np.cos(d) * np.cos(d0) * np.cos(a)
        xi = np.cos(d) * np.sin(a) / cz
        eta = (np.cos(d0) * np.sin(d) - np.sin(d0) * np.cos(d) * np.cos(a)) / cz
        return xi, eta, cz

    def pixel(s, ra, dec):
        xi, eta, cz = s.std(ra, dec)
        u2 = (xi * xi + eta * eta) / s.rho ** 2
        f = 1 + s.k3 * u2 + s.k5 * u2 * u2
        p = s.m @ np.vstack([xi * f, eta * f])
        return s.cx + p[0], s.cy + p[1], cz

    def sky(s, x, y):
        q = s.minv @ np.vstack([np.atleast_1d(x) - s.cx, np.atleast_1d(y) - s.cy])
        rd = np.hypot(q[0], q[1])
        r = rd.copy()
        for _ in range(50):  # undo the distortion (Newton)
            u2 = r * r / s.rho ** 2
            g = r * (1 + s.k3 * u2 + s.k5 * u2 * u2) - rd
            dg = 1 + 3 * s.k3 * u2 + 5 * s.k5 * u2 * u2
            r = r - g / dg
        k = np.where(rd > 0, r / np.where(rd > 0, rd, 1), 1.0)
        xi, eta = q[0] * k, q[1] * k
        d0 = np.radians(s.dec0)
        ra = np.radians(s.ra0) + np.arctan2(xi, np.cos(d0) - eta * np.sin(d0))
        dec = np.arctan2(np.sin(d0) + eta * np.cos(d0), np.hypot(xi, np.cos(d0) - eta * np.sin(d0)))
        return np.degrees(ra) % 360, np.degrees(dec)

truth = []
for f in map(Field, fields):
    st = np.array(stars[f.name])
    x, y, cz = f.pixel(st[:, 0], st[:, 1])
    keep = (cz > 0.2) & (x > -10) & (y > -10) & (x < f.cols + 10) & (y < f.rows + 10)
    x, y, vt = x[keep], y[keep], st[keep, 2]
    rng = np.random.default_rng(88)
    img = 1000 + rng.normal(0, 8, (f.rows, f.cols))
    yy, xx = np.mgrid[-12:13, -12:13]
    grow = f.cols / 3000.0
    for sx, sy, v in zip(x, y, vt):
        sigma = (1.2 + 0.25 * max(0.0, 6 - v)) * grow
        peak = 60000 * 10 ** (-0.4 * (v - 2))
        ix, iy = int(round(sx)), int(round(sy))
        x0, x1, y0, y1 = max(ix - 12, 0), min(ix + 13, f.cols), max(iy - 12, 0), min(iy + 13, f.rows)
        if x0 >= x1 or y0 >= y1:
            continue
        gx = xx[y0 - iy + 12:y1 - iy + 12, x0 - ix + 12:x1 - ix + 12] + ix - sx
        gy = yy[y0 - iy + 12:y1 - iy + 12, x0 - ix + 12:x1 - ix + 12] + iy - sy
        img[y0:y1, x0:x1] += peak * np.exp(-(gx * gx + gy * gy) / (2 * sigma * sigma))
    img = np.clip(img, 0, 65535)
    hdu = fits.PrimaryHDU((img - 32768).round().astype(np.int16))
    hdu.header["BZERO"] = 32768
    hdu.header["BSCALE"] = 1
    hdu.header["DATE-OBS"] = "2000-01-01"
    hdu.header["TIME-OBS"] = "12:00:00"
    hdu.writeto(out + "/" + f.name + ".tmp.fits", overwrite=True)
    os.replace(out + "/" + f.name + ".tmp.fits", out + "/" + f.name + ".fits")
    if f.name == "big":
        continue
    grey = np.clip(15 + 240 * np.arcsinh((img - 1000) / 300) / np.arcsinh(64535 / 300), 0, 255).astype(np.uint8)
    with open(out + "/" + f.name + ".pgm", "wb") as p:
        p.write(b"P5 %d %d 255\n" % (f.cols, f.rows) + grey.tobytes())
    focal = PIXEL / f.step
    # The Jacobian at the centre, numerically from the sky model.
    def at(px, py):
        ra, dec = f.sky(px, py)
        xi, eta, _ = f.std(ra, dec)
        return np.array([xi[0], eta[0]]) * ARCSEC
    h = 5.0
    jx = (at(f.cx + h, f.cy) - at(f.cx - h, f.cy)) / (2 * h)
    jy = (at(f.cx, f.cy + h) - at(f.cx, f.cy - h)) / (2 * h)
    det = jx[0] * jy[1] - jx[1] * jy[0]
    lines = ["field %s %d %d %.8f %.8f %.6f %.5f %d %.6f" % (f.name, f.cols, f.rows, f.ra0, f.dec0,
             np.sqrt(abs(det)), np.degrees(np.arctan2(jx[1], jx[0])), 1 if det > 0 else -1, focal)]
    # The middle 70 % each way: beyond the outermost reference stars the
    # fitted polynomials extrapolate.
    px, py = np.meshgrid(np.linspace(0.15, 0.85, 5) * (f.cols - 1), np.linspace(0.15, 0.85, 4) * (f.rows - 1))
    ra, dec = f.sky(px.ravel(), py.ravel())
    lines += ["point %.3f %.3f %.8f %.8f" % v for v in zip(px.ravel(), py.ravel(), ra, dec)]
    truth.append("\n".join(lines + ["end"]))
open(out + "/truth.tmp", "w").write("\n".join(truth) + "\n")
os.replace(out + "/truth.tmp", out + "/truth.txt")
PY

# JPEG with EXIF camera data (FocalPlaneResolution in pixels per inch).
while read -r name focal; do
  convert "$out/$name.pgm" -quality 95 "$out/$name.tmp.jpg"
  exiftool -q -overwrite_original -ExifByteOrder=II -Model=Synthetic -FocalLength="$focal" -FocalPlaneXResolution=4233.3333 \
    -FocalPlaneYResolution=4233.3333 -FocalPlaneResolutionUnit=inches \
    -DateTimeOriginal="2000:01:01 12:00:00" "$out/$name.tmp.jpg"
  publish "$out/$name.tmp.jpg" "$out/$name.jpg"
  rm -f "$out/$name.pgm"
done < <(awk '$1 == "field" { print $2, $10 }' "$out/truth.txt")

# A real photograph: stellarium-data's sh2-264 (1024 x 1024, 28.44"/px, 8.1
# degrees) as JPEG with the focal length of that scale for 6-micron pixels,
# and a copy padded with black to 1300 x 1300 (10.3 degrees).
deb_extract stellarium-data usr/share/stellarium/nebulae/default/sh2-264.png "$out/sh2-264.png"
for pad in 1024 1300; do
  dest=$out/sh2-264-$pad.jpg
  [ -s "$dest" ] && continue
  convert "$out/sh2-264.png" -background black -gravity center -extent "${pad}x$pad" -quality 95 "$out/sh2.tmp.jpg"
  exiftool -q -overwrite_original -ExifByteOrder=II -Model=Synthetic -FocalLength=43.52 \
    -FocalPlaneXResolution=4233.3333 -FocalPlaneYResolution=4233.3333 -FocalPlaneResolutionUnit=inches \
    -DateTimeOriginal="2000:01:01 12:00:00" "$out/sh2.tmp.jpg"
  publish "$out/sh2.tmp.jpg" "$dest"
done

# solve-field on two photographs (the slow part), with the index files of
# the scales of these fields.
indexes=(10 11 12 13 14 15 16 17 18 19)
for name in ori40 uma25m; do
  dir=$out/solved/$name
  if ! [ -s "$dir/$name.wcs" ]; then
    scale=$(awk -v n="$name" '$1 == "field" && $2 == n { print $7 }' "$out/truth.txt")
    rm -rf "$dir.tmp" && mkdir -p "$dir.tmp"
    { echo "add_path $cache"; for k in "${indexes[@]}"; do echo "index index-tycho2-$k.littleendian.fits"; done; } \
      >"$dir.tmp/astrometry.cfg"
    solve-field --config "$dir.tmp/astrometry.cfg" --no-plots --cpulimit 60 --overwrite --no-verify --tweak-order 5 \
      --scale-units arcsecperpix --scale-low "$(awk -v s="$scale" 'BEGIN { print s * 0.9 }')" \
      --scale-high "$(awk -v s="$scale" 'BEGIN { print s * 1.1 }')" \
      --dir "$dir.tmp" --out "$name" "$out/$name.fits" >"$dir.tmp/log.txt" 2>&1 || true
    [ -s "$dir.tmp/$name.wcs" ] || { echo "88-widefield: solve-field did not solve $name" >&2; exit 1; }
    rm -rf "$dir" && mv "$dir.tmp" "$dir"
  fi
  awk -v n="$name" '$1 == "field" { on = $2 == n } on && $1 == "point" { print $2 + 1, $3 + 1 }' \
    "$out/truth.txt" >"$out/solved/$name.xy"
  : >"$out/solved/$name.tmp"
  while read -r x y; do
    wcs-xy2rd -w "$dir/$name.wcs" -x "$x" -y "$y" |
      sed -n 's/.*RA,Dec (\([-0-9.e+]*\), \([-0-9.e+]*\)).*/\1 \2/p' |
      awk -v x="$x" -v y="$y" '{ printf "point %.3f %.3f %s %s\n", x - 1, y - 1, $1, $2 }' >>"$out/solved/$name.tmp"
  done <"$out/solved/$name.xy"
  publish "$out/solved/$name.tmp" "$out/solved/$name.txt"
done
echo ok >"$out/solved/done"
step_mark_current "$out"
