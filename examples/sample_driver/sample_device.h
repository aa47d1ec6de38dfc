/* The sample driver's device as its users see it: the board's registers
   and the requests that a user program makes of the driver.

   This header is shared by the driver and by the programs that call it
   (examples/sample_user, which osalsim's demo plays). A request runs in the calling
   process, like an ioctl: buffers that the driver maps for the caller are
   mapped into the caller's address space. */
#ifndef SAMPLE_DEVICE_H
#define SAMPLE_DEVICE_H

#include "osal/types.h"

/* The board's memory window on the PCI bus, and the part of it that the
   driver maps into kernel space. */
#define SAMPLE_BOARD_BUS 0x80000000u
#define SAMPLE_BOARD_MAPPED_BYTES (1u << 20)

/* Identification registers at the start of the window: 32-bit words in the
   processor's byte order, written by the board's firmware. */
#define SAMPLE_REG_BOARD_ID 0x0u
#define SAMPLE_REG_PROCESSOR_ID 0x4u

/* Board memory behind the registers that the driver hands out to its
   streams with an external pool. */
#define SAMPLE_BOARD_POOL_OFFSET 0x10000u
#define SAMPLE_BOARD_POOL_BYTES (SAMPLE_BOARD_MAPPED_BYTES - SAMPLE_BOARD_POOL_OFFSET)

/* The size of the buffer that SAMPLE_MAP_BUFFER maps for the caller. */
#define SAMPLE_USER_BUFFER_BYTES 16384u

/* Requests, with what *value carries. */
#define SAMPLE_MAP_BUFFER 1u      /* out: user address of a new kernel buffer mapped into the caller */
#define SAMPLE_CHECK_BUFFER 2u    /* out: sum of the buffer's 32-bit words, read through the kernel address */
#define SAMPLE_RELEASE_BUFFER 3u  /* unmaps the buffer from the caller and frees it */
#define SAMPLE_STATUS 4u          /* logs the driver's status and its pools */
#define SAMPLE_RELEASE_BOARD 5u   /* in: a board bus address to give back to the board's pool */
#define SAMPLE_WAIT_STREAMS 6u    /* waits until every frame of the streams has been checked */

/* Name of the request entry in the driver's export table. */
#define SAMPLE_REQUEST_SYMBOL "sampleRequest"

OSAL_EXTERN_C_BEGIN

/* Runs one request in the calling task, inside the driver's guard. 0 on
   success; a negative errno for a request that cannot be served (-22
   unknown request, -16 buffer already mapped or not mapped, -12 no memory);
   -33 when the request ended by a raise (the log then holds the
   backtrace), -512 when a signal interrupted it: the caller may make the
   same request again, as the kernel restarts an interrupted system call. */
int sampleRequest(UInt32 request, UInt32 *value);

OSAL_EXTERN_C_END

typedef int (*sampleRequestFun)(UInt32 request, UInt32 *value);

#endif
