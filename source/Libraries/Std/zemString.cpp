/* String builders: buckets in a list, appended through the tail link. */
#include <stdarg.h>
#include <linux/kernel.h>
#include <linux/string.h>

#include "osal/list.h"
#include "osal/mempool.h"
#include "osal/messages.h"
#include "osal/stringbuilder.h"
#include "Libraries/Runtime/zemBuild.h"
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

/* A bucket whose data area of size bytes is all room, in a list cell of
   its own. When any of the three blocks cannot be had, those obtained go
   back before the fatal message, so a failed append changes nothing. */
static ListCell *bucketCellNew(UInt32 size)
{
	StringBucket *bucket = (StringBucket *)zemMempoolMalloc(zemDefaultMemPool, sizeof(StringBucket));
	char *area = (char *)zemMempoolMalloc(zemDefaultMemPool, size);
	ListCell *cell = (ListCell *)zemMempoolMalloc(zemDefaultMemPool, sizeof(ListCell));
	if (bucket == 0 || area == 0 || cell == 0) {
		zemMempoolFree(cell);
		zemMempoolFree(area);
		zemMempoolFree(bucket);
		zemOutOfMemory();
	}
	memset(bucket, 0, sizeof(StringBucket));
	bucket->areaSize = size;
	bucket->room = size;
	bucket->area = area;
	cell->element = bucket;
	cell->next = 0;
	return cell;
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

/* The new bucket, when one is needed, is had before any byte is copied. */
void stringAddBufLen(StringBuilder *builder, const void *bytes, UInt32 count)
{
	const char *from = (const char *)bytes;
	StringBucket *bucket = builder->current;
	UInt32 room = bucket != 0 ? bucket->room : 0;
	UInt32 fill = count < room ? count : room;
	ListCell *cell = 0;
	if (count > fill)
		cell = bucketCellNew(count - fill > builder->bucketSize ? count - fill : builder->bucketSize);
	if (fill != 0) {
		memcpy(bucket->area + (bucket->areaSize - bucket->room), from, fill);
		bucket->room -= fill;
		builder->length += fill;
		from += fill;
		count -= fill;
	}
	if (cell == 0)
		return;
	bucket = (StringBucket *)cell->element;
	memcpy(bucket->area, from, count);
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

/* The text of data's source, of data's length, goes into data's
   destination; a raise on the way frees the text (zemBuild). */
typedef struct TextMove {
	StringBuilder *destination;
	UInt32 length;
} TextMove;

static void appendText(Pointer *text, Pointer data)
{
	TextMove *move = (TextMove *)data;
	stringAddBufLen(move->destination, *text, move->length);
}

/* Called, never taken by address: the module reaches the pool's free only
   through its import slot, where the driver checks of osalsim watch it. */
static void dropText(Pointer text)
{
	zemMempoolFree(text);
}

static void addStringOf(Pointer *copy, Pointer source)
{
	stringAddString((StringBuilder *)*copy, (StringBuilder *)source);
}

void stringAddString(StringBuilder *destination, StringBuilder *source)
{
	TextMove move = {destination, source->length};
	Pointer text = stringToBuf(source);
	zemBuild(&text, appendText, &move, dropText);
	zemMempoolFree(text);
}

StringBuilder *stringCopy(StringBuilder *builder)
{
	Pointer copy = stringCreate(128);
	zemBuild(&copy, addStringOf, builder, CONTAINER_DROP(stringDelete));
	return (StringBuilder *)copy;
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
