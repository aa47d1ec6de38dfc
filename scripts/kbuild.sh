#!/bin/sh
# Builds osal.ko and its drivers (the sample and template drivers, the
# self-test module, faulty drivers for the kernel's checkers) with kbuild
# against a configured kernel tree (one that has run "make
# modules_prepare", or a full build), each with its objects in
# OUTDIR/<name> and its .ko also in OUTDIR, and checks what the kernel's
# module loader would refuse.
#   scripts/kbuild.sh ARCH TREE OUTDIR      ARCH: i386 or ppc
# The same build by hand, objects beside the sources:
#   make -C TREE ARCH=i386 M=$PWD/kbuild/osal
#   make -C TREE ARCH=powerpc CROSS_COMPILE=powerpc-linux-gnu- M=$PWD/kbuild/osal
# Exit status: 0 built and clean, 1 the build failed or a check found
# something, 2 bad arguments.
set -eu

usage() {
	echo "usage: scripts/kbuild.sh i386|ppc KERNEL_TREE OUTDIR" >&2
	exit 2
}
[ $# -eq 3 ] || usage
arch=$1
tree=$(cd "$2" && pwd)
mkdir -p "$3"
out=$(cd "$3" && pwd)
top=$(cd "$(dirname "$0")/.." && pwd)

case $arch in
i386)
	set -- ARCH=i386
	readelf=readelf
	# Absolute and PC-relative words: non-PIC code. The loader refuses
	# the PIC kinds (GOT32, GOTOFF, GOTPC).
	allowed="R_386_32 R_386_PC32"
	;;
ppc)
	set -- ARCH=powerpc CROSS_COMPILE=powerpc-linux-gnu-
	readelf=powerpc-linux-gnu-readelf
	# What the board's 2.6.14 ppc32 loader applies (REL24 through its
	# trampolines).
	allowed="R_PPC_ADDR32 R_PPC_ADDR16_LO R_PPC_ADDR16_HI R_PPC_ADDR16_HA R_PPC_REL24"
	;;
*)
	usage
	;;
esac

jobs=${OSAL_KBUILD_JOBS:-8}

# Builds the module in OUTDIR/name from the Kbuild file kbuild/name/Kbuild.
build() {
	name=$1
	shift
	mkdir -p "$out/$name"
	rm -f "$out/$name/$name.ko"
	printf 'OSAL_TOP := %s\ninclude $(OSAL_TOP)/kbuild/%s/Kbuild\n' "$top" "$name" >"$out/$name/Kbuild"
	make -s -C "$tree" "$@" M="$out/$name" -j"$jobs" modules 2>&1 | tee "$out/$name/build.log"
	# modpost only warns about unresolved symbols when the tree has no
	# Module.symvers; the loader would refuse them all the same.
	if grep -qE 'undefined!|Module.symvers is missing|Error [0-9]' "$out/$name/build.log" ||
	   [ ! -f "$out/$name/$name.ko" ]; then
		echo "kbuild.sh: $name did not build cleanly (see $out/$name/build.log)" >&2
		exit 1
	fi
}

failed=0
checked=0
fail() {
	echo "kbuild.sh: $*" >&2
	failed=1
}

# The relocation kinds of an object, one a line.
kinds() {
	"$readelf" -rW "$1" | awk '/^ *[0-9a-f]+ +[0-9a-f]+ R_/ { print $3 }' | sort -u
}

# Checks the objects of a module that are osal's own code (C++ and the
# jump routines): only the loader's relocation kinds, no static
# constructors, no unwind tables. The C files (the port, the export tables,
# kernel glue) are the kernel's own C, compiled by the tree's rules for the
# tree's loader.
check_objects() {
	for object in $(find "$1" -name '*.o'); do
		source=$top/${object#"$1"/}
		source=${source%.o}
		[ -f "$source.cpp" ] || [ -f "$source.S" ] || continue
		for kind in $(kinds "$object"); do
			case " $allowed " in
			*" $kind "*) ;;
			*) fail "$object: relocation $kind, which the module loader refuses" ;;
			esac
		done
		if "$readelf" -SW "$object" | grep -qE '\.(init_array|ctors|eh_frame)\b'; then
			fail "$object: static constructors or unwind tables"
		fi
		checked=$((checked + 1))
	done
	for kind in $(kinds "$1/$2.ko"); do
		case $kind in
		R_386_GOT*|R_386_PLT*) fail "$1/$2.ko: position-independent relocation $kind" ;;
		esac
	done
}

# osal first: the drivers resolve their imports against its Module.symvers.
build osal "$@"
check_objects "$out/osal" osal
# The drivers, the self-test, and faulty drivers for the kernel's checkers.
drivers="sample_driver template_driver osal_selftest leaked_buffer freed_write buffer_freed_write"
for module in $drivers; do
	build $module "$@" KBUILD_EXTRA_SYMBOLS="$out/osal/Module.symvers"
	check_objects "$out/$module" $module
done
for module in osal $drivers; do
	cp "$out/$module/$module.ko" "$out/"
	echo "kbuild.sh: $out/$module.ko ($arch, $(modinfo -F vermagic "$out/$module.ko"))"
done
echo "kbuild.sh: $checked objects of osal's own code checked for the loader"
exit $failed
