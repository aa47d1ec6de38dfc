// Masks local interrupts around calls that may sleep: a kmalloc that may
// wait, at the load, and an osalSemP that finds its unit and so does not
// sleep, in a thread. Each is reported where it is made, and the run goes on.
#include <asm/system.h>
#include <linux/slab.h>

#include <osal.h>

static OsalSemaphore units;
static OsalSemaphore done;

static void worker(Pointer)
{
	unsigned long flags;

	local_irq_save(flags);
	osalSemP(units);
	local_irq_restore(flags);
	osalSemV(done);
}

extern "C" int init_module(void)
{
	unsigned long flags;
	void *record;
	OsalThread thread;

	if (osalSemCreate(1, &units) != 0 || osalSemCreate(0, &done) != 0)
		return -12;
	local_irq_save(flags);
	record = kmalloc(64, GFP_KERNEL);
	local_irq_restore(flags);
	kfree(record);
	return osalThreadCreateWithName("worker", worker, 0, -1, 0, &thread) != 0 ? -12 : 0;
}

extern "C" void cleanup_module(void)
{
	osalSemP(done);
	osalSemDelete(units);
	osalSemDelete(done);
}
