/* What the self-test asks of the kernel beside osal: on a real kernel C
   functions in selftest_kernel.c, compiled by kbuild against the kernel's
   tree; on the desk selftest_desk.cpp, through the stand-in's harness. */
#ifndef OSAL_SELFTEST_KERNEL_H
#define OSAL_SELFTEST_KERNEL_H

#ifdef __cplusplus
extern "C" {
#endif

/* A handle of the calling task, for selftestSignal. */
unsigned long selftestCurrentTask(void);
/* Copies the calling task's name (at most 15 characters and a zero) to
   name, which holds 16 bytes. */
void selftestCurrentTaskName(char *name);
/* Makes a signal pending for the task (SIGTERM on a real kernel). */
void selftestSignal(unsigned long task);
/* The bus address of the board's memory window (1 MiB or more, its first
   word the board's identifier), or 0 when there is no board;
   selftestBoardClose gives back what finding it took. */
unsigned int selftestBoardOpen(void);
void selftestBoardClose(void);
/* Writes, or reads, the word at a user address of the calling process;
   0, or non-zero when the access faults. */
int selftestUserWrite(unsigned int address, unsigned int value);
int selftestUserRead(unsigned int address, unsigned int *value);

#ifdef __cplusplus
}
#endif

#endif
