"""The ephemeris data that can be made on this machine from Debian packages,
in the layouts the program reads. Used by tools/ephemeris-data.sh (the
user's data folder) and by the DE405 test-data step.

  DE405: unxp1950.405 and unxp2000.405, the big-endian binary files of the
         JPL ephemeris, from casacore-data-jpl-de405 (python3-casacore reads
         its table). The package covers 1959-12-10 to 2060; the files hold
         1949-12-14 to 2050-01-02, records before 1959-12-10 zero-filled.
  TAI-UTC: tai-utc.dat in the published USNO layout, from ERFA's table of
         leap seconds and early drifts (python3-erfa).
"""
import os
import struct
import sys

DE405_TABLE = '/usr/share/casacore/data/ephemerides/DE405'
# Coefficient pointers of the eleven bodies, nutations and librations.
IPT = [(3, 14, 4), (171, 10, 2), (231, 13, 2), (309, 11, 1), (342, 8, 1), (366, 7, 1), (387, 6, 1),
       (405, 6, 1), (423, 6, 1), (441, 13, 8), (753, 11, 2), (819, 10, 4)]
REC = 1018 * 8                     # one JPL record of 1018 doubles
MONTHS = 'JAN FEB MAR APR MAY JUN JUL AUG SEP OCT NOV DEC'.split()


class De405:
    """The casacore table: keywords, coefficient rows and their start JDs."""
    def __init__(self, path=DE405_TABLE):
        import casacore.tables as ct
        tb = ct.table(path, ack=False)
        self.kw = tb.getkeywords()
        self.X = tb.getcol('x')                      # X[i][:1016] = coefficients 3..1018 of record i
        self.JD0 = tb.getcol('MJD') + 2400000.5      # row i starts at JD0[i]
        self.names = list(self.kw)[7:]               # the 156 constants DENUM..ROTEY
        self.values = [float(self.kw[n]) for n in self.names]


def write_unxp(fn, de, jd0, jd1):
    """One binary file of 32-day records from jd0 to jd1, written whole or not at all."""
    import numpy as np
    ttl = ''.join(s.ljust(84) for s in ('JPL Planetary Ephemeris DE405/LE405', 'Start Epoch: JED= %9.1f' % jd0,
                                        'Final Epoch: JED= %9.1f' % jd1))
    h = ttl.encode() + b''.join(n.ljust(6).encode() for n in de.names).ljust(2400) + struct.pack(
        '>3di2d', jd0, jd1, 32.0, len(de.names), de.kw['AU'], de.kw['EMRAT'])
    h += b''.join(struct.pack('>3i', *p) for p in IPT) + struct.pack('>4i', 405, 899, 10, 4)
    out = [h.ljust(REC, b'\0'), struct.pack('>%dd' % len(de.values), *de.values).ljust(REC, b'\0')]
    for k in range(int(round((jd1 - jd0) / 32))):
        s = jd0 + 32 * k
        i = int(round((s - de.JD0[0]) / 32))
        out.append(struct.pack('>1018d', s, s + 32, *(de.X[i][:1016] if 0 <= i < len(de.X) else np.zeros(1016))))
    open(fn + '.tmp', 'wb').write(b''.join(out))
    os.replace(fn + '.tmp', fn)


def write_de405(folder, de=None):
    """unxp1950.405 (572 records, the last repeating the first of the other) and unxp2000.405 (571)."""
    de = de or De405()
    write_unxp(os.path.join(folder, 'unxp1950.405'), de, 2433264.5, 2451568.5)
    write_unxp(os.path.join(folder, 'unxp2000.405'), de, 2451536.5, 2469808.5)
    return de


def tai_utc_lines():
    """The rows of tai-utc.dat from 1961 on: ERFA's offsets; the drift of the
    rows before 1972 (reference MJD and rate) as ERFA's dat() applies it."""
    import erfa
    rows = [r for r in erfa.leap_seconds.get() if r['year'] >= 1961]
    lines = []
    for n, r in enumerate(rows):
        year, month, offset = int(r['year']), int(r['month']), float(r['tai_utc'])
        jd = sum(erfa.cal2jd(year, month, 1))
        mjd = jd - 2400000.5
        ref, rate = int(mjd), '0.0'
        if year < 1972:
            # Two days inside the row's interval give its rate; its
            # reference day is where the offset alone holds.
            d1 = erfa.dat(year, month, 1, 0.0)
            d2 = erfa.dat(year, month, 1, 0.5)
            per_day = (d2 - d1) / 0.5
            ref = int(round(mjd - (d1 - offset) / per_day))
            rate = ('%.7f' % per_day).rstrip('0')
        lines.append(' %4d %s %2d =JD %9.1f  TAI-UTC=%12.7f S + (MJD - %d.) X %-9s S' % (
            year, MONTHS[month - 1], 1, jd, offset, ref, rate))
    return lines


def write_tai_utc(folder):
    fn = os.path.join(folder, 'tai-utc.dat')
    with open(fn + '.tmp', 'w', newline='') as t:
        t.write(''.join(l + '\n' for l in tai_utc_lines()))
    os.replace(fn + '.tmp', fn)


if __name__ == '__main__':
    folder = sys.argv[1]
    what = sys.argv[2:] or ['de405', 'tai-utc']
    if 'de405' in what:
        write_de405(folder)
    if 'tai-utc' in what:
        write_tai_utc(folder)
