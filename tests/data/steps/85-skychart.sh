#!/usr/bin/env bash
# Oracle of the shipped sky-chart tables (res/data): astropy's
# SkyCoord.get_constellation() (IAU boundaries, offline) for
#   skychart/figure-stars.txt  "star abbrev clear": every figure end (star
#                              number from 1 as ksoz.bin counts), its
#                              constellation, and 1 when the four points
#                              0.1 deg north, south, east and west of it lie
#                              in the same constellation (away from an edge)
#   skychart/sky-points.txt    "ra dec abbrev clear" for a grid of points
#                              every 3 deg in both coordinates (J2000, deg)
# Redone when the tables change.
set -euo pipefail
source "${TESTDATA_LIB:?}"
out=${1:?}/skychart
data="${ORVELA_SOURCE_DIR:?}/res/data"
mkdir -p "$out"
sum=$(cat "$data/csb5.bin" "$data/ksoz.bin" | md5sum | cut -d' ' -f1)
if [ ! -s "$out/done" ] || [ "$(cat "$out/done")" != "$sum" ]; then
"${PYTHON:-/usr/bin/python3}" - "$data" "$out" <<'PY'
import struct, sys
import numpy as np
from astropy.utils import iers
iers.conf.auto_download = False
from astropy.coordinates import SkyCoord
import astropy.units as u
data, out = sys.argv[1], sys.argv[2]
stars = open(data + '/csb5.bin', 'rb').read()
n = len(stars) // 15
ra = np.array(struct.unpack('<%di' % n, stars[:4 * n])) * 1e-4
dec = np.array(struct.unpack('<%di' % n, stars[4 * n:8 * n])) * 1e-4
fig = open(data + '/ksoz.bin', 'rb').read()
m = len(fig) // 8
ends = sorted(set(struct.unpack('<%dh' % (2 * m), fig[:4 * m])))

def classify(a, d):
    a, d = np.asarray(a, float), np.asarray(d, float)
    names = SkyCoord(a * u.deg, d * u.deg, frame='icrs').get_constellation(short_name=True)
    clear = np.ones(len(a), bool)
    for da, dd in ((0, 0.1), (0, -0.1), (0.1, 0), (-0.1, 0)):
        cd = np.clip(d + dd, -90, 90)
        ca = (a + da / np.maximum(np.cos(np.radians(d)), 1e-3)) % 360
        clear &= SkyCoord(ca * u.deg, cd * u.deg, frame='icrs').get_constellation(short_name=True) == names
    return names, clear

idx = np.array(ends) - 1
names, clear = classify(ra[idx], dec[idx])
with open(out + '/figure-stars.txt', 'w') as f:
    for s, nm, c in zip(ends, names, clear):
        f.write('%d %s %d\n' % (s, nm, int(c)))
ga, gd = np.meshgrid(np.arange(1.5, 360, 3.0), np.arange(-88.5, 90, 3.0))
names, clear = classify(ga.ravel(), gd.ravel())
with open(out + '/sky-points.txt', 'w') as f:
    for a, d, nm, c in zip(ga.ravel(), gd.ravel(), names, clear):
        f.write('%.1f %.1f %s %d\n' % (a, d, nm, int(c)))
PY
echo "$sum" > "$out/done"
fi

# Geocentric astrometric J2000 places of the planets from python3-ephem
# (a_ra, a_dec) at 20 dates each, Mercury to Neptune over 1950-2050 and
# Pluto over 1960-2050:
#   skychart/planets.txt  "mjd body ra dec" (radians; mjd of TT taken as UT)
if [ ! -s "$out/planets.txt" ]; then
"${PYTHON:-/usr/bin/python3}" - "$out" <<'PY'
import sys, ephem
out = sys.argv[1]
bodies = [ephem.Mercury, ephem.Venus, None, ephem.Mars, ephem.Jupiter, ephem.Saturn, ephem.Uranus,
          ephem.Neptune, ephem.Pluto]
lines = []
for b in range(1, 10):
    if b == 3:
        continue
    first, last = (1960.0, 2050.0) if b == 9 else (1950.0, 2050.0)
    for k in range(20):
        year = first + (last - first) * k / 19 + 0.37
        d = ephem.Date(ephem.Date('%d/1/1' % int(year)) + (year - int(year)) * 365.25)
        p = bodies[b - 1](d)
        mjd = float(d) + 2415020.0 - 2400000.5  # ephem counts days from 1899-12-31 12h
        lines.append('%.6f %d %.12f %.12f' % (mjd, b, float(p.a_ra), float(p.a_dec)))
open(out + '/planets.txt', 'w').write('\n'.join(lines) + '\n')
PY
fi
