/* Maps: a record with its bucket array, chains of three-word cells.

   mapDefine, mapUndefine and mapApply look integer and pointer domains up
   inline (mapFindLink; mapApply, which needs no link, chainFindWord);
   mapDomain and mapIsDefined always call the map's functions. Traversals
   read a cell's `next` before they call the function, so the function may
   undefine the domain it is given. */
#include "osal/list.h"
#include "osal/map.h"
#include "osal/mempool.h"
#include "osal/messages.h"
#include "Libraries/Runtime/zemBuild.h"
#include "zemMapCells.h"

/* The cell of a domain found by calling hash and equal, or null. */
static inline MapCell *findCalling(Map map, Pointer domain)
{
	return (MapCell *)chainFindCalling((ListCell **)map->buckets, map->hashMask, map->hash, map->equal, domain);
}

/* The walk over the cells of the map in traversal order. */
static inline CellWalk mapWalk(Map map)
{
	return cellWalk((ListCell **)map->buckets, map->hashMask);
}

static inline MapCell *mapWalkNext(CellWalk *walk)
{
	return (MapCell *)cellWalkNext(walk);
}

MapRecord *mapRecordNew(stdHashFun hash, stdEqualFun equal, UInt32 sizeHint)
{
	UInt32 hashMask;
	MapRecord *map = (MapRecord *)containerRecordNew(sizeof(MapRecord), sizeHint, &hashMask);
	if (map == 0)
		return 0;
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
	chainsDelete((ListCell **)map->buckets, map->hashMask);
	zemMempoolFree(map);
}

void mapTraverse(Map map, stdPairFun f, Pointer data)
{
	CellWalk walk = mapWalk(map);
	for (MapCell *cell; (cell = mapWalkNext(&walk)) != 0;)
		f(cell->domain, cell->range, data);
}

void mapDomainTraverse(Map map, stdEltFun f, Pointer data)
{
	CellWalk walk = mapWalk(map);
	for (MapCell *cell; (cell = mapWalkNext(&walk)) != 0;)
		f(cell->domain, data);
}

void mapRangeTraverse(Map map, stdEltFun f, Pointer data)
{
	CellWalk walk = mapWalk(map);
	for (MapCell *cell; (cell = mapWalkNext(&walk)) != 0;)
		f(cell->range, data);
}

Pointer mapDefine(Map map, Pointer domain, Pointer range)
{
	Pointer old;
	if (mapPut(map, domain, range, &old) == 0)
		zemOutOfMemory();
	return old;
}

Pointer mapUndefine(Map map, Pointer domain)
{
	MapCell **link = mapFindLink(map, domain);
	MapCell *cell = *link;
	if (cell == 0)
		return 0;
	Pointer range = cell->range;
	chainUnlink((ListCell **)link);
	map->size--;
	return range;
}

void mapRemoveDomain(Pointer domain, Map map)
{
	mapUndefine(map, domain);
}

/* mapApply of a map of the general kind (chainFindWord). */
static __attribute__((noinline)) Pointer applyCalling(Map map, Pointer domain)
{
	MapCell *cell = findCalling(map, domain);
	return cell != 0 ? cell->range : 0;
}

Pointer mapApply(Map map, Pointer domain)
{
	ListCell *cell;
	if (!chainFindWord((ListCell **)map->buckets, &map->hashMask, map->hashKind, domain, &cell))
		return applyCalling(map, domain);
	return cell != 0 ? ((MapCell *)cell)->range : 0;
}

void mapAddTo(Pointer domain, Pointer range, Map map)
{
	mapDefine(map, domain, range);
}

Pointer mapAnyDomain(Map map)
{
	CellWalk walk = mapWalk(map);
	MapCell *cell = mapWalkNext(&walk);
	return cell != 0 ? cell->domain : 0;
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

/* The fillings of new maps and sets: a raise on the way drops the partial
   result (zemBuild). */
static void addPairsOf(Pointer *result, Pointer source)
{
	mapTraverse((Map)source, CONTAINER_PAIR_FUN(mapAddTo), *result);
}

static void addDomainsOf(Pointer *result, Pointer source)
{
	mapDomainTraverse((Map)source, CONTAINER_ELT_FUN(setAddTo), *result);
}

static void addRangesOf(Pointer *result, Pointer source)
{
	mapRangeTraverse((Map)source, CONTAINER_ELT_FUN(setAddTo), *result);
}

Map mapCopy(Map map)
{
	Pointer copy = mapCreate(map->hash, map->equal, map->hashMask + 1);
	zemBuild(&copy, addPairsOf, map, CONTAINER_DROP(mapDelete));
	return (Map)copy;
}

Set mapDomainToSet(Map map)
{
	Pointer set = setCreate(map->hash, map->equal, map->hashMask + 1);
	zemBuild(&set, addDomainsOf, map, CONTAINER_DROP(setDelete));
	return (Set)set;
}

Set mapRangeToSet(Map map)
{
	Pointer set = setCreate(map->hash, map->equal, map->hashMask + 1);
	zemBuild(&set, addRangesOf, map, CONTAINER_DROP(setDelete));
	return (Set)set;
}
