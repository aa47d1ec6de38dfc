// The address-space, ioremap and /proc calls of the kernel interface that
// the stand-in's own tests make directly, with the records they pass (the
// module's kernel-buffer suites read the same records), declared with host
// types (tests see no kernel header). The layouts are those of the kernel
// headers.
#ifndef TESTS_SUPPORT_MM_CALLS_H
#define TESTS_SUPPORT_MM_CALLS_H

#include <cstddef>
#include <cstdint>

#include "support/kernel_calls.h"

namespace kernel {

struct MmStruct;

struct VmArea {
    MmStruct *vm_mm;
    unsigned long vm_start;
    unsigned long vm_end;
    VmArea *vm_next;
    unsigned long vm_flags;
    unsigned long vm_pgoff;
};

struct MmStruct {
    VmArea *mmap;
    RwSemaphore mmap_sem;
};

struct PgProt {
    unsigned long pgprot;
};

struct ProcDirEntry {
    unsigned int low_ino;
    unsigned short namelen;
    const char *name;
    unsigned int mode;
    ProcDirEntry *next;
    ProcDirEntry *parent;
    ProcDirEntry *subdir;
    void *data;
    int (*read_proc)(char *page, char **start, long off, int count, int *eof, void *data);
    int (*write_proc)(void *file, const char *buffer, unsigned long count, void *data);
};

constexpr unsigned long protReadWrite = 0x3;
constexpr unsigned long reservationFlags = 0x62;  // private, anonymous, no swap reservation
constexpr unsigned long sharedUserPage = 0x452;
constexpr unsigned long vmIo = 0x4000;
constexpr unsigned long einval = 22, enomem = 12;

inline MmStruct *currentMm() { return static_cast<MmStruct *>(get_current()->mm); }
inline void *at(unsigned long address) { return reinterpret_cast<void *>(static_cast<std::uintptr_t>(address)); }
inline bool isError(unsigned long value) { return value > static_cast<unsigned long>(-1000L); }

}  // namespace kernel

extern "C" {
unsigned long do_mmap_pgoff(void *file, unsigned long address, unsigned long len, unsigned long prot,
                            unsigned long flags, unsigned long pgoff);
int do_munmap(kernel::MmStruct *mm, unsigned long address, std::size_t len);
kernel::VmArea *find_vma(kernel::MmStruct *mm, unsigned long address);
int remap_pfn_range(kernel::VmArea *vma, unsigned long address, unsigned long pfn, unsigned long size,
                    kernel::PgProt prot);
void *ioremap(unsigned long address, unsigned long size);
void iounmap(volatile void *address);
extern kernel::ProcDirEntry proc_root;
kernel::ProcDirEntry *create_proc_entry(const char *name, unsigned int mode, kernel::ProcDirEntry *parent);
void remove_proc_entry(const char *name, kernel::ProcDirEntry *parent);
}

#endif
