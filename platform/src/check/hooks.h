// What the floors above the stand-in registered through sim/check.h, for
// the stand-in's own debugging code. Registration happens at static
// initialisation (before the first boot), so the lists are read unlocked.
#ifndef CHECK_HOOKS_H
#define CHECK_HOOKS_H

#include <vector>

#include "sim/check.h"

namespace sim {
namespace check {

struct WrapperTable {
    const ImportWrapper *table;
    bool (*applies)(const char *file);  // null: every module
};

const std::vector<WrapperTable> &wrapperTables();
const std::vector<AddressDescriber> &addressDescribers();
// Null until one is registered.
const WaitDescriber *waitDescriber();
const BlockTracker *blockTracker();

}  // namespace check
}  // namespace sim

#endif
