#!/usr/bin/env bash
# The real-kernel stage: builds the i386 and PowerMac kernels (cached),
# builds the modules with kbuild against them and runs, under qemu-system
# on both kernels with the kernel's checkers on:
#   hello     a kbuild module of our own: loads, logs, unloads
#   selftest  osal.ko and its self-test module: every check ok, the same
#             lines on both kernels
#   demo      osal.ko, sample_driver.ko and the sample user program as a
#             real process: the driver's lines are the desk demo's
#   checkers  faulty modules of our own and the project's faulty drivers:
#             the kernel's checkers must report them (kmemleak, page-alloc
#             debug, KASAN on ppc)
# A run fails on any kernel report (BUG:, Oops, WARNING:, Call Trace, a
# leak); the faulty runs must have one. What the module build does not
# give yet (scripts/kbuild.sh and the modules it builds) is left
# out, and the stage says so. Logs: build/realkernel/<arch>/<run>/.
# Usage: scripts/real_kernel_tests.sh [-jJOBS]
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=${1:--j$(nproc)}
out=build/realkernel
status=0
ran=() skipped=()

fail() { echo "== realkernel: FAILED: $*" >&2; status=1; }

scripts/kernels.sh "$jobs" >/dev/null || { echo "== realkernel: the kernels did not build" >&2; exit 1; }

tree_of() { echo "build/kernels/$1"; }
make_args() {
  case $1 in
    i386) echo "ARCH=i386" ;;
    ppc) echo "ARCH=powerpc CROSS_COMPILE=powerpc-linux-gnu-" ;;
  esac
}
cxx_of() {
  case $1 in
    i386) echo "g++-12 -m32" ;;
    ppc) echo "powerpc-linux-gnu-g++-12" ;;
  esac
}

# A module of one C file of ours, built out of the source tree.
build_own_module() {
  local arch=$1 dir=$2 name
  name=$(basename "$dir")
  rm -rf "$out/$arch/own/$name" && mkdir -p "$out/$arch/own/$name" && cp "$dir"/* "$out/$arch/own/$name/" &&
    read -r -a args <<<"$(make_args "$arch")" &&
    make -s -C "$(tree_of "$arch")" "${args[@]}" M="$PWD/$out/$arch/own/$name" modules >&2
}

# A module that the module build gave, or nothing.
module() {
  local found
  for found in "$modules/$1.ko" "$modules"/*/"$1.ko"; do
    [ -f "$found" ] && { echo "$found"; return; }
  done
}

# Boots the kernel with a script; the run's steps follow a first dmesg that
# takes the boot log out of the way, and kmemleak forgets the boot's objects.
run() {
  local arch=$1 name=$2 steps=$3
  shift 3
  local dir=$out/$arch/$name
  mkdir -p "$dir"
  { echo "dmesg"; echo "write /sys/kernel/debug/kmemleak clear"; echo "$steps"; } >"$dir/run.txt"
  scripts/real_kernel_run.sh "$arch" "$dir" "$dir/run.txt" "$@"
  local result=$?
  [ $result -eq 124 ] && echo "== realkernel: $arch $name timed out" >&2
  return $result
}

# The steps of a driver's run over osal: load both, unload both.
driver_steps() {
  printf 'load /lib/osal.ko\nload /lib/%s.ko\nunload %s\nunload osal\n' "$1" "$1"
}

# A run whose console log check_run.py checks (CHECK: clean, lines, demo,
# selftest; EXPECTED: the expected file, or empty).
checked_run() {
  local arch=$1 name=$2 check=$3 expected=$4 steps=$5
  shift 5
  local log=$out/$arch/$name/console.log
  if run "$arch" "$name" "$steps" "$@" &&
     tests/realkernel/check_run.py "$check" "$log" ${expected:+"$expected"}; then
    ran+=("$arch $name")
  else
    fail "$arch $name (log: $log)"
  fi
}

# The leak scan after the unloads: kmemleak reports objects older than 5 s,
# and a block is reported once two scans have found no reference to it.
leak_scan="sleep 6
write /sys/kernel/debug/kmemleak scan
sleep 1
write /sys/kernel/debug/kmemleak scan
cat /sys/kernel/debug/kmemleak"

# A faulty module's run: the kernel must report it as the patterns say
# (extended regular expressions, each on a line of the console). The
# reports are kept in reports.txt beside the log.
checker_run() {
  local arch=$1 name=$2 steps=$3 files=()
  shift 3
  while [ $# -gt 0 ] && [[ $1 == *=/* ]]; do files+=("$1"); shift; done
  local log=$out/$arch/$name/console.log pattern
  # The faulty load fails by design; only a run that never ended fails here.
  if ! run "$arch" "$name" "$steps" "${files[@]}" && ! grep -q "^init: done" "$log"; then
    fail "$arch $name: the run did not end (log: $log)"
    return 1
  fi
  tests/realkernel/check_run.py reports "$log" >"$out/$arch/$name/reports.txt"
  for pattern in "$@"; do
    if ! grep -Eq "$pattern" "$log"; then
      fail "$arch $name: the kernel did not report /$pattern/ (log: $log)"
      return 1
    fi
  done
  ran+=("$arch $name")
}

# The demo's frames come every 50 ticks (200 ms) rather than the desk's 2:
# under emulation, with KASAN on ppc, the user program's first requests
# come after more than the desk's 64 ms of streams.
frame_ticks=50

start=$(date +%s)
for arch in i386 ppc; do
  echo "== realkernel: $arch"
  # hello: our own module
  if build_own_module "$arch" tests/realkernel/hello; then
    checked_run "$arch" hello lines tests/realkernel/hello/hello.expected "load /lib/hello.ko
unload hello
$leak_scan" "$out/$arch/own/hello/hello.ko=/lib/hello.ko"
  else
    fail "$arch: the hello module did not build"
  fi

  if [ "$arch" = ppc ]; then
    freed_report='^BUG: KASAN: use-after-free in'
  else
    freed_report='^BUG: unable to handle page fault for address'
  fi

  # the kernel's checkers on faulty modules of our own: a leak, and a write
  # into a kernel buffer after its pages were given back
  if build_own_module "$arch" tests/realkernel/leak && build_own_module "$arch" tests/realkernel/freed_buffer; then
    checker_run "$arch" leak "load /lib/leak.ko
$leak_scan" "$out/$arch/own/leak/leak.ko=/lib/leak.ko" \
      '^unreferenced object 0x[0-9a-f]+ \(size 64\):' 'forgotten by rea'
    checker_run "$arch" freed_buffer "load /lib/freed_buffer.ko" \
      "$out/$arch/own/freed_buffer/freed_buffer.ko=/lib/freed_buffer.ko" \
      "$freed_report" 'freed_buffer_store\+0x[0-9a-f]+/0x[0-9a-f]+ \[freed_buffer\]'
  else
    fail "$arch: the faulty modules did not build"
  fi

  # the project's modules, built by kbuild
  modules=$PWD/$out/$arch/modules
  if [ -x scripts/kbuild.sh ]; then
    rm -rf "$modules" && mkdir -p "$modules"
    scripts/kbuild.sh "$arch" "$(tree_of "$arch")" "$modules" >&2 || fail "$arch: scripts/kbuild.sh"
  else
    skipped+=("$arch: no scripts/kbuild.sh, the module is not built for a real kernel")
  fi

  osal=$(module osal) selftest=$(module osal_selftest) sample=$(module sample_driver)
  if [ -n "$osal" ]; then
    checked_run "$arch" osal clean "" "load /lib/osal.ko
unload osal
$leak_scan" "$osal=/lib/osal.ko"
  else
    skipped+=("$arch osal: no osal.ko")
  fi

  if [ -n "$osal" ] && [ -n "$selftest" ]; then
    checked_run "$arch" selftest selftest "" "$(driver_steps osal_selftest)
$leak_scan" "$osal=/lib/osal.ko" "$selftest=/lib/osal_selftest.ko"
  else
    skipped+=("$arch selftest: no osal.ko or osal_selftest.ko")
  fi

  # the project's faulty drivers under the kernel's checkers: a leak that
  # kmemleak must find (its kmalloc record), a write into a freed kernel
  # buffer that the page-alloc debug (i386) or KASAN (ppc) must catch, and
  # a pool block written after its free, which the kernel cannot see (the
  # pool keeps the page): that run must stay clean
  leaked=$(module leaked_buffer) freed=$(module buffer_freed_write) pool_freed=$(module freed_write)
  if [ -n "$osal" ] && [ -n "$leaked" ]; then
    checker_run "$arch" leaked_buffer "$(driver_steps leaked_buffer)
$leak_scan" "$osal=/lib/osal.ko" "$leaked=/lib/leaked_buffer.ko" \
      '^unreferenced object 0x[0-9a-f]+ \(size 64\):'
  else
    skipped+=("$arch leaked_buffer: no osal.ko or leaked_buffer.ko")
  fi
  if [ -n "$osal" ] && [ -n "$freed" ]; then
    checker_run "$arch" buffer_freed_write "load /lib/osal.ko
load /lib/buffer_freed_write.ko" "$osal=/lib/osal.ko" "$freed=/lib/buffer_freed_write.ko" \
      "$freed_report" 'init_module\+0x[0-9a-f]+/0x[0-9a-f]+ \[buffer_freed_write\]'
  else
    skipped+=("$arch buffer_freed_write: no osal.ko or buffer_freed_write.ko")
  fi
  if [ -n "$osal" ] && [ -n "$pool_freed" ]; then
    checked_run "$arch" freed_write clean "" "$(driver_steps freed_write)" "$osal=/lib/osal.ko" "$pool_freed=/lib/freed_write.ko"
  else
    skipped+=("$arch freed_write: no osal.ko or freed_write.ko")
  fi

  if [ -n "$osal" ] && [ -n "$sample" ]; then
    read -r -a cxx <<<"$(cxx_of "$arch")"
    if "${cxx[@]}" -std=c++17 -static -O2 -Wall -Wextra -Werror -Ikernels/user/include -Itools/osalsim/include -Iinclude \
         -Iexamples/sample_driver -o "$out/$arch/sample_user" kernels/user/bridge.cpp \
         examples/sample_user/sample_user.cpp; then
      checked_run "$arch" demo demo tools/osalsim/tests/demo.expected "load /lib/osal.ko
load /lib/sample_driver.ko frame_ticks=$frame_ticks
run /bin/sample_user
cat /proc/zembla/board0
unload sample_driver
unload osal
$leak_scan" "$osal=/lib/osal.ko" "$sample=/lib/sample_driver.ko" "$out/$arch/sample_user=/bin/sample_user"
    else
      fail "$arch: the sample user program did not build"
    fi
  else
    skipped+=("$arch demo: no osal.ko or sample_driver.ko")
  fi
done

# The self-test's lines: all ok, and the same on both kernels.
if [[ " ${ran[*]} " == *" i386 selftest "* && " ${ran[*]} " == *" ppc selftest "* ]]; then
  tests/realkernel/check_run.py selftest "$out/i386/selftest/console.log" "$out/ppc/selftest/console.log" ||
    fail "selftest lines"
fi

echo "== realkernel: ran: ${ran[*]:-nothing}"
for reason in "${skipped[@]}"; do echo "== realkernel: not run: $reason"; done
echo "== realkernel: $(( $(date +%s) - start )) s after the kernels"
exit $status
