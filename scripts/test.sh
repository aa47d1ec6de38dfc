#!/usr/bin/env bash
# Builds both builds (i386 and PowerPC) and the checking build (i386 with
# AddressSanitizer and UBSan) with warnings as errors and runs every test of
# each; PowerPC tests run under qemu-ppc, and the i386 tests run once more
# with the calls that may sleep yielding to the ready tasks.
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh || exit 1

jobs=$(nproc)
status=0
for preset in i386 ppc i386-check; do
  echo "== $preset: configure and build"
  if cmake --preset "$preset" -DOSAL_WERROR=ON >/dev/null &&
     cmake --build --preset "$preset" -j "$jobs"; then
    echo "== $preset: test"
    ctest --preset "$preset" -j "$jobs" || status=1
    # Once more on i386 with the calls that may sleep yielding to the ready
    # tasks at points drawn from a seed (OSAL_YIELD_SEED chooses another).
    if [ "$preset" = i386 ]; then
      seed=${OSAL_YIELD_SEED:-2}
      echo "== $preset: test with the calls that may sleep yielding (OSAL_YIELD_SEED=$seed)"
      OSAL_YIELD_SEED=$seed ctest --preset "$preset" -j "$jobs" --output-on-failure || status=1
    fi
    # The ppc build checks the stack that the module and the sample driver
    # need on the board: their deepest chains.
    for report in build/"$preset"/board/{osal,sample_driver}.stack.txt; do
      [ -f "$report" ] && cat "$report"
    done
  else
    status=1
  fi
done
[ $status -eq 0 ] && echo "== all tests passed on i386, ppc and i386-check" || echo "== FAILED" >&2
exit $status
