#!/usr/bin/env bash
# Catalogue-service answers and the records the downloader must write from
# them, computed independently here. Star positions (and V magnitudes where
# given) are the real stars round Sirius in astroquery's VizieR test answer
# viz.xml, read with astropy's VOTable reader; errors, proper motions and
# second magnitudes are set by a fixed rule. Writes into $1/downloader:
#   answer-<code>.txt    the service's answer for catalogue code 2 to 9:
#                        '|'-separated values (5-9) or an HTML page with an
#                        ascii table (2-4), fields in the order of the query,
#                        each table under its names, units and (fixed-width
#                        tables) the rule of dashes that places its columns
#   expected-<code>.bin  the records, struct.pack('<10d80s') each
#   range.txt            the magnitude range the expected records keep
#   stars.txt            the star list (RA, Dec degrees, V or '-')
#   columns.json         each code's table columns, [name, unit] in order
#   answer-2.gz          answer-2.txt gzip-compressed (no time stamp), as a
#                        server sends it with "Content-Encoding: gzip"
set -euo pipefail
out=${1:?}/downloader
mkdir -p "$out"
# The fixtures' form; an older one is made again.
version=3
[ "$(cat "$out/version" 2>/dev/null)" = "$version" ] && exit 0
"${PYTHON:-/usr/bin/python3}" - "$out" <<'PY'
import gzip, json, math, os, struct, sys, warnings
from astropy.io.votable import parse
out = sys.argv[1]
warnings.simplefilter("ignore")
vo = parse("/usr/lib/python3/dist-packages/astroquery/vizier/tests/data/viz.xml")
stars, seen = [], set()
for table in vo.iter_tables():
    names = [f.name for f in table.fields]
    if names[:2] != ["_RAJ2000", "_DEJ2000"]:
        continue
    for row in table.array:
        ra, dec = float(row[0]), float(row[1])
        key = (round(ra, 4), round(dec, 4))
        if key in seen:
            continue
        seen.add(key)
        v = None
        if "Vmag" in names and not hasattr(row[names.index("Vmag")], "mask") and row[names.index("Vmag")] is not None:
            try:
                v = float(row[names.index("Vmag")])
            except (TypeError, ValueError):
                v = None
            if v is not None and math.isnan(v):
                v = None
        stars.append((ra, dec, v))
stars.sort()
MAG_MIN, MAG_MAX = -1.5, 13.0
K = 3.1415926535 / 180.0          # the secant factor of the records
MARK = bytes([0xD2, 0xE0, 0xE4, 0xE9])

def extras(i):
    """Errors (mas), proper motions (mas/yr) and a second magnitude by rule."""
    return dict(era=11 + i % 7, ede=13 + i % 5, pmra=-546.01 + 7.25 * i, pmde=-1223.07 + 4.5 * i,
                epmra=1.5 + 0.25 * (i % 4), epmde=1.75 + 0.25 * (i % 3), mag2=12.25 + 0.125 * (i % 9))

def f(x, fmt="%.6f"):
    return fmt % x

def pack(vals, label):
    return struct.pack("<10d80s", *vals, label)

def keep(m1):
    return MAG_MIN <= m1 <= MAG_MAX

with open(out + "/stars.txt", "w") as s:
    for ra, dec, v in stars:
        s.write("%.7f %.7f %s\n" % (ra, dec, "-" if v is None else repr(v)))
with open(out + "/range.txt", "w") as r:
    r.write("%r %r\n" % (MAG_MIN, MAG_MAX))

# '|'-separated answers: comment, names, units, dashes, then the stars.
bar_columns = {
    "5": "RAJ2000|e_RAJ2000|DEJ2000|e_DEJ2000|f.mag|a.mag|pmRA|e_pmRA|pmDE|e_pmDE",
    "6": "RAJ2000|e_RAJ2000|DEJ2000|e_DEJ2000|f.mag|a.mag|pmRA|pmDE",
    "7": "RAgaia|e_RAgaia|DEgaia|e_DEgaia|Gmag|f.mag|pmRA|pmDE",
    "8": "_RAJ2000|_DEJ2000|RA_ICRS|e_RA_ICRS|DE_ICRS|e_DE_ICRS|e_Plx|<Gmag>|Plx|pmRA|pmDE",
    "9": "_RAJ2000|_DEJ2000|RA_ICRS|e_RA_ICRS|DE_ICRS|e_DE_ICRS|e_Plx|Gmag|e_Gmag|RV|e_RV|Teff|Plx|pmRA|pmDE",
}
UNITS = {"_r": "arcmin", "RV": "km/s", "e_RV": "km/s", "Teff": "K", "e_Plx": "mas", "Plx": "mas"}

def unit_of(name):
    """The unit the service gives a column."""
    if name in UNITS:
        return UNITS[name]
    if name.startswith("e_pm") or name.startswith("pm"):
        return "mas/yr"
    if name.startswith("e_"):
        return "mag" if name.endswith("mag") else "mas"
    return "mag" if "mag" in name else "deg"

for code, cols in bar_columns.items():
    n = cols.count("|") + 2
    lines = ["#", "#RESOURCE=yCat_%s" % code, "#Table\tI/%s/out" % code, "",
             "_r|" + cols, "|".join(unit_of(c) for c in ["_r"] + cols.split("|")), "|".join(["-" * 6] * n)]
    recs = []
    for i, (ra, dec, v) in enumerate(stars):
        e = extras(i)
        r = "%.3f" % (0.01 * i)
        ras, decs = f(ra), f(dec)
        vtxt = "" if v is None else "%.3f" % v
        m2 = "%.3f" % e["mag2"]
        if code == "5":
            fields = [r, ras, str(e["era"]), decs, str(e["ede"]), vtxt, m2, "%.2f" % e["pmra"], "%.2f" % e["epmra"],
                      "%.2f" % e["pmde"], "%.2f" % e["epmde"]]
        elif code == "6":
            fields = [r, ras, str(e["era"]), decs, str(e["ede"]), vtxt, m2, "%.2f" % e["pmra"], "%.2f" % e["pmde"]]
        elif code == "7":
            fields = [r, ras, str(e["era"]), decs, str(e["ede"]), vtxt, m2, "%.2f" % e["pmra"], "%.2f" % e["pmde"]]
        elif code == "8":
            fields = [r, ras, decs, ras, "%.3f" % (0.1 * e["era"]), decs, "%.3f" % (0.1 * e["ede"]), "0.45", vtxt,
                      "379.21", "%.2f" % e["pmra"], "%.2f" % e["pmde"]]
        else:
            fields = [r, ras, decs, ras, "%.3f" % (0.1 * e["era"]), decs, "%.3f" % (0.1 * e["ede"]), "0.45", vtxt,
                      "0.0021", "-5.5", "0.4", "9940", "379.21", "%.2f" % e["pmra"], "%.2f" % e["pmde"]]
        lines.append("|".join(fields))
        F = [float(x) if x else 0.0 for x in fields]
        gaia = code in "89"
        d = F[5] if gaia else F[3]
        sec = abs(1.0 / math.cos(d * K))
        rec = [0.0] * 10
        rec[0] = (F[3] if gaia else F[1]) * 60.0 / 15.0
        rec[1] = d * 60.0
        rec[6] = (F[4] if gaia else F[2]) * sec / 15000.0
        rec[7] = (F[6] if gaia else F[4]) / 1000.0
        rec[8] = rec[9] = 1.0
        if code == "5":
            rec[2], rec[3], rec[8], rec[9] = F[7] * sec / 15.0, F[9], F[8] * sec / 15.0, F[10]
        elif code == "8":
            rec[2], rec[3] = F[10] * sec / 15.0, F[11]
        elif code == "9":
            rec[2], rec[3] = F[14] * sec / 15.0, F[15]
        else:
            rec[2], rec[3] = F[7] * sec / 15.0, F[8]
        rec[4] = F[8] if gaia else F[6]
        rec[5] = F[8] if gaia else F[5]
        if rec[5] == 0:
            rec[5] = rec[4]
        if rec[5] == 0:
            rec[5] = 90.0
        if keep(rec[5]):
            recs.append(pack(rec, MARK + code.encode()))
    with open(out + "/answer-%s.txt" % code, "w", newline="") as a:
        a.write("\n".join(lines) + "\n")
    with open(out + "/expected-%s.bin" % code, "wb") as b:
        b.write(b"".join(recs))

def sexa(value, hours):
    """'hh mm ss.ss' or '+dd mm ss.s' as the service prints positions."""
    sign = "-" if value < 0 else "+"
    a = abs(value) / 15.0 if hours else abs(value)
    d = int(a); m = int((a - d) * 60); s = ((a - d) * 60 - m) * 60
    if hours:
        return "%02d %02d %05.2f" % (d, m, s)
    return "%s%02d %02d %04.1f" % (sign, d, m, s)

def link(text):
    return '<A HREF="/viz-bin/VizieR-5?-source=I/xxx&amp;-c=%s">' % text.replace(" ", "+")

def table(columns, rows, linked, tails):
    """A fixed-width table as the service writes it: names, units and a rule
    of dashes, every column as wide as its widest text, cells right-aligned
    and set apart by one blank. The cells of the columns linked (first, last)
    stand inside a link; tails[i] follows row i."""
    widths = [max([len(name), len(unit)] + [len(r[i]) for r in rows]) for i, (name, unit) in enumerate(columns)]
    def line(cells, row=None):
        out = []
        for i, (cell, w) in enumerate(zip(cells, widths)):
            text = cell.rjust(w)
            if row is not None and linked and i == linked[0]:
                text = link(" ".join(c.strip() for c in cells[linked[0]:linked[1] + 1])) + text
            if row is not None and linked and i == linked[1]:
                text += "</A>"
            out.append(text)
        return " ".join(out)
    head = [line([n for n, _ in columns]), line([u for _, u in columns]), " ".join("-" * w for w in widths)]
    return head + [line(r, k) + tails[k] for k, r in enumerate(rows)]

def html(code, lines, count):
    head = ("<HTML><HEAD><TITLE>VizieR</TITLE></HEAD><BODY>\n<H2>I/%s</H2>\n<EM>%d</EM> stars found\n<PRE>\n"
            % (code, count))
    return head + "\n".join(lines) + "\n</PRE>\n</BODY></HTML>\n"

POSITION = [("_r", "arcmin"), ("_RAJ2000", '"h:m:s"'), ("_DEJ2000", '"d:m:s"')]

# Tycho-2: _r, the position, then RAmdeg DEmdeg pmRA pmDE e_RAmdeg e_DEmdeg
# e_pmRA e_pmDE BTmag VTmag.
cols2 = POSITION + [("RAmdeg", "deg"), ("DEmdeg", "deg"), ("pmRA", "mas/yr"), ("pmDE", "mas/yr"),
                    ("e_RAmdeg", "mas"), ("e_DEmdeg", "mas"), ("e_pmRA", "mas/yr"), ("e_pmDE", "mas/yr"),
                    ("BTmag", "mag"), ("VTmag", "mag")]
# UCAC2 (all its columns): RA(ICRS), e_RAdeg, DE(ICRS), e_DEdeg, UCmag and
# the proper motions with their errors among columns no record takes.
cols4 = POSITION + [("2UCAC", ""), ("No", ""), ("Nc", ""), ("cf", ""), ("ePos", "mas"), ("RA(ICRS)", "deg"),
                    ("e_RAdeg", "mas"), ("DE(ICRS)", "deg"), ("e_DEdeg", "mas"), ("EpRA", "yr"), ("UCmag", "mag"),
                    ("EpDE", "yr"), ("q_pmRA", ""), ("q_pmDE", ""), ("2Mkey", ""), ("Jmag", "mag"), ("pmRA", "mas/yr"),
                    ("e_pmRA", "mas/yr"), ("pmDE", "mas/yr"), ("e_pmDE", "mas/yr")]
rows2, recs2, rows4, recs4 = [], [], [], []
for i, (ra, dec, v) in enumerate(stars):
    e = extras(i)
    vt = 8.5 + 0.0625 * i if v is None else v
    pos = [sexa(ra, True), sexa(dec, False)]
    rows2.append(["%.3f" % (0.01 * i)] + pos + ["%.8f" % ra, "%.8f" % dec, "%.2f" % e["pmra"], "%.2f" % e["pmde"],
                  "%d" % e["era"], "%d" % e["ede"], "%.2f" % e["epmra"], "%.2f" % e["epmde"], "%.3f" % (vt + 0.5),
                  "%.3f" % vt])
    T = [float(x) for x in rows2[-1][3:]]
    if T[0] > 0 and 0 < T[9] < 40 and 0 < T[8] < 40:
        sec = 1.0 / math.cos(T[1] * K)
        rec = [T[0] * 60.0 / 15.0, T[1] * 60.0, sec * T[2] / 15.0, T[3], T[8], T[9], T[4] * sec / 15000.0,
               T[5] / 1000.0, sec * T[6] / 15.0, T[7]]
        if keep(rec[5]):
            recs2.append(pack(rec, b""))
    rows4.append(["%.3f" % (0.01 * i)] + pos + ["%d" % (2000000 + i), "1", "2", "3", "4", "%.8f" % ra, "%d" % e["era"],
                  "%.8f" % dec, "%d" % e["ede"], "5", "%.3f" % vt, "6", "7", "8", "9", "10", "%.2f" % e["pmra"],
                  "%.2f" % e["epmra"], "%.2f" % e["pmde"], "%.2f" % e["epmde"]])
    U = [float(x) for x in rows4[-1][3:]]
    if U[5] > 0 and 0 < U[10] < 40:
        sec = 1.0 / math.cos(U[7] * K)
        rec = [U[5] * 60.0 / 15.0, U[7] * 60.0, sec * U[16] / 15.0, U[18], U[10], U[10], U[6] * sec / 15000.0,
               U[8] / 1000.0, sec * U[17] / 15.0, U[19]]
        if keep(rec[5]):
            recs4.append(pack(rec, b""))

# USNO-B1.0: _r (in the link), the position, e_RAdeg e_DEdeg pmRA pmDE, then
# B1 R1 B2 R2, a magnitude not measured left blank: every pattern of missing
# magnitudes in turn, each placed by its column.
patterns = [(1, 1, 1, 1), (0, 1, 1, 1), (1, 0, 1, 1), (1, 1, 0, 1), (1, 1, 1, 0), (0, 0, 1, 1), (1, 0, 0, 1),
            (0, 1, 0, 1), (1, 1, 0, 0), (0, 0, 0, 1), (0, 0, 1, 0), (0, 1, 0, 0), (1, 0, 0, 0), (0, 1, 1, 0),
            (1, 0, 1, 0), (0, 0, 0, 0)]

def pair(a, b):
    return (a + b) / 2.0 if a > 0 and b > 0 else a if a > 0 else b if b > 0 else 0.0

cols3 = POSITION + [("e_RAdeg", "mas"), ("e_DEdeg", "mas"), ("pmRA", "mas/yr"), ("pmDE", "mas/yr"), ("B1mag", "mag"),
                    ("R1mag", "mag"), ("B2mag", "mag"), ("R2mag", "mag")]
rows3, recs3 = [], []
for i, (ra, dec, v) in enumerate(stars):
    e = extras(i)
    pat = patterns[i % len(patterns)]
    base = 9.0 if v is None else max(v, 0.5)
    mags = [base + 0.5, base, base + 0.75, base + 0.25]       # B1 R1 B2 R2
    cells = ["%.2f" % m if p else "" for m, p in zip(mags, pat)]
    pos = [sexa(ra, True), sexa(dec, False)]
    rows3.append(["%.3f" % (0.01 * i)] + pos + ["%d" % e["era"], "%d" % e["ede"], "%d" % round(e["pmra"]),
                  "%d" % round(e["pmde"])] + cells)
    m = [float(c) if c else 0.0 for c in cells]
    if not any(x > 0 for x in m):
        continue
    h, mi, s_ = [float(x) for x in pos[0].split()]
    d, mm, s = [float(x) for x in pos[1].split()]
    d, mm, s = math.trunc(d), math.trunc(mm), s
    if pos[1].startswith("-"):
        d, mm, s = -abs(d), -abs(mm), -abs(s)
    dec_arcmin = d * 60 + mm + s / 60.0
    sec = 1.0 / math.cos(dec_arcmin / 60.0 * K)
    V = [float(x) for x in rows3[-1][3:7]]
    rec = [math.trunc(h) * 60.0 + math.trunc(mi) + s_ / 60.0, dec_arcmin, sec * V[2] / 15.0, V[3],
           pair(m[0], m[2]), pair(m[1], m[3]), V[0] * sec / 15000.0, V[1] / 1000.0, 1.0, 1.0]
    if keep(rec[5]):
        recs3.append(pack(rec, b""))

lines2 = table(cols2, rows2, (1, 2), [""] * len(rows2))
lines4 = table(cols4, rows4, (1, 2), [""] * len(rows4))
# The USNO-B1.0 page links _r and ends its lines with a comment.
lines3 = table(cols3, rows3, (0, 0), ["    <!-- %s -->" % ("x" * 100)] * len(rows3))
columns = {code: [[n, unit_of(n)] for n in ["_r"] + cols.split("|")] for code, cols in bar_columns.items()}
columns.update({"2": cols2, "3": cols3, "4": cols4})
with open(out + "/columns.json", "w") as j:
    json.dump(columns, j)
for code, lines, rows, recs in (("2", lines2, rows2, recs2), ("3", lines3, rows3, recs3),
                                ("4", lines4, rows4, recs4)):
    page = html(code, lines, len(rows))
    with open(out + "/answer-%s.txt" % code, "w", newline="") as a:
        a.write(page)
    if code == "2":
        with open(out + "/answer-2.gz", "wb") as g:
            g.write(gzip.compress(page.encode(), mtime=0))
    with open(out + "/expected-%s.bin" % code, "wb") as b:
        b.write(b"".join(recs))
print("downloader fixtures: %d stars" % len(stars))
PY
echo "$version" >"$out/version"
