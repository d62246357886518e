#!/usr/bin/env bash
# Dark-frame library of the photometry dialog's index tests: small FITS files
# written by astropy with TEMPERAT, DATE-OBS and EXPTIME, one without a date,
# one whose header is cut before its END card, and a folder whose name
# matches the mask. The oracle gives what the index must hold.
#   photometry/darks/*.fit   the library
#   photometry/darks.txt     name temperature mjd exposure rows cols
#                            (mjd of DATE-OBS by astropy; 0 without a date,
#                            -1 for the damaged header; exposure EXPTIME × 100
#                            truncated)
# Redone when this script changes.
set -euo pipefail
source "${TESTDATA_LIB:?}"
out=${1:?}/photometry
mkdir -p "$out"
step_is_current "$out" darks.txt && exit 0
"${PYTHON:-/usr/bin/python3}" - "$out" <<'PY'
import os, sys, warnings
import numpy as np
warnings.simplefilter("ignore")
from astropy.io import fits
from astropy.time import Time

out = sys.argv[1]
darks = os.path.join(out, "darks")
os.makedirs(os.path.join(darks, "sub.fit"), exist_ok=True)
rows = []

def write(name, data, temperature, date, exptime):
    h = fits.Header()
    h["TEMPERAT"] = temperature
    if date is not None:
        h["DATE-OBS"] = date
    h["EXPTIME"] = exptime
    path = os.path.join(darks, name)
    fits.PrimaryHDU(data=data, header=h).writeto(path + ".tmp", overwrite=True, output_verify="exception")
    os.replace(path + ".tmp", path)
    mjd = Time(date, format="isot", scale="utc").mjd if date is not None else 0.0
    r, c = data.shape
    rows.append((name, repr(float(temperature)), repr(float(mjd)), int(exptime * 100), r, c))
    return path

first = write("dark_01.fit", np.arange(48, dtype=np.int16).reshape(6, 8), -20.5, "2024-01-05T21:30:15.5", 30.0)
write("dark_02.fit", np.zeros((10, 12), dtype=np.int16), -15.0, "2024-01-06T02:04:05", 120.5)
write("dark_03.fit", np.ones((9, 7), dtype=np.float32), 0.25, None, 0.29)
# The first file cut inside its header block: no END card.
with open(first, "rb") as f:
    head = f.read(2880)
end = next(i for i in range(0, 2880, 80) if head[i:i + 8] == b"END     ")
cut = head[:end]
with open(os.path.join(darks, "dark_04.fit.tmp"), "wb") as f:
    f.write(cut)
os.replace(os.path.join(darks, "dark_04.fit.tmp"), os.path.join(darks, "dark_04.fit"))
rows.append(("dark_04.fit", "0.0", "-1.0", 0, 0, 0))

with open(os.path.join(out, "darks.txt.tmp"), "w") as f:
    for row in rows:
        f.write(" ".join(str(v) for v in row) + "\n")
os.replace(os.path.join(out, "darks.txt.tmp"), os.path.join(out, "darks.txt"))
PY
step_mark_current "$out"
