// Import interposition. Modules are linked with -z now -z norelro: when
// the dynamic linker hands over a module, every jump slot (R_386_JUMP_SLOT,
// the R_PPC_JMP_SLOT words of the secure PLT) already holds its target and
// stays writable. Rewriting a slot sends that object's calls of one
// function to a wrapper, which forwards to the target the slot held; calls
// from other objects, and pointers to the function, are untouched.
#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include <cstring>

#include "check/hooks.h"
#include "check/imports.h"

namespace sim {
namespace check {
namespace {

// A dynamic entry's address: the dynamic linker has relocated most of
// them in place, the rest are offsets from the object's base.
ElfW(Addr) dynamicAddress(const struct link_map *map, ElfW(Addr) value)
{
    return value >= map->l_addr ? value : value + map->l_addr;
}

const ImportWrapper *wrapperFor(const char *name, const char *file)
{
    for (const WrapperTable &table : wrapperTables()) {
        if (table.applies != nullptr && !table.applies(file))
            continue;
        for (const ImportWrapper *wrapper = table.table; wrapper->name != nullptr; wrapper++)
            if (std::strcmp(wrapper->name, name) == 0)
                return wrapper;
    }
    return nullptr;
}

template <typename Relocation>
void rewriteSlots(const struct link_map *map, const Relocation *relocations, std::size_t bytes,
                  const ElfW(Sym) *symbols, const char *names, const char *file)
{
    for (std::size_t i = 0; i < bytes / sizeof(Relocation); i++) {
        const Relocation &relocation = relocations[i];
        const ElfW(Sym) &symbol = symbols[ELF32_R_SYM(relocation.r_info)];
        const ImportWrapper *wrapper = wrapperFor(names + symbol.st_name, file);
        if (wrapper == nullptr)
            continue;
        void **slot = reinterpret_cast<void **>(map->l_addr + relocation.r_offset);
        if (*slot == wrapper->wrapper)
            continue;
        if (*wrapper->real == nullptr)
            *wrapper->real = *slot;
        // An object that binds the name to a function of its own keeps it.
        if (*wrapper->real != *slot)
            continue;
        *slot = wrapper->wrapper;
    }
}

}  // namespace

void interposeImports(void *handle, const char *file)
{
    struct link_map *map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr)
        return;
    const ElfW(Sym) *symbols = nullptr;
    const char *names = nullptr;
    ElfW(Addr) slots = 0;
    std::size_t bytes = 0;
    ElfW(Sword) kind = 0;
    for (const ElfW(Dyn) *entry = map->l_ld; entry->d_tag != DT_NULL; entry++) {
        switch (entry->d_tag) {
        case DT_SYMTAB: symbols = reinterpret_cast<const ElfW(Sym) *>(dynamicAddress(map, entry->d_un.d_ptr)); break;
        case DT_STRTAB: names = reinterpret_cast<const char *>(dynamicAddress(map, entry->d_un.d_ptr)); break;
        case DT_JMPREL: slots = dynamicAddress(map, entry->d_un.d_ptr); break;
        case DT_PLTRELSZ: bytes = entry->d_un.d_val; break;
        case DT_PLTREL: kind = static_cast<ElfW(Sword)>(entry->d_un.d_val); break;
        default: break;
        }
    }
    if (symbols == nullptr || names == nullptr || slots == 0)
        return;
    if (kind == DT_RELA)
        rewriteSlots(map, reinterpret_cast<const ElfW(Rela) *>(slots), bytes, symbols, names, file);
    else
        rewriteSlots(map, reinterpret_cast<const ElfW(Rel) *>(slots), bytes, symbols, names, file);
}

}  // namespace check
}  // namespace sim
