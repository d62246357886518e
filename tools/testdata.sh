#!/usr/bin/env bash
# Test-data step: runs every tests/data/steps/*.sh in name order with the
# fixture folder of the build as its argument. Steps are idempotent: each one
# skips what a previous run already made, so a second run is quick. Oracle
# values from Python use Debian's own interpreter, /usr/bin/python3.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:?usage: testdata.sh OUTPUT_FOLDER}
mkdir -p "$out"
export ORVELA_SOURCE_DIR="$root" PYTHON=/usr/bin/python3
for step in "$root"/tests/data/steps/*.sh; do
  [ -e "$step" ] || continue
  echo "test data: $(basename "$step")"
  bash "$step" "$out"
done
