/* The kernel's error numbers that the module and the stand-in use. */
#ifndef _LINUX_ERRNO_H
#define _LINUX_ERRNO_H

/* The stand-in kernel's own sources also see the host's C library, whose
   <errno.h> reaches this header by the same name: they get the host's
   full list first (same numbers). Module code has no such header behind. */
#if defined(__has_include_next)
#if __has_include_next(<linux/errno.h>)
#include_next <linux/errno.h>
#endif
#endif

#ifndef EPERM
#define EPERM 1
#endif
#ifndef EINTR
#define EINTR 4
#endif
#ifndef ENOMEM
#define ENOMEM 12
#endif
#ifndef EFAULT
#define EFAULT 14
#endif
#ifndef EINVAL
#define EINVAL 22
#endif
#ifndef EDOM
#define EDOM 33
#endif
#ifndef ERESTARTSYS
#define ERESTARTSYS 512
#endif

#endif
