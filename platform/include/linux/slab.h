/* The kernel heap: size caches behind kmalloc. */
#ifndef _LINUX_SLAB_H
#define _LINUX_SLAB_H

#include <linux/gfp.h>

typedef struct kmem_cache_s kmem_cache_t;

struct cache_sizes {
	size_t cs_size;
	kmem_cache_t *cs_cachep;
};

#ifdef __cplusplus
extern "C" {
#endif

/* The size caches, smallest first, closed by an entry of size 0. */
extern struct cache_sizes malloc_sizes[];

/* A block of the cache's size, not cleared, or null. A call with
   __GFP_WAIT may sleep (the stand-in's yielding mode lets other ready tasks
   run in it); with local interrupts masked it is a bug (reported, abort). */
void *kmem_cache_alloc(kmem_cache_t *cache, gfp_t flags);
/* A block of the smallest cache that holds size bytes (size 0: the
   smallest), or null above the largest cache. */
void *__kmalloc(size_t size, gfp_t flags);
/* Frees a block of the two above; null is harmless; any other pointer is a
   bug (reported, abort). */
void kfree(const void *block);

#ifdef __cplusplus
}
#endif

/* A size known at compile time goes straight to its cache. */
static inline void *kmalloc(size_t size, gfp_t flags)
{
	if (__builtin_constant_p(size)) {
		int i = 0;
		while (malloc_sizes[i].cs_size != 0 && malloc_sizes[i].cs_size < size)
			i++;
		if (malloc_sizes[i].cs_size != 0)
			return kmem_cache_alloc(malloc_sizes[i].cs_cachep, flags);
	}
	return __kmalloc(size, flags);
}

#endif
