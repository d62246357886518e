#!/usr/bin/python3
"""Writes tests/astro/SunPlanetsDe405.inc, the oracle table of the Sun and
planet positions test: for the Sun (body 0, geocentric) and bodies 1 to 9
(heliocentric), 50 epochs each over 1960-2060, the position from the JPL
planetary ephemeris DE405 in the mean ecliptic and equinox of date [AU].
Kept beside the sources, not run by the build:

    /usr/bin/python3 tools/planet-oracle.py de405_deb.bsp > tests/astro/SunPlanetsDe405.inc

de405_deb.bsp is the SPK kernel that the DE405 test-data step writes from
Debian's casacore-data-jpl-de405. Positions come from python3-jplephem (body
b = barycentre b relative to 0, Sun 10, Earth = 3 + 399 relative to 3),
turned into the ecliptic of date with python3-erfa's ecm06 (IAU 2006).
"""
import sys

import erfa
import numpy as np
from jplephem.spk import SPK

AU = 149597870.691
kernel = SPK.open(sys.argv[1])


def barycentric(body, jd):
    if body == 3:
        return kernel[0, 3].compute(jd) + kernel[3, 399].compute(jd)
    return kernel[0, body].compute(jd)


out = sys.stdout
out.write('// Written by tools/planet-oracle.py from DE405: {body, JD (TT), x, y, z [AU]}\n'
          '// in the mean ecliptic and equinox of date; body 0 the geocentric Sun,\n'
          '// 1 to 9 heliocentric.\n')
out.write('struct De405Row {\n    int body;\n    double jd, x, y, z;\n};\n')
out.write('inline constexpr De405Row kDe405Rows[] = {\n')
rng = np.random.RandomState(1960)
for body in range(10):
    # Exact doubles: whole days plus a multiple of 1/64 day.
    days = np.sort(rng.randint(2436934, 2473459, 50)) + rng.randint(0, 64, 50) / 64.0 + 0.5
    for jd in days:
        sun = barycentric(10, jd)
        if body == 0:
            v = sun - barycentric(3, jd)
        else:
            v = barycentric(body, jd) - sun
        rot = erfa.ecm06(2400000.5, jd - 2400000.5)
        e = rot @ (v / AU)
        out.write('    {%d, %r, %r, %r, %r},\n' % (body, float(jd), float(e[0]), float(e[1]), float(e[2])))
out.write('};\n')
