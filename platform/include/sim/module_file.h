// What a driver imports, read from its ELF file before it is opened, and
// the check that the kernel's module loader makes of it.
#ifndef OSALSIM_IMPORTS_H
#define OSALSIM_IMPORTS_H

#include <string>
#include <vector>

namespace osalsim {

// The stand-in kernel's own exports (the kernel interface), null-terminated.
extern const char *const kernelSymbols[];

// Prefixes of the names that the checking build's sanitizer runtime
// offers to kernel code, null-terminated (none in the ordinary build).
extern const char *const runtimePrefixes[];

struct DriverFile {
    std::vector<std::string> imports;  // undefined dynamic symbols that must be resolved
    bool hasInit = false;              // defines init_module
    bool hasCleanup = false;           // defines cleanup_module
};

// Reads the dynamic symbol table of the shared object at path. Weak
// undefined symbols are not imports: the loader leaves them null, as the
// kernel's does. False with a message in error for a file that is not a
// shared object of this processor.
bool readDriverFile(const std::string &path, DriverFile &driver, std::string &error);

// The imports that neither the loaded modules' export tables (sim::symbol)
// nor the kernel's own exports provide, in the file's order.
std::vector<std::string> unresolvedImports(const DriverFile &driver);

}  // namespace osalsim

#endif
