// The export table of a module: the kernel_symbol entries of its section
// __ksymtab.
#include <cstring>

#include "sim_internal.h"

#include <linux/module.h>

namespace sim {
namespace core {

void *findExport(const void *begin, const void *end, const char *name)
{
    const kernel_symbol *symbol = static_cast<const kernel_symbol *>(begin);
    const kernel_symbol *stop = static_cast<const kernel_symbol *>(end);
    for (; symbol < stop; symbol++)
        if (std::strcmp(symbol->name, name) == 0)
            return reinterpret_cast<void *>(symbol->value);
    return nullptr;
}

}  // namespace core
}  // namespace sim
