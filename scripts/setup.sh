#!/usr/bin/env bash
# Installs the Debian packages that the two builds need, and the further
# packages named as arguments (what a script needs besides the builds, as
# the real-kernel stage's kernels/packages.txt), where they are missing. As
# root it installs them; otherwise it says what to install. Usage: scripts/setup.sh [PACKAGE...]
set -euo pipefail

packages=(cmake make g++-12 gcc-12 g++-12-multilib gcc-12-multilib linux-libc-dev:i386
          g++-12-powerpc-linux-gnu qemu-user googletest python3
          binutils binutils-powerpc-linux-gnu  # addr2line of each build, for file:line in reports
          "$@")

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

# Never the meta packages gcc-multilib/g++-multilib: they conflict with the
# cross compiler. The i386 kernel headers come from the i386 architecture.
if [ "$(id -u)" -ne 0 ]; then
  echo "missing packages: ${missing[*]}" >&2
  echo "install them as root with:" >&2
  echo "  dpkg --add-architecture i386 && apt-get update && apt-get install -y ${missing[*]}" >&2
  exit 1
fi
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
