// What an address is in OSAL terms, for the stand-in's describeAddress (an
// oops report, a test): inside a live allocation or a pool block freed
// lately, with the places that took and freed it, else inside a block of
// the default pool, found by walking its chunks. The walk reads the
// pool's headers, which the checking build keeps poisoned: this file is
// built without address checks.
#include "Libraries/Osal/mem/mempoolLayout.h"
#include "records.h"
#include "sim/harness.h"

namespace sim {
namespace check {
namespace {

// The block of a pool that holds address: "inside the used block ... of
// pool ..."; empty when no chunk of the pool holds it.
std::string poolBlockHolding(const MempoolRecord *pool, const unsigned char *at, const std::string &poolName)
{
    for (const ChunkRecord *chunk = pool->chunkList; chunk != nullptr; chunk = chunk->next) {
        const unsigned char *end = reinterpret_cast<const unsigned char *>(chunk->endBlock);
        const unsigned char *block = reinterpret_cast<const unsigned char *>(chunk->firstBlock) + chunk->lostMemSize;
        if (at < block || at >= end + MEMPOOL_HEADER_BYTES)
            continue;
        while (block < end) {
            const BlockHeader *header = reinterpret_cast<const BlockHeader *>(block);
            UInt32 size = header->size & ~MEMPOOL_IN_USE;
            if (size < MEMPOOL_MIN_BLOCK)
                return "inside " + poolName + ", whose blocks are damaged at " + hex(block);
            if (at < block + size) {
                bool used = (header->size & MEMPOOL_IN_USE) != 0;
                return std::string(at < block + MEMPOOL_HEADER_BYTES ? "in the header of the " : "inside the ") +
                       (used ? "used" : "free") + " block " + hex(block + MEMPOOL_HEADER_BYTES) + " of " +
                       std::to_string(size - MEMPOOL_HEADER_BYTES) + " bytes of " + poolName;
            }
            block += size;
        }
        return "in the end block of a chunk of " + poolName;
    }
    return std::string();
}

std::string osalAddressText(const void *address)
{
    Record record{};
    if (allocationHolding(address, &record)) {
        std::string text = std::string(record.freedAt.empty() ? "inside " : "inside freed ") + kindName(record.kind) +
                           " " + hex(record.address) + " of " + std::to_string(record.size) + " bytes, taken at " +
                           placeText(record.frames);
        if (!record.freedAt.empty())
            text += ", freed at " + placeText(record.freedAt);
        return text;
    }
    auto defaultPool = static_cast<const zemMempool *>(symbol("zemDefaultMemPool"));
    if (defaultPool == nullptr || *defaultPool == nullptr)
        return std::string();
    return poolBlockHolding(*defaultPool, static_cast<const unsigned char *>(address), "the default pool");
}

const struct AddressRegistration {
    AddressRegistration() { addAddressDescriber(osalAddressText); }
} addressRegistration;

}  // namespace
}  // namespace check
}  // namespace sim
