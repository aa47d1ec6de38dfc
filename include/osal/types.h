/* Word types of the runtime. The module is ILP32 code: a Pointer, every
   handle and every address is one 32-bit word. */
#ifndef OSAL_TYPES_H
#define OSAL_TYPES_H

typedef unsigned int UInt32;
typedef int Int32;
typedef unsigned short UInt16;
typedef short Int16;
typedef unsigned char UInt8;
typedef unsigned long long UInt64;
typedef long long Int64;

/* One word that holds a pointer or an integer. */
typedef void *Pointer;

#ifdef __cplusplus
#define OSAL_EXTERN_C_BEGIN extern "C" {
#define OSAL_EXTERN_C_END }
#define OSAL_STATIC_ASSERT(condition, message) static_assert(condition, message)
#else
#define OSAL_EXTERN_C_BEGIN
#define OSAL_EXTERN_C_END
/* C99 has no static assertion: the C11 one, marked as the extension it is there. */
#define OSAL_STATIC_ASSERT(condition, message) __extension__ _Static_assert(condition, message)
#endif

/* Never returns to its caller. */
#define OSAL_NORETURN __attribute__((noreturn))

/* Takes its arguments on the stack: the jump routines do on i386, also
   where the kernel passes arguments in registers (-mregparm=3). */
#if defined(__i386__)
#define OSAL_STACK_ARGUMENTS __attribute__((regparm(0)))
#else
#define OSAL_STACK_ARGUMENTS
#endif

OSAL_STATIC_ASSERT(sizeof(void *) == 4, "the module is ILP32 code");
OSAL_STATIC_ASSERT(sizeof(UInt32) == 4 && sizeof(UInt64) == 8, "word sizes");

#endif
