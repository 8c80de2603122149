#!/usr/bin/env bash
# Installs the Debian packages a fresh machine lacks for building and running slotcopy on the
# simulated console (scripts/run): the compilers, CMake and the libraries the runner and the
# inspector use. Further packages come as arguments: scripts/test adds what the tests need,
# scripts/release what the handheld image and the zip need.
# As root it runs apt-get; otherwise it prints the exact command and fails.
set -euo pipefail

packages=(
  cmake g++ make ninja-build ccache pkg-config lld
  libpng-dev libcli11-dev nlohmann-json3-dev
)
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

line="apt-get install -y --no-install-recommends ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  echo "slotcopy needs packages this machine lacks. As root, run:" >&2
  echo "  apt-get update && $line" >&2
  exit 1
fi
echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
