/* The memory pool's records and the helpers that keep them consistent.

   A pool is a MempoolRecord at the start of its first chunk, a list of
   ChunkRecords (newest first, the one holding the pool record last) and 63
   free lists. Each chunk is tiled by boundary-tagged blocks from firstBlock
   (plus lostMemSize) up to a 16-byte end block that is always in use.

   Invariants, between any two pool operations:
   - every block address and size is a multiple of 8; a block's size includes
     its 16-byte header; bit 0 of the size word says "in use";
   - for every block but the end block, the next block's prevBlockSize is
     this block's size word, in-use bit included;
   - the block at firstBlock + lostMemSize has prevBlockSize 1, and no other
     block has (a size word is at least 24); lostMemSize is 0, 8, 16 or 24,
     and when it is not 0 that block is in use (freeing it gives the bytes
     back), so a free block that starts a chunk starts at firstBlock;
   - a chunk's record lies right in front of its firstBlock; lost bytes keep
     the first words of the free block they were cut from, so the word where
     a record in front of the block behind them would keep lostMemSize is
     never 0;
   - every free block is on exactly one list: list (size - 24) / 8 for sizes
     up to 512, list 62 above; its holder is that list's head; a block in
     use holds its pool;
   - bit k of smallListsInUse is set whenever one of the small lists 4k to
     4k + 3 is non-empty (it may also be set when they are all empty: the
     search clears it when it finds the group empty).
   Two free blocks can lie side by side (a shrinking reallocation does not
   merge its tail); freeing merges any number of them. */
#ifndef ZEM_MEMPOOL_LAYOUT_H
#define ZEM_MEMPOOL_LAYOUT_H

#include <stddef.h>

#include "osal/mempool.h"

#define MEMPOOL_HEADER_BYTES 16     /* BlockHeader */
#define MEMPOOL_MIN_BLOCK 24        /* header and two free-list links */
#define MEMPOOL_SMALL_MAX 512       /* largest block size of an exact list */
#define MEMPOOL_LARGE_LIST 62       /* the list of every free block above 512 bytes */
#define MEMPOOL_NB_LISTS 63
#define MEMPOOL_MIN_CHUNK 2048      /* smallest block a pool is built in or given */
#define MEMPOOL_END_BLOCK_WORD 17   /* size word of an end block: 16 bytes, in use */
#define MEMPOOL_CHUNK_OVERHEAD 40   /* chunk record and end block */
#define MEMPOOL_GROWTH_OVERHEAD 48  /* chunk overhead and up to 8 bytes of rounding */
#define MEMPOOL_SHRINK_SLACK 48     /* a block shrinks in place by at least this much */
#define MEMPOOL_IN_USE 1u

/* The largest request served: its block size plus the growth overhead
   still fits in 32 bits (no block that large can exist anyway). */
#define MEMPOOL_MAX_REQUEST 0xFFFFFFB8u

typedef struct BlockHeader {
	UInt32 prevBlockSize;   /* size word of the block before; 1 at the start of a chunk */
	UInt32 size;            /* bytes, header included; bit 0: in use */
	Pointer holder;         /* in use: the MempoolRecord; free: the FreeList head */
	Int16 refCount;         /* extra references of a block in use */
	UInt16 alignOrder;      /* log2 of the alignment zemMempoolAlign gave, else 0 */
} BlockHeader;

/* The two words behind the header of a free block. */
typedef struct FreeLinks {
	BlockHeader *prev;
	BlockHeader *next;
} FreeLinks;

typedef struct FreeList {
	struct MempoolRecord *pool;  /* the pool that holds the list */
	UInt32 blockSize;            /* 24 + 8 x index; not used for the search of list 62 */
	BlockHeader *first;          /* unordered, doubly linked, insertion at the front */
} FreeList;

typedef struct ChunkRecord {
	Pointer memBlock;           /* raw address as obtained: what the free function is given */
	UInt32 size;                /* raw size as obtained */
	UInt32 lostMemSize;         /* bytes in front of the first block that belong to no block */
	BlockHeader *firstBlock;    /* first multiple of 8 behind this record */
	BlockHeader *endBlock;
	struct ChunkRecord *next;   /* next older chunk, null for the last */
} ChunkRecord;

struct MempoolRecord {
	char *name;                 /* the creator's text, not copied */
	ChunkRecord *chunkList;
	zemMempoolMallocFun malloc; /* null: the pool never grows */
	zemMempoolFreeFun free;     /* null: deletion releases nothing */
	Pointer data;               /* second argument of both functions */
	UInt32 Increment;           /* bytes asked of malloc when growing */
	UInt8 alive;                /* 1 from creation to deletion */
	UInt8 unused;
	UInt16 smallListsInUse;     /* summary of the small lists; lies in the record's padding */
	FreeList freeLists[MEMPOOL_NB_LISTS];
};

OSAL_STATIC_ASSERT(sizeof(BlockHeader) == MEMPOOL_HEADER_BYTES, "BlockHeader is 16 bytes");
OSAL_STATIC_ASSERT(offsetof(BlockHeader, holder) == 8 && offsetof(BlockHeader, refCount) == 12 &&
			   offsetof(BlockHeader, alignOrder) == 14,
		   "BlockHeader field offsets");
OSAL_STATIC_ASSERT(sizeof(BlockHeader) + sizeof(FreeLinks) == MEMPOOL_MIN_BLOCK, "smallest block");
OSAL_STATIC_ASSERT(sizeof(FreeList) == 12, "FreeList is three words");
OSAL_STATIC_ASSERT(sizeof(ChunkRecord) == 24, "ChunkRecord is six words");
OSAL_STATIC_ASSERT(offsetof(ChunkRecord, lostMemSize) == 8 && offsetof(ChunkRecord, firstBlock) == 12 &&
			   offsetof(ChunkRecord, endBlock) == 16 && offsetof(ChunkRecord, next) == 20,
		   "ChunkRecord field offsets");
OSAL_STATIC_ASSERT(offsetof(struct MempoolRecord, Increment) == 20 &&
			   offsetof(struct MempoolRecord, alive) == 24 &&
			   offsetof(struct MempoolRecord, freeLists) == 28,
		   "MempoolRecord field offsets");
OSAL_STATIC_ASSERT(sizeof(struct MempoolRecord) == 784, "MempoolRecord is 28 bytes and 63 lists");
OSAL_STATIC_ASSERT(sizeof(struct MempoolRecord) % 8 == 0, "the first chunk record follows 8-aligned");
OSAL_STATIC_ASSERT(sizeof(MempoolInfo) == 40, "MempoolInfo is ten words");

typedef struct MempoolRecord MempoolRecord;

inline UInt32 addressOf(const void *p)
{
	return (UInt32)(unsigned long)p;
}

inline BlockHeader *blockAt(BlockHeader *b, UInt32 offset)
{
	return (BlockHeader *)((char *)b + offset);
}

inline BlockHeader *blockBefore(BlockHeader *b, UInt32 offset)
{
	return (BlockHeader *)((char *)b - offset);
}

inline FreeLinks *linksOf(BlockHeader *b)
{
	return (FreeLinks *)(b + 1);
}

inline UInt32 roundUp8(UInt32 n)
{
	return (n + 7) & ~7u;
}

/* Block size of a request of n <= MEMPOOL_MAX_REQUEST bytes: 24 up to 8
   bytes, else n rounded up to 8 plus the header. */
inline UInt32 requestBlockSize(UInt32 n)
{
	return n < 8 ? MEMPOOL_MIN_BLOCK : roundUp8(n) + MEMPOOL_HEADER_BYTES;
}

/* The list that a free block of this size belongs on. */
inline UInt32 listIndexFor(UInt32 size)
{
	return size > MEMPOOL_SMALL_MAX ? MEMPOOL_LARGE_LIST : (size - MEMPOOL_MIN_BLOCK) >> 3;
}

/* Takes a free block off the list its holder names. */
inline void unlinkFree(BlockHeader *b)
{
	FreeLinks *links = linksOf(b);

	if (links->prev)
		linksOf(links->prev)->next = links->next;
	else
		((FreeList *)b->holder)->first = links->next;
	if (links->next)
		linksOf(links->next)->prev = links->prev;
}

/* Puts a free block at the front of a list of pool; a list that was empty
   gets its summary bit (groupBit, 0 for list 62) set, a non-empty one has
   it. */
inline void linkFront(MempoolRecord *pool, FreeList *list, BlockHeader *b, UInt32 groupBit)
{
	/* Setting a summary bit that is set already changes nothing: no branch
	   on whether the list was empty. Set first, the pool is not needed
	   after it: one register fewer in the callers' fast paths. */
	pool->smallListsInUse |= (UInt16)groupBit;

	FreeLinks *links = linksOf(b);
	BlockHeader *first = list->first;

	b->holder = list;
	links->next = first;
	/* The old front block gets its prev link; on an empty list b's own,
	   cleared right after: no branch, and no register kept for first. */
	first = first ? first : b;
	linksOf(first)->prev = b;
	links->prev = 0;
	list->first = b;
}

/* Puts a free block at the front of list index. */
inline void pushFree(MempoolRecord *pool, BlockHeader *b, UInt32 index)
{
	linkFront(pool, &pool->freeLists[index], b, index < MEMPOOL_LARGE_LIST ? 1u << (index >> 2) : 0);
}

/* The exact list of a free block of 24 to 512 bytes: list (size - 24) / 8
   lies 12 bytes per list, 1.5 x size - 36 bytes, into the heads. */
inline FreeList *smallListFor(MempoolRecord *pool, UInt32 size)
{
	return (FreeList *)((char *)pool->freeLists + (size * 3 >> 1) - 36);
}

/* Puts a free block of the given size at the front of its list. */
inline void pushFreeSized(MempoolRecord *pool, BlockHeader *b, UInt32 size)
{
	if (size > MEMPOOL_SMALL_MAX) {
		linkFront(pool, &pool->freeLists[MEMPOOL_LARGE_LIST], b, 0);
		return;
	}
	linkFront(pool, smallListFor(pool, size), b, 1u << ((size - MEMPOOL_MIN_BLOCK) >> 5));
}

/* Marks a block in use for pool with the given alignment order. */
inline void markInUse(MempoolRecord *pool, BlockHeader *b, UInt32 alignOrder)
{
	b->size |= MEMPOOL_IN_USE;
	blockAt(b, b->size - MEMPOOL_IN_USE)->prevBlockSize = b->size;
	b->holder = pool;
	b->refCount = 0;
	b->alignOrder = (UInt16)alignOrder;
}

/* The chunk whose firstBlock..endBlock range holds b, or null. */
inline ChunkRecord *chunkHolding(MempoolRecord *pool, const BlockHeader *b)
{
	ChunkRecord *chunk = pool->chunkList;

	while (chunk && (b < chunk->firstBlock || b > chunk->endBlock))
		chunk = chunk->next;
	return chunk;
}

OSAL_EXTERN_C_BEGIN

/* Lays out memBlock as a new chunk of the pool (front of chunkList, one
   free block on list 62); always 0. */
UInt32 zemMempoolAddChunk(zemMempool mempool, Pointer memBlock, UInt32 size);

/* Asks the pool's malloc function for max(Increment, need) bytes and adds
   them as a chunk; 0 when the pool cannot grow (no function, or it gave
   nothing; no record), 1 after growing. Pushes a record only when laying
   out the chunk fails. */
UInt32 growPool(MempoolRecord *pool, UInt32 need);

/* Makes the aligned block a (at a, inside free large block b, behind it by
   0 to b's size) a block in use of alignOrder reaching to b's end, and
   settles the gap in front of it; returns a. */
BlockHeader *carveAligned(MempoolRecord *pool, BlockHeader *b, BlockHeader *a, UInt32 alignOrder);

/* Counts chunks, free lists and blocks in use into the fields nbChunks to
   largestUsedBlock of *counts, writing every chunk and block when verbose;
   0, or 3 with a message and a raised record for a listed block in use or
   a walk out of its chunk. */
UInt32 surveyPool(MempoolRecord *pool, MempoolInfo *counts, UInt32 verbose);

OSAL_EXTERN_C_END

#endif
