/* The memory pool: creation and deletion, growth by chunks, allocation and
   release over exact-size lists with boundary tags, aligned allocation,
   reallocation, sub-pools, debug allocation, and the diagnostics (info,
   survey, check, printout). The records and their invariants are in
   mempoolLayout.h. */

#include <linux/string.h>

#include "Libraries/Osal/mem/mempoolLayout.h"
#include "Libraries/Osal/mem/poolPoison.h"
#include "Libraries/Runtime/zemErrorConvention.h"
#include "osal/stdfun.h"
#include "osal/errors.h"

/* ======================================================================
   create
   ====================================================================== */

/* Building a pool, adding chunks to it, and deleting it. Every chunk is
   laid out the same way: its ChunkRecord, one free block on list 62 and the
   end block, the last 16 bytes of the chunk rounded down to 8. */
/* Fills rec, tiles [rec + 24, limit) with one free block and the end block,
   and links rec at the front of the pool's chunks. */
static void layoutChunk(MempoolRecord *pool, ChunkRecord *rec, Pointer memBlock, UInt32 size, char *limit)
{
	BlockHeader *first = (BlockHeader *)(rec + 1);
	BlockHeader *end = (BlockHeader *)(limit - MEMPOOL_HEADER_BYTES);
	UInt32 firstSize = (UInt32)((char *)end - (char *)first);

	rec->memBlock = memBlock;
	rec->size = size;
	rec->lostMemSize = 0;
	rec->firstBlock = first;
	rec->endBlock = end;

	first->prevBlockSize = 1;
	first->size = firstSize;
	first->refCount = 0;
	first->alignOrder = 0;
	pushFree(pool, first, MEMPOOL_LARGE_LIST);

	end->prevBlockSize = firstSize;
	end->size = MEMPOOL_END_BLOCK_WORD;
	end->holder = pool;
	end->refCount = 0;
	end->alignOrder = 0;

	rec->next = pool->chunkList;
	pool->chunkList = rec;
	POOL_POISON(rec, (UInt32)(limit - (char *)rec));
}

UInt32 zemMempoolAddChunk(zemMempool mempool, Pointer memBlock, UInt32 size)
{
	char *rec = (char *)roundUp8(addressOf(memBlock));
	UInt32 usable = (size - (UInt32)(rec - (char *)memBlock)) & ~7u;

	layoutChunk(mempool, (ChunkRecord *)rec, memBlock, size, rec + usable);
	return 0;
}

UInt32 zemMempoolCreateFromBlock(char *name, Pointer memBlock, UInt32 size, zemMempoolFreeFun free,
				 Pointer data, zemMempool *mempool)
{
	if (size < MEMPOOL_MIN_CHUNK) {
		*mempool = 0;
		return ZEM_RAISE(ZEM_MEMPOOL_LIBRARY, ZEM_MEMPOOL_BAD_BLOCK, "(raised)");
	}

	MempoolRecord *pool = (MempoolRecord *)roundUp8(addressOf(memBlock));
	UInt32 usable = (size - (UInt32)((char *)pool - (char *)memBlock)) & ~7u;

	memset(pool, 0, sizeof *pool);
	pool->name = name;
	pool->free = free;
	pool->data = data;
	for (UInt32 i = 0; i < MEMPOOL_NB_LISTS; i++) {
		pool->freeLists[i].pool = pool;
		pool->freeLists[i].blockSize = MEMPOOL_MIN_BLOCK + 8 * i;
		pool->freeLists[i].first = 0;
	}
	layoutChunk(pool, (ChunkRecord *)(pool + 1), memBlock, size, (char *)pool + usable);
	POOL_POISON(pool, sizeof *pool);
	pool->alive = 1;
	*mempool = pool;
	return 0;
}

UInt32 zemMempoolCreate(char *name, UInt32 chunkSize, zemMempoolMallocFun malloc, zemMempoolFreeFun free,
			Pointer data, zemMempool *mempool)
{
	if (chunkSize < MEMPOOL_MIN_CHUNK)
		chunkSize = MEMPOOL_MIN_CHUNK;
	/* A first chunk whose size with the pool record does not fit in 32
	   bits is refused before the chunk function is asked for anything. */
	if (chunkSize > 0xFFFFFFFFu - sizeof(MempoolRecord)) {
		*mempool = 0;
		return ZEM_RAISE(ZEM_MEMPOOL_LIBRARY, ZEM_MEMPOOL_NO_MEMORY, "(failed: chunkSize <= 0xFFFFFFFF - sizeof(MempoolRecord))");
	}

	UInt32 size = chunkSize + sizeof(MempoolRecord);
	Pointer memory = malloc(&size, data);

	if (!memory) {
		*mempool = 0;
		return ZEM_RAISE(ZEM_MEMPOOL_LIBRARY, ZEM_MEMPOOL_NO_MEMORY, "(failed: mempool)");
	}
	UInt32 code = zemMempoolCreateFromBlock(name, memory, size, free, data, mempool);
	if (code)
		return ZEM_PASS(ZEM_MEMPOOL_LIBRARY, code,
				"(failed: zemMempoolCreateFromBlock(name,(Pointer)mempool, chunkSize, free, data, &mempool))");
	(*mempool)->malloc = malloc;
	(*mempool)->Increment = chunkSize;
	return 0;
}

UInt32 zemMempoolAddBlock(zemMempool mempool, Pointer memBlock, UInt32 size)
{
	if (size < MEMPOOL_MIN_CHUNK)
		return ZEM_RAISE(ZEM_MEMPOOL_LIBRARY, ZEM_MEMPOOL_BAD_BLOCK, "(raised)");
	/* Such a pool would hand the caller's block to its free function. */
	if (mempool->free)
		return ZEM_RAISE(ZEM_MEMPOOL_LIBRARY, ZEM_MEMPOOL_BAD_BLOCK, "(raised)");

	UInt32 code = zemMempoolAddChunk(mempool, memBlock, size);
	if (code)
		return ZEM_PASS(ZEM_MEMPOOL_LIBRARY, code, "(failed: zemMempoolAddChunk(mempool,memBlock,size))");
	return 0;
}

UInt32 zemMempoolChangeIncrement(zemMempool mempool, UInt32 increment)
{
	UInt32 previous = mempool->Increment;

	mempool->Increment = increment;
	return previous;
}

UInt32 zemMempoolDelete(zemMempool mempool)
{
	zemMempoolFreeFun free = mempool->free;
	Pointer data = mempool->data;

	POOL_RELEASE(mempool);
	mempool->alive = 0;
	if (free) {
		/* The last chunk holds the pool record: nothing of the pool is read after it goes. */
		ChunkRecord *chunk = mempool->chunkList;
		while (chunk) {
			ChunkRecord *next = chunk->next;
			free(chunk->memBlock, data);
			chunk = next;
		}
	}
	return 0;
}

/* ======================================================================
   grow
   ====================================================================== */

/* Growth: one more chunk from the pool's malloc function, for the
   allocations that found no fitting block. */
UInt32 growPool(MempoolRecord *pool, UInt32 need)
{
	if (!pool->malloc)
		return 0;

	/* Increment, unless the request with its chunk overhead needs more;
	   an Increment below that overhead thus never lays out a too small chunk. */
	UInt32 size = need >= pool->Increment ? need : pool->Increment;
	Pointer memblock = pool->malloc(&size, pool->data);
	if (!memblock)
		return 0;

	UInt32 code = zemMempoolAddChunk(pool, memblock, size);
	if (code) {
		ZEM_PASS(ZEM_MEMPOOL_LIBRARY, code, "(failed: zemMempoolAddChunk(mempool,memblock,Increment ))");
		return 0;
	}
	return 1;
}

/* ======================================================================
   malloc
   ====================================================================== */

/* Allocation. A small request takes the front block of the first non-empty
   exact list at or above its size class, whole; anything else takes the
   first block of list 62 that is strictly larger than its block size,
   splitting off the lower part when more than 24 bytes remain. When nothing
   fits the pool grows by one chunk and tries again. */
/* The front block of a list, taken whole and marked in use for the pool
   that the list names. The list is reached again through the block's
   holder, so that the caller keeps neither the list nor the pool in a
   register. When it was the only block, its own prev link (already null)
   is cleared instead of the next block's, which spares a branch. */
static inline __attribute__((always_inline)) BlockHeader *takeFront(FreeList *list)
{
	BlockHeader *b = list->first;
	FreeList *holder = (FreeList *)b->holder;
	BlockHeader *next = linksOf(b)->next;

	holder->first = next;
	linksOf(next ? next : b)->prev = 0;
	markInUse(holder->pool, b, 0);
	return b;
}

/* One bit per list of small group g (lists 4g to 4g + 3): set when the
   list is not empty. The last group has only lists 60 and 61: its upper
   two bits repeat list 61, so they are never the lowest bit set while the
   bit of list 61 is wanted. */
static inline UInt32 groupOccupancy(const FreeList *lists, UInt32 g)
{
	const FreeList *l = lists + (g << 2);
	UInt32 last = (g + 1) >> 4;
	const FreeList *third = l + 2 - last;
	const FreeList *fourth = third + 1 - last;

	return (UInt32)(l[0].first != 0) | (UInt32)(l[1].first != 0) << 1 | (UInt32)(third->first != 0) << 2 |
	       (UInt32)(fourth->first != 0) << 3;
}

/* The front block of the first non-empty small list from index (at most
   61) on, within the given groups of the summary (the bit of a group found
   empty is cleared on the way), taken whole; or null. */
static __attribute__((noinline)) BlockHeader *scanSmall(MempoolRecord *pool, UInt32 index, UInt32 groups)
{
	FreeList *lists = pool->freeLists;
	UInt32 g = (UInt32)__builtin_ctz(groups);
	UInt32 all = groupOccupancy(lists, g);
	/* Only the group of index itself can start below it: the lists below
	   index are masked off by max(index - 4g, 0), computed without a branch. */
	Int32 below = (Int32)(index - (g << 2));
	UInt32 occupied = all & ~0u << (below & ~(below >> 31));

	for (;;) {
		if (occupied)
			return takeFront(&lists[(g << 2) + (UInt32)__builtin_ctz(occupied)]);
		/* A group with no list at all loses its bit; the test is a value,
		   not a branch: whether the group is stale is not predictable. */
		pool->smallListsInUse &= (UInt16)~((UInt32)(all == 0) << g);
		groups &= groups - 1;
		if (!groups)
			return 0;
		g = (UInt32)__builtin_ctz(groups);
		all = occupied = groupOccupancy(lists, g);
	}
}

/* The same from index on, without a call when the summary shows every
   small list from index on empty. */
static inline __attribute__((always_inline)) BlockHeader *takeSmall(MempoolRecord *pool, UInt32 index)
{
	UInt32 groups = pool->smallListsInUse & (0xFFFFu << (index >> 2));

	return groups ? scanSmall(pool, index, groups) : 0;
}

/* The first block of list 62 larger than bs: its upper bs bytes when more
   than 24 bytes remain below them, else the whole block; or null. */
static inline __attribute__((always_inline)) BlockHeader *takeLarge(MempoolRecord *pool, UInt32 bs)
{
	for (BlockHeader *b = pool->freeLists[MEMPOOL_LARGE_LIST].first; b; b = linksOf(b)->next) {
		UInt32 size = b->size;
		if (size <= bs)
			continue;

		UInt32 rest = size - bs;
		if (rest <= MEMPOOL_MIN_BLOCK) {
			unlinkFree(b);
			markInUse(pool, b, 0);
			return b;
		}
		BlockHeader *a = blockAt(b, rest);
		a->prevBlockSize = rest;
		a->size = bs | MEMPOOL_IN_USE;
		a->holder = pool;
		a->refCount = 0;
		a->alignOrder = 0;
		blockAt(a, bs)->prevBlockSize = bs | MEMPOOL_IN_USE;
		b->size = rest;
		if (rest <= MEMPOOL_SMALL_MAX) {
			unlinkFree(b);
			pushFreeSized(pool, b, rest);
		}
		return a;
	}
	return 0;
}

/* The larger small lists, then list 62. */
static inline __attribute__((always_inline)) BlockHeader *search(MempoolRecord *pool, UInt32 bs)
{
	/* A block of 512 bytes has no larger small list to look at. */
	if (bs < MEMPOOL_SMALL_MAX) {
		BlockHeader *b = takeSmall(pool, ((bs - MEMPOOL_MIN_BLOCK) >> 3) + 1);
		if (b)
			return b;
	}
	return takeLarge(pool, bs);
}

/* A search that found nothing: the pool grows by a chunk and the search
   runs again, until it succeeds or the pool cannot grow. */
static __attribute__((noinline)) Pointer allocateGrowing(MempoolRecord *pool, UInt32 bs)
{
	while (growPool(pool, bs + MEMPOOL_GROWTH_OVERHEAD)) {
		BlockHeader *b = search(pool, bs);
		if (b)
			return b + 1;
	}
	return 0;
}

/* Every request that its own list does not serve at once. */
static __attribute__((noinline)) Pointer allocateSearching(MempoolRecord *pool, UInt32 bs)
{
	BlockHeader *b = search(pool, bs);

	return b ? b + 1 : allocateGrowing(pool, bs);
}

/* A request of 1 to 496 bytes: the front block of list (size - 1) / 8, or
   a search from there. The search's block size, 24 + 8 x index, comes from
   size again: the fast path keeps neither the index nor the list for it. */
static inline __attribute__((always_inline)) Pointer allocateSmall(MempoolRecord *pool, UInt32 size)
{
	FreeList *list = &pool->freeLists[(size - 1) >> 3];

	if (list->first)
		return POOL_TAKEN(pool, takeFront(list) + 1);
	return POOL_TAKEN(pool, allocateSearching(pool, roundUp8(size) + MEMPOOL_HEADER_BYTES));
}

Pointer zemMempoolMalloc(zemMempool mempool, UInt32 size)
{
	if (!mempool)
		return 0;
	/* Up to 496 bytes the block is small; 0 bytes, whose size - 1 wraps
	   around, are served as 1. */
	if (__builtin_expect(size - 1 >= MEMPOOL_LARGE_LIST * 8, 0)) {
		if (!size)
			return allocateSmall(mempool, 1);
		return POOL_TAKEN(mempool, size > MEMPOOL_MAX_REQUEST ? 0 : allocateSearching(mempool, requestBlockSize(size)));
	}
	return allocateSmall(mempool, size);
}

/* ======================================================================
   free
   ====================================================================== */

/* Release and reference counts. A released block merges with every free
   block on both sides at once; a merged block that starts its chunk also
   takes back the chunk's lost bytes. */
/* Freeing the block of payload p that has a free neighbour or starts its
   chunk. */
static __attribute__((noinline)) void freeMerging(Pointer p)
{
	BlockHeader *b = (BlockHeader *)p - 1;
	MempoolRecord *pool = (MempoolRecord *)b->holder;
	UInt32 size = b->size & ~MEMPOOL_IN_USE;
	UInt32 total = size;
	BlockHeader *start = b;
	UInt32 keep = b->prevBlockSize;
	/* The leftmost free block merged stays on its list until the end: it
	   often is already at the front of the list the merged block goes to. */
	bool linked = false;

	while (!(keep & MEMPOOL_IN_USE)) {
		if (linked)
			unlinkFree(start);
		start = blockBefore(start, keep);
		total += start->size;
		keep = start->prevBlockSize;
		linked = true;
	}
	/* Only a block in use can have lost bytes in front of it: a free block
	   that starts its chunk starts at firstBlock. A chunk's record lies
	   right in front of its first block, so a block behind a record that
	   names it and has no lost bytes needs no walk of the chunks. */
	const ChunkRecord *front = (const ChunkRecord *)start - 1;
	if (keep == 1 && !linked && (front->firstBlock != start || front->lostMemSize)) {
		ChunkRecord *chunk = chunkHolding(pool, start);
		if (chunk) {
			start = chunk->firstBlock;
			total += chunk->lostMemSize;
			chunk->lostMemSize = 0;
		}
	}

	BlockHeader *n = blockAt(b, size);
	while (!(n->size & MEMPOOL_IN_USE)) {
		total += n->size;
		unlinkFree(n);
		n = blockAt(n, n->size);
	}
	n->prevBlockSize = total;
	start->size = total;
	start->prevBlockSize = keep;

	if (linked) {
		if (start->holder == &pool->freeLists[listIndexFor(total)] && ((FreeList *)start->holder)->first == start)
			return;
		unlinkFree(start);
	}
	pushFreeSized(pool, start, total);
}

/* Releasing a block that has extra references: one fewer. Out of line, so
   that the common path tests the count without loading it. */
static __attribute__((noinline)) void dropReference(Pointer p)
{
	((BlockHeader *)p - 1)->refCount--;
}

/* Freeing a block above 512 bytes that merges with nothing. The common
   path has set the summary bit that the block's size would have on a small
   list (bit (size - 24) / 32 taken mod 32, lost from 16 on): it is cleared
   again when its group is empty, so that no stale bit stays behind. */
static __attribute__((noinline)) void freeLarge(Pointer p)
{
	BlockHeader *b = (BlockHeader *)p - 1;
	MempoolRecord *pool = (MempoolRecord *)b->holder;
	UInt32 g = (b->size - MEMPOOL_MIN_BLOCK) >> 5 & 31;

	if (g < 16 && !groupOccupancy(pool->freeLists, g))
		pool->smallListsInUse &= (UInt16)~(1u << g);
	pushFree(pool, b, MEMPOOL_LARGE_LIST);
}

void zemMempoolFree(Pointer p)
{
	if (!p)
		return;
	POOL_CHECK(p, "zemMempoolFree");

	/* The header is reached through p, which the out-of-line paths take:
	   until the links, no register holds its address. */
	BlockHeader *header = (BlockHeader *)p - 1;
	if (header->refCount > 0) {
		dropReference(p);
		return;
	}
	POOL_FREED(p);

	/* Both neighbours in use and not the start of a chunk: nothing to merge.
	   With bit 0 cleared when the next block is free, the previous size word
	   rotated right by one is above 0x80000000 exactly when it is odd and
	   not 1 (the start of a chunk), so one test covers all three. */
	UInt32 size = header->size - MEMPOOL_IN_USE;
	BlockHeader *n = (BlockHeader *)((char *)p + size) - 1;
	UInt32 word = header->prevBlockSize & (n->size | ~MEMPOOL_IN_USE);
	if ((word >> 1 | word << 31) <= 0x80000000u) {
		freeMerging(p);
		return;
	}
	header->size = size;
	n->prevBlockSize = size;

	/* The summary bit is set before the test for a large block (whose
	   path clears it again): fewer values are live at once, and the fast
	   path saves and restores one register fewer. */
	MempoolRecord *pool = (MempoolRecord *)header->holder;
	pool->smallListsInUse |= (UInt16)(1u << ((size - MEMPOOL_MIN_BLOCK) >> 5 & 31));
	if (size > MEMPOOL_SMALL_MAX) {
		freeLarge(p);
		return;
	}
	linkFront(pool, smallListFor(pool, size), header, 0);
}

UInt32 zemMempoolIncRefCount(Pointer p)
{
	if (!p)
		return ZEM_MEMPOOL_BAD_BLOCK;

	BlockHeader *b = (BlockHeader *)p - 1;
	if (b->refCount == 32767)
		return ZEM_MEMPOOL_BAD_BLOCK;
	b->refCount++;
	return 0;
}

/* ======================================================================
   align
   ====================================================================== */

/* Aligned allocation. Only list 62 is searched: the first block B larger
   than the block size plus the alignment gives its upper end, from the
   highest aligned address that leaves room for the block size. The gap in
   front of the aligned block stays a free block when it can hold one (more
   than 24 bytes); a smaller gap goes to the chunk's lost bytes when B
   started its chunk, otherwise to the block before B. */
/* The top of a gap of 8 to 24 bytes behind the block before b: that block
   grows over it, and moves to its new list when it is free. */
static void growBlockBefore(MempoolRecord *pool, BlockHeader *b, UInt32 prevBlockSize, UInt32 gap)
{
	BlockHeader *q = blockBefore(b, prevBlockSize & ~MEMPOOL_IN_USE);

	q->size += gap;
	if (q->size & MEMPOOL_IN_USE) {
		(void)POOL_RESIZED(q + 1);
		return;
	}
	UInt32 index = listIndexFor(q->size);
	if ((FreeList *)q->holder != &pool->freeLists[index]) {
		unlinkFree(q);
		pushFree(pool, q, index);
	}
}

BlockHeader *carveAligned(MempoolRecord *pool, BlockHeader *b, BlockHeader *a, UInt32 alignOrder)
{
	UInt32 size = b->size;
	UInt32 gap = (UInt32)((char *)a - (char *)b);
	BlockHeader *end = blockAt(b, size);

	if (gap > MEMPOOL_MIN_BLOCK) {
		a->size = (size - gap) | MEMPOOL_IN_USE;
		a->prevBlockSize = gap;
		a->holder = pool;
		a->refCount = 0;
		a->alignOrder = (UInt16)alignOrder;
		end->prevBlockSize = a->size;
		b->size = gap;
		unlinkFree(b);
		pushFreeSized(pool, b, gap);
		return POOL_TAKEN_BLOCK(pool, a);
	}

	/* a's header may overlap b's: read and unlink b first. */
	UInt32 prevBlockSize = b->prevBlockSize;
	unlinkFree(b);
	end->prevBlockSize = (size - gap) | MEMPOOL_IN_USE;
	a->size = (size - gap) | MEMPOOL_IN_USE;
	a->holder = pool;
	a->refCount = 0;
	a->alignOrder = (UInt16)alignOrder;
	if (gap == 0)
		return POOL_TAKEN_BLOCK(pool, a);
	if (prevBlockSize == 1) {
		ChunkRecord *chunk = chunkHolding(pool, a);
		chunk->lostMemSize = gap;
		a->prevBlockSize = 1;
	} else {
		growBlockBefore(pool, b, prevBlockSize, gap);
		a->prevBlockSize = prevBlockSize + gap;
	}
	return POOL_TAKEN_BLOCK(pool, a);
}

Pointer zemMempoolAlign(zemMempool mempool, UInt32 alignment, UInt32 size)
{
	if (alignment & (alignment - 1))
		return 0;
	if (alignment <= 8)
		return zemMempoolMalloc(mempool, size);
	if (!mempool || alignment >= 0x80000000u || size > MEMPOOL_MAX_REQUEST)
		return 0;

	UInt32 bs = requestBlockSize(size);
	if (bs > 0xFFFFFFFFu - MEMPOOL_GROWTH_OVERHEAD - alignment)
		return 0;

	UInt32 order = zemLOG2(alignment);
	for (;;) {
		for (BlockHeader *b = mempool->freeLists[MEMPOOL_LARGE_LIST].first; b; b = linksOf(b)->next) {
			if (b->size <= bs + alignment)
				continue;
			UInt32 end = addressOf(b) + b->size;
			UInt32 a = ((end - bs + MEMPOOL_HEADER_BYTES) & ~(alignment - 1)) - MEMPOOL_HEADER_BYTES;
			return carveAligned(mempool, b, (BlockHeader *)a, order) + 1;
		}
		if (!growPool(mempool, bs + alignment + MEMPOOL_GROWTH_OVERHEAD))
			return 0;
	}
}

/* ======================================================================
   realloc
   ====================================================================== */

/* Reallocation in place where possible: a block that shrinks by 48 bytes
   of slack or more gives its tail back as a free block (not merged with a
   free block behind it); a block that grows takes from a free block right
   behind it, whole when 48 bytes or less would remain. Otherwise the
   contents move to a new block of the same pool and alignment. */
/* Makes the size bytes at t a free block behind the block whose size word
   is prevWord, on its list. */
static void freeTail(MempoolRecord *pool, BlockHeader *t, UInt32 prevWord, UInt32 size)
{
	t->prevBlockSize = prevWord;
	t->size = size;
	t->refCount = 0;
	t->alignOrder = 0;
	pushFreeSized(pool, t, size);
	blockAt(t, size)->prevBlockSize = size;
	POOL_POISON(t, size);
}

Pointer zemMempoolRealloc(Pointer p, UInt32 size)
{
	if (!p)
		return 0;
	POOL_CHECK(p, "zemMempoolRealloc");
	if (size < 8)
		size = 8;

	BlockHeader *b = (BlockHeader *)p - 1;
	MempoolRecord *pool = (MempoolRecord *)b->holder;
	UInt32 blockSize = b->size & ~MEMPOOL_IN_USE;
	UInt32 usable = blockSize - MEMPOOL_HEADER_BYTES;

	if (size <= usable) {
		if (usable - size < MEMPOOL_SHRINK_SLACK)
			return p;
		UInt32 cut = roundUp8(size) + MEMPOOL_HEADER_BYTES;
		b->size = cut | MEMPOOL_IN_USE;
		freeTail(pool, blockAt(b, cut), b->size, blockSize - cut);
		return POOL_RESIZED(p);
	}

	UInt32 extra = size - usable;
	BlockHeader *n = blockAt(b, blockSize);
	if (!(n->size & MEMPOOL_IN_USE) && n->size >= extra) {
		UInt32 nextSize = n->size;
		unlinkFree(n);
		if (nextSize - extra <= MEMPOOL_SHRINK_SLACK) {
			b->size += nextSize;
			blockAt(b, blockSize + nextSize)->prevBlockSize = b->size;
		} else {
			UInt32 grow = roundUp8(extra);
			b->size += grow;
			freeTail(pool, blockAt(b, blockSize + grow), b->size, nextSize - grow);
		}
		return POOL_RESIZED(p);
	}

	UInt32 alignment = 1u << b->alignOrder;
	Pointer q = alignment <= 8 ? zemMempoolMalloc(pool, size) : zemMempoolAlign(pool, alignment, size);
	if (!q)
		return 0;
	memcpy(q, p, usable);
	zemMempoolFree(p);
	return q;
}

/* ======================================================================
   subpool
   ====================================================================== */

/* Sub-pools: ordinary pools whose chunks are blocks of a parent pool. */
/* A chunk is a block of the parent of exactly the size asked. */
static Pointer subpoolMalloc(UInt32 *size, Pointer parent)
{
	return zemMempoolMalloc((zemMempool)parent, *size);
}

static void subpoolFree(Pointer memBlock, Pointer parent)
{
	(void)parent;
	zemMempoolFree(memBlock);
}

UInt32 zemMempoolCreateSubpool(char *name, UInt32 chunkSize, zemMempool parent, zemMempool *mempool)
{
	return zemMempoolCreate(name, chunkSize, subpoolMalloc, subpoolFree, parent, mempool);
}

/* ======================================================================
   debugMalloc
   ====================================================================== */

/* The debug allocation: checks the pool first and marks the new memory,
   0xAA over the bytes asked for and 0xBB over the extra bytes behind them. */
Pointer zemMempoolDebugMalloc(zemMempool mempool, UInt32 size, UInt32 extra)
{
	if (zemMempoolCheck(mempool))
		return 0;
	if (size + extra < size)
		return 0;

	unsigned char *q = (unsigned char *)zemMempoolMalloc(mempool, size + extra);
	if (!q)
		return 0;
	memset(q, 0xAA, size);
	memset(q + size, 0xBB, extra);
	return q;
}

/* ======================================================================
   info
   ====================================================================== */

/* The statistics record of a pool, after a successful check. */
UInt32 zemMempoolGetInfo(zemMempool mempool, MempoolInfo *info)
{
	MempoolInfo counts;

	memset(info, 0, sizeof *info);
	info->name = mempool->name;
	info->Increment = mempool->Increment;

	UInt32 code = zemMempoolCheck(mempool);
	if (code)
		return ZEM_PASS(ZEM_MEMPOOL_LIBRARY, code, "(failed: zemMempoolCheck(mempool))");

	memset(&counts, 0, sizeof counts);
	code = surveyPool(mempool, &counts, 0);
	if (code)
		return code;
	counts.name = info->name;
	counts.Increment = info->Increment;
	*info = counts;
	return 0;
}

/* ======================================================================
   survey
   ====================================================================== */

/* The walk shared by the statistics and the printout: chunks, then the 63
   free lists, then the blocks in use of every chunk. Verbose, it writes
   each of them as it goes. */
static void countChunks(MempoolRecord *pool, MempoolInfo *counts, UInt32 verbose)
{
	if (verbose)
		__SYSLOG("LIST OF CHUNKS \n");
	for (ChunkRecord *chunk = pool->chunkList; chunk; chunk = chunk->next) {
		if (verbose)
			__SYSLOG("start 0x%x , size 0x%x first block 0x%x end block 0x%x\n", addressOf(chunk->memBlock),
				 chunk->size, addressOf(chunk->firstBlock), addressOf(chunk->endBlock));
		counts->nbChunks++;
		counts->totalSize += chunk->size;
	}
}

static UInt32 countFreeBlocks(MempoolRecord *pool, MempoolInfo *counts, UInt32 verbose)
{
	if (verbose)
		__SYSLOG("LIST OF FREE BLOCKS \n");
	for (UInt32 i = 0; i < MEMPOOL_NB_LISTS; i++) {
		UInt32 onList = 0;
		for (BlockHeader *b = pool->freeLists[i].first; b; b = linksOf(b)->next) {
			if (b->size & MEMPOOL_IN_USE) {
				__SYSLOG("Free Block incoherency : 0x%x\n", addressOf(b));
				return ZEM_RAISE(ZEM_MEMPOOL_LIBRARY, ZEM_MEMPOOL_BAD_BLOCK, "(raised)");
			}
			if (verbose)
				__SYSLOG("Free block addr 0x%x , useable mem 0x%x , size %d\n", addressOf(b),
					 addressOf(b) + MEMPOOL_MIN_BLOCK, (int)b->size);
			onList++;
			counts->freeSize += b->size;
			if (b->size > counts->largestFreeBlock)
				counts->largestFreeBlock = b->size;
		}
		counts->nbFreeBlocks += onList;
		if (verbose)
			__SYSLOG("nbFreeBlocks in List %d : %d\n", (int)i, (int)onList);
	}
	return 0;
}

static UInt32 countUsedBlocks(MempoolRecord *pool, MempoolInfo *counts, UInt32 verbose)
{
	if (verbose)
		__SYSLOG("LIST OF USED BLOCKS \n");
	for (ChunkRecord *chunk = pool->chunkList; chunk; chunk = chunk->next) {
		BlockHeader *b = blockAt(chunk->firstBlock, chunk->lostMemSize);
		for (;;) {
			UInt32 size = b->size & ~MEMPOOL_IN_USE;
			if (b->size & MEMPOOL_IN_USE) {
				if (verbose)
					__SYSLOG("Used Block 0x%x , useable mem 0x%x , size %d\n", addressOf(b),
						 addressOf(b) + MEMPOOL_HEADER_BYTES, (int)size);
				counts->nbUsedBlocks++;
				counts->usedSize += size;
				if (size > counts->largestUsedBlock)
					counts->largestUsedBlock = size;
				if (size <= MEMPOOL_HEADER_BYTES)
					break;
			}
			b = blockAt(b, size);
			if (b < chunk->firstBlock || b > chunk->endBlock) {
				__SYSLOG("Problem going through the blocks \n");
				return ZEM_RAISE(ZEM_MEMPOOL_LIBRARY, ZEM_MEMPOOL_BAD_BLOCK, "(raised)");
			}
		}
	}
	return 0;
}

UInt32 surveyPool(MempoolRecord *pool, MempoolInfo *counts, UInt32 verbose)
{
	countChunks(pool, counts, verbose);
	UInt32 code = countFreeBlocks(pool, counts, verbose);
	if (code)
		return code;
	return countUsedBlocks(pool, counts, verbose);
}

/* ======================================================================
   check
   ====================================================================== */

/* The consistency check: the free lists first (each listed block lies in a
   chunk, is free and at least 24 bytes), then the tiling of every chunk
   from its first block to its end block. It stops at the first fault and
   changes nothing. */
static int sizeInt(UInt32 word)
{
	return (int)word;
}

/* A free-list fault is reported without a record. */
static UInt32 checkFreeLists(MempoolRecord *pool)
{
	for (UInt32 i = 0; i < MEMPOOL_NB_LISTS; i++) {
		for (BlockHeader *b = pool->freeLists[i].first; b; b = linksOf(b)->next) {
			if (chunkHolding(pool, b) && !(b->size & MEMPOOL_IN_USE) && b->size >= MEMPOOL_MIN_BLOCK)
				continue;
			__SYSLOG("zemMempoolCheck : Free Block inconsistent : 0x%x prev 0x%x next 0x%x size %d "
				 "prevBlockSize %d\n",
				 addressOf(b), addressOf(linksOf(b)->prev), addressOf(linksOf(b)->next),
				 sizeInt(b->size), sizeInt(b->prevBlockSize));
			return ZEM_MEMPOOL_BAD_BLOCK;
		}
	}
	return 0;
}

static UInt32 checkChunk(ChunkRecord *chunk)
{
	BlockHeader *b = blockAt(chunk->firstBlock, chunk->lostMemSize);

	if (b->prevBlockSize != 1) {
		__SYSLOG("zemMempoolCheck : Size Block incoherency : 0x%x size %d prevBlockSize %d\n", addressOf(b),
			 sizeInt(b->size), sizeInt(b->prevBlockSize));
		return ZEM_RAISE(ZEM_MEMPOOL_LIBRARY, ZEM_MEMPOOL_BAD_BLOCK, "(raised)");
	}
	for (;;) {
		BlockHeader *n = blockAt(b, b->size & ~MEMPOOL_IN_USE);
		if (n < chunk->firstBlock || n > chunk->endBlock) {
			__SYSLOG("zemMempoolCheck : Next Block Invalid 0x%x size %d  prevBlockSize %d\n", addressOf(n),
				 sizeInt(n->size), sizeInt(n->prevBlockSize));
			__SYSLOG("zemMempoolCheck : chunkList->firstBlock 0x%x chunkList->endBlock 0x%x lostMemSize %d\n",
				 addressOf(chunk->firstBlock), addressOf(chunk->endBlock), sizeInt(chunk->lostMemSize));
			__SYSLOG("zemMempoolCheck : Used Block 0x%x size %d  prevBlockSize %d\n", addressOf(b),
				 sizeInt(b->size), sizeInt(b->prevBlockSize));
			return ZEM_RAISE(ZEM_MEMPOOL_LIBRARY, ZEM_MEMPOOL_BAD_BLOCK, "(raised)");
		}
		if (n->prevBlockSize != b->size) {
			__SYSLOG("zemMempoolCheck : Size Block inconsistent  : Block 0x%x BlockSize %d, NextBlock 0x%x  "
				 "NextBlock->prevBlocSize %d \n",
				 addressOf(b), sizeInt(b->size), addressOf(n), sizeInt(n->prevBlockSize));
			return ZEM_RAISE(ZEM_MEMPOOL_LIBRARY, ZEM_MEMPOOL_BAD_BLOCK, "(raised)");
		}
		if (n != chunk->endBlock && n->size < MEMPOOL_MIN_BLOCK) {
			/* The last argument is the block's own size word, as the message has always shown. */
			__SYSLOG("zemMempoolCheck : Size Block too small  : Block 0x%x BlockSize %d, NextBlock 0x%x  "
				 "NextBlock->prevBlocSize %d \n",
				 addressOf(b), sizeInt(b->size), addressOf(n), sizeInt(b->size));
			return ZEM_RAISE(ZEM_MEMPOOL_LIBRARY, ZEM_MEMPOOL_BAD_BLOCK, "(raised)");
		}
		b = n;
		if ((b->size & ~MEMPOOL_IN_USE) == MEMPOOL_HEADER_BYTES)
			return 0;
	}
}

UInt32 zemMempoolCheck(zemMempool mempool)
{
	UInt32 code = checkFreeLists(mempool);
	if (code)
		return code;
	for (ChunkRecord *chunk = mempool->chunkList; chunk; chunk = chunk->next) {
		code = checkChunk(chunk);
		if (code)
			return code;
	}
	return 0;
}

/* ======================================================================
   print
   ====================================================================== */

/* The printout of a pool: a header, on request every chunk and block, and
   a summary of five lines. */
UInt32 zemMempoolPrint(zemMempool mempool, UInt32 verbose)
{
	MempoolInfo counts;

	__SYSLOG("\n\nMEMPOOL : %s\n", mempool->name);
	UInt32 code = zemMempoolCheck(mempool);
	if (code)
		return ZEM_PASS(ZEM_MEMPOOL_LIBRARY, code, "(failed: zemMempoolCheck(mempool))");

	memset(&counts, 0, sizeof counts);
	code = surveyPool(mempool, &counts, verbose);
	if (code)
		return code;

	__SYSLOG("-- Total memory used by mempool  : %d bytes\n", (int)counts.totalSize);
	__SYSLOG("-- Available free memory         : %d bytes in %d free blocks\n", (int)counts.freeSize,
		 (int)counts.nbFreeBlocks);
	__SYSLOG("-- Currently allocated           : %d bytes in %d free blocks\n", (int)counts.usedSize,
		 (int)counts.nbUsedBlocks);
	__SYSLOG("-- Largest free block            : %d bytes\n", (int)counts.largestFreeBlock);
	__SYSLOG("-- Largest used block            : %d bytes\n", (int)counts.largestUsedBlock);
	return 0;
}
