/* The module's log output: every text of the module reaches the kernel log
   through these two functions, in pieces of at most 299 characters and
   without a level marker, so that pieces continue one log line. */
#include <stdarg.h>
#include <linux/kernel.h>

#include "osal/errors.h"

/* One piece: the formatted text cut to what the buffer holds. */
#define SYSLOG_BUFFER_BYTES 300

void __VSYSLOG(const char *format, va_list arguments)
{
	char buffer[SYSLOG_BUFFER_BYTES];

	vsnprintf(buffer, sizeof buffer, format, arguments);
	printk("%s", buffer);
}

void __SYSLOG(const char *format, ...)
{
	va_list arguments;

	va_start(arguments, format);
	__VSYSLOG(format, arguments);
	va_end(arguments);
}
