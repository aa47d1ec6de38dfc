/* Two streams of frames from the board, passed from a producer thread to a
   consumer thread in kernel buffers.

   Each stream owns a frame area in board memory (from the board's pool).
   Every 8 ms of virtual time the producer takes an empty FrameSlot from
   the queue freeSlots, has the board's frame of the next stream copied into
   the slot's kernel buffer and passes the slot's index on through the queue
   fullSlots. The consumer takes it, finds the stream that owns the frame's
   board address in the range map owners, checks the frame's header and
   books the frame in the stream's state (the map streams), and gives the
   slot back. After the
   last frame (or when unload sets stopping) the producer sends the end mark
   and both threads end, each giving one unit to threadEnded. The consumer
   resumes the request waiting for the end of the streams, if there is one:
   a guarded call can suspend itself on its handle like an OSAL thread.

   Invariants: every slot index is in exactly one place: freeSlots,
   fullSlots, or the hands of one thread. fullSlots has room for every slot
   and the end mark, so putting the end mark never waits. */
#include <linux/string.h>

#include "sample_driver.h"
#include "sample_platform.h"

#define END_OF_STREAMS 0xFFFFFFFFu
#define TICK_NS 4000000ull

static const UInt32 frameBytes[SAMPLE_STREAMS] = {1000, 3000};

static StreamState *stream(UInt32 id) { return (StreamState *)mapApply(sample.streams, (Pointer)id); }

/* The board writes frame number into the stream's frame area: a header
   word, then bytes that depend on the frame. (Here the driver plays the
   board's part, so that the consumer has something to check.) */
static void boardWritesFrame(StreamState *state, UInt32 number)
{
	UInt8 *frame = boardKernelAddress(state->boardAddress);
	UInt32 i;

	*(volatile UInt32 *)frame = state->id << 16 | number;
	for (i = 4; i < state->frameBytes; i++)
		frame[i] = (UInt8)(number * 31 + i);
}

static void producer(Pointer)
{
	UInt32 number;

	for (number = 0; number < SAMPLE_FRAMES && !sample.stopping; number++) {
		StreamState *state = stream(number % SAMPLE_STREAMS + 1);
		UInt32 index;
		FrameSlot *slot;

		if (osalThreadSleep(sampleFrameTicks() * TICK_NS) != 0 || osalQueueGet(sample.freeSlots, &index) != 0)
			break;
		slot = &sample.slots[index];
		boardWritesFrame(state, number);
		memcpy(slot->buffer.kernelAddress, boardKernelAddress(state->boardAddress), state->frameBytes);
		slot->boardAddress = state->boardAddress;
		slot->bytes = state->frameBytes;
		slot->number = number;
		if (osalQueuePut(sample.fullSlots, index) != 0)
			break;
	}
	osalQueuePut(sample.fullSlots, END_OF_STREAMS);
	osalSemV(sample.threadEnded);
}

static UInt32 byteSum(const UInt8 *bytes, UInt32 count)
{
	UInt32 sum = 0;
	UInt32 i;

	for (i = 0; i < count; i++)
		sum += bytes[i];
	return sum;
}

static void consumer(Pointer)
{
	static MessageRecord badFrame = {MSG_ERROR, "sample: frame %u from board 0x%08x: no stream or a wrong header"};
	UInt32 index;

	while (osalQueueGet(sample.fullSlots, &index) == 0 && index != END_OF_STREAMS) {
		FrameSlot *slot = &sample.slots[index];
		UInt32 id = (UInt32)rangemapApply(sample.owners, slot->boardAddress);
		StreamState *state = stream(id);
		UInt32 header = *(const UInt32 *)slot->buffer.kernelAddress;
		UInt32 sum = byteSum((const UInt8 *)slot->buffer.kernelAddress, slot->bytes);

		if (state == 0 || header != (id << 16 | slot->number)) {
			msgReport(&badFrame, slot->number, slot->boardAddress);
		} else {
			state->frames++;
			state->bytes += slot->bytes;
			state->sum += sum;
			__SYSLOG("sample: stream %u frame %u: %u bytes from board 0x%08x, sum 0x%08x\n", id,
				 slot->number, slot->bytes, slot->boardAddress, sum);
		}
		if (osalQueuePut(sample.freeSlots, index) != 0)
			break;
	}
	sample.streamsEnded = 1;
	if (sample.streamsWaiter != 0)
		osalThreadResume(sample.streamsWaiter);
	osalSemV(sample.threadEnded);
}

static void startThread(const char *name, osalThreadFun function)
{
	OsalThread thread;
	UInt32 code = osalThreadCreateWithName(name, function, 0, -1, 0, &thread);

	if (code != 0)
		SAMPLE_PASS_FATAL("(failed: osalThreadCreateWithName)", "cannot start %s (code %u)", name, code);
	sample.threadsRunning++;
}

static void openStream(UInt32 id)
{
	StreamState *state = (StreamState *)zemMempoolMalloc(zemDefaultMemPool, sizeof *state);
	KeyRange area;
	UInt32 code;

	if (state == 0)
		zemOutOfMemory();
	memset(state, 0, sizeof *state);
	state->id = id;
	state->frameBytes = frameBytes[id - 1];
	state->areaBytes = 1u << zemLOG2(state->frameBytes);
	mapDefine(sample.streams, (Pointer)id, state);
	code = zemExtMempoolMalloc(sample.boardPool, state->frameBytes, &state->boardAddress);
	if (code != 0 || state->boardAddress == 0)
		SAMPLE_PASS_FATAL("(failed: zemExtMempoolMalloc)", "no board memory for stream %u", id);
	area.start = state->boardAddress;
	area.length = state->areaBytes;
	rangemapDefine(sample.owners, &area, (Pointer)id);
}

void streamsStart(void)
{
	UInt32 i;

	sample.streams = mapCreate(stdIntHash, stdIntEqual, SAMPLE_STREAMS);
	sample.owners = rangemapCreate();
	for (i = 1; i <= SAMPLE_STREAMS; i++)
		openStream(i);
	if (osalQueueCreate(SAMPLE_FRAME_BUFFERS, &sample.freeSlots) != 0 ||
	    osalQueueCreate(SAMPLE_FRAME_BUFFERS + 1, &sample.fullSlots) != 0)
		SAMPLE_PASS_FATAL("(failed: osalQueueCreate)", "no queues for the streams");
	for (i = 0; i < SAMPLE_FRAME_BUFFERS; i++) {
		if (kmemAllocBuffer(4096, 0, &sample.slots[i].buffer) != 0)
			SAMPLE_PASS_FATAL("(failed: kmemAllocBuffer)", "no kernel buffer for frame slot %u", i);
		osalQueuePut(sample.freeSlots, i);
	}
	if (osalSemCreate(0, &sample.threadEnded) != 0)
		SAMPLE_PASS_FATAL("(failed: osalSemCreate)", "no semaphore for the stream threads");
	startThread("sample_producer", producer);
	startThread("sample_consumer", consumer);
	__SYSLOG("sample: %u streams started, %u frame buffers of %u bytes\n", SAMPLE_STREAMS,
		 SAMPLE_FRAME_BUFFERS, sample.slots[0].buffer.size);
}

static void logStream(Pointer domain, Pointer range, Pointer)
{
	StreamState *state = (StreamState *)range;

	__SYSLOG("sample: stream %u closed: %u frames, %u bytes, sum 0x%08x\n", (UInt32)domain, state->frames,
		 state->bytes, state->sum);
}

static void closeStream(Pointer, Pointer range, Pointer)
{
	StreamState *state = (StreamState *)range;
	KeyRange area = {state->boardAddress, state->areaBytes};

	if (state->boardAddress != 0) {
		rangemapUndefine(sample.owners, &area);
		zemExtMempoolFree(sample.boardPool, state->boardAddress);
	}
	zemMempoolFree(state);
}

/* Each thread gives threadEnded one unit as the last thing it does; on
   this kernel (one processor, no preemption) it then ends without
   sleeping, before unload goes on. */
void streamsStop(void)
{
	UInt32 i;

	sample.stopping = 1;
	for (; sample.threadsRunning > 0; sample.threadsRunning--)
		if (osalSemP(sample.threadEnded) != 0)
			SAMPLE_PASS_FATAL("(failed: osalSemP)", "the stream threads did not end");
	if (sample.threadEnded != 0)
		osalSemDelete(sample.threadEnded);
	for (i = 0; i < SAMPLE_FRAME_BUFFERS; i++)
		if (sample.slots[i].buffer.kernelAddress != 0)
			kmemFreeBuffer(&sample.slots[i].buffer);
	if (sample.fullSlots != 0)
		osalQueueDelete(sample.fullSlots);
	if (sample.freeSlots != 0)
		osalQueueDelete(sample.freeSlots);
	if (sample.streams != 0) {
		mapTraverse(sample.streams, logStream, 0);
		if (sample.owners != 0)
			rangemapDump(sample.owners);
		mapTraverse(sample.streams, closeStream, 0);
		mapDelete(sample.streams);
	}
	if (sample.owners != 0)
		rangemapDelete(sample.owners);
}

static void describeStream(Pointer domain, Pointer range, Pointer data)
{
	StreamState *state = (StreamState *)range;
	StringBuilder *status = (StringBuilder *)data;

	stringAddNum(status, "; stream %d: ", (Int32)(UInt32)domain);
	stringAddNum(status, "%d frames", (Int32)state->frames);
	stringAddNum(status, " of %d bytes", (Int32)state->frameBytes);
}

UInt32 streamsWait(void)
{
	UInt32 code;

	if (sample.streamsEnded)
		return 0;
	if (sample.streamsWaiter != 0)
		return 1;
	code = osalThreadSelf(&sample.streamsWaiter);
	if (code == 0)
		code = osalThreadSuspendSelf();
	sample.streamsWaiter = 0;
	if (code != 0)
		SAMPLE_PASS_FATAL("(failed: osalThreadSuspendSelf)", "the wait for the streams ended with code %u", code);
	return 0;
}

void streamsDescribe(StringBuilder *status)
{
	mapTraverse(sample.streams, describeStream, status);
}
