#!/usr/bin/env bash
# FITS fixtures and their oracles, written and read back by astropy (Debian's
# python3): every BITPIX with its stored values, BZERO 32768, BSCALE != 1, a
# header of three blocks, a cube, the date conventions and pointing forms as
# astropy formats their cards, tangent-plane WCS headers with the sky
# positions wcslib (astropy.wcs, no distortion terms) gives for a grid of
# pixels, and two real frames from Debian packages.
#   fits/*.fits          the fixtures
#   fits/*.raw           stored values of the first plane, little-endian, in
#                        the element type the frame keeps (8-bit as int16)
#   fits/images.txt      name cols rows bitpix bzero bscale min max datastart
#   fits/cards.txt       name keyword value (numbers as repr, text as read)
#   fits/wcs.txt         name x y ra dec (x, y 0-based pixel centres; degrees)
set -euo pipefail
source "$TESTDATA_LIB"
out=${1:?}/fits
mkdir -p "$out"
[ -s "$out/done" ] && exit 0

deb_extract python3-astroquery \
  usr/lib/python3/dist-packages/astroquery/astrometry_net/tests/data/thumbnail-image.fit.gz \
  "$out/thumbnail-image.fit.gz"
deb_extract python3-ccdproc usr/lib/python3/dist-packages/ccdproc/tests/data/a8280271.fits "$out/a8280271.fits"
gzip -dc "$out/thumbnail-image.fit.gz" >"$out/thumbnail.fits.tmp" && publish "$out/thumbnail.fits.tmp" "$out/thumbnail.fits"

"${PYTHON:-/usr/bin/python3}" - "$out" <<'PY'
import os, sys, warnings
import numpy as np
warnings.simplefilter("ignore")
from astropy.io import fits
from astropy.wcs import WCS

out = sys.argv[1]
rng = np.random.default_rng(20240611)
COLS, ROWS = 37, 23
images, cards, wcsrows = [], [], []

def save(name, hdu_or_header, data=None):
    path = os.path.join(out, name + ".fits")
    if isinstance(hdu_or_header, fits.Header):
        hdu = fits.PrimaryHDU(data=data, header=hdu_or_header)
    else:
        hdu = hdu_or_header
    hdu.writeto(path + ".tmp", overwrite=True, output_verify="exception")
    os.replace(path + ".tmp", path)
    return path

def oracle(name, path):
    # Stored values exactly as the file holds them, read back by astropy.
    with fits.open(path, do_not_scale_image_data=True, uint=False) as f:
        h = f[0].header
        d = f[0].data
        datastart = f[0]._data_offset
    plane = d if d.ndim == 2 else d[0]
    bitpix = h["BITPIX"]
    elem = {8: "<i2", 16: "<i2", 32: "<i4", 64: "<i8", -32: "<f4", -64: "<f8"}[bitpix]
    stored = plane.astype(elem)
    with open(os.path.join(out, name + ".raw.tmp"), "wb") as r:
        r.write(stored.tobytes())
    os.replace(os.path.join(out, name + ".raw.tmp"), os.path.join(out, name + ".raw"))
    finite = stored[~np.isnan(stored)] if stored.dtype.kind == "f" else stored.ravel()
    images.append("%s %d %d %d %r %r %r %r %d" % (
        name, plane.shape[1], plane.shape[0], bitpix, float(h.get("BZERO", 0)), float(h.get("BSCALE", 1)),
        float(finite.min()), float(finite.max()), datastart))
    for key in ("EXPTIME", "TEMPERAT", "FOCALLEN", "APERTURE", "EPERADU", "BZERO", "BSCALE", "PIXWIDTH"):
        if key in h:
            cards.append("%s %s %r" % (name, key, float(h[key])))
    for key in ("OBJECT", "OBSERVER", "INSTRUME", "TELESCOP", "FILTER", "DATE-OBS"):
        if key in h:
            cards.append("%s %s %s" % (name, key, h[key]))

# Every BITPIX, with the extremes of each type among random values.
def values(bitpix):
    n = COLS * ROWS
    if bitpix == 8:
        v = rng.integers(0, 256, n).astype(np.uint8); v[:2] = [0, 255]
    elif bitpix == 16:
        v = rng.integers(-32768, 32768, n).astype(np.int16); v[:2] = [-32768, 32767]
    elif bitpix == 32:
        v = rng.integers(-2**31, 2**31, n, dtype=np.int64).astype(np.int32); v[:2] = [-2**31, 2**31 - 1]
    elif bitpix == 64:
        v = rng.integers(-2**63, 2**63 - 1, n, dtype=np.int64); v[:2] = [-2**63, 2**63 - 1]
    elif bitpix == -32:
        v = (rng.standard_normal(n) * 1e4).astype(np.float32)
        v[:5] = [np.nan, 3.4028235e38, -3.4028235e38, 1.4e-45, -0.0]
    else:
        v = rng.standard_normal(n) * 1e100
        v[:5] = [np.nan, 1.7976931348623157e308, -1.7976931348623157e308, 5e-324, -0.0]
    return v.reshape(ROWS, COLS)

for bitpix in (8, 16, 32, 64, -32, -64):
    h = fits.Header()
    h["EXPTIME"] = 12.345678901234567
    h["TEMPERAT"] = -25.3
    h["FOCALLEN"] = 1.2345678901234567e-300
    h["OBJECT"] = "bitpix %d" % bitpix
    name = "bitpix_%s" % str(bitpix).replace("-", "m")
    oracle(name, save(name, h, values(bitpix)))

# Unsigned 16-bit data the standard way: astropy writes BZERO 32768.
u = rng.integers(0, 65536, COLS * ROWS).astype(np.uint16).reshape(ROWS, COLS)
u[0, :2] = [0, 65535]
oracle("u16_bzero", save("u16_bzero", fits.Header(), u))

# BITPIX 16 with BSCALE 2.5 and BZERO 10: stored values stay as stored.
hdu = fits.PrimaryHDU(data=10.0 + 2.5 * rng.integers(-1000, 1000, COLS * ROWS).reshape(ROWS, COLS))
hdu.scale("int16", bzero=10, bscale=2.5)
oracle("bscale", save("bscale", hdu))

# A header of three blocks: the first pixel is byte 8640.
h = fits.Header()
for i in range(90):
    h.add_history("history line %d" % i)
h["OBSERVER"] = "Three Blocks"
oracle("multiblock", save("multiblock", h, values(16)))

# A cube: only the first plane is read.
oracle("cube", save("cube", fits.Header(), rng.integers(-500, 500, 3 * ROWS * COLS).astype(np.int16).reshape(3, ROWS, COLS)))

# Date conventions and pointing forms as astropy writes their cards.
def small(name, pairs, comments=()):
    h = fits.Header()
    for k, v in pairs:
        h[k] = v
    for c in comments:
        h.add_comment(c)
    oracle(name, save(name, h, np.zeros((4, 5), dtype=np.int16)))

small("date_iso", [("DATE-OBS", "2004-01-05T21:13:45.5"), ("TIME-OBS", "01:02:03"), ("EXPTIME", 0.29)])
small("date_iso2050", [("DATE-OBS", "2050-07-14T03:04:05")])
small("date_slash", [("DATE-OBS", "25/12/03"), ("UT", "21:13:40"), ("TIME-OBS", "21:13:45")])
small("date_fallback", [("DATE-OBS", ""), ("DATE", "2004-01-05"), ("TIME", "21:13:45")])
small("date_tbegexp", [("EXPTIME", 30.0)], [" TBegExp = Mon Jan 05 21:13:45 2004", " TExp = 45"])
small("point_colon", [("RA", "12:34:56.78"), ("DEC", "-05:06:07.8")])
small("point_objct", [("OBJCTRA", "12 34 56.78"), ("OBJCTDEC", "-05 06 07")])
small("point_objct_nosign", [("OBJCTRA", "01 02 03.5"), ("OBJCTDEC", "05 06 07")])
small("point_minus_zero", [("RA", "00:30:00"), ("DEC", "-00:30:00")])
small("point_degrees", [("RA", 189.5), ("DEC", 12.25)])
small("point_houra", [("HOURA", "07:08:09"), ("HOUDEC", "+10:11:12")])
small("point_crval", [("CRVAL1", 180.0), ("CRVAL2", -20.5)])

# Tangent-plane WCS headers and wcslib's sky positions over each image.
WC, WR = 300, 200
def wcsfile(name, pairs, cols=WC, rows=WR, header_only=False):
    h = fits.Header()
    for k, v in pairs:
        h[k] = v
    if header_only:
        # The header alone: a data unit that the file does not hold.
        full = fits.Header([("SIMPLE", True), ("BITPIX", 16), ("NAXIS", 2), ("NAXIS1", cols), ("NAXIS2", rows)])
        full.extend(h)
        path = os.path.join(out, name + ".fits")
        with open(path + ".tmp", "wb") as f:
            f.write(full.tostring().encode("ascii"))
        os.replace(path + ".tmp", path)
    else:
        path = save(name, h, np.zeros((rows, cols), dtype=np.int16))
    with fits.open(path) as f:
        w = WCS(f[0].header)
    xs = np.linspace(0, cols - 1, 5)
    ys = np.linspace(0, rows - 1, 5)
    for y in ys:
        for x in xs:
            ra, dec = w.wcs_pix2world([[x, y]], 0)[0]
            wcsrows.append("%s %r %r %r %r" % (name, float(x), float(y), float(ra), float(dec)))

tan = [("CTYPE1", "RA---TAN"), ("CTYPE2", "DEC--TAN"), ("CRVAL1", 150.25), ("CRVAL2", 30.5)]
wcsfile("wcs_cdelt", tan + [("CRPIX1", 150.5), ("CRPIX2", 100.5), ("CDELT1", -0.0005), ("CDELT2", 0.0005)])
wcsfile("wcs_crota30", tan + [("CRPIX1", 120.0), ("CRPIX2", 80.0), ("CDELT1", -0.0005), ("CDELT2", 0.0005), ("CROTA2", 30.0)])
wcsfile("wcs_crota180", tan + [("CRPIX1", 150.5), ("CRPIX2", 100.5), ("CDELT1", -0.0005), ("CDELT2", 0.0005), ("CROTA1", 180.0), ("CROTA2", 180.0)])
wcsfile("wcs_mirrored", tan + [("CRPIX1", 10.0), ("CRPIX2", 190.0), ("CDELT1", 0.0004), ("CDELT2", 0.0005), ("CROTA2", -12.5)])
c, s = np.cos(np.radians(30)), np.sin(np.radians(30))
wcsfile("wcs_cd", tan + [("CRPIX1", 151.0), ("CRPIX2", 99.0), ("CD1_1", -0.0005 * c), ("CD1_2", 0.0005 * s), ("CD2_1", 0.0005 * s), ("CD2_2", 0.0005 * c)])
wcsfile("wcs_pc", tan + [("CRPIX1", 151.0), ("CRPIX2", 99.0), ("CDELT1", -0.0005), ("CDELT2", 0.0005), ("PC1_1", c), ("PC1_2", -s), ("PC2_1", s), ("PC2_2", c)])
wcsfile("wcs_pole", [("CTYPE1", "RA---TAN"), ("CTYPE2", "DEC--TAN"), ("CRVAL1", 40.0), ("CRVAL2", 88.5), ("CRPIX1", 150.5), ("CRPIX2", 100.5), ("CDELT1", -0.01), ("CDELT2", 0.01)])
wcsfile("wcs_wrap", [("CTYPE1", "RA---TAN"), ("CTYPE2", "DEC--TAN"), ("CRVAL1", 359.95), ("CRVAL2", -40.0), ("CRPIX1", 150.5), ("CRPIX2", 100.5), ("CDELT1", -0.001), ("CDELT2", 0.001)])
wcsfile("wcs_refoutside", tan + [("CRPIX1", -250.0), ("CRPIX2", 600.0), ("CDELT1", -0.0005), ("CDELT2", 0.0005)])
wcsfile("wcs_sip", [("CTYPE1", "RA---TAN-SIP"), ("CTYPE2", "DEC--TAN-SIP"), ("CRVAL1", 150.25), ("CRVAL2", 30.5), ("CRPIX1", 150.5), ("CRPIX2", 100.5), ("CD1_1", -0.0005), ("CD1_2", 0.0), ("CD2_1", 0.0), ("CD2_2", 0.0005), ("A_ORDER", 2), ("A_2_0", 1e-5), ("B_ORDER", 2), ("B_0_2", 1e-5)])
# A large frame with a large rotation and unequal axes: the whole-frame check.
wcsfile("wcs_large", tan + [("CRPIX1", 2048.5), ("CRPIX2", 2048.5), ("CDELT1", -0.0003), ("CDELT2", 0.00031), ("CROTA2", 117.0)], 4096, 4096, header_only=True)

# Real frames from Debian packages.
oracle("thumbnail", os.path.join(out, "thumbnail.fits"))
oracle("a8280271", os.path.join(out, "a8280271.fits"))

def write(name, lines):
    with open(os.path.join(out, name + ".tmp"), "w") as t:
        t.write("\n".join(lines) + "\n")
    os.replace(os.path.join(out, name + ".tmp"), os.path.join(out, name))

write("images.txt", images)
write("cards.txt", cards)
write("wcs.txt", wcsrows)
PY
echo ok >"$out/done"
