/* Allocation. A small request takes the front block of the first non-empty
   exact list at or above its size class, whole; anything else takes the
   first block of list 62 that is strictly larger than its block size,
   splitting off the lower part when more than 24 bytes remain. When nothing
   fits the pool grows by one chunk and tries again. */
#include "mempoolLayout.h"

/* The front block of a list, taken whole and marked in use. */
static inline BlockHeader *takeFront(MempoolRecord *pool, FreeList *list)
{
	BlockHeader *b = list->first;
	BlockHeader *next = linksOf(b)->next;

	list->first = next;
	if (next)
		linksOf(next)->prev = 0;
	markInUse(pool, b, 0);
	return b;
}

/* The front block of the first non-empty small list from index on, within
   the given groups of the summary (stale group bits are cleared on the
   way), taken whole; or null. */
static __attribute__((noinline)) BlockHeader *scanSmall(MempoolRecord *pool, UInt32 index, UInt32 groups)
{
	FreeList *lists = pool->freeLists;

	while (groups) {
		UInt32 group = (UInt32)__builtin_ctz(groups);
		UInt32 from = group << 2;
		UInt32 to = from + 4 < MEMPOOL_LARGE_LIST ? from + 4 : MEMPOOL_LARGE_LIST;
		UInt32 i = from < index ? index : from;

		for (; i < to; i++)
			if (lists[i].first)
				return takeFront(pool, &lists[i]);
		if (from >= index)
			pool->smallListsInUse &= (UInt16)~(1u << group);
		groups &= groups - 1;
	}
	return 0;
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
	if (bs <= MEMPOOL_SMALL_MAX) {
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

Pointer zemMempoolMalloc(zemMempool mempool, UInt32 size)
{
	if (!mempool)
		return 0;
	/* Up to 496 bytes the block is small: list 0 up to 8 bytes, else list (size - 1) / 8. */
	if (size <= MEMPOOL_SMALL_MAX - MEMPOOL_HEADER_BYTES) {
		FreeList *list = &mempool->freeLists[size <= 8 ? 0 : (size - 1) >> 3];
		if (list->first)
			return takeFront(mempool, list) + 1;
	} else if (size > MEMPOOL_MAX_REQUEST) {
		return 0;
	}
	return allocateSearching(mempool, requestBlockSize(size));
}
