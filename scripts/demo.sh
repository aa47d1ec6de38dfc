#!/usr/bin/env bash
# Boots the simulated board host, loads the module and the sample driver,
# runs them on virtual time and prints the kernel log and a summary.
# Further arguments go to osalsim (see: scripts/demo.sh --help).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset i386 >/dev/null
cmake --build --preset i386 -j "$(nproc)" --target osalsim sample_driver >/dev/null
exec build/i386/tools/osalsim/osalsim demo "$@"
