/* Internals of the map shared with the qel map, which keeps the map's
   record and cells behind its own argument tests and codes.

   A map cell begins like a list cell, its domain where a list cell has its
   element, so the generic chain code of zemContainerCells.h finds, walks
   and frees map cells as list cells. mapRecordNew and mapAppendCell are
   defined in zemMap.cpp. */
#ifndef ZEM_MAP_CELLS_H
#define ZEM_MAP_CELLS_H

#include "osal/map.h"
#include "zemContainerCells.h"

OSAL_STATIC_ASSERT(__builtin_offsetof(MapCell, next) == __builtin_offsetof(ListCell, next) &&
			   __builtin_offsetof(MapCell, domain) == __builtin_offsetof(ListCell, element),
		   "a map cell begins like a list cell");

/* A cleared map record with the functions, buckets and kind of a new map,
   or null when the pool has no memory for it (the callers decide whether
   that is fatal). */
MapRecord *mapRecordNew(stdHashFun hash, stdEqualFun equal, UInt32 sizeHint);

/* The link that points to the cell of domain, or to the null at the end of
   its chain, with the map's lookup. */
static inline MapCell **mapFindLink(MapRecord *map, Pointer domain)
{
	return (MapCell **)chainFindLink((ListCell **)map->buckets, map->hashMask, map->hashKind, map->hash,
					 map->equal, domain);
}

/* A new map cell at the end of the chain whose null link is given, or null
   when the pool has none; size grows by 1 on success. */
MapCell *mapAppendCell(MapRecord *map, MapCell **link, Pointer domain, Pointer range);

/* Gives domain the range: in its cell, or in a new cell at the end of its
   chain. *old receives the range it had, 0 for a new domain. Returns the
   cell, or null when the pool has no memory for a new one (the map is
   unchanged). */
static inline MapCell *mapPut(MapRecord *map, Pointer domain, Pointer range, Pointer *old)
{
	MapCell **link = mapFindLink(map, domain);
	MapCell *cell = *link;
	if (cell != 0) {
		*old = cell->range;
		cell->range = range;
		return cell;
	}
	*old = 0;
	return mapAppendCell(map, link, domain, range);
}

#endif
