// One definition or undefinition of a range map as a body that a guarded
// call runs (support::raises): the suite and the fuzz harness both run
// calls with the pool full that way.
#ifndef OSAL_TESTS_RANGEMAP_CALLS_H
#define OSAL_TESTS_RANGEMAP_CALLS_H

#include <cstdint>

#include "osal/rangemap.h"

namespace rangemaptest {

struct Call {
    RangeMap *map;
    bool define;
    KeyRange range;
    UInt32 value;
};

inline void callBody(void *data)
{
    auto *c = static_cast<Call *>(data);
    if (c->define)
        rangemapDefine(c->map, &c->range, reinterpret_cast<Pointer>(static_cast<std::uintptr_t>(c->value)));
    else
        rangemapUndefine(c->map, &c->range);
}

}  // namespace rangemaptest

#endif
