"""Tycho-2 in its distribution layout, as the test-data steps write it:
catalogue lines of 206 characters, the 9538 lines of index.dat and the
program's index file tabtyco2.fdb made from them."""
import math
import os
import struct
from fractions import Fraction


def put(buf, first, text):
    buf[first:first + len(text)] = text.encode("ascii")


def write_atomic(path, data):
    with open(path + ".tmp", "wb") as f:
        f.write(data)
    os.replace(path + ".tmp", path)


def tycho_line(tyc1, tyc2, ra, dec, vt, k, mean=True, pm=None, gaps=True):
    """206 characters in the published layout; errors and BT by a fixed rule
    from the running number k, and so the proper motions unless pm gives
    them (mas/yr). With gaps, now and then a star has no BT or no VT."""
    b = bytearray(b" " * 206)
    for col in (4, 10, 12, 14, 27, 40, 48, 56, 60, 64, 69, 74, 82, 90, 93, 97, 101, 105,
                109, 116, 122, 129, 135, 139, 141, 148, 151, 164, 177, 182, 187, 193, 199, 201):
        b[col] = ord("|")
    put(b, 0, "%04d" % tyc1)
    put(b, 5, "%5d" % tyc2)
    put(b, 11, "1")
    pm_ra = ((k * 37) % 801 - 400) / 10.0
    pm_de = ((k * 53) % 601 - 300) / 10.0
    if pm is not None:
        pm_ra, pm_de = pm
    if mean:
        put(b, 15, "%12.8f" % ra)
        put(b, 28, "%12.8f" % dec)
        put(b, 41, "%7.1f" % pm_ra)
        put(b, 49, "%7.1f" % pm_de)
        put(b, 57, "%3d" % (5 + k % 90))
        put(b, 61, "%3d" % (4 + (k * 7) % 80))
        put(b, 65, "%4.1f" % (0.5 + (k % 40) / 10.0))
        put(b, 70, "%4.1f" % (0.6 + ((k * 3) % 40) / 10.0))
    else:
        put(b, 13, "X")
    if not gaps or k % 29 != 5:  # now and then a star without BT
        put(b, 110, "%6.3f" % (vt + 0.2 + (k % 13) / 10.0))
    if not gaps or k % 31 != 7 or not mean:  # now and then one without VT: reads as 0
        put(b, 123, "%6.3f" % vt)
    put(b, 152, "%12.8f" % ra)
    put(b, 165, "%12.8f" % dec)
    return bytes(b)


def index_dat(region_list, first_lines, total):
    """The distribution's index: 9538 lines, degrees with two decimals;
    region_list holds (TYC1, name, RA min, RA max, Dec min, Dec max)."""
    rows = []
    by_tyc1 = {r[0]: r for r in region_list}
    for i in range(9538):
        first = first_lines[i] if i < 9537 else total + 1
        if i < 9537 and (i + 1) in by_tyc1:
            _, _, r0, r1, d0, d1 = by_tyc1[i + 1]
        else:
            r0 = r1 = d0 = d1 = 0.0
        rows.append("%7d|%6d|%6.2f|%6.2f|%6.2f|%6.2f\r\n" % (first, 1, r0, r1, d0, d1))
    return "".join(rows).encode("ascii")


def first_lines_of(tyc1_of_line):
    """First line (1-based) of each region i: the first line with TYC1 >= i+1;
    line 1 for region 0."""
    firsts = [0] * 9538
    firsts[0] = 1
    nxt = 1
    for n, t in enumerate(tyc1_of_line, start=1):
        while nxt < 9537 and t is not None and t >= nxt + 1:
            firsts[nxt] = n
            nxt += 1
    while nxt < 9538:
        firsts[nxt] = len(tyc1_of_line) + 1
        nxt += 1
    return firsts


def fdb_tycho(firsts, ramin, ramax, demin, demax):
    return (struct.pack("<9538i", *firsts) + struct.pack("<9538h", *ramin) + struct.pack("<9538h", *ramax)
            + struct.pack("<9538h", *demin) + struct.pack("<9538h", *demax))


def fdb_from_index_dat(text):
    firsts, bounds = [], [[], [], [], []]
    for row in text.decode("ascii").splitlines()[:9538]:
        f = row.split("|")
        firsts.append(int(f[0]))
        vals = [Fraction(x.strip()) for x in f[2:6]]
        bounds[0].append(math.floor(vals[0] * 4))
        bounds[1].append(math.ceil(vals[1] * 4))
        bounds[2].append(math.floor(vals[2] * 60))
        bounds[3].append(math.ceil(vals[3] * 60))
    return fdb_tycho(firsts, *bounds)
