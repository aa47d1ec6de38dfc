// What a driver leaves behind, against what the module held after its
// load: the live records made since then, the default pool's own count of
// blocks in use (which also catches blocks that no record names), and the
// /proc tree. osalsim and the driver-test fixture report the same lines.
#include <algorithm>

#include "records.h"
#include "osal/mempool.h"
#include "sim/osal_check.h"
#include "sim/harness.h"

namespace sim {
namespace check {
namespace {

zemMempool defaultPool()
{
    auto pool = static_cast<zemMempool *>(symbol("zemDefaultMemPool"));
    return pool != nullptr ? *pool : nullptr;
}

// Default-pool blocks in use, less one per chunk (its own record); false
// when the module is not loaded.
bool poolBlocksInUse(std::uint32_t &blocks)
{
    using GetInfo = UInt32 (*)(zemMempool, MempoolInfo *);
    auto getInfo = reinterpret_cast<GetInfo>(symbol("zemMempoolGetInfo"));
    MempoolInfo info;
    if (getInfo == nullptr || defaultPool() == nullptr || getInfo(defaultPool(), &info) != 0)
        return false;
    blocks = info.nbUsedBlocks - info.nbChunks;
    return true;
}

}  // namespace

Baseline baseline()
{
    Baseline taken;
    taken.serial = nextSerial();
    taken.poolKnown = poolBlocksInUse(taken.poolBlocks);
    taken.proc = procTree();
    return taken;
}

std::vector<std::string> leaksSince(const Baseline &baseline)
{
    std::vector<std::string> leaks;
    zemMempool pool = defaultPool();
    std::uint32_t namedBlocks = 0;
    for (const Record &record : liveSince(baseline.serial)) {
        using Kind = Record::Kind;
        std::string place = placeText(record.frames);
        switch (record.kind) {
        case Kind::Pool:
            leaks.push_back("pool \"" + record.name + "\" " + hex(record.address) + " created at " + place +
                            " not deleted");
            break;
        case Kind::PoolBlock:
            if (pool != nullptr && record.pool == pool)
                namedBlocks++;
            [[fallthrough]];
        case Kind::PageArea:
        case Kind::KernelBuffer:
        case Kind::Kmalloc:
            leaks.push_back(std::string(kindName(record.kind)) + " " + hex(record.address) + " of " +
                            std::to_string(record.size) + " bytes taken at " + place);
            break;
        default:
            break;
        }
    }
    std::uint32_t blocks = 0;
    if (baseline.poolKnown && poolBlocksInUse(blocks) && blocks > baseline.poolBlocks + namedBlocks)
        leaks.push_back(std::to_string(blocks - baseline.poolBlocks - namedBlocks) +
                        " more default-pool block(s) in use than after the module's load, taken where no record "
                        "was kept");
    std::vector<std::string> before = baseline.proc;
    for (const std::string &entry : procTree()) {
        auto found = std::find(before.begin(), before.end(), entry);
        if (found != before.end())
            before.erase(found);
        else
            leaks.push_back("/proc/" + entry + " left behind");
    }
    return leaks;
}

}  // namespace check
}  // namespace sim
