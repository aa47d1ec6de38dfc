/* The sample driver's own state and the pieces that its files share.

   The driver is the reference for driver writers: it shows how a kernel
   module of the board is built on the runtime (include/osal.h) alone,
   without calling the kernel for anything the runtime offers. Its files,
   one topic each:
     sample_driver.cpp  load and unload (init_module, cleanup_module), the
                        driver's fatal messages
     board.cpp          identification, /proc, the board's window and pool
     streams.cpp        a producer and a consumer thread and their queues
     workers.cpp        a group of worker threads and a condition variable
     requests.cpp       the requests of the user program, and the status
   and its platform part (sample_platform.h): board_desk.cpp on the desk,
   kernel/board_kernel.c on a real kernel. */
#ifndef SAMPLE_DRIVER_H
#define SAMPLE_DRIVER_H

#include <osal.h>

#include "sample_device.h"

/* The library name and code of the driver's own error records. */
#define SAMPLE_LIBRARY "Sample driver"
#define SAMPLE_FAILED 1u

/* End the current guarded call with a fatal message "sample: <text>". RAISE
   is for a failure the driver found itself (the error stack is cleared
   first), PASS for one a callee reported (the driver's record goes on top
   of the callee's). Either record names this file and line. Neither
   returns. */
#define SAMPLE_RAISE_FATAL(tail, ...) \
	(OSAL_RAISE(SAMPLE_LIBRARY, SAMPLE_FAILED, tail), sampleFatal(__VA_ARGS__))
#define SAMPLE_PASS_FATAL(tail, ...) \
	(OSAL_PASS(SAMPLE_LIBRARY, SAMPLE_FAILED, tail), sampleFatal(__VA_ARGS__))

#define SAMPLE_STREAMS 2u
#define SAMPLE_FRAME_BUFFERS 4u
#define SAMPLE_FRAMES 8u
#define SAMPLE_WORKERS 4u

/* One stream of frames from the board. */
typedef struct StreamState {
	UInt32 id;
	UInt32 boardAddress;  /* bus address of the stream's frame area on the board */
	UInt32 areaBytes;     /* the frame area: a buffer of the board's pool, a power of two */
	UInt32 frameBytes;
	UInt32 frames;        /* frames the consumer has checked */
	UInt32 bytes;
	UInt32 sum;           /* of every byte the consumer has checked */
} StreamState;

/* A kernel buffer that carries one frame from the producer to the consumer. */
typedef struct FrameSlot {
	KmemBuffer buffer;
	UInt32 boardAddress;  /* where the frame came from */
	UInt32 bytes;
	UInt32 number;
} FrameSlot;

typedef struct SampleDriver {
	/* board.cpp */
	UInt32 bus;                       /* bus address of the board's window */
	UInt8 *window;                    /* kernel address of the board's mapped window */
	UInt32 boardId;
	UInt32 processorId;
	struct proc_dir_entry *procDir;   /* /proc/zembla/board0 */
	zemExtMempool boardPool;          /* board memory behind the registers */

	/* streams.cpp */
	Map streams;                      /* stream id -> StreamState* */
	RangeMap *owners;                 /* board bus address -> id of the stream owning it */
	OsalQueue freeSlots;              /* indices of empty FrameSlots */
	OsalQueue fullSlots;              /* indices of filled FrameSlots, then the end mark */
	FrameSlot slots[SAMPLE_FRAME_BUFFERS];
	OsalSemaphore threadEnded;        /* one unit from each stream thread at its end */
	UInt32 threadsRunning;
	UInt32 stopping;                  /* set by unload: the producer ends early */
	UInt32 streamsEnded;              /* the consumer has checked its last frame */
	OsalThread streamsWaiter;         /* the request waiting for that, or null */

	/* requests.cpp */
	KmemBuffer userBuffer;            /* mapped into the user program that asked for it */
	UInt32 userBufferAllocated;
	UInt32 userChecks;
} SampleDriver;

/* The driver's only static state; a fresh load starts it all zero. */
extern SampleDriver sample;

/* sample_driver.cpp: the fatal message "sample: <text>"; never returns. */
OSAL_NORETURN void sampleFatal(const char *format, ...) __attribute__((format(printf, 1, 2)));

/* board.cpp: boardOpen raises when the board cannot be reached; boardClose
   releases whatever boardOpen got, also after it raised. */
void boardOpen(void);
void boardClose(void);
const char *boardName(void);
const char *processorName(void);
/* The kernel address of a bus address inside the mapped window. */
UInt8 *boardKernelAddress(UInt32 busAddress);

/* streams.cpp: streamsStart raises on failure; streamsStop waits for the
   threads and releases whatever streamsStart got. */
void streamsStart(void);
void streamsStop(void);
void streamsDescribe(StringBuilder *status);
/* Returns once the streams have ended; raises when the wait fails (a
   signal: -512 for the request). Only one caller may wait at a time: 1
   when another one waits, else 0. */
UInt32 streamsWait(void);

/* workers.cpp: the sum of count words, computed by a group of worker
   threads; raises on failure. Needs a calling thread with a handle (a
   guarded call or an OSAL thread). */
UInt32 workersSum(const UInt32 *words, UInt32 count);

/* requests.cpp: releases the user buffer at unload. */
void userBufferClose(void);
/* The driver's status in one line (board, streams, buffer checks), added to text. */
void statusDescribe(StringBuilder *text);

#endif
