// Mutex checks. A mutex record says who holds it (count and holder task);
// an exit by another task is a driver's error that the module lets pass
// (the count climbs and the next two enters both succeed), so it is
// reported with both tasks where it happens. The lock order is lockdep's
// rule: once some task has taken mutex B while holding A (and maybe C
// while holding B, and so on), any task that takes A while holding B (or
// C) could deadlock with them, even in a run that did not; each such pair
// is reported once, with the places of every order in the chain.
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <set>
#include <vector>

#include "mutexView.h"
#include "mutexes.h"
#include "records.h"
#include "warnings.h"
#include "sim/harness.h"

namespace sim {
namespace check {
namespace {

struct Order {
    std::string task;  // who took the second while holding the first
    Frames frames;     // where
};

struct Locks {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    std::map<Task *, std::vector<const void *>> held;  // first-level holds, oldest first
    std::map<std::pair<const void *, const void *>, Order> orders;
    std::set<std::pair<const void *, const void *>> reported;
};

Locks locks;
// The checking build checks the lock order in every run.
#ifdef OSAL_CHECKING
std::atomic<bool> ordering{true};
#else
std::atomic<bool> ordering{false};
#endif

void bootLocks()
{
    pthread_mutex_lock(&locks.mutex);
    locks.held.clear();
    locks.orders.clear();
    locks.reported.clear();
    pthread_mutex_unlock(&locks.mutex);
}

const struct BootRegistration {
    BootRegistration() { addBootHook(bootLocks); }
} bootRegistration;

}  // namespace

void checkLockOrder()
{
    ordering = true;
    askForChecks();
}

// The orders taken before that lead from mutex `from` to mutex `to`
// (each edge: a mutex taken while holding the one before), shortest first;
// empty when none does. Under the lock.
std::vector<std::pair<const void *, const void *>> orderPath(const void *from, const void *to)
{
    std::map<const void *, const void *> cameFrom{{from, nullptr}};
    std::vector<const void *> frontier{from};
    while (!frontier.empty()) {
        std::vector<const void *> next;
        for (const void *at : frontier) {
            for (auto edge = locks.orders.lower_bound({at, nullptr});
                 edge != locks.orders.end() && edge->first.first == at; ++edge) {
                const void *reached = edge->first.second;
                if (!cameFrom.emplace(reached, at).second)
                    continue;
                if (reached == to) {
                    std::vector<std::pair<const void *, const void *>> path;
                    for (const void *step = to; step != from; step = cameFrom[step])
                        path.insert(path.begin(), {cameFrom[step], step});
                    return path;
                }
                next.push_back(reached);
            }
        }
        frontier = std::move(next);
    }
    return {};
}

void mutexEntered(const void *mutex)
{
    if (!ordering || mutexCount(mutex) != -1)
        return;
    Task *task = current();
    Frames frames = backtrace(1);
    std::vector<std::string> reports;
    pthread_mutex_lock(&locks.mutex);
    std::vector<const void *> &held = locks.held[task];
    for (const void *first : held) {
        auto path = orderPath(mutex, first);
        if (!path.empty() && locks.reported.count({first, mutex}) == 0) {
            locks.reported.insert({first, mutex});
            locks.reported.insert({mutex, first});
            reports.push_back("lock-order inversion: " + taskLabel(task) + " takes " + objectText(Kind::Mutex, mutex) +
                              " while holding " + objectText(Kind::Mutex, first));
            reports.push_back("  at " + placeText(frames));
            for (const auto &edge : path) {
                const Order &order = locks.orders.at(edge);
                if (path.size() == 1)
                    reports.push_back("  " + order.task + " took them in the other order at " + placeText(order.frames));
                else
                    reports.push_back("  " + order.task + " took mutex " + hex(edge.second) + " while holding mutex " +
                                      hex(edge.first) + " at " + placeText(order.frames));
            }
            reports.push_back(std::string());
        }
        locks.orders.insert({{first, mutex}, Order{taskLabel(task), frames}});
    }
    held.push_back(mutex);
    pthread_mutex_unlock(&locks.mutex);
    bool first = true;
    for (const std::string &line : reports) {
        if (line.empty()) {
            first = true;
            continue;
        }
        warn(line, first);
        first = false;
    }
}

void mutexLeaving(const void *mutex)
{
    Task *task = current();
    int times = 0;
    Task *holder = mutexHolder(mutex, &times);
    if (holder != task) {
        std::string text = "osalMutexExit of " + objectText(Kind::Mutex, mutex) + " by " + taskLabel(task) + " at " +
                           placeText(backtrace(1)) + ", which does not hold it: ";
        warn(text + (holder == nullptr ? "nobody holds it"
                                       : "held by " + taskLabel(holder) + " " + std::to_string(times) + " time(s)"));
        return;
    }
    // Without the lock order no task's holds are kept.
    if (times != 1 || !ordering)
        return;
    pthread_mutex_lock(&locks.mutex);
    std::vector<const void *> &held = locks.held[task];
    held.erase(std::remove(held.begin(), held.end(), mutex), held.end());
    pthread_mutex_unlock(&locks.mutex);
}

void mutexDeleted(const void *mutex)
{
    pthread_mutex_lock(&locks.mutex);
    for (auto order = locks.orders.begin(); order != locks.orders.end();) {
        if (order->first.first == mutex || order->first.second == mutex)
            order = locks.orders.erase(order);
        else
            ++order;
    }
    for (auto pair = locks.reported.begin(); pair != locks.reported.end();) {
        if (pair->first == mutex || pair->second == mutex)
            pair = locks.reported.erase(pair);
        else
            ++pair;
    }
    for (auto &held : locks.held)
        held.second.erase(std::remove(held.second.begin(), held.second.end(), mutex), held.second.end());
    pthread_mutex_unlock(&locks.mutex);
}

}  // namespace check
}  // namespace sim
