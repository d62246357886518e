#!/usr/bin/env bash
# Fixtures of the camera and picture readers, written by independent tools:
# Pillow (Debian's python3) writes BMP (8 bits grey and palette, 24, 32),
# TIFF (8 and 16 bits, Intel, directory before the data) and JPEG (colour,
# grey, progressive, CMYK); ImageMagick writes a 32-bit BMP with bit fields
# and TIFF with the directory after the data in several strips (8 and 16
# bits Intel, RGB48 Motorola); exiftool writes the EXIF tags of the JPEG
# photographs. Every fixture has its oracle: the frame's stored values as
# the reader must give them, computed by Pillow from the file (JPEG: Pillow's
# own decoding, R + G + B) or from the values written.
#   readers/<name>.<ext>   the fixtures
#   readers/<name>.oracle  the expected stored values, frame row 0 first,
#                          little-endian int32
#   readers/images.txt     name file cols rows bitpix
set -euo pipefail
source "$TESTDATA_LIB"
out=${1:?}/readers
mkdir -p "$out"
[ -s "$out/done" ] && exit 0
convert=/usr/bin/convert
tmp=$(mktemp -d "$out/tmp.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

"${PYTHON:-/usr/bin/python3}" - "$tmp" <<'PY'
import os, sys
import numpy as np
from PIL import Image

out = sys.argv[1]
rng = np.random.default_rng(20240612)
rows = []

def oracle(name, fname, values, bitpix):
    values = np.asarray(values, dtype="<i4")
    with open(os.path.join(out, name + ".oracle"), "wb") as f:
        f.write(values.tobytes())
    rows.append(f"{name} {fname} {values.shape[1]} {values.shape[0]} {bitpix}")

def smooth(h, w, channels):
    # A picture with structure (gradients and a bright spot) plus noise, so
    # that the JPEG fixtures are not flat.
    y, x = np.mgrid[0:h, 0:w]
    planes = []
    for c in range(channels):
        p = 40 + 150 * (x / w) * ((c + 1) / channels) + 60 * (y / h)
        p += 120 * np.exp(-((x - w / 3) ** 2 + (y - h / 2) ** 2) / 20)
        p += rng.normal(0, 6, (h, w))
        planes.append(np.clip(p, 0, 255))
    a = np.stack(planes, axis=-1).astype(np.uint8)
    return a[..., 0] if channels == 1 else a

# BMP: the frame row k is the k-th row stored, bottom-up for these files.
grey = rng.integers(0, 256, (7, 13), dtype=np.uint8)
Image.fromarray(grey, "L").save(os.path.join(out, "bmp8-grey.bmp"))
oracle("bmp8-grey", "bmp8-grey.bmp", grey[::-1], 17)

indices = rng.integers(0, 256, (6, 10), dtype=np.uint8)
pal = Image.fromarray(indices, "P")
pal.putpalette(list(rng.integers(0, 256, 768, dtype=np.uint8)))
pal.save(os.path.join(out, "bmp8-palette.bmp"))
oracle("bmp8-palette", "bmp8-palette.bmp", indices[::-1], 17)

rgb = rng.integers(0, 256, (5, 11, 3), dtype=np.uint8)
Image.fromarray(rgb, "RGB").save(os.path.join(out, "bmp24.bmp"))
oracle("bmp24", "bmp24.bmp", rgb.astype(np.int32).sum(axis=2)[::-1], 17)
# Green only, the channels chosen in the dialog.
oracle("bmp24-green", "bmp24.bmp", rgb[..., 1].astype(np.int32)[::-1], 17)

rgba = rng.integers(0, 256, (4, 6, 4), dtype=np.uint8)
Image.fromarray(rgba, "RGBA").save(os.path.join(out, "bmp32.bmp"))
oracle("bmp32", "bmp32.bmp", rgba[..., :3].astype(np.int32).sum(axis=2)[::-1], 17)
Image.fromarray(rgba, "RGBA").save(os.path.join(out, "bmp32-src.png"))
oracle("bmp32-fields", "bmp32-fields.bmp", rgba[..., :3].astype(np.int32).sum(axis=2)[::-1], 17)

# TIFF, Intel, read inverted; Pillow puts the directory before the data.
t8 = rng.integers(0, 256, (9, 14), dtype=np.uint8)
Image.fromarray(t8, "L").save(os.path.join(out, "tiff8-before.tif"))
oracle("tiff8-before", "tiff8-before.tif", 255 - t8.astype(np.int32), 8)
t16 = rng.integers(0, 65536, (8, 15), dtype=np.uint16)
Image.fromarray(t16, "I;16").save(os.path.join(out, "tiff16-before.tif"))
oracle("tiff16-before", "tiff16-before.tif", 65535 - t16.astype(np.int32), 17)

# Raw values for ImageMagick, which writes the directory after the data.
a8 = rng.integers(0, 256, (23, 17), dtype=np.uint8)
a8.tofile(os.path.join(out, "tiff8-after.gray"))
oracle("tiff8-after", "tiff8-after.tif", 255 - a8.astype(np.int32), 8)
a16 = rng.integers(0, 65536, (21, 19), dtype=np.uint16)
a16.astype("<u2").tofile(os.path.join(out, "tiff16-after.gray"))
oracle("tiff16-after", "tiff16-after.tif", 65535 - a16.astype(np.int32), 17)
a48 = rng.integers(0, 65536, (13, 11, 3), dtype=np.uint16)
a48.astype(">u2").tofile(os.path.join(out, "rgb48-after.rgb"))
oracle("rgb48-after", "rgb48-after.tif", 196605 - a48.astype(np.int32).sum(axis=2), 32)

# JPEG: the oracle is Pillow's own decoding; frame row 0 is the top.
def jpeg(name, img, **kw):
    path = os.path.join(out, name + ".jpg")
    img.save(path, "JPEG", **kw)
    back = np.asarray(Image.open(path).convert("RGB"), dtype=np.int32).sum(axis=2)
    oracle(name, name + ".jpg", back, 17)

jpeg("jpeg-colour", Image.fromarray(smooth(17, 33, 3), "RGB"), quality=90)
jpeg("jpeg-grey", Image.fromarray(smooth(19, 21, 1), "L"), quality=85)
jpeg("jpeg-progressive", Image.fromarray(smooth(24, 40, 3), "RGB"), quality=80, progressive=True)
for name in ("exif-ii", "exif-cm", "exif-mm", "exif-far", "exif-zero-date"):
    jpeg(name, Image.fromarray(smooth(12, 16, 3), "RGB"), quality=90)
Image.fromarray(rng.integers(0, 256, (8, 8, 4), dtype=np.uint8), "CMYK").save(
    os.path.join(out, "jpeg-cmyk.jpg"), "JPEG")

with open(os.path.join(out, "images.txt"), "w") as f:
    f.write("\n".join(rows) + "\n")
PY

"$convert" "$tmp/bmp32-src.png" -define bmp:format=bmp4 -define bmp:subtype=ARGB8888 "$tmp/bmp32-fields.bmp"
"$convert" -size 17x23 -depth 8 gray:"$tmp/tiff8-after.gray" -compress none -define tiff:endian=lsb \
  -define tiff:rows-per-strip=5 "$tmp/tiff8-after.tif"
"$convert" -size 19x21 -depth 16 -endian LSB gray:"$tmp/tiff16-after.gray" -compress none \
  -define tiff:endian=lsb -define tiff:rows-per-strip=4 "$tmp/tiff16-after.tif"
"$convert" -size 11x13 -depth 16 -endian MSB rgb:"$tmp/rgb48-after.rgb" -compress none \
  -define tiff:endian=msb -define tiff:rows-per-strip=3 "$tmp/rgb48-after.tif"

exif() {
  exiftool -q -overwrite_original "$@"
}
# Photograph taken 2021-03-04 05:06:07, edited later (ModifyDate), 50 mm,
# 3000 pixels per inch on the focal plane.
exif -ExifByteOrder=II -Model="Sky Cam 5" -DateTimeOriginal="2021:03:04 05:06:07" \
  -ModifyDate="2022:11:12 13:14:15" -FocalLength=50 -FocalPlaneXResolution=3000 \
  -FocalPlaneYResolution=3000 -FocalPlaneResolutionUnit=inches "$tmp/exif-ii.jpg"
exif -ExifByteOrder=II -DateTimeOriginal="2020:01:02 03:04:05" -FocalLength=50 \
  -FocalPlaneXResolution=3000 -FocalPlaneYResolution=3000 -FocalPlaneResolutionUnit=cm "$tmp/exif-cm.jpg"
exif -ExifByteOrder=MM -Model="Sky Cam 5" -DateTimeOriginal="2019:05:06 07:08:09" -FocalLength=50 \
  -FocalPlaneXResolution=3000 -FocalPlaneYResolution=3000 -FocalPlaneResolutionUnit=inches "$tmp/exif-mm.jpg"
exif -ExifByteOrder=II -FocalLength=1500 -FocalPlaneXResolution=3000 -FocalPlaneYResolution=3000 \
  -FocalPlaneResolutionUnit=inches "$tmp/exif-far.jpg"
# The "#" writes the value as it stands: cameras write this for an unknown date.
exif -ExifByteOrder=II "-DateTimeOriginal#=0000:00:00 00:00:00" -ModifyDate="2018:07:08 09:10:11" \
  "$tmp/exif-zero-date.jpg"

for f in "$tmp"/*; do
  case "$f" in *.gray | *.rgb | *.png) continue ;; esac
  publish "$f" "$out/$(basename "$f")"
done
echo ok >"$out/done"
