#!/usr/bin/env bash
# Shows that the crash explorer fails on plausible regressions of the step
# records: each patch of tools/mutants (its first comment line says what it
# breaks, its second names a sweep group, "# sweep: ring-stage/2/none",
# and may name after it the one fault kind whose rounds the sweep takes,
# as ORVELA_EXPLORER_FAULT does, "# sweep: batch-file/1/other-move
# full-half"; a third, "# runs: 5", runs the mutant's sweep up to that many
# times, until it catches it, for a mutant that only one order of two
# processes, which no fault fixes, shows) is
# applied to a fresh worktree at HEAD, whose test_explorer is built with the
# options of tools/test.sh; then the CI sample (Explorer.SampleOfPoints,
# seeded by HEAD's tree as tools/test.sh seeds it) and the named sweep group
# run there. An unsound round counts only where the unmutated tree, run
# alike once (and kept for the same tree in build/mutants), is sound: the
# program may have unsound rounds of its own. Prints one line per mutant;
# exits non-zero when a patch no longer applies, a mutant does not build, or
# the explorer does not catch it.
#
#   bash tools/mutants.sh                      # every mutant
#   bash tools/mutants.sh doubt-cut moves-one-line
#
# ORVELA_EXPLORER_WORKERS (4) rounds run side by side. What the runs print
# stays in build/mutants/<tree>; ORVELA_MUTANTS_KEEP=1 keeps each worktree.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
workers=${ORVELA_EXPLORER_WORKERS:-4}
export CCACHE_BASEDIR CCACHE_NOHASHDIR=1 CCACHE_NODIRECT=1
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime CCACHE_PCH_EXTSUM=1
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LC_ALL=C.UTF-8
testdata=$root/build/asan/testdata
[ -d "$testdata" ] || bash tools/testdata.sh "$testdata"
# The seed as tools/test.sh draws it (ORVELA_EXPLORER_SEED, else HEAD's
# tree); the unmutated tree's runs are kept by the seed and the last commit
# of the program (this script and its patches aside).
if [ -z "${ORVELA_EXPLORER_SEED:-}" ]; then
  ORVELA_EXPLORER_SEED=$(git rev-parse --short=12 'HEAD^{tree}')
fi
seed=$ORVELA_EXPLORER_SEED
kept=$root/build/mutants/$seed-$(git rev-list -1 --abbrev-commit --abbrev=12 HEAD -- . ':(exclude)tools/mutants' ':(exclude)tools/mutants.sh' ':(exclude)README.md')
mkdir -p "$kept"
tmp=$(mktemp -d)
if [ "${ORVELA_MUTANTS_KEEP:-0}" = 1 ]; then
  echo "worktrees and outputs kept in $tmp"
else
  trap 'rm -rf "$tmp"; git worktree prune' EXIT
fi

if [ $# -eq 0 ]; then
  set -- $(cd tools/mutants && ls *.patch | sed 's/\.patch$//')
fi

# The worktrees stand one at a time at one place under the build folder,
# so that ccache, which keys objects on that place too, compiles only what
# a patch changed once the first tree is built.
place=$root/build/mutants/tree

# A worktree of HEAD, the patch $2 (none when empty) applied, its
# test_explorer built, moved to $1 once its runs may start; false, saying
# why, when it cannot be.
make_tree() {
  local tree=$place patch=$2
  git worktree remove --force "$tree" >/dev/null 2>&1 || rm -rf "$tree"
  git worktree prune
  git worktree add -q --detach "$tree" HEAD >/dev/null 2>&1 || { echo "no worktree could be made at $tree"; return 1; }
  if [ -n "$patch" ] && ! git -C "$tree" apply "$patch" 2>"$tree.apply"; then
    echo "no longer applies: $(head -n 1 "$tree.apply")"
    return 1
  fi
  CCACHE_BASEDIR=$tree cmake -S "$tree" -B "$tree/build/asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DORVELA_SANITIZE=ON -DORVELA_FUZZ=ON \
    -DORVELA_TESTS=ON -DORVELA_BENCH=OFF -DORVELA_PCH=ON >"$tree.build" 2>&1 &&
    ln -sfn "$testdata" "$tree/build/asan/testdata" &&
    CCACHE_BASEDIR=$tree cmake --build "$tree/build/asan" --target test_explorer -j "$workers" >>"$tree.build" 2>&1 ||
    { echo "does not build (see $tree.build)"; return 1; }
  ln -sfn "$tree" "$1"
}

drop_tree() {
  rm -f "$1"
  [ "${ORVELA_MUTANTS_KEEP:-0}" = 1 ] && return 0
  git worktree remove --force "$place" >/dev/null 2>&1 || rm -rf "$place"
  git worktree prune
}

# The CI sample in the tree $1: its output to $2, its unsound rounds, one
# text each, sorted, to $3; its exit status.
run_sample() {
  local status=0
  ORVELA_EXPLORER_SEED=$seed ORVELA_EXPLORER_STRICT=0 ORVELA_EXPLORER_WORKERS=$workers \
    "$1/build/asan/bin/test_explorer" --gtest_filter=Explorer.SampleOfPoints --gtest_color=no >"$2" 2>&1 || status=$?
  grep -a '^UNSOUND ' "$2" | sed 's/^UNSOUND //' | sort -u >"$3" || true
  return "$status"
}

# The sweep a patch's header names ("group [fault]"), and the name its
# unmutated run is kept by.
sweep_of() {
  sed -n '2s/^# sweep: *//p' "$1" 2>/dev/null
}
sweep_key() {
  local key=${1//\//_}
  echo "sweep-${key// /-}"
}

# The sweep $2 ("group [fault]") in the tree $1, as tools/explore.sh runs
# it: its output to $3 (its unsound rounds' reports to $3.reports), their
# texts to $4; its exit status.
run_sweep() {
  local status=0 group=${2%% *} fault=""
  [ "$2" != "$group" ] && fault=${2#* }
  rm -f "$3.reports"
  ORVELA_EXPLORER_SWEEP=1 ORVELA_EXPLORER_ONLY=$group ORVELA_EXPLORER_FAULT=$fault ORVELA_EXPLORER_WORKERS=$workers \
    ORVELA_EXPLORER_UNSOUND=$3.reports \
    "$1/build/asan/bin/test_explorer" --gtest_filter=Explorer.Sweep --gtest_color=no >"$3" 2>&1 || status=$?
  grep -a '^UNSOUND ' "$3.reports" 2>/dev/null | sed 's/^UNSOUND //' | sort -u >"$4" || true
  return "$status"
}

# The unmutated tree's sample, and its sweep of each group the mutants
# name, once per tree: before the mutants, whose trees take the same place.
baseline() {
  local groups=() name group todo=0 status
  for name in "$@"; do
    group=$(sweep_of "$root/tools/mutants/$name.patch")
    [ -n "$group" ] && groups+=("$group")
    [ -n "$group" ] && [ ! -f "$kept/$(sweep_key "$group").unsound" ] && todo=1
  done
  [ -f "$kept/sample.unsound" ] || todo=1
  [ "$todo" = 1 ] || return 0
  if ! why=$(make_tree "$tmp/base" ""); then
    echo "the unmutated tree $why" >&2
    exit 1
  fi
  if [ ! -f "$kept/sample.unsound" ]; then
    status=0
    run_sample "$tmp/base" "$kept/sample.out" "$kept/sample.unsound.new" || status=$?
    echo "$status" >"$kept/sample.status"
    mv "$kept/sample.unsound.new" "$kept/sample.unsound"
  fi
  while read -r group; do
    [ -n "$group" ] || continue
    local file=$kept/$(sweep_key "$group").unsound
    [ -f "$file" ] && continue
    run_sweep "$tmp/base" "$group" "$kept/$(sweep_key "$group").out" "$file.new" || true
    mv "$file.new" "$file"
  done < <(printf '%s\n' "${groups[@]}" | sort -u)
  drop_tree "$tmp/base"
}

baseline "$@"
failed=0
summary=()
for name in "$@"; do
  patch=$root/tools/mutants/$name.patch
  if [ ! -f "$patch" ]; then
    summary+=("$name: no such mutant ($patch)")
    failed=1
    continue
  fi
  group=$(sweep_of "$patch")
  runs=$(sed -n '3s/^# runs: *//p' "$patch")
  began=$SECONDS
  tree=$tmp/$name
  if ! why=$(make_tree "$tree" "$patch"); then
    summary+=("$name: $why")
    failed=1
    drop_tree "$tree"
    continue
  fi
  sample_status=0
  run_sample "$tree" "$tree.sample" "$tree.sample.unsound" || sample_status=$?
  sample_new=$(comm -23 "$tree.sample.unsound" "$kept/sample.unsound" | wc -l)
  sweep_new=0 sweep_size=0 sweep_status=0 run=0
  while [ -n "$group" ] && [ "$run" -lt "${runs:-1}" ] && [ "$sweep_new" -eq 0 ]; do
    run=$((run + 1)) sweep_status=0
    run_sweep "$tree" "$group" "$tree.sweep" "$tree.sweep.unsound" || sweep_status=$?
    sweep_new=$(comm -23 "$tree.sweep.unsound" "$kept/$(sweep_key "$group").unsound" 2>/dev/null | wc -l) || true
    sweep_size=$(sed -n 's/^unsound: [0-9]* of \([0-9]*\)$/\1/p' "$tree.sweep" | tail -n 1)
    if [ "$sweep_status" -gt 128 ]; then break; fi
  done
  if [ "${runs:-1}" -gt 1 ]; then group+=" (run $run of up to $runs)"; fi
  # A failing explorer test other than by unsound rounds (a crash, too few
  # rounds reached) catches the mutant too.
  verdict=""
  if [ "$sample_new" -gt 0 ]; then
    verdict="caught by the sample ($sample_new unsound rounds)"
  elif [ "$sample_status" -gt 128 ]; then
    verdict="NOT JUDGED: the sample was stopped by signal $((sample_status - 128))"
  elif [ "$sample_status" -ne 0 ] && [ "$(cat "$kept/sample.status" 2>/dev/null)" = 0 ]; then
    verdict="caught by the sample (the test failed, no new unsound round)"
  fi
  if [ "$sweep_new" -gt 0 ]; then
    verdict+="${verdict:+; }caught by the sweep of $group ($sweep_new of ${sweep_size:-?} rounds unsound)"
  elif [ "$sweep_status" -gt 128 ]; then
    verdict+="${verdict:+; }NOT JUDGED: the sweep was stopped by signal $((sweep_status - 128))"
  elif [ "$sweep_status" -ne 0 ] && [ ! -s "$tree.sweep.unsound" ]; then
    verdict+="${verdict:+; }caught by the sweep of $group (the test failed, no unsound round)"
  elif [ -n "$group" ]; then
    verdict+="${verdict:+; }sweep of $group: none of ${sweep_size:-?} rounds newly unsound"
  fi
  case "$verdict" in
    *"NOT JUDGED"*) failed=1 ;;
    *caught*) ;;
    *) verdict="NOT CAUGHT; $verdict"; failed=1 ;;
  esac
  # What each run printed stays beside the unmutated tree's.
  for out in "$tree".sample* "$tree".sweep*; do
    cp "$out" "$kept/$name${out#"$tree"}"
  done
  line="$name: $verdict, $((SECONDS - began)) s"
  echo "$line"
  summary+=("$line")
  drop_tree "$tree"
done
echo
echo "mutants of the step records (seed $seed, $workers workers):"
printf '%s\n' "${summary[@]}"
exit "$failed"
