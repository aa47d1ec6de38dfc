/* The driver's header compiles as C99: building this file is the check. */
#include "osal.h"

int osalHeaderCompilesAsC99(void)
{
	return (int)sizeof(ThreadContext);
}
