#!/usr/bin/env bash
# USNO-A and UCAC2 in their CD layouts, filled with real stars, the compact
# UCAC2 form built from them and the extracts the readers must write, all
# computed independently here.
#
# Positions and VT magnitudes come from the Tycho-2 star index of
# astrometry.net (query-starkd on index-tycho2-07); the other fields follow a
# fixed rule from the star's running number. The USNO-A photometry words
# include 130151146, its negative and digit groups of 250 to 252. Writes
# into $1/usno-ucac2:
#   usno/zone0000..zone1725 .cat, .acc
#                          the 24 USNO-A zones (12-byte big-endian records,
#                          96 accelerator lines of 30 bytes)
#   ucac2/1cd/u2/z001..z106, ucac2/2cd/u2/z107..z182, ucac2/3cd/u2/z183..z288
#                          the UCAC2 discs (44-byte records) as the compaction
#                          finds them under the DataFolder
#   compact/ucac2.dat, ucac2sd.bin, ucac2us.bin, us/108..288
#                          the compact form of zones 108 to 288
#   cases.txt, expect/NAME.bin
#                          one field a line ("name set ra dec rasize decsize
#                          magmin magmax stars"; set usno, dist for the UCAC2
#                          discs alone, compact with the compact form) and
#                          its extract
set -euo pipefail
source "$TESTDATA_LIB"
out=${1:?}/usno-ucac2
step_is_current "$out" cases.txt && exit 0
mkdir -p "$out"
fits="$1/.cache/index-tycho2-07.littleendian.fits"
deb_extract astrometry-data-tycho2-07-littleendian usr/share/astrometry/index-tycho2-07.littleendian.fits "$fits"

stars="$out/.stars.txt"
starkd_stars "$fits" "$stars" <<'EOF'
equator 45 0 2.0
usnonorth 120 40 1.5
south 50 -37.75 3.0
zero 0.9 10 1.0
north 200 53.5 1.2
EOF

rm -rf "$out/tmp"
"$PYTHON" - "$out" "$stars" <<'PY'
import math, os, struct, sys

out, stars_path = sys.argv[1:3]
tmp = os.path.join(out, "tmp")
SEC_FACTOR = 3.1415926535 / 180.0

patches = {}
seen = set()
for line in open(stars_path):
    p, ra, dec, vt = line.split()
    if (ra, dec) in seen:
        continue
    seen.add((ra, dec))
    patches.setdefault(p, []).append((float(ra), float(dec), float(vt)))

def secant(dec_arcmin):
    return 1.0 / math.cos(dec_arcmin / 60.0 * SEC_FACTOR)

def write(rel, data):
    path = os.path.join(tmp, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)

# ---------------------------------------------------------------- USNO-A
SPECIAL_WORDS = [130151146, -130151146, 17251252, 250249, -999250]
usno = [[] for _ in range(24)]
k = 0
for p in ("equator", "usnonorth"):
    for ra, dec, vt in patches[p]:
        k += 1
        ra_u = int(round(ra * 360000.0)) % 129600000
        spd = int(round((dec + 90.0) * 360000.0))
        blue = int(round(vt * 10.0))
        red = max(blue - 5 + k % 11, 0)
        word = (k % 1000) * 1000000 + blue * 1000 + red
        if k % 2:
            word = -word
        if p == "equator" and k <= len(SPECIAL_WORDS):
            word = SPECIAL_WORDS[k - 1]
        usno[min(spd // 2700000, 23)].append((ra_u, spd, word))
for i in range(24):
    usno[i].sort()
    recs = usno[i]
    write("usno/zone%04d.cat" % (i * 75), b"".join(struct.pack(">IIi", *r) for r in recs))
    acc = []
    at = 0
    for q in range(96):
        while at < len(recs) and recs[at][0] < q * 1350000:  # a quarter hour in 0.01"
            at += 1
        start = at
        end = start
        while end < len(recs) and recs[end][0] < (q + 1) * 1350000:
            end += 1
        line = "%7.2f %9d%12d" % (q / 4.0, start + 1, end - start)
        acc.append(line.encode("ascii") + b"\n")
        assert len(acc[-1]) == 30
    write("usno/zone%04d.acc" % (i * 75), b"".join(acc))

def usno_mags(word):
    w = abs(word)
    blue = ((w // 1000) % 1000) / 10.0
    red = (w % 1000) / 10.0
    return (0.0 if blue > 25 else blue), (0.0 if red > 25 else red)

def usno_extract(ra_c, dec_c, ra_size, dec_size, m1, m2):
    ra1, ra2 = ra_c - ra_size / 2.0, ra_c + ra_size / 2.0
    dec1, dec2 = dec_c - dec_size / 2.0, dec_c + dec_size / 2.0
    d1, d2 = dec1 / 60.0, dec2 / 60.0
    recs = []
    for i in range(24):
        lo, hi = i * 7.5 - 90, (i + 1) * 7.5 - 90
        if not (lo < d1 < hi or lo < d2 < hi or d1 < lo < d2 or d1 < hi < d2):
            continue
        for ra_u, spd, word in usno[i]:
            ra = ra_u / 90000.0
            dec = spd / 6000.0 - 5400.0
            blue, red = usno_mags(word)
            if ra1 <= ra <= ra2 and dec1 <= dec <= dec2 and m1 <= blue <= m2:
                recs.append(struct.pack("<10d80s", ra, dec, 0.0, 0.0, red, blue, 1.0, 1.0, 1.0, 1.0, b""))
    return b"".join(recs)

# ---------------------------------------------------------------- UCAC2
def disc_of(z):
    return 1 if z <= 106 else 2 if z <= 182 else 3 if z <= 288 else 4

ERR_BYTES = [0x81, 0x80, 0x7F, 0x00, 0xFF]
ucac2 = [[] for _ in range(289)]
k = 0
for p in ("south", "zero", "north"):
    for ra, dec, vt in patches[p]:
        k += 1
        ra_mas = int(round(ra * 3600000.0)) % 1296000000
        dec_mas = int(round(dec * 3600000.0))
        z = (dec_mas + 324000000) // 1800000 + 1
        if z > 288:
            continue
        mag = int(round(vt * 100.0))
        errs = [ERR_BYTES[(k + j) % 5] if (k + j) % 3 == 0 else (k * (7 + j)) % 256 for j in range(4)]
        pm_ra = 0 if k % 9 == 4 else (k * 377) % 40001 - 20000
        pm_de = 0 if k % 7 == 2 else (k * 533) % 30001 - 15000
        rec = struct.pack("<iiHBB", ra_mas, dec_mas, mag, errs[0], errs[1])
        rec += bytes([(k + j) % 200 + 1 for j in range(8)])
        rec += struct.pack("<iiBB", pm_ra, pm_de, errs[2], errs[3])
        rec += bytes([(k * 5 + j * 11) % 251 + 1 for j in range(14)])
        assert len(rec) == 44
        ucac2[z].append((ra_mas, k, rec))
for z in range(1, 289):
    ucac2[z].sort()
    write("ucac2/%dcd/u2/z%03d" % (disc_of(z), z), b"".join(r[2] for r in ucac2[z]))
assert len(ucac2[100]) and len(ucac2[108]) and len(ucac2[110]), "the south patch misses a zone of 100 to 110"

# The compact form.
dat, sd, us = [], [], []
count = 0
for z in range(108, 289):
    sd.append(struct.pack("<ii", z, count))
    recs = [r[2] for r in ucac2[z]]
    entries = []
    kb = 1
    for r, rec in enumerate(recs):
        dat.append(rec[0:12] + rec[20:30])
        count += 1
        ra_deg = struct.unpack("<i", rec[0:4])[0] / 60000.0 / 60.0
        while kb * 0.5 < ra_deg:
            entries.append(r)
            kb += 1
    last = max(len(recs) - 1, 0)  # an empty zone points at its start, not before it
    while kb < 720:
        entries.append(last)
        kb += 1
    assert len(entries) == 719
    block = struct.pack("<719i", *entries)
    us.append(block)
    write("compact/us/%03d" % z, block)
write("compact/ucac2.dat", b"".join(dat))
write("compact/ucac2sd.bin", b"".join(sd))
write("compact/ucac2us.bin", b"".join(us))

def ucac2_extract(compact, ra_c, dec_c, ra_size, dec_size, m1, m2):
    ra1, ra2 = ra_c - ra_size / 2.0, ra_c + ra_size / 2.0
    dec1, dec2 = dec_c - dec_size / 2.0, dec_c + dec_size / 2.0
    z1 = math.trunc((dec1 / 60.0 + 90.0) / 0.5) + 1
    z2 = math.trunc((dec2 / 60.0 + 90.0) / 0.5) + 1
    recs = []
    for z in range(z1, z2 + 1):
        if compact and z > 288:
            break
        assert z <= 288
        for ra_mas, k, rec in ucac2[z]:
            ra_i, dec_i, mag_i, e1, e2 = struct.unpack("<iiHBB", rec[0:12])
            pm_ra, pm_de, e3, e4 = struct.unpack("<iiBB", rec[20:30])
            ra = ra_i / 60000.0 / 15.0
            dec = dec_i / 60000.0
            mag = mag_i / 100.0
            if not (ra1 <= ra <= ra2 and dec1 <= dec <= dec2 and m1 <= mag <= m2):
                continue
            e1, e2, e3, e4 = [(e + 127) % 256 for e in (e1, e2, e3, e4)]
            sec = secant(dec)
            label = b"" if compact and z >= 108 else rec[30:44]
            recs.append(struct.pack("<10d80s", ra, dec, pm_ra / 10.0 / 15.0, pm_de / 10.0, 0.0, mag,
                                    e1 * sec / 15000.0, e2 / 1000.0, e3 * sec / 150.0, e4 / 10.0, label))
    return b"".join(recs)

# (name, set, RA centre min, Dec centre arcmin, RA size min, Dec size arcmin, mag min, mag max)
cases = [
    ("usnoequator", "usno", 180.0, 0.0, 16.0, 120.0, 0.0, 30.0),   # zones 11 and 12
    ("usnomag", "usno", 180.0, 0.0, 16.0, 120.0, 9.0, 10.5),
    ("usnonorth", "usno", 480.0, 2400.0, 12.0, 120.0, 0.0, 30.0),  # zone 17
    ("usnoempty", "usno", 700.0, 0.0, 10.0, 60.0, 0.0, 30.0),
    ("u2south", "dist", 200.0, -2265.0, 16.0, 330.0, 0.0, 20.0),  # zones 100 to 110
    ("u2southc", "compact", 200.0, -2265.0, 16.0, 330.0, 0.0, 20.0),
    ("u2southmag", "compact", 200.0, -2265.0, 16.0, 330.0, 9.0, 10.0),
    ("u2ra02", "dist", 2.8, 600.0, 4.0, 120.0, 0.0, 20.0),         # from RA 0.2 degree
    ("u2ra02c", "compact", 2.8, 600.0, 4.0, 120.0, 0.0, 20.0),
    ("u2ra12c", "compact", 6.8, 600.0, 4.0, 120.0, 0.0, 20.0),     # from RA 1.2 degrees: entry 1
    ("u2north", "dist", 800.0, 3180.0, 20.0, 60.0, 0.0, 20.0),     # zones 286 and 287
    ("u2north56c", "compact", 800.0, 3180.0, 20.0, 360.0, 0.0, 20.0),  # +50 to +56: ends at zone 288
]
os.makedirs(os.path.join(tmp, "expect"))
with open(os.path.join(tmp, "cases.txt"), "w") as t:
    for name, cset, ra, dec, rs, ds, m1, m2 in cases:
        if cset == "usno":
            data = usno_extract(ra, dec, rs, ds, m1, m2)
        else:
            data = ucac2_extract(cset == "compact", ra, dec, rs, ds, m1, m2)
        assert name.endswith("empty") or data, name
        with open(os.path.join(tmp, "expect", name + ".bin"), "wb") as f:
            f.write(data)
        t.write("%s %s %r %r %r %r %r %r %d\n" % (name, cset, ra, dec, rs, ds, m1, m2, len(data) // 160))
PY
for d in usno ucac2 compact expect; do
  rm -rf "${out:?}/$d"
  mv "$out/tmp/$d" "$out/$d"
done
publish "$out/tmp/cases.txt" "$out/cases.txt"
rmdir "$out/tmp"
step_mark_current "$out"
