// The module loader. A module is a shared object with init_module and
// cleanup_module and an export table (section __ksymtab). The module osal
// (libosal.so) is linked into the programs that run the machine; other
// modules (drivers) are opened by file name. Before a module file is
// opened, and at every insmod of it, each of its imports must be offered
// by a loaded module's export table or by the kernel: a module that
// imports anything else (the C library's malloc, say) is refused with the
// kernel's "Unknown symbol" line, as the kernel's loader refuses it.
//
// Every load starts a module from pristine static data, as a fresh load
// does: the first time the loader sees a module (at the first boot for a
// module that is already in the process, else when it is opened) it copies
// the module's writable segments, and it copies them back at every boot,
// after an unload and after a failed load. Modules are linked with -z now -z norelro, so those segments hold
// nothing that the dynamic linker changes after the load.
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "check/imports.h"
#include "sim/harness.h"
#include "sim/module_file.h"
#include "sim_internal.h"

namespace sim {
namespace {

const char *const osalModule = "libosal.so";

struct Segment {
    unsigned char *address;
    std::vector<unsigned char> pristine;
};

struct Module {
    std::string file;  // as insmod named it
    void *handle = nullptr;
    std::vector<Segment> image;
    const void *exportsBegin = nullptr;
    const void *exportsEnd = nullptr;
    bool live = false;  // init_module succeeded in this machine, cleanup_module has not run
    // What the file imports, read before the loader opened it; a module
    // that was in the process before (linked into the program) has none.
    ModuleFile imports;
};

// Modules outlive machines: their snapshots are taken once per process.
std::vector<std::unique_ptr<Module>> modules;

struct Search {
    ElfW(Addr) base;
    Module *module;
    std::string path;
    bool found;
};

int snapshotObject(struct dl_phdr_info *info, std::size_t, void *data)
{
    Search *search = static_cast<Search *>(data);
    if (info->dlpi_addr != search->base)
        return 0;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; i++) {
        const ElfW(Phdr) &header = info->dlpi_phdr[i];
        if (header.p_type != PT_LOAD || (header.p_flags & PF_W) == 0)
            continue;
        unsigned char *address = reinterpret_cast<unsigned char *>(info->dlpi_addr + header.p_vaddr);
        search->module->image.push_back({address, std::vector<unsigned char>(address, address + header.p_memsz)});
    }
    search->path = info->dlpi_name;
    search->found = true;
    return 1;
}

// The export table as the section headers of the file give it: the linker
// defines __start___ksymtab and __stop___ksymtab only for an object that
// refers to them.
bool exportsFromFile(const std::string &path, ElfW(Addr) base, Module *module)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool found = false;
    ElfW(Ehdr) header;
    if (pread(fd, &header, sizeof header, 0) == static_cast<ssize_t>(sizeof header) &&
        header.e_shentsize == sizeof(ElfW(Shdr)) && header.e_shstrndx < header.e_shnum) {
        std::vector<ElfW(Shdr)> sections(header.e_shnum);
        std::size_t bytes = sections.size() * sizeof(ElfW(Shdr));
        if (pread(fd, sections.data(), bytes, header.e_shoff) == static_cast<ssize_t>(bytes)) {
            const ElfW(Shdr) &names = sections[header.e_shstrndx];
            std::vector<char> text(names.sh_size + 1, '\0');
            if (pread(fd, text.data(), names.sh_size, names.sh_offset) == static_cast<ssize_t>(names.sh_size)) {
                for (const ElfW(Shdr) &section : sections) {
                    if (section.sh_name < names.sh_size && std::strcmp(&text[section.sh_name], "__ksymtab") == 0) {
                        module->exportsBegin = reinterpret_cast<const void *>(base + section.sh_addr);
                        module->exportsEnd = reinterpret_cast<const void *>(base + section.sh_addr + section.sh_size);
                        found = true;
                    }
                }
            }
        }
    }
    close(fd);
    return found;
}

// Registers an opened module: the registered wrappers in its import
// slots, then the snapshot of its image, and its export table.
Module *adopt(const char *file, void *handle, const ModuleFile &imports = ModuleFile())
{
    check::interposeImports(handle, file);
    auto module = std::make_unique<Module>();
    module->file = file;
    module->handle = handle;
    module->imports = imports;
    struct link_map *map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr)
        core::bug("no link map for module %s", file);
    Search search{map->l_addr, module.get(), std::string(), false};
    dl_iterate_phdr(snapshotObject, &search);
    if (!search.found)
        core::bug("module %s is not among the loaded objects", file);
    void *begin = dlsym(handle, "__start___ksymtab");
    void *end = dlsym(handle, "__stop___ksymtab");
    if (begin != nullptr && end != nullptr) {
        module->exportsBegin = begin;
        module->exportsEnd = end;
    } else {
        exportsFromFile(search.path, map->l_addr, module.get());
    }
    modules.push_back(std::move(module));
    return modules.back().get();
}

Module *known(const char *file)
{
    for (auto &module : modules)
        if (module->file == file)
            return module.get();
    return nullptr;
}

// Takes the module osal into the loader's care once it is in the process,
// before any of its code has run: a driver that needs it brings it in.
void noticeOsal()
{
    if (known(osalModule) != nullptr)
        return;
    if (void *handle = dlopen(osalModule, RTLD_NOW | RTLD_NOLOAD))
        adopt(osalModule, handle);
}

// The imports of a module: those read when the loader opened its file,
// else read from the file now. None for a module that was in the process
// before the loader saw it, nor for a file it cannot read (the dynamic
// linker then says why it cannot open it either).
ModuleFile importsOf(const char *file)
{
    ModuleFile imports;
    std::string error;
    if (Module *module = known(file))
        return module->imports;
    if (void *handle = dlopen(file, RTLD_NOW | RTLD_NOLOAD)) {
        dlclose(handle);
        return imports;
    }
    readModuleFile(file, imports, error);
    return imports;
}

// Logs "<module>: Unknown symbol <name>" for each import that nothing
// offers; false when there is one.
bool importsResolve(const char *file, const ModuleFile &imports)
{
    std::vector<std::string> unknown = unknownSymbols(imports);
    for (const std::string &name : unknown) {
        std::string line = moduleName(file) + ": Unknown symbol " + name + "\n";
        core::logWrite(line.c_str(), line.size());
    }
    return unknown.empty();
}

Module *open(const char *file, const ModuleFile &imports)
{
    if (Module *module = known(file))
        return module;
    void *handle = dlopen(file, RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr)
        handle = dlopen(file, RTLD_NOW | RTLD_GLOBAL);
    if (handle == nullptr)
        core::bug("cannot open module %s: %s", file, dlerror());
    noticeOsal();
    if (Module *module = known(file))
        return module;
    return adopt(file, handle, imports);
}

void restore(Module &module)
{
    for (Segment &segment : module.image)
        std::memcpy(segment.address, segment.pristine.data(), segment.pristine.size());
    module.live = false;
}

void bootModules(const Options &)
{
    noticeOsal();
    for (auto &module : modules)
        restore(*module);
}

const core::Registration registration({"modules", core::RankModules, bootModules, nullptr});

template <typename Function>
Function entryPoint(Module &module, const char *name)
{
    void *address = dlsym(module.handle, name);
    if (address == nullptr)
        core::bug("module %s has no %s", module.file.c_str(), name);
    return reinterpret_cast<Function>(address);
}

}  // namespace

int insmod(const char *library)
{
    core::enter("sim::insmod");
    ModuleFile imports = importsOf(library);
    if (!importsResolve(library, imports))
        return -ENOENT;
    Module *module = open(library, imports);
    if (module->live)
        core::bug("insmod of %s, which is loaded", library);
    int result = entryPoint<int (*)()>(*module, "init_module")();
    if (result == 0)
        module->live = true;
    else
        restore(*module);
    return result;
}

void rmmod(const char *library)
{
    core::enter("sim::rmmod");
    Module *module = known(library);
    if (module == nullptr || !module->live)
        core::bug("rmmod of %s, which is not loaded", library);
    entryPoint<void (*)()>(*module, "cleanup_module")();
    restore(*module);
}

int insmod() { return insmod(osalModule); }

void rmmod() { rmmod(osalModule); }

void *symbol(const char *name)
{
    for (auto &module : modules) {
        if (!module->live)
            continue;
        if (void *address = core::findExport(module->exportsBegin, module->exportsEnd, name))
            return address;
    }
    return nullptr;
}

}  // namespace sim
