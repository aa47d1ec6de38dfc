// The slow paths of the kernel semaphore and the writer side of the rw
// semaphore.
//
// Both hand the unit over: the releasing task unlinks the longest waiter,
// marks it granted and wakes it, so the unit belongs to that waiter before
// it runs and no later arrival can take it (no lost wake-up, no barging).
// A semaphore waiter that a signal wakes before it was granted unlinks
// itself and gives its decrement of the count back.
#include "sim/harness.h"
#include "sim_internal.h"

#include <asm/semaphore.h>
#include <linux/errno.h>
#include <linux/rwsem.h>
#include <linux/sched.h>

using namespace sim;

// A waiter's entry is unlinked before its frame ends, by the task that
// grants it or by the waiter itself; the compiler cannot see the former.
#pragma GCC diagnostic ignored "-Wdangling-pointer"

namespace {

struct Waiter {
    wait_queue_t wait;  // linked into the semaphore's list
    bool granted;
};

Waiter *waiterOf(struct list_head *entry)
{
    return reinterpret_cast<Waiter *>(reinterpret_cast<char *>(entry) - offsetof(Waiter, wait) -
                                      offsetof(wait_queue_t, task_list));
}

task_struct *recordOf(Task *task) { return static_cast<task_struct *>(core::taskRecord(task)); }

void queue(Waiter *waiter, task_struct *record, wait_queue_head_t *q)
{
    waiter->wait.flags = WQ_FLAG_EXCLUSIVE;
    waiter->wait.task = record;
    waiter->granted = false;
    list_add_tail(&waiter->wait.task_list, &q->task_list);
}

// Grants the longest waiter of q; false when nobody waits.
bool grantFirst(wait_queue_head_t *q)
{
    if (list_empty(&q->task_list))
        return false;
    Waiter *waiter = waiterOf(q->task_list.next);
    list_del_init(&waiter->wait.task_list);
    waiter->granted = true;
    waiter->wait.task->state = TASK_RUNNING;
    core::wake(static_cast<Task *>(waiter->wait.task->sim));
    return true;
}

}  // namespace

extern "C" {

int __down_interruptible(struct semaphore *sem)
{
    const char *call = "__down_interruptible";
    task_struct *record = recordOf(core::enter(call));
    Waiter waiter;
    queue(&waiter, record, &sem->wait);
    for (;;) {
        record->state = TASK_INTERRUPTIBLE;
        core::sleep({call, sem, true, false, 0});
        record->state = TASK_RUNNING;
        if (waiter.granted)
            return 0;
        if (signal_pending(record)) {
            list_del_init(&waiter.wait.task_list);
            atomic_inc(&sem->count);
            return -EINTR;
        }
    }
}

// With nobody waiting the unit pays off a count that started below zero.
void __up(struct semaphore *sem)
{
    core::enter("__up");
    grantFirst(&sem->wait);
}

void down_write(struct rw_semaphore *sem)
{
    const char *call = "down_write";
    task_struct *record = recordOf(core::enter(call));
    core::mightSleep(call);
    if (sem->activity == 0 && list_empty(&sem->wait.task_list)) {
        sem->activity = -1;
        return;
    }
    Waiter waiter;
    queue(&waiter, record, &sem->wait);
    while (!waiter.granted) {
        record->state = TASK_UNINTERRUPTIBLE;
        core::sleep({call, sem, false, false, 0});
        record->state = TASK_RUNNING;
    }
}

void up_write(struct rw_semaphore *sem)
{
    core::enter("up_write");
    if (sem->activity != -1)
        core::bug("up_write of an rw semaphore that is not held for writing");
    sem->activity = 0;
    if (grantFirst(&sem->wait))
        sem->activity = -1;
}

}  // extern "C"
