/* The sample driver's platform part on a real Linux 6.1 kernel, built by
   kbuild: the board is the PCI device of the board's vendor and device
   numbers, its memory window is the device's BAR 2 (where the machine put
   it), and user programs make their requests through the character device
   /dev/zembla_sample: ioctl _IOWR('Z', request, __u32) with the request's
   value in the word that the argument points to. */
#include <linux/module.h>
#include <linux/pci.h>
#include <linux/fs.h>
#include <linux/miscdevice.h>
#include <linux/uaccess.h>
#include <linux/ioctl.h>
#include <linux/string.h>
#include <linux/proc_fs.h>
#include <linux/seq_file.h>
#include <linux/slab.h>

/* /proc's own record: 6.1 offers modules no look at a directory's children. */
#include "fs/proc/internal.h"

#include "drivers/Linux/osal/port/osalPort.h"
#include "../sample_device.h"
#include "../sample_platform.h"

#define BOARD_VENDOR 0x1af4
#define BOARD_DEVICE 0x1110
#define BOARD_WINDOW_BAR 2

static struct pci_dev *board;

static unsigned int frame_ticks = SAMPLE_FRAME_TICKS;
module_param(frame_ticks, uint, 0444);
MODULE_PARM_DESC(frame_ticks, "period of the streams' frames in ticks of 4 ms");

UInt32 samplePlatformBus(void)
{
	board = pci_get_device(BOARD_VENDOR, BOARD_DEVICE, NULL);
	if (!board)
		return 0;
	if (pci_enable_device(board) != 0 || pci_resource_len(board, BOARD_WINDOW_BAR) < SAMPLE_BOARD_MAPPED_BYTES) {
		pci_dev_put(board);
		board = NULL;
		return 0;
	}
	return (UInt32)pci_resource_start(board, BOARD_WINDOW_BAR);
}

void samplePlatformClose(void)
{
	if (board) {
		pci_disable_device(board);
		pci_dev_put(board);
		board = NULL;
	}
}

struct proc_dir_entry *sampleProcChild(struct proc_dir_entry *parent, const char *name)
{
	return osalPortProcFind(parent, name, strlen(name));
}

int sampleProcEmpty(struct proc_dir_entry *dir)
{
	return RB_EMPTY_ROOT(&dir->subdir);
}

/* 6.1 reads /proc files through seq_file: each read fills a page with the
   whole text, and seq_file hands out the part the reader asked for. */
static int showText(struct seq_file *file, void *unused)
{
	int (*fill)(char *, int) = file->private;
	char *page = kmalloc(PAGE_SIZE, GFP_KERNEL);
	int length;

	(void)unused;
	if (!page)
		return -ENOMEM;
	length = fill(page, PAGE_SIZE - 1024);
	if (length > 0)
		seq_write(file, page, length);
	kfree(page);
	return length < 0 ? length : 0;
}

struct proc_dir_entry *sampleProcTextFile(struct proc_dir_entry *dir, const char *name,
					  int (*fill)(char *text, int room))
{
	return proc_create_single_data(name, 0444, dir, showText, fill);
}

/* The request runs in the calling process, with its value copied in and
   back; its result is the call's (-512 restarts or interrupts the call). */
static long sampleIoctl(struct file *file, unsigned int command, unsigned long argument)
{
	u32 __user *word = (u32 __user *)argument;
	UInt32 value;
	int result;

	(void)file;
	if (_IOC_TYPE(command) != 'Z' || command != _IOWR('Z', _IOC_NR(command), __u32))
		return -ENOTTY;
	if (get_user(value, word))
		return -EFAULT;
	result = sampleRequest(_IOC_NR(command), &value);
	if (put_user(value, word))
		return -EFAULT;
	return result;
}

static const struct file_operations sampleFileOperations = {
	.owner = THIS_MODULE,
	.unlocked_ioctl = sampleIoctl,
};

static struct miscdevice sampleDevice = {
	.minor = MISC_DYNAMIC_MINOR,
	.name = "zembla_sample",
	.fops = &sampleFileOperations,
};

UInt32 sampleFrameTicks(void)
{
	return frame_ticks;
}

static int deviceOpen;

int sampleDeviceOpen(void)
{
	int result = misc_register(&sampleDevice);

	deviceOpen = result == 0;
	return result;
}

void sampleDeviceClose(void)
{
	if (deviceOpen)
		misc_deregister(&sampleDevice);
	deviceOpen = 0;
}
