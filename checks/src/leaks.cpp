// What a driver leaves behind, against what the module held after its
// load: the live records made since then, the default pool's own count of
// blocks in use (which also catches blocks that no record names), and the
// /proc tree. osalsim and the driver-test fixture report the same lines.
#include <algorithm>
#include <map>
#include <set>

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

// An object's line: what it is, where it was made and the call that gives
// it back. A thread's handle goes back when the thread ends.
std::string objectLeak(const Record &record)
{
    std::string text = std::string(kindName(record.kind)) + " ";
    if (!record.name.empty())
        text += "\"" + record.name + "\" ";
    text += hex(record.address) + " created at " + placeText(record.frames);
    if (const char *call = deleteCall(record.kind))
        return text + ", not deleted (" + call + ")";
    return text + ", still running: its handle goes back when it ends";
}

// The cells of the live lists: each list record's cell leads (by its next
// word, the cell's first) to the next, a live pool block; the number of
// cells of each list whose head no other cell leads to.
std::map<const void *, std::uint32_t> listCells(const std::vector<Record> &live, std::set<const void *> &inside)
{
    std::set<const void *> blocks;
    for (const Record &record : live)
        if (record.kind == Record::Kind::PoolBlock)
            blocks.insert(record.address);
    std::map<const void *, std::uint32_t> lists;
    for (const Record &record : live) {
        if (record.kind != Record::Kind::List)
            continue;
        std::uint32_t cells = 1;
        std::set<const void *> walked{record.address};
        for (const void *cell = *static_cast<const void *const *>(record.address);
             blocks.count(cell) != 0 && walked.insert(cell).second; cell = *static_cast<const void *const *>(cell)) {
            inside.insert(cell);
            cells++;
        }
        lists[record.address] = cells;
    }
    return lists;
}

std::vector<std::string> leaksSince(const Baseline &baseline)
{
    std::vector<std::string> leaks;
    zemMempool pool = defaultPool();
    std::uint32_t namedBlocks = 0;
    std::vector<Record> live = liveSince(baseline.serial);
    // The records that an object's creation made are part of the object.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> inner;
    for (const Record &record : live)
        if (record.innerFrom < record.serial)
            inner.push_back({record.innerFrom, record.serial});
    std::set<const void *> cells;
    std::map<const void *, std::uint32_t> lists = listCells(live, cells);
    auto isInner = [&inner, &cells](const Record &record) {
        return cells.count(record.address) != 0 || std::any_of(inner.begin(), inner.end(), [&record](const std::pair<std::uint64_t, std::uint64_t> &range) {
            return record.serial >= range.first && record.serial < range.second;
        });
    };
    for (const Record &record : live) {
        using Kind = Record::Kind;
        if (record.kind == Kind::PoolBlock && pool != nullptr && record.pool == pool)
            namedBlocks++;
        if (isInner(record))
            continue;
        switch (record.kind) {
        case Kind::PoolBlock:
        case Kind::PageArea:
        case Kind::KernelBuffer:
        case Kind::Kmalloc:
            leaks.push_back(std::string(kindName(record.kind)) + " " + hex(record.address) + " of " +
                            std::to_string(record.size) + " bytes taken at " + placeText(record.frames));
            break;
        case Kind::List:
            leaks.push_back("list " + hex(record.address) + " of " + std::to_string(lists[record.address]) +
                            " cell(s) created at " + placeText(record.frames) + ", not deleted (listDelete)");
            break;
        default:
            leaks.push_back(objectLeak(record));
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
