// Shared pieces of the kernel-buffer, PCI-window and /proc suites: record
// checks, views of the calling process's mappings, and byte access to
// addresses handed out as words.
#ifndef TESTS_KMEM_FIXTURE_H
#define TESTS_KMEM_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "support/machine.h"
#include "support/mm_calls.h"
#include "support/records.h"
#include "support/words.h"

#include "osal/errors.h"
#include "osal/kmem.h"
#include "osal/runtime.h"

namespace kmem {

constexpr UInt32 kPage = 4096;
constexpr const char *kUnit = "source/drivers/Linux/osal/zemKernelMem";

using support::W;

inline unsigned char *bytes(Pointer address) { return static_cast<unsigned char *>(address); }
inline unsigned char *bytes(UInt32 address) { return bytes(support::P(address)); }

// Whether each page of [address, address + len) is mapped in the calling process.
inline std::vector<bool> pages(UInt32 address, UInt32 len)
{
    std::vector<bool> out;
    for (std::uint64_t page = address; page < std::uint64_t(address) + len; page += kPage)
        out.push_back(sim::mapped(sim::currentProcess(), static_cast<UInt32>(page)));
    return out;
}

using Range = std::pair<UInt32, UInt32>;

// The ranges [start, end) mapped in the calling process, in address order.
inline std::vector<Range> ranges()
{
    std::vector<Range> out;
    for (kernel::VmArea *vma = kernel::currentMm()->mmap; vma; vma = vma->vm_next)
        out.emplace_back(UInt32(vma->vm_start), UInt32(vma->vm_end));
    return out;
}

inline int mappings() { return int(ranges().size()); }

// The error stack holds one record ("Kernel Memory Buffers", 1, "file <unit>,\tline <n>\t(raised)");
// *line receives n.
inline ::testing::AssertionResult raisedAt(int *line)
{
    ::testing::AssertionResult result = support::isOnlyRecord("Kernel Memory Buffers", KMEM_NO_BUFFER, kUnit,
        "(raised)");
    if (result)
        *line = support::lineOf(support::errors().records[0]);
    return result;
}

}  // namespace kmem

#endif
