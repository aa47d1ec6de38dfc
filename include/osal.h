/* osal: the runtime that the kernel-side drivers of the board are written
   against. A driver includes this header and nothing else of the module. */
#ifndef OSAL_H
#define OSAL_H

#include "osal/types.h"
#include "osal/errors.h"
#include "osal/messages.h"
#include "osal/runtime.h"
#include "osal/system.h"
#include "osal/thread.h"
#include "osal/semaphore.h"
#include "osal/queue.h"
#include "osal/condition.h"
#include "osal/mempool.h"
#include "osal/extmempool.h"
#include "osal/pages.h"
#include "osal/kmem.h"
#include "osal/stdfun.h"
#include "osal/list.h"
#include "osal/set.h"
#include "osal/map.h"
#include "osal/bag.h"
#include "osal/qelmap.h"
#include "osal/stringbuilder.h"
#include "osal/bitset.h"
#include "osal/rangemap.h"
#include "osal/identification.h"

#endif
