// Makes one of each OSAL object and container at its load and gives none
// of them back; its worker thread never ends. Each is named once, with
// the call that gives it back, and none of the blocks inside it is listed.
#include <osal.h>

static void worker(Pointer)
{
	osalThreadSuspendSelf();
}

extern "C" int init_module(void)
{
	OsalQueue queue;
	OsalSemaphore semaphore;
	OsalMutex mutex;
	OsalCondition condition;
	OsalThread thread;
	zemMempool frames;
	List list;

	osalQueueCreate(4, &queue);
	osalSemCreate(0, &semaphore);
	osalMutexCreate(&mutex);
	osalCondCreate(&condition);
	setCreate(stdIntHash, stdIntEqual, 8);
	mapCreate(stdIntHash, stdIntEqual, 8);
	bagCreate(stdIntHash, stdIntEqual, 8);
	stringCreate(64);
	bitSetCreate();
	rangemapCreate();
	zemMempoolCreateSubpool((char *)"frames", 1024, zemDefaultMemPool, &frames);
	list = listCons((Pointer)1, 0);
	listAddTo((Pointer)2, &list);
	return osalThreadCreateWithName("worker", worker, 0, -1, 0, &thread) != 0 ? -12 : 0;
}

extern "C" void cleanup_module(void) {}
