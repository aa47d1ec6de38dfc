/* The long jump back into a _ppcsetjmp call. Module-private: code outside
   the module raises through the messages and task exits. */
#ifndef ZEM_JUMP_H
#define ZEM_JUMP_H

#include "osal/runtime.h"

OSAL_EXTERN_C_BEGIN

/* Resumes the _ppcsetjmp call that filled buffer, which then returns value
   (1 when value is 0). Valid only on the task that filled the buffer, while
   the function that called _ppcsetjmp has not returned. */
OSAL_NORETURN void _ppclongjmp(JumpBuffer *buffer, int value) OSAL_STACK_ARGUMENTS;

OSAL_EXTERN_C_END

#endif
