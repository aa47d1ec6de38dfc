/* A kernel object that the board's module loader would refuse for every
   reason that the loadable-object check knows, one item each. */
#include <stdlib.h>

struct Counter {
	Counter() : count(1) {}
	int count;
};

/* A static constructor: .init_array, which the loader never runs. */
Counter counter;

/* Thread-local data: .tbss. */
thread_local int perThread;

/* Floating point: the FP unit's state is not saved on entry to the kernel. */
double scale(double x)
{
	return x * 1.5;
}

/* An AltiVec instruction (vxor v0,v0,v0), written out as a word. */
void clearVector(void)
{
	asm volatile(".long 0x100004c4");
}

/* malloc: outside the kernel interface. */
void *grab(unsigned n)
{
	perThread++;
	return malloc(n);
}
