#!/usr/bin/env bash
# A sample of the Minor Planet Center's observatory list as published with
# python3-astroquery (astroquery/mpc/tests/data/ObsCodes.html: eleven
# stations, fixed columns that run together such as
# "005   2.231000.659891+0.748875"). Only that file is taken out of the
# package. Writes mpfiles/ObsCodes.html as it stands.
set -euo pipefail
source "${TESTDATA_LIB:?}"
out=${1:?}/mpfiles
mkdir -p "$out"
deb_extract python3-astroquery usr/lib/python3/dist-packages/astroquery/mpc/tests/data/ObsCodes.html \
  "$out/ObsCodes.html"
