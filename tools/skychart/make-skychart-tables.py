#!/usr/bin/python3
"""Writes the sky chart's tables (res/data: csb5.bin, ksoz.bin, soz3.bin,
bonsoz.bin, bsc5db.bin, bsc5prim.bin, bsc5ref.bin, grb.txt, mes.txt,
mesref.txt) from the planetarium data of kstars-data, with stellarium-data's
cross-identifications for the figure ends. Run by hand with Debian's
interpreter when the sources change:

    /usr/bin/python3 tools/skychart/make-skychart-tables.py res/data

The field-centre files (cpradc.bin, csb5pl.bin) are not written here: the
program builds them from csb5.bin the first time it needs them.
"""
import math
import os
import sqlite3
import struct
import sys

KSTARS = '/usr/share/kstars/'
STELLARIUM = '/usr/share/stellarium/'
HERE = os.path.dirname(os.path.abspath(__file__))
STARS = 9110

GREEK = ['alp', 'bet', 'gam', 'del', 'eps', 'zet', 'eta', 'the', 'iot', 'kap', 'lam', 'mu', 'nu', 'xi',
         'omi', 'pi', 'rho', 'sig', 'tau', 'ups', 'phi', 'chi', 'psi', 'ome']
GREEK_UNICODE = 'αβγδεζηθικλμνξοπρστυφχψω'
# The letters of the "Symbol" font that draw them.
GREEK_SYMBOL = 'abgdezhqiklmnxoprstufcyw'


def cp1251(text):
    return text.encode('cp1251')


def sexagesimal(text, hours):
    sign = -1 if text.strip().startswith('-') else 1
    t = text.strip().lstrip('+-')
    v = int(t[0:2]) + int(t[2:4]) / 60 + float(t[4:]) / 3600
    return sign * v * (15 if hours else 1)


def read_stars():
    """The STARS brightest rows of stars.dat (it is sorted by magnitude)."""
    rows = []
    for line in open(KSTARS + 'stars.dat', encoding='latin-1'):
        if line.startswith('#') or len(line) < 60:
            continue
        ra = sexagesimal(line[0:9], True)
        dec = sexagesimal(line[10:19], False)
        pm_ra = float(line[20:29])    # mas/yr, along the great circle
        pm_dec = float(line[29:38])
        plx = float(line[38:45])      # mas
        mag = float(line[45:51])
        spectrum = line[56:58].strip()
        rest = line[58:].rstrip('\n').split(',')
        desig = rest[1].strip() if len(rest) > 1 else ''
        if len(rest) > 1:
            desig = rest[1][1:8] if rest[1].startswith(' ') else rest[1][:7]
        name = rest[2].strip() if len(rest) > 2 else ''
        rows.append(dict(ra=ra, dec=dec, pm_ra=pm_ra, pm_dec=pm_dec, plx=plx, mag=mag, sp=spectrum,
                         desig=desig.rstrip(), name=name))
        if len(rows) == STARS:
            break
    # Slots in RA order: the chart's own numbering.
    rows.sort(key=lambda r: r['ra'])
    return rows


def clamp(v, lo, hi):
    return max(lo, min(hi, v))


def columns(records, fields):
    out = b''
    for fmt, key in fields:
        for r in records:
            v = key(r)
            out += v if fmt is None else struct.pack('<' + fmt, v)
    return out


def star_code(desig):
    code = desig[:3]
    return code if code.strip() in GREEK else '   '


def write_stars(out, stars):
    recs = []
    for s in stars:
        recs.append(dict(ra=int(round(s['ra'] * 1e4)), dec=int(round(s['dec'] * 1e4)),
                         code=star_code(s['desig']).encode('ascii'), mag=int(round(s['mag'] * 1000)),
                         pmra=clamp(int(round(s['pm_ra'] / 100)), -127, 127),
                         pmdec=clamp(int(round(s['pm_dec'] / 100)), -127, 127)))
    open(os.path.join(out, 'csb5.bin'), 'wb').write(columns(recs, [
        ('i', lambda r: r['ra']), ('i', lambda r: r['dec']), (None, lambda r: r['code']),
        ('h', lambda r: r['mag']), ('b', lambda r: r['pmra']), ('b', lambda r: r['pmdec'])]))
    data = []
    for s in stars:
        if s['plx'] > 0:
            absmag = s['mag'] + 5 + 5 * math.log10(s['plx'] / 1000)
            dist = int(round(3261.563777 / s['plx']))
        else:
            absmag, dist = 0.0, 0
        data.append(dict(abs=clamp(int(round(absmag * 1000)), -32768, 32767), dist=dist,
                         sp=s['sp'].ljust(14)[:14].encode('ascii')))
    open(os.path.join(out, 'bsc5db.bin'), 'wb').write(columns(data, [
        ('h', lambda r: r['abs']), ('i', lambda r: r['dist']), (None, lambda r: r['sp'])]))
    prim = b''
    for i, s in enumerate(stars):
        if s['name']:
            prim += struct.pack('<h', i) + cp1251(s['name'])[:190] + b'\n'
    open(os.path.join(out, 'bsc5prim.bin'), 'wb').write(prim)
    # No link source is shipped for the stars.
    open(os.path.join(out, 'bsc5ref.bin'), 'wb').write(b'')
    grb = b''
    for code, glyph in zip(GREEK, GREEK_SYMBOL):
        grb += code.ljust(3).encode('ascii') + b' ' + glyph.encode('ascii') + b' ' * 15 + b'\r\n'
    open(os.path.join(out, 'grb.txt'), 'wb').write(grb)


def read_constellations():
    """(Latin name, Russian name, abbreviation) in the boundary file's order."""
    russian = {}
    for line in open(os.path.join(HERE, 'constellations-ru.txt'), encoding='utf-8'):
        if line.startswith('#') or '|' not in line:
            continue
        latin, ru = line.rstrip('\n').split('|')
        russian[latin] = ru
    abbrev = {}
    western = False
    for line in open(KSTARS + 'cnames.dat', encoding='latin-1'):
        if line.startswith('C '):
            western = line.strip() == 'C Western'
            continue
        if western and not line.startswith('#') and len(line) > 17:
            abbrev[line[17:].strip()] = line[13:16].upper()
    order = [line[1:].strip() for line in open(KSTARS + 'cbounds.dat', encoding='latin-1')
             if line.startswith(':')]
    result = []
    for latin in order:
        result.append((latin, russian[latin], abbrev[latin.upper()]))
    return result


def write_constellations(out, consts):
    text = b''
    for latin, ru, ab in consts:
        text += cp1251(ru)[:40] + b'\r\n' + latin.encode('ascii')[:40] + b'\r\n' + ab.encode('ascii') + b'\r\n'
    open(os.path.join(out, 'soz3.bin'), 'wb').write(text)


def write_boundaries(out, consts):
    index = {latin: k for k, (latin, _, _) in enumerate(consts)}
    pts = []
    current = None
    for line in open(KSTARS + 'cbounds.dat', encoding='latin-1'):
        if line.startswith('#'):
            continue
        if line.startswith(':'):
            current = index[line[1:].strip()]
            continue
        f = line.split()
        if len(f) >= 2:
            ra = float(f[0]) * 15 % 360
            pts.append((int(round(ra * 1e4)), int(round(float(f[1]) * 1e4)), current))
    open(os.path.join(out, 'bonsoz.bin'), 'wb').write(columns(pts, [
        ('i', lambda p: p[0]), ('i', lambda p: p[1]), ('B', lambda p: p[2])]))
    return pts


def figure_end_resolver(stars):
    """HD number -> slot, through HIP and the HIP designations."""
    hd_hip = {}
    for line in open(STELLARIUM + 'stars/default/cross-id.dat', encoding='latin-1'):
        if line.startswith('#'):
            continue
        f = line.rstrip('\n').split('\t')
        if len(f) >= 4 and f[3].strip():
            hd_hip.setdefault(int(f[3]), int(f[0]))
    hip_desig = {}
    for line in open(STELLARIUM + 'stars/default/name.fab', encoding='utf-8'):
        if '|' not in line:
            continue
        hip, d = line.split('|', 1)
        hip_desig.setdefault(int(hip), []).append(d.strip())
    slot = {s['desig']: i for i, s in enumerate(stars) if s['desig'].strip()}
    extra = {}
    for line in open(os.path.join(HERE, 'figure-ends.txt'), encoding='utf-8'):
        if line.startswith('#') or not line.strip():
            continue
        hd, d = line.rstrip('\n').split('|')
        extra[int(hd)] = d

    def key(d):
        # "γ1_And" -> "gam1And"; "22_And" -> "22  And"
        letters, _, ab = d.partition('_')
        ab = ab.split('_')[0]  # "ε_Mon_A": the component letter is not in stars.dat
        digit = ' '
        if letters and letters[-1].isdigit() and letters[0] in GREEK_UNICODE:
            digit, letters = letters[-1], letters[:-1]
        if letters in GREEK_UNICODE and letters:
            letters = GREEK[GREEK_UNICODE.index(letters)]
        return letters.ljust(3) + digit + ab

    def resolve(hd):
        if hd in extra:
            return slot.get(extra[hd])
        for d in hip_desig.get(hd_hip.get(hd, -1), []):
            k = key(d)
            if k in slot:
                return slot[k]
        return None
    return resolve


def write_figures(out, stars, consts):
    index = {latin.replace(' ', ''): k for k, (latin, _, _) in enumerate(consts)}
    resolve = figure_end_resolver(stars)
    segs, missing = [], set()
    name, prev = None, None
    western = False
    for line in open(KSTARS + 'clines.dat', encoding='latin-1'):
        if line.startswith('C '):
            western = line.strip() == 'C Western'
            continue
        if not western:
            continue
        if line.startswith('# ') and line[2:].strip():
            name = line[2:].strip().replace(' ', '')
            prev = None
            continue
        f = line.split()
        if len(f) != 2 or f[0] not in 'MD':
            continue
        hd = int(f[1])
        s = resolve(hd)
        if s is None:
            missing.add(hd)
        if f[0] == 'D' and prev is not None and s is not None:
            segs.append((prev, s, name))
        prev = s if f[0] == 'M' or s is not None else None
    recs = []
    for a, b, name in segs:
        k = index[name]
        recs.append((a + 1, b + 1, consts[k][2].encode('ascii'), k))
    open(os.path.join(out, 'ksoz.bin'), 'wb').write(columns(recs, [
        ('h', lambda r: r[0]), ('h', lambda r: r[1]), (None, lambda r: r[2]), ('B', lambda r: r[3])]))
    return recs, sorted(missing)


MESSIER_TYPES = {3: 'Рассеянное скопление', 4: 'Шаровое скопление', 5: 'Диффузная туманность',
                 6: 'Планетарная туманность', 7: 'Остаток сверхновой', 8: 'Галактика', 13: 'Звёздное облако',
                 17: 'Двойная звезда'}


def write_messier(out):
    db = sqlite3.connect(KSTARS + 'OpenNGC.kscat')
    objects = {}
    for typ, ra, dec, mag, name, long_name in db.execute(
            "select type, ra, dec, magnitude, name, long_name from cat where name like 'M %'"):
        n = int(name[2:])
        if n in objects:
            continue
        common = [p.strip() for p in (long_name or '').split(',')
                  if p.strip() and not p.strip().split(' ')[0] in ('NGC', 'IC', 'PGC', 'UGC', 'MCG', 'ESO')]
        objects[n] = (typ, ra, dec, mag, common[0] if common else '')
    # M102 is listed under NGC 5866 only.
    if 102 not in objects:
        for typ, ra, dec, mag in db.execute("select type, ra, dec, magnitude from cat where name='NGC 5866'"):
            objects[102] = (typ, ra, dec, mag, 'Spindle Galaxy')
    lines, refs = b'', b''
    for n in range(1, 111):
        typ, ra, dec, mag, common = objects[n]
        head = '%4d%6.2f %6.2f%6.1f%6.1f' % (n, ra, dec, 0.0, mag if mag is not None else 0.0)
        name = cp1251(common)[:44].ljust(44)
        lines += head.encode('ascii') + name + cp1251(MESSIER_TYPES.get(typ, 'Объект')) + b'\r\n'
        refs += b'%03d https://en.wikipedia.org/wiki/Messier_%d\r\n' % (n, n)
    open(os.path.join(out, 'mes.txt'), 'wb').write(lines)
    open(os.path.join(out, 'mesref.txt'), 'wb').write(refs)


def main():
    out = sys.argv[1]
    stars = read_stars()
    write_stars(out, stars)
    consts = read_constellations()
    write_constellations(out, consts)
    pts = write_boundaries(out, consts)
    segs, missing = write_figures(out, stars, consts)
    write_messier(out)
    print('%d stars, %d constellations, %d boundary points, %d segments' %
          (len(stars), len(consts), len(pts), len(segs)))
    if missing:
        print('figure ends not resolved (HD):', ' '.join(map(str, missing)))


main()
