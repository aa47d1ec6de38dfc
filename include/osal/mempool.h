/* The memory pool: boundary-tagged blocks on 63 free lists inside chunks
   that a chunk function supplies. Memory is aligned to 8 bytes and not
   cleared; exhaustion gives null without an error record. No pool takes a
   lock: callers serialise. Errors: library "Memory Pool manager". */
#ifndef OSAL_MEMPOOL_H
#define OSAL_MEMPOOL_H

#include "osal/types.h"

typedef struct MempoolRecord *zemMempool;

/* Library name of the pool's error records, and their codes. */
#define ZEM_MEMPOOL_LIBRARY "Memory Pool manager"
#define ZEM_MEMPOOL_NO_MEMORY 2   /* the chunk function or the parent pool gave no first chunk */
#define ZEM_MEMPOOL_BAD_BLOCK 3   /* a block the pool may not take, a count that cannot grow, a fault found */

/* Statistics of a pool; every size is a block size, header included. */
typedef struct MempoolInfo {
	char *name;
	UInt32 Increment;
	UInt32 nbChunks;
	UInt32 totalSize;          /* sum of the chunks' raw sizes */
	UInt32 freeSize;           /* blocks on the free lists */
	UInt32 nbFreeBlocks;
	UInt32 largestFreeBlock;
	UInt32 usedSize;           /* blocks in use, one 16-byte end block per chunk included */
	UInt32 nbUsedBlocks;
	UInt32 largestUsedBlock;
} MempoolInfo;

/* Chunk allocation: *size in bytes wanted, out bytes obtained; 8-aligned memory or null. */
typedef Pointer (*zemMempoolMallocFun)(UInt32 *size, Pointer data);
/* Chunk release: given back a chunk's raw address. */
typedef void (*zemMempoolFreeFun)(Pointer memBlock, Pointer data);

OSAL_EXTERN_C_BEGIN

/* The module's default pool, "OsalSystemPool"; null outside load..unload. */
extern zemMempool zemDefaultMemPool;

/* 0 and a pool built in a first chunk of chunkSize (at least 2048) bytes
   from malloc; ZEM_MEMPOOL_NO_MEMORY when malloc gives none, and
   ZEM_MEMPOOL_NO_MEMORY without calling malloc for a chunkSize above
   4294966511 (2^32 - 1 - 784: the chunk and the 784-byte pool record would
   not fit in 32 bits). *mempool is the pool or null. */
UInt32 zemMempoolCreate(char *name, UInt32 chunkSize, zemMempoolMallocFun malloc,
			zemMempoolFreeFun free, Pointer data, zemMempool *mempool);
/* 0 and a pool that never grows, built inside the block; ZEM_MEMPOOL_BAD_BLOCK below
   2048 bytes. */
UInt32 zemMempoolCreateFromBlock(char *name, Pointer memBlock, UInt32 size, zemMempoolFreeFun free,
				 Pointer data, zemMempool *mempool);
/* 0 after adding the caller's block as a chunk; ZEM_MEMPOOL_BAD_BLOCK below 2048
   bytes or when the pool has a free function. */
UInt32 zemMempoolAddBlock(zemMempool mempool, Pointer memBlock, UInt32 size);
/* Stores the growth size; returns the previous one. Any value is taken: a
   growth always asks at least the request's block size and chunk overhead. */
UInt32 zemMempoolChangeIncrement(zemMempool mempool, UInt32 increment);
/* At least size bytes aligned to 8, or null (also for a null pool, and for
   a size above 0xFFFFFFB8, whose block and chunk overhead would not fit in
   32 bits). */
Pointer zemMempoolMalloc(zemMempool mempool, UInt32 size);
/* Releases a block of any pool (or drops one extra reference); null does nothing. */
void zemMempoolFree(Pointer p);
/* Takes one extra reference; ZEM_MEMPOOL_BAD_BLOCK for null or a count already at 32767. */
UInt32 zemMempoolIncRefCount(Pointer p);
/* Releases every chunk through the free function, newest first; always 0. */
UInt32 zemMempoolDelete(zemMempool mempool);

/* 0 when the free lists and the tiling of every chunk are consistent;
   ZEM_MEMPOOL_BAD_BLOCK with a log message at the first fault (a fault of
   the free lists pushes no record, a fault of the tiling raises it). */
UInt32 zemMempoolCheck(zemMempool mempool);
/* 0 and the pool's statistics in *info; on a fault the check's code with
   "(failed: zemMempoolCheck(mempool))" on top, and only name and Increment set. */
UInt32 zemMempoolGetInfo(zemMempool mempool, MempoolInfo *info);
/* Writes the pool's statistics to the log, and with verbose every chunk,
   free block and block in use; 0, or the check's code passed on. */
UInt32 zemMempoolPrint(zemMempool mempool, UInt32 verbose);

/* At least size bytes at a multiple of alignment (a power of two or 0), or
   null; alignments up to 8 are zemMempoolMalloc. No record but a growth failure.
   Choice: alignments of 2^31 and more, and sizes whose block would not fit
   in 32 bits with the alignment and the chunk overhead, give null. */
Pointer zemMempoolAlign(zemMempool mempool, UInt32 alignment, UInt32 size);
/* p resized in place, or a new block of p's pool with p's contents and
   alignment (p then freed), or null with p untouched; null for p null. */
Pointer zemMempoolRealloc(Pointer p, UInt32 size);
/* zemMempoolCreate over chunks that are blocks of parent; deleting the
   sub-pool frees them back into parent. ZEM_MEMPOOL_NO_MEMORY when parent has
   no memory, and with nothing taken from parent for a chunkSize above
   4294966511. */
UInt32 zemMempoolCreateSubpool(char *name, UInt32 chunkSize, zemMempool parent, zemMempool *mempool);
/* size bytes of 0xAA followed by extra bytes of 0xBB, or null; null without
   allocating when zemMempoolCheck finds a fault.
   Choice: a size + extra that does not fit in 32 bits gives null. */
Pointer zemMempoolDebugMalloc(zemMempool mempool, UInt32 size, UInt32 extra);

OSAL_EXTERN_C_END

#endif
