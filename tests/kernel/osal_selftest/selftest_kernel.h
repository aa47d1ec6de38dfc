/* What the self-test asks of the kernel beside osal: C functions in
   selftest_kernel.c, compiled by kbuild against the kernel's tree. Tasks
   are named by the address of their record (zemCurrentNativeThread). */
#ifndef OSAL_SELFTEST_KERNEL_H
#define OSAL_SELFTEST_KERNEL_H

#ifdef __cplusplus
extern "C" {
#endif

/* Copies the name of the task at task (at most 15 characters and a zero)
   to name, which holds 16 bytes. */
void selftestTaskName(unsigned int task, char *name);
/* Makes SIGTERM pending for the task at task. */
void selftestSignal(unsigned int task);
/* Writes, or reads, the word at a user address of the calling process;
   0, or non-zero when the access faults. */
int selftestUserWrite(unsigned int address, unsigned int value);
int selftestUserRead(unsigned int address, unsigned int *value);
/* Removes the directory name under /proc's root with all it holds. */
void selftestProcRemove(const char *name);

#ifdef __cplusplus
}
#endif

#endif
