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

/* The first non-empty small list from index on, found through the summary
   of list groups (stale group bits are cleared on the way), or null. */
static BlockHeader *takeSmall(MempoolRecord *pool, UInt32 index)
{
	FreeList *lists = pool->freeLists;
	UInt32 groups = pool->smallListsInUse & (0xFFFFu << (index >> 2));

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

/* The first block of list 62 larger than bs: its upper bs bytes when more
   than 24 bytes remain below them, else the whole block; or null. */
static BlockHeader *takeLarge(MempoolRecord *pool, UInt32 bs)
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
			pushFree(pool, b, listIndexFor(rest));
		}
		return a;
	}
	return 0;
}

/* Everything but a hit on the request's own list: the larger small lists,
   list 62, and growth. */
static __attribute__((noinline)) Pointer allocateSearching(MempoolRecord *pool, UInt32 bs)
{
	for (;;) {
		BlockHeader *b = 0;
		if (bs <= MEMPOOL_SMALL_MAX)
			b = takeSmall(pool, ((bs - MEMPOOL_MIN_BLOCK) >> 3) + 1);
		if (!b)
			b = takeLarge(pool, bs);
		if (b)
			return b + 1;
		if (!growPool(pool, bs + MEMPOOL_GROWTH_OVERHEAD))
			return 0;
	}
}

Pointer zemMempoolMalloc(zemMempool mempool, UInt32 size)
{
	if (size > MEMPOOL_MAX_REQUEST)
		return 0;

	UInt32 bs = requestBlockSize(size);
	if (bs <= MEMPOOL_SMALL_MAX) {
		FreeList *list = &mempool->freeLists[(bs - MEMPOOL_MIN_BLOCK) >> 3];
		if (list->first)
			return takeFront(mempool, list) + 1;
	}
	return allocateSearching(mempool, bs);
}
