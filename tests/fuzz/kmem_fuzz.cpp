// Kernel buffers and PCI windows across three user processes and a kernel
// thread: allocations mapped or not, unmaps and frees through the records
// the module filled or through stale copies of them, PCI windows over the
// board (some running past its end), over a buffer's bus address and over
// RAM no live buffer owns, partial unmaps, and allocation failures of the
// kernel's calls in the middle of an allocation or a window. After every
// step each user page of each process shows the page frame the model says
// (the bytes written through it are the frame's), a buffer's pages are
// reserved exactly while its own mapping lasts, and the pages in use are
// the live buffers'.
//
// The model: no user page shows a frame of a freed buffer; a PCI window over
// RAM is made only inside one live buffer; an unmap or free acts only
// through a record that describes a live buffer as the module knows it (a
// mapped one for its mapping process and the kernel thread only), else it
// returns KMEM_NO_SUCH_BUFFER and touches nothing.
//
// Input, one operation after another: a byte of actor (bits 0-1: process
// 0, 1, 2 or the kernel thread), operation (bits 2-4) and fault (bits 5-7:
// 7 sets a fault; its kind and count follow in one byte), then the
// operation's bytes.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fuzz/fuzz.h"
#include "support/mm_calls.h"
#include "support/words.h"

#include "osal/kmem.h"

namespace {

using sim::UInt32;
using support::P;
using support::W;

constexpr UInt32 kPage = 4096;
constexpr UInt32 kProcesses = 3;
constexpr UInt32 kKernelThread = 3;
const UInt32 kRamBytes = sim::Options().ramBytes;
constexpr UInt32 kBoardBytes = 16u << 20;
constexpr unsigned long kReserved = 1ul << 10;

enum Op : UInt32 { Alloc, AllocMapped, Unmap, Free, Copy, Window, BufferWindow, GiveBack };

struct Buffer {
    UInt32 kernel, user, size;  // the module's view: user 0 when not mapped
    UInt32 owner;               // the process that mapped it
    UInt32 firstFrame() const { return (kernel - 0xC0000000u) / kPage; }
    UInt32 frames() const { return size / kPage; }
};

struct Sweep {
    std::vector<sim::Process *> processes;
    std::map<UInt32, UInt32> pages[kProcesses];  // user page -> frame it shows
    std::vector<Buffer> live;
    std::vector<KmemBuffer> records;  // what drivers hold: filled records and copies
    UInt32 pagesBase = 0;
    UInt32 step = 0;
    std::string doing;
    bool faulting = false;      // a fault is set for the step's kernel calls
    sim::Fault kind = sim::Fault::Kmalloc;
    // Whether the step's call reached the failure that was set.
    bool faultReached() const { return faulting && !sim::faultPending(kind); }
};

void fail(const Sweep &s, const std::string &what)
{
    std::string text = "step " + std::to_string(s.step) + " (" + s.doing + "): " + what;
    fuzz::require(false, text.c_str());
}

void check(const Sweep &s, bool ok, const std::string &what)
{
    if (!ok)
        fail(s, what);
}

std::string hex(UInt32 value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

UInt32 ramFrames() { return kRamBytes / kPage; }
UInt32 boardFrame() { return sim::boardBusAddress() / kPage; }

// The host address of a frame's first byte: the kernel's direct mapping of
// RAM, or the board's window.
unsigned char *frameBytes(UInt32 frame)
{
    if (frame < ramFrames())
        return static_cast<unsigned char *>(kernel::at(0xC0000000u + frame * kPage));
    return sim::boardMemory() + (frame - boardFrame()) * kPage;
}

// The kernel thread of the sweep, started once: it runs each piece of work
// it is handed and sleeps on its semaphore in between.
struct KernelThread {
    kernel::Semaphore request{0};
    kernel::Semaphore done{0};
    std::function<void()> work;
};

KernelThread &kernelThread()
{
    static KernelThread *thread = [] {
        auto *t = new KernelThread;
        sim::spawn("kmem sweep", [t] {
            for (;;) {
                kernel::down(&t->request);
                t->work();
                kernel::up(&t->done);
            }
            return 0;
        });
        return t;
    }();
    return *thread;
}

// Runs fn as the actor: in its process, or in the kernel thread.
void as(const Sweep &s, UInt32 actor, std::function<void()> fn)
{
    if (actor == kKernelThread) {
        KernelThread &thread = kernelThread();
        thread.work = std::move(fn);
        kernel::up(&thread.request);
        kernel::down(&thread.done);
    } else {
        sim::enter(s.processes[actor]);
        fn();
    }
}

// Every process's mappings against the model, page by page, and the bytes
// written through each user page against its frame.
void checkPages(Sweep &s)
{
    for (UInt32 p = 0; p < kProcesses; p++) {
        sim::enter(s.processes[p]);
        std::map<UInt32, UInt32> actual;
        for (kernel::VmArea *vma = kernel::currentMm()->mmap; vma; vma = vma->vm_next) {
            check(s, (vma->vm_flags & kernel::vmIo) != 0,
                  "process " + std::to_string(p) + " keeps a reservation at " + hex(UInt32(vma->vm_start)));
            for (UInt32 at = UInt32(vma->vm_start); at < vma->vm_end; at += kPage)
                actual[at] = UInt32(vma->vm_pgoff) + (at - UInt32(vma->vm_start)) / kPage;
        }
        for (const auto &page : actual) {
            auto want = s.pages[p].find(page.first);
            check(s, want != s.pages[p].end(),
                  "process " + std::to_string(p) + " page " + hex(page.first) + " shows frame " + hex(page.second) +
                      ", which it must not");
        }
        for (const auto &page : s.pages[p]) {
            auto got = actual.find(page.first);
            check(s, got != actual.end() && got->second == page.second,
                  "process " + std::to_string(p) + " page " + hex(page.first) + " must show frame " +
                      hex(page.second) + (got == actual.end() ? ", it is not mapped" : ", it shows " + hex(got->second)));
            unsigned char stamp = static_cast<unsigned char>(s.step * 7 + page.first / kPage);
            static_cast<unsigned char *>(kernel::at(page.first))[s.step % kPage] = stamp;
            check(s, frameBytes(page.second)[s.step % kPage] == stamp,
                  "process " + std::to_string(p) + " page " + hex(page.first) + " does not reach its frame's bytes");
        }
    }
    UInt32 pages = 0;
    for (const Buffer &b : s.live) {
        pages += b.frames();
        for (UInt32 f = b.firstFrame(); f < b.firstFrame() + b.frames(); f++)
            check(s, ((mem_map[f].flags & kReserved) != 0) == (b.user != 0),
                  "frame " + hex(f) + (b.user ? " lost its reserved mark" : " is marked reserved without a mapping"));
    }
    check(s, sim::pagesInUse() == s.pagesBase + pages, "pages in use are not the live buffers'");
}

// The live buffer that a record describes for the actor, or null: the
// fields are the buffer's, and a mapped buffer's record serves its mapping
// process and the kernel thread only.
Buffer *described(Sweep &s, const KmemBuffer &r, UInt32 actor)
{
    for (Buffer &b : s.live)
        if (b.kernel == W(r.kernelAddress) && b.size == r.size && b.user == r.userAddress &&
            (b.user == 0 || actor == b.owner || actor == kKernelThread))
            return &b;
    return nullptr;
}

// Drops from the process's model every page that shows a frame of the buffer.
void forget(std::map<UInt32, UInt32> &pages, const Buffer &b)
{
    for (auto at = pages.begin(); at != pages.end();)
        if (at->second >= b.firstFrame() && at->second < b.firstFrame() + b.frames())
            at = pages.erase(at);
        else
            ++at;
}

KmemBuffer &pick(Sweep &s, fuzz::Input &in) { return s.records[in.below(UInt32(s.records.size()))]; }

void allocate(Sweep &s, UInt32 actor, UInt32 size, bool mapToUser)
{
    KmemBuffer r{};
    UInt32 code = 0;
    as(s, actor, [&] { code = kmemAllocBuffer(size, mapToUser, &r); });
    bool mustFail = (mapToUser && actor == kKernelThread) || s.faultReached();
    if (mustFail || code != 0) {
        check(s, mustFail, "the allocation failed");
        check(s, code == KMEM_NO_BUFFER, "a failed allocation's code");
        return;
    }
    UInt32 pages = 1;
    while (pages * kPage < size)
        pages *= 2;
    check(s, r.size == pages * kPage, "the buffer's size");
    check(s, r.busAddress == UInt64(W(r.kernelAddress) + 0x40000000u), "the buffer's bus address");
    Buffer b{W(r.kernelAddress), r.userAddress, r.size, actor};
    check(s, (r.userAddress != 0) == mapToUser, "the buffer's user address");
    check(s, r.userAddress % r.size == 0, "a user address that is not a multiple of the size");
    for (UInt32 i = 0; mapToUser && i < b.frames(); i++)
        s.pages[actor][b.user + i * kPage] = b.firstFrame() + i;
    s.live.push_back(b);
    s.records.push_back(r);
}

void unmap(Sweep &s, UInt32 actor, KmemBuffer &r)
{
    Buffer *b = r.userAddress ? described(s, r, actor) : nullptr;
    KmemBuffer before = r;
    UInt32 code = 0;
    as(s, actor, [&] { code = kmemUnmapBuffer(&r); });
    if (before.userAddress == 0 || b == nullptr) {
        check(s, code == (before.userAddress ? KMEM_NO_SUCH_BUFFER : 0u), "the unmap's code");
        check(s, r.userAddress == before.userAddress, "the record changed");
        return;
    }
    check(s, code == 0 && r.userAddress == 0, "the unmap of a mapped buffer");
    forget(s.pages[b->owner], *b);
    b->user = 0;
}

void release(Sweep &s, UInt32 actor, KmemBuffer &r)
{
    Buffer *b = described(s, r, actor);
    KmemBuffer before = r;
    UInt32 code = 0;
    as(s, actor, [&] { code = kmemFreeBuffer(&r); });
    if (b == nullptr) {
        check(s, code == KMEM_NO_SUCH_BUFFER, "the free of a record that describes no buffer");
        check(s, r.userAddress == before.userAddress, "the record changed");
        return;
    }
    check(s, code == 0 && r.userAddress == 0, "the free of a live buffer");
    for (auto &pages : s.pages)
        forget(pages, *b);
    s.live.erase(s.live.begin() + (b - s.live.data()));
}

// A PCI window of size bytes from the bus address: of the board, or inside
// one live buffer; anything else that touches RAM is refused.
void window(Sweep &s, UInt32 actor, UInt32 bus, UInt32 size)
{
    UInt32 first = bus / kPage;
    UInt32 frames = (bus % kPage + size + kPage - 1) / kPage;
    bool board = first >= boardFrame() && first + frames <= boardFrame() + kBoardBytes / kPage;
    bool inBuffer = false;
    for (const Buffer &b : s.live)
        inBuffer = inBuffer || (first >= b.firstFrame() && first + frames <= b.firstFrame() + b.frames());
    UInt32 user = 0;
    as(s, actor, [&] { user = mirkMapPciAreaToUser(bus, size); });
    bool mustFail = actor == kKernelThread || s.faultReached() || !(board || inBuffer);
    if (mustFail || user == 0) {
        check(s, mustFail, "the window " + hex(bus) + " + " + hex(size) + " was refused");
        check(s, user == 0, "a window over RAM that no live buffer owns, " + hex(bus) + " + " + hex(size));
        return;
    }
    UInt32 base = user & ~(kPage - 1);
    check(s, user % kPage == bus % kPage, "the window's page offset");
    check(s, base % (frames * kPage) == 0, "a window that is not at a multiple of its length");
    for (UInt32 i = 0; i < frames; i++)
        s.pages[actor][base + i * kPage] = first + i;
}

void giveBack(Sweep &s, UInt32 actor, UInt32 address, UInt32 size)
{
    UInt32 code = 0;
    as(s, actor, [&] { code = mirkUnmapPciAreaFromUser(address, size); });
    if (actor == kKernelThread) {
        check(s, code == UInt32(-kernel::einval), "a kernel thread's unmap");
        return;
    }
    check(s, code == 0, "the unmap of whole pages");
    UInt32 base = address & ~(kPage - 1);
    UInt32 end = base + (address % kPage + size + kPage - 1) / kPage * kPage;
    for (auto at = s.pages[actor].lower_bound(base); at != s.pages[actor].end() && at->first < end;)
        at = s.pages[actor].erase(at);
}

void runStep(Sweep &s, fuzz::Input &in)
{
    UInt32 head = in.byte();
    UInt32 actor = head & 3;
    Op op = Op((head >> 2) & 7);
    UInt32 faultByte = head >> 5 == 7 ? in.byte() : 0xFF;
    const sim::Fault kinds[] = {sim::Fault::Kmalloc, sim::Fault::Pages, sim::Fault::Mmap};
    s.faulting = faultByte != 0xFF && (op == Alloc || op == AllocMapped || op == Window || op == BufferWindow);
    s.kind = kinds[faultByte % 3];
    if (s.faulting)
        sim::failAfter(s.kind, 1 + faultByte / 3 % 3);
    s.doing = "actor " + std::to_string(actor) + " op " + std::to_string(op) +
              (s.faulting ? " fault " + std::to_string(faultByte % 3) + "/" + std::to_string(1 + faultByte / 3 % 3) : "");

    switch (op) {
    case Alloc:
    case AllocMapped: {
        allocate(s, actor, in.byte() * 64 + 1, op == AllocMapped);
        break;
    }
    case Unmap:
        if (!s.records.empty())
            unmap(s, actor, pick(s, in));
        break;
    case Free:
        if (!s.records.empty())
            release(s, actor, pick(s, in));
        break;
    case Copy:
        if (!s.records.empty())
            s.records.push_back(pick(s, in));
        break;
    case Window:
    case BufferWindow: {
        UInt32 target = in.byte();
        // From the board's window on, or from its last page, so that the
        // window may run past its end: the kernel refuses those frames.
        UInt32 bus = sim::boardBusAddress() + (target & 0x80 ? kBoardBytes - kPage : (target & 0x3F) * kPage);
        if (op == BufferWindow && !s.records.empty())
            bus = UInt32(pick(s, in).busAddress);
        bus += in.byte() * 64;
        UInt32 size = 1 + in.byte() * 64;
        window(s, actor, bus, size);
        break;
    }
    case GiveBack: {
        std::vector<UInt32> mapped;
        if (actor != kKernelThread)
            for (const auto &page : s.pages[actor])
                mapped.push_back(page.first);
        UInt32 address = mapped.empty() ? 0x60000000u : mapped[in.below(UInt32(mapped.size()))];
        address += in.byte() % 16 * 256;
        giveBack(s, actor, address, 1 + in.byte() * 64);
        break;
    }
    }
    sim::clearFaults();
    s.faulting = false;
}

}  // namespace

// One machine for every input (as the other harnesses), with the same
// three processes: each input starts and ends with nothing mapped and the
// pages and kmalloc records the one before found.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::machineUp();
    static const std::vector<sim::Process *> processes = {sim::currentProcess(), sim::newProcess(),
                                                          sim::newProcess()};
    Sweep s;
    s.processes = processes;
    sim::enter(s.processes[0]);
    const UInt32 kmallocBefore = sim::kmallocInUse();
    s.pagesBase = sim::pagesInUse();
    checkPages(s);
    fuzz::Input in(data, size);
    while (in.more()) {
        s.step++;
        runStep(s, in);
        checkPages(s);
    }

    s.doing = "cleaning up";
    for (const Buffer &b : std::vector<Buffer>(s.live)) {
        KmemBuffer r{P(b.kernel), b.user, b.kernel + 0x40000000u, b.size};
        release(s, kKernelThread, r);
    }
    for (UInt32 p = 0; p < kProcesses; p++)
        while (!s.pages[p].empty())
            giveBack(s, p, s.pages[p].begin()->first, kPage);
    checkPages(s);
    sim::enter(s.processes[0]);
    check(s, sim::kmallocInUse() == kmallocBefore, "kmalloc records left in use");
    return 0;
}
