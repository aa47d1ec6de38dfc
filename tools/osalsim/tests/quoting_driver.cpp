// A small driver for osalsim's tests: a thread whose name and a fatal
// message whose text hold the characters that JSON and XML reserve, for
// the picture files to escape.
#include <osal.h>

static MessageRecord odd = {MSG_FATAL, "quoting: \"<odd> & 'text'\" \\ end"};

static void fail(Pointer)
{
	msgReport(&odd);
}

static void runner(Pointer)
{
	osalDriverCall(fail, 0);
}

extern "C" int init_module(void)
{
	OsalThread thread;

	return osalThreadCreateWithName("q\"<&>'", runner, 0, -1, 0, &thread) != 0 ? -12 : 0;
}

extern "C" void cleanup_module(void)
{
}
