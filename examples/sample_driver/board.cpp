/* The board: its memory window mapped into kernel space, the
   identification registers at the window's start, the driver's directory
   under /proc with the driver's status file, and an external pool over the board memory behind the
   registers.

   Board memory is handed out by bus address (the address the board itself
   uses); the driver reaches it through the window's kernel mapping. The
   external pool never touches the memory it manages, so its bookkeeping
   lives in the default pool and the board memory stays the board's. */
#include <asm/page.h>
#include <linux/proc_fs.h>
#include <linux/string.h>

#include "sample_driver.h"

/* The board pool's layout: three sub-pools of buffers of 256 bytes, 1 KiB
   and 4 KiB for small requests, then a big pool in 4 KiB granules. */
#define BOARD_POOL_SUBPOOLS 3u
#define BOARD_POOL_FIRST_ORDER 8u
#define BOARD_POOL_GRANULE_ORDER 12u

/* The board's directory, and the one that holds the directories of every
   board of this kind. */
static char procPath[] = "zembla/board0";
static const char boardDirectory[] = "board0";
static const char boardsDirectory[] = "zembla";
static const char statusFile[] = "status";

/* The status line of a read of the status file, and the page it goes to. */
typedef struct StatusPage {
	char *page;
	int length;
} StatusPage;

static UInt32 readRegister(UInt32 offset)
{
	return *(volatile UInt32 *)(sample.window + offset);
}

UInt8 *boardKernelAddress(UInt32 busAddress)
{
	return sample.window + (busAddress - SAMPLE_BOARD_BUS);
}

const char *boardName(void) { return brdGetBoardName(sample.boardId); }

const char *processorName(void) { return procGetProcessorName((Int32)sample.processorId); }

static void statusToPage(Pointer argument)
{
	StatusPage *status = (StatusPage *)argument;
	StringBuilder *text = stringCreate(64);
	char *line;
	UInt32 length;

	statusDescribe(text);
	line = stringToBuf(text);
	length = strlen(line);
	if (length > PAGE_SIZE - 1)
		length = PAGE_SIZE - 1;
	memcpy(status->page, line, length);
	status->page[length] = '\n';
	status->length = (int)length + 1;
	zemMempoolFree(line);
	stringDelete(text);
}

/* The read_proc of /proc/zembla/board0/status: the whole text from the
   page's start (the kernel hands out the part the reader asked for), built
   in a guarded call, as a request is. */
static int readStatus(char *page, char **start, off_t off, int count, int *eof, void *data)
{
	StatusPage status = {page, 0};
	int result = osalDriverCall(statusToPage, &status);

	(void)start;
	(void)off;
	(void)count;
	(void)data;
	if (result != 0)
		return result;
	*eof = 1;
	return status.length;
}

void boardOpen(void)
{
	UInt32 code;

	sample.window = (UInt8 *)mirkMapPciAreaToKernel(SAMPLE_BOARD_BUS, SAMPLE_BOARD_MAPPED_BYTES);
	if (sample.window == 0)
		SAMPLE_RAISE_FATAL("(failed: mirkMapPciAreaToKernel)", "cannot map the board's window at 0x%08x",
				   SAMPLE_BOARD_BUS);
	sample.boardId = readRegister(SAMPLE_REG_BOARD_ID);
	sample.processorId = readRegister(SAMPLE_REG_PROCESSOR_ID);
	__SYSLOG("sample: board %u \"%s\" with processor %u \"%s\", window 0x%08x mapped at 0x%08x\n",
		 sample.boardId, boardName(), sample.processorId, processorName(), SAMPLE_BOARD_BUS,
		 (UInt32)sample.window);

	sample.procDir = get_proc_dir_entry(procPath);
	if (sample.procDir == 0)
		SAMPLE_RAISE_FATAL("(failed: get_proc_dir_entry)", "no /proc/%s", procPath);
	if (create_proc_read_entry(statusFile, S_IFREG | 0444, sample.procDir, readStatus, 0) == 0)
		SAMPLE_RAISE_FATAL("(failed: create_proc_read_entry)", "no /proc/%s/%s", procPath, statusFile);
	__SYSLOG("sample: /proc/%s ready\n", procPath);

	code = zemExtMempoolCreate(SAMPLE_BOARD_BUS + SAMPLE_BOARD_POOL_OFFSET, SAMPLE_BOARD_POOL_BYTES,
				   BOARD_POOL_SUBPOOLS, BOARD_POOL_FIRST_ORDER, BOARD_POOL_GRANULE_ORDER,
				   &sample.boardPool);
	if (code != 0)
		SAMPLE_PASS_FATAL("(failed: zemExtMempoolCreate)", "no pool for the board's memory (code %u)", code);
}

/* The live child of parent named name, or null. */
static struct proc_dir_entry *procChild(struct proc_dir_entry *parent, const char *name)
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

/* get_proc_dir_entry made /proc/zembla too, unless another board's driver
   had made it, and a walk that failed half-way keeps what it made: board0
   goes if it is there (its status file first, if it was made), zembla once
   no board is left in it. */
static void removeProcDirectory(void)
{
	struct proc_dir_entry *boards = procChild(&proc_root, boardsDirectory);
	struct proc_dir_entry *board;

	if (boards == 0)
		return;
	board = procChild(boards, boardDirectory);
	if (board != 0) {
		remove_proc_entry(statusFile, board);
		remove_proc_entry(boardDirectory, boards);
	}
	if (boards->subdir == 0)
		remove_proc_entry(boardsDirectory, &proc_root);
	sample.procDir = 0;
}

void boardClose(void)
{
	if (sample.boardPool != 0) {
		zemExtMempoolPrint(sample.boardPool);
		zemExtMempoolDelete(sample.boardPool);
		sample.boardPool = 0;
	}
	removeProcDirectory();
	if (sample.window != 0) {
		mirkUnmapPciAreaFromKernel(sample.window);
		sample.window = 0;
	}
}
