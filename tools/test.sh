#!/usr/bin/env bash
# Builds the whole project once, with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test under them, then every fuzz
# target of the same build over its seeds and 20 s of fuzzing (tools/fuzz.sh).
# Installs what a fresh Debian 12 machine lacks first.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash tools/ensure-packages.sh tools/packages/*.txt
build=${ORVELA_TEST_BUILD:-$root/build/asan}
# ccache (when present) keys on paths relative to the checkout, so a fresh
# clone in another folder reuses what an earlier build on this machine made.
# Preprocessor mode (no direct mode): a result is keyed on the preprocessed
# source, so a header that another checkout of the tree resolved elsewhere
# can never bring back an object compiled against another class layout.
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1 CCACHE_NODIRECT=1
# Objects compiled against the precompiled headers (cmake/OrvelaPrecompile.cmake)
# are cached under the checksum file beside each header, which does not
# depend on where the checkout is; ccache takes the headers only with these.
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime CCACHE_PCH_EXTSUM=1
bash tools/testdata.sh "$build/testdata"
# One tree for the tests and the fuzz targets: clang compiles every object
# once with the sanitizers and the fuzzer's coverage, against precompiled
# standard, GoogleTest and Qt headers.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DORVELA_SANITIZE=ON -DORVELA_FUZZ=ON -DORVELA_TESTS=ON -DORVELA_BENCH=OFF -DORVELA_PCH=ON
cmake --build "$build"
# The explorer's sample draws its rounds by the tree's hash, so that each
# tree tries other points; it prints the seed, and ORVELA_EXPLORER_SEED set
# to it draws the same rounds again. Without git the seed is fixed.
if [ -z "${ORVELA_EXPLORER_SEED:-}" ] && tree=$(git -C "$root" rev-parse --short=12 'HEAD^{tree}' 2>/dev/null); then
  export ORVELA_EXPLORER_SEED=$tree
fi
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
# The fuzz targets, each over its seeds and 20 s of fuzzing from a fixed
# seed, so that the same tree passes or fails alike; any report fails.
# Longer runs with other seeds are tools/fuzz.sh's own work.
ORVELA_FUZZ_BUILD=$build ORVELA_FUZZ_SEED=${ORVELA_FUZZ_SEED:-1} bash tools/fuzz.sh all "${ORVELA_FUZZ_SECONDS:-20}"
