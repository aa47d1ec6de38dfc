/* Maps: a record with its bucket array, chains of three-word cells.

   mapDefine, mapUndefine and mapApply look integer and pointer domains up
   inline (mapFindLink); mapDomain and mapIsDefined always call the map's
   functions. Traversals read a cell's `next` before they call the
   function, so the function may undefine the domain it is given. */
#include <linux/string.h>

#include "osal/list.h"
#include "osal/map.h"
#include "osal/mempool.h"
#include "osal/messages.h"
#include "zemContainerCells.h"

/* The cell of a domain found by calling hash and equal, or null. */
static MapCell *findCalling(Map map, Pointer domain)
{
	MapCell *cell = map->buckets[map->hash(domain) & map->hashMask];
	while (cell != 0 && !map->equal(cell->domain, domain))
		cell = cell->next;
	return cell;
}

MapRecord *mapRecordNew(stdHashFun hash, stdEqualFun equal, UInt32 sizeHint)
{
	UInt32 hashMask;
	UInt32 bytes = containerRecordBytes(sizeof(MapRecord), sizeHint, &hashMask);
	if (bytes == 0)
		return 0;
	MapRecord *map = (MapRecord *)zemMempoolMalloc(zemDefaultMemPool, bytes);
	if (map == 0)
		return 0;
	memset(map, 0, bytes);
	map->hash = hash;
	map->equal = equal;
	map->hashMask = hashMask;
	map->hashKind = containerHashKind(hash, equal);
	return map;
}

MapCell *mapAppendCell(MapRecord *map, MapCell **link, Pointer domain, Pointer range)
{
	MapCell *cell = (MapCell *)zemMempoolMalloc(zemDefaultMemPool, sizeof(MapCell));
	if (cell == 0)
		return 0;
	cell->next = 0;
	cell->domain = domain;
	cell->range = range;
	*link = cell;
	map->size++;
	return cell;
}

Map mapCreate(stdHashFun hash, stdEqualFun equal, UInt32 size)
{
	Map map = mapRecordNew(hash, equal, size);
	if (map == 0)
		zemOutOfMemory();
	return map;
}

void mapDelete(Map map)
{
	for (UInt32 index = map->hashMask + 1; index-- != 0;)
		listDelete((List)map->buckets[index]);
	zemMempoolFree(map);
}

void mapTraverse(Map map, stdPairFun f, Pointer data)
{
	for (UInt32 index = map->hashMask + 1; index-- != 0;) {
		MapCell *cell = map->buckets[index];
		while (cell != 0) {
			MapCell *next = cell->next;
			f(cell->domain, cell->range, data);
			cell = next;
		}
	}
}

void mapDomainTraverse(Map map, stdEltFun f, Pointer data)
{
	for (UInt32 index = map->hashMask + 1; index-- != 0;) {
		MapCell *cell = map->buckets[index];
		while (cell != 0) {
			MapCell *next = cell->next;
			f(cell->domain, data);
			cell = next;
		}
	}
}

void mapRangeTraverse(Map map, stdEltFun f, Pointer data)
{
	for (UInt32 index = map->hashMask + 1; index-- != 0;) {
		MapCell *cell = map->buckets[index];
		while (cell != 0) {
			MapCell *next = cell->next;
			f(cell->range, data);
			cell = next;
		}
	}
}

Pointer mapDefine(Map map, Pointer domain, Pointer range)
{
	MapCell **link = mapFindLink(map, domain);
	MapCell *cell = *link;
	if (cell != 0) {
		Pointer old = cell->range;
		cell->range = range;
		return old;
	}
	if (mapAppendCell(map, link, domain, range) == 0)
		zemOutOfMemory();
	return 0;
}

Pointer mapUndefine(Map map, Pointer domain)
{
	MapCell **link = mapFindLink(map, domain);
	MapCell *cell = *link;
	if (cell == 0)
		return 0;
	Pointer range = cell->range;
	*link = cell->next;
	zemMempoolFree(cell);
	map->size--;
	return range;
}

void mapRemoveDomain(Pointer domain, Map map)
{
	mapUndefine(map, domain);
}

Pointer mapApply(Map map, Pointer domain)
{
	MapCell *cell = *mapFindLink(map, domain);
	return cell != 0 ? cell->range : 0;
}

void mapAddTo(Pointer domain, Pointer range, Map map)
{
	mapDefine(map, domain, range);
}

Pointer mapAnyDomain(Map map)
{
	for (UInt32 index = map->hashMask + 1; index-- != 0;)
		if (map->buckets[index] != 0)
			return map->buckets[index]->domain;
	return 0;
}

Pointer mapDomain(Map map, Pointer domain)
{
	MapCell *cell = findCalling(map, domain);
	return cell != 0 ? cell->domain : 0;
}

UInt32 mapIsDefined(Map map, Pointer domain)
{
	return findCalling(map, domain) != 0;
}

UInt32 mapSize(Map map)
{
	return map->size;
}

Map mapCopy(Map map)
{
	Map copy = mapCreate(map->hash, map->equal, map->hashMask + 1);
	mapTraverse(map, CONTAINER_PAIR_FUN(mapAddTo), copy);
	return copy;
}

Set mapDomainToSet(Map map)
{
	Set set = setCreate(map->hash, map->equal, map->hashMask + 1);
	mapDomainTraverse(map, CONTAINER_ELT_FUN(setAddTo), set);
	return set;
}

Set mapRangeToSet(Map map)
{
	Set set = setCreate(map->hash, map->equal, map->hashMask + 1);
	mapRangeTraverse(map, CONTAINER_ELT_FUN(setAddTo), set);
	return set;
}
