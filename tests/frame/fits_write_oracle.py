#!/usr/bin/python3
# Oracle of the FITS writer tests, run once per test run with Debian's own
# python3 on every file the tests wrote: astropy's verify('exception'), the
# physical pixel values as astropy reads them, and the sky positions wcslib
# (astropy.wcs) gives for pixels of the frame.
#
# Input (argv[1]), one request a line:
#   verify PATH
#   pixels PATH EXPECT   EXPECT: little-endian float64 physical values, row 0 first
#   wcs PATH POINTS      POINTS: lines "x y" (0-based pixel centres)
# Output on stdout, one line per result:
#   verify PATH ok | verify PATH fail MESSAGE
#   pixels PATH ok | pixels PATH fail MESSAGE
#   wcs PATH x y ra dec  (degrees)  | wcs PATH fail MESSAGE
import sys
import warnings

import numpy as np
from astropy.io import fits
from astropy.wcs import WCS


def one_line(e):
    return " ".join(str(e).split())


def verify(path):
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with fits.open(path) as f:
            f.verify("exception")
            # The data unit must be complete: reading it checks the length.
            f[0].data


def pixels(path, expect):
    with fits.open(path, do_not_scale_image_data=True) as f:
        h = f[0].header
        stored = f[0].data.astype(np.float64)
    phys = h.get("BZERO", 0.0) + h.get("BSCALE", 1.0) * stored
    want = np.fromfile(expect, dtype="<f8").reshape(phys.shape)
    same = (phys == want) | (np.isnan(phys) & np.isnan(want))
    if not same.all():
        r, c = np.argwhere(~same)[0]
        raise ValueError("pixel (%d, %d): astropy %r, frame %r" % (r, c, phys[r, c], want[r, c]))


def sky(path, points):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        with fits.open(path) as f:
            w = WCS(f[0].header)
    xy = np.loadtxt(points, ndmin=2)
    world = w.wcs_pix2world(xy, 0)
    return [(x, y, ra, dec) for (x, y), (ra, dec) in zip(xy, world)]


def main():
    for line in open(sys.argv[1]):
        parts = line.split()
        if not parts:
            continue
        kind, path = parts[0], parts[1]
        try:
            if kind == "verify":
                verify(path)
                print("verify %s ok" % path)
            elif kind == "pixels":
                pixels(path, parts[2])
                print("pixels %s ok" % path)
            elif kind == "wcs":
                for x, y, ra, dec in sky(path, parts[2]):
                    print("wcs %s %r %r %r %r" % (path, float(x), float(y), float(ra), float(dec)))
        except Exception as e:  # every failure is a result line of its own
            print("%s %s fail %s" % (kind, path, one_line(e)))


main()
