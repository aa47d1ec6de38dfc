/* The sample driver's platform part on the desk: the stand-in's board sits
   at a fixed bus address, its /proc entries are 2.6.14's records, and a
   user program reaches the requests through the driver's export table
   (osalsim calls sampleRequest by name), so there is no device to open. */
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
