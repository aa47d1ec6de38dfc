/* The qel map: the map of map.h behind argument tests and error codes.
   Its record, cells, bucket count, lookups and traversal order are those
   of the map. Every operation tests its handle and then its out-parameter,
   returns 0 on success, and otherwise a code of the library
   "ZEM QEL map library" with records on the error stack: a failure found
   here clears the stack and pushes one record, a failure passed on pushes
   one more on top. Out-parameters are written only once the tests pass.
   The sets made by the to-set operations are plain sets (fatal exhaustion). */
#ifndef OSAL_QELMAP_H
#define OSAL_QELMAP_H

#include "osal/types.h"
#include "osal/stdfun.h"
#include "osal/map.h"
#include "osal/set.h"

#define QELMAP_LIBRARY "ZEM QEL map library"

/* Codes of the library "ZEM QEL map library". */
#define QELMAP_NULL_ARGUMENT 1   /* a null handle or a null out-parameter */
#define QELMAP_NO_MEMORY 2       /* the pool had no memory for a record or cell */

typedef MapRecord *QelMap;

OSAL_EXTERN_C_BEGIN

/* 0 and *map = a new empty map with 2^zemLOG2(max(size, 1)) buckets; 1 for a null
   map ("(failed: map != 0)"), 2 when the pool has no record ("(failed: result != 0)").
   *map is 0 unless the call succeeds. Hints above 2^31 get 2^31 buckets; a table too
   large for a 32-bit size is code 2, as is a hint of 2^20 or more (a table beyond the
   pool's largest block, 4 MiB). */
UInt32 qelMapCreate(stdHashFun hash, stdEqualFun equal, UInt32 size, QelMap *map);
/* 0 after freeing every cell and the record; 1 for a null map. */
UInt32 qelMapDelete(QelMap map);
/* 0 after f(domain, range, data) for every cell in traversal order; 1 for a null map. */
UInt32 qelMapTraverse(QelMap map, stdPairFun f, Pointer data);
/* 0 after f(domain, data) for every cell; 1 for a null map. */
UInt32 qelMapDomainTraverse(QelMap map, stdEltFun f, Pointer data);
/* 0 after f(range, data) for every cell; 1 for a null map. */
UInt32 qelMapRangeTraverse(QelMap map, stdEltFun f, Pointer data);
/* 0 with dom mapped to ran and *oldRan its former range (0 when new); 1 for a null map or oldRan.
   A new domain whose cell the pool cannot give: 2 with "(failed: cell != 0)", nothing changed. */
UInt32 qelMapDefine(QelMap map, Pointer dom, Pointer ran, Pointer *oldRan);
/* 0 with dom removed and *ran its range (0 when undefined); 1 for a null map or ran. */
UInt32 qelMapUndefine(QelMap map, Pointer dom, Pointer *ran);
/* 0 with *ran the range of dom (0 when undefined); 1 for a null map or ran. */
UInt32 qelMapApply(QelMap map, Pointer dom, Pointer *ran);
/* qelMapDefine with a dropped old range, in the argument order of a stdPairFun;
   passes a failure on with "(failed: qelMapDefine(map, dom, ran, &oldRan))". */
UInt32 qelMapAddTo(Pointer dom, Pointer ran, QelMap map);
/* 0 with *dom the first domain in traversal order (0 when empty); 1 for a null map or dom. */
UInt32 qelMapAnyDomain(QelMap map, Pointer *dom);
/* 0 with *x the stored domain equal to dom, or 0; 1 for a null map or x. */
UInt32 qelMapDomain(QelMap map, Pointer dom, Pointer *x);
/* 0 with the one byte *isDefined 1 when dom is defined, else 0; 1 for a null map or isDefined. */
UInt32 qelMapIsDefined(QelMap map, Pointer dom, UInt8 *isDefined);
/* 0 with *size the number of defined domains; 1 for a null map or size. */
UInt32 qelMapSize(QelMap map, UInt32 *size);
/* 0 with *copy a new map of the same functions, bucket count and pairs in the same order;
   1 for a null map or copy; a failure of creating or filling the copy is passed on
   (a partly filled copy is freed) and *copy stays 0. */
UInt32 qelMapCopy(QelMap map, QelMap *copy);
/* 0 with *set a new set of the domains, with the map's functions and bucket count;
   1 for a null map or set. */
UInt32 qelMapDomainToSet(QelMap map, Set *set);
/* 0 with *set a new set of the ranges, with the map's functions and bucket count;
   1 for a null map or set. */
UInt32 qelMapRangeToSet(QelMap map, Set *set);

OSAL_EXTERN_C_END

#endif
