/* The self-test's calls into a real kernel that osal does not offer. */
#include <linux/kernel.h>
#include <linux/sched.h>
#include <linux/sched/signal.h>
#include <linux/string.h>
#include <linux/uaccess.h>

#include "selftest_kernel.h"

unsigned long selftestCurrentTask(void)
{
	return (unsigned long)current;
}

void selftestCurrentTaskName(char *name)
{
	strscpy(name, current->comm, TASK_COMM_LEN);
}

void selftestSignal(unsigned long task)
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
