/* The self-test's calls into a real kernel that osal does not offer. */
#include <linux/kernel.h>
#include <linux/sched.h>
#include <linux/sched/signal.h>
#include <linux/string.h>
#include <linux/uaccess.h>
#include <linux/pci.h>

#include "selftest_kernel.h"

unsigned long selftestCurrentTask(void)
{
	/* No reference is taken, so the handle holds only while the task exists. */
	return (unsigned long)current;
}

void selftestCurrentTaskName(char *name)
{
	strscpy(name, current->comm, TASK_COMM_LEN);
}

void selftestSignal(unsigned long task)
{
	/* The 1 marks the signal as the kernel's own, so the sender's permissions are not checked. */
	send_sig(SIGTERM, (struct task_struct *)task, 1);
}

/* The board: qemu's ivshmem device, its window BAR 2. */
static struct pci_dev *board;

unsigned int selftestBoardOpen(void)
{
	/* The device reference taken here stays in board until selftestBoardClose drops it. */
	board = pci_get_device(0x1af4, 0x1110, NULL);
	if (!board)
		return 0;
	if (pci_enable_device(board) != 0 || pci_resource_len(board, 2) < 0x100000) {
		pci_dev_put(board);
		board = NULL;
		return 0;
	}
	return (unsigned int)pci_resource_start(board, 2);
}

void selftestBoardClose(void)
{
	/* NULL after a failed open or an earlier close, so nothing is released twice. */
	if (board) {
		pci_disable_device(board);
		pci_dev_put(board);
		board = NULL;
	}
}

int selftestUserWrite(unsigned int address, unsigned int value)
{
	/* The pointer's type makes this a four-byte store; a fault gives -EFAULT. */
	return put_user(value, (unsigned int __user *)address);
}

int selftestUserRead(unsigned int address, unsigned int *value)
{
	return get_user(*value, (unsigned int __user *)address);
}
