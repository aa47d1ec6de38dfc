/* Lists of words: singly linked chains of two-word cells. A List is the
   pointer to its first cell; the empty list is null. There is no header:
   no length, no tail pointer. A list owns its cells, never its elements;
   elements are compared only by word value (or by the caller's ordering in
   listSort). The only failure is exhaustion of the default pool, which is
   fatal (zemOutOfMemory); nothing is pushed on the error stack. */
#ifndef OSAL_LIST_H
#define OSAL_LIST_H

#include "osal/types.h"
#include "osal/stdfun.h"

struct SetRecord;

/* One cell, 8 bytes from the default pool. `next` must stay the first word:
   listDelete reads nothing else, so it frees any chain of pool cells linked
   through their first word (the bucket chains of the set and the maps). */
typedef struct ListCell {
	struct ListCell *next;   /* the following cell, null in the last */
	Pointer element;
} ListCell;

typedef ListCell *List;

OSAL_STATIC_ASSERT(sizeof(ListCell) == 8, "ListCell is two words, next first");

OSAL_EXTERN_C_BEGIN

/* A new cell holding element in front of tail (not copied); the new list. */
List listCons(Pointer element, List tail);
/* *list = listCons(element, *list); the shape of a stdEltFun. */
void listAddTo(Pointer element, List *list);
/* Frees every cell of the chain in chain order; elements untouched; null allowed. */
void listDelete(List list);
/* The element at position index (from 0), or 0 past the end. */
Pointer listIndex(List list, UInt32 index);
/* Unlinks and frees the cell at index; returns the resulting list (unchanged past the end). */
List listRemove(List list, UInt32 index);
/* Unlinks and frees the first cell holding element (same word); returns the resulting list. */
List listDeleteFrom(Pointer element, List list);
/* f(element, data) for every cell, first to last; f may free its element. */
void listTraverse(List list, stdEltFun f, Pointer data);
/* The number of cells. */
UInt32 listSize(List list);
/* Merge sort that deals the cells out; ascending under lessEq; stores the new first cell in *list.
   Not stable: three equal elements e1, e2, e3 come out as e2, e3, e1. Allocates nothing.
   stdIntLessEq and stdPointerLessEq are compared inline, with the results of the calls. */
void listSort(List *list, stdLessEqFun lessEq);
/* New cells with the same elements in the same order; null for the empty list. */
List listCopy(List list);
/* Links second behind first's last cell and returns first (second when first is empty). */
List listConcat(List first, List second);
/* Reverses the chain in place; returns the former last cell. */
List listReverse(List list);
/* 1 when some cell holds element (same word), else 0. */
UInt32 listContains(List list, Pointer element);
/* A new hash set sized by listSize(list) holding the elements, added in list order. */
struct SetRecord *listToSet(List list, stdHashFun hash, stdEqualFun equal);

OSAL_EXTERN_C_END

#endif
