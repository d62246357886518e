#!/usr/bin/env bash
# Real frame for the profile measurement: the EY UMa thumbnail of
# python3-astroquery's test data (256 x 256, BITPIX 16, BZERO 32768) and
# Source Extractor's catalogue of it as the peer of the fitted centres.
#   measure/eyuma.fits     the frame
#   measure/eyuma-se.txt   one line per detection: NUMBER X_IMAGE Y_IMAGE
#                          XWIN_IMAGE YWIN_IMAGE FLUX_AUTO FLUX_MAX BACKGROUND
#                          FWHM_IMAGE FLAGS (1-based FITS pixels), detection
#                          threshold 3, the package's default configuration
set -euo pipefail
source "$TESTDATA_LIB"
out=$(cd "${1:?}" && pwd)/measure
mkdir -p "$out"
[ -s "$out/eyuma-se.txt" ] && [ -s "$out/eyuma.fits" ] && exit 0

deb_extract python3-astroquery \
  usr/lib/python3/dist-packages/astroquery/astrometry_net/tests/data/thumbnail-image.fit.gz \
  "$out/eyuma.fit.gz"
gzip -dc "$out/eyuma.fit.gz" >"$out/eyuma.fits.tmp" && publish "$out/eyuma.fits.tmp" "$out/eyuma.fits"

work=$(mktemp -d "$out/se.XXXXXX")
trap 'rm -rf "$work"' EXIT
printf '%s\n' NUMBER X_IMAGE Y_IMAGE XWIN_IMAGE YWIN_IMAGE FLUX_AUTO FLUX_MAX BACKGROUND FWHM_IMAGE FLAGS \
  >"$work/p.param"
conf=/usr/share/source-extractor
(cd "$work" && source-extractor "$out/eyuma.fits" -c "$conf/default.sex" -PARAMETERS_NAME p.param \
  -FILTER_NAME "$conf/default.conv" -CATALOG_TYPE ASCII_HEAD -CATALOG_NAME se.txt -DETECT_THRESH 3 \
  -CHECKIMAGE_TYPE NONE -VERBOSE_TYPE QUIET)
grep -v '^#' "$work/se.txt" >"$work/eyuma-se.txt"
[ -s "$work/eyuma-se.txt" ] || { echo "65-measure: Source Extractor found nothing" >&2; exit 1; }
publish "$work/eyuma-se.txt" "$out/eyuma-se.txt"
