#!/usr/bin/env bash
# The Tycho-2 stars about the EY UMa thumbnail (made by 21-fits.sh; 38' at
# 9 "/px, centred near RA 135.617, Dec +49.786): the catalogue extract of the
# field identification of a real frame. Stars from astrometry.net's Tycho-2
# star index (unpacked by 61-tycho.sh) within 0.6 degrees of the centre,
# positions at J2000, read at full precision from the FITS table
# query-starkd writes.
#   identify/eyuma-stars.txt   one star a line: ra dec (degrees) vt
set -euo pipefail
source "$TESTDATA_LIB"
root=${1:?}
out=$root/identify
mkdir -p "$out"
[ -s "$out/eyuma-stars.txt" ] && exit 0
index=$root/.cache/index-tycho2-07.littleendian.fits
deb_extract astrometry-data-tycho2-07-littleendian usr/share/astrometry/index-tycho2-07.littleendian.fits "$index"

work=$(mktemp -d "$out/eyuma.XXXXXX")
trap 'rm -rf "$work"' EXIT
query-starkd -r 135.617 -d 49.786 -R 0.6 -t MAG_VT -o "$work/stars.rd" "$index" >/dev/null 2>&1
"${PYTHON:-/usr/bin/python3}" - "$work/stars.rd" "$work/stars.txt" <<'PY'
import sys
from astropy.io import fits
with fits.open(sys.argv[1]) as f:
    t = f[1].data
    rows = sorted(zip(t["RA"], t["DEC"], t["MAG_VT"]), key=lambda r: r[2])
with open(sys.argv[2], "w") as out:
    for ra, dec, vt in rows:
        out.write("%.10f %.10f %.3f\n" % (ra, dec, vt))
PY
[ "$(wc -l <"$work/stars.txt")" -gt 20 ] || { echo "66-identify-eyuma: too few stars" >&2; exit 1; }
publish "$work/stars.txt" "$out/eyuma-stars.txt"
