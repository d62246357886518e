#!/usr/bin/env bash
# Puts into the program's data folder the ephemeris files that can be made
# on this machine from Debian packages:
#   unxp1950.405, unxp2000.405  the JPL DE405 ephemeris (1959-12-10 to 2050-01-02)
#                               from casacore-data-jpl-de405
#   tai-utc.dat                 TAI-UTC since 1961 from python3-erfa's table
# Usage: tools/ephemeris-data.sh [data-folder]
# The data folder is the one the program uses: $XDG_DATA_HOME/orvela/, else
# ~/.local/share/orvela/. Files already there are replaced whole, never left
# half written. The files published elsewhere (obscode.txt, MPCORB.DAT or
# astorb.dat, comet.dat) are not made here: see the README.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ $# -ge 1 ]; then
  folder=$1
elif [ -n "${XDG_DATA_HOME:-}" ] && [ "${XDG_DATA_HOME:0:1}" = / ]; then
  folder=$XDG_DATA_HOME/orvela
else
  folder=${HOME:?}/.local/share/orvela
fi
mkdir -p "$folder"

python=/usr/bin/python3   # the Debian python3-* modules live here
missing=()
[ -d /usr/share/casacore/data/ephemerides/DE405 ] || missing+=(casacore-data-jpl-de405)
"$python" -c 'import casacore.tables' 2>/dev/null || missing+=(python3-casacore)
"$python" -c 'import numpy' 2>/dev/null || missing+=(python3-numpy)
"$python" -c 'import erfa' 2>/dev/null || missing+=(python3-erfa)
if [ ${#missing[@]} -gt 0 ]; then
  echo "ephemeris-data: first install the packages: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi

"$python" "$here/ephemeris_data.py" "$folder" de405 tai-utc
echo "Written to $folder:"
(cd "$folder" && ls -l unxp1950.405 unxp2000.405 tai-utc.dat)
