/* Lists: chains of two-word cells from the default pool, `next` first. */
#include "osal/list.h"
#include "osal/mempool.h"
#include "osal/messages.h"
#include "osal/set.h"
#include "Libraries/Runtime/zemBuild.h"
#include "zemContainerCells.h"

List listCons(Pointer element, List tail)
{
	ListCell *cell = (ListCell *)zemMempoolMalloc(zemDefaultMemPool, sizeof(ListCell));
	if (cell == 0)
		zemOutOfMemory();
	cell->element = element;
	cell->next = tail;
	return cell;
}

void listAddTo(Pointer element, List *list)
{
	*list = listCons(element, *list);
}

void listDelete(List list)
{
	chainFree(list);
}

Pointer listIndex(List list, UInt32 index)
{
	for (; list != 0; list = list->next, index--)
		if (index == 0)
			return list->element;
	return 0;
}

List listRemove(List list, UInt32 index)
{
	for (ListCell **link = &list; *link != 0; link = &(*link)->next, index--) {
		if (index == 0) {
			chainUnlink(link);
			break;
		}
	}
	return list;
}

List listDeleteFrom(Pointer element, List list)
{
	for (ListCell **link = &list; *link != 0; link = &(*link)->next) {
		if ((*link)->element == element) {
			chainUnlink(link);
			break;
		}
	}
	return list;
}

void listTraverse(List list, stdEltFun f, Pointer data)
{
	while (list != 0) {
		ListCell *next = list->next;
		f(list->element, data);
		list = next;
	}
}

UInt32 listSize(List list)
{
	UInt32 size = 0;
	for (; list != 0; list = list->next)
		size++;
	return size;
}

/* The sort compiled once per kind of ordering (containerOrderKind), so that
   the standard orderings compare inline; sortOfKind picks the one of a kind. */
static void sortGeneral(List *list, stdLessEqFun lessEq);
static void sortIntegers(List *list);
static void sortPointers(List *list);

static inline void sortOfKind(List *list, UInt32 orderKind, stdLessEqFun lessEq)
{
	if (orderKind == HASH_KIND_INTEGER)
		sortIntegers(list);
	else if (orderKind == HASH_KIND_POINTER)
		sortPointers(list);
	else
		sortGeneral(list, lessEq);
}

/* Deals the cells out into two chains that both run against the input
   order (each cell points to the one two places before it), sorts each,
   then merges them, taking from the first chain when lessEq allows. The
   three kinds of ordering run the same steps and make the same
   comparisons; only the inline ones make no call. */
static inline __attribute__((always_inline)) void sortCells(List *list, UInt32 orderKind, stdLessEqFun lessEq)
{
	ListCell *cell = *list;
	if (cell == 0 || cell->next == 0)
		return;
	ListCell *last = cell->next;
	if (last->next == 0) {
		/* Two cells deal out into one each; the merge compares them once. */
		if (!containerLessEq(orderKind, lessEq, cell->element, last->element)) {
			last->next = cell;
			cell->next = 0;
			*list = last;
		}
		return;
	}

	ListCell *twoBack = 0;
	ListCell *oneBack = 0;
	while (cell != 0) {
		ListCell *next = cell->next;
		cell->next = twoBack;
		twoBack = oneBack;
		oneBack = cell;
		cell = next;
	}
	List first = twoBack;
	List second = oneBack;
	sortOfKind(&first, orderKind, lessEq);
	sortOfKind(&second, orderKind, lessEq);

	List result = 0;
	ListCell **tail = &result;
	while (first != 0 && second != 0) {
		if (containerLessEq(orderKind, lessEq, first->element, second->element)) {
			*tail = first;
			first = first->next;
		} else {
			*tail = second;
			second = second->next;
		}
		tail = &(*tail)->next;
	}
	*tail = first != 0 ? first : second;
	*list = result;
}

static void sortGeneral(List *list, stdLessEqFun lessEq)
{
	sortCells(list, HASH_KIND_GENERAL, lessEq);
}

static void sortIntegers(List *list)
{
	sortCells(list, HASH_KIND_INTEGER, stdIntLessEq);
}

static void sortPointers(List *list)
{
	sortCells(list, HASH_KIND_POINTER, stdPointerLessEq);
}

void listSort(List *list, stdLessEqFun lessEq)
{
	sortOfKind(list, containerOrderKind(lessEq), lessEq);
}

/* Appends copies of the cells of source to the empty *result; the chain
   built so far always ends in null, so zemBuild can drop it. */
static void copyCells(Pointer *result, Pointer source)
{
	ListCell **tail = (ListCell **)result;
	for (List list = (List)source; list != 0; list = list->next) {
		*tail = listCons(list->element, 0);
		tail = &(*tail)->next;
	}
}

List listCopy(List list)
{
	Pointer copy = 0;
	zemBuild(&copy, copyCells, list, CONTAINER_DROP(listDelete));
	return (List)copy;
}

List listConcat(List first, List second)
{
	if (first == 0)
		return second;
	ListCell *last = first;
	while (last->next != 0)
		last = last->next;
	last->next = second;
	return first;
}

List listReverse(List list)
{
	ListCell *reversed = 0;
	while (list != 0) {
		ListCell *next = list->next;
		list->next = reversed;
		reversed = list;
		list = next;
	}
	return reversed;
}

UInt32 listContains(List list, Pointer element)
{
	for (; list != 0; list = list->next)
		if (list->element == element)
			return 1;
	return 0;
}

static void addElementsOfList(Pointer *result, Pointer source)
{
	listTraverse((List)source, CONTAINER_ELT_FUN(setAddTo), *result);
}

Set listToSet(List list, stdHashFun hash, stdEqualFun equal)
{
	Pointer set = setCreate(hash, equal, listSize(list));
	zemBuild(&set, addElementsOfList, list, CONTAINER_DROP(setDelete));
	return (Set)set;
}
