#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the demo need:
# the base build packages plus every package listed in scripts/packages/*.txt
# (one per line, "#" starts a comment). As root the missing ones are
# installed with apt-get; otherwise the command to run is printed and the
# script fails.
set -euo pipefail
cd "$(dirname "$0")/.."

base=(cmake make g++ pkg-config binutils libgtest-dev libgmock-dev libsndfile1-dev)
mapfile -t listed < <(cat scripts/packages/*.txt 2>/dev/null | sed 's/#.*//' | tr -s ' \t' '\n' |
  grep -v '^$' || true)
mapfile -t wanted < <(printf '%s\n' "${base[@]}" "${listed[@]}" | sort -u)

missing=()
for package in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#wanted[@]} packages are installed."
  exit 0
fi

echo "install-deps: missing: ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: run as root: apt-get update && apt-get install -y ${missing[*]}" >&2
  exit 1
fi
# Another apt run (an unattended upgrade) may hold the lock: wait for it.
export DEBIAN_FRONTEND=noninteractive
apt-get -o DPkg::Lock::Timeout=600 -q update
apt-get -o DPkg::Lock::Timeout=600 -q install -y "${missing[@]}"
