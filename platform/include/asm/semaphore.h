/* The kernel's counting semaphore: a count and the queue of sleepers. */
#ifndef _ASM_SEMAPHORE_H
#define _ASM_SEMAPHORE_H

#include <asm/atomic.h>
#include <linux/wait.h>

struct semaphore {
	atomic_t count;          /* units available; negative: sleepers wait */
	wait_queue_head_t wait;
};

static inline void sema_init(struct semaphore *sem, int value)
{
	atomic_set(&sem->count, value);
	init_waitqueue_head(&sem->wait);
}

#ifdef __cplusplus
extern "C" {
#endif

/* Sleeps until an up hands over a unit; 0, or -EINTR when a signal ended
   the sleep, in which case the decrement of the caller is given back. */
int __down_interruptible(struct semaphore *sem);
/* Hands a unit to the longest sleeper, which owns it before it runs; with
   nobody asleep the unit pays off a count that was set below zero. */
void __up(struct semaphore *sem);

#ifdef __cplusplus
}
#endif

static inline int down_interruptible(struct semaphore *sem)
{
	if (atomic_dec_return(&sem->count) < 0)
		return __down_interruptible(sem);
	return 0;
}

/* 0 when a unit was taken, 1 when none was available. */
static inline int down_trylock(struct semaphore *sem)
{
	return atomic_dec_if_positive(&sem->count) < 0;
}

static inline void up(struct semaphore *sem)
{
	if (atomic_inc_return(&sem->count) <= 0)
		__up(sem);
}

#endif
