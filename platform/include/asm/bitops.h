/* Atomic bit operations on words of flags. */
#ifndef _ASM_BITOPS_H
#define _ASM_BITOPS_H

static inline void set_bit(int nr, volatile unsigned long *addr)
{
	/* Bit 37, for example, is bit 5 of addr[1]; nr must not be negative. */
	__atomic_fetch_or(addr + nr / 32, 1UL << (nr % 32), __ATOMIC_SEQ_CST);
}

static inline void clear_bit(int nr, volatile unsigned long *addr)
{
	__atomic_fetch_and(addr + nr / 32, ~(1UL << (nr % 32)), __ATOMIC_SEQ_CST);
}

static inline int test_bit(int nr, const volatile unsigned long *addr)
{
	/* A plain volatile load that orders nothing, unlike the two updates above. */
	return (addr[nr / 32] >> (nr % 32)) & 1;
}

#endif
