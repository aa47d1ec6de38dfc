"""Reading the board's relocatable objects: 32-bit big-endian PowerPC ELF.

Sections, symbols and relocations are read from the file itself; the kernel
interface and the module's export table are the two lists of names that a
kernel object may import."""

import os
import re
import struct
import subprocess

SHT_SYMTAB = 2
SHT_RELA = 4
SHT_NOBITS = 8
SHT_REL = 9
SHT_INIT_ARRAY = 14
SHT_FINI_ARRAY = 15
SHT_PREINIT_ARRAY = 16
SHF_ALLOC = 0x2
SHF_EXECINSTR = 0x4
SHF_TLS = 0x400
SHN_UNDEF = 0

# The PowerPC relocation kinds by number, as the ABI names them.
RELOCATIONS = {
    0: "R_PPC_NONE", 1: "R_PPC_ADDR32", 2: "R_PPC_ADDR24", 3: "R_PPC_ADDR16",
    4: "R_PPC_ADDR16_LO", 5: "R_PPC_ADDR16_HI", 6: "R_PPC_ADDR16_HA", 7: "R_PPC_ADDR14",
    8: "R_PPC_ADDR14_BRTAKEN", 9: "R_PPC_ADDR14_BRNTAKEN", 10: "R_PPC_REL24", 11: "R_PPC_REL14",
    12: "R_PPC_REL14_BRTAKEN", 13: "R_PPC_REL14_BRNTAKEN", 14: "R_PPC_GOT16", 15: "R_PPC_GOT16_LO",
    16: "R_PPC_GOT16_HI", 17: "R_PPC_GOT16_HA", 18: "R_PPC_PLTREL24", 19: "R_PPC_COPY",
    20: "R_PPC_GLOB_DAT", 21: "R_PPC_JMP_SLOT", 22: "R_PPC_RELATIVE", 23: "R_PPC_LOCAL24PC",
    24: "R_PPC_UADDR32", 25: "R_PPC_UADDR16", 26: "R_PPC_REL32", 27: "R_PPC_PLT32",
    28: "R_PPC_PLTREL32", 29: "R_PPC_PLT16_LO", 30: "R_PPC_PLT16_HI", 31: "R_PPC_PLT16_HA",
    32: "R_PPC_SDAREL16", 33: "R_PPC_SECTOFF", 34: "R_PPC_SECTOFF_LO", 35: "R_PPC_SECTOFF_HI",
    36: "R_PPC_SECTOFF_HA", 67: "R_PPC_TLS", 68: "R_PPC_DTPMOD32", 69: "R_PPC_TPREL16",
    70: "R_PPC_TPREL16_LO", 71: "R_PPC_TPREL16_HI", 72: "R_PPC_TPREL16_HA", 73: "R_PPC_TPREL32",
    74: "R_PPC_DTPREL16", 75: "R_PPC_DTPREL16_LO", 76: "R_PPC_DTPREL16_HI", 77: "R_PPC_DTPREL16_HA",
    78: "R_PPC_DTPREL32", 109: "R_PPC_EMB_SDA21", 249: "R_PPC_REL16",
    250: "R_PPC_REL16_LO", 251: "R_PPC_REL16_HI", 252: "R_PPC_REL16_HA",
}


def relocation_name(kind):
    return RELOCATIONS.get(kind, "of type %d" % kind)


class Section:
    def __init__(self, index, name, kind, flags, info, link, data):
        self.index, self.name, self.kind, self.flags = index, name, kind, flags
        self.info, self.link, self.data = info, link, data


class Symbol:
    def __init__(self, name, value, size, kind, binding, shndx):
        self.name, self.value, self.size = name, value, size
        self.kind, self.binding, self.shndx = kind, binding, shndx


class ElfObject:
    """One ELF32 big-endian relocatable object: sections, symbols, relocations."""

    def __init__(self, path):
        self.path = path
        with open(path, "rb") as f:
            image = f.read()
        if image[:4] != b"\x7fELF" or image[4] != 1 or image[5] != 2:
            raise SystemExit("%s: not a 32-bit big-endian ELF object" % path)
        (shoff,) = struct.unpack_from(">I", image, 32)
        shentsize, shnum, shstrndx = struct.unpack_from(">HHH", image, 46)
        headers = [struct.unpack_from(">IIIIIIIIII", image, shoff + i * shentsize) for i in range(shnum)]

        def body(h):
            return b"" if h[1] == SHT_NOBITS else image[h[4]:h[4] + h[5]]

        names = body(headers[shstrndx])
        self.sections = [Section(i, _string(names, h[0]), h[1], h[2], h[7], h[6], body(h))
                         for i, h in enumerate(headers)]
        self.symbols = []
        for section in self.sections:
            if section.kind == SHT_SYMTAB:
                strings = self.sections[section.link].data
                for at in range(0, len(section.data), 16):
                    name, value, size, info, _, shndx = struct.unpack_from(">IIIBBH", section.data, at)
                    self.symbols.append(Symbol(_string(strings, name), value, size, info & 15, info >> 4, shndx))

    def relocations(self):
        """(relocation section, target section, [(offset, kind, symbol)]) for each relocation section."""
        for section in self.sections:
            if section.kind not in (SHT_RELA, SHT_REL):
                continue
            step = 12 if section.kind == SHT_RELA else 8
            entries = []
            for at in range(0, len(section.data), step):
                offset, info = struct.unpack_from(">II", section.data, at)
                entries.append((offset, info & 255, self.symbols[info >> 8] if info >> 8 < len(self.symbols) else None))
            yield section, self.sections[section.info], entries

    def undefined(self):
        """Names that the object refers to and does not define."""
        return sorted({s.name for s in self.symbols if s.shndx == SHN_UNDEF and s.name})

    def exports(self):
        """Names in the object's export table (one __ksymtab_<name> entry each, a
        static of C++ and so named _ZL<length>__ksymtab_<name>)."""
        names = set()
        for symbol in self.symbols:
            entry = re.match(r"^(?:_ZL\d+)?__ksymtab_(.+)$", symbol.name)
            if entry:
                names.add(entry.group(1))
        return names


def _string(table, offset):
    return table[offset:table.index(b"\0", offset)].decode()


def interface_names(path):
    """The kernel interface: one name a line, '#' starts a comment."""
    names = set()
    with open(path) as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                names.add(line)
    return names


def require_built(image, paths):
    """Ends the check with one line when the board image or one of its
    objects was not built: building the driver (or its target
    <name>_board_image) builds them."""
    missing = [path for path in [image] + list(paths) if path and not os.path.exists(path)]
    if missing:
        name = re.sub(r"\.o$", "", os.path.basename(image))
        raise SystemExit("%s is not built: build the target %s (or %s_board_image) before its board checks" % (
            short(missing[0]), name, name))


def run(tools, tool, *arguments, input=None):
    """The standard output of the cross binutils program tool (e.g. objdump)."""
    return subprocess.run([tools + tool] + list(arguments), check=True, capture_output=True,
                          text=True, input=input).stdout


def short(path):
    """An object's path from its target's directory of objects on, as the build names it."""
    parts = path.split(os.sep)
    for i, part in enumerate(parts):
        if part.endswith(".dir"):
            return "/".join(parts[i + 1:])
    return os.path.basename(path)
