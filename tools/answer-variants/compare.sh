#!/usr/bin/env bash
# Several readings side by side: builds VariantRunner against the converter of
# each built tree (its build/asan), runs each over the generated table of
# variants (from the fixtures of the last tree's build/asan/testdata) and
# judges every variant by the records its own values give.
# usage: compare.sh NAME=CHECKOUT [NAME=CHECKOUT ...] [-- WORK_FOLDER]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
sides=()
while [ $# -gt 0 ]; do
  [ "$1" = -- ] && { work=$2; break; }
  sides+=("$1")
  shift
done
mkdir -p "$work"
last=
for side in "${sides[@]}"; do
  name=${side%%=*} tree=${side#*=}
  clang++ -std=c++20 -O1 -fsanitize=address,undefined -I"$tree" "$here/VariantRunner.cpp" \
    "$tree"/build/asan/downloader/libdownloader.a "$tree"/build/asan/catalog/libcatalog_record.a \
    "$tree"/build/asan/astro/libastro.a "$tree"/build/asan/platform/libplatform.a -lz -o "$work/runner-$name"
  last=$tree
done
python3 "$here/variants.py" "$last/build/asan/testdata/downloader" "$work/variants.bin" "$work/expected.jsonl"
results=()
for side in "${sides[@]}"; do
  name=${side%%=*}
  "$work/runner-$name" <"$work/variants.bin" >"$work/$name.txt" &
  results+=("$name=$work/$name.txt")
done
wait
python3 "$here/judge.py" "$work/expected.jsonl" "${results[@]}"
