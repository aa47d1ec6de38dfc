// Shared pieces of the kernel-buffer, PCI-window and /proc suites: record
// checks, views of the calling process's mappings, and byte access to
// addresses handed out as words.
#ifndef TESTS_KMEM_FIXTURE_H
#define TESTS_KMEM_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/machine.h"
#include "platform_mm/mm_calls.h"

#include "osal/errors.h"
#include "osal/kmem.h"
#include "osal/runtime.h"

namespace kmem {

constexpr UInt32 kPage = 4096;
constexpr const char *kUnit = "source/drivers/Linux/osal/zemKernelMem";

inline unsigned char *bytes(UInt32 address)
{
    return reinterpret_cast<unsigned char *>(static_cast<std::uintptr_t>(address));
}
inline unsigned char *bytes(Pointer address) { return static_cast<unsigned char *>(address); }
inline UInt32 word(Pointer address) { return static_cast<UInt32>(reinterpret_cast<std::uintptr_t>(address)); }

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
    const ErrorStack &stack = zemGetThreadContext()->errors;
    if (stack.count != 1)
        return ::testing::AssertionFailure() << stack.count << " records on the stack, not 1";
    const ErrorRecord &record = stack.records[0];
    std::string text = record.text ? record.text : "(null)";
    std::string head = std::string("file ") + kUnit + ",\tline ";
    const std::string tail = "\t(raised)";
    if (!record.library || std::string(record.library) != "Kernel Memory Buffers" || record.code != 1 ||
        text.compare(0, head.size(), head) != 0 || text.size() < head.size() + tail.size() ||
        text.compare(text.size() - tail.size(), std::string::npos, tail) != 0)
        return ::testing::AssertionFailure() << "record (" << (record.library ? record.library : "(null)") << ", "
                                             << record.code << ", \"" << text << "\")";
    *line = std::stoi(text.substr(head.size()));
    return ::testing::AssertionSuccess();
}

}  // namespace kmem

#endif
