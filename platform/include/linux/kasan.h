/* The kernel's address checker, present in the checking build only: the
   allocators tell it which bytes drivers may touch, and it reports any other
   access at the instruction that makes it, with the block concerned and the
   places that took and gave back that block. */
#ifndef _LINUX_KASAN_H
#define _LINUX_KASAN_H

#ifdef __cplusplus
extern "C" {
#endif

/* Makes bytes at address unreachable: allocator records, headers, free memory. */
void kasan_poison(const void *address, unsigned long bytes);

/* Makes bytes at address reachable again, recording nothing: memory that goes
   back to the allocator's own source (a chunk returned, a pool deleted). */
void kasan_unpoison(const void *address, unsigned long bytes);

/* A block of bytes at payload handed out by the allocator named pool: it
   becomes reachable and the caller's place is recorded as its taker. */
void kasan_block_taken(const void *payload, unsigned long bytes, const char *pool);

/* A block in use that now holds bytes (resized in place): they become reachable. */
void kasan_block_resized(const void *payload, unsigned long bytes);

/* Checks that payload is a block in use, about to be given back or resized:
   otherwise reports a double free or a free of an address that no allocator
   gave out, with the backtrace, and ends the run. */
void kasan_check_block(const void *payload, const char *call);

/* The block at payload given back: it becomes unreachable and the caller's
   place is recorded as where it was freed. */
void kasan_block_freed(const void *payload);

/* A buffer of bytes at bus address bus handed out by an external pool: its
   kernel mappings (ioremap views) become reachable, the caller's place is
   recorded. Addresses that no view shows are only recorded. */
void kasan_bus_taken(unsigned long bus, unsigned long bytes);

/* The external-pool buffer at bus given back: its kernel mappings become unreachable. */
void kasan_bus_freed(unsigned long bus);

/* An external pool over [bus, bus + bytes) deleted: its mappings become plain memory again. */
void kasan_bus_released(unsigned long bus, unsigned long bytes);

/* The page allocator handed out (or took back) bytes of pages at address:
   they become reachable (unreachable) and the caller's place is recorded. */
void kasan_alloc_pages(const void *address, unsigned long bytes);
void kasan_free_pages(const void *address, unsigned long bytes);

#ifdef __cplusplus
}
#endif

#endif
