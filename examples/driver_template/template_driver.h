/* The requests of the template driver, shared by the driver and its
   tests (and user programs): templateRequest(code, &value) gives 0, a
   negative errno for a request it cannot serve, -33 after a fatal
   condition and -512 when a signal ended a wait. */
#ifndef TEMPLATE_DRIVER_H
#define TEMPLATE_DRIVER_H

#include <osal/types.h>

#define TEMPLATE_ADD 1u    /* adds value to the driver's total; value becomes the total */
#define TEMPLATE_POST 2u   /* posts one event */
#define TEMPLATE_WAIT 3u   /* waits for an event; a signal ends the wait */
#define TEMPLATE_FAIL 4u   /* ends the request with a fatal message, on purpose */

OSAL_EXTERN_C_BEGIN

/* Runs one request in the calling task, under the module's guard. */
int templateRequest(UInt32 code, UInt32 *value);

OSAL_EXTERN_C_END

#endif
