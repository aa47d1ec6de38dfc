/* Page descriptors and the address space of a process. */
#ifndef _LINUX_MM_H
#define _LINUX_MM_H

#include <linux/types.h>
#include <linux/rwsem.h>
#include <linux/mman.h>
#include <asm/atomic.h>
#include <asm/bitops.h>
#include <asm/page.h>

/* One per physical page, indexed by physical address >> PAGE_SHIFT. */
struct page {
	unsigned long flags;   /* page flags; bit PG_reserved marks a reserved page */
	atomic_t _count;       /* usage counter */
};

#define PG_reserved 10

/* The page flags of a page table entry for a shared read-write user page. */
#define _PAGE_PRESENT 0x002
#define _PAGE_USER 0x010
#define _PAGE_RW 0x040
#define _PAGE_ACCESSED 0x400
#define PAGE_SHARED __pgprot(_PAGE_PRESENT | _PAGE_USER | _PAGE_RW | _PAGE_ACCESSED)

struct file;
struct mm_struct;

/* One mapped range [vm_start, vm_end) of a process. */
struct vm_area_struct {
	struct mm_struct *vm_mm;
	unsigned long vm_start;
	unsigned long vm_end;
	struct vm_area_struct *vm_next;
	unsigned long vm_flags;
	unsigned long vm_pgoff;          /* in pages: vm_start >> PAGE_SHIFT for anonymous memory, the
	                                    first page frame once remap_pfn_range filled the range */
};

#define VM_READ 0x00000001
#define VM_WRITE 0x00000002
#define VM_IO 0x00004000                /* filled by remap_pfn_range with page frames */

/* A process's address space. Its mappings last while it has users (its
   tasks: 0 once the process has exited and they are gone); the record
   itself lasts while references are held on it (the users count as one),
   and mmdrop of the last frees it. */
struct mm_struct {
	struct vm_area_struct *mmap;     /* the mapped ranges, by address */
	struct rw_semaphore mmap_sem;    /* held while mappings change */
	atomic_t mm_users;
	atomic_t mm_count;
};

#ifdef __cplusplus
extern "C" {
#endif

extern struct page *mem_map;
/* The number of page frames of RAM: frames 0 to max_mapnr - 1 have a descriptor. */
extern unsigned long max_mapnr;

/* Reserves len bytes of the current process's address space; returns the
   address, or a negative error number (as an unsigned long) on refusal. */
unsigned long do_mmap_pgoff(struct file *file, unsigned long address, unsigned long len,
			    unsigned long prot, unsigned long flags, unsigned long pgoff);
/* Removes [address, address + len) from mm; 0, or a negative error number. */
int do_munmap(struct mm_struct *mm, unsigned long address, size_t len);
/* The first range of mm that ends above address, or null. */
struct vm_area_struct *find_vma(struct mm_struct *mm, unsigned long address);
/* Maps the physical pages from pfn on at address in the range vma. */
int remap_pfn_range(struct vm_area_struct *vma, unsigned long address, unsigned long pfn,
		    unsigned long size, pgprot_t prot);
/* Frees the record of an address space without users: mmdrop's last reference. */
void __mmdrop(struct mm_struct *mm);
/* Lets go of a user of mm, taken by atomic_inc(&mm->mm_users): the last
   one removes the mappings and drops the users' reference on the record. */
void mmput(struct mm_struct *mm);

#ifdef __cplusplus
}
#endif

/* Lets go of a reference on mm's record, taken by atomic_inc(&mm->mm_count). */
static inline void mmdrop(struct mm_struct *mm)
{
	if (atomic_dec_return(&mm->mm_count) == 0)
		__mmdrop(mm);
}

/* Whether the page frame is one of RAM. */
#define pfn_valid(pfn) ((unsigned long)(pfn) < max_mapnr)

#define IS_ERR_VALUE(x) ((unsigned long)(x) > (unsigned long)-1000L)

#endif
