#!/usr/bin/env bash
# Builds and runs every benchmark and prints one table of ratios: the
# module's pool, containers and services side by side with their peers, in
# the same run.
#
#   scripts/bench.sh [bench options]        the i386 build, with the peers
#   scripts/bench.sh --ppc [bench options]  the PowerPC build under qemu-ppc:
#                                           ours and the standard library's,
#                                           wall-clock ratios only
# Bench options: --only KEY (alloc, hash, list, bitset, rangemap, kernel),
# --rounds N, --seconds S, --no-callgrind, --smoke.
#
# Run as root, the i386 mode first installs the peers from Debian's i386
# packages; otherwise it runs with the peers that are there and names the
# missing ones. Benchmarks are never part of scripts/test.sh, which only
# builds the program and runs one short iteration of each case.
set -euo pipefail
cd "$(dirname "$0")/.."

preset=i386
if [ "${1:-}" = "--ppc" ]; then
  preset=ppc
  shift
fi
scripts/setup.sh

if [ "$preset" = i386 ]; then
  peers=(libjemalloc-dev:i386 libmimalloc-dev:i386 libtcmalloc-minimal4:i386 libboost1.81-dev
         libabsl-dev:i386 valgrind libc6-dbg:i386)
  missing=()
  for package in "${peers[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$package")
    fi
  done
  if [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" -eq 0 ]; then
      if ! dpkg --print-foreign-architectures | grep -qx i386; then
        dpkg --add-architecture i386
      fi
      export DEBIAN_FRONTEND=noninteractive
      apt-get update -qq
      apt-get install -y -qq --no-install-recommends "${missing[@]}"
    else
      echo "bench: running without the peers of: ${missing[*]} (install them as root)" >&2
    fi
  fi
fi

# The build's output goes to standard error: standard output is the table.
cmake --preset "$preset" -DOSAL_WERROR=ON >/dev/null
cmake --build --preset "$preset" -j "$(nproc)" --target bench >&2
if [ "$preset" = i386 ]; then
  exec "build/i386/bench/bench" "$@"
fi
exec qemu-ppc -L /usr/powerpc-linux-gnu "build/ppc/bench/bench" --no-callgrind "$@"
