#!/usr/bin/env bash
# Oracles of the frame-archive browser (astropy), for a site at latitude
# 48.5 deg, east longitude 30 deg (2 h):
#   archive/sun.txt    the Sun table: apparent RA and Dec of date (true
#                      equator and equinox) at 12:00 UT of each day used;
#   archive/cases.txt  per line: DATE value, label, the altitude [deg] of the
#                      table's RA and Dec for that day at that instant and
#                      site (astropy AltAz, no refraction), the true Sun's
#                      altitude; labels "m5" and "m10" mark the evening
#                      instants of 2004-07-31 when the former is -5 and -10.
# Redone when this script changes.
set -euo pipefail
source "${TESTDATA_LIB:?}"
out=${1:?}/archive
mkdir -p "$out"
sum=$(md5sum "${BASH_SOURCE[0]}" | cut -d' ' -f1)
if [ -s "$out/done" ] && [ "$(cat "$out/done")" = "$sum" ]; then
  exit 0
fi
"${PYTHON:-/usr/bin/python3}" - "$out" <<'PY'
import sys
import warnings
import numpy as np
from astropy.utils import iers
iers.conf.auto_download = False
from astropy import units as u
from astropy.time import Time
from astropy.coordinates import EarthLocation, AltAz, TETE, get_sun, SkyCoord

warnings.simplefilter('ignore')
out = sys.argv[1]
site = EarthLocation(lat=48.5 * u.deg, lon=30.0 * u.deg, height=0 * u.m)
days = [(2004, 7, 29), (2004, 7, 30), (2004, 7, 31), (2004, 8, 1), (2004, 12, 15)]
table = {}
with open(f'{out}/sun.txt', 'wb') as f:
    for y, m, d in days:
        t = Time(f'{y:04d}-{m:02d}-{d:02d}T12:00:00', scale='utc')
        s = get_sun(t).transform_to(TETE(obstime=t))
        ra, dec = s.ra.hour, s.dec.deg
        table[(m, d)] = (ra, dec)
        rh = int(ra); rm = int((ra - rh) * 60); rs = (ra - rh - rm / 60) * 3600
        a = abs(dec); dd = int(a); dm = int((a - dd) * 60); ds = (a - dd - dm / 60) * 3600
        sign = '-' if dec < 0 else '+'
        f.write(f'{y} {m} {d} 12 0 {rh} {rm} {rs:.4f} {sign}{dd} {dm} {ds:.3f}\r\n'.encode())


def altitudes(value):
    t = Time(value, scale='utc')
    ra, dec = table[(t.datetime.month, t.datetime.day)]
    frame = AltAz(obstime=t, location=site, pressure=0)
    tab = SkyCoord(ra * u.hourangle, dec * u.deg, frame=TETE(obstime=t)).transform_to(frame).alt.deg
    true = get_sun(t).transform_to(frame).alt.deg
    return tab, true


def instant(seconds):
    return (Time('2004-07-31T00:00:00', scale='utc') + seconds * u.s).isot[:19]


def crossing(target):
    # Evening of 2004-07-31 at the site: the table altitude falls through
    # target between 16 h and 21 h UT.
    lo, hi = 16 * 3600, 21 * 3600
    for _ in range(40):
        mid = (lo + hi) / 2
        if altitudes(instant(mid))[0] > target:
            lo = mid
        else:
            hi = mid
    return instant(round(lo))


rows = [(v, 'any') for v in ['2004-07-31T06:00:00', '2004-07-31T12:00:00', '2004-07-31T18:30:00',
                             '2004-07-31T21:15:30', '2004-07-29T03:10:00', '2004-08-01T15:45:10',
                             '2004-12-15T09:00:00', '2004-12-15T13:00:00', '2004-12-15T20:00:00']]
rows += [(crossing(-5.0), 'm5'), (crossing(-10.0), 'm10')]
with open(f'{out}/cases.txt', 'w') as f:
    for value, label in rows:
        tab, true = altitudes(value)
        f.write(f'{value} {label} {tab!r} {true!r}\n')
PY
echo "$sum" > "$out/done"
