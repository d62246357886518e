#!/usr/bin/env bash
# Builds the benchmarks in Release (no sanitizers) and runs the ones named, or all.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
# The peers the benchmarks link (cfitsio, GSL, ...) are listed beside the
# build packages.
bash tools/ensure-packages.sh tools/packages/*.txt
build=$root/build/bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVELA_TESTS=OFF -DORVELA_BENCH=ON
cmake --build "$build"
# Benchmarks on real frames read the fixtures of the test-data step.
export ORVELA_TESTDATA=${ORVELA_TESTDATA:-$root/build/asan/testdata}
# The executables land in the runtime folder of the build.
for b in "$build"/bin/bench_*; do
  name=$(basename "$b")
  if [ $# -eq 0 ] || [[ " $* " == *" ${name#bench_} "* ]]; then "$b"; fi
done
