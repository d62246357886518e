#!/usr/bin/env bash
# Installs the Debian packages listed in the given files when any is missing;
# apt-get update runs only when an install is needed.
set -euo pipefail
want=()
for f in "$@"; do
  while read -r line; do
    line=${line%%#*}
    for p in $line; do want+=("$p"); done
  done <"$f"
done
missing=()
for p in "${want[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
