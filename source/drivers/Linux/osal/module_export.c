/* The module's export table: every function and variable that other
   modules may call or read. The module loader resolves a driver's imports
   against it and refuses anything else of the module. One block per header
   of include/osal. */
/* osal.h comes first: a real kernel's <linux/module.h> makes "current" a
   macro, which is also the name of a field of osal's string builder. */
#include "osal.h"

#include <linux/module.h>

#include "drivers/Linux/osal/port/osalPort.h"

/* runtime.h */
EXPORT_SYMBOL(osalDriverCall);
/* The macro takes the address of a name that one of the included headers must have declared, or
   the compile stops. The plain form, unlike EXPORT_SYMBOL_GPL, lets a module of any licence import
   it. */
EXPORT_SYMBOL(osalDriverUnload);
/* driverCallGuard counts its results (0, -33 or -512) here. An export hands out the address of the
   one copy in this module, so drivers and guards see the same counts. */
EXPORT_SYMBOL(osalGuardResults);
/* The flag KernelIsUp, 0 until module load has run its body, has no entry of its own, so a driver
   cannot link to it. */
EXPORT_SYMBOL(kernelUp);
EXPORT_SYMBOL(_ppcsetjmp);
EXPORT_SYMBOL(mirkInit);
EXPORT_SYMBOL(mirkCleanup);
EXPORT_SYMBOL(mirkOsInit);
EXPORT_SYMBOL(mirkOsCleanup);
EXPORT_SYMBOL(mirkNewContext);
EXPORT_SYMBOL(mirkDeleteContext);
EXPORT_SYMBOL(zemInitThreadContexts);
EXPORT_SYMBOL(zemCleanupThreadContexts);
EXPORT_SYMBOL(zemPushThreadContext);
EXPORT_SYMBOL(zemPopThreadContext);
EXPORT_SYMBOL(zemGetThreadContext);
EXPORT_SYMBOL(zemThreadContextRecordEvent);
EXPORT_SYMBOL(zemThreadContextGetEvent);
/* A task's identity has to come from its native thread where handles are shared: the unload guards
   of all tasks share one handle, which is why mutexHeldByCaller does not compare handles. */
EXPORT_SYMBOL(zemCurrentNativeThread);
EXPORT_SYMBOL(zemCurrentNativeProcess);

/* errors.h */
EXPORT_SYMBOL(errClear);
/* A raise goes to the handler installed in the current context: runWithHandler then returns 1, and
   a driver-call guard translates the raise into its kernel result. Driver code that may raise
   therefore has to run inside a guard. */
EXPORT_SYMBOL(errRaise);
EXPORT_SYMBOL(errPass);
EXPORT_SYMBOL(errPush);
EXPORT_SYMBOL(errPrintBacktrace);
EXPORT_SYMBOL(errReportBacktrace);
EXPORT_SYMBOL(errCopyBacktrace);
EXPORT_SYMBOL(errDeleteBacktrace);
EXPORT_SYMBOL(__SYSLOG);
EXPORT_SYMBOL(__VSYSLOG);

/* messages.h */
EXPORT_SYMBOL(msgReport);
EXPORT_SYMBOL(msgReportWithPos);
EXPORT_SYMBOL(msgErrorsFound);
EXPORT_SYMBOL(zemOutOfMemory);
EXPORT_SYMBOL(osalExit);
EXPORT_SYMBOL(osalThreadExit);
EXPORT_SYMBOL(__EXIT);

/* system.h */
EXPORT_SYMBOL(initOsal);
EXPORT_SYMBOL(osalGlobalEnter);
EXPORT_SYMBOL(osalGlobalExit);
EXPORT_SYMBOL(osalTimeNow);
EXPORT_SYMBOL(zemMallocFun);
EXPORT_SYMBOL(zemFreeFun);
EXPORT_SYMBOL(zemMemAlignFun);
EXPORT_SYMBOL(zemReallocFun);

/* thread.h */
EXPORT_SYMBOL(osalThreadCreateWithName);
EXPORT_SYMBOL(osalNrofThreadPriorities);
EXPORT_SYMBOL(osalThreadSleep);
EXPORT_SYMBOL(osalThreadSuspendSelf);
EXPORT_SYMBOL(osalThreadResume);
EXPORT_SYMBOL(osalThreadSelf);

/* semaphore.h */
EXPORT_SYMBOL(osalSemCreate);
EXPORT_SYMBOL(osalSemDelete);
/* Drivers enter here, while the module's own services call the inline semTake, semTryTake and
   semGive of osalKernel.h, which go to the port at once. A change of behaviour, such as the result
   3 after a signal, has to be made on both paths. */
EXPORT_SYMBOL(osalSemP);
EXPORT_SYMBOL(osalSemTryP);
EXPORT_SYMBOL(osalSemV);
EXPORT_SYMBOL(osalMutexCreate);
EXPORT_SYMBOL(osalMutexDelete);
EXPORT_SYMBOL(osalMutexEnter);
EXPORT_SYMBOL(osalMutexExit);

/* queue.h */
EXPORT_SYMBOL(osalQueueCreate);
EXPORT_SYMBOL(osalQueueDelete);
EXPORT_SYMBOL(osalQueuePut);
EXPORT_SYMBOL(osalQueueTryPut);
EXPORT_SYMBOL(osalQueueGet);
EXPORT_SYMBOL(osalQueueTryGet);

/* condition.h */
EXPORT_SYMBOL(osalCondCreate);
EXPORT_SYMBOL(osalCondDelete);
EXPORT_SYMBOL(osalCondEnter);
EXPORT_SYMBOL(osalCondExit);
EXPORT_SYMBOL(osalCondWait);
EXPORT_SYMBOL(osalCondBroadcast);

/* mempool.h */
EXPORT_SYMBOL(zemDefaultMemPool);
EXPORT_SYMBOL(zemMempoolCreate);
EXPORT_SYMBOL(zemMempoolCreateFromBlock);
EXPORT_SYMBOL(zemMempoolAddBlock);
EXPORT_SYMBOL(zemMempoolChangeIncrement);
EXPORT_SYMBOL(zemMempoolMalloc);
/* The system pool's chunk release function, poolFree, does nothing: page areas the pool no longer
   needs return to the kernel at unload, through poolCleanup, not when a driver frees its blocks. */
EXPORT_SYMBOL(zemMempoolFree);
EXPORT_SYMBOL(zemMempoolIncRefCount);
EXPORT_SYMBOL(zemMempoolDelete);
EXPORT_SYMBOL(zemMempoolCheck);
EXPORT_SYMBOL(zemMempoolGetInfo);
EXPORT_SYMBOL(zemMempoolPrint);
EXPORT_SYMBOL(zemMempoolAlign);
EXPORT_SYMBOL(zemMempoolRealloc);
EXPORT_SYMBOL(zemMempoolCreateSubpool);
EXPORT_SYMBOL(zemMempoolDebugMalloc);

/* extmempool.h */
EXPORT_SYMBOL(zemExtMempoolCreate);
EXPORT_SYMBOL(zemExtMempoolDelete);
EXPORT_SYMBOL(zemExtMempoolMalloc);
EXPORT_SYMBOL(zemExtMempoolAlign);
EXPORT_SYMBOL(zemExtMempoolFree);
EXPORT_SYMBOL(zemExtMempoolPrint);

/* pages.h */
EXPORT_SYMBOL(allocPhysicalArea);
/* Areas are whole page orders. By the rule of physicalAreaOrder, 10000 bytes need order 2 (4096 <<
   2 = 16384), because order 1 gives 8192; the limit of 0x80000000 bytes is order 19. */
EXPORT_SYMBOL(freePhysicalArea);
EXPORT_SYMBOL(mirkKernelAddrToBusAddr);
EXPORT_SYMBOL(mirkBusAddrToKernelAddr);

/* kmem.h */
EXPORT_SYMBOL(kmemAllocBuffer);
EXPORT_SYMBOL(kmemUnmapBuffer);
/* A driver has to release its buffers before it goes: at this module's unload kmemForgetMappings
   drops the records of those left over, but neither their pages nor their mappings. */
EXPORT_SYMBOL(kmemFreeBuffer);
EXPORT_SYMBOL(mirkMapPciAreaToKernel);
EXPORT_SYMBOL(mirkUnmapPciAreaFromKernel);
EXPORT_SYMBOL(mirkMapPciAreaToUser);
/* The port's unmapping differs by kernel: on 6.1 another process's range stays in place with its
   pages taken out, so an access faults, while the caller's own range disappears. */
EXPORT_SYMBOL(mirkUnmapPciAreaFromUser);
EXPORT_SYMBOL(get_proc_dir_entry);

/* stdfun.h */
EXPORT_SYMBOL(zemLOG2);
EXPORT_SYMBOL(zemGCD);
EXPORT_SYMBOL(zemLCM);
EXPORT_SYMBOL(zemNrofBits);
EXPORT_SYMBOL(inRange);
EXPORT_SYMBOL(zemPutBits);
EXPORT_SYMBOL(zemGetBits);
EXPORT_SYMBOL(STOP);
/* A driver that merely passes a function's address as a callback needs the export as well, since
   the address is an unresolved symbol like any call. */
EXPORT_SYMBOL(stdIntHash);
EXPORT_SYMBOL(stdIntEqual);
EXPORT_SYMBOL(stdIntLessEq);
EXPORT_SYMBOL(stdStringHash);
EXPORT_SYMBOL(stdStringEqual);
EXPORT_SYMBOL(stdStringLessEq);
EXPORT_SYMBOL(stdPointerHash);
EXPORT_SYMBOL(stdPointerEqual);
EXPORT_SYMBOL(stdPointerLessEq);

/* list.h */
EXPORT_SYMBOL(listCons);
EXPORT_SYMBOL(listAddTo);
EXPORT_SYMBOL(listDelete);
EXPORT_SYMBOL(listIndex);
EXPORT_SYMBOL(listRemove);
EXPORT_SYMBOL(listDeleteFrom);
EXPORT_SYMBOL(listTraverse);
EXPORT_SYMBOL(listSize);
EXPORT_SYMBOL(listSort);
EXPORT_SYMBOL(listCopy);
EXPORT_SYMBOL(listConcat);
EXPORT_SYMBOL(listReverse);
EXPORT_SYMBOL(listContains);
EXPORT_SYMBOL(listToSet);

/* set.h */
EXPORT_SYMBOL(setCreate);
EXPORT_SYMBOL(setDelete);
EXPORT_SYMBOL(setEmpty);
EXPORT_SYMBOL(setTraverse);
EXPORT_SYMBOL(setElement);
EXPORT_SYMBOL(setContains);
/* The loader matches names, not C types. Unless the kernel is built with symbol versions, a driver
   compiled against an older signature still loads and calls with the wrong arguments, so rebuild
   the drivers whenever a prototype changes. */
EXPORT_SYMBOL(setInsert);
EXPORT_SYMBOL(setRemove);
EXPORT_SYMBOL(setAddTo);
EXPORT_SYMBOL(setDeleteFrom);
EXPORT_SYMBOL(setUnion);
EXPORT_SYMBOL(setDifference);
EXPORT_SYMBOL(setIntersection);
EXPORT_SYMBOL(setInPlaceUnion);
EXPORT_SYMBOL(setInPlaceDifference);
EXPORT_SYMBOL(setInPlaceIntersection);
EXPORT_SYMBOL(setOverlaps);
EXPORT_SYMBOL(setAnyElement);
EXPORT_SYMBOL(setCopy);
EXPORT_SYMBOL(setSize);
EXPORT_SYMBOL(setHash);
EXPORT_SYMBOL(setEqual);
EXPORT_SYMBOL(setToList);

/* map.h */
EXPORT_SYMBOL(mapCreate);
EXPORT_SYMBOL(mapDelete);
EXPORT_SYMBOL(mapTraverse);
EXPORT_SYMBOL(mapDomainTraverse);
EXPORT_SYMBOL(mapRangeTraverse);
/* This table is C, so a function defined in C++ needs C linkage (OSAL_EXTERN_C_BEGIN in its
   header); a mangled name would leave the entry unresolved. */
EXPORT_SYMBOL(mapDefine);
EXPORT_SYMBOL(mapUndefine);
EXPORT_SYMBOL(mapRemoveDomain);
EXPORT_SYMBOL(mapApply);
EXPORT_SYMBOL(mapAddTo);
EXPORT_SYMBOL(mapAnyDomain);
EXPORT_SYMBOL(mapDomain);
EXPORT_SYMBOL(mapIsDefined);
EXPORT_SYMBOL(mapSize);
EXPORT_SYMBOL(mapCopy);
EXPORT_SYMBOL(mapDomainToSet);
EXPORT_SYMBOL(mapRangeToSet);

/* bag.h */
EXPORT_SYMBOL(bagCreate);
EXPORT_SYMBOL(bagDelete);
EXPORT_SYMBOL(bagTraverse);
EXPORT_SYMBOL(bagElement);
EXPORT_SYMBOL(bagAnyElement);
EXPORT_SYMBOL(bagContains);
EXPORT_SYMBOL(bagInsert);
EXPORT_SYMBOL(bagAddTo);
EXPORT_SYMBOL(bagAddManyTo);
EXPORT_SYMBOL(bagRemove);
EXPORT_SYMBOL(bagDeleteFrom);
EXPORT_SYMBOL(bagRemoveManyFrom);
EXPORT_SYMBOL(bagInPlaceUnion);
EXPORT_SYMBOL(bagInPlaceDifference);
EXPORT_SYMBOL(bagInPlaceIntersection);
EXPORT_SYMBOL(bagSize);
EXPORT_SYMBOL(bagCopy);
EXPORT_SYMBOL(bagToSet);

/* qelmap.h */
EXPORT_SYMBOL(qelMapCreate);
EXPORT_SYMBOL(qelMapDelete);
EXPORT_SYMBOL(qelMapTraverse);
EXPORT_SYMBOL(qelMapDomainTraverse);
/* A loaded driver that imports any of these names holds a reference on this module, so an ordinary
   unload of osal is refused until that driver has gone. */
EXPORT_SYMBOL(qelMapRangeTraverse);
EXPORT_SYMBOL(qelMapDefine);
EXPORT_SYMBOL(qelMapUndefine);
EXPORT_SYMBOL(qelMapApply);
EXPORT_SYMBOL(qelMapAddTo);
EXPORT_SYMBOL(qelMapAnyDomain);
EXPORT_SYMBOL(qelMapDomain);
EXPORT_SYMBOL(qelMapIsDefined);
EXPORT_SYMBOL(qelMapSize);
EXPORT_SYMBOL(qelMapCopy);
EXPORT_SYMBOL(qelMapDomainToSet);
EXPORT_SYMBOL(qelMapRangeToSet);

/* stringbuilder.h */
EXPORT_SYMBOL(stringCreate);
EXPORT_SYMBOL(stringDelete);
EXPORT_SYMBOL(stringEmpty);
EXPORT_SYMBOL(stringAddBufLen);
EXPORT_SYMBOL(stringAddBuf);
EXPORT_SYMBOL(stringAddChar);
EXPORT_SYMBOL(stringAddNum);
EXPORT_SYMBOL(stringAddString);
EXPORT_SYMBOL(stringCopy);
EXPORT_SYMBOL(stringSize);
EXPORT_SYMBOL(stringToBuf);

/* bitset.h */
EXPORT_SYMBOL(bitSetCreate);
EXPORT_SYMBOL(bitSetSingleton);
EXPORT_SYMBOL(bitSetRange);
EXPORT_SYMBOL(bitSetDelete);
EXPORT_SYMBOL(bitSetEmpty);
EXPORT_SYMBOL(bitSetPurge);
EXPORT_SYMBOL(bitSetSize);
EXPORT_SYMBOL(bitSetElement);
EXPORT_SYMBOL(bitSetInsert);
EXPORT_SYMBOL(bitSetRemove);
EXPORT_SYMBOL(bitSetInsertRange);
EXPORT_SYMBOL(bitSetRemoveRange);
EXPORT_SYMBOL(bitSetAddTo);
EXPORT_SYMBOL(bitSetDeleteFrom);
EXPORT_SYMBOL(bitSetTraverse);
/* The order of the entries means nothing to the loader, but a name listed twice in this file does
   not compile. */
EXPORT_SYMBOL(bitSetFirst);
EXPORT_SYMBOL(bitSetCopy);
EXPORT_SYMBOL(bitSetUnion);
EXPORT_SYMBOL(bitSetIntersection);
EXPORT_SYMBOL(bitSetDifference);
EXPORT_SYMBOL(bitSetInPlaceUnion);
EXPORT_SYMBOL(bitSetInPlaceIntersection);
EXPORT_SYMBOL(bitSetInPlaceDifference);
EXPORT_SYMBOL(bitSetSubset);
EXPORT_SYMBOL(bitSetEqual);
EXPORT_SYMBOL(bitSetOverlaps);

/* rangemap.h */
EXPORT_SYMBOL(rangemapCreate);
EXPORT_SYMBOL(rangemapDelete);
EXPORT_SYMBOL(rangemapDefine);
EXPORT_SYMBOL(rangemapUndefine);
EXPORT_SYMBOL(rangemapApply);
EXPORT_SYMBOL(rangemapIsEmpty);
EXPORT_SYMBOL(rangemapTraverse);
EXPORT_SYMBOL(rangemapDump);

/* identification.h */
EXPORT_SYMBOL(brdGetBoardName);
EXPORT_SYMBOL(brdGetDaughterBoardName);
EXPORT_SYMBOL(procGetProcessorName);
EXPORT_SYMBOL(procGetSpeed);

/* osalPort.h: the root of /proc, which drivers built by kbuild name
   proc_root (kbuild/include/linux/proc_fs.h), since 6.1 exports none, and
   the look-up of a directory's child, which 6.1 does not offer. */
EXPORT_SYMBOL(osalPortProcRoot);
/* This and osalPortProcRoot are declared after the visibility pop in osalPort.h; the rest of the
   port is hidden. The name is compared over len bytes and needs no terminator. No reference is
   taken on the entry returned, so the caller must make sure it stays alive. */
EXPORT_SYMBOL(osalPortProcFind);
