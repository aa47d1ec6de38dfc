/* The requests of the user program (see sample_device.h). Each runs in the
   calling task, inside the driver's guard, like an ioctl: the user buffer
   is mapped into, and unmapped from, the process that makes the request.

   A request that cannot be served returns a negative errno in the request
   record; one that meets a fatal condition ends with a fatal message, and
   the guard turns it into -33 with the backtrace in the log. */
#include <linux/module.h>

#include "sample_driver.h"

#define EBUSY 16
#define ENOMEM 12
#define EINVAL 22

typedef struct Request {
	UInt32 code;
	UInt32 *value;
	int result;
} Request;

static MessageRecord requestFailed = {MSG_ERROR, "sample: %s"};
static MessageRecord bufferStillMapped = {
	MSG_ERROR, "sample: the user buffer is still mapped at 0x%08x: its pages stay allocated"};

static void mapBuffer(Request *request)
{
	KmemBuffer *buffer = &sample.userBuffer;

	if (sample.userBufferAllocated) {
		request->result = -EBUSY;
		return;
	}
	if (kmemAllocBuffer(SAMPLE_USER_BUFFER_BYTES, 1, buffer) != 0) {
		msgReport(&requestFailed, "no kernel buffer for the user program");
		errPrintBacktrace(0);
		request->result = -ENOMEM;
		return;
	}
	sample.userBufferAllocated = 1;
	*request->value = buffer->userAddress;
	__SYSLOG("sample: user buffer of %u bytes: kernel 0x%08x, bus 0x%08x, user 0x%08x\n", buffer->size,
		 (UInt32)buffer->kernelAddress, (UInt32)buffer->busAddress, buffer->userAddress);
}

/* The driver reads what the user program wrote through the buffer's
   kernel address: the same pages. */
static void checkBuffer(Request *request)
{
	const UInt32 *words = (const UInt32 *)sample.userBuffer.kernelAddress;

	if (!sample.userBufferAllocated) {
		request->result = -EBUSY;
		return;
	}
	*request->value = workersSum(words, sample.userBuffer.size / 4);
	sample.userChecks++;
	__SYSLOG("sample: user buffer read through the kernel address: first word 0x%08x, sum 0x%08x\n", words[0],
		 *request->value);
}

static void releaseBuffer(Request *request)
{
	if (!sample.userBufferAllocated) {
		request->result = -EBUSY;
		return;
	}
	kmemFreeBuffer(&sample.userBuffer);
	sample.userBufferAllocated = 0;
	__SYSLOG("sample: user buffer released\n");
}

void statusDescribe(StringBuilder *text)
{
	stringAddBuf(text, "board ");
	stringAddBuf(text, boardName());
	stringAddBuf(text, ", processor ");
	stringAddBuf(text, processorName());
	streamsDescribe(text);
	stringAddNum(text, "; user buffer checks %d", (Int32)sample.userChecks);
}

/* One status line, built piece by piece; then the pools. */
static void status(void)
{
	StringBuilder *text = stringCreate(64);
	char *line;

	stringAddBuf(text, "sample: status: ");
	statusDescribe(text);
	line = stringToBuf(text);
	__SYSLOG("%s\n", line);
	zemMempoolFree(line);
	stringDelete(text);
	zemMempoolPrint(zemDefaultMemPool, 0);
	zemExtMempoolPrint(sample.boardPool);
}

/* Board memory goes back to the board's pool; an address outside the pool
   is a fault of the caller that ends the request. */
static void releaseBoard(Request *request)
{
	UInt32 code = zemExtMempoolFree(sample.boardPool, *request->value);

	if (code != 0)
		SAMPLE_PASS_FATAL("(failed: zemExtMempoolFree)", "board address 0x%08x is not memory of the board's pool",
				  *request->value);
	__SYSLOG("sample: board address 0x%08x released\n", *request->value);
}

static void waitStreams(Request *request)
{
	if (streamsWait() != 0)
		request->result = -EBUSY;
	else
		__SYSLOG("sample: the streams have ended\n");
}

static void serve(Pointer argument)
{
	Request *request = (Request *)argument;

	switch (request->code) {
	case SAMPLE_MAP_BUFFER:
		mapBuffer(request);
		break;
	case SAMPLE_CHECK_BUFFER:
		checkBuffer(request);
		break;
	case SAMPLE_RELEASE_BUFFER:
		releaseBuffer(request);
		break;
	case SAMPLE_STATUS:
		status();
		break;
	case SAMPLE_RELEASE_BOARD:
		releaseBoard(request);
		break;
	case SAMPLE_WAIT_STREAMS:
		waitStreams(request);
		break;
	default:
		request->result = -EINVAL;
	}
}

extern "C" int sampleRequest(UInt32 code, UInt32 *value)
{
	Request request = {code, value, 0};
	int result = osalDriverCall(serve, &request);

	return result != 0 ? result : request.result;
}

EXPORT_SYMBOL(sampleRequest);

/* A buffer that a process still maps cannot be freed from another
   process (unload runs in rmmod's): its pages must stay. */
void userBufferClose(void)
{
	if (sample.userBufferAllocated)
		msgReport(&bufferStillMapped, sample.userBuffer.userAddress);
}
