// What a driver leaves behind, against what the module held after its
// load: the live records made since then, the default pool's own count of
// blocks in use (which also catches blocks that no record names), and the
// /proc tree. osalsim and the driver-test fixture report the same lines.
#include <algorithm>
#include <map>
#include <set>

#include "records.h"
#include "osal/bitset.h"
#include "osal/map.h"
#include "osal/mempool.h"
#include "osal/rangemap.h"
#include "osal/set.h"
#include "osal/stringbuilder.h"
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

// The blocks that live containers hold beyond their records, read through
// their public records: only live pool blocks are followed, so a damaged
// container ends its walk rather than the report.
struct Holdings {
    std::set<const void *> blocks;  // every live pool block
    std::set<const void *> inside;  // those that a container holds
    std::map<const void *, std::uint32_t> listCells;  // of each list, by its head

    bool holds(const void *block) { return blocks.count(block) != 0 && inside.insert(block).second; }

    // A chain of cells whose first word is next; the number of cells taken.
    std::uint32_t chain(const void *cell)
    {
        std::uint32_t cells = 0;
        for (; holds(cell); cell = *static_cast<const void *const *>(cell))
            cells++;
        return cells;
    }

    // The chains of a hash container's buckets.
    template <typename HashRecord>
    void buckets(const HashRecord *container)
    {
        for (UInt32 bucket = 0; bucket <= container->hashMask; bucket++)
            chain(container->buckets[bucket]);
    }

    void rangeBlock(const RangeBlock *block)
    {
        if (!holds(block))
            return;
        for (int slot = 0; slot < 8; slot++)
            if (block->isValue[slot] == 0 && block->slots[slot].child != nullptr)
                rangeBlock(block->slots[slot].child);
    }

    // A container's record is a live pool block: one freed by other means
    // than its delete is not read.
    void container(const Record &record)
    {
        using Kind = Record::Kind;
        if (blocks.count(record.address) == 0)
            return;
        switch (record.kind) {
        case Kind::List:
            listCells[record.address] = 1 + chain(static_cast<const ListCell *>(record.address)->next);
            break;
        case Kind::Set:
            buckets(static_cast<const SetRecord *>(record.address));
            break;
        case Kind::Map:
        case Kind::Bag:
            buckets(static_cast<const MapRecord *>(record.address));
            break;
        case Kind::StringBuilder:
            for (const ListCell *cell = static_cast<const StringBuilder *>(record.address)->bucketList; holds(cell);
                 cell = cell->next) {
                auto bucket = static_cast<const StringBucket *>(cell->element);
                if (holds(bucket))
                    holds(bucket->area);
            }
            break;
        case Kind::BitSet: {
            auto set = static_cast<const BitSet *>(record.address);
            if (set->firstWord != set->endWord)
                holds(set->words + set->firstWord);
            break;
        }
        case Kind::RangeMap:
            rangeBlock(static_cast<const RangeMap *>(record.address)->root);
            break;
        default:
            break;
        }
    }
};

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
    Holdings held;
    for (const Record &record : live)
        if (record.kind == Record::Kind::PoolBlock)
            held.blocks.insert(record.address);
    for (const Record &record : live)
        held.container(record);
    auto isInner = [&inner, &held](const Record &record) {
        auto within = [&record](const std::pair<std::uint64_t, std::uint64_t> &range) {
            return record.serial >= range.first && record.serial < range.second;
        };
        return held.inside.count(record.address) != 0 || std::any_of(inner.begin(), inner.end(), within);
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
            leaks.push_back("list " + hex(record.address) + " of " + std::to_string(held.listCells[record.address]) +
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
