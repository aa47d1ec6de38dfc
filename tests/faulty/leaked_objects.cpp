// Makes one of each OSAL object and container at its load, fills the
// containers, and gives none of them back; its worker thread never ends.
// Each is named once, with the call that gives it back, and none of the
// blocks inside it is listed.
#include <osal.h>

static void worker(Pointer)
{
	osalThreadSuspendSelf();
}

// Entries, cells and blocks that the containers take after their creation.
static void fill(Set set, Map map, Bag bag, StringBuilder *text, BitSet *bits, RangeMap *ranges)
{
	KeyRange range = {100, 50};

	for (UInt32 i = 1; i <= 3; i++) {
		setAddTo((Pointer)i, set);
		mapDefine(map, (Pointer)i, (Pointer)(i * 10));
		bagAddTo((Pointer)i, bag);
		bitSetAddTo(i * 40, bits);
	}
	for (int i = 0; i < 5; i++)
		stringAddBuf(text, "eighteen bytes ...");
	rangemapDefine(ranges, &range, (Pointer)7);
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
	Set set;
	Map map;
	Bag bag;
	StringBuilder *text;
	BitSet *bits;
	RangeMap *ranges;

	osalQueueCreate(4, &queue);
	osalSemCreate(0, &semaphore);
	osalMutexCreate(&mutex);
	osalCondCreate(&condition);
	set = setCreate(stdIntHash, stdIntEqual, 8);
	map = mapCreate(stdIntHash, stdIntEqual, 8);
	bag = bagCreate(stdIntHash, stdIntEqual, 8);
	text = stringCreate(64);
	bits = bitSetCreate();
	ranges = rangemapCreate();
	fill(set, map, bag, text, bits, ranges);
	zemMempoolCreateSubpool((char *)"frames", 1024, zemDefaultMemPool, &frames);
	list = listCons((Pointer)1, 0);
	listAddTo((Pointer)2, &list);
	return osalThreadCreateWithName("worker", worker, 0, -1, 0, &thread) != 0 ? -12 : 0;
}

extern "C" void cleanup_module(void) {}
