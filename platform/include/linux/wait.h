/* Wait queues: a list head in the sleeper's shared record, and one entry
   per sleeping task in that task's own stack frame. */
#ifndef _LINUX_WAIT_H
#define _LINUX_WAIT_H

#include <linux/list.h>

struct task_struct;

/* One sleeper; lives in the sleeping task's frame while it sleeps. */
typedef struct __wait_queue {
	unsigned int flags;
	struct task_struct *task;
	struct list_head task_list;
} wait_queue_t;

#define WQ_FLAG_EXCLUSIVE 0x01

/* On this uniprocessor kernel the queue's lock has no state, so the head
   is the bare list: two words. */
typedef struct __wait_queue_head {
	struct list_head task_list;
} wait_queue_head_t;

static inline void init_waitqueue_head(wait_queue_head_t *q)
{
	INIT_LIST_HEAD(&q->task_list);
}

/* Whether anybody sleeps on q. */
static inline int waitqueue_active(const wait_queue_head_t *q)
{
	return !list_empty(&q->task_list);
}

#ifdef __cplusplus
extern "C" {
#endif

/* Wakes the sleepers of q that sleep in one of the states of mode: every
   non-exclusive one and up to nr_exclusive exclusive ones (0: all). The
   woken run, in queue order, when the caller sleeps, yields or ends. */
void __wake_up(wait_queue_head_t *q, unsigned int mode, int nr_exclusive, void *key);

#ifdef __cplusplus
}
#endif

#define TASK_RUNNING 0
#define TASK_INTERRUPTIBLE 1
#define TASK_UNINTERRUPTIBLE 2

#define wake_up_interruptible(q) __wake_up((q), TASK_INTERRUPTIBLE, 1, 0)
#define wake_up_interruptible_all(q) __wake_up((q), TASK_INTERRUPTIBLE, 0, 0)

#endif
