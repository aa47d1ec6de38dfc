// What a module file imports, read from its ELF file before it is opened,
// and the check that the kernel's module loader makes of it: insmod
// refuses a module with an import that nothing offers, as the kernel's
// loader does ("Unknown symbol"), where the host's dynamic linker would
// resolve it against anything in the process (the C library, the harness).
#ifndef SIM_MODULE_FILE_H
#define SIM_MODULE_FILE_H

#include <string>
#include <vector>

namespace sim {

struct ModuleFile {
    std::vector<std::string> imports;  // undefined dynamic symbols that must be resolved
    bool hasInit = false;              // defines init_module
    bool hasCleanup = false;           // defines cleanup_module
};

// Reads the dynamic symbol table of the shared object at path. Weak
// undefined symbols are not imports: the loader leaves them null, as the
// kernel's does. False with a message in error for a file that is not a
// shared object of this processor.
bool readModuleFile(const std::string &path, ModuleFile &module, std::string &error);

// The kernel's name of a module: its file name without directory and ".so".
std::string moduleName(const std::string &file);

// The imports that neither the loaded modules' export tables (sim::symbol)
// nor the kernel's own exports provide, in the file's order.
std::vector<std::string> unknownSymbols(const ModuleFile &module);

}  // namespace sim

#endif
