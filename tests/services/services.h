// Shared helpers of the OS-service tests: checks of the "Osal" error
// records, and jobs that run in OSAL threads. The pool helpers come from
// support/pool.h.
#ifndef TESTS_SERVICES_SERVICES_H
#define TESTS_SERVICES_SERVICES_H

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "osal.h"
#include "sim/harness.h"
#include "support/machine.h"
#include "support/pool.h"
#include "support/records.h"
#include "support/words.h"

namespace services {

using support::errors;
using support::lineOf;
using support::P;
using support::PoolFill;
using support::poolUsage;
using support::W;

constexpr const char *kKernelUnit = "source/drivers/Linux/osal/zemOsalKernel";
constexpr const char *kQueueUnit = "source/Libraries/Osal/osal/zemQueue";
constexpr const char *kCondUnit = "source/Libraries/Osal/osal/zemCondVar";

// The record says ("Osal", code, "file <unit>,\tline <n>\t<tail>").
inline ::testing::AssertionResult isRecord(const ErrorRecord &record, UInt32 code, const char *unit,
                                           const std::string &tail)
{
    return support::isRecord(record, "Osal", code, unit, tail);
}

// A body that runs as the function of an OSAL thread. The job must outlive
// the thread; the body keeps no object with a destructor across a raise.
struct Job {
    std::function<void()> body;
    sim::Task *task = nullptr;
    OsalThread handle = nullptr;
    bool ran = false;
    bool returned = false;
};

inline void jobThread(Pointer argument)
{
    Job *job = static_cast<Job *>(argument);
    job->task = sim::current();
    job->ran = true;
    job->body();
    job->returned = true;
}

// Starts the job in a new OSAL thread; it runs once the caller sleeps or yields.
inline UInt32 start(Job &job, const char *name = "job")
{
    return osalThreadCreateWithName(name, jobThread, &job, 0, 0, &job.handle);
}

}  // namespace services

#endif
