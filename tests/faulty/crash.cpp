// Writes through the null pointer that a failed lookup gave.
#include <osal.h>

// Counts frames and bytes per stream; loading the module counts one frame of 1000 bytes for index
// 1.
struct Stream {
	UInt32 frames;
	UInt32 bytes;
};

static Stream *streams[2];

// Answers null for an index above 1 as well as for an empty slot.
static __attribute__((noinline)) Stream *findStream(UInt32 index)
{
	return index < 2 ? streams[index] : 0;
}

static __attribute__((noinline)) void countFrame(UInt32 index, UInt32 bytes)
{
	Stream *stream = findStream(index);

	stream->frames++;
	stream->bytes += bytes;
}

extern "C" int init_module(void)
{
	__SYSLOG("crash: counting the first frame\n");
	countFrame(1, 1000);
	return 0;
}

extern "C" void cleanup_module(void) {}
