#!/usr/bin/env bash
# Boots one of our real kernels (scripts/kernels.sh) under qemu-system with
# the board on its PCI bus and an initramfs whose init (kernels/init.c)
# follows a script of steps, and writes the serial console to
# OUTDIR/console.log. Each FILE is HOSTPATH=GUESTPATH, copied into the
# initramfs (programs and modules). The run ends when init restarts the
# machine, or after REALKERNEL_TIMEOUT seconds (default 600): status 124.
# Usage: scripts/real_kernel_run.sh ARCH OUTDIR SCRIPT [FILE...]
set -euo pipefail
cd "$(dirname "$0")/.."
arch=$1 out=$2 script=$3
shift 3
read -r _ tree image < <(scripts/kernels.sh "$arch")
mkdir -p "$out"
out=$(cd "$out" && pwd)

case $arch in
  i386) cc=(gcc -m32) order=little
        qemu=(qemu-system-i386 -M pc -cpu pentium3 -nic none)
        console=ttyS0 ;;
  ppc)  cc=(powerpc-linux-gnu-gcc) order=big
        qemu=(qemu-system-ppc -M mac99)
        console=ttyS0 ;;
esac

# The init, built again only when its source changed.
init=build/realkernel/$arch/init
mkdir -p "$(dirname "$init")"
if [ ! -f "$init" ] || [ kernels/init.c -nt "$init" ]; then
  "${cc[@]}" -static -O2 -Wall -Wextra -Werror -o "$init" kernels/init.c
fi

# The initramfs, written by the kernel tree's own gen_init_cpio: no root
# needed for /dev/console.
list=$out/initramfs.list
{
  echo "dir /proc 0755 0 0"
  echo "dir /sys 0755 0 0"
  echo "dir /dev 0755 0 0"
  echo "dir /bin 0755 0 0"
  echo "dir /lib 0755 0 0"
  echo "nod /dev/console 0600 0 0 c 5 1"
  echo "file /init $PWD/$init 0755 0 0"
  echo "file /run.txt $(cd "$(dirname "$script")" && pwd)/$(basename "$script") 0644 0 0"
  for file in "$@"; do
    host=${file%%=*} guest=${file#*=}
    echo "file $guest $(cd "$(dirname "$host")" && pwd)/$(basename "$host") 0755 0 0"
  done
} >"$list"
"$tree/usr/gen_init_cpio" "$list" >"$out/initramfs.cpio"

kernels/board_file.py "$out/board.bin" "$order"

status=0
timeout "${REALKERNEL_TIMEOUT:-600}" "${qemu[@]}" -m 256 -smp 1 -nographic -no-reboot \
  -monitor none -serial stdio \
  -kernel "$image" -initrd "$out/initramfs.cpio" \
  -append "console=$console slub_debug=FZPU loglevel=4 panic=-1" \
  -object memory-backend-file,id=board,mem-path="$out/board.bin",size=1M,share=on \
  -device ivshmem-plain,memdev=board \
  </dev/null >"$out/console.log" 2>&1 || status=$?
exit $status
