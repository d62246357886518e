#!/usr/bin/env python3
"""Judges each variant by the records its values give (variants.py), for the
readings of several builds side by side:
  legitimate variants: right when the records written are those expected,
  value for value (to 1e-12 relative) and label, and no line is counted;
  counted when an expected star is missing and at least as many lines are
  counted; dropped when a star is missing and fewer lines are counted (a
  silent drop); wrong when a record is written that the values do not give.
  variants that cannot be read: counted when no star is written and the
  line is counted; dropped when no star and no count; guessed when the
  records written are those a guess would get right (rows under no header
  read by word count); wrong when another star is written.

usage: judge.py EXPECTED RESULTS_NAME=FILE [RESULTS_NAME=FILE ...]"""
import collections
import json
import sys

expected = [json.loads(line) for line in open(sys.argv[1])]
builds = [arg.split("=", 1) for arg in sys.argv[2:]]


def results(path):
    out, current = {}, None
    for line in open(path):
        parts = line.split()
        if parts[0] == "r":
            out[current][2].append(([float(x) for x in parts[1:11]], parts[11]))
        else:
            current = parts[0]
            out[current] = (int(parts[1]), int(parts[2]), [])
    return out


def same(a, b):
    return all(x == y or abs(x - y) <= 1e-12 * max(abs(x), abs(y)) for x, y in zip(a, b))


def matches(records, expected, label):
    left = list(expected)
    for values, lab in records:
        match = next((k for k, e in enumerate(left) if same(values, e) and lab == label), None)
        if match is None:
            return False
        left.pop(match)
    return not left


def judge(t, res):
    stars, counted, records = res["v%d" % t["id"]]
    label = (("d2e0e4e9%02x" % ord(t["code"])) if t["code"] >= "5" else "0000000000")
    if not t["legit"] and records and t.get("guessed") and matches(records, t["guessed"], label):
        return "guessed"
    left = list(t["stars"])
    for values, lab in records:
        match = next((k for k, e in enumerate(left) if same(values, e) and lab == label), None)
        if match is None:
            return "wrong"
        left.pop(match)
    missing = len(left)
    if not t["legit"]:
        return "counted" if counted >= max(1, t["counted"]) else "dropped"
    if missing == 0:
        return "right" if counted == 0 else "right+count"
    return "counted" if counted >= missing else "dropped"


table = collections.defaultdict(collections.Counter)
judged = {name: results(path) for name, path in builds}
totals = collections.defaultdict(collections.Counter)
for t in expected:
    kind = "legitimate" if t["legit"] else "unreadable"
    for name, _ in builds:
        j = judge(t, judged[name])
        table[(kind, t["category"], t["code"])][name + " " + j] += 1
        totals[kind][name + " " + j] += 1
    table[(kind, t["category"], t["code"])]["all"] += 1
    totals[kind]["all"] += 1

outcomes = ["right", "right+count", "counted", "dropped", "guessed", "wrong"]
names = [n for n, _ in builds]
header = "%-10s %-12s %-4s %6s " % ("kind", "category", "code", "all") + " ".join(
    "%11s" % ("%s %s" % (n, o[:7])) for n in names for o in outcomes)
print(header)
for key in sorted(table):
    row = table[key]
    print("%-10s %-12s %-4s %6d " % (key + (row["all"],)) + " ".join(
        "%11d" % row[n + " " + o] for n in names for o in outcomes))
print()
for kind in ("legitimate", "unreadable"):
    print("%s variants: %d" % (kind, totals[kind]["all"]))
    for n in names:
        print("  %-8s " % n + ", ".join("%s %d" % (o, totals[kind][n + " " + o]) for o in outcomes))
