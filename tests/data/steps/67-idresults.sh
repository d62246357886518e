#!/usr/bin/env bash
# Real frames for field identification end to end, with a Tycho-2 catalogue
# around each and the sky positions an independent solution gives.
#
# Frames:
#   eyuma.fits   the EY UMa thumbnail (python3-astroquery) without its WCS
#                cards, which describe the 4109 x 4096 original
#   m44.fits     stellarium-data's m44.png as 16-bit grey FITS (ImageMagick;
#                rows bottom-up) and m44.jpg as grey JPEG (rows top-down)
# References, one "what x y ra dec" line each (x, y 0-based pixel positions
# of the frame, RA and Dec in degrees), then "scale S" ["/px]:
#   eyuma.txt    the web service's solution shipped with the thumbnail
#                (thumbnail-wcs-sol.fit)
#   m44.txt      solve-field (astrometry.net, Tycho-2 index 07 and 08, scale
#                hints 7 to 9.5 "/px) on m44.fits
#   what: centre at ((cols - 1) / 2, (rows - 1) / 2), corner0 .. corner3 at
#   (0, 0), (cols, 0), (0, rows), (cols, rows)
# Catalogue: tycho/catalog.dat (208-byte lines), tycho/index.dat and
# tycho/tabtyco2.fdb with two regions, the stars query-starkd finds around
# each field's pointing (EY UMa: its header's 09:02:20 +49:49:19, radius
# 0.75 deg; M44: 129.9668 +19.6301, radius 0.85 deg). Proper motions 0: the
# index holds epoch-2000 positions.
set -euo pipefail
source "$TESTDATA_LIB"
base=${1:?}
out=$base/idresults
step_is_current "$out" m44.txt && exit 0
mkdir -p "$out/tycho"
cache=$base/.cache
mkdir -p "$cache"

real_frame_inputs "$out" "$cache"

# Catalogue stars: "field ra dec vt" lines.
starkd_stars "$cache/index-tycho2-07.littleendian.fits" "$out/stars.txt" <<'EOF'
m44 129.9668 19.6301 0.85
eyuma 135.583333 49.821944 0.75
EOF

# The grey JPEG beside the FITS.
convert "$out/m44.png" -colorspace Gray -quality 95 "$out/m44.tmp.jpg" && publish "$out/m44.tmp.jpg" "$out/m44.jpg"

# solve-field on the M44 FITS, kept for later runs.
solve_field "$cache" "$out/solved" m44 "$out/m44.fits" 7 9.5

"${PYTHON:-/usr/bin/python3}" - "$out" "$(dirname "$0")/.." <<'PY'
import math, os, sys, warnings
warnings.simplefilter("ignore")
import numpy as np
from astropy.io import fits
from astropy.wcs import WCS

out = sys.argv[1]
sys.path.insert(0, sys.argv[2])
from tycho2_layout import fdb_from_index_dat, first_lines_of, index_dat, tycho_line, write_atomic

# The thumbnail without any WCS card.
with fits.open(os.path.join(out, "thumbnail.fits")) as f:
    h = f[0].header.copy()
    data = f[0].data
    for key in list(h.keys()):
        if (key.startswith(("CTYPE", "CRVAL", "CRPIX", "CDELT", "CUNIT", "CD1_", "CD2_", "PC1_", "PC2_", "A_", "B_",
                            "AP_", "BP_", "LONPOLE", "LATPOLE", "RADESYS", "EQUINOX", "WCSAXES", "IMAGEW", "IMAGEH"))):
            del h[key]
    hdu = fits.PrimaryHDU(data=data, header=h)
    hdu.writeto(os.path.join(out, "eyuma.fits.tmp"), overwrite=True, output_verify="silentfix")
    os.replace(os.path.join(out, "eyuma.fits.tmp"), os.path.join(out, "eyuma.fits"))

def reference(name, wcs, cols, rows, scale):
    pts = [("centre", (cols - 1) / 2.0, (rows - 1) / 2.0), ("corner0", 0.0, 0.0), ("corner1", float(cols), 0.0),
           ("corner2", 0.0, float(rows)), ("corner3", float(cols), float(rows))]
    lines = []
    for what, x, y in pts:
        ra, dec = wcs.all_pix2world([[x, y]], 0)[0]
        lines.append("%s %r %r %.9f %.9f" % (what, x, y, ra, dec))
    lines.append("scale %.6f" % scale)
    write_atomic(os.path.join(out, name), ("\n".join(lines) + "\n").encode("ascii"))

def pixscale(wcs):
    cd = wcs.pixel_scale_matrix
    return math.sqrt(abs(np.linalg.det(cd))) * 3600.0

sol = WCS(fits.getheader(os.path.join(out, "thumbnail-wcs-sol.fit")))
reference("eyuma.txt", sol, 256, 256, pixscale(sol))

# The Tycho-2 catalogue of both fields.
fields = {}
for line in open(os.path.join(out, "stars.txt")):
    p, ra, dec, vt = line.split()
    fields.setdefault(p, []).append((float(ra), float(dec), float(vt)))

regions, lines = [], []
for tyc1, name in [(1400, "m44"), (3400, "eyuma")]:
    members = sorted(set(fields[name]))
    assert len(members) > 40, (name, len(members))
    for j, (ra, dec, vt) in enumerate(members):
        lines.append((tyc1, tycho_line(tyc1, j + 1, ra, dec, vt, len(lines), pm=(0.0, 0.0), gaps=False)))
    ras = [m[0] for m in members]
    decs = [m[1] for m in members]
    regions.append((tyc1, name, math.floor(min(ras) * 100) / 100, math.ceil(max(ras) * 100) / 100,
                    math.floor(min(decs) * 100) / 100, math.ceil(max(decs) * 100) / 100))
os.makedirs(os.path.join(out, "tycho"), exist_ok=True)
write_atomic(os.path.join(out, "tycho", "catalog.dat"), b"".join(l + b"\r\n" for _, l in lines))
index = index_dat(regions, first_lines_of([t for t, _ in lines]), len(lines))
write_atomic(os.path.join(out, "tycho", "index.dat"), index)
write_atomic(os.path.join(out, "tycho", "tabtyco2.fdb"), fdb_from_index_dat(index))

# The M44 reference last: its presence marks the step as done.
m44 = WCS(fits.getheader(os.path.join(out, "solved", "m44.wcs")))
with fits.open(os.path.join(out, "m44.fits")) as f:
    rows_, cols_ = f[0].data.shape
reference("m44.txt", m44, cols_, rows_, pixscale(m44))
PY
step_mark_current "$out"
