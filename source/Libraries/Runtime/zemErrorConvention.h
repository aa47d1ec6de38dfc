/* The error convention: how an operation fills the error stack.

   An operation that detects a failure itself clears the stack and pushes
   one record ("raise"); an operation whose callee failed pushes one record
   on top ("pass"). Both give back the code, so a check reads
       return ZEM_RAISE(OSAL_LIBRARY, OSAL_NO_MEMORY, "(raised)");
   Record texts are static strings made of the unit's source path (defined
   by the build as OSAL_SOURCE) and the line of the check. */
#ifndef ZEM_ERROR_CONVENTION_H
#define ZEM_ERROR_CONVENTION_H

#include "osal/errors.h"

/* The module's spelling of the record macros of osal/errors.h. */
#define ZEM_TEXT OSAL_RECORD_TEXT
#define ZEM_RAISE OSAL_RAISE
#define ZEM_PASS OSAL_PASS

#define OSAL_LIBRARY "Osal"

#endif
