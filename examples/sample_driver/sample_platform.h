/* The sample driver's platform part: what it needs of the machine beyond
   the runtime, one file per platform. board_desk.cpp serves the stand-in
   (the desk's board at its fixed bus address, requests through the
   driver's export table); kernel/board_kernel.c serves a real Linux 6.1
   kernel (the board found on the PCI bus, requests through a character
   device), built by kbuild. C, so that the kernel's side is C. */
#ifndef SAMPLE_PLATFORM_H
#define SAMPLE_PLATFORM_H

#include "osal/types.h"

struct proc_dir_entry;

OSAL_EXTERN_C_BEGIN

/* The bus address of the board's memory window, or 0 when there is no
   board; samplePlatformClose gives back what finding it took. */
UInt32 samplePlatformBus(void);
void samplePlatformClose(void);

/* The live child of parent named name, or null; whether dir has no child. */
struct proc_dir_entry *sampleProcChild(struct proc_dir_entry *parent, const char *name);
int sampleProcEmpty(struct proc_dir_entry *dir);
/* A read-only file name under dir whose every read gives the text that
   fill writes into text (at most room bytes; it returns the length or a
   negative result), or null. remove_proc_entry takes it away. */
struct proc_dir_entry *sampleProcTextFile(struct proc_dir_entry *dir, const char *name,
					  int (*fill)(char *text, int room));

/* The period of the streams' frames, in ticks of 4 ms: SAMPLE_FRAME_TICKS
   on the desk; on a real kernel the module parameter frame_ticks, by
   default the same, longer for machines whose user programs start slowly
   (a program's requests must come while the streams run). */
#define SAMPLE_FRAME_TICKS 2u
UInt32 sampleFrameTicks(void);

/* Opens the user programs' way to sampleRequest: 0, or a negative errno.
   sampleDeviceClose closes it if it is open. */
int sampleDeviceOpen(void);
void sampleDeviceClose(void);

OSAL_EXTERN_C_END

#endif
