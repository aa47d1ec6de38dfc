/* Allocation. A small request takes the front block of the first non-empty
   exact list at or above its size class, whole; anything else takes the
   first block of list 62 that is strictly larger than its block size,
   splitting off the lower part when more than 24 bytes remain. When nothing
   fits the pool grows by one chunk and tries again. */
#include "mempoolLayout.h"

/* The front block of a list, taken whole and marked in use. When it was
   the only block, its own prev link (already null) is cleared instead of
   the next block's, which spares a branch. */
static inline __attribute__((always_inline)) BlockHeader *takeFront(MempoolRecord *pool, FreeList *list)
{
	BlockHeader *b = list->first;
	BlockHeader *next = linksOf(b)->next;

	list->first = next;
	linksOf(next ? next : b)->prev = 0;
	markInUse(pool, b, 0);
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
   61) on, within the given groups of the summary (stale group bits are
   cleared on the way), taken whole; or null. */
static __attribute__((noinline)) BlockHeader *scanSmall(MempoolRecord *pool, UInt32 index, UInt32 groups)
{
	FreeList *lists = pool->freeLists;
	UInt32 g = (UInt32)__builtin_ctz(groups);
	/* Only the group of index itself can start below it. */
	UInt32 occupied = groupOccupancy(lists, g) & (g << 2 < index ? ~0u << (index - (g << 2)) : ~0u);

	for (;;) {
		if (occupied)
			return takeFront(pool, &lists[(g << 2) + (UInt32)__builtin_ctz(occupied)]);
		if (g << 2 >= index)
			pool->smallListsInUse &= (UInt16)~(1u << g);
		groups &= groups - 1;
		if (!groups)
			return 0;
		g = (UInt32)__builtin_ctz(groups);
		occupied = groupOccupancy(lists, g);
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

Pointer zemMempoolMalloc(zemMempool mempool, UInt32 size)
{
	if (!mempool)
		return 0;
	/* Up to 496 bytes the block is small: list (size - 1) / 8, and list 0
	   for 0 bytes, whose index wraps around. */
	UInt32 index = (size - 1) >> 3;
	if (__builtin_expect(index >= MEMPOOL_LARGE_LIST, 0)) {
		if (size)
			return size > MEMPOOL_MAX_REQUEST ? 0 : allocateSearching(mempool, requestBlockSize(size));
		index = 0;
	}
	FreeList *list = &mempool->freeLists[index];
	if (list->first)
		return takeFront(mempool, list) + 1;
	return allocateSearching(mempool, MEMPOOL_MIN_BLOCK + (index << 3));
}
