/* The error stack of the calling thread and the module's log output.

   An operation that fails returns a non-zero UInt32 code and leaves records
   on the calling thread's error stack: the operation that detected the
   failure clears the stack and pushes one record, and each caller that
   passes the failure on pushes one more. */
#ifndef OSAL_ERRORS_H
#define OSAL_ERRORS_H

#include <stdarg.h>
#include "osal/types.h"

/* One record: which library failed, with which code, where and why. The
   strings are not copied: they must outlive the record (string constants). */
typedef struct ErrorRecord {
	const char *library;
	UInt32 code;
	const char *text;   /* "file <path>,\tline <n>\t(raised)" or "...\t(failed: <condition>)" */
} ErrorRecord;

#define ERR_STACK_SLOTS 10
#define ERR_STACK_MAX 9

/* Slot 0 is the oldest record; at most 9 are counted, and the tenth slot
   only ever receives the overflow marker text. */
typedef struct ErrorStack {
	ErrorRecord records[ERR_STACK_SLOTS];
	UInt32 count;
} ErrorStack;

OSAL_STATIC_ASSERT(sizeof(ErrorRecord) == 12, "ErrorRecord is three words");
OSAL_STATIC_ASSERT(sizeof(ErrorStack) == 124, "ErrorStack is ten records and a count");

/* Codes of the library "Osal". */
#define OSAL_NOT_AVAILABLE 1      /* a try operation found the resource taken */
#define OSAL_INTERRUPTED 3        /* a signal is pending during or after a wait */
#define OSAL_NO_MEMORY 4
#define OSAL_NO_HANDLE 6          /* no thread handle to suspend on */
#define OSAL_NOT_UP 10            /* the module has not finished loading */
#define OSAL_NO_CONTEXT 12        /* the calling thread has no registered context */
#define OSAL_BAD_PRIORITY 13
#define OSAL_NOT_INSIDE 14        /* the caller is not the thread inside the condition */
#define OSAL_TOO_LONG 15          /* sleep duration too long to convert to ticks */
#define OSAL_NULL_RESULT 16

/* The record text of the line where it is used: "file <unit>,\tline <n>\t<tail>",
   with tail "(raised)" or "(failed: <condition>)". The unit is OSAL_SOURCE,
   which the build defines for each source file as its path without
   extension (osal_add_driver does it for a driver's files). */
#define OSAL_STRINGIFY_(x) #x
#define OSAL_STRINGIFY(x) OSAL_STRINGIFY_(x)
#define OSAL_RECORD_TEXT(tail) "file " OSAL_SOURCE ",\tline " OSAL_STRINGIFY(__LINE__) "\t" tail

/* A failure found here: clears the stack, pushes one record with this file
   and line, and gives code, so a check reads
       return OSAL_RAISE("My driver", 2, "(raised)"); */
#define OSAL_RAISE(library, code, tail) errRaise((library), (code), OSAL_RECORD_TEXT(tail))
/* A failure that a callee reported: pushes one record on top; gives code. */
#define OSAL_PASS(library, code, tail) errPass((library), (code), OSAL_RECORD_TEXT(tail))

typedef void (*errReportFun)(int isLast, const char *library, UInt32 code, const char *text,
			     Pointer data);

OSAL_EXTERN_C_BEGIN

/* Empties the current context's stack (the records stay, uncounted). */
void errClear(void);
/* errClear, then errPush; returns code. */
UInt32 errRaise(const char *library, UInt32 code, const char *text);
/* errPush on top of what the callee left; returns code. */
UInt32 errPass(const char *library, UInt32 code, const char *text);
/* Pushes one record on the current context's stack; with 9 counted, marks
   slot 9 "-- Error Stack Overflow --" and drops the record. */
void errPush(const char *library, UInt32 code, const char *text);
/* Logs the counted records of stack (null: the current one), oldest first. */
void errPrintBacktrace(ErrorStack *stack);
/* Calls callback for every counted record, newest first; isLast is 1 for slot 0. */
void errReportBacktrace(ErrorStack *stack, errReportFun callback, Pointer data);
/* A copy of stack (null: the current one) from the default pool, or null
   when the pool has no memory or does not exist (before load, after unload). */
ErrorStack *errCopyBacktrace(ErrorStack *stack);
/* Frees a copy; null does nothing. */
void errDeleteBacktrace(ErrorStack *copy);

/* Writes one piece of formatted text (at most 299 characters) to the kernel log. */
void __SYSLOG(const char *format, ...) __attribute__((format(printf, 1, 2)));
void __VSYSLOG(const char *format, va_list arguments);

OSAL_EXTERN_C_END

#endif
