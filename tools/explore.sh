#!/usr/bin/env bash
# The crash explorer's whole sweep (tests/explorer): every scenario with one
# to three appends, every hand, every point of its dry run and every fault
# that can fall there, and the faults in the other window's process, the
# next start's look and the rerun, two in a round, by the rule in
# tests/explorer/Points.cpp; run by as many processes side by side as the
# machine has cores. Prints scenarios × appends × hands, the points over
# them, the rounds, and the unsound count by scenario and by hand; the
# unsound rounds, each with the command that replays it, go to a file.
# Exits non-zero when any round is unsound. ORVELA_EXPLORER_COUNT_ONLY=1
# prints the rounds of each group and of each form without running them
# (the dry runs still run). ORVELA_EXPLORER_FAULT=full-half (a fault's name
# as a round's text gives it) runs only the rounds where such a fault falls.
#
#   bash tools/explore.sh                 # everything
#   bash tools/explore.sh ring-stage      # one scenario
#   bash tools/explore.sh sample/2        # one scenario with two appends
#   bash tools/explore.sh sample/2/other-move
#
# Uses the sanitized build of tools/test.sh (build/asan, or
# ORVELA_EXPLORER_BUILD), configured and built here when missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${ORVELA_EXPLORER_BUILD:-$root/build/asan}
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1 CCACHE_NODIRECT=1
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime CCACHE_PCH_EXTSUM=1
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DORVELA_SANITIZE=ON -DORVELA_FUZZ=ON -DORVELA_TESTS=ON -DORVELA_BENCH=OFF -DORVELA_PCH=ON
fi
cmake --build "$build" --target test_explorer
unsound=${ORVELA_EXPLORER_UNSOUND:-$build/explorer-unsound.txt}
: > "$unsound"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
LC_ALL=C.UTF-8 ORVELA_EXPLORER_SWEEP=1 ORVELA_EXPLORER_ONLY="${1:-}" \
  ORVELA_EXPLORER_WORKERS="${ORVELA_EXPLORER_WORKERS:-$(nproc)}" ORVELA_EXPLORER_UNSOUND="$unsound" \
  "$build/bin/test_explorer" --gtest_filter=Explorer.Sweep --gtest_color=no || status=$?
if [ -s "$unsound" ]; then
  echo "The unsound rounds, each with its replay command: $unsound"
fi
exit "$status"
