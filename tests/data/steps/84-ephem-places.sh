#!/usr/bin/env bash
# Oracles of the ephemeris engine's places, from python3-skyfield on the SPK
# kernel de405/de405_deb.bsp at ts.tdb_jd(TT of the engine), astrometric
# places (observe(...).radec(), light time only). The engine's observer site
# is rebuilt with python3-erfa: gd2gce on the engine's ellipsoid, turned by
# gmst82 of UTC (UTC = TT - 64.184 s: no TAI-UTC table in the tests) and
# pmat76 transposed (equator of the date -> J2000), placed on skyfield's
# Earth as a Barycentric position. The Moon is observed like the planets
# (observer at t, the Moon at t - tau, no aberration).
#
# Writes ephem-places/:
#   planets.txt  "mode body jdTT ra dec" (radians); mode g: geocentric (the
#                site at the centre), mode p: the planet site (a = 6378.14
#                km, no height terms), both at 55.75 N 37.6 E, 150 m.
#   moon.txt     "site jdTT ra dec distance" (radians, km): the Moon from
#                the centre (g), from station 511 (o: the row "511   5.71250
#                0.72520 +0.68627" on the planet ellipsoid) and from a
#                southern site (s: 30 10 20 S, 70 48 30 W, 2200 m), 20 dates.
#   site.txt     "engine jdTT x y z" [km], the observer's site (a = 6378.137
#                km) in J2000, and "wgs84 jdTT x y z" from
#                skyfield's wgs84 position (nutation, UT1 = UTC).
#   minor.txt    "row jdTT ra dec delta r phase" for the rows of
#                orbits/astorb_expected.txt among its first 12 with epochs
#                from 1960 to 2049 (row: the line number), 0 to 0.25 d after the epoch,
#                geocentric, observe(sun + orbit) with GM = k^2 (radians, AU).
set -euo pipefail
source "${TESTDATA_LIB:?}"
out=$(cd "${1:?}" && pwd)/ephem-places
mkdir -p "$out"
step_is_current "$out" minor.txt && exit 0
[ -s "$(dirname "$out")/de405/de405_deb.bsp" ] || bash "$(dirname "$0")/80-de405.sh" "$(dirname "$out")"
[ -s "$(dirname "$out")/orbits/astorb_expected.txt" ] || bash "$(dirname "$0")/81-orbits.sh" "$(dirname "$out")"
"${PYTHON:-/usr/bin/python3}" - "$out" <<'PY'
import math, os, sys
import numpy as np, erfa
from skyfield.api import load
from skyfield.positionlib import Barycentric
from skyfield.keplerlib import _KeplerOrbit
from skyfield.toposlib import wgs84
from skyfield.constants import AU_KM, DAY_S
from skyfield.data.spice import inertial_frames

out = sys.argv[1]
base = os.path.dirname(out)
ts = load.timescale(builtin=True)
eph = load(os.path.join(base, 'de405', 'de405_deb.bsp'))
earth = eph[399]
LAT, LON, H = 55.75, 37.6, 150.0
F = 1 / 298.257222101

def turned(v, jd_tt):
    # An Earth-fixed vector [km] turned by gmst82 of UTC, then to J2000.
    jd_utc = jd_tt - 64.184 / 86400
    th = erfa.gmst82(jd_utc, 0.0)
    r = np.array([[math.cos(th), -math.sin(th), 0], [math.sin(th), math.cos(th), 0], [0, 0, 1]])
    return erfa.pmat76(jd_tt, 0.0).T @ (r @ v)

def site_j2000(jd_tt, a):
    # The geodetic site on the engine's ellipsoid (erfa), turned to J2000.
    return turned(np.array(erfa.gd2gce(a * 1000, F, math.radians(LON), math.radians(LAT), H)) / 1000.0, jd_tt)

def observer(t, site_km):
    obs = Barycentric(earth.at(t).position.au + site_km / AU_KM, earth.at(t).velocity.au_per_d, t=t, center=0)
    obs._ephemeris = eph
    return obs

rng = np.random.default_rng(8105)
jds = sorted(float(2436934.5 + x) for x in rng.uniform(0, 32850, 40))
targets = {0: eph[1], 1: eph[2], 3: eph[4], 4: eph[5], 5: eph[6], 6: eph[7], 7: eph[8], 8: eph[9], 9: eph[301],
           10: eph[10]}
with open(os.path.join(out, 'planets.txt.tmp'), 'w') as f:
    for jd in jds:
        t = ts.tdb_jd(jd)
        e = earth.at(t)
        site = site_j2000(jd, 6378.14)
        for mode in ('g', 'p'):
            off = np.zeros(3) if mode == 'g' else site
            obs = Barycentric(e.position.au + off / AU_KM, e.velocity.au_per_d, t=t, center=0)
            obs._ephemeris = eph
            for body, tgt in targets.items():
                ra, dec, _ = obs.observe(tgt).radec()
                f.write('%s %d %r %r %r\n' % (mode, body, jd, float(ra.radians), float(dec.radians)))
os.replace(os.path.join(out, 'planets.txt.tmp'), os.path.join(out, 'planets.txt'))

A_PLANET = 6378.14
L511 = math.radians(5.71250)
site511 = A_PLANET * np.array([0.72520 * math.cos(L511), 0.72520 * math.sin(L511), 0.68627])
south = np.array(erfa.gd2gce(A_PLANET * 1000, F, -math.radians(70 + 48 / 60 + 30 / 3600),
                             -math.radians(30 + 10 / 60 + 20 / 3600), 2200.0)) / 1000.0
with open(os.path.join(out, 'moon.txt.tmp'), 'w') as f:
    for jd in sorted(float(2436934.5 + x) for x in rng.uniform(0, 32850, 20)):
        t = ts.tdb_jd(jd)
        for name, fixed in (('g', np.zeros(3)), ('o', site511), ('s', south)):
            ra, dec, dist = observer(t, turned(fixed, jd)).observe(eph[301]).radec()
            f.write('%s %r %r %r %r\n' % (name, jd, float(ra.radians), float(dec.radians), float(dist.km)))
os.replace(os.path.join(out, 'moon.txt.tmp'), os.path.join(out, 'moon.txt'))

with open(os.path.join(out, 'site.txt.tmp'), 'w') as f:
    for jd in jds[:20] + [2459128.5 + 64.184 / 86400]:
        s = site_j2000(jd, 6378.137)
        f.write('engine %r %r %r %r\n' % (jd, *map(float, s)))
        t = ts.tdb_jd(jd)
        w = wgs84.latlon(LAT, LON, H).at(t).position.km
        f.write('wgs84 %r %r %r %r\n' % (jd, *map(float, w)))
os.replace(os.path.join(out, 'site.txt.tmp'), os.path.join(out, 'site.txt'))

K = 0.01720209895
GM = K * K * AU_KM ** 3 / DAY_S ** 2
rows = [l.split('|') for l in open(os.path.join(base, 'orbits', 'astorb_expected.txt'), encoding='latin-1')]
with open(os.path.join(out, 'minor.txt.tmp'), 'w') as f:
    for n, r in enumerate(rows, 1):
        ep = float(r[2]); y, m, d = int(ep // 10000), int(ep // 100 % 100), int(ep % 100)
        if not 1960 <= y <= 2049 or n > 12:
            continue
        jd0 = float(ts.tdb(y, m, d).tdb)
        M, w, node, inc, e, a = map(float, r[3:9])
        orbit = _KeplerOrbit._from_mean_anomaly(a * (1 - e * e), e, inc, node, w, M, ts.tdb_jd(jd0), GM, 10,
                                                'row')
        orbit._rotation = inertial_frames['ECLIPJ2000'].T   # as mpcorb_orbit sets it
        body = eph[10] + orbit
        for dt in (0.0, 0.0625, 0.25):
            t = ts.tdb_jd(jd0 + dt)
            ea = earth.at(t)
            ast = ea.observe(body)
            ra, dec, dist = ast.radec()
            # Sun-object distance and the phase angle, from the retarded place.
            tr = ts.tdb_jd(jd0 + dt - float(ast.light_time))
            p = body.at(tr).position.au
            s = eph[10].at(tr).position.au
            o = ea.position.au
            rv = p - s
            dv = p - o
            ph = math.acos(float(np.dot(rv, dv) / np.linalg.norm(rv) / np.linalg.norm(dv)))
            f.write('%d %r %r %r %r %r %r\n' % (n, jd0 + dt, float(ra.radians), float(dec.radians), float(dist.au),
                                                 float(np.linalg.norm(rv)), ph))
os.replace(os.path.join(out, 'minor.txt.tmp'), os.path.join(out, 'minor.txt'))
PY
step_mark_current "$out"
