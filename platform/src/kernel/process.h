// Processes of the stand-in kernel: a number and an address space. The
// parts that manage user mappings keep their own per-process state beside
// this record, keyed by it.
#ifndef SIM_KERNEL_PROCESS_H
#define SIM_KERNEL_PROCESS_H

#include <vector>

#include <linux/mm.h>

#include "sim_internal.h"

namespace sim {

struct Process {
    int id;                    // the tgid of its tasks
    struct mm_struct *mm;      // its address space (mm->mmap_sem is its lock); null once it has ended
};

namespace core {

// The process whose address space mm is, or null (also for an ended one).
Process *processOf(struct mm_struct *mm);
// Removes every mapping of mm, which has no users left, as exit_mmap does.
void exitMmap(struct mm_struct *mm);

}  // namespace core
}  // namespace sim

#endif
