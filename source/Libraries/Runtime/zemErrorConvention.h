/* The error convention: how an operation fills the error stack.

   An operation that detects a failure itself clears the stack and pushes
   one record ("raise"); an operation whose callee failed pushes one record
   on top ("pass"). Both give back the code, so a check reads
       return ZEM_RAISE(OSAL_LIBRARY, OSAL_NO_MEMORY, "(raised)");
   Record texts are static strings made of the unit's source path (defined
   by the build as ZEM_SOURCE) and the line of the check. */
#ifndef ZEM_ERROR_CONVENTION_H
#define ZEM_ERROR_CONVENTION_H

#include "osal/errors.h"

#define ZEM_STRINGIFY_(x) #x
#define ZEM_STRINGIFY(x) ZEM_STRINGIFY_(x)

/* The record text of the current line: "file <unit>,\tline <n>\t<tail>". */
#define ZEM_TEXT(tail) "file " ZEM_SOURCE ",\tline " ZEM_STRINGIFY(__LINE__) "\t" tail

#define ZEM_RAISE(library, code, tail) errRaise((library), (code), ZEM_TEXT(tail))
#define ZEM_PASS(library, code, tail) errPass((library), (code), ZEM_TEXT(tail))

#define OSAL_LIBRARY "Osal"

OSAL_EXTERN_C_BEGIN

/* errClear, then errPush; returns code. */
UInt32 errRaise(const char *library, UInt32 code, const char *text);
/* errPush on top of what the callee left; returns code. */
UInt32 errPass(const char *library, UInt32 code, const char *text);

OSAL_EXTERN_C_END

#endif
