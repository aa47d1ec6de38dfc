/* Read-write semaphores; a process's address-space lock is one. */
#ifndef _LINUX_RWSEM_H
#define _LINUX_RWSEM_H

#include <linux/wait.h>

struct rw_semaphore {
	long activity;            /* 0 free, -1 held for writing, n readers */
	wait_queue_head_t wait;
};

/* A free semaphore as static data: static DECLARE_RWSEM(name); */
#define __RWSEM_INITIALIZER(name) { 0, { { &(name).wait.task_list, &(name).wait.task_list } } }
#define DECLARE_RWSEM(name) struct rw_semaphore name = __RWSEM_INITIALIZER(name)

static inline void init_rwsem(struct rw_semaphore *sem)
{
	sem->activity = 0;
	init_waitqueue_head(&sem->wait);
}

#ifdef __cplusplus
extern "C" {
#endif

/* Takes sem for writing, sleeping (uninterruptibly) while it is held;
   waiters get it in the order they came. */
void down_write(struct rw_semaphore *sem);
/* Releases sem; the longest waiter, if any, then holds it. */
void up_write(struct rw_semaphore *sem);

#ifdef __cplusplus
}
#endif

#endif
