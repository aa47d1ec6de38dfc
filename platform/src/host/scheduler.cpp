// The scheduler of the one simulated CPU.
//
// Principle of operation. Every task is a host thread, but only the task
// that holds the CPU baton runs; every other task thread is parked on a
// semaphore of its own. A task gives the baton away only when it sleeps,
// yields (sim::run, or an allocation in the yielding mode) or ends: under
// the one scheduler mutex it picks the next task and stores it as the
// running one, then lets go of the mutex, posts that task's semaphore and
// waits on its own until the baton comes back: a hand-over costs one
// wake-up and one wait. The next task is the
// head of a FIFO run queue (tasks in the order they became runnable); when
// the queue is empty, timers that are due fire, then tasks yielding in
// sim::run resume, and only then virtual time jumps to the earliest pending
// deadline (a timed sleep or a signal set for a tick). When nothing at all
// is pending, no task can ever run again: that is a deadlock, reported with
// every task's state, and the process aborts. So code between two sleeps is
// never interleaved, every run schedules the same way, and a long virtual
// sleep costs no real time. In the yielding mode, a call that may sleep
// (an allocation that may wait) also gives the CPU to the head of the run
// queue, at points drawn from a seed, and goes to the back itself: the
// orderings that a sleeping allocation allows on a real kernel, each run of
// a seed the same. Halt hands the baton to each other task in turn
// with a kill mark; the task long-jumps back to its thread's start routine,
// which ends it, and the thread is joined. do_exit takes the same jump.
//
// Invariants, under the mutex:
// - exactly one task is Running and it is `running`; a host thread runs
//   kernel code only while its task is `running`;
// - a task is in the run queue exactly when it is Runnable, and in the idle
//   list exactly when it is Idle; every other task is Sleeping or Ended;
// - a Sleeping task with a timed sleep has a deadline less than 2^31 ticks
//   after jiffies (or due); so is a pending timed signal.
#include <pthread.h>
#include <semaphore.h>
#include <setjmp.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "check/oops.h"
#include "sim/check.h"
#include "sim/harness.h"
#include "sim_internal.h"

namespace sim {

struct Task {
    enum class State { Runnable, Running, Sleeping, Idle, Ended };

    int pid = 0;
    void *record = nullptr;  // the kernel's task_struct
    Process *process = nullptr;
    State state = State::Runnable;
    sem_t turn;              // posted when this task gets the CPU
    pthread_t thread{};
    bool hasThread = false;  // init runs on the thread that booted

    int (*entry)(void *) = nullptr;
    void *argument = nullptr;
    std::function<int()> body;  // of a task made by sim::spawn
    int exitCode = 0;
    bool killed = false;
    jmp_buf killJump;

    core::Sleep sleep{};     // the sleep in progress
    UInt32 deadline = 0;
    std::uint64_t timerOrder = 0;
    core::Wake how = core::Wake::Woken;

    bool signalTimed = false;  // a signal is set for signalAt
    UInt32 signalAt = 0;
    std::uint64_t signalOrder = 0;
};

namespace {

constexpr std::size_t taskStackBytes = 1u << 20;

// The jumps back to a task's start routine: killed at halt, or ended early.
enum Jump { Started, Killed, Exited };

struct Cpu {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    std::atomic<Task *> running{nullptr};
    Task *init = nullptr;
    bool halting = false;
    std::deque<Task *> runQueue;
    std::deque<Task *> idle;
    std::vector<std::unique_ptr<Task>> tasks;  // every task of this machine, by pid
    std::uint64_t order = 0;                   // stamps timers and signals
    int nextPid = 1;
    Stats statistics;
};

Cpu cpu;

// The yielding mode: its seed (0: off) and the state of its draws
// (splitmix64, restarted from the seed).
struct Yielding {
    UInt32 seed = 0;
    std::uint64_t state = 0;
};
Yielding yielding;

void startYielding(UInt32 seed)
{
    yielding.seed = seed;
    yielding.state = seed;
}

// One draw of the yielding mode: whether this point yields (one in two).
bool drawYield()
{
    std::uint64_t z = (yielding.state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    z ^= z >> 31;
    return (z & 1) != 0;
}

// The seed that boot takes when its options give none: OSAL_YIELD_SEED, a
// number (decimal, or hexadecimal with 0x), or 0 when it is unset or empty.
UInt32 environmentYieldSeed()
{
    const char *text = std::getenv("OSAL_YIELD_SEED");
    if (text == nullptr || text[0] == '\0')
        return 0;
    char *end = nullptr;
    errno = 0;
    unsigned long long seed = std::strtoull(text, &end, 0);
    if (!std::isdigit(static_cast<unsigned char>(text[0])) || *end != '\0' || errno != 0 || seed > 0xFFFFFFFFull)
        core::bug("OSAL_YIELD_SEED=\"%s\" is not a seed (a number from 0 to 4294967295)", text);
    return static_cast<UInt32>(seed);
}

Trace trace;
SignalObserver signalObserver;
// Initial-exec: libkernel is loaded with the program, never opened later, so
// the calling task is one load away on every kernel entry.
__attribute__((tls_model("initial-exec"))) thread_local Task *me = nullptr;

// No lock guards: a killed task long-jumps out of handOver, which must
// leave no destructor behind.
void lock() { pthread_mutex_lock(&cpu.mutex); }
void unlock() { pthread_mutex_unlock(&cpu.mutex); }

UInt32 now() { return static_cast<UInt32>(::jiffies); }

bool due(UInt32 tick) { return static_cast<std::int32_t>(tick - now()) <= 0; }

bool wakeLocked(Task *task, core::Wake how)
{
    if (task->state != Task::State::Sleeping)
        return false;
    task->state = Task::State::Runnable;
    task->how = how;
    cpu.runQueue.push_back(task);
    return true;
}

void raiseSignalLocked(Task *task)
{
    task->signalTimed = false;
    core::setTaskSignal(task->record, true);
    if (signalObserver)
        signalObserver(now(), task);
    if (task->sleep.interruptible)
        wakeLocked(task, core::Wake::Signalled);
}

// Fires every timer and timed signal that is due, oldest first; whether
// any fired.
bool fireDue()
{
    struct Event {
        Task *task;
        bool signal;
        std::uint64_t order;
    };
    std::vector<Event> events;
    for (auto &task : cpu.tasks) {
        if (task->state == Task::State::Sleeping && task->sleep.timed && due(task->deadline))
            events.push_back({task.get(), false, task->timerOrder});
        if (task->state != Task::State::Ended && task->signalTimed && due(task->signalAt))
            events.push_back({task.get(), true, task->signalOrder});
    }
    std::sort(events.begin(), events.end(), [](const Event &a, const Event &b) { return a.order < b.order; });
    for (const Event &event : events) {
        if (event.signal)
            raiseSignalLocked(event.task);
        else
            wakeLocked(event.task, core::Wake::TimedOut);
    }
    return !events.empty();
}

// Moves jiffies to the earliest pending deadline; false when none is pending.
bool advanceClock()
{
    bool pending = false;
    UInt32 nearest = 0;
    auto consider = [&](UInt32 tick) {
        UInt32 distance = tick - now();
        if (!pending || distance < nearest)
            nearest = distance;
        pending = true;
    };
    for (auto &task : cpu.tasks) {
        if (task->state == Task::State::Sleeping && task->sleep.timed)
            consider(task->deadline);
        if (task->state != Task::State::Ended && task->signalTimed)
            consider(task->signalAt);
    }
    if (pending)
        core::advanceJiffies(nearest);
    return pending;
}

const char *stateName(const Task &task)
{
    switch (task.state) {
    case Task::State::Runnable: return "runnable";
    case Task::State::Running: return "running";
    case Task::State::Sleeping: return "sleeping";
    case Task::State::Idle: return "yielding in sim::run";
    case Task::State::Ended: return "ended";
    }
    return "?";
}

[[noreturn]] void deadlock()
{
    std::fprintf(stderr,
                 "osal stand-in kernel: deadlock at jiffies %lu: no task can run and no timed sleep or "
                 "signal is pending\n",
                 static_cast<unsigned long>(::jiffies));
    for (auto &task : cpu.tasks) {
        std::fprintf(stderr, "  task %d \"%s\": %s", task->pid, core::taskRecordName(task->record),
                     stateName(*task));
        if (task->state == Task::State::Sleeping)
            std::fprintf(stderr, " in %s (%s)", check::waitText(task.get()).c_str(),
                         task->sleep.interruptible ? "interruptible" : "uninterruptible");
        if (task->state == Task::State::Ended)
            std::fprintf(stderr, " with exit code %d", task->exitCode);
        if (core::taskSignal(task->record))
            std::fprintf(stderr, ", signal pending");
        std::fprintf(stderr, "\n");
    }
    for (const std::string &cycle : check::waitCycles())
        std::fprintf(stderr, "  cycle: %s\n", cycle.c_str());
    std::fflush(stderr);
    std::abort();
}

Task *pickNext()
{
    for (;;) {
        if (!cpu.runQueue.empty()) {
            Task *next = cpu.runQueue.front();
            cpu.runQueue.pop_front();
            return next;
        }
        if (fireDue())
            continue;
        if (!cpu.idle.empty()) {
            Task *next = cpu.idle.front();
            cpu.idle.pop_front();
            return next;
        }
        if (advanceClock())
            continue;
        deadlock();
    }
}

// Makes next the running task, under the mutex. The caller lets go of the
// mutex and then wakes next (post), so that next never wakes into a mutex
// still held and the hand-over costs one wake-up and one wait, as between
// two threads on one semaphore each.
void give(Task *from, const char *why, Task *next)
{
    if (next != from) {
        cpu.statistics.switches++;
        if (trace)
            trace(now(), from, why, next);
    }
    next->state = Task::State::Running;
    cpu.running = next;
}

void post(Task *from, Task *next)
{
    if (next != from)
        sem_post(&next->turn);
}

// Waits, without the mutex, until the task holds the CPU. A post can find
// the task already running (it saw the baton before it waited): the loop
// takes such a stale post as a spurious wake-up.
void waitForTurn(Task *task)
{
    while (cpu.running != task)
        sem_wait(&task->turn);
}

// The running task from, no longer Running, gives the CPU to next (with
// local interrupts enabled, as schedule() leaves them) and waits until it
// gets it back. Called and returns with the mutex held; a killed
// task does not return but ends.
void handOver(Task *from, const char *why, Task *next)
{
    core::unmaskToSwitch();
    give(from, why, next);
    unlock();
    post(from, next);
    waitForTurn(from);
    lock();
    if (from->killed) {
        unlock();
        longjmp(from->killJump, Killed);
    }
}

void finish(Task *task)
{
    lock();
    if (!task->killed && core::interruptsMasked())
        core::bug("the task ended with local interrupts masked");
    task->state = Task::State::Ended;
    cpu.statistics.tasksEnded++;
    Task *next = cpu.init;
    if (cpu.halting)
        cpu.running = next;
    else
        give(task, "exit", next = pickNext());
    unlock();
    post(task, next);
}

void *taskStart(void *argument)
{
    Task *task = static_cast<Task *>(argument);
    me = task;
    core::nameHostThread(core::taskRecordName(task->record));
    check::onTaskThread();
    waitForTurn(task);
    if (!task->killed) {
        if (setjmp(task->killJump) == Started)
            task->exitCode = task->entry(task->argument);
    }
    finish(task);
    return nullptr;
}

Task *addTask(const char *name, Process *process)
{
    auto task = std::make_unique<Task>();
    task->pid = cpu.nextPid++;
    task->process = process;
    task->record = core::newTaskRecord(task.get(), task->pid, name, process);
    sem_init(&task->turn, 0, 0);
    cpu.statistics.tasksCreated++;
    cpu.tasks.push_back(std::move(task));
    return cpu.tasks.back().get();
}

// Joins the threads of tasks that have ended, so that their stacks go.
void reapEnded()
{
    for (auto &task : cpu.tasks) {
        if (task->hasThread && task->state == Task::State::Ended) {
            pthread_join(task->thread, nullptr);
            task->hasThread = false;
        }
    }
}

void bootTasks(const Options &options)
{
    cpu.runQueue.clear();
    cpu.idle.clear();
    cpu.order = 0;
    cpu.nextPid = 1;
    cpu.halting = false;
    cpu.statistics = Stats();
    core::startJiffies(options.startJiffies);
    startYielding(options.yieldSeed != 0 ? options.yieldSeed : environmentYieldSeed());
    int pid = cpu.nextPid;
    Task *init = addTask("init", core::createProcess(pid));
    init->state = Task::State::Running;
    cpu.init = init;
    cpu.running = init;
    me = init;
}

void haltTasks()
{
    Task *halter = core::enter("sim::halt");
    if (halter != cpu.init)
        core::bug("halt from a task other than init");
    lock();
    cpu.halting = true;
    cpu.runQueue.clear();
    cpu.idle.clear();
    for (auto &task : cpu.tasks) {
        if (task.get() == halter || task->state == Task::State::Ended)
            continue;
        task->killed = true;
        give(halter, "halt", task.get());
        unlock();
        post(halter, task.get());
        waitForTurn(halter);
        lock();
    }
    unlock();
    reapEnded();
    for (auto &task : cpu.tasks) {
        core::freeTaskRecord(task->record);
        sem_destroy(&task->turn);
    }
    cpu.tasks.clear();
    cpu.init = nullptr;
    cpu.running = nullptr;
    me = nullptr;
}

const core::Registration registration({"tasks", core::RankTasks, bootTasks, haltTasks});

}  // namespace

namespace core {

Task *enter(const char *call)
{
    Task *running = cpu.running;
    if (running == nullptr)
        bug("%s called while the machine is down", call);
    if (me != running)
        bug("%s called from a host thread that does not hold the CPU", call);
    return running;
}

Task *self() { return me; }

Task *running() { return cpu.running; }

Task *createTask(const char *name, int (*entry)(void *), void *argument, Process *process)
{
    enter("task creation");
    lock();
    reapEnded();
    Task *task = addTask(name, process);
    task->entry = entry;
    task->argument = argument;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, taskStackBytes);
    int failed = pthread_create(&task->thread, &attributes, taskStart, task);
    pthread_attr_destroy(&attributes);
    if (failed != 0)
        bug("no host thread for a new task (error %d)", failed);
    task->hasThread = true;
    cpu.runQueue.push_back(task);
    unlock();
    return task;
}

void nameHostThread(const char *name)
{
    char cut[16];
    std::snprintf(cut, sizeof cut, "%s", name);
    pthread_setname_np(pthread_self(), cut);
}

void *taskRecord(Task *task) { return task->record; }

Process *taskProcess(Task *task) { return task->process; }

void setTaskProcess(Task *task, Process *process) { task->process = process; }

int newPid() { return cpu.nextPid++; }

Woken sleep(const Sleep &how)
{
    Task *task = enter(how.call);
    mightSleep(how.call);
    lock();
    if (how.interruptible && taskSignal(task->record)) {
        unlock();
        return {Wake::Signalled, how.ticks};
    }
    task->state = Task::State::Sleeping;
    task->sleep = how;
    task->how = Wake::Woken;
    if (how.timed) {
        task->deadline = now() + how.ticks;
        task->timerOrder = ++cpu.order;
    }
    handOver(task, how.call, pickNext());
    Woken woken{task->how, 0};
    if (how.timed && !due(task->deadline))
        woken.ticksLeft = task->deadline - now();
    task->sleep = Sleep{};
    unlock();
    return woken;
}

void maySleep(const char *call)
{
    Task *task = enter(call);
    mightSleep(call);
    if (yielding.seed == 0)
        return;
    lock();
    // Only a ready task can take the CPU: no time passes, and a task
    // yielding in sim::run waits until nothing else can run.
    if (!cpu.runQueue.empty() && drawYield()) {
        task->state = Task::State::Runnable;
        cpu.runQueue.push_back(task);
        handOver(task, call, pickNext());
    }
    unlock();
}

bool wake(Task *task)
{
    lock();
    bool woken = wakeLocked(task, Wake::Woken);
    unlock();
    return woken;
}

const Sleep *sleepOf(Task *task) { return task->state == Task::State::Sleeping ? &task->sleep : nullptr; }

std::vector<Task *> allTasks()
{
    std::vector<Task *> tasks;
    for (auto &task : cpu.tasks)
        tasks.push_back(task.get());
    return tasks;
}

Task *taskOfRecord(const void *record)
{
    for (auto &task : cpu.tasks)
        if (task->record == record)
            return task.get();
    return nullptr;
}

void exitTask(const char *call, int code)
{
    Task *task = enter(call);
    if (task == cpu.init)
        bug("%s in init, which has no start to return to", call);
    task->exitCode = code;
    longjmp(task->killJump, Exited);
}

}  // namespace core

Task *spawn(const char *name, std::function<int()> fn)
{
    core::enter("sim::spawn");
    Task *task = core::createTask(
        name, [](void *argument) { return static_cast<Task *>(argument)->body(); }, nullptr, nullptr);
    // The task cannot run before the caller gives up the CPU.
    task->body = std::move(fn);
    task->argument = task;
    return task;
}

Task *current() { return me; }

void run()
{
    Task *task = core::enter("sim::run");
    core::mightSleep("sim::run");
    lock();
    task->state = Task::State::Idle;
    cpu.idle.push_back(task);
    handOver(task, "sim::run", pickNext());
    unlock();
}

void sleep(UInt32 ticks) { core::sleep({"sim::sleep", nullptr, false, true, ticks}); }

void yieldInMaySleep(UInt32 seed)
{
    core::enter("sim::yieldInMaySleep");
    startYielding(seed);
}

UInt32 yieldSeed() { return yielding.seed; }

void maySleepPoint(const char *call) { core::maySleep(call); }

bool finished(Task *task) { return task->state == Task::State::Ended; }

int exitCode(Task *task) { return task->exitCode; }

const char *taskName(Task *task) { return core::taskRecordName(task->record); }

int taskPid(Task *task) { return task->pid; }

void signal(Task *task, UInt32 atJiffies)
{
    core::enter("sim::signal");
    lock();
    if (task->state != Task::State::Ended) {
        if (atJiffies == 0 || due(atJiffies)) {
            raiseSignalLocked(task);
        } else {
            task->signalTimed = true;
            task->signalAt = atJiffies;
            task->signalOrder = ++cpu.order;
        }
    }
    unlock();
}

void clearSignal(Task *task)
{
    core::enter("sim::clearSignal");
    lock();
    task->signalTimed = false;
    core::setTaskSignal(task->record, false);
    unlock();
}

UInt32 jiffies() { return now(); }

void setJiffies(UInt32 value)
{
    core::enter("sim::setJiffies");
    lock();
    // Sleeps keep the ticks they have left; signals stay set for their tick.
    UInt32 shift = value - now();
    for (auto &task : cpu.tasks)
        if (task->state == Task::State::Sleeping && task->sleep.timed)
            task->deadline += shift;
    core::setJiffiesLow(value);
    unlock();
}

bool timersPending()
{
    core::enter("sim::timersPending");
    lock();
    bool pending = false;
    for (auto &task : cpu.tasks) {
        if (task->state == Task::State::Sleeping && task->sleep.timed)
            pending = true;
        if (task->state != Task::State::Ended && task->signalTimed)
            pending = true;
    }
    unlock();
    return pending;
}

Stats stats() { return cpu.statistics; }

void setTrace(Trace callback) { trace = std::move(callback); }

void setSignalObserver(SignalObserver callback) { signalObserver = std::move(callback); }

}  // namespace sim
