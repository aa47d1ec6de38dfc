/* Atomic counters: read-modify-write operations that no other processor
   or interrupt can split. */
#ifndef _ASM_ATOMIC_H
#define _ASM_ATOMIC_H

typedef struct {
	volatile int counter;
} atomic_t;

#define ATOMIC_INIT(i) { (i) }

static inline int atomic_read(const atomic_t *v) { return v->counter; }
static inline void atomic_set(atomic_t *v, int i) { v->counter = i; }

static inline int atomic_add_return(int i, atomic_t *v)
{
	return __atomic_add_fetch(&v->counter, i, __ATOMIC_SEQ_CST);
}

static inline int atomic_inc_return(atomic_t *v) { return atomic_add_return(1, v); }
static inline int atomic_dec_return(atomic_t *v) { return atomic_add_return(-1, v); }
static inline void atomic_inc(atomic_t *v) { atomic_add_return(1, v); }
static inline void atomic_dec(atomic_t *v) { atomic_add_return(-1, v); }

/* Decrements v only when the result is not negative; returns the value
   the decrement gives (negative: nothing was changed). */
static inline int atomic_dec_if_positive(atomic_t *v)
{
	int old = v->counter;
	while (old - 1 >= 0 &&
	       !__atomic_compare_exchange_n(&v->counter, &old, old - 1, 0,
					    __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST))
		;
	return old - 1;
}

#endif
