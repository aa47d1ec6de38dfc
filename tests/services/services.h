// Shared helpers of the OS-service tests: error-record checks, a view of
// the default pool's live memory, a way to leave the default pool without a
// free block, and jobs that run in OSAL threads.
#ifndef TESTS_SERVICES_SERVICES_H
#define TESTS_SERVICES_SERVICES_H

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "osal.h"
#include "osal/mempool.h"
#include "sim/harness.h"
#include "support/machine.h"

namespace services {

constexpr const char *kKernelUnit = "source/drivers/Linux/osal/zemOsalKernel";
constexpr const char *kQueueUnit = "source/Libraries/Osal/osal/zemQueue";
constexpr const char *kCondUnit = "source/Libraries/Osal/osal/zemCondVar";

inline ErrorStack &errors() { return zemGetThreadContext()->errors; }

// The record says library, code, "file <unit>,\tline <n>\t<tail>".
inline ::testing::AssertionResult isRecord(const ErrorRecord &record, UInt32 code, const char *unit,
                                           const std::string &tail)
{
    std::string text = record.text ? record.text : "(null)";
    std::string head = std::string("file ") + unit + ",\tline ";
    bool shaped = text.compare(0, head.size(), head) == 0 && text.size() > head.size() + tail.size() &&
                  text.compare(text.size() - tail.size() - 1, std::string::npos, "\t" + tail) == 0;
    if (record.library && std::string(record.library) == "Osal" && record.code == code && shaped)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "record (" << (record.library ? record.library : "(null)") << ", " << record.code << ", \""
           << text << "\") is not (Osal, " << code << ", " << unit << " ... " << tail << ")";
}

// The line number of a record text.
inline int lineOf(const ErrorRecord &record)
{
    std::string text = record.text;
    return std::stoi(text.substr(text.find("line ") + 5));
}

// Bytes of the default pool's blocks in use, not counting the end block of
// each chunk: what the module's records occupy.
inline UInt32 liveBytes()
{
    MempoolInfo info;
    EXPECT_EQ(zemMempoolGetInfo(zemDefaultMemPool, &info), 0u);
    return info.usedSize - 16 * info.nbChunks;
}

// Takes every free block of the default pool: afterwards any allocation
// needs growth. The growth that ends the filling is refused through the
// kernel heap (poolMalloc gets no record). Holes of chosen request sizes are
// taken first and given back by openHoles, each between blocks in use so
// that it stays a free block of its own.
class PoolFill {
public:
    explicit PoolFill(std::vector<UInt32> holeRequests = {}) : requests_(std::move(holeRequests)) {}
    ~PoolFill() { release(); }

    void fill()
    {
        for (UInt32 request : requests_) {
            holes_.push_back(zemMempoolMalloc(zemDefaultMemPool, request));
            blocks_.push_back(zemMempoolMalloc(zemDefaultMemPool, 0));
        }
        sim::failAfter(sim::Fault::Kmalloc, 1);
        for (;;) {
            Pointer block = zemMempoolMalloc(zemDefaultMemPool, 0);
            if (!block)
                break;
            blocks_.push_back(block);
        }
        sim::clearFaults();
        for (Pointer hole : holes_)
            zemMempoolFree(hole);
        holes_.clear();
    }

    void release()
    {
        for (Pointer block : blocks_)
            zemMempoolFree(block);
        blocks_.clear();
    }

private:
    std::vector<UInt32> requests_;
    std::vector<Pointer> holes_;
    std::vector<Pointer> blocks_;
};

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
