/* The board: its memory window mapped into kernel space, the
   identification registers at the window's start, the driver's directory
   under /proc with the driver's status file, and an external pool over the
   board memory behind the registers.

   Board memory is handed out by bus address (the address the board itself
   uses); the driver reaches it through the window's kernel mapping. The
   external pool never touches the memory it manages, so its bookkeeping
   lives in the default pool and the board memory stays the board's. */
#include <linux/proc_fs.h>
#include <linux/string.h>

#include "sample_driver.h"
#include "sample_platform.h"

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

/* The status line of a read of the status file, the room it may fill and
   its length. */
typedef struct StatusText {
	char *text;
	int room;
	int length;
} StatusText;

static UInt32 readRegister(UInt32 offset)
{
	return *(volatile UInt32 *)(sample.window + offset);
}

UInt8 *boardKernelAddress(UInt32 busAddress)
{
	return sample.window + (busAddress - sample.bus);
}

const char *boardName(void) { return brdGetBoardName(sample.boardId); }

const char *processorName(void) { return procGetProcessorName((Int32)sample.processorId); }

static void statusToText(Pointer argument)
{
	StatusText *status = (StatusText *)argument;
	StringBuilder *text = stringCreate(64);
	char *line;
	UInt32 length;

	statusDescribe(text);
	line = stringToBuf(text);
	length = strlen(line);
	if (length > (UInt32)status->room - 1)
		length = (UInt32)status->room - 1;
	memcpy(status->text, line, length);
	status->text[length] = '\n';
	status->length = (int)length + 1;
	zemMempoolFree(line);
	stringDelete(text);
}

/* What a read of /proc/zembla/board0/status gives: the status line, built
   in a guarded call, as a request is. */
static int fillStatus(char *text, int room)
{
	StatusText status = {text, room, 0};
	int result = osalDriverCall(statusToText, &status);

	return result != 0 ? result : status.length;
}

void boardOpen(void)
{
	UInt32 code;

	sample.bus = samplePlatformBus();
	if (sample.bus == 0)
		SAMPLE_RAISE_FATAL("(failed: samplePlatformBus)", "no board on the bus");
	sample.window = (UInt8 *)mirkMapPciAreaToKernel(sample.bus, SAMPLE_BOARD_MAPPED_BYTES);
	if (sample.window == 0)
		SAMPLE_RAISE_FATAL("(failed: mirkMapPciAreaToKernel)", "cannot map the board's window at 0x%08x",
				   sample.bus);
	sample.boardId = readRegister(SAMPLE_REG_BOARD_ID);
	sample.processorId = readRegister(SAMPLE_REG_PROCESSOR_ID);
	__SYSLOG("sample: board %u \"%s\" with processor %u \"%s\", window 0x%08x mapped at 0x%08x\n",
		 sample.boardId, boardName(), sample.processorId, processorName(), sample.bus,
		 (UInt32)sample.window);

	sample.procDir = get_proc_dir_entry(procPath);
	if (sample.procDir == 0)
		SAMPLE_RAISE_FATAL("(failed: get_proc_dir_entry)", "no /proc/%s", procPath);
	if (sampleProcTextFile(sample.procDir, statusFile, fillStatus) == 0)
		SAMPLE_RAISE_FATAL("(failed: sampleProcTextFile)", "no /proc/%s/%s", procPath, statusFile);
	__SYSLOG("sample: /proc/%s ready\n", procPath);

	code = zemExtMempoolCreate(sample.bus + SAMPLE_BOARD_POOL_OFFSET, SAMPLE_BOARD_POOL_BYTES,
				   BOARD_POOL_SUBPOOLS, BOARD_POOL_FIRST_ORDER, BOARD_POOL_GRANULE_ORDER,
				   &sample.boardPool);
	if (code != 0)
		SAMPLE_PASS_FATAL("(failed: zemExtMempoolCreate)", "no pool for the board's memory (code %u)", code);
}

/* get_proc_dir_entry made /proc/zembla too, unless another board's driver
   had made it, and a walk that failed half-way keeps what it made: board0
   goes if it is there (its status file first, if it was made), zembla once
   no board is left in it. */
static void removeProcDirectory(void)
{
	struct proc_dir_entry *boards = sampleProcChild(&proc_root, boardsDirectory);
	struct proc_dir_entry *board;

	if (boards == 0)
		return;
	board = sampleProcChild(boards, boardDirectory);
	if (board != 0) {
		remove_proc_entry(statusFile, board);
		remove_proc_entry(boardDirectory, boards);
	}
	if (sampleProcEmpty(boards))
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
	samplePlatformClose();
}
