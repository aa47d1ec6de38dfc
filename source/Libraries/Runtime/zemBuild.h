/* Results built in steps that may raise: what is made so far goes back
   before the raise travels on. Module-private. */
#ifndef ZEM_BUILD_H
#define ZEM_BUILD_H

#include "osal/types.h"

OSAL_EXTERN_C_BEGIN

/* Calls fill(result, data), which builds *result. When fill raises (a
   fatal message, a task exit), drop(*result) frees what it made and the
   raise goes on to the handler outside, unchanged; without such a handler
   fill runs as it is. */
void zemBuild(Pointer *result, void (*fill)(Pointer *result, Pointer data), Pointer data,
	      void (*drop)(Pointer result));

OSAL_EXTERN_C_END

#endif
