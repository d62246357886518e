#!/usr/bin/env bash
# Test-data step: installs the Debian packages the tests and their oracles
# need (tools/packages/*.txt; apt-get update only when something is missing),
# then runs every tests/data/steps/*.sh in name order with the fixture folder
# of the build as its argument. Fixtures and oracle tables go there, never
# into the repository. Steps are idempotent: each one skips what a previous
# run already made (slow tools' results included), so a second run is quick.
# Oracle values from Python use Debian's own interpreter, /usr/bin/python3
# ($PYTHON), never the python3 that comes first on PATH; they are computed
# once into tables, never one process per test case. Steps source
# $TESTDATA_LIB for helpers (deb_extract takes one file out of a big data
# package without installing it).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:?usage: testdata.sh OUTPUT_FOLDER}
bash "$root/tools/ensure-packages.sh" "$root"/tools/packages/*.txt
mkdir -p "$out"
out=$(cd "$out" && pwd)
export ORVELA_SOURCE_DIR="$root" PYTHON=/usr/bin/python3
export TESTDATA_LIB="$root/tools/testdata-lib.sh" TESTDATA_DEB_CACHE="$out/.debs"
for step in "$root"/tests/data/steps/*.sh; do
  [ -e "$step" ] || continue
  echo "test data: $(basename "$step")"
  bash "$step" "$out"
done
