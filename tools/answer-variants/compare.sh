#!/usr/bin/env bash
# The old result beside the new: builds VariantRunner against the converter of
# two built trees (each with its build/asan, the fixtures in build/asan/testdata),
# runs both over the generated table of variants and judges each against
# its plain answer.
# usage: compare.sh OLD_CHECKOUT NEW_CHECKOUT [WORK_FOLDER]
set -euo pipefail
old=${1:?} new=${2:?} work=${3:-$(mktemp -d)}
here=$(cd "$(dirname "$0")" && pwd)
for side in old new; do
  tree=${!side}
  clang++ -std=c++20 -O1 -fsanitize=address,undefined -I"$tree" "$here/VariantRunner.cpp" \
    "$tree"/build/asan/downloader/libdownloader.a "$tree"/build/asan/catalog/libcatalog_record.a \
    "$tree"/build/asan/astro/libastro.a "$tree"/build/asan/platform/libplatform.a -lz -o "$work/runner-$side"
done
python3 "$here/variants.py" "$new/build/asan/testdata/downloader" "$work/variants.bin" "$work/variants.txt"
"$work/runner-old" <"$work/variants.bin" >"$work/old.txt" &
"$work/runner-new" <"$work/variants.bin" >"$work/new.txt"
wait
python3 "$here/judge.py" "$work/variants.txt" "$work/old.txt" "$work/new.txt"
