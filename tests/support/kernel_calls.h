// The kernel functions that the stand-in's own tests call directly, and
// the little records they pass, declared with host types: tests see no
// kernel header. The layouts are those of the kernel headers (two-word list
// heads; a semaphore is its count and a wait-queue head).
#ifndef TESTS_SUPPORT_KERNEL_CALLS_H
#define TESTS_SUPPORT_KERNEL_CALLS_H

#include <cstddef>

namespace kernel {

struct ListHead {
    ListHead *next;
    ListHead *prev;
};

struct WaitQueueHead {
    ListHead list;
    WaitQueueHead() : list{&list, &list} {}
    WaitQueueHead(const WaitQueueHead &) = delete;
    bool empty() const { return list.next == &list; }
};

struct Semaphore {
    int count;
    WaitQueueHead wait;
    explicit Semaphore(int value) : count(value) {}
};

struct RwSemaphore {
    long activity = 0;
    WaitQueueHead wait;
};

struct TaskStruct {
    volatile long state;
    int pid;
    int tgid;
    void *mm;
    int sigpending;
    char comm[16];
    void *sim;
};

struct CacheSizes {
    std::size_t size;
    void *cache;
};

constexpr unsigned gfpWait = 0x10, gfpAtomic = 0x20, gfpKernel = 0xd0, gfpFs = 0x80;
constexpr unsigned taskInterruptible = 1;
constexpr long maxScheduleTimeout = 0x7FFFFFFF;
constexpr unsigned long pageOffset = 0xC0000000ul;
constexpr unsigned long pageSize = 4096;

struct Page {
    unsigned long flags;
    int count;
};

}  // namespace kernel

extern "C" {
kernel::TaskStruct *get_current(void);
int kernel_thread(int (*fn)(void *), void *arg, unsigned long flags);
void daemonize(const char *format, ...);
void do_exit(long code) __attribute__((noreturn));
void interruptible_sleep_on(kernel::WaitQueueHead *q);
long interruptible_sleep_on_timeout(kernel::WaitQueueHead *q, long timeout);
void __wake_up(kernel::WaitQueueHead *q, unsigned int mode, int nr_exclusive, void *key);
int __down_interruptible(kernel::Semaphore *sem);
void __up(kernel::Semaphore *sem);
void down_write(kernel::RwSemaphore *sem);
void up_write(kernel::RwSemaphore *sem);
extern volatile unsigned long jiffies;
unsigned long long get_jiffies_64(void);

int printk(const char *format, ...);
extern kernel::CacheSizes malloc_sizes[];
void *kmem_cache_alloc(void *cache, unsigned flags);
void *__kmalloc(std::size_t size, unsigned flags);
void kfree(const void *block);
unsigned long __get_free_pages(unsigned gfp, unsigned order);
void free_pages(unsigned long address, unsigned order);
extern kernel::Page *mem_map;
unsigned long local_irq_save_flags(void);
void local_irq_restore_flags(unsigned long flags);
}

namespace kernel {

// The inline parts of the kernel semaphore.
inline int down(Semaphore *sem)
{
    if (__atomic_sub_fetch(&sem->count, 1, __ATOMIC_SEQ_CST) < 0)
        return __down_interruptible(sem);
    return 0;
}

inline void up(Semaphore *sem)
{
    if (__atomic_add_fetch(&sem->count, 1, __ATOMIC_SEQ_CST) <= 0)
        __up(sem);
}

inline void wakeUpInterruptible(WaitQueueHead *q) { __wake_up(q, taskInterruptible, 1, nullptr); }

}  // namespace kernel

#endif
