#!/usr/bin/python3
"""Writes astro/PlanetTheoryTables.inc, the coefficient tables of the Sun and
planet positions (astro/SunPlanets.cpp). Kept beside the sources, not run by
the build; run it again only to change the tables:

    /usr/bin/python3 tools/planet-tables.py > astro/PlanetTheoryTables.inc

Mercury to Neptune and the Earth: the planetary theory VSOP87, version B
(P. Bretagnon and G. Francou, Astron. Astrophys. 202, 309, 1988):
heliocentric longitude L, latitude B and radius R in the ecliptic and equinox
of J2000, each a sum over k = 0..5 of tau^k sum A cos(B + C tau), tau in Julian
millennia from J2000. The term tables are read from Debian's kstars-data
(usr/share/kstars/<body>.{L,B,R}{0..5}.vsop, one term "A B C" a line). Terms
are dropped, smallest A max|tau|^k first, while the error against the full
series sampled over 1800-2200 stays under 0.35" in L and in B and 2e-6
relative in R (below the 0.5" and 2.5e-6 the positions are held to).

Pluto, which VSOP87 lacks: Chebyshev segments of 1461 days, degree 10, fitted
to Pluto minus the Sun from the JPL planetary ephemeris DE405 (Debian's
casacore-data-jpl-de405, read with python3-casacore) in the J2000 ecliptic
(the ICRF turned by the obliquity 84381.448"), over 1959-12-10 to 2060; the
tool checks the fit to 0.05".

Needs: kstars-data, casacore-data-jpl-de405, python3-casacore, python3-numpy.
"""
import math
import sys

import numpy as np

KSTARS = '/usr/share/kstars'
BODIES = ['mercury', 'venus', 'earth', 'mars', 'jupiter', 'saturn', 'uranus', 'neptune']
ARCS = 648000.0 / math.pi
LIMIT_ANGLE = 0.35 / ARCS
LIMIT_RADIUS = 2e-6
TAU = np.linspace(-0.2, 0.2, 1601)  # 1800 to 2200, every quarter year


def read_series(body, coord):
    """Terms of one coordinate: a list over k of [(A, B, C, text)]."""
    series = []
    for k in range(6):
        terms = []
        try:
            with open('%s/%s.%s%d.vsop' % (KSTARS, body, coord, k)) as f:
                for line in f:
                    parts = line.split()
                    if len(parts) == 3:
                        terms.append((float(parts[0]), float(parts[1]), float(parts[2]), parts))
        except FileNotFoundError:
            pass
        series.append(terms)
    return series


def contributions(series):
    """One row per term: its value A cos(B + C tau) tau^k over the sample epochs."""
    rows, weights = [], []
    for k, terms in enumerate(series):
        for (a, b, c, _) in terms:
            rows.append(a * np.cos(b + c * TAU) * TAU**k)
            weights.append(abs(a) * 0.2**k)
    return np.array(rows), np.array(weights)


def truncate(series, limit, relative):
    """Keep flags per term: the most smallest terms whose sum stays within limit."""
    rows, weights = contributions(series)
    full = rows.sum(axis=0)
    scale = full if relative else 1.0
    order = np.argsort(weights, kind='stable')
    dropped = np.max(np.abs(np.cumsum(rows[order], axis=0)) / np.abs(scale), axis=1)
    # The longest run of smallest terms that all stay within the limit.
    count = 0
    while count < len(dropped) and dropped[count] <= limit:
        count += 1
    keep = np.ones(len(weights), dtype=bool)
    keep[order[:count]] = False
    flags, at = [], 0
    for terms in series:
        flags.append(list(keep[at:at + len(terms)]))
        at += len(terms)
    return flags


def vsop_tables(out):
    names = []
    for body in BODIES:
        series = {c: read_series(body, c) for c in 'LBR'}
        kept = {
            'L': truncate(series['L'], LIMIT_ANGLE, False),
            'B': truncate(series['B'], LIMIT_ANGLE, False),
            'R': truncate(series['R'], LIMIT_RADIUS, True),
        }
        for c in 'LBR':
            for k in range(6):
                terms = [t for t, keep in zip(series[c][k], kept[c][k]) if keep]
                name = 'k%s%s%d' % (body.capitalize(), c, k)
                if terms:
                    out.write('inline constexpr VsopTerm %s[] = {\n' % name)
                    for (_, _, _, text) in terms:
                        out.write('    {%s, %s, %s},\n' % tuple(text))
                    out.write('};\n')
                    names.append((body, c, k, name, len(terms)))
                else:
                    names.append((body, c, k, None, 0))
            sys.stderr.write('%s %s: %d of %d terms\n' % (
                body, c, sum(sum(x) for x in kept[c]), sum(len(t) for t in series[c])))
    out.write('\n// [body: Mercury, Venus, Earth, Mars, Jupiter, Saturn, Uranus, Neptune]'
              '[coordinate: L, B, R][power of tau]\n')
    out.write('inline constexpr VsopSeries kVsopSeries[8][3][6] = {\n')
    for body in BODIES:
        out.write('    {\n')
        for c in 'LBR':
            row = [n for n in names if n[0] == body and n[1] == c]
            cells = ['{%s, %d}' % (n[3], n[4]) if n[3] else '{nullptr, 0}' for n in row]
            out.write('        {%s},\n' % ', '.join(cells))
        out.write('    },\n')
    out.write('};\n')


def chebyshev_value(coefficients, x):
    return np.polynomial.chebyshev.chebval(x, coefficients)


def pluto_tables(out):
    import casacore.tables as ct
    table = ct.table('/usr/share/casacore/data/ephemerides/DE405', ack=False)
    keywords = table.getkeywords()
    au = float(keywords['AU'])
    X = table.getcol('x')
    start = table.getcol('MJD') + 2400000.5

    def body(jd, offset, n, sub):
        i = int((jd - start[0]) // 32)
        i = min(max(i, 0), len(X) - 1)
        length = 32.0 / sub
        k = min(int((jd - start[i]) // length), sub - 1)
        x = 2 * (jd - start[i] - k * length) / length - 1
        base = offset - 3 + k * 3 * n
        return np.array([chebyshev_value(X[i][base + j * n: base + (j + 1) * n], x) for j in range(3)])

    eps = 84381.448 / ARCS
    turn = np.array([[1, 0, 0], [0, math.cos(eps), math.sin(eps)], [0, -math.sin(eps), math.cos(eps)]])

    def pluto(jd):
        return turn @ ((body(jd, 423, 6, 1) - body(jd, 753, 11, 2)) / au)

    first, days, degree = start[0], 1461.0, 10
    count = int((start[-1] + 32 - first) // days)
    nodes = np.cos(np.pi * (np.arange(64) + 0.5) / 64)
    segments = []
    worst = 0.0
    for s in range(count):
        t0 = first + s * days
        values = np.array([pluto(t0 + (x + 1) * days / 2) for x in nodes])
        coefficients = [np.polynomial.chebyshev.chebfit(nodes, values[:, j], degree) for j in range(3)]
        for x in np.linspace(-1, 1, 401):
            fitted = np.array([chebyshev_value(c, x) for c in coefficients])
            true = pluto(t0 + (x + 1) * days / 2)
            cosine = np.dot(fitted, true) / np.linalg.norm(fitted) / np.linalg.norm(true)
            worst = max(worst, math.acos(min(1.0, cosine)) * ARCS)
        segments.append(coefficients)
    sys.stderr.write('pluto: %d segments, worst fit %.4f"\n' % (count, worst))
    if worst > 0.05:
        raise SystemExit('Pluto fit above 0.05"')
    out.write('\n// Pluto minus the Sun from DE405 in the J2000 ecliptic [AU]: Chebyshev\n'
              '// segments of kPlutoSegmentDays from kPlutoFirstJd, x, y, z each of degree 10.\n')
    out.write('inline constexpr double kPlutoFirstJd = %r;\n' % float(first))
    out.write('inline constexpr double kPlutoSegmentDays = %r;\n' % days)
    out.write('inline constexpr int kPlutoSegments = %d;\n' % count)
    out.write('inline constexpr double kPlutoChebyshev[%d][3][%d] = {\n' % (count, degree + 1))
    for coefficients in segments:
        out.write('    {\n')
        for c in coefficients:
            out.write('        {%s},\n' % ', '.join(repr(float(v)) for v in c))
        out.write('    },\n')
    out.write('};\n')


def main():
    out = sys.stdout
    out.write('// Coefficient tables of the Sun and planet positions, written by\n'
              '// tools/planet-tables.py: VSOP87 version B (Bretagnon and Francou 1988),\n'
              '// truncated, and Pluto from DE405. Do not edit by hand.\n')
    out.write('#pragma once\n\n')
    out.write('// One term A cos(B + C tau).\n'
              'struct VsopTerm {\n    double a, b, c;\n};\n'
              'struct VsopSeries {\n    const VsopTerm* terms;\n    int count;\n};\n\n')
    vsop_tables(out)
    pluto_tables(out)


if __name__ == '__main__':
    main()
