// Wait queues and the interruptible sleeps on them.
//
// A sleeper links a wait_queue_t of its own stack frame into the queue's
// list and unlinks it when it runs again; a wake-up leaves the entry in
// place (the sleeper removes it), so waking an already woken task is a
// no-op that does not count against nr_exclusive.
#include "sim/harness.h"
#include "sim_internal.h"

#include <linux/kernel.h>
#include <linux/sched.h>
#include <linux/wait.h>

using namespace sim;

namespace {

// Sleeps the current task on q; the ticks left of a timed sleep.
long sleepOn(wait_queue_head_t *q, bool timed, long timeout, const char *call)
{
    Task *task = core::enter(call);
    task_struct *record = static_cast<task_struct *>(core::taskRecord(task));
    wait_queue_t wait;
    wait.flags = 0;
    wait.task = record;
    list_add_tail(&wait.task_list, &q->task_list);
    record->state = TASK_INTERRUPTIBLE;
    core::Woken woken = core::sleep({call, q, true, timed, static_cast<UInt32>(timeout)});
    record->state = TASK_RUNNING;
    list_del_init(&wait.task_list);
    return static_cast<long>(woken.ticksLeft);
}

}  // namespace

extern "C" {

void interruptible_sleep_on(wait_queue_head_t *q) { sleepOn(q, false, 0, "interruptible_sleep_on"); }

long interruptible_sleep_on_timeout(wait_queue_head_t *q, long timeout)
{
    const char *call = "interruptible_sleep_on_timeout";
    core::enter(call);
    core::mightSleep(call);
    if (timeout < 0) {
        printk("schedule_timeout: wrong timeout value %lx\n", static_cast<unsigned long>(timeout));
        return 0;
    }
    if (timeout >= MAX_SCHEDULE_TIMEOUT) {
        sleepOn(q, false, 0, call);
        return MAX_SCHEDULE_TIMEOUT;
    }
    return sleepOn(q, true, timeout, call);
}

void __wake_up(wait_queue_head_t *q, unsigned int mode, int nr_exclusive, void *key)
{
    (void)key;
    core::enter("__wake_up");
    struct list_head *entry = q->task_list.next;
    while (entry != &q->task_list) {
        struct list_head *next = entry->next;
        wait_queue_t *wait = reinterpret_cast<wait_queue_t *>(reinterpret_cast<char *>(entry) -
                                                              offsetof(wait_queue_t, task_list));
        struct task_struct *sleeper = wait->task;
        bool woken = (static_cast<unsigned long>(sleeper->state) & mode) != 0 &&
                     core::wake(static_cast<Task *>(sleeper->sim));
        if (woken) {
            sleeper->state = TASK_RUNNING;
            if ((wait->flags & WQ_FLAG_EXCLUSIVE) != 0 && --nr_exclusive == 0)
                break;
        }
        entry = next;
    }
}

}  // extern "C"
