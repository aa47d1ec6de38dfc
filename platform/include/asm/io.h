/* Mapping of bus ranges (host memory or the board's window) into the
   kernel's virtual address space. */
#ifndef _ASM_IO_H
#define _ASM_IO_H

#ifdef __cplusplus
extern "C" {
#endif

/* Maps size bytes from bus address address; null for a range that is
   neither host memory nor the board's window, or without room. */
void *ioremap(unsigned long address, unsigned long size);
void iounmap(volatile void *address);

#ifdef __cplusplus
}
#endif

#endif
