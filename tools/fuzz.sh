#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on) in the test command's tree build/asan when
# that tree has them (else in build/fuzz), then runs every target, or
# the one named, over its seeds (fuzz/seeds/NAME) and fuzzes it for the
# given seconds (20 by default), as many targets side by side as there are
# processors. Fails when any target reports; its log and the input that made
# the report stay in the build's logs/ and artifacts/.
#   bash tools/fuzz.sh [target|all] [seconds]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
which=${1:-all}
seconds=${2:-20}
build=${ORVELA_FUZZ_BUILD:-}
if [ -z "$build" ]; then
  build=$root/build/fuzz
  grep -qx 'ORVELA_FUZZ:BOOL=ON' "$root/build/asan/CMakeCache.txt" 2>/dev/null && build=$root/build/asan
fi
bash tools/ensure-packages.sh tools/packages/build.txt tools/packages/fuzz.txt
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1 CCACHE_NODIRECT=1
# As tools/test.sh: objects compiled against precompiled headers are cached.
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime CCACHE_PCH_EXTSUM=1

targets=$(sed -n 's/^orvela_fuzz(\([A-Za-z0-9_]*\).*/\1/p' fuzz/CMakeLists.txt)
if [ "$which" != all ]; then
  grep -qx "$which" <<<"$targets" || { echo "no fuzz target $which; there are: $targets" >&2; exit 2; }
  targets=$which
fi

# A tree that already builds the fuzz targets (the test command's) is taken
# as it is configured; otherwise a clang tree of their own.
if ! grep -qx 'ORVELA_FUZZ:BOOL=ON' "$build/CMakeCache.txt" 2>/dev/null; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DORVELA_FUZZ=ON -DORVELA_TESTS=OFF -DORVELA_BENCH=OFF >/dev/null
fi
# Only the fuzz targets and the libraries they link.
cmake --build "$build" --target $(sed 's/^/fuzz_/' <<<"$targets")

mkdir -p "$build/corpus" "$build/artifacts" "$build/logs"
run_one() {
  local name=$1
  mkdir -p "$build/corpus/$name"
  # New inputs go to the build's corpus (the seeds in the source tree stay
  # as they are); an allocation beyond 2 GB, a slow input or a leak is a
  # report like a crash.
  # Seeds in the source tree where the target has some.
  local seeds=()
  [ -d "$root/fuzz/seeds/$name" ] && seeds=("$root/fuzz/seeds/$name")
  # A fixed seed (ORVELA_FUZZ_SEED) makes a run repeatable: the test
  # command sets one so that a result does not depend on chance.
  local seed=()
  [ -n "${ORVELA_FUZZ_SEED:-}" ] && seed=(-seed="$ORVELA_FUZZ_SEED")
  # A temporary folder of its own: whatever the target leaves there after
  # it ends is a report too (a run must clean up as the tests do).
  local tmp="$build/tmp/$name"
  rm -rf "$tmp" && mkdir -p "$tmp"
  if TMPDIR="$tmp" "$build/bin/fuzz_$name" "${seed[@]}" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2560 -malloc_limit_mb=2048 \
       -artifact_prefix="$build/artifacts/$name-" "$build/corpus/$name" "${seeds[@]}" \
       >"$build/logs/$name.log" 2>&1; then
    if [ -n "$(ls -A "$tmp")" ]; then
      echo "fuzz $name: REPORT, left in the temporary folder: $(ls -A "$tmp" | head -5 | tr '\n' ' ')" >&2
      return 1
    fi
    echo "fuzz $name: no report ($(grep -o 'Done [0-9]* runs' "$build/logs/$name.log" | tail -1))"
  else
    echo "fuzz $name: REPORT, see $build/logs/$name.log" >&2
    grep -A30 -m1 'ERROR\|runtime error\|==[0-9]*==' "$build/logs/$name.log" >&2 || tail -30 "$build/logs/$name.log" >&2
    return 1
  fi
}
export -f run_one
export build root seconds
jobs=$(nproc)
xargs -P "$jobs" -I{} bash -c 'run_one {}' <<<"$targets"
