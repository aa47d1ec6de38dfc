/* Protection and flag values of mappings on this kernel. */
#ifndef _LINUX_MMAN_H
#define _LINUX_MMAN_H

#define PROT_READ 0x1
#define PROT_WRITE 0x2
#define MAP_SHARED 0x01
#define MAP_PRIVATE 0x02
#define MAP_ANONYMOUS 0x20
#define MAP_NORESERVE 0x40

#endif
