/* The module's checks that only a kernel can judge, as a driver: load runs
   the table below, one guarded call per check, and logs one line per check
   ("osal selftest: <name>: ok" or "... FAILED <what>"), then the count and
   "osal selftest: done". The lines are the same on every processor and
   kernel. Threads, sleeps and signals are the kernel's; every wait of the
   checks is bounded, so a fault shows as a failed line, not a hung load.
   The load runs in the loading process, whose address space takes the
   kernel buffer's mapping. */
#include <linux/module.h>
#include <linux/proc_fs.h>
#include <linux/string.h>

#include <osal.h>

#include "selftest_kernel.h"

MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("osal's checks on a real kernel");

#define TICK_NS 4000000ull          /* one tick at 250 Hz */
#define WAIT_TICKS 500u             /* two seconds: the longest bounded wait */

/* What the running check found wrong: 0 while all is well. */
static const char *failure;

static void fail(const char *what)
{
	if (!failure)
		failure = what;
}

/* Sleeps tick by tick until *counter reaches target or the wait runs out;
   whether it was reached. */
static int waitFor(volatile UInt32 *counter, UInt32 target)
{
	for (UInt32 i = 0; i < WAIT_TICKS && *counter < target; i++)
		osalThreadSleep(TICK_NS);
	return *counter >= target;
}

static int startThread(const char *name, osalThreadFun function, Pointer argument)
{
	OsalThread thread;

	if (osalThreadCreateWithName(name, function, argument, -1, 0, &thread) != 0) {
		fail("no thread");
		return 0;
	}
	return 1;
}

/* ---- threads ---- */

static char seenName[16];
static volatile UInt32 finished;

static void recordName(Pointer)
{
	selftestCurrentTaskName(seenName);
	finished++;
}

static void threadNamed(Pointer)
{
	finished = 0;
	if (!startThread("osal-st-named", recordName, 0))
		return;
	if (!waitFor(&finished, 1))
		fail("the thread never ran");
	else if (strcmp(seenName, "osal-st-named") != 0)
		fail("the task is not named as the thread");
}

/* The thread sleeps a minute inside a guarded call of its own; SIGTERM
   ends the sleep with code 3, the body's exit then ends the call, and the
   guard turns the interruption into -512 (restart the call). */
static volatile unsigned long sleeperTask;
static volatile UInt32 sleepCode;
static volatile int sleeperGuard;

static void sleepAMinute(Pointer)
{
	sleepCode = osalThreadSleep(60ull * 1000000000ull);
	if (sleepCode != 0)
		osalThreadExit();
}

static void sleepUntilSignalled(Pointer)
{
	sleeperTask = selftestCurrentTask();
	sleeperGuard = osalDriverCall(sleepAMinute, 0);
	finished++;
}

static void threadSignalled(Pointer)
{
	UInt32 restarted = osalGuardResults.restarted;

	finished = 0;
	sleeperTask = 0;
	if (!startThread("osal-st-sleeper", sleepUntilSignalled, 0))
		return;
	osalThreadSleep(2 * TICK_NS);
	if (sleeperTask == 0) {
		fail("the thread never ran");
		return;
	}
	selftestSignal(sleeperTask);
	if (!waitFor(&finished, 1))
		fail("the signal did not end the sleep");
	else if (sleepCode != OSAL_INTERRUPTED)
		fail("the sleep did not give 3");
	else if (sleeperGuard != -512 || osalGuardResults.restarted != restarted + 1)
		fail("the guard did not give -512");
}

/* More threads than the 32 static contexts, all alive at once. */
#define CROWD 40u

static OsalSemaphore crowdGate;

static void waitAtGate(Pointer)
{
	if (osalSemP(crowdGate) == 0)
		finished++;
}

static void contextsRefilled(Pointer)
{
	UInt32 started = 0;

	finished = 0;
	if (osalSemCreate(0, &crowdGate) != 0) {
		fail("no semaphore");
		return;
	}
	while (started < CROWD && startThread("osal-st-crowd", waitAtGate, 0))
		started++;
	osalThreadSleep(2 * TICK_NS);
	if (finished != 0)
		fail("a thread passed a closed gate");
	for (UInt32 i = 0; i < started; i++)
		osalSemV(crowdGate);
	if (!waitFor(&finished, CROWD))
		fail("not every thread of the crowd ran");
	osalThreadSleep(2 * TICK_NS);
	osalSemDelete(crowdGate);
}

/* ---- semaphores, mutexes, queues, conditions ---- */

#define ROUNDS 100u

static OsalSemaphore ping, pong;

static void answerPings(Pointer)
{
	for (UInt32 i = 0; i < ROUNDS; i++) {
		if (osalSemP(ping) != 0)
			return;
		osalSemV(pong);
	}
	finished++;
}

static void semaphoresHandOver(Pointer)
{
	UInt32 rounds = 0;

	finished = 0;
	if (osalSemCreate(0, &ping) != 0 || osalSemCreate(0, &pong) != 0) {
		fail("no semaphore");
		return;
	}
	if (startThread("osal-st-pong", answerPings, 0)) {
		for (; rounds < ROUNDS; rounds++) {
			osalSemV(ping);
			if (osalSemP(pong) != 0)
				break;
		}
		if (rounds != ROUNDS || !waitFor(&finished, 1))
			fail("a hand-over was lost");
		if (osalSemTryP(pong) == 0)
			fail("a unit too many");
	}
	osalThreadSleep(2 * TICK_NS);
	osalSemDelete(ping);
	osalSemDelete(pong);
}

/* Each thread reads the counter, sleeps a tick inside the mutex and
   writes it back: without exclusion increments are lost. */
#define WORKERS 3u
#define INCREMENTS 20u

static OsalMutex counterMutex;
static volatile UInt32 counter;

static void incrementSlowly(Pointer)
{
	for (UInt32 i = 0; i < INCREMENTS; i++) {
		if (osalMutexEnter(counterMutex) != 0)
			return;
		UInt32 seen = counter;
		osalThreadSleep(TICK_NS);
		if (osalMutexEnter(counterMutex) == 0) {   /* the owner enters again */
			counter = seen + 1;
			osalMutexExit(counterMutex);
		}
		osalMutexExit(counterMutex);
	}
	finished++;
}

static void mutexesExclude(Pointer)
{
	finished = 0;
	counter = 0;
	if (osalMutexCreate(&counterMutex) != 0) {
		fail("no mutex");
		return;
	}
	UInt32 started = 0;
	while (started < WORKERS && startThread("osal-st-worker", incrementSlowly, 0))
		started++;
	if (!waitFor(&finished, started))
		fail("a worker never finished");
	else if (counter != WORKERS * INCREMENTS)
		fail("an increment was lost");
	osalThreadSleep(2 * TICK_NS);
	osalMutexDelete(counterMutex);
}

#define QUEUE_ITEMS 100u

static OsalQueue items;

static void produceItems(Pointer)
{
	for (UInt32 i = 1; i <= QUEUE_ITEMS; i++)
		if (osalQueuePut(items, i) != 0)
			return;
	finished++;
}

static void queuesCarryItems(Pointer)
{
	finished = 0;
	if (osalQueueCreate(4, &items) != 0) {
		fail("no queue");
		return;
	}
	if (startThread("osal-st-producer", produceItems, 0)) {
		for (UInt32 expected = 1; expected <= QUEUE_ITEMS; expected++) {
			UInt32 item = 0;
			if (osalQueueGet(items, &item) != 0 || item != expected) {
				fail("an item was lost or out of order");
				break;
			}
		}
		if (!waitFor(&finished, 1))
			fail("the producer never finished");
	}
	osalThreadSleep(2 * TICK_NS);
	osalQueueDelete(items);
}

static OsalCondition condition;
static volatile UInt32 signalled;

static void waitForCondition(Pointer)
{
	if (osalCondEnter(condition) != 0)
		return;
	while (!signalled)
		if (osalCondWait(condition) != 0)
			break;
	osalCondExit(condition);
	finished++;
}

static void conditionsWake(Pointer)
{
	finished = 0;
	signalled = 0;
	if (osalCondCreate(&condition) != 0) {
		fail("no condition");
		return;
	}
	UInt32 started = 0;
	while (started < 3 && startThread("osal-st-waiter", waitForCondition, 0))
		started++;
	osalThreadSleep(2 * TICK_NS);
	if (finished != 0)
		fail("a waiter did not wait");
	osalCondEnter(condition);
	signalled = 1;
	osalCondBroadcast(condition);
	osalCondExit(condition);
	if (!waitFor(&finished, started))
		fail("the broadcast did not wake every waiter");
	osalThreadSleep(2 * TICK_NS);
	osalCondDelete(condition);
}

/* ---- memory ---- */

/* The pool grows by page areas of the kernel; the check counts them. */
#define AREAS_MAX 32u

static Pointer areas[AREAS_MAX];
static UInt32 areaSizes[AREAS_MAX];
static UInt32 areasTaken, areasGiven;

static Pointer takeArea(UInt32 *size, Pointer)
{
	if (areasTaken == AREAS_MAX)
		return 0;
	Pointer area = allocPhysicalArea(size, 0);
	if (area) {
		areas[areasTaken] = area;
		areaSizes[areasTaken++] = *size;
	}
	return area;
}

static void giveArea(Pointer area, Pointer)
{
	for (UInt32 i = 0; i < areasTaken; i++)
		if (areas[i] == area) {
			freePhysicalArea(area, areaSizes[i]);
			areasGiven++;
		}
}

#define BLOCKS 64u

static char poolName[] = "selftest";

static void poolGrows(Pointer)
{
	zemMempool pool;
	Pointer blocks[BLOCKS];

	areasTaken = areasGiven = 0;
	if (zemMempoolCreate(poolName, 8192, takeArea, giveArea, 0, &pool) != 0) {
		fail("no pool");
		return;
	}
	for (UInt32 i = 0; i < BLOCKS; i++) {
		blocks[i] = zemMempoolMalloc(pool, 1000);
		if (!blocks[i]) {
			fail("a block was refused");
			break;
		}
		memset(blocks[i], (int)i, 1000);
	}
	for (UInt32 i = 0; i < BLOCKS && blocks[i]; i++)
		if (((unsigned char *)blocks[i])[999] != (unsigned char)i)
			fail("a block was overwritten");
	if (zemMempoolCheck(pool) != 0)
		fail("the pool is damaged");
	if (areasTaken < 2)
		fail("the pool did not grow");
	for (UInt32 i = 0; i < BLOCKS && blocks[i]; i++)
		zemMempoolFree(blocks[i]);
	zemMempoolDelete(pool);
	if (areasGiven != areasTaken)
		fail("an area was not given back");
}

/* An external pool over the bus addresses of a kernel buffer. */
#define EXTERNAL_BYTES 0x40000u

static void externalPoolOverPages(Pointer)
{
	KmemBuffer buffer;
	zemExtMempool pool;
	UInt32 first = 0, second = 0;

	if (kmemAllocBuffer(EXTERNAL_BYTES, 0, &buffer) != 0) {
		fail("no kernel buffer");
		return;
	}
	UInt32 bus = (UInt32)buffer.busAddress;
	if (zemExtMempoolCreate(bus, EXTERNAL_BYTES, 3, 8, 12, &pool) != 0) {
		fail("no external pool");
	} else {
		if (zemExtMempoolMalloc(pool, 0x1000, &first) != 0 || zemExtMempoolMalloc(pool, 0x8000, &second) != 0)
			fail("an allocation was refused");
		else if (first == second || first < bus || second < bus ||
			 first + 0x1000 > bus + EXTERNAL_BYTES || second + 0x8000 > bus + EXTERNAL_BYTES)
			fail("an allocation lies outside the buffer");
		else if (mirkBusAddrToKernelAddr(first) != (char *)buffer.kernelAddress + (first - bus))
			fail("the bus address does not lead back to the page");
		if (first)
			zemExtMempoolFree(pool, first);
		if (second)
			zemExtMempoolFree(pool, second);
		zemExtMempoolDelete(pool);
	}
	kmemFreeBuffer(&buffer);
}

/* The buffer is mapped into the loading process: what the process sees at
   its user address is what the kernel sees, and after the unmap an access
   from the process faults. */
static void bufferMapped(Pointer)
{
	KmemBuffer buffer;
	UInt32 value = 0;

	if (kmemAllocBuffer(8192, 1, &buffer) != 0) {
		fail("no mapped buffer");
		return;
	}
	volatile UInt32 *words = (volatile UInt32 *)buffer.kernelAddress;
	words[0] = 0x12345678u;
	if (buffer.userAddress == 0 || buffer.userAddress % 8192 != 0)
		fail("the window is not aligned to its size");
	else if (selftestUserRead(buffer.userAddress, &value) != 0 || value != 0x12345678u)
		fail("the process does not see the kernel's word");
	else if (selftestUserWrite(buffer.userAddress + 4096 + 8, 0xCAFEF00Du) != 0 || words[1024 + 2] != 0xCAFEF00Du)
		fail("the kernel does not see the process's word");
	UInt32 user = buffer.userAddress;
	kmemUnmapBuffer(&buffer);
	if (buffer.userAddress != 0)
		fail("the record still names a window");
	else if (user != 0 && selftestUserRead(user, &value) == 0)
		fail("the process still reaches the pages");
	kmemFreeBuffer(&buffer);
}

/* ---- PCI windows ---- */

/* The board's window mapped into kernel space and, one page of it, into
   the loading process: both show the board's identifier (4), and after
   the unmap the process's access faults. */
#define BOARD_WINDOW_BYTES 0x100000u
#define BOARD_ID 4u

static void pciWindows(Pointer)
{
	UInt32 bus = selftestBoardOpen();
	UInt32 value = 0;

	if (bus == 0) {
		fail("no board on the bus");
		return;
	}
	volatile UInt32 *window = (volatile UInt32 *)mirkMapPciAreaToKernel(bus, BOARD_WINDOW_BYTES);
	if (!window) {
		fail("no kernel window");
	} else {
		UInt32 user = mirkMapPciAreaToUser(bus + 4, 8);
		if (window[0] != BOARD_ID)
			fail("the kernel window does not show the board's identifier");
		else if (user == 0 || user % 4096 != 4)
			fail("no user window at the address's offset in its page");
		else if (selftestUserRead(user - 4, &value) != 0 || value != BOARD_ID)
			fail("the process does not see the board's identifier");
		if (user != 0) {
			mirkUnmapPciAreaFromUser(user, 8);
			if (selftestUserRead(user - 4, &value) == 0)
				fail("the process still reaches the board");
		}
		mirkUnmapPciAreaFromKernel((Pointer)window);
	}
	selftestBoardClose();
}

/* ---- /proc ---- */

static char busPath[] = "bus", busPathSlashes[] = "//bus/", newPath[] = "osal_selftest/a/b",
	    newPathAgain[] = "/osal_selftest//a/b", madeA[] = "osal_selftest/a", madeTop[] = "osal_selftest";

/* Removes what the check made, deepest first; the directories exist, so
   the look-ups make nothing. */
static void removeMade(void)
{
	struct proc_dir_entry *a = get_proc_dir_entry(madeA);
	struct proc_dir_entry *top = get_proc_dir_entry(madeTop);

	remove_proc_entry("b", a);
	remove_proc_entry("a", top);
	remove_proc_entry(madeTop, &proc_root);
}

static void procPaths(Pointer)
{
	struct proc_dir_entry *bus = get_proc_dir_entry(busPath);

	if (!bus)
		fail("/proc/bus not found");
	else if (get_proc_dir_entry(busPathSlashes) != bus)
		fail("/proc/bus found twice as two entries");
	struct proc_dir_entry *made = get_proc_dir_entry(newPath);
	if (!made) {
		fail("/proc/osal_selftest/a/b not made");
		return;
	}
	if (get_proc_dir_entry(newPathAgain) != made)
		fail("/proc/osal_selftest/a/b made twice");
	removeMade();
}

/* ---- a fatal message ---- */

static MessageRecord selftestFatal = {MSG_FATAL, "osal selftest: fatal on purpose (%u)"};

/* The record gives the guard's backtrace a line naming this file. */
static void reportFatal(Pointer)
{
	OSAL_RAISE("osal selftest", 1u, "(failed: on purpose)");
	msgReport(&selftestFatal, 33u);
}

static void fatalInGuard(Pointer)
{
	UInt32 raised = osalGuardResults.raised;

	if (osalDriverCall(reportFatal, 0) != -33)
		fail("the guarded call did not give -33");
	else if (osalGuardResults.raised != raised + 1)
		fail("the raise was not counted");
}

/* ---- the table ---- */

typedef struct Check {
	const char *name;
	void (*run)(Pointer argument);
} Check;

static const Check checks[] = {
	{"threads are named", threadNamed},
	{"a signal ends a thread's sleep with 3 and its guard with -512", threadSignalled},
	{"the context pool refills past 32 threads", contextsRefilled},
	{"semaphores hand over between threads", semaphoresHandOver},
	{"mutexes exclude across sleeps", mutexesExclude},
	{"queues carry items between threads in order", queuesCarryItems},
	{"conditions wake every waiter", conditionsWake},
	{"the memory pool grows by page areas and gives them back", poolGrows},
	{"an external pool lies over a kernel buffer", externalPoolOverPages},
	{"a kernel buffer is mapped into the process and unmapped", bufferMapped},
	{"PCI windows show the board to the kernel and the process", pciWindows},
	{"/proc paths are found and made", procPaths},
	{"a fatal message in a guarded call gives -33", fatalInGuard},
};

extern "C" int init_module(void)
{
	UInt32 passed = 0, failedChecks = 0;

	for (const Check &check : checks) {
		failure = 0;
		int result = osalDriverCall(check.run, 0);
		if (result != 0)
			fail("the check raised");
		if (failure) {
			__SYSLOG("osal selftest: %s: FAILED %s (guard %d)\n", check.name, failure, result);
			failedChecks++;
		} else {
			__SYSLOG("osal selftest: %s: ok\n", check.name);
			passed++;
		}
	}
	__SYSLOG("osal selftest: %u passed, %u failed\n", passed, failedChecks);
	__SYSLOG("osal selftest: done\n");
	return 0;
}

extern "C" void cleanup_module(void)
{
}
