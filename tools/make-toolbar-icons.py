#!/usr/bin/env python3
"""Writes the toolbar pictures of orvela (app/icons/<command id>.svg) and
their Qt resource list (app/icons/orvela_icons.qrc). Each picture is a 20 x 20
drawing made of a few shapes; edit the table below and run this again."""
import os
import sys

INK = "#1f2a44"
RED = "#c62828"
GREEN = "#2e7d32"
BLUE = "#1565c0"
YELLOW = "#f2c14e"
GREY = "#8a94a6"


def svg(body):
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="20" height="20" viewBox="0 0 20 20">'
            + body + "</svg>\n")


def text(t, x=10, y=14, size=9, colour=INK, weight="bold"):
    return (f'<text x="{x}" y="{y}" font-family="DejaVu Sans, sans-serif" font-size="{size}" '
            f'font-weight="{weight}" text-anchor="middle" fill="{colour}">{t}</text>')


def line(x1, y1, x2, y2, colour=INK, w=1.6):
    return (f'<line x1="{x1}" y1="{y1}" x2="{x2}" y2="{y2}" stroke="{colour}" stroke-width="{w}" '
            'stroke-linecap="round"/>')


def circle(cx, cy, r, colour=INK, fill="none", w=1.5):
    return f'<circle cx="{cx}" cy="{cy}" r="{r}" stroke="{colour}" stroke-width="{w}" fill="{fill}"/>'


def rect(x, y, w, h, colour=INK, fill="none", sw=1.4, rx=1):
    return (f'<rect x="{x}" y="{y}" width="{w}" height="{h}" rx="{rx}" stroke="{colour}" '
            f'stroke-width="{sw}" fill="{fill}"/>')


def path(d, colour=INK, fill="none", w=1.6):
    return (f'<path d="{d}" stroke="{colour}" stroke-width="{w}" fill="{fill}" '
            'stroke-linejoin="round" stroke-linecap="round"/>')


def folder(dx=0, dy=0, scale=1.0):
    s = scale
    return (f'<g transform="translate({dx} {dy}) scale({s})">'
            + path("M2 5 h5 l2 2 h8 v9 h-15 z", fill=YELLOW) + "</g>")


def plus(cx, cy, r=3, colour=GREEN):
    return line(cx - r, cy, cx + r, cy, colour, 2) + line(cx, cy - r, cx, cy + r, colour, 2)


def minus(cx, cy, r=3, colour=RED):
    return line(cx - r, cy, cx + r, cy, colour, 2)


def cross(cx, cy, r=3, colour=RED, w=2):
    return line(cx - r, cy - r, cx + r, cy + r, colour, w) + line(cx - r, cy + r, cx + r, cy - r, colour, w)


def picture(dx=0, dy=0):
    return (rect(2 + dx, 3 + dy, 14, 12, fill="#dfe6f0")
            + path(f"M{3+dx} {14+dy} l4 -5 l3 3 l2 -2 l3 4", colour=GREY, w=1.2))


def disk(dx=0, dy=0):
    return (rect(3 + dx, 3 + dy, 14, 14, fill="#9fb8d8", rx=1.5) + rect(6 + dx, 3 + dy, 8, 5, fill="#ffffff", sw=1)
            + rect(6 + dx, 11 + dy, 8, 6, fill=INK, sw=0))


def magnifier():
    return circle(8, 8, 5, fill="#ffffff") + line(12, 12, 17, 17, INK, 2.4)


def star(cx, cy, r=2.2, colour=INK):
    return circle(cx, cy, r, colour, fill=colour, w=0.5)


def arrow_right(colour=BLUE):
    return path("M3 10 h11 M10 5 l5 5 l-5 5", colour=colour, w=2.4)


def arrow_left(colour=BLUE):
    return path("M17 10 h-11 M10 5 l-5 5 l5 5", colour=colour, w=2.4)


def code(t, colour=INK):
    """A developer button: a short code on a grey plate."""
    return rect(1.5, 3, 17, 14, colour=GREY, fill="#eef1f5", rx=2) + text(t, y=13.5, size=8, colour=colour)


ICONS = {
    # Toolbar 142: files, display, settings.
    57601: folder(),
    32816: folder(-1, 1, 0.9) + plus(15, 5),
    32898: folder(-1, 1, 0.9) + text("*", 15, 11, 12, RED),
    32821: picture() + cross(14, 14),
    32941: picture(1, -1) + picture(-1, 2) + cross(14, 15),
    32865: disk(),
    32868: disk(2, -1) + disk(-1, 2),
    32860: rect(3, 4, 14, 13, fill="#ffffff") + rect(3, 4, 14, 4, fill=RED, sw=1) + text("12", 10, 16, 7),
    32854: path("M4 16 l7 -11 l5 3 l-7 11 z", fill="#f4b6c2") + line(3, 17, 17, 17, INK, 1.2),
    57668: circle(10, 10, 8, BLUE, fill="#e3f0ff") + text("?", 10, 14.5, 12, BLUE),
    32774: magnifier() + plus(8, 8, 2.5, INK),
    32775: magnifier() + minus(8, 8, 2.5, INK),
    32776: circle(10, 10, 6, fill="#3a3f4b") + path("M10 1 v2 M10 17 v2 M1 10 h2 M17 10 h2", w=1.4),
    32777: circle(10, 10, 4.5, "#d08b00", fill=YELLOW)
    + path("M10 1 v3 M10 16 v3 M1 10 h3 M16 10 h3 M3.6 3.6 l2 2 M14.4 14.4 l2 2 M3.6 16.4 l2 -2 M14.4 5.6 l2 -2",
           colour="#d08b00", w=1.4),
    32782: rect(2, 16, 16, 1, sw=0, fill=INK) + rect(3, 11, 2, 5, sw=0, fill=BLUE) + rect(6, 6, 2, 10, sw=0, fill=BLUE)
    + rect(9, 3, 2, 13, sw=0, fill=BLUE) + rect(12, 8, 2, 8, sw=0, fill=BLUE) + rect(15, 12, 2, 4, sw=0, fill=BLUE),
    32789: rect(3, 3, 14, 14, fill="#ffffff") + path("M3 3 h14 l-14 14 z", fill=INK, w=1),
    32797: text("12", 10, 14, 10),
    32798: path("M2 16 C 7 16, 7 4, 10 4 S 13 16, 18 16") + line(6, 11, 6, 14, RED, 1.4) + line(14, 9, 14, 13, RED, 1.4),
    32808: path("M3 3 v14 h14", w=1.3) + path("M4 16 C 8 16, 8 5, 10.5 5 S 13 16, 17 16", colour=BLUE),
    32823: circle(10, 10, 8, BLUE, fill="#e3f0ff") + text("i", 10, 14.5, 11, BLUE),
    32783: circle(10, 10, 3, fill="#ffffff")
    + path("M10 2 v3 M10 15 v3 M2 10 h3 M15 10 h3 M4.3 4.3 l2.1 2.1 M13.6 13.6 l2.1 2.1 M4.3 15.7 l2.1 -2.1 "
           "M13.6 6.4 l2.1 -2.1", w=2.2) + circle(10, 10, 5.2, w=1.6),
    32893: disk() + circle(10, 10, 6.5, RED, w=1.2).replace('/>', ' stroke-dasharray="2 1.5"/>'),
    32906: '<ellipse cx="10" cy="10" rx="8" ry="4.5" stroke="#1f2a44" stroke-width="1.4" fill="none"/>'
    + circle(10, 10, 2.2, "#d08b00", fill=YELLOW) + star(17, 11, 1.6, BLUE),
    32920: text("O-C", 10, 13.5, 7.5),
    32918: star(6, 7, 2.5) + circle(6, 7, 4.5, w=1) + text("=", 11, 12, 9) + star(15, 13, 2.5) + circle(15, 13, 4.5, w=1),
    32924: path("M3 15 L7 8 L12 10 L17 4", w=1.1) + star(3, 15, 1.5) + star(7, 8, 1.5) + star(12, 10, 1.5)
    + star(17, 4, 1.5),
    32926: star(6, 7, 2.8) + rect(11, 11, 2, 6, sw=0, fill=BLUE) + rect(14, 8, 2, 9, sw=0, fill=BLUE)
    + rect(17, 13, 2, 4, sw=0, fill=BLUE),
    32930: text("wy", 10, 13.5, 9, BLUE),
    32940: folder(-1, -2, 0.85) + folder(2, 1, 0.85) + folder(4, 4, 0.75),
    32945: star(3, 15, 1.3) + star(7, 12, 1.5) + star(11, 9, 1.7) + path("M13 7 l4 -3 M13.5 3.5 h3.5 v3.5", BLUE, w=1.6),
    # Toolbar 128: measurement and image operations.
    32795: circle(10, 10, 6) + line(10, 1, 10, 6) + line(10, 14, 10, 19) + line(1, 10, 6, 10) + line(14, 10, 19, 10),
    32813: line(4, 16, 16, 4, INK, 3),
    32809: star(5, 5) + star(15, 6) + star(8, 15) + path("M5 5 L15 6 L8 15 z", colour=GREY, w=0.8)
    + path("M11 14 l2.5 2.5 l5 -6", GREEN, w=2),
    32800: circle(8, 9, 5.5) + star(8, 9, 1.6) + path("M11 15 l2.5 2.5 l5 -6", GREEN, w=2),
    32810: text("&#945;&#948;", 10, 14, 10, BLUE),
    32811: text("&#945;&#948;", 9, 12, 9, BLUE) + text("L", 15.5, 18.5, 7, RED),
    32824: star(5, 6, 1.5) + line(5, 6, 9, 4, RED, 1.3) + star(14, 9, 1.5) + line(14, 9, 17, 13, RED, 1.3)
    + star(7, 15, 1.5) + line(7, 15, 3, 17, RED, 1.3),
    32913: text("A", 10, 14.5, 12) + path("M3 6 a8 8 0 0 1 13 -1 M16 2 v3.5 h-3.5", GREEN, w=1.5),
    32858: rect(3, 3, 14, 14, fill="#3a3f4b") + text("D", 10, 14, 9, "#ffffff"),
    32859: rect(3, 3, 14, 14, fill="#fff7d6") + text("F", 10, 14, 9),
    32907: rect(2, 5, 11, 11, fill="#fff7d6") + rect(6, 2, 11, 11, fill="#fff7d6") + text("F", 11.5, 11.5, 8),
    32904: path("M2 15 L18 6", colour=GREY, w=1.2) + path("M2 13 h16", BLUE, w=2),
    32909: "".join(rect(3 + 5 * c, 3 + 5 * r, 4, 4, sw=0.8, fill=("#8a94a6" if (r, c) == (1, 1) else "#dfe6f0"))
                   for r in range(3) for c in range(3)),
    32910: rect(2, 6, 8, 8, fill="#dfe6f0") + rect(10, 6, 8, 8, fill="#dfe6f0") + plus(10, 10, 2.5),
    32803: circle(10, 10, 6.5, GREEN) + star(10, 10, 2),
    32844: star(6, 14, 2.2) + path("M8 12 L16 4 M11 4 h5 v5", BLUE, w=1.8),
    32845: magnifier() + star(8, 8, 1.8, RED),
    32804: cross(10, 10, 6, RED, 2.6),
    32805: circle(9, 11, 6.5) + plus(15.5, 4.5, 3),
    32806: circle(9, 11, 6.5) + minus(15.5, 4.5, 3),
    32807: circle(6, 10, 4) + circle(14, 10, 4),
    32881: circle(11, 11, 6, GREEN) + text("&#945;", 5, 9, 9, BLUE),
    32897: line(5, 15, 15, 5, INK, 2) + circle(5, 15, 2.5, GREEN) + circle(15, 5, 2.5, GREEN),
    32946: circle(10, 10, 6.5) + path("M10 1.5 v5 M10 13.5 v5 M1.5 10 h5 M13.5 10 h5", RED, w=1.4) + star(10, 10, 1.4),
    32818: arrow_left(),
    32819: arrow_right(),
    32846: rect(2, 3, 7, 7, fill="#dfe6f0") + rect(11, 10, 7, 7, fill="#dfe6f0") + path("M6 12 v3 h3 M13 8 v-3 h-3", BLUE, w=1.4),
    32876: rect(2, 5, 9, 10, fill="#ffffff") + rect(9, 5, 9, 10, fill="#3a3f4b") + star(6, 10, 1.5) + star(14, 9, 1.5, "#ffffff"),
    32894: rect(2, 3, 10, 10, fill="#dfe6f0") + rect(7, 7, 10, 10, fill="#dfe6f0").replace('fill="#dfe6f0"', 'fill="none"')
    + plus(12, 12, 2),
    32942: rect(4, 4, 12, 12, fill="#ffffff", sw=1) + rect(8, 8, 4, 4, RED, fill=RED, sw=0) + cross(10, 10, 5, INK, 1.2),
    32943: path("M1.5 10 C 5 4, 15 4, 18.5 10 C 15 16, 5 16, 1.5 10 z", w=1.4) + circle(10, 10, 2.8, fill=BLUE, w=1),
    # Toolbar 140: the extended (developer's) toolbar, short codes.
    32927: code("Sc"), 32928: code("&#945;^"), 32929: code("**"), 32786: code("New", GREEN),
    32791: code("LS"), 32802: code("FP"), 32801: code("FB"), 32814: code("E&gt;"), 32815: code("E+"),
    32841: code("FT"), 32856: code("U2"), 32869: code("IL"), 32870: code("Pt"), 32871: code("3*"),
    32877: code("MP"), 32878: code("PT"), 32879: code("GT"), 32885: code("Ha"), 32889: code("DT"),
    32891: code("DF"), 32892: code("DP"), 32895: code("&#931;N"), 32896: code("B3"), 32899: code("ET"),
    32900: code("OS"), 32905: code("Mc"), 32908: code("Sn"), 32911: code("Al"), 32915: code("BS"),
    32921: code("BR"), 32944: code("+&gt;"), 32916: code("PS"), 32917: code("Lg"), 32922: code("Me"),
    32923: code("MR"), 32925: code("LP"), 32932: code("A1"), 32933: code("A2"), 32934: code("A3"),
    32935: code("A4"), 32936: code("A5"), 32937: code("A6"),
    57607: rect(5, 2, 10, 6, fill="#ffffff") + rect(2, 8, 16, 7, fill="#9fb8d8") + rect(5, 12, 10, 6, fill="#ffffff"),
}


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "app", "icons")
    os.makedirs(out, exist_ok=True)
    for cid, body in ICONS.items():
        with open(os.path.join(out, f"{cid}.svg"), "w", encoding="utf-8") as f:
            f.write(svg(body))
    with open(os.path.join(out, "orvela_icons.qrc"), "w", encoding="utf-8") as f:
        f.write('<!DOCTYPE RCC>\n<RCC version="1.0">\n<qresource prefix="/icons">\n')
        for cid in sorted(ICONS):
            f.write(f'  <file>{cid}.svg</file>\n')
        f.write("</qresource>\n</RCC>\n")


if __name__ == "__main__":
    main()
