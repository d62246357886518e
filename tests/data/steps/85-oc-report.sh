#!/usr/bin/env bash
# The O-C report's oracle on real observations: the 1401 lines of (12893)
# 1998 QS55 in python3-astroquery's MPC test answer (mpc_obs.dat, field
# original_record; 35 stations, 1983-2019) as MpcReport.txt, and what the
# report must make of them against a fixed computed place (RA 21 h, Dec -15
# deg), computed here with python3-pandas: the stable sort by station,
# object field and date text, the nights (a chain of one object and station,
# each within 0.25 d of the one before), the objects, their means and errors.
# Writes oc/: MpcReport.txt, expected.txt with lines
#   obs station day ocRa ocDec        (in the report's order)
#   night n meanRa meanDec errRa errDec sRa sDec
#   object n meanRa meanDec errRa errDec sRa sDec
set -euo pipefail
source "${TESTDATA_LIB:?}"
out=$(cd "${1:?}" && pwd)/oc
mkdir -p "$out"
step_is_current "$out" expected.txt && exit 0
"${PYTHON:-/usr/bin/python3}" - "$out" <<'PY'
import json, math, os, sys
import numpy as np, pandas as pd
out = sys.argv[1]
rows = json.load(open('/usr/lib/python3/dist-packages/astroquery/mpc/tests/data/mpc_obs.dat'))
lines = [r['original_record'] for r in rows]
with open(os.path.join(out, 'MpcReport.txt.tmp'), 'w', newline='') as f:
    f.write(''.join(l + '\r\n' for l in lines))
os.replace(os.path.join(out, 'MpcReport.txt.tmp'), os.path.join(out, 'MpcReport.txt'))

RA0, DEC0 = 21.0, -15.0
recs = []
for l in lines:
    if len(l) < 80 or l[25] != '.' or l[40] != '.' or l[53] != '.':
        continue
    num, des = l[0:5], l[5:12]
    obj = (num if l[0] != ' ' else '') + (des if l[5] != ' ' else '')
    field = (' ' + obj + ' ' if l[0] != ' ' else obj).ljust(8)
    y, m, d = float(l[15:19]), float(l[20:22]), float(l[23:31])
    ra = float(l[32:34]) + float(l[35:37]) / 60 + float(l[38:44]) / 3600
    dec = abs(float(l[44:47])) + abs(float(l[48:50])) / 60 + abs(float(l[51:56])) / 3600
    if l[44] == '-':
        dec = -dec
    dra = (ra - RA0 + 12) % 24 - 12
    oc_ra = dra * 15 * 3600 * math.cos(math.radians(dec))
    oc_dec = (dec - DEC0) * 3600
    key = l[77:80] + field + '%4.0f%2.0f%9.6f' % (y, m, d)
    wd = int(d)
    t = pd.Timestamp(int(y), int(m), wd).to_julian_date() - 2400000.5 + (d - wd)
    recs.append(dict(key=key[:26], station=l[77:80], field=field, day=d, t=t, ra=oc_ra, dec=oc_dec))
df = pd.DataFrame(recs).sort_values('key', kind='stable').reset_index(drop=True)
df['group'] = df['field'] + df['station']
newgroup = df['group'] != df['group'].shift()
df['object'] = newgroup.cumsum()
df['night'] = (newgroup | (df['t'].diff().abs() > 0.25)).cumsum()

def stats(g):
    n = len(g)
    res = [n]
    for c in ('ra', 'dec'):
        res.append(g[c].mean())
    for c in ('ra', 'dec'):
        s = g[c].std(ddof=1) if n >= 3 else 0.0
        res.append(s / math.sqrt(n) if n >= 3 else 0.0)
    for c in ('ra', 'dec'):
        res.append(g[c].std(ddof=1) if n >= 3 else 0.0)
    return res

with open(os.path.join(out, 'expected.txt.tmp'), 'w') as f:
    for k, r in df.iterrows():
        f.write('obs %s %r %r %r\n' % (r.station, r.day, r.ra, r.dec))
        last_night = k + 1 == len(df) or df.night[k + 1] != r.night
        last_object = k + 1 == len(df) or df.object[k + 1] != r.object
        if last_night:
            f.write('night ' + ' '.join(repr(float(v)) for v in stats(df[df.night == r.night])) + '\n')
        if last_object:
            g = df[df.object == r.object]
            if abs(g.t.iloc[-1] - g.t.iloc[0]) > 0.25:
                f.write('object ' + ' '.join(repr(float(v)) for v in stats(g)) + '\n')
os.replace(os.path.join(out, 'expected.txt.tmp'), os.path.join(out, 'expected.txt'))
PY
step_mark_current "$out"
