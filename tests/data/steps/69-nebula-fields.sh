#!/usr/bin/env bash
# Real sparse frames for the check of the field identification: stellarium-
# data's nebula pictures, each placed on the sky by the four corners its
# textures.json gives, with the Tycho-2 stars around it.
#
# Pictures: those of 256 to 512 pixels a side whose field is 0.4 to 1.6
# degrees across, the first 26 by file name, as 16-bit grey FITS
# (ImageMagick; rows bottom-up, so the sky is mirrored, which the
# identification takes either way).
# fields.txt: one "name cols rows ra dec scale half" line per picture: the
# centre [deg] (mean of the corners' unit vectors), the scale ["/px] (mean
# side length over the pixels) and the half size [deg] of the extract to
# take around it.
# Catalogue: tycho/catalog.dat, tycho/index.dat and tycho/tabtyco2.fdb, one
# region per picture (TYC1 = 100, 200, ...), the stars query-starkd finds in
# astrometry.net's Tycho-2 index 07 within 1.5 half sizes of its centre.
set -euo pipefail
source "$TESTDATA_LIB"
base=${1:?}
out=$base/nebulae
step_is_current "$out" fields.txt && exit 0
mkdir -p "$out/tycho"
cache=$base/.cache
mkdir -p "$cache"
deb_extract astrometry-data-tycho2-07-littleendian usr/share/astrometry/index-tycho2-07.littleendian.fits \
  "$cache/index-tycho2-07.littleendian.fits"
nebulae=usr/share/stellarium/nebulae/default
deb_extract stellarium-data "$nebulae/textures.json" "$out/textures.json"

py=${PYTHON:-/usr/bin/python3}
# Candidates by the size of their field; then their sizes in pixels.
"$py" - "$out/textures.json" >"$out/candidates.txt" <<'PY'
import json, math, re, sys
# The file writes some numbers without their leading zero (-.9794).
text = re.sub(r"(?<![0-9])\.([0-9])", r"0.\1", open(sys.argv[1]).read())
tiles = json.loads(text)["subTiles"]
def vec(ra, dec):
    a, d = math.radians(ra), math.radians(dec)
    return (math.cos(d) * math.cos(a), math.cos(d) * math.sin(a), math.sin(d))
def sep(p, q):
    u, v = vec(*p), vec(*q)
    return math.degrees(math.acos(max(-1.0, min(1.0, sum(a * b for a, b in zip(u, v))))))
for t in tiles:
    url, wc = t.get("imageUrl"), t.get("worldCoords")
    if not url or not wc or len(wc[0]) != 4 or not url.endswith(".png"):
        continue
    if t.get("textureCoords") != [[[0, 0], [1, 0], [1, 1], [0, 1]]]:
        continue
    c = wc[0]
    w, h = sep(c[0], c[1]), sep(c[1], c[2])
    if 0.4 <= min(w, h) and max(w, h) <= 1.6:
        print(url)
PY
# The pictures in one pass over the package (deb_extract has fetched it).
deb=$(ls "$TESTDATA_DEB_CACHE"/stellarium-data_*.deb | head -n1)
tmp=$(mktemp -d "$out/x.XXXXXX")
sort "$out/candidates.txt" | head -n 80 | sed "s|^|./$nebulae/|" >"$tmp/members"
dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$tmp" -T "$tmp/members"
mkdir -p "$out/png"
mv "$tmp/$nebulae"/*.png "$out/png/"
rm -rf "$tmp"

"$py" - "$out" <<'PY'
import json, math, os, re, struct, sys
out = sys.argv[1]
text = re.sub(r"(?<![0-9])\.([0-9])", r"0.\1", open(os.path.join(out, "textures.json")).read())
tiles = {t["imageUrl"]: t for t in json.loads(text)["subTiles"] if "imageUrl" in t}
def vec(ra, dec):
    a, d = math.radians(ra), math.radians(dec)
    return (math.cos(d) * math.cos(a), math.cos(d) * math.sin(a), math.sin(d))
def sep(p, q):
    u, v = vec(*p), vec(*q)
    return math.degrees(math.acos(max(-1.0, min(1.0, sum(a * b for a, b in zip(u, v))))))
lines = []
for name in sorted(os.listdir(os.path.join(out, "png"))):
    with open(os.path.join(out, "png", name), "rb") as f:
        head = f.read(24)
    cols, rows = struct.unpack(">II", head[16:24])
    if not (256 <= cols <= 512 and 256 <= rows <= 512):
        continue
    c = tiles[name]["worldCoords"][0]
    # Regions of the catalogue are RA and Dec boxes: none across 0 h or a pole.
    if any(p[0] < 3 or p[0] > 357 or abs(p[1]) > 80 for p in c):
        continue
    s = [sum(vec(*p)[k] for p in c) for k in range(3)]
    ra = math.degrees(math.atan2(s[1], s[0])) % 360
    dec = math.degrees(math.atan2(s[2], math.hypot(s[0], s[1])))
    w = (sep(c[0], c[1]) + sep(c[3], c[2])) / 2
    h = (sep(c[1], c[2]) + sep(c[0], c[3])) / 2
    scale = (w * 3600 / cols + h * 3600 / rows) / 2
    half = 0.75 * math.hypot(w, h)
    stem = os.path.splitext(name)[0]
    lines.append("%s %d %d %.6f %.6f %.4f %.4f" % (stem, cols, rows, ra, dec, scale, half))
    if len(lines) == 26:
        break
with open(os.path.join(out, "fields.tmp"), "w") as f:
    f.write("\n".join(lines) + "\n")
PY

# Grey 16-bit FITS of each picture, and the catalogue stars around it.
: >"$out/stars.tmp"
while read -r stem cols rows ra dec scale half; do
  [ -s "$out/$stem.fits" ] || { convert "$out/png/$stem.png" -colorspace Gray -depth 16 "$out/$stem.tmp.fits" &&
    publish "$out/$stem.tmp.fits" "$out/$stem.fits"; }
  radius=$(awk -v h="$half" 'BEGIN { printf "%.4f", 1.5 * h }')
  echo "$stem $ra $dec $radius"
done <"$out/fields.tmp" | starkd_stars "$cache/index-tycho2-07.littleendian.fits" "$out/stars.txt"

"$py" - "$out" "$(dirname "$0")/.." <<'PY'
import math, os, sys
out = sys.argv[1]
sys.path.insert(0, sys.argv[2])
from tycho2_layout import fdb_from_index_dat, first_lines_of, index_dat, tycho_line, write_atomic
fields = [l.split()[0] for l in open(os.path.join(out, "fields.tmp")) if l.strip()]
stars = {}
for line in open(os.path.join(out, "stars.txt")):
    p, ra, dec, vt = line.split()
    stars.setdefault(p, []).append((float(ra), float(dec), float(vt)))
regions, lines = [], []
for k, name in enumerate(fields):
    tyc1 = 100 * (k + 1)
    members = sorted(set(stars.get(name, [])))
    for j, (ra, dec, vt) in enumerate(members):
        lines.append((tyc1, tycho_line(tyc1, j + 1, ra, dec, vt, len(lines), pm=(0.0, 0.0), gaps=False)))
    if members:
        ras = [m[0] for m in members]
        decs = [m[1] for m in members]
        regions.append((tyc1, name, math.floor(min(ras) * 100) / 100, math.ceil(max(ras) * 100) / 100,
                        math.floor(min(decs) * 100) / 100, math.ceil(max(decs) * 100) / 100))
write_atomic(os.path.join(out, "tycho", "catalog.dat"), b"".join(l + b"\r\n" for _, l in lines))
index = index_dat(regions, first_lines_of([t for t, _ in lines]), len(lines))
write_atomic(os.path.join(out, "tycho", "index.dat"), index)
write_atomic(os.path.join(out, "tycho", "tabtyco2.fdb"), fdb_from_index_dat(index))
PY
# The list last: its presence marks the step as done.
publish "$out/fields.tmp" "$out/fields.txt"
step_mark_current "$out"
