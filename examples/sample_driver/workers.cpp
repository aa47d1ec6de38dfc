/* A group of worker threads that sum the parts of a buffer, coordinated
   with one condition variable.

   The condition protects the job's posted, done and sums. The caller
   creates the workers, then posts the job and wakes every waiter with a
   broadcast. A worker enters, and until the job is posted waits (which
   leaves the condition and sleeps until the next broadcast; it then enters
   again to look). Once it sees the job, it leaves, sums its part outside
   the condition, enters to store its sum and count itself done; the last
   one broadcasts, which wakes the caller, waiting the same way for done to
   reach the number of workers. Only OSAL threads and guarded calls can
   wait on a condition: they have a handle to sleep on. */
#include <linux/kernel.h>
#include <linux/string.h>

#include "sample_driver.h"

/* Each part takes a little longer than the one before, so the workers end
   one after the other on virtual time. */
#define PART_TIME_NS 4000000ull

struct WorkerJob;

typedef struct WorkerPart {
	struct WorkerJob *job;
	UInt32 index;
} WorkerPart;

typedef struct WorkerJob {
	OsalCondition condition;
	const UInt32 *words;
	UInt32 count;
	UInt32 workers;        /* started */
	UInt32 posted;         /* 1 once the caller has posted the job */
	UInt32 done;           /* workers that have stored their sum */
	UInt32 sums[SAMPLE_WORKERS];
	WorkerPart parts[SAMPLE_WORKERS];
} WorkerJob;

static MessageRecord workerFailed = {MSG_ERROR, "sample: worker %u: %s failed with code %u"};

static void worker(Pointer argument)
{
	WorkerPart *part = (WorkerPart *)argument;
	WorkerJob *job = part->job;
	UInt32 first, last, sum = 0, code;

	for (;;) {
		code = osalCondEnter(job->condition);
		if (code != 0) {
			msgReport(&workerFailed, part->index, "osalCondEnter", code);
			return;
		}
		if (job->posted)
			break;
		osalCondWait(job->condition);
	}
	first = job->count * part->index / job->workers;
	last = job->count * (part->index + 1) / job->workers;
	osalCondExit(job->condition);

	osalThreadSleep(PART_TIME_NS * (part->index + 1));
	for (; first < last; first++)
		sum += job->words[first];

	code = osalCondEnter(job->condition);
	if (code != 0) {
		msgReport(&workerFailed, part->index, "osalCondEnter", code);
		return;
	}
	job->sums[part->index] = sum;
	job->done++;
	__SYSLOG("sample: worker %u done: sum 0x%08x\n", part->index, sum);
	if (job->done == job->workers)
		osalCondBroadcast(job->condition);
	else
		osalCondExit(job->condition);
}

static void startWorkers(WorkerJob *job)
{
	char name[24];
	OsalThread thread;
	UInt32 i;

	for (i = 0; i < SAMPLE_WORKERS; i++) {
		job->parts[i].job = job;
		job->parts[i].index = i;
		sprintf(name, "sample_worker%u", i);
		if (osalThreadCreateWithName(name, worker, &job->parts[i], -1, 0, &thread) != 0)
			break;
		job->workers++;
	}
}

/* A raise while waiting (a signal, -512 for the request) leaves the job
   allocated: the workers may still use it. */
UInt32 workersSum(const UInt32 *words, UInt32 count)
{
	WorkerJob *job = (WorkerJob *)zemMempoolMalloc(zemDefaultMemPool, sizeof *job);
	UInt32 total = 0, code, i;

	if (job == 0)
		zemOutOfMemory();
	memset(job, 0, sizeof *job);
	job->words = words;
	job->count = count;
	code = osalCondCreate(&job->condition);
	if (code != 0) {
		zemMempoolFree(job);
		SAMPLE_PASS_FATAL("(failed: osalCondCreate)", "no condition for the workers (code %u)", code);
	}
	startWorkers(job);
	if (job->workers == 0) {
		osalCondDelete(job->condition);
		zemMempoolFree(job);
		SAMPLE_PASS_FATAL("(failed: osalThreadCreateWithName)", "no worker thread");
	}

	code = osalCondEnter(job->condition);
	if (code != 0)
		SAMPLE_PASS_FATAL("(failed: osalCondEnter)", "cannot post the job (code %u)", code);
	job->posted = 1;
	osalCondBroadcast(job->condition);
	for (;;) {
		code = osalCondEnter(job->condition);
		if (code != 0)
			SAMPLE_PASS_FATAL("(failed: osalCondEnter)", "cannot wait for the workers (code %u)", code);
		if (job->done == job->workers)
			break;
		code = osalCondWait(job->condition);
		if (code != 0)
			SAMPLE_PASS_FATAL("(failed: osalCondWait)", "cannot wait for the workers (code %u)", code);
	}
	osalCondExit(job->condition);

	for (i = 0; i < job->workers; i++)
		total += job->sums[i];
	__SYSLOG("sample: %u workers summed %u words\n", job->workers, count);
	osalCondDelete(job->condition);
	zemMempoolFree(job);
	return total;
}
