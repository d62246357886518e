#!/usr/bin/env bash
# Builds orvela (and rubifex) and starts orvela. Installs what a fresh Debian 12
# machine lacks first.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash tools/ensure-packages.sh tools/packages/build.txt
build=${ORVELA_RUN_BUILD:-$root/build/release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVELA_TESTS=OFF
cmake --build "$build" --target orvela rubifex orvela_resources
exec "$build/bin/orvela" "$@"
