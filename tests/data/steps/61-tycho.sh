#!/usr/bin/env bash
# Hipparcos and Tycho-2 in their distribution layouts, filled with real stars,
# and the extracts the readers must write, computed independently here.
#
# Tycho-2 stars (RA, Dec J2000 and VT) come from the Tycho-2 star index of
# astrometry.net (query-starkd on index-tycho2-07); proper motions, errors and
# BT are added by a fixed rule. Hipparcos lines take the bright stars of
# sefstars.txt with their own proper motions. Writes into $1/tycho:
#   cat/catalog.dat, cat/index.dat   catalog.dat (208-byte lines) and the
#                                    distribution index of the fixture's regions
#   split/tyc2.dat.00..04, split/index.dat
#                                    a split set (207-byte lines) whose second
#                                    region starts at line 126,990 of file 03 and
#                                    goes on in file 04; files 00 to 03 are
#                                    sparse before that
#   hip/hip_main.dat                 452-byte lines
#   tabtyco2.fdb, tabtyco2-tyc1.fdb, tabtyco2-split.fdb, tabhip.fdb
#                                    the index files: from index.dat, from the
#                                    TYC1 blocks of catalog.dat, from the split
#                                    set's index.dat, from hip_main.dat
#   cases.txt, expect/NAME.bin       one field a line ("name set ra dec rasize
#                                    decsize magmin magmax", minutes of time and
#                                    arcminutes) and its extract
set -euo pipefail
source "$TESTDATA_LIB"
out=${1:?}/tycho
step_is_current "$out" cases.txt && exit 0
mkdir -p "$out"
fits="$1/.cache/index-tycho2-07.littleendian.fits"
deb_extract astrometry-data-tycho2-07-littleendian usr/share/astrometry/index-tycho2-07.littleendian.fits "$fits"
sef=/usr/share/libswe/ephe/sefstars.txt
[ -s "$sef" ] || { echo "61-tycho: $sef missing (package swe-basic-data)" >&2; exit 1; }

# Stars of a few patches: "ra dec vt" lines, one query per patch.
stars="$out/.stars.txt"
starkd_stars "$fits" "$stars" <<'EOF'
taurus 75 20 5.1
band 75 25.1 5.1
zero 0 -2.5 3.7
centaurus 203 -60 3.1
crux 210.25 -59.75 0.8
ursa 153 82 2.5
lynx 123 41.5 3.1
EOF

rm -rf "$out/expect.tmp"
"$PYTHON" - "$out" "$stars" "$sef" "$(dirname "$0")/.." <<'PY'
import math, os, re, struct, sys

out, stars_path, sef_path = sys.argv[1:4]
sys.path.insert(0, sys.argv[4])
from tycho2_layout import (fdb_from_index_dat, fdb_tycho, first_lines_of, index_dat, put, tycho_line,
                           write_atomic)
SEC_FACTOR = 3.1415926535 / 180.0

def secant(dec_arcmin):
    return 1.0 / math.cos(dec_arcmin / 60.0 * SEC_FACTOR)

ATOF = re.compile(r"[ \t\n\v\f\r]*([+-]?(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eE][+-]?[0-9]+)?)")

def num(text):
    """The run-time's atof: the leading number, 0 when there is none."""
    m = ATOF.match(text)
    return float(m.group(1)) if m else 0.0

# ---------------------------------------------------------------- Tycho-2
patches = {}
for line in open(stars_path):
    p, ra, dec, vt = line.split()
    patches.setdefault(p, []).append((float(ra), float(dec), float(vt)))

def inside(box, ra, dec):
    return box[0] <= ra < box[1] and box[2] <= dec < box[3]

# The fixture's regions: (TYC1, patch, RA min, RA max, Dec min, Dec max) in
# degrees, ascending TYC1 as the catalogue is sorted.
regions = [
    (1301, "taurus", 72.0, 75.0, 16.0, 20.0),
    (1302, "taurus", 75.0, 78.0, 16.0, 20.0),
    (1303, "taurus", 72.0, 75.0, 20.0, 24.0),
    (1304, "taurus", 75.0, 78.0, 20.0, 24.0),
    (1305, "band", 70.0, 80.0, 25.0, 25.2),     # a band crossing the field "cross"
    (4400, "ursa", 150.0, 156.0, 80.0, 84.0),
    (4600, "zero", 356.5, 360.0, -5.0, 0.0),    # reaches 24 h
    (4601, "zero", 0.0, 3.5, -5.0, 0.0),
    (8990, "centaurus", 200.0, 206.0, -62.0, -58.0),
    (8991, "crux", 210.0, 210.5, -60.0, -59.5),  # lies inside the field "regioninside"
]

def catalogue_lines(region_list, first_k=0):
    """(tyc1, line) in catalogue order."""
    lines = []
    k = first_k
    for tyc1, patch, r0, r1, d0, d1 in region_list:
        box = (r0, r1, d0, d1)
        seen = set()
        members = []
        for ra, dec, vt in patches[patch]:
            if inside(box, ra, dec) and (ra, dec) not in seen:
                seen.add((ra, dec))
                members.append((ra, dec, vt))
        assert members, (tyc1, patch)
        for j, (ra, dec, vt) in enumerate(members):
            k += 1
            # Every 17th star of a region has no mean position.
            lines.append((tyc1, tycho_line(tyc1, j + 1, ra, dec, vt, k, mean=(k % 17 != 3))))
    return lines

def mean_position(line):
    t = line.split(b"\0")[0].decode("latin-1")
    if len(t) > 31 and t[18] == "." and t[31] == ".":
        return num(t[15:27]) * 60.0 / 15.0, num(t[28:40]) * 60.0
    return None

def fdb_from_tyc1(lines):
    """TYC1 blocks with the box of their stars' mean positions."""
    tyc = []
    for line in lines:
        t = line[0:4].decode("latin-1")
        tyc.append(int(t) if t.strip().isdigit() else None)
    firsts = first_lines_of(tyc)
    lo_ra, hi_ra, lo_de, hi_de = [32767] * 9538, [-32768] * 9538, [32767] * 9538, [-32768] * 9538
    boxes = {}
    region = 0
    for n, line in enumerate(lines, start=1):
        while region + 1 < 9537 and firsts[region + 1] <= n:
            region += 1
        pos = mean_position(line)
        if pos:
            b = boxes.setdefault(region, [pos[0], pos[0], pos[1], pos[1]])
            b[0], b[1] = min(b[0], pos[0]), max(b[1], pos[0])
            b[2], b[3] = min(b[2], pos[1]), max(b[3], pos[1])
    for r, b in boxes.items():
        lo_ra[r], hi_ra[r] = math.floor(b[0]), math.ceil(b[1])
        lo_de[r], hi_de[r] = math.floor(b[2]), math.ceil(b[3])
    return fdb_tycho(firsts, lo_ra, hi_ra, lo_de, hi_de)

def tycho_record(line, ra, dec, vt):
    t = line.decode("latin-1")
    sec = secant(dec)
    return struct.pack("<10d80s", ra, dec, num(t[41:48]) * sec / 15.0, num(t[49:56]), num(t[110:116]), vt,
                       num(t[57:60]) * sec / 15000.0, num(t[61:64]) / 1000.0, num(t[65:69]) * sec / 15.0,
                       num(t[70:74]), b"")

def tycho_extract(lines, ra1, ra2, dec1, dec2, mag1, mag2):
    """Every star with a mean position in the window, in catalogue order: the
    regions the reader selects hold every star of the field."""
    recs = []
    for line in lines:
        pos = mean_position(line)
        if not pos:
            continue
        ra, dec = pos
        vt = num(line.decode("latin-1")[123:129])
        if ra1 <= ra <= ra2 and dec1 <= dec <= dec2 and mag1 <= vt <= mag2:
            recs.append(tycho_record(line, ra, dec, vt))
    return b"".join(recs)

cat_dir, split_dir = os.path.join(out, "cat"), os.path.join(out, "split")
os.makedirs(cat_dir, exist_ok=True)
os.makedirs(split_dir, exist_ok=True)

cat = catalogue_lines(regions)
cat_lines = [l for _, l in cat]
cat_firsts = first_lines_of([t for t, _ in cat])
cat_index = index_dat(regions, cat_firsts, len(cat_lines))
write_atomic(os.path.join(cat_dir, "catalog.dat"), b"".join(l + b"\r\n" for l in cat_lines))
write_atomic(os.path.join(cat_dir, "index.dat"), cat_index)
write_atomic(os.path.join(out, "tabtyco2.fdb"), fdb_from_index_dat(cat_index))
write_atomic(os.path.join(out, "tabtyco2-tyc1.fdb"), fdb_from_tyc1(cat_lines))

# The split set: region 0 holds the first 507,990 lines (files 00 to 02 and
# the head of 03, sparse beyond each file's first line); region 1 starts at
# line 126,990 of file 03 and goes on in file 04; region 2 follows in 04.
SPLIT = 127000
hole = 3 * SPLIT + 126990
split_regions = [
    (2, "lynx", 120.0, 123.0, 40.0, 43.0),
    (3, "lynx", 123.0, 126.0, 40.0, 43.0),
]
tail = catalogue_lines(split_regions, first_k=1000)
assert len([1 for t, _ in tail if t == 2]) > 12, "too few stars for the continuation"
blank = tycho_line(1, 1, 0.0, 0.0, 0.0, 0, mean=False) + b"\n"
tail_bytes = [l + b"\n" for _, l in tail]
in03 = SPLIT - 126990
for number in range(5):
    path = os.path.join(split_dir, "tyc2.dat.%02d" % number)
    with open(path + ".tmp", "wb") as f:
        if number < 4:
            f.write(blank)
            f.truncate(SPLIT * 207 if number < 3 else 126990 * 207)
            if number == 3:
                f.seek(126990 * 207)
                f.write(b"".join(tail_bytes[:in03]))
        else:
            f.write(b"".join(tail_bytes[in03:]))
    os.replace(path + ".tmp", path)
split_firsts = [1, hole + 1]
split_firsts.append(hole + 1 + sum(1 for t, _ in tail if t == 2))
total = hole + len(tail)
split_firsts += [total + 1] * (9538 - len(split_firsts))
split_rows = [(1, "", 0.0, 0.01, -89.99, -89.98)] + split_regions
by_tyc1 = {r[0]: r for r in split_rows}
rows = []
for i in range(9538):
    r0 = r1 = d0 = d1 = 0.0
    if i < 9537 and (i + 1) in by_tyc1:
        _, _, r0, r1, d0, d1 = by_tyc1[i + 1]
    rows.append("%7d|%6d|%6.2f|%6.2f|%6.2f|%6.2f\n" % (split_firsts[i], 1, r0, r1, d0, d1))
split_index = "".join(rows).encode("ascii")
write_atomic(os.path.join(split_dir, "index.dat"), split_index)
write_atomic(os.path.join(out, "tabtyco2-split.fdb"), fdb_from_index_dat(split_index))
split_lines = [l for _, l in tail]

# ---------------------------------------------------------------- Hipparcos
sef = []
seen = set()
for row in open(sef_path, encoding="latin-1"):
    if row.startswith("#"):
        continue
    f = [x.strip() for x in row.split(",")]
    if len(f) < 14 or f[2] != "ICRS":
        continue
    try:
        h, m, s = int(f[3]), int(f[4]), float(f[5])
        sign = -1 if f[6].startswith("-") else 1
        d, dm, ds = abs(int(f[6])), int(f[7]), float(f[8])
        pmra, pmde, vmag = float(f[9]), float(f[10]), float(f[13])
    except ValueError:
        continue
    if vmag > 20 or f[1] in seen:
        continue
    seen.add(f[1])
    ra = (h + m / 60.0 + s / 3600.0) * 15.0
    dec = sign * (d + dm / 60.0 + ds / 3600.0)
    sef.append((ra, dec, pmra, pmde, vmag))
sef.sort()
assert len(sef) > 500, len(sef)

def hip_line(hip, ra, dec, pmra, pmde, vt, k, ra_text=None, dec_text=None, vt_blank=False):
    b = bytearray(b" " * 450)
    for col in (1, 14, 16, 28, 40, 46, 48, 50, 63, 76, 78, 86, 95, 104, 111, 118, 125, 132, 139,
                216, 223, 229, 236, 242):
        b[col] = ord("|")
    put(b, 0, "H")
    put(b, 8, "%6d" % hip)
    put(b, 41, "%5.2f" % vt)
    put(b, 51, ra_text if ra_text is not None else "%12.8f" % ra)
    put(b, 64, dec_text if dec_text is not None else "%+12.8f" % dec)
    put(b, 87, "%8.2f" % pmra)
    put(b, 96, "%8.2f" % pmde)
    put(b, 105, "%6.2f" % (0.4 + (k % 50) / 20.0))
    put(b, 112, "%6.2f" % (0.3 + (k * 7 % 50) / 20.0))
    put(b, 126, "%6.2f" % (0.5 + (k * 3 % 50) / 25.0))
    put(b, 133, "%6.2f" % (0.6 + (k * 11 % 50) / 25.0))
    put(b, 217, "%6.3f" % (vt + 0.1 + (k % 9) / 10.0))
    if not vt_blank:
        put(b, 230, "%6.3f" % vt)
    return bytes(b)

hip = []
# A star without astrometry first (RAhms 00 00): blank RAdeg and DEdeg.
hip.append(hip_line(1, 0.0, 0.0, 0.0, 0.0, 9.5, 0, ra_text=" " * 12, dec_text=" " * 12))
for k, (ra, dec, pmra, pmde, vmag) in enumerate(sef, start=1):
    ra_text = vt_blank = None
    if k == 200:
        ra_text = "+%011.7f" % ra     # '+' in RAdeg: not a position
    hip.append(hip_line(k + 1, ra, dec, pmra, pmde, vmag, k, ra_text=ra_text, vt_blank=(k == 300)))
os.makedirs(os.path.join(out, "hip"), exist_ok=True)
write_atomic(os.path.join(out, "hip", "hip_main.dat"), b"".join(l + b"\r\n" for l in hip))
plus_ra, plus_dec = sef[199][0], sef[199][1]
blank_vt_ra, blank_vt_dec = sef[299][0], sef[299][1]

def hip_text(line):
    return line.split(b"\0")[0].decode("latin-1")

def hip_valid(t):
    ra_t, de_t = t[51:63].ljust(12), t[64:76].ljust(12)
    return (all(c in " 0123456789.-" for c in ra_t) and all(c in " 0123456789.-+" for c in de_t)
            and any(c.isdigit() for c in ra_t) and any(c.isdigit() for c in de_t))

# Entry b: the first line with a position whose RA is b minutes or more.
tabhip = [len(hip)] * 1440
b = 0
for n, line in enumerate(hip):
    t = hip_text(line)
    if not hip_valid(t):
        continue
    ra = num(t[51:63]) * 60.0 / 15.0
    while b < 1440 and ra >= b:
        tabhip[b] = n
        b += 1
write_atomic(os.path.join(out, "tabhip.fdb"), struct.pack("<1440i", *tabhip))

def hip_extract(ra1, ra2, dec1, dec2, mag1, mag2):
    """The scan: from the line of minute trunc(ra1) to the first line east of
    the field."""
    recs = []
    start = tabhip[min(max(int(ra1), 0), 1439)] if not math.isnan(ra1) else tabhip[0]
    current = 0.0
    for line in hip[start:]:
        if current > ra2:
            break
        t = hip_text(line)
        ra = num(t[51:63]) * 60.0 / 15.0
        current = ra
        if not hip_valid(t):
            continue
        dec = num(t[64:76]) * 60.0
        vt = num(t[230:236])
        if not (ra1 <= ra <= ra2 and dec1 <= dec <= dec2 and mag1 <= vt <= mag2):
            continue
        sec = secant(dec)
        recs.append(struct.pack("<10d80s", ra, dec, num(t[87:95]) * sec / 15.0, num(t[96:104]),
                                num(t[217:223]), vt, num(t[105:111]) * sec / 15000.0, num(t[112:118]) / 1000.0,
                                num(t[126:132]) * sec / 15.0, num(t[133:139]), b""))
    return b"".join(recs)

# ---------------------------------------------------------------- cases
# (name, set, RA centre min, Dec centre arcmin, RA size min, Dec size arcmin, mag min, mag max)
cases = [
    ("taurus", "cat", 300.0, 1200.0, 16.0, 300.0, 0.0, 20.0),       # four regions meet in the field
    ("taurusmag", "cat", 300.0, 1200.0, 16.0, 300.0, 9.0, 10.5),
    ("fieldinside", "cat", 812.0, -3600.0, 4.0, 60.0, 0.0, 20.0),   # inside region 8990
    ("regioninside", "cat", 841.0, -3585.0, 8.0, 120.0, 0.0, 20.0), # region 8991 inside the field
    ("cross", "cat", 300.0, 1506.0, 4.0, 60.0, 0.0, 20.0),          # band 1305 crosses the field
    ("reach24h", "cat", 1432.0, -150.0, 20.0, 300.0, 0.0, 20.0),    # ra2 beyond 1440
    ("zero", "cat", 5.0, -150.0, 10.0, 300.0, 0.0, 20.0),
    ("north", "cat", 612.0, 4920.0, 24.0, 240.0, 0.0, 20.0),
    ("empty", "cat", 600.0, 0.0, 10.0, 60.0, 0.0, 20.0),
    ("wholesky", "cat", 720.0, 0.0, 1440.0, 10800.0, -1.0, 30.0),
    ("split", "split", 492.0, 2490.0, 24.0, 180.0, 0.0, 20.0),     # the file-03-to-04 region and the next
    ("splitwest", "split", 486.0, 2490.0, 12.0, 180.0, 0.0, 20.0),
    ("hipfield", "hip", 276.0, 990.0, 40.0, 1200.0, 0.0, 20.0),
    ("hipmag", "hip", 600.0, 0.0, 240.0, 3000.0, 2.0, 4.0),
    ("hip24h", "hip", 1430.0, 0.0, 30.0, 10800.0, -5.0, 30.0),     # ra2 of 1445: to the end of the file
    ("hipzero", "hip", 2.0, 0.0, 8.0, 600.0, 0.0, 20.0),            # the blank position is not 0, 0
    ("hipplus", "hip", plus_ra * 4.0, plus_dec * 60.0, 2.0, 60.0, -5.0, 30.0),
    ("hipblankvt", "hip", blank_vt_ra * 4.0, blank_vt_dec * 60.0, 2.0, 60.0, -5.0, 30.0),
    ("hipwhole", "hip", 720.0, 0.0, 1440.0, 10800.0, -5.0, 30.0),
]
os.makedirs(os.path.join(out, "expect.tmp"), exist_ok=True)
with open(os.path.join(out, "cases.txt.tmp"), "w") as t:
    for name, cset, ra, dec, rs, ds, m1, m2 in cases:
        ra1, ra2, dec1, dec2 = ra - rs / 2.0, ra + rs / 2.0, dec - ds / 2.0, dec + ds / 2.0
        if cset == "cat":
            data = tycho_extract(cat_lines, ra1, ra2, dec1, dec2, m1, m2)
        elif cset == "split":
            data = tycho_extract(split_lines, ra1, ra2, dec1, dec2, m1, m2)
        else:
            data = hip_extract(ra1, ra2, dec1, dec2, m1, m2)
        with open(os.path.join(out, "expect.tmp", name + ".bin"), "wb") as f:
            f.write(data)
        t.write("%s %s %r %r %r %r %r %r %d\n" % (name, cset, ra, dec, rs, ds, m1, m2, len(data) // 160))
PY
rm -rf "$out/expect"
mv "$out/expect.tmp" "$out/expect"
publish "$out/cases.txt.tmp" "$out/cases.txt"
step_mark_current "$out"
