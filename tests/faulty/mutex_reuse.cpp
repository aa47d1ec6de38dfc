// Not a fault: a mutex taken inside another, deleted, and a new one made
// at its address and taken around the other. The lock-order check must
// take the new mutex for another one and report nothing.
#include <osal.h>

static OsalMutex outer;

static UInt32 nestInside(OsalMutex first, OsalMutex second)
{
	if (osalMutexEnter(first) != 0 || osalMutexEnter(second) != 0)
		return 1;
	osalMutexExit(second);
	osalMutexExit(first);
	return 0;
}

extern "C" int init_module(void)
{
	OsalMutex inner;
	OsalMutex replacement;

	if (osalMutexCreate(&outer) != 0 || osalMutexCreate(&inner) != 0)
		return -12;
	nestInside(outer, inner);
	osalMutexDelete(inner);
	if (osalMutexCreate(&replacement) != 0)
		return -12;
	if (replacement != inner)
		return -22;
	nestInside(replacement, outer);
	osalMutexDelete(replacement);
	return 0;
}

extern "C" void cleanup_module(void)
{
	osalMutexDelete(outer);
}
