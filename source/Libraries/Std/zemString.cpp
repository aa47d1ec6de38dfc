/* String builders: buckets in a list, appended through the tail link. */
#include <stdarg.h>
#include <linux/kernel.h>
#include <linux/string.h>

#include "osal/list.h"
#include "osal/mempool.h"
#include "osal/messages.h"
#include "osal/stringbuilder.h"
#include "zemContainerCells.h"

/* The buffer of stringAddNum: 80 characters and the terminator. */
#define NUMBER_BUFFER_SIZE 81

static Pointer builderMalloc(UInt32 size)
{
	Pointer memory = zemMempoolMalloc(zemDefaultMemPool, size);
	if (memory == 0)
		zemOutOfMemory();
	return memory;
}

/* A bucket whose data area of size bytes is all room. When the area
   cannot be had, the record goes back before the fatal message. */
static StringBucket *bucketNew(UInt32 size)
{
	StringBucket *bucket = (StringBucket *)builderMalloc(sizeof(StringBucket));
	memset(bucket, 0, sizeof(StringBucket));
	bucket->areaSize = size;
	bucket->room = size;
	bucket->area = (char *)zemMempoolMalloc(zemDefaultMemPool, size);
	if (bucket->area == 0) {
		zemMempoolFree(bucket);
		zemOutOfMemory();
	}
	return bucket;
}

static void bucketDelete(StringBucket *bucket)
{
	zemMempoolFree(bucket->area);
	zemMempoolFree(bucket);
}

/* Copies the bucket's bytes in use to *position and advances it. */
static void bucketToBuf(StringBucket *bucket, char **position)
{
	UInt32 used = bucket->areaSize - bucket->room;
	memcpy(*position, bucket->area, used);
	*position += used;
}

static void builderClear(StringBuilder *builder)
{
	builder->length = 0;
	builder->bucketList = 0;
	builder->tail = &builder->bucketList;
	builder->current = 0;
}

static void freeBuckets(StringBuilder *builder)
{
	listTraverse(builder->bucketList, CONTAINER_ELT_FUN(bucketDelete), 0);
	listDelete(builder->bucketList);
}

/* Formats into buffer with at most NUMBER_BUFFER_SIZE - 1 characters. */
static void formatNumber(char *buffer, const char *format, ...)
{
	va_list arguments;
	va_start(arguments, format);
	vsnprintf(buffer, NUMBER_BUFFER_SIZE, format, arguments);
	va_end(arguments);
}

extern "C" {

StringBuilder *stringCreate(UInt32 bucketSize)
{
	StringBuilder *builder = (StringBuilder *)builderMalloc(sizeof(StringBuilder));
	builder->bucketSize = bucketSize;
	builderClear(builder);
	return builder;
}

void stringDelete(StringBuilder *builder)
{
	freeBuckets(builder);
	zemMempoolFree(builder);
}

void stringEmpty(StringBuilder *builder)
{
	freeBuckets(builder);
	builderClear(builder);
}

void stringAddBufLen(StringBuilder *builder, const void *bytes, UInt32 count)
{
	const char *from = (const char *)bytes;
	StringBucket *bucket = builder->current;
	if (bucket != 0) {
		UInt32 fill = count < bucket->room ? count : bucket->room;
		memcpy(bucket->area + (bucket->areaSize - bucket->room), from, fill);
		bucket->room -= fill;
		builder->length += fill;
		from += fill;
		count -= fill;
	}
	if (count == 0)
		return;
	bucket = bucketNew(count > builder->bucketSize ? count : builder->bucketSize);
	memcpy(bucket->area, from, count);
	ListCell *cell = listCons(bucket, 0);
	*builder->tail = cell;
	builder->tail = &cell->next;
	bucket->room = bucket->areaSize - count;
	builder->length += count;
	builder->current = bucket;
}

void stringAddBuf(StringBuilder *builder, const char *text)
{
	stringAddBufLen(builder, text, strlen(text));
}

void stringAddChar(StringBuilder *builder, UInt32 character)
{
	char byte = (char)character;
	stringAddBufLen(builder, &byte, 1);
}

void stringAddNum(StringBuilder *builder, const char *format, Int32 number)
{
	char buffer[NUMBER_BUFFER_SIZE];
	formatNumber(buffer, format, number);
	stringAddBuf(builder, buffer);
}

void stringAddString(StringBuilder *destination, StringBuilder *source)
{
	UInt32 length = source->length;
	char *text = stringToBuf(source);
	stringAddBufLen(destination, text, length);
	zemMempoolFree(text);
}

StringBuilder *stringCopy(StringBuilder *builder)
{
	StringBuilder *copy = stringCreate(128);
	stringAddString(copy, builder);
	return copy;
}

UInt32 stringSize(StringBuilder *builder)
{
	return builder->length;
}

char *stringToBuf(StringBuilder *builder)
{
	char *buffer = (char *)builderMalloc(builder->length + 1);
	char *position = buffer;
	listTraverse(builder->bucketList, CONTAINER_ELT_FUN(bucketToBuf), &position);
	*position = 0;
	return buffer;
}

}
