#!/usr/bin/env python3
"""Writes a table of legitimate variants of the fixtures' star lines, each with
the plain answer holding the same values, as VariantRunner reads it:
records "<id> <code> <length>\\n<bytes>", a variant's id "v<n>", its plain
answer's "p<n>". The categories (missing values, flags, spaces, long and
short lines) go to a second file, "<n> <category> <code> <what>" a line.

usage: variants.py FIXTURE_FOLDER TABLE_OUT CATEGORIES_OUT"""
import re
import sys

folder, table_out, categories_out = sys.argv[1:4]
MISSING = ["NaN", "nan", "null", "NULL", "-", "---"]
FLAGS = [":", "?", "!", "*"]
NBSP, ENTITY = "\u00a0", "&nbsp;"
records, categories = [], []


def add(category, code, what, variant, plain):
    n = len(categories)
    records.append(("v%d" % n, code, variant))
    records.append(("p%d" % n, code, plain))
    categories.append("%d %s %s %s" % (n, category, code, what.replace(" ", "_")))


# '|' answers: the header, then one star line.
BAR_FIELDS = {"5": 11, "6": 9, "7": 9, "8": 12, "9": 16}
BAR_DEC = {"5": 3, "6": 3, "7": 3, "8": 5, "9": 5}
for code, nfields in BAR_FIELDS.items():
    text = open("%s/answer-%s.txt" % (folder, code), encoding="utf-8").read()
    lines = text.split("\n")
    rule = next(i for i, l in enumerate(lines) if l.startswith("------"))
    head = "\n".join(lines[: rule + 1]) + "\n"
    stars = [l for l in lines[rule + 1 :] if l][::3]
    for s, line in enumerate(stars):
        fields = line.split("|")
        def answer(fs):
            return head + "|".join(fs) + "\n"
        plain = answer(fields)
        for i in range(nfields):
            v = fields[i]
            blank = fields[:i] + [""] + fields[i + 1 :]
            for word in MISSING + ["", " NaN ", "\tnull"]:
                add("missing", code, "F%d=%r" % (i, word), answer(fields[:i] + [word] + fields[i + 1 :]), answer(blank))
            if not v:
                continue
            for f in FLAGS:
                add("flag", code, "F%d%s" % (i, f), answer(fields[:i] + [v + f] + fields[i + 1 :]), plain)
            for before, after in [(" ", ""), ("", " "), (NBSP, ""), ("", NBSP), (ENTITY, ""), ("", ENTITY),
                                  (NBSP + " ", NBSP), ("\t", "\t"), (ENTITY, NBSP)]:
                add("space", code, "F%d %r %r" % (i, before, after),
                    answer(fields[:i] + [before + v + after] + fields[i + 1 :]), plain)
            add("space", code, "F%d flag and nbsp" % i, answer(fields[:i] + [v + ":" + NBSP] + fields[i + 1 :]), plain)
        # Junk in a field: the plain line itself when no record reads the
        # field, else the line counted (judged by the table, not here).
        for i in range(nfields):
            for junk in ["2O0", "1a2", "12:34", "1/2", "1,5", "x", "\x01"]:
                add("junk", code, "F%d=%r" % (i, junk), answer(fields[:i] + [junk] + fields[i + 1 :]), plain)
        # Past the limit: a line whose fields go on past 1000 characters.
        add("overlong", code, "F0 padded", answer([fields[0] + " " * 1000] + fields[1:]), plain)
        add("overlong", code, "extra field", answer(fields + ["7" * 2000]), plain)
        # Short: the last fields left out, as blank.
        for k in range(1, nfields - BAR_DEC[code]):
            add("short", code, "-%d fields" % k, answer(fields[: nfields - k]),
                answer(fields[: nfields - k] + [""] * k))
        # Long: blanks after the line.
        for pad in (1200, 4100, 9000):
            add("long", code, "+%d blanks" % pad, answer(fields[:-1] + [fields[-1] + " " * pad]), plain)
        add("long", code, "+nbsp blanks", answer(fields[:-1] + [fields[-1] + (NBSP + ENTITY) * 400]), plain)

# HTML pages: the fixture page with one star line changed.
HTML_COLUMNS = {  # the columns after the tags' end, and which may be blank
    "2": {"blank": {1, 2, 3, 4, 5, 6, 7}, "read": set(range(10))},
    "4": {"blank": {0, 1, 2, 3, 4, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17, 18, 19}, "read": {5, 6, 7, 8, 10, 16, 17, 18, 19}},
    "3": {"blank": {0, 1, 2, 3}, "read": set(range(8))},
}
for code, layout in HTML_COLUMNS.items():
    page = open("%s/answer-%s.txt" % (folder, code), encoding="utf-8").read()
    lines = page.split("\n")
    first = next(i for i, l in enumerate(lines) if l.startswith("<PRE>")) + 1
    last = next(i for i, l in enumerate(lines) if l.startswith("</PRE>"))
    for row in range(first, last, 3):
        line = lines[row]
        cut = line.index("</A>") + 4
        tail = line[cut:]
        comment = tail.find("<!--")
        body = tail if comment < 0 else tail[:comment]
        # USNO-B1.0: the position follows the link; its columns count from it.
        tokens = [(m.start(), m.end()) for m in re.finditer(r"\S+", body)]
        def with_line(new):
            return "\n".join(lines[:row] + [new] + lines[row + 1 :])
        def edit(start, end, text):
            return line[: cut + start] + text + line[cut + end :]
        plain = page
        for k, (a, b) in enumerate(tokens):
            tok = body[a:b]
            column = k - 6 if code == "3" else k  # USNO: six parts of the position first
            width = b - a
            zero = with_line(edit(a, b, " " * (width - 1) + "0"))
            if column in layout["blank"]:
                for word in MISSING:
                    if len(word) <= width:
                        add("missing", code, "c%d=%s" % (column, word), with_line(edit(a, b, word.rjust(width))),
                            zero if column in layout["read"] else plain)
                    elif a >= len(word) - width + 1 and body[a - (len(word) - width) - 1 : a].strip() == "":
                        s = a - (len(word) - width)
                        add("missing", code, "c%d=%s" % (column, word), with_line(edit(s, b, word)),
                            zero if column in layout["read"] else plain)
                add("missing", code, "c%d blank" % column, with_line(edit(a, b, " " * width)),
                    zero if column in layout["read"] else plain)
            if column >= 0 or code != "3":
                for f in FLAGS:
                    add("flag", code, "c%d%s" % (column, f), with_line(edit(b, b, f)), plain)
            if a > 0 and body[a - 1] == " ":
                for sep in (NBSP, ENTITY, "\t"):
                    add("space", code, "before c%d %r" % (column, sep), with_line(edit(a - 1, a, sep)), plain)
        # USNO-B1.0's blank magnitudes written as missing values.
        if code == "3":
            mags = body[tokens[10][1] if len(tokens) > 10 else len(body) :]
            start = tokens[9][1]
            for c in range(4):
                cell = (start + 1 + 7 * c, start + 7 + 7 * c)
                if body[cell[0] : cell[1]].strip() == "" and cell[1] <= len(body):
                    for word in MISSING:
                        add("missing", code, "mag%d=%s" % (c, word), with_line(edit(cell[0], cell[1], word.rjust(6))),
                            plain)
        for k, (a, b) in enumerate(tokens):
            column = k - 6 if code == "3" else k
            for junk in ["2O00000", "1a2", "12:34", "1/2", "1,5"]:
                add("junk", code, "c%d=%s" % (column, junk), with_line(edit(a, b, junk)), plain)
        for pad in (300, 3000):
            add("long", code, "+%d blanks" % pad, with_line(line + " " * pad), plain)
        add("long", code, "+nbsp", with_line(line + ENTITY * 300), plain)
        # Short: UCAC2 without its last column, as blank.
        if code == "4":
            a, b = tokens[-1]
            add("short", code, "no e_pmDE", with_line(edit(a, b, " " * (b - a))), with_line(edit(a, b, " " * (b - a - 1) + "0")))

with open(table_out, "wb") as out:
    for ident, code, text in records:
        data = text.encode("utf-8")
        out.write(b"%s %s %d\n" % (ident.encode(), code.encode(), len(data)))
        out.write(data)
with open(categories_out, "w") as out:
    out.write("\n".join(categories) + "\n")
print("%d variants" % len(categories))
