#!/usr/bin/env bash
# Runs every GoogleTest suite of the i386 build under valgrind's memcheck:
# no error and nothing definitely lost, or the suite fails. Death tests
# (suites named *Death*, and the masked-sleep bug reports) are left out:
# their child processes die on purpose. Prints one line per suite.
#
# Usage: scripts/valgrind.sh [SUITE...]   (SUITE: a test executable's name; all by default)
set -uo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh valgrind libc6-dbg:i386 || exit 1
cmake --preset i386 >/dev/null && cmake --build --preset i386 -j "${JOBS:-6}" >/dev/null || exit 1

suites=("$@")
if [ ${#suites[@]} -eq 0 ]; then
  for suite in build/i386/tests/*_test; do
    suites+=("$(basename "$suite")")
  done
fi

status=0
for suite in "${suites[@]}"; do
  log=build/i386/tests/$suite.valgrind.log
  if valgrind --tool=memcheck --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite \
       --show-leak-kinds=definite --child-silent-after-fork=yes --log-file="$log" \
       "build/i386/tests/$suite" --gtest_filter='-*Death*:*IsReportedAsABug*' >/dev/null 2>&1; then
    echo "$suite: $(grep -o 'ERROR SUMMARY: [0-9]* errors' "$log" | tail -1), $(grep -o 'definitely lost: [0-9,]* bytes' "$log" | tail -1 || echo 'definitely lost: 0 bytes')"
  else
    echo "$suite: FAILED under memcheck, see $log" >&2
    status=1
  fi
done
exit $status
