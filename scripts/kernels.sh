#!/usr/bin/env bash
# Builds the real kernels the module runs on under qemu-system, from Debian's
# linux-source-6.1: a uniprocessor i386 kernel and a 32-bit big-endian
# PowerMac kernel, each allnoconfig plus kernels/common.config and
# kernels/<arch>.config. Each tree lives in build/kernels/<arch>/ and is kept
# prepared for external modules (make -C build/kernels/<arch> M=...). A tree
# is rebuilt only when its fragments, the source package's version or the
# compiler change; a second run builds nothing.
# Usage: scripts/kernels.sh [-j JOBS] [ARCH...]   (ARCH: i386, ppc; default both)
# Prints one line per arch: "<arch> <tree> <kernel image>".
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

jobs=$(nproc)
case ${1:-} in
  -j) jobs=$2; shift 2 ;;
  -j*) jobs=${1#-j}; shift ;;
esac
arches=("$@")
[ ${#arches[@]} -eq 0 ] && arches=(i386 ppc)

tarball=/usr/src/linux-source-6.1.tar.xz
[ -f "$tarball" ] || { echo "kernels: $tarball is missing (package linux-source-6.1)" >&2; exit 1; }
version=$(dpkg-query -W -f='${Version}' linux-source-6.1)
src=$root/build/kernels/src/$version/linux-source-6.1
if [ ! -f "$src/.osal-unpacked" ]; then
  echo "kernels: unpacking linux-source-6.1 $version" >&2
  rm -rf "$root/build/kernels/src/$version"
  mkdir -p "$root/build/kernels/src/$version"
  tar -xf "$tarball" -C "$root/build/kernels/src/$version"
  touch "$src/.osal-unpacked"
fi

# make arguments, kernel image and compiler of an arch
arch_make() {
  case $1 in
    i386) echo "ARCH=i386" ;;
    ppc) echo "ARCH=powerpc CROSS_COMPILE=powerpc-linux-gnu-" ;;
    *) echo "kernels: unknown arch $1" >&2; return 1 ;;
  esac
}
arch_image() {
  case $1 in
    i386) echo arch/x86/boot/bzImage ;;
    ppc) echo vmlinux ;;
  esac
}
arch_cc() {
  case $1 in
    i386) echo gcc ;;
    ppc) echo powerpc-linux-gnu-gcc ;;
  esac
}

for arch in "${arches[@]}"; do
  read -r -a make_args <<<"$(arch_make "$arch")"
  tree=$root/build/kernels/$arch
  fragment=$(cat kernels/common.config "kernels/$arch.config")
  key=$( { echo "$fragment"; echo "$version"; "$(arch_cc "$arch")" --version | head -1; } | sha256sum | cut -d' ' -f1)
  if [ -f "$tree/.osal-key" ] && [ "$(cat "$tree/.osal-key")" = "$key" ] && [ -f "$tree/$(arch_image "$arch")" ]; then
    echo "$arch $tree $tree/$(arch_image "$arch")"
    continue
  fi
  echo "kernels: building $arch in $tree with -j$jobs" >&2
  rm -rf "$tree"
  mkdir -p "$tree"
  echo "$fragment" >"$tree/osal-fragment.config"
  start=$(date +%s)
  make -s -C "$src" O="$tree" "${make_args[@]}" KCONFIG_ALLCONFIG="$tree/osal-fragment.config" allnoconfig >&2
  # Every setting of the fragments must have survived the dependencies.
  missing=0
  while IFS= read -r line; do
    case $line in
      CONFIG_*=n) grep -q "^${line%=n}=" "$tree/.config" && { echo "kernels: $arch: ${line%=n} is set" >&2; missing=1; } ;;
      CONFIG_*) grep -qxF "$line" "$tree/.config" || { echo "kernels: $arch: $line did not take" >&2; missing=1; } ;;
      "# CONFIG_"*" is not set") name=${line#\# }; name=${name% is not set}
        grep -q "^$name=" "$tree/.config" && { echo "kernels: $arch: $name is set" >&2; missing=1; } ;;
    esac
  done <"$tree/osal-fragment.config"
  [ $missing -eq 0 ] || exit 1
  make -s -C "$src" O="$tree" "${make_args[@]}" -j"$jobs" >&2
  make -s -C "$src" O="$tree" "${make_args[@]}" modules_prepare >&2
  echo "kernels: $arch built in $(( $(date +%s) - start )) s with -j$jobs" >&2
  echo "$key" >"$tree/.osal-key"
  echo "$arch $tree $tree/$(arch_image "$arch")"
done
