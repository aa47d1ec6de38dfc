// The import check of the module loader. Before a module file is opened,
// its undefined dynamic symbols are read from the file's section headers
// (.dynsym and its string table) and each must be found in the export table
// of a loaded module or among the kernel's own exports: the host's dynamic
// linker would otherwise resolve them against anything in the process (the
// C library, the harness), which a kernel never offers.
#include "sim/module_file.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "sim/harness.h"
#include "sim_internal.h"

namespace sim {
namespace {

#if defined(__i386__)
constexpr int thisMachine = EM_386;
#elif defined(__powerpc__)
constexpr int thisMachine = EM_PPC;
#else
#error "the stand-in runs on the 32-bit builds only"
#endif

#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
constexpr unsigned char thisByteOrder = ELFDATA2MSB;
#else
constexpr unsigned char thisByteOrder = ELFDATA2LSB;
#endif

struct File {
    int fd = -1;
    ~File()
    {
        if (fd >= 0)
            close(fd);
    }
    bool read(void *into, std::size_t bytes, std::uint64_t offset) const
    {
        return pread(fd, into, bytes, static_cast<off_t>(offset)) == static_cast<ssize_t>(bytes);
    }
};

bool isKernelSymbol(const std::string &name)
{
    for (const char *const *symbol = core::kernelSymbols; *symbol != nullptr; symbol++)
        if (name == *symbol)
            return true;
    for (const char *const *prefix = core::runtimePrefixes; *prefix != nullptr; prefix++)
        if (name.rfind(*prefix, 0) == 0)
            return true;
    return false;
}

}  // namespace

bool readModuleFile(const std::string &path, ModuleFile &module, std::string &error)
{
    File file;
    file.fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file.fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    ElfW(Ehdr) header;
    if (!file.read(&header, sizeof header, 0) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) {
        error = "not an ELF file";
        return false;
    }
    if (header.e_ident[EI_CLASS] != ELFCLASS32 || header.e_ident[EI_DATA] != thisByteOrder ||
        header.e_machine != thisMachine || header.e_type != ET_DYN) {
        error = "not a shared object for this processor";
        return false;
    }
    if (header.e_shentsize != sizeof(ElfW(Shdr)) || header.e_shnum == 0) {
        error = "no section headers";
        return false;
    }
    std::vector<ElfW(Shdr)> sections(header.e_shnum);
    if (!file.read(sections.data(), sections.size() * sizeof(ElfW(Shdr)), header.e_shoff)) {
        error = "truncated section headers";
        return false;
    }
    const ElfW(Shdr) *symbols = nullptr;
    for (const ElfW(Shdr) &section : sections)
        if (section.sh_type == SHT_DYNSYM)
            symbols = &section;
    if (symbols == nullptr || symbols->sh_link >= sections.size() || symbols->sh_entsize != sizeof(ElfW(Sym))) {
        error = "no dynamic symbol table";
        return false;
    }
    const ElfW(Shdr) &strings = sections[symbols->sh_link];
    std::vector<ElfW(Sym)> table(symbols->sh_size / sizeof(ElfW(Sym)));
    std::vector<char> names(strings.sh_size + 1, '\0');
    if (!file.read(table.data(), table.size() * sizeof(ElfW(Sym)), symbols->sh_offset) ||
        !file.read(names.data(), strings.sh_size, strings.sh_offset)) {
        error = "truncated dynamic symbol table";
        return false;
    }
    module = ModuleFile();
    for (const ElfW(Sym) &symbol : table) {
        if (symbol.st_name == 0 || symbol.st_name >= strings.sh_size)
            continue;
        std::string name(&names[symbol.st_name]);
        if (symbol.st_shndx != SHN_UNDEF) {
            module.hasInit = module.hasInit || name == "init_module";
            module.hasCleanup = module.hasCleanup || name == "cleanup_module";
        } else if (ELF32_ST_BIND(symbol.st_info) != STB_WEAK) {
            module.imports.push_back(name);
        }
    }
    return true;
}

std::string moduleName(const std::string &file)
{
    std::string name = file.substr(file.find_last_of('/') + 1);
    if (name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0)
        name.resize(name.size() - 3);
    return name;
}

namespace {

// Whether the program that booted the stand-in defines name and exports it:
// a test that stands in for a piece of the kernel (a module's kernel glue)
// offers it that way. What a library of the process defines (malloc) stays
// unknown.
bool programDefines(const std::string &name)
{
    struct Search {
        std::uintptr_t address;
        bool inProgram = false;
    } search{reinterpret_cast<std::uintptr_t>(dlsym(RTLD_DEFAULT, name.c_str()))};
    if (search.address == 0)
        return false;
    // The first object that dl_iterate_phdr reports is the program.
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *data) {
            Search *s = static_cast<Search *>(data);
            for (int i = 0; i < info->dlpi_phnum; i++) {
                const ElfW(Phdr) &segment = info->dlpi_phdr[i];
                std::uintptr_t start = info->dlpi_addr + segment.p_vaddr;
                if (segment.p_type == PT_LOAD && s->address >= start && s->address - start < segment.p_memsz)
                    s->inProgram = true;
            }
            return 1;
        },
        &search);
    return search.inProgram;
}

}  // namespace

std::vector<std::string> unknownSymbols(const ModuleFile &module)
{
    std::vector<std::string> unknown;
    for (const std::string &name : module.imports)
        if (!isKernelSymbol(name) && symbol(name.c_str()) == nullptr && !programDefines(name))
            unknown.push_back(name);
    return unknown;
}

}  // namespace sim
