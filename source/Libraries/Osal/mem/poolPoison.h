/* The pools' side of the kernel's address checker (<linux/kasan.h>) in the
   checking build (OSAL_CHECKING): every byte of a pool's chunks is
   unreachable for drivers (records, headers, free blocks) except the bytes
   of the blocks in use, from their payload to the next header. Each hook is
   one statement; in the ordinary build they are empty and the pools' code,
   layout and results are exactly those without them. An external pool's
   buffers are unreachable from their free to their next allocation,
   through every kernel mapping of their bus addresses. The pool's own files
   are built without address checks, since they walk headers and free
   blocks. */
#ifndef ZEM_POOL_POISON_H
#define ZEM_POOL_POISON_H

#include "Libraries/Osal/mem/mempoolLayout.h"

#ifdef OSAL_CHECKING

#include <linux/kasan.h>

/* The payload bytes of a block in use: from its payload to the next header. */
inline UInt32 poolPayloadBytes(Pointer p)
{
	return (((BlockHeader *)p - 1)->size & ~MEMPOOL_IN_USE) - MEMPOOL_HEADER_BYTES;
}

/* A block handed out by pool (or null, nothing handed out); returns p. */
inline Pointer poolTaken(MempoolRecord *pool, Pointer p)
{
	if (p)
		kasan_block_taken(p, poolPayloadBytes(p), pool->name);
	return p;
}

/* The same for a block by its header; returns b. */
inline BlockHeader *poolTakenBlock(MempoolRecord *pool, BlockHeader *b)
{
	poolTaken(pool, b + 1);
	return b;
}

/* Every chunk and the record of a pool that is deleted become plain memory
   again, for whoever gets them back. */
inline void poolRelease(MempoolRecord *pool)
{
	kasan_unpoison(pool, sizeof *pool);
	for (ChunkRecord *chunk = pool->chunkList; chunk; chunk = chunk->next)
		kasan_unpoison(chunk->memBlock, chunk->size);
}

#define POOL_POISON(address, bytes) kasan_poison((address), (bytes))
#define POOL_TAKEN(pool, p) poolTaken((pool), (p))
#define POOL_TAKEN_BLOCK(pool, b) poolTakenBlock((pool), (b))
#define POOL_RESIZED(p) (kasan_block_resized((p), poolPayloadBytes(p)), (p))
#define POOL_CHECK(p, call) kasan_check_block((p), (call))
#define POOL_FREED(p) kasan_block_freed(p)
#define POOL_RELEASE(pool) poolRelease(pool)
#define EXT_TAKEN(address, bytes) kasan_bus_taken((address), (bytes))
#define EXT_FREED(address) kasan_bus_freed(address)
#define EXT_RELEASE(start, bytes) kasan_bus_released((start), (bytes))

#else

#define POOL_POISON(address, bytes) ((void)0)
#define POOL_TAKEN(pool, p) (p)
#define POOL_TAKEN_BLOCK(pool, b) (b)
#define POOL_RESIZED(p) (p)
#define POOL_CHECK(p, call) ((void)0)
#define POOL_FREED(p) ((void)0)
#define POOL_RELEASE(pool) ((void)0)
#define EXT_TAKEN(address, bytes) ((void)0)
#define EXT_FREED(address) ((void)0)
#define EXT_RELEASE(start, bytes) ((void)0)

#endif

#endif
