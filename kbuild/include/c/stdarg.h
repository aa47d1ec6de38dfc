/* For the C files that kbuild compiles with osal's headers: 6.1 compiles
   without the compiler's own headers and has the variable arguments in
   <linux/stdarg.h>. */
#include <linux/stdarg.h>
