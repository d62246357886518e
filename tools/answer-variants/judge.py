#!/usr/bin/env python3
"""Judges each variant against its plain answer, by the converter before and
after a change: right when the variant gives the plain answer's records and
counts no line; counted when it gives no star and counts its line; dropped
when it gives no star and counts nothing; same+count when the plain line is
no star either (a negative magnitude, say) and the variant's is counted;
wrong when it gives another star.

usage: judge.py CATEGORIES RESULTS_BEFORE RESULTS_AFTER"""
import collections
import sys

categories_file, before_file, after_file = sys.argv[1:4]


def results(path):
    out = {}
    for line in open(path):
        ident, stars, unread, digest = line.split()
        out[ident] = (int(stars), int(unread), digest)
    return out


before, after = results(before_file), results(after_file)
rows = [line.rstrip("\n").split(None, 3) for line in open(categories_file) if line.strip()]


def judge(res, n):
    v, p = res["v%s" % n], res["p%s" % n]
    if v == p:
        return "right"
    # The same stars, the variant's line (no star in the plain answer either)
    # counted as one that does not read.
    if v[0] == p[0] and v[2] == p[2] and v[1] == p[1] + 1:
        return "same+count"
    if v[0] == p[0] - 1 and v[1] == p[1] + 1:
        return "counted"
    if v[0] == p[0] - 1 and v[1] == p[1]:
        return "dropped"
    return "wrong"


table = collections.defaultdict(collections.Counter)
lost, differ, plains = [], [], 0
for n, category, code, what in rows:
    b, a = judge(before, n), judge(after, n)
    key = (category, code)
    table[key]["all"] += 1
    table[key]["before " + b] += 1
    table[key]["after " + a] += 1
    if before["p%s" % n] != after["p%s" % n]:
        plains += 1
    if b == "right" and a != "right":
        lost.append((n, category, code, what, a))
    if b == "right" and a == "right" and before["v%s" % n] != after["v%s" % n]:
        differ.append((category, code, what))

names = ["all", "before right", "after right", "before counted", "after counted", "before dropped",
         "after dropped", "before wrong", "after wrong", "before same+count", "after same+count"]
print("%-8s %-4s " % ("kind", "code") + " ".join("%9s" % n.replace("before ", "b.").replace("after ", "a.").replace("same+count", "s+c")
                                               for n in names))
total = collections.Counter()
for key in sorted(table):
    total.update(table[key])
    print("%-8s %-4s " % key + " ".join("%9d" % table[key][n] for n in names))
print("%-8s %-4s " % ("total", "") + " ".join("%9d" % total[n] for n in names))
print("plain answers read differently after: %d" % plains)
print("read right before, not after: %d" % len(lost))
for (category, code, now), count in sorted(collections.Counter((r[1], r[2], r[4]) for r in lost).items()):
    print("  %-8s %-4s now %-10s %d" % (category, code, now, count))
print("read right both times, differently: %d" % len(differ))
