#!/usr/bin/env bash
# Source Extractor's sources on the EY UMa thumbnail (made by 21-fits.sh):
# the peer of the field identifier's star detection on a real frame.
#   detect/thumbnail-se.txt   one source a line: X_IMAGE Y_IMAGE (1-based
#                             FITS pixels, as Source Extractor gives them),
#                             FLUX_AUTO and FLAGS, brightest first
set -euo pipefail
source "$TESTDATA_LIB"
root=${1:?}
out=$root/detect
mkdir -p "$out"
[ -s "$out/thumbnail-se.txt" ] && exit 0
image=$root/fits/thumbnail.fits
[ -s "$image" ] || { echo "63-detect: $image missing (21-fits.sh makes it)" >&2; exit 1; }

work=$(mktemp -d "$out/se.XXXXXX")
trap 'rm -rf "$work"' EXIT
printf '%s\n' X_IMAGE Y_IMAGE FLUX_AUTO FLAGS >"$work/p.param"
share=/usr/share/source-extractor
(cd "$work" && source-extractor "$image" -c "$share/default.sex" -PARAMETERS_NAME p.param \
  -FILTER_NAME "$share/default.conv" -CATALOG_TYPE ASCII_HEAD -CATALOG_NAME se.cat \
  -DETECT_THRESH 3 -CHECKIMAGE_TYPE NONE -VERBOSE_TYPE QUIET)
grep -v '^#' "$work/se.cat" | sort -k3,3gr >"$work/se.txt"
[ -s "$work/se.txt" ] || { echo "63-detect: Source Extractor found nothing" >&2; exit 1; }
publish "$work/se.txt" "$out/thumbnail-se.txt"
