#!/usr/bin/env bash
# Catalogue star records packed by Python's struct module ('<10d80s'), the
# independent reference for the extract's byte layout. Writes
# catalog/records.txt (one record a line: ten doubles as repr, then the label
# in hex) and catalog/records.bin (the same records packed).
set -euo pipefail
out=${1:?}/catalog
mkdir -p "$out"
[ -s "$out/records.bin" ] && [ -s "$out/records.txt" ] && exit 0
"${PYTHON:-/usr/bin/python3}" - "$out" <<'PY'
import math, os, struct, sys
out = sys.argv[1]
marker = bytes([0xD2, 0xE0, 0xE4, 0xE9])
rows = [
    ((0.0,) * 10, b""),
    ((123.456789012345, -1234.56789, 0.5, -12.25, 11.3, 12.7, 0.015, 0.02, 0.001, 0.3), b""),
    ((1439.9999999, 5399.999, -3.0e-5, 1.0e300, 0.0, 25.0, 1.0, 1.0, 1.0, 1.0), b"raw catalogue bytes \x00\x01\xff"),
    ((-0.0, 5e-324, float("inf"), -float("inf"), 2.2250738585072014e-308, 1.0 / 3.0,
      math.pi, -math.e, 1e-310, 6.02214076e23), bytes(range(80))),
    ((600.0, 1200.0, 1.5, -2.5, 14.1, 15.2, 0.0, 0.0, 0.0, 0.0), marker + b"9" + b"UCAC5 2015.5"),
]
with open(out + "/records.txt.tmp", "w") as t, open(out + "/records.bin.tmp", "wb") as b:
    for values, label in rows:
        b.write(struct.pack("<10d80s", *values, label))
        t.write(" ".join(repr(v) for v in values) + " " + label.ljust(80, b"\0").hex() + "\n")
os.replace(out + "/records.txt.tmp", out + "/records.txt")
os.replace(out + "/records.bin.tmp", out + "/records.bin")
PY
