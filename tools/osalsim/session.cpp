// One run of osalsim.
//
// Principle of operation: the calling thread boots the machine and becomes
// its task "init", which only orchestrates. Every load, unload and the
// user program run in tasks of their own, each in a process of its own, as
// insmod, rmmod and a user program do; init waits for each by
// yielding (sim::run) and, while the others sleep, by sleeping one tick at
// a time, so that virtual time moves exactly as far as the drivers need.
// The run phase between the loads and the unloads ends when every task but
// init has ended or sleeps without a timeout, when nothing can happen any
// more until the unload (or at --until). The module is opened by osalsim before
// the first boot, so that the loader finds it loaded by its name
// libosal.so and keeps its pristine image.
#include "session.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console.h"
#include "firmware.h"
#include "osal/mempool.h"
#include "osal/runtime.h"
#include "osalsim/user.h"
#include "recording.h"
#include "sim/harness.h"
#include "sim/module_file.h"
#include "sim/osal_check.h"
#include "timeline_svg.h"
#include "trace_json.h"
#include "user_program.h"

namespace osalsim {
namespace {

// How long a load, an unload or the user program may take, and the run
// phase without --until.
constexpr std::uint32_t phaseLimitTicks = 60 * ticksPerSecond;
constexpr std::uint32_t defaultRunTicks = 60 * ticksPerSecond;

struct PoolSnapshot {
    bool taken = false;
    MempoolInfo info{};
};

struct Driver {
    std::string path;
    std::string name;
    sim::ModuleFile file;
    bool loaded = false;
};

// A /proc file read at the end of the run (--proc).
struct ProcFile {
    std::string path;
    bool read = false;
    std::string text;
};

struct Run {
    explicit Run(const Options &chosen) : options(chosen) {}

    const Options &options;
    Recorder *recorder = nullptr;  // with --trace-out or --timeline
    std::vector<Driver> drivers;
    std::vector<std::string> problems;
    std::uint32_t leaks = 0;  // problems that are leaks
    bool stuck = false;  // a task did not end in time: nothing more is run

    std::uint32_t pagesBefore = 0, kmallocBefore = 0;
    bool leakChecked = false;
    std::uint32_t pagesAfter = 0, kmallocAfter = 0;
    PoolSnapshot afterLoad, atEnd, afterDrivers;
    UserProgram user;
    std::vector<ProcFile> procFiles;
    OsalGuardResults guards{};  // taken while the module is loaded
    bool guardsTaken = false;
    sim::check::Baseline baseline;  // what the module held after its load
    bool stoppedAtLimit = false;  // tasks were still sleeping with timeouts
    std::uint32_t waitingTasks = 0;  // tasks left sleeping without a timeout at the run's end
    std::uint32_t endJiffies = 0;
    sim::Stats stats;

    std::uint32_t elapsed() const { return sim::jiffies() - options.startJiffies; }

    void problem(const std::string &text)
    {
        std::fprintf(stderr, "osalsim: %s\n", text.c_str());
        problems.push_back(text);
    }

    void leak(const std::string &text)
    {
        problem("leak: " + text);
        leaks++;
    }
};

std::string seconds(std::uint32_t ticks) { return secondsText(ticks, 0) + " s"; }

PoolSnapshot takePool()
{
    using GetInfo = UInt32 (*)(zemMempool, MempoolInfo *);
    PoolSnapshot snapshot;
    auto getInfo = reinterpret_cast<GetInfo>(sim::symbol("zemMempoolGetInfo"));
    auto pool = static_cast<zemMempool *>(sim::symbol("zemDefaultMemPool"));
    if (getInfo != nullptr && pool != nullptr && *pool != nullptr)
        snapshot.taken = getInfo(*pool, &snapshot.info) == 0;
    return snapshot;
}

// init looks at the machine each time it gets the CPU back, for the
// recording's counter of the default pool.
void look(Run &run)
{
    if (run.recorder == nullptr)
        return;
    PoolSnapshot pool = takePool();
    if (pool.taken)
        run.recorder->poolInUse(pool.info.usedSize);
}

enum class Wait { Ended, TimedOut, Forever };

// init waits for task: yields while others can run, sleeps one tick while
// they all sleep in timed sleeps; Forever when they all sleep untimed
// (nothing can ever wake them), TimedOut after limit ticks.
Wait waitFor(Run &run, sim::Task *task, std::uint32_t limit)
{
    std::uint32_t start = sim::jiffies();
    for (;;) {
        sim::run();
        look(run);
        if (sim::finished(task))
            return Wait::Ended;
        if (!sim::timersPending())
            return Wait::Forever;
        if (sim::jiffies() - start >= limit)
            return Wait::TimedOut;
        sim::sleep(1);
    }
}

// Runs body in a new task of a new process and waits for it; false (and
// the run is stuck) when it does not end. A recorded task's track says what
// it does when that starts with its name (insmod sample_driver, cat PATH).
bool runTask(Run &run, const char *name, const std::string &what, std::function<int()> body, int &result)
{
    sim::Task *task = sim::spawn(name, [body]() {
        sim::enter(sim::newProcess());
        return body();
    });
    if (run.recorder != nullptr && what.rfind(std::string(name) + " ", 0) == 0)
        run.recorder->nameTrack(task, what);
    switch (waitFor(run, task, phaseLimitTicks)) {
    case Wait::Ended:
        result = sim::exitCode(task);
        return true;
    case Wait::TimedOut:
        run.problem(what + " has not ended after " + seconds(phaseLimitTicks) + " of virtual time");
        break;
    case Wait::Forever:
        run.problem(what + " waits for something that never comes: every task sleeps without a timeout");
        for (const std::string &line : sim::check::sleepers())
            std::fprintf(stderr, "osalsim:   %s\n", line.c_str());
        break;
    }
    run.stuck = true;
    return false;
}

// The guards count their results in the module, whose image is put back
// when it is unloaded: they are read while it is loaded, at the latest
// just before its unload.
void takeGuards(Run &run)
{
    if (run.guardsTaken)
        return;
    if (auto results = static_cast<const OsalGuardResults *>(sim::symbol("osalGuardResults"))) {
        run.guards = *results;
        run.guardsTaken = true;
    }
}

bool openDrivers(Run &run)
{
    for (const std::string &path : run.options.drivers) {
        Driver driver;
        char resolved[PATH_MAX];
        if (realpath(path.c_str(), resolved) == nullptr) {
            run.problem(path + ": no such file");
            return false;
        }
        // The loader opens a name without a directory from the library path.
        driver.path = resolved;
        driver.name = sim::moduleName(path);
        for (const Driver &earlier : run.drivers) {
            if (earlier.path == driver.path) {
                run.problem(path + ": given twice");
                return false;
            }
        }
        std::string error;
        if (!sim::readModuleFile(path, driver.file, error)) {
            run.problem(path + ": " + error);
            return false;
        }
        if (!driver.file.hasInit || !driver.file.hasCleanup) {
            run.problem(path + ": no " + (driver.file.hasInit ? "cleanup_module" : "init_module"));
            return false;
        }
        run.drivers.push_back(driver);
    }
    return true;
}

bool openUser(Run &run)
{
    if (run.options.user.empty())
        return true;
    std::string error;
    if (!openUserProgram(run.options.user, run.options.userArguments, run.user, error)) {
        run.problem(run.options.user + ": " + error);
        return false;
    }
    run.user.name = sim::moduleName(run.options.user);
    return true;
}

void loadDrivers(Run &run)
{
    for (Driver &driver : run.drivers) {
        // The loader would refuse it too: it is refused before it is opened.
        std::vector<std::string> unknown = sim::unknownSymbols(driver.file);
        if (!unknown.empty()) {
            for (const std::string &symbol : unknown)
                run.problem("refused " + driver.name + ": Unknown symbol " + symbol);
            return;
        }
        int result = 0;
        std::string path = driver.path;
        if (!runTask(run, "insmod", "insmod " + driver.name, [path]() { return sim::insmod(path.c_str()); },
                     result))
            return;
        if (result != 0) {
            run.problem("init_module of " + driver.name + " returned " + std::to_string(result) +
                        ": not loaded");
            return;
        }
        driver.loaded = true;
    }
}

// The run phase: until every task but init has ended or waits without a
// timeout (for the unload, say), or until --until.
void runDrivers(Run &run)
{
    std::uint32_t until = run.options.untilGiven ? run.options.untilTicks : defaultRunTicks;
    for (;;) {
        sim::run();
        look(run);
        sim::Stats stats = sim::stats();
        std::uint32_t running = stats.tasksCreated - stats.tasksEnded - 1;
        bool settled = running == 0 || !sim::timersPending();
        std::uint32_t now = run.elapsed();
        if (now >= until) {
            run.stoppedAtLimit = !settled;
            run.waitingTasks = settled ? running : 0;
            return;
        }
        if (settled && !run.options.untilGiven) {
            run.waitingTasks = running;
            return;
        }
        sim::sleep(settled ? until - now : 1);
    }
}

// The files of --proc, each read by a task "cat" of a process of its own.
void readProcFiles(Run &run)
{
    for (const std::string &path : run.options.procFiles) {
        ProcFile file;
        file.path = path;
        int result = 0;
        if (!runTask(run, "cat", "cat " + path, [&file]() { return readProc(file.path, file.text); }, result))
            return;
        if (result != 0)
            run.problem("cannot read " + path + ": " + std::strerror(-result) + " (" + std::to_string(result) + ")");
        file.read = result == 0;
        run.procFiles.push_back(file);
    }
}

void printProcFiles(const Run &run)
{
    for (const ProcFile &file : run.procFiles) {
        if (!file.read)
            continue;
        std::printf("--- cat %s\n%s", file.path.c_str(), file.text.c_str());
        if (!file.text.empty() && file.text.back() != '\n')
            std::printf("\n");
    }
}

void unloadDrivers(Run &run)
{
    for (auto driver = run.drivers.rbegin(); driver != run.drivers.rend() && !run.stuck; ++driver) {
        if (!driver->loaded)
            continue;
        int result = 0;
        std::string path = driver->path;
        runTask(run, "rmmod", "rmmod " + driver->name,
                [path]() {
                    sim::rmmod(path.c_str());
                    return 0;
                },
                result);
    }
}

void session(Run &run)
{
    int result = 0;
    run.pagesBefore = sim::pagesInUse();
    run.kmallocBefore = sim::kmallocInUse();
    if (!runTask(run, "insmod", "insmod osal", []() { return sim::insmod(); }, result))
        return;
    if (result != 0) {
        // The module's own load guard failed: it is the only result there is.
        (result == GUARD_RESTART ? run.guards.restarted : run.guards.raised)++;
        run.guardsTaken = true;
        run.problem("init_module of the module returned " + std::to_string(result));
        return;
    }
    run.afterLoad = takePool();
    run.baseline = sim::check::baseline();

    loadDrivers(run);
    if (run.problems.empty() && run.user.entry != nullptr) {
        UserProgram &user = run.user;
        std::uint32_t startJiffies = run.options.startJiffies;
        if (runTask(run, user.name.c_str(), "user program " + user.name,
                    [&user, startJiffies]() { return playUserProgram(user, startJiffies); }, result) &&
            result != 0)
            run.problem("user program " + user.name + " ended with status " + std::to_string(result));
    }
    if (run.problems.empty())
        runDrivers(run);
    if (run.stuck)
        return;
    readProcFiles(run);
    if (run.stuck)
        return;

    run.atEnd = takePool();
    unloadDrivers(run);
    if (run.stuck)
        return;
#ifdef OSAL_CHECKING
    sim::check::releaseHeldBlocks();
#endif
    run.afterDrivers = takePool();
    takeGuards(run);
    for (const std::string &leak : sim::check::leaksSince(run.baseline))
        run.leak(leak);
    if (std::uint32_t warnings = sim::check::warnings())
        run.problem(std::to_string(warnings) + " misuse warning(s) in the log (\"osal check:\")");
    if (!runTask(run, "rmmod", "rmmod osal",
                 []() {
                     sim::rmmod();
                     return 0;
                 },
                 result))
        return;
    run.leakChecked = true;
    run.pagesAfter = sim::pagesInUse();
    run.kmallocAfter = sim::kmallocInUse();
    if (run.pagesAfter != run.pagesBefore)
        run.leak(std::to_string(run.pagesBefore) + " pages in use before the module's load, " +
                 std::to_string(run.pagesAfter) + " after its unload");
    if (run.kmallocAfter != run.kmallocBefore)
        run.leak(std::to_string(run.kmallocBefore) + " kmalloc records in use before the module's load, " +
                 std::to_string(run.kmallocAfter) + " after its unload");
}

void printPool(const char *when, const PoolSnapshot &snapshot)
{
    if (!snapshot.taken) {
        std::printf("  %-26s (not available)\n", when);
        return;
    }
    const MempoolInfo &info = snapshot.info;
    std::string used = "(" + std::to_string(info.nbUsedBlocks) + ")";
    std::string free = "(" + std::to_string(info.nbFreeBlocks) + ")";
    std::printf("  %-26s %6u %10u %10u %-8s %10u %s\n", when, info.nbChunks, info.totalSize, info.usedSize,
                used.c_str(), info.freeSize, free.c_str());
}

void printSummary(const Run &run)
{
    std::printf("--- osalsim summary\n");
    std::printf("machine           %u KiB of RAM, board window at 0x%08x\n", run.options.ramBytes >> 10,
                sim::boardBusAddress());
    std::printf("virtual time      %s elapsed (jiffies 0x%08x to 0x%08x)%s\n",
                seconds(run.endJiffies - run.options.startJiffies).c_str(), run.options.startJiffies,
                run.endJiffies, run.stoppedAtLimit ? ", stopped at the time limit" : "");
    std::uint32_t running = run.stats.tasksCreated - run.stats.tasksEnded - 1;
    std::printf("tasks             %u created (init included), %u ended", run.stats.tasksCreated,
                run.stats.tasksEnded);
    if (running != 0)
        std::printf(", %u still running at halt", running);
    std::printf("; %u hand-overs of the CPU\n", run.stats.switches);
    if (run.waitingTasks != 0)
        std::printf("run phase         ended with %u task(s) waiting without a timeout (for the unload)\n",
                    run.waitingTasks);
    std::printf("default pool      %17s %10s %10s %-8s %10s %s\n", "chunks", "bytes", "used", "(blocks)", "free",
                "(blocks)");
    printPool("after the module's load", run.afterLoad);
    printPool("at the end of the run", run.atEnd);
    printPool("after the drivers' unload", run.afterDrivers);
    if (run.leakChecked) {
        std::printf("pages in use      %u before the module's load, %u after its unload\n", run.pagesBefore,
                    run.pagesAfter);
        std::printf("kmalloc records   %u before the module's load, %u after its unload\n", run.kmallocBefore,
                    run.kmallocAfter);
    } else {
        std::printf("leak check        not made: the module was not unloaded\n");
    }
    std::printf("guarded calls     %u ended by a raise: %u with -33, %u with -512\n",
                run.guards.raised + run.guards.restarted, run.guards.raised, run.guards.restarted);
    for (const std::string &line : run.user.output)
        std::printf("user program      %s\n", line.c_str());
    if (run.user.ran)
        std::printf("user program      %s ended with status %d\n", run.user.name.c_str(), run.user.status);
    if (run.problems.empty())
        std::printf("result            ok, no leak\n");
    for (const std::string &problem : run.problems)
        std::printf("result            %s\n", problem.c_str());
}

// The log, the scheduler's trace and signals go to the console and, when
// the run is recorded, to the recorder, from before boot until the end of
// the run (the hand-overs of halt are no part of it).
void observe(Console &console, Recorder *recorder)
{
    sim::setLogObserver([&console, recorder](std::uint32_t jiffies, const std::string &line) {
        console.logLine(jiffies, line);
        if (recorder != nullptr)
            recorder->logLine(jiffies, line);
    });
    sim::setTrace([&console, recorder](std::uint32_t jiffies, sim::Task *from, const char *why, sim::Task *to) {
        console.handOver(jiffies, from, why, to);
        if (recorder != nullptr)
            recorder->handOver(jiffies, from, why, to);
    });
    if (recorder != nullptr)
        sim::setSignalObserver([recorder](std::uint32_t jiffies, sim::Task *task) { recorder->signal(jiffies, task); });
}

void stopObserving()
{
    sim::setLogObserver(nullptr);
    sim::setTrace(nullptr);
    sim::setSignalObserver(nullptr);
}

// What the picture's title says: the command line in short.
std::string pictureTitle(const Run &run)
{
    std::string title = "osalsim";
    if (run.options.command == Options::Command::Demo) {
        title += " demo";
    } else {
        title += " run";
        for (const Driver &driver : run.drivers)
            title += " " + driver.name;
        if (!run.user.name.empty())
            title += " --user " + run.user.name;
    }
    return title + ": " + seconds(run.endJiffies - run.options.startJiffies) + " of virtual time";
}

void writePictures(Run &run, const Recording &recording)
{
    std::string error;
    if (!run.options.traceOut.empty() && !writeTraceJson(recording, run.options.traceOut, error))
        run.problem("cannot write the trace: " + error);
    if (!run.options.timeline.empty() &&
        !writeTimelineSvg(recording, pictureTitle(run), run.options.timeline, error))
        run.problem("cannot write the timeline: " + error);
}

}  // namespace

int runSession(const Options &options)
{
    Run run(options);
    sim::check::recordAllocations();
    if (options.checkLocks)
        sim::check::checkLockOrder();
#ifdef OSAL_CHECKING
    sim::check::setQuarantine(options.quarantineBytes);
#endif
    if (dlopen(options.module.c_str(), RTLD_NOW | RTLD_GLOBAL) == nullptr) {
        run.problem(std::string("cannot open the module: ") + dlerror());
        return StatusFailed;
    }
    if (!openDrivers(run) || !openUser(run))
        return StatusFailed;

    Console console(options);
    std::unique_ptr<Recorder> recorder;
    if (!options.traceOut.empty() || !options.timeline.empty()) {
        recorder = std::make_unique<Recorder>(options.startJiffies);
        run.recorder = recorder.get();
    }
    observe(console, run.recorder);
    sim::Options machine;
    machine.ramBytes = options.ramBytes;
    machine.startJiffies = options.startJiffies;
    sim::boot(machine);
    startBoardFirmware();
    session(run);
    // Reported in the log as they are made, at loads, runs and unloads alike.
    std::size_t maskedSleeps = sim::check::maskedSleeps().size();
    if (maskedSleeps != 0)
        run.problem(std::to_string(maskedSleeps) +
                    " call(s) that may sleep made with local interrupts masked (\"BUG:\" in the log)");
    takeGuards(run);
    run.endJiffies = sim::jiffies();
    stopObserving();
    console.finish(run.endJiffies);
    Recording recording;
    if (recorder != nullptr)
        recording = recorder->finish(run.endJiffies);
    run.stats = sim::stats();
    sim::halt();
    writePictures(run, recording);

    console.print(stdout);
    printProcFiles(run);
    printSummary(run);
    std::fflush(stdout);
    // The tasks of a stuck run never ended: their stacks and what osalsim
    // keeps of them are still held, and no exit handler (LeakSanitizer's
    // check in the checking build) has anything to say of the drivers.
    if (run.stuck) {
        std::fflush(stderr);
        _exit(maskedSleeps != 0 ? StatusMaskedSleep : StatusFailed);
    }
    if (maskedSleeps != 0)
        return StatusMaskedSleep;
    if (run.problems.size() > run.leaks)
        return StatusFailed;
    if (run.leaks != 0)
        return StatusLeak;
    if (options.checkRaises && run.guards.raised + run.guards.restarted != 0)
        return StatusRaised;
    return StatusOk;
}

}  // namespace osalsim
