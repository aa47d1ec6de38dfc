#!/usr/bin/env python3
"""Whether the board's module loader would take a kernel object.

usage: loadable.py --tools PREFIX --interface interface.txt [--module osal.o] IMAGE OBJECT...

IMAGE is the relocatable link (ld -r, no PIC) of the OBJECTs, as a .ko is
made. The ppc32 loader of the board's kernel lays out the allocated
sections, applies their relocations (only R_PPC_ADDR32, R_PPC_ADDR16_LO,
R_PPC_ADDR16_HI, R_PPC_ADDR16_HA and R_PPC_REL24; anything else refuses the
module), resolves undefined symbols against the kernel's and the loaded
modules' export tables, and runs init_module: no start-up code, no unwinder,
no thread-local storage. Kernel code must not touch the FP or AltiVec unit,
whose state the kernel does not save on entry.

Each fault is one line naming the object it comes from and the item; the
exit status is 1 when there is any."""

import argparse
import re
import sys

import elfobjects as elf

APPLIED = {"R_PPC_ADDR32", "R_PPC_ADDR16_LO", "R_PPC_ADDR16_HI", "R_PPC_ADDR16_HA", "R_PPC_REL24"}

# Allocated sections that the loader lays out like any other (small data
# too: it is reached by absolute addresses, whose relocations are checked).
LOADED = re.compile(r"^(\.text|\.rodata|\.data|\.bss|\.sdata|\.sbss)(\..*)?$|^(__ksymtab|\.modinfo)$")

# Allocated sections that need what the loader never does.
NEEDS = [
    (re.compile(r"^\.(init_array|fini_array|preinit_array|ctors|dtors)(\..*)?$"),
     "static constructors or destructors, which the loader never runs"),
    (re.compile(r"^\.(tdata|tbss)(\..*)?$"), "thread-local data, which the kernel does not have"),
    (re.compile(r"^\.(eh_frame|eh_frame_hdr|gcc_except_table)(\..*)?$"),
     "unwind tables, which the loader neither relocates nor uses"),
]

# Mnemonics of the FP unit (every 'f' instruction, the FP loads and stores,
# the FPSCR moves) and of AltiVec and VSX (every 'v' instruction, the
# vector loads and stores, VSCR and VRSAVE moves, the data stream hints).
FLOATING = re.compile(r"^(f\w+|l(fs|fd|fiw)\w*|stf\w+|mffs\w*|mtfs\w+|mcrfs|ev\w+|efs\w+|efd\w+)\.?$")
VECTOR = re.compile(r"^(v\w+|l(v|xv|xs)\w+|st(v|xv|xs)\w+|x[vsx]\w+|m[ft]vscr|m[ft]vrsave|dss\w*|dst\w*)\.?$")
INSTRUCTION = re.compile(r"^\s*([0-9a-f]+):\s+(?:[0-9a-f]{2} ){4}\s*(\S+)")
FUNCTION = re.compile(r"^[0-9a-f]+ <(.+)>:$")


def section_faults(obj):
    for section in obj.sections:
        if section.flags & elf.SHF_TLS:
            yield "section %s: thread-local data, which the kernel does not have" % section.name
            continue
        if section.kind in (elf.SHT_INIT_ARRAY, elf.SHT_FINI_ARRAY, elf.SHT_PREINIT_ARRAY):
            yield "section %s: static constructors or destructors, which the loader never runs" % section.name
            continue
        if not section.flags & elf.SHF_ALLOC:
            continue
        why = next((text for pattern, text in NEEDS if pattern.match(section.name)), None)
        if why:
            yield "section %s: %s" % (section.name, why)
        elif not LOADED.match(section.name):
            yield "section %s: not a section that the loader lays out" % section.name


def relocation_faults(obj):
    for relocation, target, entries in obj.relocations():
        if not target.flags & elf.SHF_ALLOC:
            continue  # the loader skips relocations of sections it does not load
        counts = {}
        for _, kind, symbol in entries:
            name = elf.relocation_name(kind)
            if name not in APPLIED:
                first = counts.setdefault(name, [0, symbol.name if symbol else ""])
                first[0] += 1
        for name, (count, symbol) in sorted(counts.items()):
            yield "relocation %s in %s (%d, the first against %s): the loader applies only %s" % (
                name, target.name, count, symbol or "a section", ", ".join(sorted(APPLIED)))


def instruction_faults(tools, path):
    function = "?"
    for line in elf.run(tools, "objdump", "-d", path).splitlines():
        header = FUNCTION.match(line)
        if header:
            function = header.group(1)
            continue
        match = INSTRUCTION.match(line)
        if not match:
            continue
        mnemonic = match.group(2)
        if FLOATING.match(mnemonic):
            yield "floating-point instruction %s in %s at 0x%s" % (mnemonic, function, match.group(1))
        elif VECTOR.match(mnemonic):
            yield "AltiVec instruction %s in %s at 0x%s" % (mnemonic, function, match.group(1))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tools", required=True)
    parser.add_argument("--interface", required=True)
    parser.add_argument("--module")
    parser.add_argument("image")
    parser.add_argument("objects", nargs="+")
    args = parser.parse_args()
    elf.require_built(args.image, args.objects + [args.module])

    image = elf.ElfObject(args.image)
    allowed = elf.interface_names(args.interface)
    if args.module:
        allowed |= elf.ElfObject(args.module).exports()

    faults = []
    for path in args.objects:
        obj = elf.ElfObject(path)
        for fault in list(section_faults(obj)) + list(relocation_faults(obj)) + list(
                instruction_faults(args.tools, path)):
            faults.append("%s: %s" % (elf.short(path), fault))
    for name in image.undefined():
        if name not in allowed:
            users = [elf.short(p) for p in args.objects if name in elf.ElfObject(p).undefined()]
            faults.append("%s: undefined symbol %s, outside the kernel interface%s (used by %s)" % (
                elf.short(args.image), name, " and the module's export table" if args.module else "",
                ", ".join(users)))

    for fault in faults:
        print(fault)
    name = elf.short(args.image)
    if faults:
        print("%s: %d faults: the board's module loader would refuse it" % (name, len(faults)))
        return 1
    print("%s: %d objects, %d imports: the board's module loader would take it" % (
        name, len(args.objects), len(image.undefined())))
    return 0


if __name__ == "__main__":
    sys.exit(main())
