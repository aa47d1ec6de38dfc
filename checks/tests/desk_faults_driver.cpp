// Requests that a user program makes and that go wrong in two ways the
// fixture must catch: an osalSemP with local interrupts masked (it finds
// its unit and does not sleep), and a wait for a semaphore that only a
// later request gives.
#include <asm/system.h>
#include <linux/module.h>

#include <osal.h>

static OsalSemaphore units;
static OsalSemaphore never;

extern "C" int maskedTake(void)
{
	unsigned long flags;

	local_irq_save(flags);
	osalSemP(units);
	local_irq_restore(flags);
	return osalSemV(units);
}

extern "C" int waitForNever(void)
{
	return osalSemP(never);
}

extern "C" int giveNever(void)
{
	return osalSemV(never);
}

EXPORT_SYMBOL(maskedTake);
EXPORT_SYMBOL(waitForNever);
EXPORT_SYMBOL(giveNever);

extern "C" int init_module(void)
{
	if (osalSemCreate(1, &units) != 0)
		return -12;
	return osalSemCreate(0, &never) != 0 ? -12 : 0;
}

extern "C" void cleanup_module(void)
{
	osalSemDelete(units);
	osalSemDelete(never);
}
