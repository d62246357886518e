#!/usr/bin/env bash
# UCAC4 and UCAC3 in their distribution layouts, filled with real stars, and
# the extracts the readers must write, computed independently here.
#
# Positions and VT magnitudes come from the Tycho-2 star index of
# astrometry.net (query-starkd on index-tycho2-07); proper motions, errors and
# the other record bytes follow a fixed rule from the star's running number,
# so that stored error bytes of -128 and 127, proper motions of 0 and the
# UCAC4 flag 32767 occur. Zones without test stars are empty files. Writes
# into $1/ucac:
#   u4/u4b/z001..z900, u4/u4i/u4index.unf
#                          UCAC4: zone files of 78-byte records, the index
#                          in its sibling folder (start numbers, then counts)
#   u3/z001..z144, u3/UCAC3B/z145..z360, u3/UCAC3B/u3index.unf
#                          UCAC3: 84-byte records, the second disc's half
#                          in UCAC3B with the index
#   cases.txt, expect/NAME.bin
#                          one field a line ("name set ra dec rasize decsize
#                          magmin magmax stars", minutes of time and
#                          arcminutes) and its extract
set -euo pipefail
source "$TESTDATA_LIB"
out=${1:?}/ucac
step_is_current "$out" cases.txt && exit 0
mkdir -p "$out"
fits="$1/.cache/index-tycho2-07.littleendian.fits"
deb_extract astrometry-data-tycho2-07-littleendian usr/share/astrometry/index-tycho2-07.littleendian.fits "$fits"

stars="$out/.stars.txt"
starkd_stars "$fits" "$stars" <<'EOF'
wrap 0 20 2.0
taurus 75 20 1.5
south 30 -89.6 1.0
north 100 89.6 1.0
disc4 150 -10.4 0.7
disc3 200 -18 0.7
EOF

rm -rf "$out/expect.tmp" "$out/u4.tmp" "$out/u3.tmp"
"$PYTHON" - "$out" "$stars" <<'PY'
import math, os, struct, sys

out, stars_path = sys.argv[1:3]
SEC_FACTOR = 3.1415926535 / 180.0

seen = set()
stars = []
for line in open(stars_path):
    _, ra, dec, vt = line.split()
    key = (ra, dec)
    if key in seen:
        continue
    seen.add(key)
    stars.append((float(ra), float(dec), float(vt)))
stars.sort()
assert len(stars) > 1000, len(stars)

def label_bytes(k, n):
    return bytes(((k * 7 + i * 13) % 251) + 1 for i in range(n))

def i8(v):
    """A signed byte."""
    return struct.pack("<b", v)

class Fmt:
    pass

U4 = Fmt()
U4.name, U4.zones, U4.bins, U4.bin_mas, U4.zone_mas, U4.size = "u4", 900, 1440, 900000, 720000, 78
U4.zone_of_dec = lambda d: math.trunc((d / 60.0 + 90.0) * 5.0) + 1
U3 = Fmt()
U3.name, U3.zones, U3.bins, U3.bin_mas, U3.zone_mas, U3.size = "u3", 360, 240, 5400000, 1800000, 84
U3.zone_of_dec = lambda d: math.trunc((d / 60.0 + 90.0) / 0.5) + 1

def ucac4_record(k, ra, spd, mag):
    pm_ra = (k * 37) % 2001 - 1000
    pm_de = (k * 53) % 1601 - 800
    if k % 7 == 3:
        pm_ra = 0
    if k % 11 == 4:
        pm_de = 0
    if k % 13 == 6:
        pm_ra = pm_de = 32767  # the flag of a motion kept elsewhere: written as stored
    sig_ra = -128 if k % 5 == 0 else 127 if k % 5 == 1 else (k * 3) % 256 - 128
    sig_de = -128 if k % 6 == 2 else (k * 7) % 256 - 128
    sig_pmr = -128 if k % 4 == 0 else (k * 11) % 256 - 128
    sig_pmd = 127 if k % 9 == 1 else (k * 13) % 256 - 128
    rec = struct.pack("<IIHHBBB", ra, spd, mag, mag + 57, 20 + k % 30, k % 3, k % 2)
    rec += i8(sig_ra) + i8(sig_de) + bytes([k % 40, k % 30, k % 20]) + struct.pack("<hh", k % 500, -(k % 400))
    rec += struct.pack("<hh", pm_ra, pm_de) + i8(sig_pmr) + i8(sig_pmd) + label_bytes(k, 48)
    assert len(rec) == 78
    fields = ((sig_ra + 128) % 256, (sig_de + 128) % 256, pm_ra, pm_de, (sig_pmr + 128) % 256, (sig_pmd + 128) % 256)
    return rec, fields, rec[30:78]

def ucac3_record(k, ra, spd, mag):
    pm_ra = (k * 377) % 40001 - 20000
    pm_de = (k * 533) % 30001 - 15000
    if k % 8 == 3:
        pm_ra = 0
    if k % 10 == 4:
        pm_de = 0
    if k % 17 == 2:
        pm_ra, pm_de = -2000000, 1500000
    sig_ra = 65535 if k % 19 == 1 else (k * 13) % 400
    sig_de = 0 if k % 6 == 2 else (k * 17) % 300
    sig_pmr = (k * 5) % 90
    sig_pmd = 65535 if k % 23 == 5 else (k * 7) % 80
    rec = struct.pack("<IIHHHBBHHBBBBHH", ra, spd, mag, mag + 41, 20 + k % 30, k % 3, k % 2, sig_ra, sig_de,
                      k % 40, k % 30, k % 20, k % 10, k % 500, k % 400)
    rec += struct.pack("<iiHH", pm_ra, pm_de, sig_pmr, sig_pmd) + label_bytes(k, 44)
    assert len(rec) == 84
    return rec, (sig_ra, sig_de, pm_ra, pm_de, sig_pmr, sig_pmd), rec[40:84]

def build(fmt, make):
    zones = [[] for _ in range(fmt.zones + 1)]
    for k, (ra, dec, vt) in enumerate(stars, start=1):
        ra_mas = int(round(ra * 3600000.0)) % 1296000000
        spd = int(round((dec + 90.0) * 3600000.0))
        spd = min(max(spd, 0), 648000000 - 1)
        mag = int(round(vt * 1000.0))
        rec, fields, label = make(k, ra_mas, spd, mag)
        zones[spd // fmt.zone_mas + 1].append((ra_mas, k, rec, spd, mag, fields, label))
    for z in zones:
        z.sort()
    return zones

def write_tree(fmt, zones, zone_path, index_path):
    n0 = [0] * (fmt.bins * fmt.zones)
    nn = [0] * (fmt.bins * fmt.zones)
    for z in range(1, fmt.zones + 1):
        recs = zones[z]
        with open(zone_path(z), "wb") as f:
            f.write(b"".join(r[2] for r in recs))
        bins = [r[0] // fmt.bin_mas for r in recs]
        at = 0
        for b in range(fmt.bins):
            n0[b * fmt.zones + z - 1] = at
            count = 0
            while at < len(bins) and bins[at] == b:
                at += 1
                count += 1
            nn[b * fmt.zones + z - 1] = count
        assert at == len(recs)
    with open(index_path, "wb") as f:
        f.write(struct.pack("<%di" % len(n0), *n0) + struct.pack("<%di" % len(nn), *nn))

def extract(fmt, zones, ra_c, dec_c, ra_size, dec_size, m1, m2):
    """The stars in the field, pass after pass, zone after zone, in RA order."""
    c = ra_c - 1440.0 * math.trunc(ra_c / 1440.0)
    if c < 0:
        c += 1440.0
    ra1, ra2 = c - ra_size / 2.0, c + ra_size / 2.0
    dec1, dec2 = dec_c - dec_size / 2.0, dec_c + dec_size / 2.0
    if ra_size >= 1440.0:
        passes = [(0.0, 1440.0)]
    elif ra2 > 1440.0:
        passes = [(ra1, 1440.0), (0.0, ra2 - 1440.0)]
    elif ra1 < 0.0:
        passes = [(0.0, ra2), (ra1 + 1440.0, 1440.0)]
    else:
        passes = [(ra1, ra2)]
    z1 = max(fmt.zone_of_dec(dec1), 1)
    z2 = min(fmt.zone_of_dec(dec2), fmt.zones)
    recs = []
    for lo, hi in passes:
        for z in range(z1, z2 + 1):
            for ra_mas, k, rec, spd, mag_m, fields, label in zones[z]:
                ra = ra_mas / 54000000.0 * 60.0
                dec = (spd / 3600000.0 - 90.0) * 60.0
                mag = mag_m / 1000.0
                if not (lo <= ra <= hi and dec1 <= dec <= dec2 and m1 <= mag <= m2):
                    continue
                sig_ra, sig_de, pm_ra, pm_de, sig_pmr, sig_pmd = fields
                sec = 1.0 / math.cos(dec / 60.0 * SEC_FACTOR)
                e_pmr = e_pmd = 0.0
                if pm_ra != 0 and pm_de != 0:
                    e_pmr, e_pmd = sig_pmr * sec / 150.0, sig_pmd / 10.0
                recs.append(struct.pack("<10d80s", ra, dec, pm_ra * sec / 150.0, pm_de / 10.0, 0.0, mag,
                                        sig_ra * sec / 15000.0, sig_de / 1000.0, e_pmr, e_pmd, label))
    return b"".join(recs)

z4 = build(U4, ucac4_record)
z3 = build(U3, ucac3_record)
u4 = os.path.join(out, "u4.tmp")
os.makedirs(os.path.join(u4, "u4b"))
os.makedirs(os.path.join(u4, "u4i"))
write_tree(U4, z4, lambda z: os.path.join(u4, "u4b", "z%03d" % z), os.path.join(u4, "u4i", "u4index.unf"))
u3 = os.path.join(out, "u3.tmp")
os.makedirs(os.path.join(u3, "UCAC3B"))
write_tree(U3, z3, lambda z: os.path.join(u3, "z%03d" % z if z <= 144 else "UCAC3B/z%03d" % z),
           os.path.join(u3, "UCAC3B", "u3index.unf"))

# Stars lying exactly on the limits: one of the taurus patch.
on = [r for r in z4[U4.zone_of_dec(20.0 * 60)] if 1190 < (r[3] / 3600000.0 - 90.0) * 60.0 < 1210][5]
on_ra = on[0] / 54000000.0 * 60.0
on_dec = (on[3] / 3600000.0 - 90.0) * 60.0
on_mag = on[4] / 1000.0

# (name, set, RA centre min, Dec centre arcmin, RA size min, Dec size arcmin, mag min, mag max)
cases = [
    ("wrap", "u4", 1438.0, 1200.0, 10.0, 60.0, 0.0, 20.0),       # across 0 h: two passes
    ("wrapneg", "u4", -2.0, 1200.0, 10.0, 60.0, 0.0, 20.0),      # read as 1438
    ("wrap1442", "u4", 1442.0, 1200.0, 10.0, 60.0, 0.0, 20.0),   # read as 2
    ("taurus", "u4", 300.0, 1200.0, 8.0, 90.0, 0.0, 20.0),
    ("taurusmag", "u4", 300.0, 1200.0, 8.0, 90.0, 9.0, 10.5),
    ("south", "u4", 720.0, -5370.0, 1440.0, 120.0, 0.0, 20.0),   # lower edge below -90: zone 1
    ("southwide", "u4", 100.0, -5370.0, 1500.0, 120.0, 0.0, 20.0),  # wider than 24 h
    ("north", "u4", 720.0, 5370.0, 1440.0, 120.0, 0.0, 20.0),    # upper edge beyond +90: zone 900
    ("disc", "u4", 600.0, -624.0, 8.0, 60.0, 0.0, 20.0),         # zones 398 and 399
    ("onra", "u4", on_ra, on_dec, 0.0, 60.0, 0.0, 20.0),         # RA on both limits
    ("ondec", "u4", on_ra, on_dec, 4.0, 0.0, 0.0, 20.0),
    ("onmag", "u4", on_ra, on_dec, 4.0, 60.0, on_mag, on_mag),
    ("empty", "u4", 600.0, 0.0, 10.0, 60.0, 0.0, 20.0),
    ("u3wrap", "u3", 1438.0, 1200.0, 10.0, 60.0, 0.0, 20.0),
    ("u3taurus", "u3", 300.0, 1200.0, 8.0, 90.0, 0.0, 20.0),
    ("u3south", "u3", 720.0, -5370.0, 1440.0, 120.0, 0.0, 20.0),
    ("u3north", "u3", 720.0, 5370.0, 1440.0, 120.0, 0.0, 20.0),
    ("u3disc", "u3", 800.0, -1080.0, 12.0, 60.0, 0.0, 20.0),     # zones 144 and 145 (UCAC3B)
    ("u3mag", "u3", 800.0, -1080.0, 12.0, 60.0, 9.5, 11.0),
]
os.makedirs(os.path.join(out, "expect.tmp"))
with open(os.path.join(out, "cases.txt.tmp"), "w") as t:
    for name, cset, ra, dec, rs, ds, m1, m2 in cases:
        fmt, zones = (U4, z4) if cset == "u4" else (U3, z3)
        data = extract(fmt, zones, ra, dec, rs, ds, m1, m2)
        assert name == "empty" or data, name
        with open(os.path.join(out, "expect.tmp", name + ".bin"), "wb") as f:
            f.write(data)
        t.write("%s %s %r %r %r %r %r %r %d\n" % (name, cset, ra, dec, rs, ds, m1, m2, len(data) // 160))
PY
rm -rf "$out/u4" "$out/u3" "$out/expect"
mv "$out/u4.tmp" "$out/u4"
mv "$out/u3.tmp" "$out/u3"
mv "$out/expect.tmp" "$out/expect"
publish "$out/cases.txt.tmp" "$out/cases.txt"
step_mark_current "$out"
