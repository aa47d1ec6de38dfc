#!/usr/bin/env bash
# Builds both builds (i386 and PowerPC) and the checking build (i386 with
# AddressSanitizer and UBSan) with warnings as errors and runs every test of
# each; PowerPC tests run under qemu-ppc, and the i386 tests run once more
# with the calls that may sleep yielding to the ready tasks. Then the module
# runs on real i386 and PowerPC kernels under qemu-system
# (scripts/real_kernel_tests.sh).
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

# The module on real kernels: i386 and PowerMac kernels built from
# linux-source-6.1, run under qemu-system. Its packages are not needed by
# the three builds: without them (and without root to install them) the
# stage says what is missing and is left out.
echo "== realkernel: real i386 and ppc kernels under qemu-system"
mapfile -t realkernel_packages <kernels/packages.txt
where="i386, ppc and i386-check, and on the real kernels"
if scripts/setup.sh "${realkernel_packages[@]}"; then
  scripts/real_kernel_tests.sh -j"$jobs" || status=1
else
  echo "== realkernel: not run: packages missing (above)"
  where="i386, ppc and i386-check (not on the real kernels)"
fi
[ $status -eq 0 ] && echo "== all tests passed on $where" || echo "== FAILED" >&2
exit $status
