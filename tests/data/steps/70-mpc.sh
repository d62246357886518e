#!/usr/bin/env bash
# Real observation lines in the Minor Planet Center's 80-column format, as
# published with python3-astroquery (astroquery/mpc/tests/data/mpc_obs.dat,
# a JSON list of observations). Only that file is taken out of the package.
# Writes mpc/mpc_obs_records.txt: the `original_record` of every observation,
# one a line ("\n" ends), in the file's order.
set -euo pipefail
source "${TESTDATA_LIB:?}"
out=${1:?}/mpc
mkdir -p "$out"
[ -s "$out/mpc_obs_records.txt" ] && exit 0
deb_extract python3-astroquery usr/lib/python3/dist-packages/astroquery/mpc/tests/data/mpc_obs.dat \
  "$out/mpc_obs.dat"
"${PYTHON:-/usr/bin/python3}" - "$out" <<'PY'
import json, os, sys
out = sys.argv[1]
with open(out + "/mpc_obs.dat", encoding="utf-8") as f:
    observations = json.load(f)
with open(out + "/mpc_obs_records.txt.tmp", "w", encoding="ascii", newline="\n") as t:
    for o in observations:
        record = o["original_record"]
        if "\n" in record or "\r" in record:
            sys.exit("mpc_obs.dat: a record holds a line end")
        t.write(record + "\n")
os.replace(out + "/mpc_obs_records.txt.tmp", out + "/mpc_obs_records.txt")
PY
