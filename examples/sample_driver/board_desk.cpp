/* The sample driver's platform part on the desk: the stand-in's board sits
   at a fixed bus address, its /proc entries are 2.6.14's records, and a
   user program reaches the requests through the driver's export table
   (osalsim calls sampleRequest by name), so there is no device to open. */
#include <asm/page.h>
#include <linux/proc_fs.h>
#include <linux/string.h>

#include "sample_device.h"
#include "sample_platform.h"

UInt32 samplePlatformBus(void)
{
	return SAMPLE_BOARD_BUS;
}

void samplePlatformClose(void)
{
}

struct proc_dir_entry *sampleProcChild(struct proc_dir_entry *parent, const char *name)
{
	struct proc_dir_entry *entry;
	UInt32 length = strlen(name);

	for (entry = parent->subdir; entry != 0; entry = entry->next) {
		UInt32 i = 0;

		if (entry->low_ino == 0 || entry->namelen != length)
			continue;
		while (i < length && entry->name[i] == name[i])
			i++;
		if (i == length)
			return entry;
	}
	return 0;
}

int sampleProcEmpty(struct proc_dir_entry *dir)
{
	return dir->subdir == 0;
}

/* The whole text from the page's start, whatever part the reader asked
   for: the kernel hands out that part. */
static int readText(char *page, char **start, off_t off, int count, int *eof, void *data)
{
	int (*fill)(char *, int) = (int (*)(char *, int))data;
	int length = fill(page, PAGE_SIZE - 1024);

	(void)start;
	(void)off;
	(void)count;
	if (length >= 0)
		*eof = 1;
	return length;
}

struct proc_dir_entry *sampleProcTextFile(struct proc_dir_entry *dir, const char *name,
					  int (*fill)(char *text, int room))
{
	return create_proc_read_entry(name, S_IFREG | 0444, dir, readText, (void *)fill);
}

UInt32 sampleFrameTicks(void)
{
	return SAMPLE_FRAME_TICKS;
}

int sampleDeviceOpen(void)
{
	return 0;
}

void sampleDeviceClose(void)
{
}
