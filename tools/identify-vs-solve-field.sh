#!/usr/bin/env bash
# The field identification's peer on a real frame, in one run: star detection
# plus identification of the EY UMa thumbnail (bench_FieldIdentificationBench,
# BM_EyUmaDetectAndIdentify) beside astrometry.net's solve-field on the same
# file with scale and position hints and a CPU limit, against its Tycho-2
# indexes 07 and 08 (unpacked from their Debian packages, not installed).
# Prints both times, the ratio (target at most 1/20) and one trial at
# n = 100, m = 200 (target under 20 ms). Never part of the test suite.
#   usage: tools/identify-vs-solve-field.sh [TESTDATA] [BENCH_BINARY]
#   TESTDATA      the test-data folder (default build/asan/testdata; made by
#                 tools/testdata.sh, it holds idresults/eyuma.fits, the
#                 thumbnail without its WCS cards, and idresults/stars.txt)
#   BENCH_BINARY  default build/bench/bin/bench_FieldIdentificationBench
#                 (tools/bench.sh builds it)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
testdata=$(cd "${1:-$root/build/asan/testdata}" && pwd)
bench=${2:-$root/build/bench/bin/bench_FieldIdentificationBench}
runs=${SOLVE_FIELD_RUNS:-5}
frame=$testdata/idresults/eyuma.fits
[ -s "$frame" ] && [ -s "$testdata/idresults/stars.txt" ] ||
  { echo "run tools/testdata.sh $testdata first" >&2; exit 1; }
[ -x "$bench" ] || { echo "$bench missing: build the benchmarks (tools/bench.sh)" >&2; exit 1; }
bash "$root/tools/ensure-packages.sh" "$root/tools/packages/catalog.txt"

export TESTDATA_DEB_CACHE=$testdata/.debs
source "$root/tools/testdata-lib.sh"
for band in 07 08; do
  deb_extract astrometry-data-tycho2-$band-littleendian \
    usr/share/astrometry/index-tycho2-$band.littleendian.fits \
    "$testdata/.cache/index-tycho2-$band.littleendian.fits"
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'inparallel\ncpulimit 30\nindex %s\nindex %s\n' \
  "$testdata/.cache/index-tycho2-07.littleendian.fits" \
  "$testdata/.cache/index-tycho2-08.littleendian.fits" >"$work/astrometry.cfg"

# The peer: wall time of each run, the median kept.
: >"$work/times"
for _ in $(seq "$runs"); do
  rm -rf "$work/out" && mkdir "$work/out"
  start=$(date +%s.%N)
  solve-field --config "$work/astrometry.cfg" --dir "$work/out" --overwrite --no-plots \
    --scale-units arcsecperpix --scale-low 8 --scale-high 10 \
    --ra 135.617 --dec 49.786 --radius 1 --cpulimit 30 "$frame" >"$work/log" 2>&1
  end=$(date +%s.%N)
  [ -e "$work/out/eyuma.solved" ] || { cat "$work/log" >&2; echo "solve-field did not solve" >&2; exit 1; }
  echo "$start $end" | awk '{ printf "%.6f\n", $2 - $1 }' >>"$work/times"
done

ORVELA_TESTDATA=$testdata "$bench" --benchmark_filter='BM_EyUmaDetectAndIdentify|BM_OneTrial/n:100/m:200' \
  --benchmark_format=json --benchmark_out="$work/bench.json" >/dev/null

/usr/bin/python3 - "$work/times" "$work/bench.json" <<'PY'
import json, statistics, sys
peer = statistics.median(float(t) for t in open(sys.argv[1]))
runs = {b["name"]: b for b in json.load(open(sys.argv[2]))["benchmarks"]}
def ms(name):
    b = runs[name]
    if b.get("error_occurred"):
        sys.exit("%s: %s" % (name, b.get("error_message")))
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
    return b["real_time"] * scale
ident = ms("BM_EyUmaDetectAndIdentify")
trial = ms("BM_OneTrial/n:100/m:200")
print("solve-field with hints (median of %d): %.1f ms" % (sum(1 for _ in open(sys.argv[1])), peer * 1e3))
print("detection + identification:           %.3f ms (matched %d, %.4f \"/px)"
      % (ident, runs["BM_EyUmaDetectAndIdentify"]["matched"], runs["BM_EyUmaDetectAndIdentify"]["scale"]))
print("ratio: 1/%.0f (target at most 1/20)" % (peer * 1e3 / ident))
print("one trial at n = 100, m = 200: %.1f ms (target under 20 ms)" % trial)
PY
