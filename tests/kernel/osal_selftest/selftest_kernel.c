/* The self-test's calls into the kernel that osal does not offer. */
#include <linux/kernel.h>
#include <linux/sched.h>
#include <linux/sched/signal.h>
#include <linux/string.h>
#include <linux/uaccess.h>
#include <linux/proc_fs.h>

#include "selftest_kernel.h"

void selftestTaskName(unsigned int task, char *name)
{
	strscpy(name, ((struct task_struct *)task)->comm, TASK_COMM_LEN);
}

void selftestSignal(unsigned int task)
{
	send_sig(SIGTERM, (struct task_struct *)task, 1);
}

int selftestUserWrite(unsigned int address, unsigned int value)
{
	return put_user(value, (unsigned int __user *)address);
}

int selftestUserRead(unsigned int address, unsigned int *value)
{
	return get_user(*value, (unsigned int __user *)address);
}

void selftestProcRemove(const char *name)
{
	remove_proc_subtree(name, NULL);
}
