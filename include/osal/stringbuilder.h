/* String builders: text (or any bytes) collected piece by piece in a
   chain of buckets, without moving what is already held. Each bucket is a
   separate data area filled from the front; a new bucket is added only
   when the last one is full, so every bucket but the last has no room
   left. stringToBuf takes the whole text out as one new zero-terminated
   buffer.

   A builder owns its buckets, their data areas and the list cells that
   chain them; the buffer of stringToBuf belongs to the caller. All memory
   comes from the default pool; exhaustion is fatal (zemOutOfMemory), and
   nothing is pushed on the error stack. A builder takes no lock: callers
   serialise. */
#ifndef OSAL_STRINGBUILDER_H
#define OSAL_STRINGBUILDER_H

#include "osal/types.h"
#include "osal/list.h"

/* One bucket, 12 bytes; its bytes in use are the first areaSize - room of area. */
typedef struct StringBucket {
	UInt32 areaSize;   /* size of the data area in bytes */
	UInt32 room;       /* bytes still free at the end of the data area */
	char *area;        /* the data area, a pool allocation of its own */
} StringBucket;

/* The builder record, 20 bytes. Invariants: length is the sum of the bytes
   in use over all buckets; every bucket but the last is full; the text is
   the buckets' bytes in list order; current is the last bucket (null when
   there is none) and tail the link where the next cell goes. */
typedef struct StringBuilder {
	UInt32 bucketSize;      /* smallest data size of a new bucket */
	UInt32 length;          /* bytes held */
	List bucketList;        /* the buckets in text order; each element a StringBucket* */
	List *tail;             /* &bucketList while empty, else the last cell (its first word is next) */
	StringBucket *current;  /* the last bucket, the only one that may have room */
} StringBuilder;

OSAL_STATIC_ASSERT(sizeof(StringBucket) == 12, "StringBucket is three words");
OSAL_STATIC_ASSERT(sizeof(StringBuilder) == 20, "StringBuilder is five words");

OSAL_EXTERN_C_BEGIN

/* A new empty builder whose new buckets hold at least bucketSize bytes. */
StringBuilder *stringCreate(UInt32 bucketSize);
/* Frees every bucket with its data area, the list cells and the builder. */
void stringDelete(StringBuilder *builder);
/* Frees every bucket and cell; the builder is empty again and keeps its bucketSize. */
void stringEmpty(StringBuilder *builder);
/* Appends count bytes: the last bucket's room first, the rest into one new
   bucket of max(rest, bucketSize) bytes. A count of 0 changes nothing. */
void stringAddBufLen(StringBuilder *builder, const void *bytes, UInt32 count);
/* Appends a zero-terminated text without its terminator. */
void stringAddBuf(StringBuilder *builder, const char *text);
/* Appends one byte, the low byte of character. */
void stringAddChar(StringBuilder *builder, UInt32 character);
/* Appends number formatted by format (one conversion of a 32-bit word) in
   a buffer of 81 bytes. Output longer than 80 characters is cut to its first 80. */
void stringAddNum(StringBuilder *builder, const char *format, Int32 number);
/* Appends the whole text of source; source may be destination (its text doubles). */
void stringAddString(StringBuilder *destination, StringBuilder *source);
/* A new builder of bucketSize 128 holding the text in one bucket (none when empty). */
StringBuilder *stringCopy(StringBuilder *builder);
/* The number of bytes held. */
UInt32 stringSize(StringBuilder *builder);
/* A new buffer of stringSize + 1 bytes from the default pool: the text and a
   zero byte. The caller frees it with zemMempoolFree; the builder does not change. */
char *stringToBuf(StringBuilder *builder);

OSAL_EXTERN_C_END

#endif
