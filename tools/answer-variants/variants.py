#!/usr/bin/env python3
"""Writes a table of answers of the catalogue service, each the stars of the
fixtures (stars.txt, with the fixtures' rule for errors, motions and second
magnitudes) written one more way, with the records their values themselves
give, computed here from the values as written.

Legitimate variants hold every value a record takes, under a header that
tells where: the plain table, other column orders, columns added anywhere,
trailing flag columns, repeated header rows, a header repeated in another
order inside the table, empty tables beside the one with stars, cells of
other widths or alignment, signs, ruled tables, tabs, entities and Unicode
spaces between the cells, line ends LF, CR LF or CR, a line end inside a
link's tag, missing values where a record allows a blank, flags, a footer
that gives the count (with numbers in it or not), a page sent twice. Others
cannot be read, and are right when counted: junk in a value a record takes,
a line short of its header or wrapped, rows under no header, a header
without a column a record takes, the rows of a second table whose names are
none of the record's, a last row cut where the service stopped the answer.

Output: TABLE_OUT, records "<id> <code> <length>\\n<bytes>" as VariantRunner
reads them; EXPECTED_OUT, one JSON object a variant: id, category, code,
what, legit, stars (the records expected, ten values each), counted (how many
lines must be counted at least when legit is false).

usage: variants.py FIXTURE_FOLDER TABLE_OUT EXPECTED_OUT"""
import json
import math
import random
import sys

folder, table_out, expected_out = sys.argv[1:4]
K = 3.1415926535 / 180.0  # the records' secant factor
MISSING = ["NaN", "nan", "null", "NULL", "-", "---", ""]
FLAGS = [":", "?", "!", "*"]
NBSP = "\u00a0"
SPACES = {"thin": "\u2009", "figure": "\u2007", "narrow": "\u202f", "ideographic": "\u3000", "nbsp": NBSP,
          "&nbsp;": "&nbsp;", "&#160;": "&#160;", "&#xA0;": "&#xA0;"}

stars = []
for line in open(folder + "/stars.txt"):
    ra, dec, v = line.split()
    stars.append((float(ra), float(dec), None if v == "-" else float(v)))


def extras(i):
    return dict(era=11 + i % 7, ede=13 + i % 5, pmra=-546.01 + 7.25 * i, pmde=-1223.07 + 4.5 * i,
                epmra=1.5 + 0.25 * (i % 4), epmde=1.75 + 0.25 * (i % 3), mag2=12.25 + 0.125 * (i % 9))


def sexa(value, hours):
    sign = "-" if value < 0 else "+"
    a = abs(value) / 15.0 if hours else abs(value)
    d = int(a)
    m = int((a - d) * 60)
    s = ((a - d) * 60 - m) * 60
    return "%02d %02d %05.2f" % (d, m, s) if hours else "%s%02d %02d %04.1f" % (sign, d, m, s)


def num(text):
    """A cell's value as a record reads it: blank or a missing value is 0."""
    t = text.strip().rstrip(":?!*")
    return 0.0 if t in ("", "-", "---") or t.lower() in ("nan", "null") else float(t)


# The columns of each catalogue's table, [name, unit], as the fixtures write
# them.
COLUMNS = {code: [tuple(c) for c in cols] for code, cols in json.load(open(folder + "/columns.json")).items()}

USNO_PATTERNS = [(1, 1, 1, 1), (0, 1, 1, 1), (1, 0, 1, 1), (1, 1, 0, 1), (1, 1, 1, 0), (0, 0, 1, 1), (1, 0, 0, 1),
                 (0, 1, 0, 1), (1, 1, 0, 0), (0, 0, 0, 1), (0, 0, 1, 0), (0, 1, 0, 0), (1, 0, 0, 0), (0, 1, 1, 0),
                 (1, 0, 1, 0)]


def cells(code, i, pattern=None):
    """The cells of star i, by column name, as the fixtures write them."""
    ra, dec, v = stars[i]
    e = extras(i)
    vt = 8.5 + 0.0625 * i if v is None else v
    c = {"_r": "%.3f" % (0.01 * i), "_RAJ2000": sexa(ra, True), "_DEJ2000": sexa(dec, False)}
    if code == "2":
        c.update({"RAmdeg": "%.8f" % ra, "DEmdeg": "%.8f" % dec, "pmRA": "%.2f" % e["pmra"], "pmDE": "%.2f" % e["pmde"],
                  "e_RAmdeg": "%d" % e["era"], "e_DEmdeg": "%d" % e["ede"], "e_pmRA": "%.2f" % e["epmra"],
                  "e_pmDE": "%.2f" % e["epmde"], "BTmag": "%.3f" % (vt + 0.5), "VTmag": "%.3f" % vt})
    elif code == "4":
        c.update({"2UCAC": "%d" % (2000000 + i), "No": "1", "Nc": "2", "cf": "3", "ePos": "4", "RA(ICRS)": "%.8f" % ra,
                  "e_RAdeg": "%d" % e["era"], "DE(ICRS)": "%.8f" % dec, "e_DEdeg": "%d" % e["ede"], "EpRA": "5",
                  "UCmag": "%.3f" % vt, "EpDE": "6", "q_pmRA": "7", "q_pmDE": "8", "2Mkey": "9", "Jmag": "10",
                  "pmRA": "%.2f" % e["pmra"], "e_pmRA": "%.2f" % e["epmra"], "pmDE": "%.2f" % e["pmde"],
                  "e_pmDE": "%.2f" % e["epmde"]})
    elif code == "3":
        base = 9.0 if v is None else max(v, 0.5)
        pattern = pattern or USNO_PATTERNS[i % len(USNO_PATTERNS)]
        mags = [base + 0.5, base, base + 0.75, base + 0.25]
        c.update({"e_RAdeg": "%d" % e["era"], "e_DEdeg": "%d" % e["ede"], "pmRA": "%d" % round(e["pmra"]),
                  "pmDE": "%d" % round(e["pmde"])})
        for name, m, p in zip(["B1mag", "R1mag", "B2mag", "R2mag"], mags, pattern):
            c[name] = "%.2f" % m if p else ""
    else:
        vtxt = "" if v is None else "%.3f" % v
        m2 = "%.3f" % e["mag2"]
        c = {"_r": "%.3f" % (0.01 * i)}
        if code in "567":
            ra_name, dec_name = ("RAgaia", "DEgaia") if code == "7" else ("RAJ2000", "DEJ2000")
            c.update({ra_name: "%.6f" % ra, "e_" + ra_name: str(e["era"]), dec_name: "%.6f" % dec,
                      "e_" + dec_name: str(e["ede"]), "pmRA": "%.2f" % e["pmra"], "pmDE": "%.2f" % e["pmde"]})
            if code == "7":
                c.update({"Gmag": vtxt, "f.mag": m2})
            else:
                c.update({"f.mag": vtxt, "a.mag": m2})
            if code == "5":
                c.update({"e_pmRA": "%.2f" % e["epmra"], "e_pmDE": "%.2f" % e["epmde"]})
        else:
            c.update({"_RAJ2000": "%.6f" % ra, "_DEJ2000": "%.6f" % dec, "RA_ICRS": "%.6f" % ra,
                      "e_RA_ICRS": "%.3f" % (0.1 * e["era"]), "DE_ICRS": "%.6f" % dec,
                      "e_DE_ICRS": "%.3f" % (0.1 * e["ede"]), "e_Plx": "0.45", "Plx": "379.21",
                      "pmRA": "%.2f" % e["pmra"], "pmDE": "%.2f" % e["pmde"]})
            c["<Gmag>" if code == "8" else "Gmag"] = vtxt
            if code == "9":
                c.update({"e_Gmag": "0.0021", "RV": "-5.5", "e_RV": "0.4", "Teff": "9940"})
    return c


def expected(code, c):
    """The record the values give, or None when the catalogue's filters pass
    the star over (Tycho-2 and UCAC2 magnitudes outside (0, 40), USNO-B1.0
    without a magnitude)."""
    if code in "24":
        t = (lambda n: num(c[n]))
        ra, dec = (t("RAmdeg"), t("DEmdeg")) if code == "2" else (t("RA(ICRS)"), t("DE(ICRS)"))
        mag1, mag2 = (t("VTmag"), t("BTmag")) if code == "2" else (t("UCmag"), t("UCmag"))
        if not (0 < mag1 < 40 and 0 < mag2 < 40):
            return None
        sec = 1.0 / math.cos(dec * K)
        era, ede = (t("e_RAmdeg"), t("e_DEmdeg")) if code == "2" else (t("e_RAdeg"), t("e_DEdeg"))
        return [ra * 60.0 / 15.0, dec * 60.0, t("pmRA") * sec / 15.0, t("pmDE"), mag2, mag1, era * sec / 15000.0,
                ede / 1000.0, t("e_pmRA") * sec / 15.0, t("e_pmDE")]
    if code == "3":
        m = [num(c[n]) for n in ("B1mag", "R1mag", "B2mag", "R2mag")]
        if not any(x > 0 for x in m):
            return None
        h, mi, s_ = [float(x) for x in c["_RAJ2000"].replace(":", " ").split()]
        d, mm, s = [float(x) for x in c["_DEJ2000"].replace(":", " ").split()]
        d, mm = math.trunc(d), math.trunc(mm)
        if c["_DEJ2000"].strip().startswith("-"):
            d, mm, s = -abs(d), -abs(mm), -abs(s)
        dec_arcmin = d * 60 + mm + s / 60.0
        sec = 1.0 / math.cos(dec_arcmin / 60.0 * K)

        def pair(a, b):
            return (a + b) / 2.0 if a > 0 and b > 0 else a if a > 0 else b if b > 0 else 0.0
        return [math.trunc(h) * 60.0 + math.trunc(mi) + s_ / 60.0, dec_arcmin, num(c["pmRA"]) * sec / 15.0,
                num(c["pmDE"]), pair(m[0], m[2]), pair(m[1], m[3]), num(c["e_RAdeg"]) * sec / 15000.0,
                num(c["e_DEdeg"]) / 1000.0, 1.0, 1.0]
    gaia = code in "89"
    rn, dn = ("RA_ICRS", "DE_ICRS") if gaia else ("RAgaia", "DEgaia") if code == "7" else ("RAJ2000", "DEJ2000")
    ra, dec = num(c[rn]), num(c[dn])
    sec = abs(1.0 / math.cos(dec * K))
    rec = [ra * 60.0 / 15.0, dec * 60.0, num(c["pmRA"]) * sec / 15.0, num(c["pmDE"]), 0.0, 0.0,
           num(c["e_" + rn]) * sec / 15000.0, num(c["e_" + dn]) / 1000.0, 1.0, 1.0]
    if code == "5":
        rec[8], rec[9] = num(c["e_pmRA"]) * sec / 15.0, num(c["e_pmDE"])
    if gaia:
        g = num(c["<Gmag>" if code == "8" else "Gmag"])
        mag1 = mag2 = g
    elif code == "7":
        mag1, mag2 = num(c["Gmag"]), num(c["f.mag"])
    else:
        mag1, mag2 = num(c["f.mag"]), num(c["a.mag"])
    if mag1 == 0:
        mag1 = mag2
    if mag1 == 0:
        mag1 = 90.0
    rec[4], rec[5] = mag2, mag1
    return rec


def shown(text):
    """Characters the text shows: entities one, tags none."""
    n, i = 0, 0
    while i < len(text):
        ch = text[i]
        if ch == "<":
            i = text.find(">", i) + 1 or len(text)
            continue
        if ch == "&" and 0 < text.find(";", i) - i <= 10:
            i = text.find(";", i) + 1
            n += 1
            continue
        n += 1
        i += 1
    return n


def fixed_table(columns, rows, gap=" ", row_gap=None, left=False, widen=0, link=True):
    """A fixed-width table: names, units, rule, rows (lists of cells)."""
    row_gap = gap if row_gap is None else row_gap
    widths = [max([shown(n), shown(u)] + [shown(r[k]) for r in rows]) + widen for k, (n, u) in enumerate(columns)]

    def line(cs, g):
        out = []
        for text, w in zip(cs, widths):
            pad = " " * (w - shown(text))
            out.append(text + pad if left else pad + text)
        return g.join(out)
    head = [line([n for n, _ in columns], gap), line([u for _, u in columns], gap), gap.join("-" * w for w in widths)]
    body = []
    for r in rows:
        text = line(r, row_gap)
        if link:
            # The first cell in a link, as the service writes _r.
            first = text.find(r[0])
            text = text[:first] + '<A HREF="/viz-bin/VizieR-5?-c=%s">' % r[0] + r[0] + "</A>" + text[first + len(r[0]):]
        body.append(text)
    return head, body


def page(head, body, count, end="\n", repeat=0, before="", after=""):
    lines = []
    for k, b in enumerate(body):
        if repeat and k and k % repeat == 0:
            lines += head
        lines.append(b)
    text = end.join(["<HTML><HEAD><TITLE>VizieR</TITLE></HEAD><BODY>", "<EM>%d</EM> stars found" % count, "<PRE>"] +
                    before.split("\n")[:-1] + head + lines + after.split("\n")[:-1] + ["</PRE>", "</BODY></HTML>"]) + end
    return text


def bar_list(columns, rows, end="\n", repeat=0, units=True, dashes=True, before=""):
    head = ["|".join(n for n, _ in columns)]
    if units:
        head.append("|".join(u for _, u in columns))
    if dashes:
        head.append("|".join("-" * 6 for _ in columns))
    lines = ["#", "#RESOURCE=yCat_1", "#Table\tI/x/out", ""] + before.split("\n")[:-1] + head
    for k, r in enumerate(rows):
        if repeat and k and k % repeat == 0:
            lines += ["", "#"] + head
        lines.append("|".join(r))
    return end.join(lines) + end


records, table = [], []


def add(category, code, what, answer, stars_expected, legit=True, counted=0, guessed=()):
    """guessed: for a variant that cannot be read, the records a reading
    that guesses (by word count, say) gets right."""
    n = len(table)
    records.append(("v%d" % n, code, answer))
    table.append({"id": n, "category": category, "code": code, "what": what, "legit": legit,
                  "stars": [s for s in stars_expected if s is not None], "counted": counted,
                  "guessed": [s for s in guessed if s is not None]})


rng = random.Random(128)
# Of the tables that change inside an answer, apart, so that the variants
# before them stay as they were.
changed_rng = random.Random(136)
SAMPLE = list(range(0, len(stars), 3))


# The USNO-B1.0 page ends its rows with a comment, as the fixture does.
USNO_TAIL = "    <!-- %s -->" % ("x" * 100)


# The columns each catalogue's record takes.
TAKEN = {"2": ["RAmdeg", "DEmdeg", "pmRA", "pmDE", "e_RAmdeg", "e_DEmdeg", "e_pmRA", "e_pmDE", "BTmag", "VTmag"],
         "3": ["_RAJ2000", "_DEJ2000", "e_RAdeg", "e_DEdeg", "pmRA", "pmDE", "B1mag", "R1mag", "B2mag", "R2mag"],
         "4": ["RA(ICRS)", "DE(ICRS)", "e_RAdeg", "e_DEdeg", "UCmag", "pmRA", "pmDE", "e_pmRA", "e_pmDE"]}


def two_tables(code, cols1, cols2, cell_rows, split, tail):
    """One <PRE> block: the rows before split under a header of cols1, the
    rest under a header of cols2, every column as wide in both (each table
    set over all the rows)."""
    def table(cols):
        return fixed_table(cols, [[c[n] if n in c else c.get("@" + n, "") for n, _ in cols] for c in cell_rows])
    head1, body1 = table(cols1)
    head2, body2 = table(cols2)
    return page(head1, [b + tail for b in body1[:split]] + head2 + [b + tail for b in body2[split:]], len(cell_rows))


def write(code, columns, cell_rows, tail=None, **kw):
    rows = [[c[n] if n in c else c.get("@" + n, "") for n, _ in columns] for c in cell_rows]
    if code in "234":
        style = {k: kw.pop(k) for k in ("gap", "row_gap", "left", "widen", "link") if k in kw}
        head, body = fixed_table(columns, rows, **style)
        tail = (USNO_TAIL if code == "3" else "") if tail is None else tail
        return page(head, [b + tail for b in body], len(rows), **kw)
    return bar_list(columns, rows, **kw)


for code in "23456789":
    cols = COLUMNS[code]
    html = code in "234"
    for i in SAMPLE:
        c = cells(code, i)
        exp = expected(code, c)
        add("plain", code, "star %d" % i, write(code, cols, [c]), [exp])
        # Other column orders.
        for k in range(3):
            order = cols[:]
            rng.shuffle(order)
            add("order", code, "shuffled %d" % k, write(code, order, [c]), [exp])
        add("order", code, "reversed", write(code, cols[::-1], [c]), [exp])
        # Columns added anywhere, and trailing flag columns.
        for at in range(0, len(cols) + 1, 2):
            added = cols[:at] + [("Epoch", "yr")] + cols[at:]
            cc = dict(c, Epoch="1991.25")
            add("added", code, "Epoch at %d" % at, write(code, added, [cc]), [exp])
        for flags in (["f"], ["catflg", "g"]):
            cc = dict(c, f="N", catflg="0", g="*")
            add("added", code, "flags " + "+".join(flags), write(code, cols + [(f, "") for f in flags], [cc]), [exp])
        # Missing values where a record allows a blank, and their plain
        # reading; a position or a Tycho-2/UCAC2 magnitude cannot be blank.
        blankable = {"2": ["pmRA", "pmDE", "e_RAmdeg", "e_DEmdeg", "e_pmRA", "e_pmDE"],
                     "4": ["pmRA", "pmDE", "e_RAdeg", "e_DEdeg", "e_pmRA", "e_pmDE", "2UCAC", "No", "Jmag"],
                     "3": ["e_RAdeg", "e_DEdeg", "pmRA", "pmDE", "B1mag", "R1mag", "B2mag", "R2mag", "_r"]}.get(
            code, [n for n, _ in cols if n not in ("RAJ2000", "DEJ2000", "RAgaia", "DEgaia", "RA_ICRS", "DE_ICRS")])
        for name in blankable:
            for word in MISSING:
                cc = dict(c)
                cc[name] = word
                add("missing", code, "%s=%r" % (name, word), write(code, cols, [cc]), [expected(code, cc)])
        # Flags after a number.
        for name, _ in cols:
            if not c.get(name) or name.startswith("_RA") and html or name.startswith("_DE") and html:
                continue
            for f in FLAGS:
                cc = dict(c)
                cc[name] = c[name] + f
                add("flag", code, "%s%s" % (name, f), write(code, cols, [cc]), [exp])
        # Line ends.
        for end, what in (("\r\n", "CR LF"), ("\r", "CR")):
            add("line end", code, what, write(code, cols, [c], end=end), [exp])
        # Repeated header rows, an empty table beside the one with stars.
        others = [cells(code, (i + k) % len(stars)) for k in range(1, 5)]
        exps = [exp] + [expected(code, o) for o in others]
        add("repeated", code, "header every 2 rows", write(code, cols, [c] + others, repeat=2), exps)
        # The header repeated inside the table in another order: the rows
        # after it in that order. Two columns of the record as wide swapped
        # leave the rule as it was.
        tail = USNO_TAIL if code == "3" else ""
        if html:
            rule = fixed_table(cols, [[o.get(n, "") for n, _ in cols] for o in [c] + others])[0][2]
            widths = [len(run) for run in rule.split(" ")]
            pairs = [(j, k) for j in range(len(cols)) for k in range(j + 1, len(cols))
                     if widths[j] == widths[k] and cols[j][0] in TAKEN[code] and cols[k][0] in TAKEN[code]]
            for what, order in [("reversed", cols[::-1])] + [
                    ("%s and %s swapped" % (cols[j][0], cols[k][0]),
                     [cols[k] if m == j else cols[j] if m == k else col for m, col in enumerate(cols)])
                    for j, k in pairs[:2]]:
                add("changed", code, "header again, " + what, two_tables(code, cols, order, [c] + others, 1, tail),
                    exps)
            add("footer", code, "a count of rows", write(code, cols, [c] + others, after="%d rows\n" % 5), exps)
            add("footer", code, "a count in words", write(code, cols, [c] + others, after="Total: 5 stars\n"), exps)
            add("footer", code, "a count carrying numbers",
                write(code, cols, [c] + others, after="Showing rows 1 to 5 of 5\n"), exps)
        else:
            order = cols[:]
            changed_rng.shuffle(order)
            rows = [[o[n] for n, _ in cols] for o in [c] + others]
            shuffled = bar_list(order, [[o[n] for n, _ in order] for o in others])
            text = bar_list(cols, rows[:1]) + shuffled[shuffled.index("\n\n") + 2:]
            add("changed", code, "header again, shuffled", text, exps)
            add("footer", code, "a count of rows", bar_list(cols, rows) + "5 rows\n", exps)
        if html:
            empty = fixed_table(COLUMNS["2" if code != "2" else "4"], [])
            add("empty table", code, "another catalogue's empty table first",
                write(code, cols, [c], before="\n".join(empty[0]) + "\n"), [exp])
            head, _ = fixed_table(cols, [])
            add("empty table", code, "no rows", page(head, [], 0), [])
        else:
            add("empty table", code, "an empty table first",
                write(code, cols, [c], before="|".join(n for n, _ in cols[::-1]) + "\n\n#\n"), [exp])
            add("empty table", code, "no rows", bar_list(cols, []), [])
        if html:
            # Cells of other widths and alignment, signs, gaps.
            for widen in (1, 3):
                add("widths", code, "widened by %d" % widen, write(code, cols, [c], widen=widen), [exp])
            add("widths", code, "left aligned", write(code, cols, [c], left=True), [exp])
            signed = {n: ("+" + t if t and t[0].isdigit() and n not in ("_RAJ2000", "2UCAC", "_r") else t)
                      for n, t in c.items()}
            add("widths", code, "'+' signs", write(code, cols, [signed]), [expected(code, signed)])
            for gap, what in (("  ", "two blanks"), (" | ", "' | '"), ("|", "'|'")):
                add("separators", code, "gaps " + what, write(code, cols, [c], gap=gap), [exp])
            for name, space in SPACES.items():
                add("spaces", code, "row gaps " + name, write(code, cols, [c], row_gap=space), [exp])
            # Tabs: the blanks before each tab stop of header and rows alike.
            text = write(code, cols, [c], link=False)
            tabbed = []
            for ln in text.split("\n"):
                out = ""
                for at in range(0, len(ln), 8):
                    seg = ln[at:at + 8]
                    kept = len(seg.rstrip(" "))
                    out += seg[:kept] + "\t" if len(seg) == 8 and len(seg) - kept >= 2 else seg
                tabbed.append(out)
            add("separators", code, "tabs", "\n".join(tabbed), [exp])
            # Entities and a line end inside the link's tag.
            linked = write(code, cols, [c]).replace('<A HREF="', '<A\nHREF="', 1)
            add("tags", code, "line end in the link", linked, [exp])
            add("tags", code, "comments in the table", write(code, cols, [c]).replace(
                "</A>", "</A><!-- x\ny -->", 1).replace("</PRE>", "<!-- note\nmore -->\n</PRE>", 1), [exp])
            digits = dict(c)
            for name, _ in cols:
                if name != "_r" and "5" in digits[name]:
                    digits[name] = digits[name].replace("5", "&#53;", 1)
            add("entities", code, "&#53; for a digit 5", write(code, cols, [digits]), [exp])
            if code == "3":
                for p in USNO_PATTERNS:
                    cc = cells(code, i, p)
                    add("magnitudes", code, "pattern %s" % "".join(map(str, p)), write(code, cols, [cc]),
                        [expected(code, cc)])
                for ra, dec in (("06 45 00.00", c["_DEJ2000"]), (c["_RAJ2000"], "-16 42 00.0")):
                    cc = dict(c, _RAJ2000=ra, _DEJ2000=dec)
                    add("positions", code, "zero seconds %s %s" % (ra, dec), write(code, cols, [cc]),
                        [expected(code, cc)])
                cc = dict(c, _RAJ2000=c["_RAJ2000"].replace(" ", ":"), _DEJ2000=c["_DEJ2000"].replace(" ", ":"))
                add("positions", code, "colons", write(code, cols, [cc]), [expected(code, cc)])
                for end, what in (("\n", "LF"), ("\r\n", "CR LF")):
                    add("positions", code, "rows of 195 bytes or fewer, " + what, write(code, cols, [c], tail="", end=end),
                        [exp])
        else:
            for name, _ in cols:
                if not c.get(name):
                    continue
                for space_name, space in list(SPACES.items()) + [("tab", "\t"), ("blank", " "), ("Latin-1", "\udca0")]:
                    cc = dict(c)
                    cc[name] = space + c[name] + space
                    add("spaces", code, "%s around %s" % (space_name, name), write(code, cols, [cc]), [exp])
            add("long", code, "blanks past 1000", write(code, cols, [c]).replace(
                "|".join(c[n] for n, _ in cols), "|".join(c[n] for n, _ in cols) + " " * 1200), [exp])
            add("headers", code, "names only", bar_list(cols, [[c[n] for n, _ in cols]], units=False, dashes=False),
                [exp])
        # Lines that cannot be read: each is right when counted.
        taken = {"2": ["RAmdeg", "DEmdeg", "pmRA", "e_RAmdeg", "BTmag", "VTmag"],
                 "4": ["RA(ICRS)", "DE(ICRS)", "UCmag", "pmDE", "e_pmRA"],
                 "3": ["_RAJ2000", "_DEJ2000", "e_RAdeg", "pmDE"]}.get(code, [n for n, _ in cols if n != "_r"][:8])
        for name in taken:
            if not c.get(name):
                continue
            for junk in ("1,5", "1a2", "x", "1.5.2", "\x01"):
                cc = dict(c)
                cc[name] = junk
                counted_ok = not (code in "89" and name in ("_RAJ2000", "_DEJ2000", "e_Plx"))
                add("junk", code, "%s=%r" % (name, junk), write(code, cols, [cc]),
                    [] if counted_ok else [exp], legit=not counted_ok, counted=1 if counted_ok else 0)
        # A second table whose names are none of the record's (the names in
        # the other case), with the units and the rule of the first: its row
        # is counted, never read by the first table's columns.
        other = cells(code, (i + 1) % len(stars))
        renamed = [(n.swapcase(), u) for n, u in cols]
        if html:
            both = [dict(d, **{n.swapcase(): t for n, t in d.items()}) for d in (c, other)]
            add("second table", code, "names none of the record's", two_tables(code, cols, renamed, both, 1, tail),
                [exp], legit=False, counted=1)
        else:
            text = bar_list(cols, [[c[n] for n, _ in cols]]) + "\n".join(
                ["", "#Table\tII/x/out", "|".join(n for n, _ in renamed), "|".join(u for _, u in renamed),
                 "|".join("-" * 6 for _ in renamed), "|".join(other[n] for n, _ in cols)]) + "\n"
            add("second table", code, "names none of the record's", text, [exp], legit=False, counted=1)
        if html:
            # A row wrapped onto two lines: before its last cell, inside it,
            # and halfway; the rest as it stands, or from the line's start.
            head, body = fixed_table(cols, [[o[n] for n, _ in cols] for o in [c] + others])
            row = body[1]
            stripped = row.rstrip()
            for what, at, from_start in (("before its last cell", stripped.rfind(" "), False),
                                         ("before its last cell, the rest from the start", stripped.rfind(" "), True),
                                         ("inside its last cell", len(stripped) - 1, False),
                                         ("halfway", row.find(" ", len(row) // 2), False)):
                rest = row[at:].lstrip(" ") if from_start else row[at:]
                lines = [b + tail for b in body[:1]] + [row[:at], rest + tail] + [b + tail for b in body[2:]]
                add("wrapped", code, what, page(head, lines, len(body)), [exp] + exps[2:], legit=False, counted=2)
        # The service stopped the answer inside its last row (the last two
        # characters of its text cut), then the page's end, an error heading
        # or a "#ERROR" line: the rows before it are stars, the cut one is
        # counted.
        rows5 = [[o[n] for n, _ in cols] for o in [c] + others]
        if html:
            head, body = fixed_table(cols, rows5)
            cut = body[-1].rstrip()[:-2]
            for what, after in (("the page's end", ""), ("an error heading", "<H2>Error: time limit exceeded</H2>\n"),
                                ("#ERROR", "#ERROR time limit exceeded\n")):
                add("stopped", code, "in the last row, then " + what,
                    page(head, [b + tail for b in body[:-1]] + [cut], len(rows5), after=after), exps[:-1], legit=False,
                    counted=1)
            # A proxy that restarted the transfer sends the page twice.
            add("twice", code, "the page twice", write(code, cols, [c] + others) * 2, exps)
            if code == "2":
                nobt = [c, dict(others[0], BTmag=""), others[1]]
                add("missing", code, "a row without BTmag between two", write(code, cols, nobt),
                    [exp, expected(code, others[1])])
        else:
            text = bar_list(cols, rows5)
            for what, mark in (("#ERROR", "#ERROR time limit exceeded"), ("#INFO", "#INFO\tQUERY_STATUS=ERROR")):
                add("stopped", code, "in the last row, then " + what, text[:-3] + "\n" + mark + "\n", exps[:-1],
                    legit=False, counted=1)
        if not html:
            row = [c[n] for n, _ in cols]
            for k in (1, 2):
                add("short", code, "-%d fields" % k, bar_list(cols, [row[:-k]]), [], legit=False, counted=1)
            add("short", code, "wrapped", bar_list(cols, [row[:4], [""] + row[4:]]), [], legit=False, counted=2)
            # Wrapped in or before its last field: the first part has every
            # field, the rest stands alone on the next line.
            for what, at in (("before", 0), ("inside", len(row[-1]) - 1)):
                add("short", code, "wrapped %s its last field" % what,
                    bar_list(cols, [row[:-1] + [row[-1][:at]], [row[-1][at:]]]), [], legit=False, counted=2)
            add("no header", code, "rows alone", "#\n" + "|".join(row) + "\n", [], legit=False, counted=1,
                guessed=[exp])
        else:
            head, body = fixed_table(cols, [[c[n] for n, _ in cols]])
            tail = USNO_TAIL if code == "3" else ""
            add("no header", code, "rows alone", page([], [b + tail for b in body], 1), [], legit=False, counted=1,
                guessed=[exp])
            missing_col = [(n + "x" if n in taken[:1] else n, u) for n, u in cols]
            add("no header", code, "a taken column missing",
                write(code, missing_col, [dict(c, **{taken[0] + "x": c[taken[0]]})]), [], legit=False, counted=1,
                guessed=[exp])

with open(table_out, "wb") as out:
    for ident, code, text in records:
        data = text.encode("utf-8", "surrogateescape")
        out.write(b"%s %s %d\n" % (ident.encode(), code.encode(), len(data)))
        out.write(data)
with open(expected_out, "w") as out:
    for t in table:
        out.write(json.dumps(t) + "\n")
print("%d variants" % len(table))
