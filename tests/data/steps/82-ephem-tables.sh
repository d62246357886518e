#!/usr/bin/env bash
# The engine's small tables in their published layouts.
#
# tai-utc.dat: the rows of 1961 to 1971 by hand (offset and rate as
# published), the rows from 1972 on from tzdata's leap-seconds.list as it
# stands when the fixture is made (JD = 2415020.5 + NTP seconds / 86400).
#
# Comets: the real lines of C/1995 O1 (epoch 20200224) and C/2015 A2 (e =
# 1.000000, no epoch) from python3-skyfield's tests, a 0001P line and lines
# with the type letters 'X' and blank; once with LF, once with CR LF ends.
# The expected fields come from skyfield's load_comets_dataframe_slow; the
# perihelion MJD from ERFA's calendar (python3-erfa).
#
# Writes tables/: tai-utc.dat, comet_lf.dat, comet_crlf.dat and
# comet_expected.txt, whose lines are
#   code|designation|name|epoch|perihelionMJD|w|node|i|e|q|H|slope
# (epoch 0 where the line has none), numbers as repr().
set -euo pipefail
source "${TESTDATA_LIB:?}"
out=$(cd "${1:?}" && pwd)/tables
mkdir -p "$out"
step_is_current "$out" comet_expected.txt && exit 0
"${PYTHON:-/usr/bin/python3}" - "$out" <<'PY'
import ast, io, os, re, sys
import erfa
import skyfield.tests.test_keplerlib as kt
from skyfield.data import mpc

out = sys.argv[1]
MONTHS = 'JAN FEB MAR APR MAY JUN JUL AUG SEP OCT NOV DEC'.split()

def tai_utc_line(year, month, jd, offset, ref, rate):
    return ' %4d %s %2d =JD %9.1f  TAI-UTC=%12.7f S + (MJD - %d.) X %-9s S' % (
        year, MONTHS[month - 1], 1, jd, offset, ref, rate)

early = [(1961, 1, 1.4228180, 37300, '0.001296'), (1961, 8, 1.3728180, 37300, '0.001296'),
         (1962, 1, 1.8458580, 37665, '0.0011232'), (1963, 11, 1.9458580, 37665, '0.0011232'),
         (1964, 1, 3.2401300, 38761, '0.001296'), (1964, 4, 3.3401300, 38761, '0.001296'),
         (1964, 9, 3.4401300, 38761, '0.001296'), (1965, 1, 3.5401300, 38761, '0.001296'),
         (1965, 3, 3.6401300, 38761, '0.001296'), (1965, 7, 3.7401300, 38761, '0.001296'),
         (1965, 9, 3.8401300, 38761, '0.001296'), (1966, 1, 4.3131700, 39126, '0.002592'),
         (1968, 2, 4.2131700, 39126, '0.002592')]
lines = []
for year, month, offset, ref, rate in early:
    jd = sum(erfa.cal2jd(year, month, 1))
    lines.append(tai_utc_line(year, month, jd, offset, ref, rate))
for raw in open('/usr/share/zoneinfo/leap-seconds.list'):
    if raw.startswith('#') or not raw.strip():
        continue
    ntp, dat = raw.split()[:2]
    jd = 2415020.5 + int(ntp) / 86400.0
    year, month, day, _ = erfa.jd2cal(jd, 0.0)
    assert day == 1
    lines.append(tai_utc_line(year, month, jd, float(dat), int(jd - 2400000.5), '0.0'))
for l in lines:
    assert float(l[16:26]) > 2437000 and float(l[37:48]) > 1, l
with open(os.path.join(out, 'tai-utc.dat.tmp'), 'w', newline='') as t:
    t.write(''.join(l + '\n' for l in lines))
os.replace(os.path.join(out, 'tai-utc.dat.tmp'), os.path.join(out, 'tai-utc.dat'))

# Comet lines.
src = open(kt.__file__, encoding='utf-8').read()
def literal(start):
    m = re.search(r"(?:text|data) = \((b'" + re.escape(start) + r".*?)\)\n", src, re.S)
    return b''.join(ast.literal_eval(p) for p in re.findall(r"b'[^']*'", m.group(1))).decode().rstrip('\n')
hale_bopp = literal('    CJ95O010')
panstarrs = literal('    CK15A020')
def put(line, start, end, text):
    line = line.ljust(end)
    assert len(text) == end - start, (text, start, end)
    return line[:start] + text + line[end:]
halley = hale_bopp
for (s, e, text) in ((0, 12, '0001P       '), (14, 29, '1986 02  9.4589'), (30, 39, ' 0.587104'),
                     (41, 49, '0.967277'), (51, 59, '111.8657'), (61, 69, ' 58.8601'), (71, 79, '162.2422'),
                     (81, 89, '19860205'), (91, 95, ' 5.5'), (96, 100, ' 8.0')):
    halley = put(halley, s, e, text)
halley = halley[:102] + '1P/Halley'.ljust(56) + halley[158:]
typex = put(hale_bopp, 4, 12, 'XK99A010')
typex = typex[:102] + 'X/1999 A1 (Test)'.ljust(56) + typex[158:]
blank = put(panstarrs, 4, 12, ' K20B020')
blank = blank[:102] + '2020 B2 (Blank type)'.ljust(56) + blank[158:]
comets = [hale_bopp, panstarrs, halley, typex, blank]
for name, end in (('comet_lf.dat', '\n'), ('comet_crlf.dat', '\r\n')):
    with open(os.path.join(out, name + '.tmp'), 'w', newline='') as t:
        t.write(''.join(c + end for c in comets))
    os.replace(os.path.join(out, name + '.tmp'), os.path.join(out, name))

df = mpc.load_comets_dataframe_slow(io.BytesIO(''.join(c + '\n' for c in comets).encode()))
with open(os.path.join(out, 'comet_expected.txt.tmp'), 'w') as t:
    for line, row in zip(comets, df.itertuples()):
        code = line[0:4] + (line[4] if line[4] in 'CPD' else 'P')
        packed = '' if row.designation_packed != row.designation_packed else str(row.designation_packed)
        if row.perturbed_epoch_year == row.perturbed_epoch_year:
            epoch = int(row.perturbed_epoch_year) * 10000 + int(row.perturbed_epoch_month) * 100 + int(row.perturbed_epoch_day)
        else:
            epoch = 0
        day = float(row.perihelion_day)
        mjd = erfa.cal2jd(int(row.perihelion_year), int(row.perihelion_month), int(day))[1] + (day - int(day))
        values = [float(epoch), mjd, row.argument_of_perihelion_degrees, row.longitude_of_ascending_node_degrees,
                  row.inclination_degrees, row.eccentricity, row.perihelion_distance_au, row.magnitude_g,
                  row.magnitude_k]
        t.write('|'.join([code, packed.rjust(7), line[102:121]] + [repr(float(v)) for v in values]) + '\n')
os.replace(os.path.join(out, 'comet_expected.txt.tmp'), os.path.join(out, 'comet_expected.txt'))
PY
step_mark_current "$out"
