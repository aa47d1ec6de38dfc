/* The qel map: the map's record and operations behind argument tests,
   error codes and records under "ZEM QEL map library". An operation tests
   its handle, then its out-parameter, and fails at the first null one;
   only then does it write its out-parameter and act as the map would. */
#include "osal/map.h"
#include "osal/mempool.h"
#include "osal/qelmap.h"
#include "osal/set.h"
#include "Libraries/Runtime/zemErrorConvention.h"
#include "Libraries/Std/zemMapCells.h"

/* Fails the call with code 1 and the record "(failed: <condition>)". */
#define QEL_REQUIRE(condition)                                                               \
	do {                                                                                 \
		if (!(condition))                                                            \
			return ZEM_RAISE(QELMAP_LIBRARY, QELMAP_NULL_ARGUMENT,               \
					 "(failed: " #condition ")");                        \
	} while (0)

/* The state of a copy in progress: the first failure ends the filling. */
typedef struct CopyFill {
	QelMap target;
	UInt32 code;
} CopyFill;

static void copyPair(Pointer dom, Pointer ran, Pointer data)
{
	CopyFill *fill = (CopyFill *)data;
	if (fill->code == 0)
		fill->code = qelMapAddTo(dom, ran, fill->target);
}

UInt32 qelMapCreate(stdHashFun hash, stdEqualFun equal, UInt32 size, QelMap *map)
{
	QEL_REQUIRE(map != 0);
	*map = 0;
	QelMap result = mapRecordNew(hash, equal, size);
	if (result == 0)
		return ZEM_RAISE(QELMAP_LIBRARY, QELMAP_NO_MEMORY, "(failed: result != 0)");
	*map = result;
	return 0;
}

UInt32 qelMapDelete(QelMap map)
{
	QEL_REQUIRE(map != 0);
	mapDelete(map);
	return 0;
}

UInt32 qelMapTraverse(QelMap map, stdPairFun f, Pointer data)
{
	QEL_REQUIRE(map != 0);
	mapTraverse(map, f, data);
	return 0;
}

UInt32 qelMapDomainTraverse(QelMap map, stdEltFun f, Pointer data)
{
	QEL_REQUIRE(map != 0);
	mapDomainTraverse(map, f, data);
	return 0;
}

UInt32 qelMapRangeTraverse(QelMap map, stdEltFun f, Pointer data)
{
	QEL_REQUIRE(map != 0);
	mapRangeTraverse(map, f, data);
	return 0;
}

UInt32 qelMapDefine(QelMap map, Pointer dom, Pointer ran, Pointer *oldRan)
{
	QEL_REQUIRE(map != 0);
	QEL_REQUIRE(oldRan != 0);
	MapCell *cell = mapPut(map, dom, ran, oldRan);
	if (cell == 0)
		return ZEM_RAISE(QELMAP_LIBRARY, QELMAP_NO_MEMORY, "(failed: cell != 0)");
	return 0;
}

UInt32 qelMapUndefine(QelMap map, Pointer dom, Pointer *ran)
{
	QEL_REQUIRE(map != 0);
	QEL_REQUIRE(ran != 0);
	*ran = mapUndefine(map, dom);
	return 0;
}

UInt32 qelMapApply(QelMap map, Pointer dom, Pointer *ran)
{
	QEL_REQUIRE(map != 0);
	QEL_REQUIRE(ran != 0);
	*ran = mapApply(map, dom);
	return 0;
}

UInt32 qelMapAddTo(Pointer dom, Pointer ran, QelMap map)
{
	Pointer oldRan;
	UInt32 code = qelMapDefine(map, dom, ran, &oldRan);
	if (code != 0)
		return ZEM_PASS(QELMAP_LIBRARY, code, "(failed: qelMapDefine(map, dom, ran, &oldRan))");
	return 0;
}

UInt32 qelMapAnyDomain(QelMap map, Pointer *dom)
{
	QEL_REQUIRE(map != 0);
	QEL_REQUIRE(dom != 0);
	*dom = mapAnyDomain(map);
	return 0;
}

UInt32 qelMapDomain(QelMap map, Pointer dom, Pointer *x)
{
	QEL_REQUIRE(map != 0);
	QEL_REQUIRE(x != 0);
	*x = mapDomain(map, dom);
	return 0;
}

UInt32 qelMapIsDefined(QelMap map, Pointer dom, UInt8 *isDefined)
{
	QEL_REQUIRE(map != 0);
	QEL_REQUIRE(isDefined != 0);
	*isDefined = (UInt8)mapIsDefined(map, dom);
	return 0;
}

UInt32 qelMapSize(QelMap map, UInt32 *size)
{
	QEL_REQUIRE(map != 0);
	QEL_REQUIRE(size != 0);
	*size = mapSize(map);
	return 0;
}

/* The pairs go in through qelMapAddTo; when one of them fails, the rest is
   skipped, the partial copy is freed and the failure passed on. */
UInt32 qelMapCopy(QelMap map, QelMap *copy)
{
	QEL_REQUIRE(map != 0);
	QEL_REQUIRE(copy != 0);
	*copy = 0;
	QelMap newMap;
	UInt32 code = qelMapCreate(map->hash, map->equal, map->hashMask + 1, &newMap);
	if (code != 0)
		return ZEM_PASS(QELMAP_LIBRARY, code,
				"(failed: qelMapCreate(map->hash, map->equal, map->hashMask + 1, &new))");
	CopyFill fill = { newMap, 0 };
	code = qelMapTraverse(map, copyPair, &fill);
	if (code == 0)
		code = fill.code;
	if (code != 0) {
		mapDelete(newMap);
		return ZEM_PASS(QELMAP_LIBRARY, code,
				"(failed: qelMapTraverse(map, (stdPairFun)qelMapAddTo, new))");
	}
	*copy = newMap;
	return 0;
}

UInt32 qelMapDomainToSet(QelMap map, Set *set)
{
	QEL_REQUIRE(map != 0);
	QEL_REQUIRE(set != 0);
	*set = setCreate(map->hash, map->equal, map->hashMask + 1);
	UInt32 code = qelMapDomainTraverse(map, CONTAINER_ELT_FUN(setAddTo), *set);
	if (code != 0)
		return ZEM_PASS(QELMAP_LIBRARY, code,
				"(failed: qelMapDomainTraverse(map, (stdEltFun)setAddTo, *set))");
	return 0;
}

UInt32 qelMapRangeToSet(QelMap map, Set *set)
{
	QEL_REQUIRE(map != 0);
	QEL_REQUIRE(set != 0);
	*set = mapRangeToSet(map);
	return 0;
}
