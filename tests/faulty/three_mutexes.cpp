// Takes three mutexes in a ring of orders, one pair after the other:
// tables inside streams, buffers inside tables, streams inside buffers.
// No pair is taken in both orders, yet three tasks doing one step each
// could deadlock.
#include <osal.h>

static OsalMutex streams;
static OsalMutex tables;
static OsalMutex buffers;

static void nest(OsalMutex outer, OsalMutex inner)
{
	osalMutexEnter(outer);
	osalMutexEnter(inner);
	osalMutexExit(inner);
	osalMutexExit(outer);
}

extern "C" int init_module(void)
{
	if (osalMutexCreate(&streams) != 0)
		return -12;
	if (osalMutexCreate(&tables) != 0)
		return -12;
	if (osalMutexCreate(&buffers) != 0)
		return -12;
	nest(streams, tables);
	nest(tables, buffers);
	nest(buffers, streams);
	return 0;
}

extern "C" void cleanup_module(void)
{
	osalMutexDelete(streams);
	osalMutexDelete(tables);
	osalMutexDelete(buffers);
}
