/* Tasks, the current task, kernel threads and sleeping. */
#ifndef _LINUX_SCHED_H
#define _LINUX_SCHED_H

#include <linux/types.h>
#include <linux/wait.h>
#include <linux/jiffies.h>

struct mm_struct;

#define TASK_COMM_LEN 16

struct task_struct {
	volatile long state;          /* TASK_RUNNING or a sleeping state */
	pid_t pid;                    /* the task's own number */
	pid_t tgid;                   /* the number of its process, shared by its threads */
	struct mm_struct *mm;         /* user address space; null for a kernel thread */
	int sigpending;               /* a signal is pending */
	char comm[TASK_COMM_LEN];     /* task name, set by daemonize */
	void *sim;                    /* the stand-in's own record of the task */
};

#ifdef __cplusplus
extern "C" {
#endif

/* The running task's record; its address identifies the task until the
   machine halts. */
struct task_struct *get_current(void);

/* Starts fn(arg) in a new kernel task, runnable behind the tasks already
   runnable; returns its pid, or -ENOMEM when no task could be made. The
   task's result is its exit value. It bears its creator's name until it
   daemonizes. flags are not looked at: the new task is a kernel thread of
   its own (tgid = pid) without a user address space (mm null), whatever
   the creator's. */
int kernel_thread(int (*fn)(void *), void *arg, unsigned long flags);

/* Detaches the calling kernel thread from user resources (mm null, tgid =
   pid) and names it with the formatted text (cut to 15 characters). A
   signal that is pending stays pending. */
void daemonize(const char *format, ...) __attribute__((format(printf, 1, 2)));

/* Ends the calling task at once; code is its exit value. Not for init. */
void do_exit(long code) __attribute__((noreturn));

/* Sleeps until woken through q or until a signal is pending; returns at
   once when one is pending already. Sleepers of a queue are woken in the
   order in which they went to sleep. */
void interruptible_sleep_on(wait_queue_head_t *q);

/* The same, ending also after timeout ticks; returns the ticks left (0
   when the time ran out). A timeout of MAX_SCHEDULE_TIMEOUT sleeps without
   one and returns it; a negative timeout is logged ("schedule_timeout:
   wrong timeout value ...") and returns 0 at once; 0 lets the runnable
   tasks run and returns 0 without time passing. */
long interruptible_sleep_on_timeout(wait_queue_head_t *q, long timeout);

#ifdef __cplusplus
}
#endif

#define current get_current()

#define MAX_SCHEDULE_TIMEOUT 0x7FFFFFFFL

static inline int signal_pending(struct task_struct *p)
{
	return p->sigpending != 0;
}

#endif
