#!/usr/bin/env bash
# Real frame for the background and noise estimate: the EY UMa thumbnail of
# python3-astroquery's test data (256 x 256, BITPIX 16, BZERO 32768), taken
# out of the package, with its stored values and robust statistics from
# astropy and numpy (Debian's python3) as the independent reference.
#   frame-analysis/eyuma.fits    the frame
#   frame-analysis/eyuma.raw     rows, cols (int32 LE), BZERO, BSCALE (double
#                                LE), then the stored values row by row as
#                                int16 LE, row 0 first as in the file
#   frame-analysis/eyuma.txt     key value lines: median (all pixels), mad
#                                (1.4826 x MAD of all pixels), localmad
#                                (1.4826 x MAD of pixel minus its 11 x 11
#                                median, over pixels whose box fits)
set -euo pipefail
source "$TESTDATA_LIB"
out=${1:?}/frame-analysis
mkdir -p "$out"
[ -s "$out/eyuma.txt" ] && [ -s "$out/eyuma.raw" ] && [ -s "$out/eyuma.fits" ] && exit 0

deb_extract python3-astroquery \
  usr/lib/python3/dist-packages/astroquery/astrometry_net/tests/data/thumbnail-image.fit.gz \
  "$out/eyuma.fit.gz"
gzip -dc "$out/eyuma.fit.gz" >"$out/eyuma.fits.tmp" && publish "$out/eyuma.fits.tmp" "$out/eyuma.fits"

"${PYTHON:-/usr/bin/python3}" - "$out" <<'PY'
import os, struct, sys, warnings
import numpy as np
warnings.simplefilter("ignore")
from astropy.io import fits
from numpy.lib.stride_tricks import sliding_window_view

out = sys.argv[1]
with fits.open(os.path.join(out, "eyuma.fits"), do_not_scale_image_data=True) as hdul:
    h = hdul[0].header
    stored = np.asarray(hdul[0].data, dtype=np.int16)
    bzero = float(h.get("BZERO", 0.0))
    bscale = float(h.get("BSCALE", 1.0))
rows, cols = stored.shape
with open(os.path.join(out, "eyuma.raw.tmp"), "wb") as f:
    f.write(struct.pack("<iidd", rows, cols, bzero, bscale))
    f.write(stored.astype("<i2").tobytes())
phys = bzero + bscale * stored.astype(np.float64)
mad = lambda a: 1.4826 * np.median(np.abs(a - np.median(a)))
local = np.median(sliding_window_view(phys, (11, 11)), axis=(2, 3))
resid = phys[5:rows - 5, 5:cols - 5] - local
with open(os.path.join(out, "eyuma.txt.tmp"), "w") as f:
    f.write("median %r\n" % float(np.median(phys)))
    f.write("mad %r\n" % float(mad(phys)))
    f.write("localmad %r\n" % float(mad(resid)))
os.replace(os.path.join(out, "eyuma.raw.tmp"), os.path.join(out, "eyuma.raw"))
os.replace(os.path.join(out, "eyuma.txt.tmp"), os.path.join(out, "eyuma.txt"))
PY
